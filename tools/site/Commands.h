#pragma once
#include <functional>
#include <string>
#include <vector>

// The commands of qmsite. A command lives in its own .cpp of this folder and registers itself:
//   static const qm::sitetool::Registration reg{"init", "init DIR  creates an empty site", RunInit};
// Before a command runs, qmsite answers "--help" and "-h" with the command's usage (exit code 0) and
// refuses an argument that starts with "-" and is none of the command's options (exit code 2), so
// that none is ever taken as a folder or file name.
namespace qm::sitetool {

// Gets the arguments after the command name; returns the exit code. Messages go to stderr.
using Command = std::function<int(const std::vector<std::string>& args)>;

// The options a command knows: switches stand alone, valued options take the next argument (which
// may start with "-").
struct Options {
  std::vector<std::string> switches, valued;
};

struct Registration {
  Registration(std::string name, std::string usage, Command run, Options options = {});
};

}  // namespace qm::sitetool
