#include <cstdio>

#include "platform/fs/Site.h"
#include "platform/runtime/Error.h"
#include "tools/site/Commands.h"
#include "tools/site/lib/Install.h"

namespace qm::sitetool {
namespace {

int RunInstallReview(const std::vector<std::string>& args) {
  if (args.size() != 1 || args[0].empty()) {
    std::fprintf(stderr, "usage: qmsite install-review DIR\n");
    return 2;
  }
  std::filesystem::path dir = std::filesystem::absolute(args[0]);
  site::InitSite(dir);
  InstallReview(dir);
  return 0;
}

const Registration reg{"install-review", "install-review DIR   installs the review viewer stand-in into the site DIR",
                       RunInstallReview};

}  // namespace
}  // namespace qm::sitetool
