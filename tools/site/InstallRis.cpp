/*
 * Registers the command that installs the RIS tools into one site folder, setting up the site
 * before InstallRisTools adds its links and registry value; wrong usage returns 2.
 */
#include <cstdio>

#include "platform/fs/Site.h"
#include "tools/site/Commands.h"
#include "tools/site/lib/Install.h"

namespace sfs = std::filesystem;

namespace qm::sitetool {
namespace {

int RunInstallRis(const std::vector<std::string>& args) {
  if (args.size() != 1 || args[0].empty()) {
    std::fprintf(stderr, "usage: qmsite install-ris DIR\n");
    return 2;
  }
  sfs::path dir = sfs::absolute(args[0]);
  site::InitSite(dir);
  InstallRisTools(dir);
  return 0;
}

const Registration reg{"install-ris", "install-ris DIR   installs the RIS tools into the site DIR", RunInstallRis};

}  // namespace
}  // namespace qm::sitetool
