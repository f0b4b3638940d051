#pragma once
#include <functional>
#include <string>
#include <vector>

// The commands of qmsite. A command lives in its own .cpp of this folder and registers itself:
//   static const qm::sitetool::Registration reg{"init", "init DIR  creates an empty site", RunInit};
namespace qm::sitetool {

// Gets the arguments after the command name; returns the exit code. Messages go to stderr.
using Command = std::function<int(const std::vector<std::string>& args)>;

struct Registration {
  Registration(std::string name, std::string usage, Command run);
};

}  // namespace qm::sitetool
