/*
 * Runs one named command of qmsite. Registration objects in the command files fill a shared table
 * before main starts; main looks the name up, lets ScreenArguments answer help requests and
 * unknown options, and then runs the command. Exceptions from a command become a message on stderr
 * and exit code 1.
 */
#include <algorithm>
#include <cstdio>
#include <exception>
#include <map>
#include <optional>

#include "platform/runtime/Error.h"
#include "platform/runtime/HelpRequest.h"
#include "tools/site/Commands.h"

namespace qm::sitetool {
namespace {

struct Entry {
  std::string usage;
  Command run;
  Options options;
};

// The table is a local static so that it exists as soon as the first Registration asks for it. The
// order in which different source files initialise their globals is not fixed, so a global map
// might not be constructed yet.
std::map<std::string, Entry>& Table() {
  static std::map<std::string, Entry> table;
  return table;
}

// The stream also decides the exit code: usage that was asked for goes to stdout with 0, usage
// after a mistake to stderr with 2.
int Usage(std::FILE* to = stderr) {
  std::fprintf(to, "usage: qmsite COMMAND [ARGS]\n");
  for (const auto& [name, e] : Table()) std::fprintf(to, "  qmsite %s\n", e.usage.c_str());
  return to == stdout ? 0 : 2;
}

bool Holds(const std::vector<std::string>& list, const std::string& a) {
  return std::find(list.begin(), list.end(), a) != list.end();
}

// The exit code when the arguments ask for the command's usage (wherever the help word stands) or
// hold an unknown option; nothing when the command is to run.
std::optional<int> ScreenArguments(const std::string& name, const Entry& e, const std::vector<std::string>& args) {
  // The first unknown option is only remembered, because a help word further on still wins: "demo
  // --foo --help" prints the usage and returns 0.
  const std::string* unknown = nullptr;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // The value is stepped over unseen, so "--server -h" is no help request.
    if (Holds(e.options.valued, a)) {
      ++i;
    } else if (IsHelpWord(a)) {
      std::printf("usage: qmsite %s\n", e.usage.c_str());
      return 0;
    } else if (!unknown && a.starts_with("-") && !Holds(e.options.switches, a)) {
      unknown = &a;
    }
  }
  if (!unknown) return std::nullopt;
  std::fprintf(stderr, "qmsite %s: unknown option %s\n", name.c_str(), unknown->c_str());
  return 2;
}

}  // namespace

// Registering a name a second time replaces the earlier entry.
Registration::Registration(std::string name, std::string usage, Command run, Options options) {
  Table()[std::move(name)] = {std::move(usage), std::move(run), std::move(options)};
}

}  // namespace qm::sitetool

int main(int argc, char** argv) {
  using namespace qm::sitetool;
  if (qm::IsHelpRequest(argc, argv)) return Usage(stdout);
  if (argc < 2) return Usage();
  auto it = Table().find(argv[1]);
  if (it == Table().end()) {
    std::fprintf(stderr, "qmsite: unknown command '%s'\n", argv[1]);
    return Usage();
  }
  const std::vector<std::string> args(argv + 2, argv + argc);
  if (std::optional<int> rc = ScreenArguments(it->first, it->second, args)) return *rc;
  try {
    return it->second.run(args);
  } catch (const qm::Error& e) {
    std::fprintf(stderr, "qmsite %s: %s (%s)\n", argv[1], e.Description().c_str(), e.Source().c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qmsite %s: %s\n", argv[1], e.what());
  }
  return 1;
}
