#pragma once
#include <filesystem>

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
// the review classes: the viewer's own class served by it. Throws qm::Error on failure.
void InstallReview(const std::filesystem::path& site, const std::filesystem::path& binDir = {});
// Installs the system information program: a link to msinfo32 (found in binDir, by default beside
// the running program) in <drive C>/Program Files/Common Files/Microsoft Shared/MSInfo, where the
// system sees it as "MSINFO32.EXE", registered as HKLM "SOFTWARE\Microsoft\Shared Tools\MSINFO"
// "PATH". Throws qm::Error on failure.
void InstallSystemInformation(const std::filesystem::path& site, const std::filesystem::path& binDir = {});

}  // namespace qm::sitetool
