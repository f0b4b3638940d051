#include "tools/site/lib/Install.h"

#include <cstdlib>
#include <string>

#include "platform/automation/Automation.h"
#include "platform/automation/Review.h"
#include "platform/fs/Site.h"
#include "platform/registry/Registry.h"
#include "platform/runtime/Error.h"

namespace sfs = std::filesystem;

namespace qm::sitetool {
namespace {

constexpr const char* kRisVersion = "05.04";
constexpr const char* kRisFolder = "C:\\RIS";
constexpr const char* kMstnKey = "Software\\Bentley\\MicroStation\\07.01";
constexpr const char* kMstnVersion = "07.01.05.03";
constexpr const char* kMstnExe = "C:\\Bentley\\MicroStation\\ustation.exe";
constexpr const char* kReviewExe = "C:\\Program Files\\SmartPlant Review\\spr.exe";
constexpr const char* kSysInfoKey = "SOFTWARE\\Microsoft\\Shared Tools\\MSINFO";
constexpr const char* kSysInfoPath = "C:\\Program Files\\Common Files\\Microsoft Shared\\MSInfo\\MSINFO32.EXE";

}  // namespace

sfs::path OwnProgramFolder() {
  std::error_code ec;
  sfs::path self = sfs::read_symlink("/proc/self/exe", ec);
  if (ec) throw Error(kErrOwn, "OwnProgramFolder", "The folder of the running program cannot be found");
  return self.parent_path();
}

void InstallRisTools(const sfs::path& site, const sfs::path& binDir) {
  // The registry store and the drive map belong to the site being set up.
  ::setenv("QUELLMARK_SITE", site.c_str(), 1);
  std::error_code ec;
  sfs::path from = binDir.empty() ? OwnProgramFolder() : binDir;
  sfs::path bin = site::DriveFolder('C') / "RIS" / "BIN";
  sfs::create_directories(bin);
  sfs::create_directories(site / "ris" / "schemas");
  for (const char* tool : {"risbatch", "risunlod", "rislod", "risclnsr"}) {
    sfs::path program = from / tool;
    if (!sfs::exists(program))
      throw Error(kErrOwn, "InstallRisTools", "RIS tool '" + program.string() + "' not found; build it first");
    sfs::path link = bin / tool;
    sfs::remove(link, ec);
    sfs::create_symlink(program, link);
  }
  std::string key = std::string("Software\\Varizevero\\RIS\\") + kRisVersion;
  if (registry::CreateKey(registry::kLocalMachine, key, "") != registry::Status::kOk ||
      registry::SetValue(registry::kLocalMachine, key, "", registry::SzValue("PathName", kRisFolder)) !=
          registry::Status::kOk)
    throw Error(kErrOwn, "InstallRisTools", "The RIS registry key cannot be written");
}

void InstallMicroStation(const sfs::path& site, const sfs::path& binDir) {
  ::setenv("QUELLMARK_SITE", site.c_str(), 1);
  std::error_code ec;
  sfs::path program = (binDir.empty() ? OwnProgramFolder() : binDir) / "ustation";
  if (!sfs::exists(program))
    throw Error(kErrOwn, "InstallMicroStation",
                "MicroStation stand-in '" + program.string() + "' not found; build it first");
  sfs::path folder = site::DriveFolder('C') / "Bentley" / "MicroStation";
  sfs::create_directories(folder);
  sfs::path link = folder / "ustation";
  sfs::remove(link, ec);
  sfs::create_symlink(program, link);
  if (registry::CreateKey(registry::kLocalMachine, kMstnKey, "") != registry::Status::kOk ||
      registry::SetValue(registry::kLocalMachine, kMstnKey, "", registry::SzValue("PathName", kMstnExe)) !=
          registry::Status::kOk ||
      registry::SetValue(registry::kLocalMachine, kMstnKey, "", registry::SzValue("Version", kMstnVersion)) !=
          registry::Status::kOk)
    throw Error(kErrOwn, "InstallMicroStation", "The MicroStation registry key cannot be written");
  automation::RegisterClass("MicroStation.Application", std::string(kMstnExe) + " /Automation");
}

void InstallReview(const sfs::path& site, const sfs::path& binDir) {
  ::setenv("QUELLMARK_SITE", site.c_str(), 1);
  sfs::path program = (binDir.empty() ? OwnProgramFolder() : binDir) / "spr";
  if (!sfs::exists(program))
    throw Error(kErrOwn, "InstallReview",
                "Review viewer stand-in '" + program.string() + "' not found; build it first");
  sfs::path folder = site::DriveFolder('C') / "Program Files" / "SmartPlant Review";
  sfs::create_directories(folder);
  std::error_code ec;
  sfs::remove(folder / "spr", ec);
  sfs::create_symlink(program, folder / "spr");
  automation::RegisterClass(automation::kReviewServerProgId, "\"" + std::string(kReviewExe) + "\" /Automation");
}

void InstallSystemInformation(const sfs::path& site, const sfs::path& binDir) {
  ::setenv("QUELLMARK_SITE", site.c_str(), 1);
  sfs::path program = (binDir.empty() ? OwnProgramFolder() : binDir) / "msinfo32";
  if (!sfs::exists(program))
    throw Error(kErrOwn, "InstallSystemInformation", "Program '" + program.string() + "' not found; build it first");
  sfs::path folder = site::DriveFolder('C') / "Program Files" / "Common Files" / "Microsoft Shared" / "MSInfo";
  sfs::create_directories(folder);
  std::error_code ec;
  sfs::remove(folder / "msinfo32", ec);
  sfs::create_symlink(program, folder / "msinfo32");
  if (registry::CreateKey(registry::kLocalMachine, kSysInfoKey, "") != registry::Status::kOk ||
      registry::SetValue(registry::kLocalMachine, kSysInfoKey, "", registry::SzValue("PATH", kSysInfoPath)) !=
          registry::Status::kOk)
    throw Error(kErrOwn, "InstallSystemInformation", "The system information registry key cannot be written");
}

}  // namespace qm::sitetool
