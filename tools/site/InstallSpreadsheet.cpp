#include <cstdio>

#include "platform/fs/Site.h"
#include "tools/site/Commands.h"
#include "tools/site/lib/Install.h"

namespace qm::sitetool {
namespace {

int RunInstallSpreadsheet(const std::vector<std::string>& args) {
  if (args.size() != 1 || args[0].empty()) {
    std::fprintf(stderr, "usage: qmsite install-spreadsheet DIR\n");
    return 2;
  }
  std::filesystem::path dir = std::filesystem::absolute(args[0]);
  site::InitSite(dir);
  InstallSpreadsheet(dir);
  return 0;
}

const Registration reg{"install-spreadsheet",
                       "install-spreadsheet DIR   registers the spreadsheet application stand-in in the site DIR",
                       RunInstallSpreadsheet};

}  // namespace
}  // namespace qm::sitetool
