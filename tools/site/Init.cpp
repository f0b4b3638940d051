#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/fs/Site.h"
#include "tools/site/Commands.h"
#include "tools/site/lib/DemoProject.h"
#include "tools/site/lib/Install.h"

namespace qm::sitetool {

// Defined in Demo.cpp and declared by hand, so both signatures must be changed together.
int MakeDemo(const std::filesystem::path& dir, const DemoOptions& options);

namespace {

int RunInit(const std::vector<std::string>& args) {
  // The option is known by its place: "init DIR --demo 50" fits, while "init --demo 50 DIR" has
  // "50" in args[1] and gets the usage text.
  bool withDemo = args.size() == 3 && args[1] == "--demo";
  if ((args.size() != 1 && !withDemo) || args[0].empty()) {
    std::fprintf(stderr, "usage: qmsite init DIR [--demo N]\n");
    return 2;
  }
  std::filesystem::path dir = std::filesystem::absolute(args[0]);
  if (withDemo) {
    DemoOptions o;
    try {
      size_t used = 0;
      long long n = std::stoll(args[2], &used);
      // An N that is not a whole number from 1 to 1000000000 becomes 0, which CheckDemoOptions
      // refuses, so "50x" ends with its range message and exit code 1.
      o.clashes = used == args[2].size() && n > 0 && n <= 1000000000 ? static_cast<int>(n) : 0;
    } catch (...) {
      o.clashes = 0;
    }
    const int rc = MakeDemo(dir, o);
    if (rc == 0) InstallStandIns(dir);
    return rc;
  }
  if (std::filesystem::exists(dir) && !std::filesystem::is_directory(dir)) {
    std::fprintf(stderr, "qmsite init: '%s' is not a folder\n", dir.c_str());
    return 1;
  }
  site::InitSite(dir);
  InstallStandIns(dir);
  std::printf("%s\n", dir.c_str());
  return 0;
}

const Registration reg{"init",
                       "init DIR [--demo N]  creates a site in DIR (what is there is kept), with --demo\n"
                       "                    also the demo project with N clashes",
                       RunInit, Options{{}, {"--demo"}}};

}  // namespace
}  // namespace qm::sitetool
