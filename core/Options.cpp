/*
 * Fetches options as text from an INI file and converts them. A getter names a section, a key and
 * perhaps a default; Read picks the file and gets the text, and FlagOn, Colour, VolumeBound and
 * Centre turn that text into a flag, a number or a tidied text. Per-project sections are put
 * together at the time of the call, so the same getter can answer differently once the project
 * number changes. Three values live in memory instead, without a lock: the DRI file override, the
 * project schema flag and the program folder override.
 */
#include "core/Options.h"

#include <filesystem>
#include <variant>
#include <vector>

#include "core/AppState.h"
#include "core/FileOperations.h"
#include "core/INIFileModule.h"
#include "core/IdentityModule.h"
#include "core/RegistryModule.h"
#include "platform/fs/Path.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Text.h"
#include "platform/runtime/Like.h"
#include "platform/runtime/Number.h"

namespace qm {
namespace {

std::string gDRIFileOverride;
bool gProjectSchemaExists = false;
// Kept without trailing backslashes; empty means that the folder of the running program counts.
std::string gProgramFolderOverride;

// A name made only of blanks also selects the per-user file; any other name is passed on
// untrimmed.
std::string FileOf(const std::string& iniFile) { return TrimSpaces(iniFile).empty() ? GetUserIniFile() : iniFile; }

// Per-project sections are the base word directly followed by the project number.
std::string ProjectSection(const char* base) { return base + GetCurrentProjectNo(); }

std::string Read(const std::string& iniFile, const std::string& section, const char* key,
                 IniText defaultValue = std::nullopt) {
  return GetIniValue(FileOf(iniFile), section, key, defaultValue, true, false);
}

// Only the exact text "0" switches off, so "false", "no" or "00" leave the flag on. The default
// "1" makes a missing key count as on.
bool FlagOn(const std::string& iniFile, const std::string& section, const char* key) {
  return Read(iniFile, section, key, "1") != "0";
}

// Val knows only the point as decimal sign, so without this step "12,5" would be read as 12.
std::string CommaToPoint(std::string s) {
  for (char& c : s)
    if (c == ',') c = '.';
  return s;
}

// The test for "," and "." is needed beside IsNumeric, which accepts a text such as "1.5". The
// fallback is a text so that it passes through the same conversion as a stored value.
int32_t Colour(const std::string& iniFile, const char* key, const char* fallback) {
  std::string value = Read(iniFile, "Options", key);
  if (value.find_first_of(",.") != std::string::npos || !IsNumeric(value)) value = fallback;
  return CLng(Val(value));
}

std::string VolumeBound(const std::string& iniFile, const char* key) {
  std::string value = Read(iniFile, ProjectSection("VolumeFilter"), key);
  // A blank text means no bound and has to stay blank: Val would turn it into 0, which is a real
  // limit.
  if (TrimSpaces(value).empty()) return value;
  // Reading the number and writing it again drops whatever surrounds it: "12,50 m" becomes 12.5
  // and comes back as "12.5".
  return CStr(Val(CommaToPoint(value)));
}

// A missing centre and one stored as 0 look the same to the caller, unlike the bounds above, where
// blank is kept apart.
double Centre(const std::string& iniFile, const char* key) {
  return Val(CommaToPoint(Read(iniFile, ProjectSection("DVCS"), key)));
}

}  // namespace

std::string GetMSTNPath(const std::string& iniFile) {
  std::string path = Read(iniFile, "Options", "MSTNPath");
  // The registry is searched only when the option is blank, so an error raised by that search
  // cannot reach a caller whose option is set. A path from the option is returned as stored, with
  // no check that it exists.
  return TrimSpaces(path).empty() ? GetDefaultMSTNPath() : path;
}

std::string GetDGNSeedFile(const std::string& iniFile) {
  const std::string fallback = GetProgramFolder() + "\\Seed\\Seed.dgn";
  return Read(iniFile, ProjectSection("Options"), "DGNSeedFile", fallback);
}

std::string GetDRIFile(const std::string& iniFile) { return Read(iniFile, ProjectSection("Options"), "DRIFile"); }
std::string GetSPRWorkingDirectory(const std::string& iniFile) {
  return Read(iniFile, ProjectSection("Options"), "SPRWorkingDirectory");
}
std::string GetCompSeparator(const std::string& iniFile) {
  return Read(iniFile, ProjectSection("Options"), "CompSeparator");
}
std::string GetPDSReportFile(const std::string& iniFile) {
  return Read(iniFile, ProjectSection("Options"), "PDSReportFile");
}
std::string GetVolumeFilterArea(const std::string& iniFile) {
  return Read(iniFile, ProjectSection("VolumeFilter"), "Area");
}
std::string GetApprovedDescr(const std::string& iniFile) {
  return Read(iniFile, "DescrDialog", "ApprovedDescr", "Approved by Quellmark");
}
std::string GetUnapprovedDescr(const std::string& iniFile) {
  return Read(iniFile, "DescrDialog", "UnapprovedDescr", "Unapproved by Quellmark");
}
std::string GetDescr(const std::string& iniFile) { return Read(iniFile, "DescrDialog", "Descr"); }

bool GetShowClashesInSPR(const std::string& iniFile) {
  return FlagOn(iniFile, ProjectSection("Options"), "ShowClashesInSPR");
}
bool GetShowClashDialog(const std::string& iniFile) {
  return FlagOn(iniFile, ProjectSection("Options"), "ShowClashDialog");
}
bool GetAutoGenerateSPRSession(const std::string& iniFile) {
  bool on = FlagOn(iniFile, ProjectSection("Options"), "AutoGenerateSPRSession");
  // Without a project schema the answer is false whatever the file holds.
  return on && IsProjectSchemaExists();
}
bool GetAutoLoad() {
  try {
    return FlagOn(GetConfigIniFile(), "Settings", "AutoLoad");
  } catch (...) {
    // A read error gives the same answer as a missing key, so it cannot stop the caller.
    return true;
  }
}
void SetAutoLoad(bool on) {
  try {
    // The text has to be exactly "0" for off, since FlagOn takes anything else as on.
    WriteIniValue(GetConfigIniFile(), "Settings", "AutoLoad", on ? "1" : "0");
  } catch (...) {}
}
bool GetShowViewControl() { return FlagOn("", ProjectSection("Options"), "ShowViewControl"); }
bool GetAddUserID(const std::string& iniFile) { return FlagOn(iniFile, "DescrDialog", "AddUserID"); }
bool GetShowDescrDialog(const std::string& iniFile) { return FlagOn(iniFile, "DescrDialog", "ShowDescrDialog"); }
bool GetChangeClashDescr(const std::string& iniFile) { return FlagOn(iniFile, "DescrDialog", "ChangeClashDescr"); }
bool GetOverwriteClashDescr(const std::string& iniFile) {
  return FlagOn(iniFile, "DescrDialog", "OverwriteClashDescr");
}
bool GetShowFilterDialog(const std::string& iniFile) { return FlagOn(iniFile, "AutoFilter", "ShowFilterDialog"); }
bool GetSetAutoFilter(const std::string& iniFile) { return FlagOn(iniFile, "AutoFilter", "SetAutoFilter"); }
bool GetAllowOpenLockedProject(const std::string& iniFile) {
  // The test is the reverse of FlagOn: a missing or unexpected value such as "yes" or "2" must not
  // open a locked project.
  return Read(iniFile, "Options", "AllowOpenLockedProject", "0") == "1";
}

// CLng rounds halves to the even number, so "2.5" gives 2 and "3.5" gives 4. The comma is not
// converted here, so Val stops at it and "2,5" gives 2.
int32_t GetView() { return CLng(Val(Read("", ProjectSection("Options"), "View", "0"))); }
int32_t GetViewMode() { return CLng(Val(Read("", ProjectSection("Options"), "ViewMode", "0"))); }
int32_t GetCompAColor(const std::string& iniFile) { return Colour(iniFile, "CompAColor", "255"); }
int32_t GetCompBColor(const std::string& iniFile) { return Colour(iniFile, "CompBColor", "65280"); }

std::string GetEastingLow(const std::string& iniFile) { return VolumeBound(iniFile, "EastingLow"); }
std::string GetNorthingLow(const std::string& iniFile) { return VolumeBound(iniFile, "NorthingLow"); }
std::string GetElevationLow(const std::string& iniFile) { return VolumeBound(iniFile, "ElevationLow"); }
std::string GetEastingHigh(const std::string& iniFile) { return VolumeBound(iniFile, "EastingHigh"); }
std::string GetNorthingHigh(const std::string& iniFile) { return VolumeBound(iniFile, "NorthingHigh"); }
std::string GetElevationHigh(const std::string& iniFile) { return VolumeBound(iniFile, "ElevationHigh"); }
double GetEastingCenter(const std::string& iniFile) { return Centre(iniFile, "EastingCenter"); }
double GetNorthingCenter(const std::string& iniFile) { return Centre(iniFile, "NorthingCenter"); }
double GetElevationCenter(const std::string& iniFile) { return Centre(iniFile, "ElevationCenter"); }

void SetDRIFileOverride(const std::string& driFile) { gDRIFileOverride = driFile; }

// A blank override counts as none, so SetDRIFileOverride("") brings the option back.
std::string GetEffectiveDRIFile() { return TrimSpaces(gDRIFileOverride).empty() ? GetDRIFile("") : gDRIFileOverride; }

std::string GetClashPaletteFile() { return GetProgramFolder() + "\\Palettes\\clash.pal"; }
std::string GetOtherPaletteFile() { return GetProgramFolder() + "\\Palettes\\other.pal"; }

// The texts come from the per-user file, as no file name is passed. For action 1 and a user
// "user1", with AddUserID on and the default text, the result is "user1: Approved by Quellmark".
std::string GetDefaultDescription(int32_t actionCode, bool withUserId) {
  std::string text;
  if (actionCode == 1 || actionCode == 2) text = GetApprovedDescr("");
  else if (actionCode == 3) text = GetUnapprovedDescr("");
  else text = GetDescr("");
  // Both conditions must hold. The prefix is added to an empty description too, which leaves just
  // "user1: ".
  if (GetAddUserID("") && withUserId) text = GetCurrentUserName() + ": " + text;
  return text;
}

void SetProgramFolder(const std::string& folder) {
  // The stripping below lets callers append "\Seed" or "\Palettes" without doubling the separator.
  // A text of backslashes only ends up empty and so removes the override.
  gProgramFolderOverride = folder;
  while (!gProgramFolderOverride.empty() && gProgramFolderOverride.back() == '\\') gProgramFolderOverride.pop_back();
}

std::string GetProgramFolder() {
  if (!gProgramFolderOverride.empty()) return gProgramFolderOverride;
  std::error_code ec;
  // On Linux this link leads to the running executable, so the result does not depend on the
  // working directory. The overload with ec does not throw when the link cannot be read; the
  // folder is then "".
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  std::string folder = fs::ToWindowsPath(exe.parent_path());
  while (!folder.empty() && folder.back() == '\\') folder.pop_back();
  return folder;
}

bool IsProjectSchemaExists() { return gProjectSchemaExists; }
void SetProjectSchemaExists(bool exists) { gProjectSchemaExists = exists; }

}  // namespace qm
