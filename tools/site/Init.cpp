#include <cstdio>
#include <filesystem>

#include "platform/fs/Site.h"
#include "tools/site/Commands.h"
#include "tools/site/InstallRis.h"

namespace qm::sitetool {
namespace {

int RunInit(const std::vector<std::string>& args) {
  if (args.size() != 1 || args[0].empty()) {
    std::fprintf(stderr, "usage: qmsite init DIR\n");
    return 2;
  }
  std::filesystem::path dir = std::filesystem::absolute(args[0]);
  if (std::filesystem::exists(dir) && !std::filesystem::is_directory(dir)) {
    std::fprintf(stderr, "qmsite init: '%s' is not a folder\n", dir.c_str());
    return 1;
  }
  site::InitSite(dir);
  InstallRisTools(dir);
  std::printf("%s\n", dir.c_str());
  return 0;
}

const Registration reg{"init", "init DIR          creates an empty site in DIR (what is there is kept)", RunInit};

}  // namespace
}  // namespace qm::sitetool
