/*
 * Registers two commands that share one runner and differ in the installer they hand to it; the
 * runner wants exactly one folder name and sets up the site before it installs.
 */
#include <cstdio>

#include "platform/fs/Site.h"
#include "tools/site/Commands.h"
#include "tools/site/lib/Install.h"

namespace qm::sitetool {
namespace {

int RunInstall(const char* command, void (*install)(const std::filesystem::path&, const std::filesystem::path&),
               const std::vector<std::string>& args) {
  if (args.size() != 1 || args[0].empty()) {
    std::fprintf(stderr, "usage: qmsite %s DIR\n", command);
    return 2;
  }
  std::filesystem::path dir = std::filesystem::absolute(args[0]);
  site::InitSite(dir);
  // The braces make an empty path for the second parameter. A call through a function pointer
  // cannot use default arguments, so it has to be given.
  install(dir, {});
  return 0;
}

// A Command receives only the arguments, so the lambda adds the name for the usage text and the
// installer.
const Registration queueReg{
    "install-queue", "install-queue DIR   installs the batch queue (qsub, qstat, qdel) into the site DIR",
    [](const std::vector<std::string>& args) { return RunInstall("install-queue", InstallQueue, args); }};

const Registration pdsReg{
    "install-pds-batch", "install-pds-batch DIR   installs pdsperl and pdsqsub.cmd into C:\\PDS\\bin of the site DIR",
    [](const std::vector<std::string>& args) { return RunInstall("install-pds-batch", InstallPdsBatch, args); }};

}  // namespace
}  // namespace qm::sitetool
