#pragma once
#include <cstdint>
#include <string>

#include "core/MSTNInstallations.h"

// The per-user options: one typed getter per key of the options file, each with its section and
// default. A getter that takes iniFile reads that file, or the per-user options file when iniFile
// is blank; the others always read the per-user options file. Sections marked "+ project" are the
// base word directly followed by GetCurrentProjectNo() ("OptionsNO_PROJECT" without a project).
// Nothing is cached: every call reads the file again.
namespace qm {

// Texts ("Options": MSTNPath; "Options" + project: the others up to PDSReportFile;
// "VolumeFilter" + project: Area; "DescrDialog": the three descriptions).
std::string GetMSTNPath(const std::string& iniFile = "");     // empty: GetDefaultMSTNPath()
std::string GetDGNSeedFile(const std::string& iniFile = "");  // default <program folder>\Seed\Seed.dgn
std::string GetDRIFile(const std::string& iniFile = "");
std::string GetSPRWorkingDirectory(const std::string& iniFile = "");
std::string GetCompSeparator(const std::string& iniFile = "");
std::string GetPDSReportFile(const std::string& iniFile = "");
std::string GetVolumeFilterArea(const std::string& iniFile = "");
std::string GetApprovedDescr(const std::string& iniFile = "");    // default "Approved by Quellmark"
std::string GetUnapprovedDescr(const std::string& iniFile = "");  // default "Unapproved by Quellmark"
std::string GetDescr(const std::string& iniFile = "");

// Flags: default on, false only for the exact text "0" ...
bool GetShowClashesInSPR(const std::string& iniFile = "");
bool GetShowClashDialog(const std::string& iniFile = "");
bool GetAutoGenerateSPRSession(const std::string& iniFile = "");  // also needs IsProjectSchemaExists()
bool GetShowViewControl();
bool GetAddUserID(const std::string& iniFile = "");
bool GetShowDescrDialog(const std::string& iniFile = "");
bool GetChangeClashDescr(const std::string& iniFile = "");
bool GetOverwriteClashDescr(const std::string& iniFile = "");
bool GetShowFilterDialog(const std::string& iniFile = "");
bool GetSetAutoFilter(const std::string& iniFile = "");
// Config.ini [Settings] "AutoLoad": load the chosen project when the program starts; on unless the
// key holds "0". SetAutoLoad writes "1" or "0"; a failed write is not reported.
bool GetAutoLoad();
void SetAutoLoad(bool on);
// ... and default off, true only for the exact text "1".
bool GetAllowOpenLockedProject(const std::string& iniFile = "");

// Numbers. View and ViewMode: the leading number rounded half to even (overflow raises error 6).
int32_t GetView();
int32_t GetViewMode();
// Colours: a value with "," or "." or that is not numeric gives 255 (A) or 65280 (B).
int32_t GetCompAColor(const std::string& iniFile = "");
int32_t GetCompBColor(const std::string& iniFile = "");
// Volume-filter bounds ("VolumeFilter" + project): "" for no bound, else the number ("," read as
// ".") written in the system's number format.
std::string GetEastingLow(const std::string& iniFile = "");
std::string GetNorthingLow(const std::string& iniFile = "");
std::string GetElevationLow(const std::string& iniFile = "");
std::string GetEastingHigh(const std::string& iniFile = "");
std::string GetNorthingHigh(const std::string& iniFile = "");
std::string GetElevationHigh(const std::string& iniFile = "");
// Design-volume centre ("DVCS" + project): the leading number, "," read as "."; 0 when empty.
double GetEastingCenter(const std::string& iniFile = "");
double GetNorthingCenter(const std::string& iniFile = "");
double GetElevationCenter(const std::string& iniFile = "");

// A review control file that takes precedence over the DRIFile option while it is set.
void SetDRIFileOverride(const std::string& driFile);
std::string GetEffectiveDRIFile();

// Palettes beside the program: <program folder>\Palettes\clash.pal and other.pal.
std::string GetClashPaletteFile();
std::string GetOtherPaletteFile();

// The default review comment of a status action (1, 2 approve; 3 unapprove; others: description
// only), preceded by "<user>: " when AddUserID is on and withUserId is set.
std::string GetDefaultDescription(int32_t actionCode, bool withUserId);

// The folder of the running program as a Windows path, without a trailing "\".
std::string GetProgramFolder();
// Points GetProgramFolder elsewhere (tests that run side by side must not share the files beside
// their program); "" returns to the running program's folder.
void SetProgramFolder(const std::string& folder);

// Whether the current project was defined from its PDS project schema. The clash store sets it
// when it defines a project and clears it with the definition; false at start.
bool IsProjectSchemaExists();
void SetProjectSchemaExists(bool exists);

}  // namespace qm
