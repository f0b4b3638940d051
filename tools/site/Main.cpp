#include <cstdio>
#include <exception>
#include <map>

#include "platform/runtime/Error.h"
#include "platform/runtime/HelpRequest.h"
#include "tools/site/Commands.h"

namespace qm::sitetool {
namespace {

struct Entry {
  std::string usage;
  Command run;
};

std::map<std::string, Entry>& Table() {
  static std::map<std::string, Entry> table;
  return table;
}

int Usage(std::FILE* to = stderr) {
  std::fprintf(to, "usage: qmsite COMMAND [ARGS]\n");
  for (const auto& [name, e] : Table()) std::fprintf(to, "  qmsite %s\n", e.usage.c_str());
  return to == stdout ? 0 : 2;
}

}  // namespace

Registration::Registration(std::string name, std::string usage, Command run) {
  Table()[std::move(name)] = {std::move(usage), std::move(run)};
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
  try {
    return it->second.run(std::vector<std::string>(argv + 2, argv + argc));
  } catch (const qm::Error& e) {
    std::fprintf(stderr, "qmsite %s: %s (%s)\n", argv[1], e.Description().c_str(), e.Source().c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qmsite %s: %s\n", argv[1], e.what());
  }
  return 1;
}
