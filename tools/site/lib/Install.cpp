#include "tools/site/lib/Install.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/automation/Automation.h"
#include "platform/automation/Review.h"
#include "platform/automation/Spreadsheet.h"
#include "platform/fs/AtomicFile.h"
#include "platform/fs/Site.h"
#include "platform/process/ProgramStart.h"
#include "platform/registry/Registry.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Text.h"
#include "standins/queue/common/QueueState.h"

namespace sfs = std::filesystem;

namespace qm::sitetool {
namespace {

constexpr const char* kRisVersion = "05.04";
// These Windows paths must agree with the host folders the installers build from DriveFolder('C'):
// "C:\RIS" here is DriveFolder('C') / "RIS" there. Change both together, or the registry names a
// folder that holds no links.
constexpr const char* kRisFolder = "C:\\RIS";
constexpr const char* kMstnKey = "Software\\Bentley\\MicroStation\\07.01";
constexpr const char* kMstnVersion = "07.01.05.03";
constexpr const char* kMstnExe = "C:\\Bentley\\MicroStation\\ustation.exe";
constexpr const char* kReviewExe = "C:\\Program Files\\SmartPlant Review\\spr.exe";
constexpr const char* kSysInfoKey = "SOFTWARE\\Microsoft\\Shared Tools\\MSINFO";
constexpr const char* kSysInfoPath = "C:\\Program Files\\Common Files\\Microsoft Shared\\MSInfo\\MSINFO32.EXE";
constexpr const char* kQueueBin = "C:\\Varizevero\\Queue\\bin";
constexpr const char* kPdsBin = "C:\\PDS\\bin";

// Links each program of binDir into the folder, replacing an older link.
void LinkPrograms(const char* source, const sfs::path& binDir, const sfs::path& folder,
                  const std::vector<std::string>& names) {
  sfs::path from = binDir.empty() ? OwnProgramFolder() : binDir;
  sfs::create_directories(folder);
  for (const std::string& name : names) {
    sfs::path program = from / name;
    // Names are checked one by one, so a missing program stops the loop with the links of the
    // names before it already replaced.
    if (!sfs::exists(program))
      throw Error(kErrOwn, source, "Program '" + program.string() + "' not found; build it first");
    std::error_code ec;
    // create_symlink fails when the name exists, so the old link goes first. remove takes away the
    // link itself and not the program it points to, and an absent link is no error.
    sfs::remove(folder / name, ec);
    sfs::create_symlink(program, folder / name);
  }
}

// A PATH entry as compared: no blanks around it, no trailing "\", letter case ignored.
std::string PathEntryKey(std::string_view entry) {
  std::string_view e = TrimSpaces(entry);
  while (e.size() > 1 && (e.back() == '\\' || e.back() == '/')) e.remove_suffix(1);
  return UCase(e);
}

}  // namespace

sfs::path OwnProgramFolder() {
  std::error_code ec;
  // On Linux this link names the running executable with symlinks resolved, so a program started
  // through a link in drive C still finds the folder of the real binary.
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
  // The schemas folder lies directly under the site, not on its drive C.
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
  // The key has to exist before its value is set; || stops at the first step that fails.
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
  // The command can go without quotes because this path has no blanks; the one in InstallReview
  // needs them for "Program Files".
  automation::RegisterClass("MicroStation.Application", std::string(kMstnExe) + " /Automation");
}

void InstallReview(const sfs::path& site, const sfs::path& binDir) {
  ::setenv("QUELLMARK_SITE", site.c_str(), 1);
  LinkPrograms("InstallReview", binDir, site::DriveFolder('C') / "Program Files" / "SmartPlant Review", {"spr"});
  automation::RegisterClass(automation::kReviewServerProgId, "\"" + std::string(kReviewExe) + "\" /Automation");
  automation::RegisterReviewInprocServers();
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

// Appends the folder to the machine PATH unless an equal entry is there. It sets no site itself,
// so the caller must have set QUELLMARK_SITE first.
void AddMachinePathEntry(const std::string& folder) {
  const std::string key(process::kMachineEnvironmentKey);
  const std::string name(process::kMachinePathValue);
  registry::Value old;
  registry::Status st = registry::QueryValue(registry::kLocalMachine, key, "", name, old);
  // A missing value is an empty PATH and gets created; any other failure stops here, before an
  // unread PATH could be overwritten.
  if (st != registry::Status::kOk && st != registry::Status::kNotFound)
    throw Error(kErrOwn, "AddMachinePathEntry", "The machine PATH cannot be read");
  uint32_t type = registry::kExpandSz;
  std::string text;
  if (st == registry::Status::kOk) {
    if (old.type != registry::kSz && old.type != registry::kExpandSz)
      throw Error(kErrOwn, "AddMachinePathEntry", "The machine PATH is not a text value");
    // The old type is kept, because references such as %SystemRoot% are expanded only in a value
    // of the expandable type.
    type = old.type;
    // Registry text may carry a closing NUL, which would otherwise end up in the middle of the
    // longer text. Without a NUL, find gives npos and substr takes everything.
    text = old.data.substr(0, old.data.find('\0'));
  }
  std::string entries = text;
  size_t start = 0;
  // With <= the empty entry after a last ";" is visited too; start then becomes size + 1 and the
  // loop ends. An empty PATH takes one pass.
  while (start <= entries.size()) {
    size_t end = entries.find(';', start);
    if (end == std::string::npos) end = entries.size();
    if (PathEntryKey(std::string_view(entries).substr(start, end - start)) == PathEntryKey(folder)) return;
    start = end + 1;
  }
  while (!text.empty() && text.back() == ';') text.pop_back();
  // Trailing semicolons are gone by now, so "A;B;" becomes "A;B;C" with no empty entry between.
  text += (text.empty() ? "" : ";") + folder;
  if (registry::CreateKey(registry::kLocalMachine, key, "") != registry::Status::kOk ||
      registry::SetValue(registry::kLocalMachine, key, "", registry::SzValue(name, text, type)) !=
          registry::Status::kOk)
    throw Error(kErrOwn, "AddMachinePathEntry", "The machine PATH cannot be written");
}

void InstallQueue(const sfs::path& site, const sfs::path& binDir) {
  ::setenv("QUELLMARK_SITE", site.c_str(), 1);
  LinkPrograms("InstallQueue", binDir, site::DriveFolder('C') / "Varizevero" / "Queue" / "bin",
               {"qsub", "qstat", "qdel", std::string(queue::kRunnerProgram)});
  try {
    const sfs::path file = queue::DefinitionsFile();
    std::ostringstream old;
    // A file that is not there yet leaves the old text empty, and the defaults are added to that.
    if (std::ifstream in{file, std::ios::binary}) old << in.rdbuf();
    const std::string text = queue::WithDefaultQueues(old.str());
    // The file is replaced only when the defaults changed its text. Mode 0600 lets only its owner
    // read and write it.
    if (text != old.str() && !fs::ReplaceFileAtomically(file, text, 0600))
      throw queue::QueueError("'" + file.string() + "' cannot be written");
  } catch (const queue::QueueError& e) {
    // Callers of the installers get the same Error type here as from the other steps.
    throw Error(kErrOwn, "InstallQueue", std::string("The queue definitions cannot be written: ") + e.what());
  }
  AddMachinePathEntry(kQueueBin);
}

void InstallPdsBatch(const sfs::path& site, const sfs::path& binDir) {
  ::setenv("QUELLMARK_SITE", site.c_str(), 1);
  LinkPrograms("InstallPdsBatch", binDir, site::DriveFolder('C') / "PDS" / "bin",
               {"pdsperl", "pdsqsub.cmd", "pdbldsrv", "pdchksrv", "pdbldtag"});
  AddMachinePathEntry(kPdsBin);
}

void InstallSpreadsheet(const sfs::path& site) {
  ::setenv("QUELLMARK_SITE", site.c_str(), 1);
  automation::RegisterInprocServer(automation::kSpreadsheetProgId, automation::kInprocLibrary);
}

// The first installer that throws ends the run, leaving the later ones undone. InstallQueue comes
// before InstallPdsBatch, so on a site without a machine PATH the queue folder is entered ahead of
// the PDS one.
void InstallStandIns(const sfs::path& site) {
  InstallRisTools(site);
  InstallSystemInformation(site);
  InstallMicroStation(site);
  InstallQueue(site);
  InstallPdsBatch(site);
  InstallSpreadsheet(site);
  InstallReview(site);
}

}  // namespace qm::sitetool
