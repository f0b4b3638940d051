#pragma once
#include <filesystem>
#include <string>

namespace qm::sitetool {

// The folder of the running program (where qmsite finds the stand-in programs it installs).
std::filesystem::path OwnProgramFolder();

// Installs the RIS tools into the site: links to risbatch, risunlod, rislod and risclnsr (found in
// binDir, by default beside the running program) in <drive C>/RIS/BIN, the folder
// <site>/ris/schemas, and the registry value HKLM "Software\Varizevero\RIS\<version>" "PathName" =
// "C:\RIS". Throws qm::Error on failure.
void InstallRisTools(const std::filesystem::path& site, const std::filesystem::path& binDir = {});

// Installs the MicroStation stand-in: a link to ustation (found in binDir, by default beside the
// running program) in <drive C>/Bentley/MicroStation, HKLM "Software\Bentley\MicroStation\<key>"
// with "PathName" = "C:\Bentley\MicroStation\ustation.exe" and "Version", and the automation
// class "MicroStation.Application" served by it. Throws qm::Error on failure.
void InstallMicroStation(const std::filesystem::path& site, const std::filesystem::path& binDir = {});
// Installs the review viewer stand-in: a link to spr (found in binDir, by default beside the running
// program) in <drive C>/Program Files/SmartPlant Review, where the system sees it as "spr.exe", and
// the review classes: "DrApi.DrApi.1" and its value classes in-process, the viewer's own class
// served by it. Throws qm::Error on failure.
void InstallReview(const std::filesystem::path& site, const std::filesystem::path& binDir = {});
// Installs the system information program: a link to msinfo32 (found in binDir, by default beside
// the running program) in <drive C>/Program Files/Common Files/Microsoft Shared/MSInfo, where the
// system sees it as "MSINFO32.EXE", registered as HKLM "SOFTWARE\Microsoft\Shared Tools\MSINFO"
// "PATH". Throws qm::Error on failure.
void InstallSystemInformation(const std::filesystem::path& site, const std::filesystem::path& binDir = {});
// Installs the spreadsheet application stand-in: "Excel.Application" registered as an in-process
// class of the program's automation library (HKLM "Software\Classes\Excel.Application\InprocServer32").
// Throws qm::Error on failure.
void InstallSpreadsheet(const std::filesystem::path& site);

// Adds a folder (a Windows text) to the machine PATH of the site's registry, HKLM
// "SYSTEM\CurrentControlSet\Control\Session Manager\Environment" "Path": other entries are kept,
// an entry already there (letter case and a trailing "\" ignored) is not added again. A new value
// is REG_EXPAND_SZ; an existing one keeps its type. Throws qm::Error on failure.
void AddMachinePathEntry(const std::string& folder);

// Installs the batch queue: links to qsub, qstat, qdel and their runner (found in binDir, by default
// beside the running program) in <drive C>/Varizevero/Queue/bin, on the machine PATH; the queue
// state folder <site>/queue with the definitions of "PDclash_server" (run limit 4) and
// "PDlabel_builder" (run limit 1), kept with any other queue defined there. Throws qm::Error.
void InstallQueue(const std::filesystem::path& site, const std::filesystem::path& binDir = {});

// Installs the PDS batch entry: links to pdsperl, pdsqsub.cmd and the servers pdbldsrv and pdchksrv
// (found in binDir, by default beside the running program) in <drive C>/PDS/bin, on the machine
// PATH. Throws qm::Error.
void InstallPdsBatch(const std::filesystem::path& site, const std::filesystem::path& binDir = {});

// Installs every stand-in of a site, each as its own install above does: the RIS tools, the system
// information program, MicroStation, the batch queue, the PDS batch entry, the spreadsheet application
// and the review viewer. What the site holds besides is kept. Throws qm::Error on failure.
void InstallStandIns(const std::filesystem::path& site);

}  // namespace qm::sitetool
