#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/MSTNInstallations.h"
#include "platform/runtime/Like.h"

// The work of the options dialog without its window: reading the settings from an options file,
// the checks and the writes of OK, the advanced-filter selections and the volume-filter texts.
namespace qm {

// One interference area of the loaded project; the volume in master units.
struct InterferenceArea {
  std::string DisciplineName;
  std::string AreaName;
  double VolumeLowX = 0, VolumeLowY = 0, VolumeLowZ = 0;
  double VolumeHighX = 0, VolumeHighY = 0, VolumeHighZ = 0;
};

// "A01 (Piping)": the area's entry in the area list.
std::string AreaListText(const InterferenceArea& area);
// The areas of pdtable_112 in the working database whose volume is not all 0, joined with their
// discipline of pdtable_111 (areas of an unknown discipline are skipped), divided by the units
// factor (sub units per master unit times units of resolution per sub unit). Writes the status
// lines "Reading interference areas ..." and "<n> interference areas found". Raises as
// "ReadInterferenceAreas" (no working database, a units factor of 0 or beyond 32 bits).
std::vector<InterferenceArea> ReadInterferenceAreas();

// A MicroStation installation as the executable list shows it: "(" version ") " path.
std::string MSTNListItem(const MSTNInstallation& installation);
// The executable of a list text: what follows the first ") ", else the whole text; trimmed.
std::string MSTNPathFromItem(const std::string& text);

// The number of the advanced-filter column to show first: the leading number of the stored
// LastUsedFilterColumn text; 0 for no number, a text holding "," or ".", or a number outside
// 0 .. columnCount - 1.
int NormaliseLastUsedFilterColumn(const std::string& stored, int columnCount);

// The volume-box text of a coordinate: "0.000" in the user's number format.
std::string VolumeBoxText(double value);
// The coordinate in a volume frame caption: up to 15 significant digits, the user's separator.
std::string VolumeCaptionNumber(double value);

// What the dialog shows of an options file (its getters read that file; project sections use the
// current project number). Volume boxes in the order EastingLow, NorthingLow, ElevationLow,
// EastingHigh, NorthingHigh, ElevationHigh.
struct OptionsSettings {
  bool showInSPR = true;  // also whenever the project is offline
  std::vector<std::string> mstnItems;
  std::string mstnText;  // the stored installation's item, else the first item, else ""
  std::string dgnSeedFile;
  bool autoGenerateSession = true;
  std::string driFile, sprWorkingDirectory;
  bool showClashDialog = true;
  std::array<std::string, 3> descriptions;  // approved, unapproved, general
  bool addUserID = true, neverChangeDescr = false, neverOverwriteDescr = false, showDescrDialog = true;
  std::array<double, 3> dvcsCenter{};  // easting, northing, elevation
  std::array<std::string, 6> volume;
  std::string volumeFilterArea;
  int lastUsedFilterColumn = 0;
  std::string pdsReportFile, compSeparator;
  bool setAutoFilter = true, showFilterDialog = true, allowOpenLockedProject = false;
  int32_t compAColor = 255, compBColor = 65280;
  bool showTipsAtStartup = true, autoLoad = true;
};
OptionsSettings ReadOptionsSettings(const std::string& iniFile);
// Copies an options file into the dialog's working copy as CopyOptionsFile does. The working copy is
// the program's own temporary file: it stays writable whatever the mode of the file copied, so the
// next load and the dialog's own writes replace it. Raises the copy's error.
void LoadWorkingCopy(const std::string& optionsFile, const std::string& workingIniFile);

// The dialog's input as OK takes it. Volume boxes in the order of OptionsSettings::volume.
struct OptionsInput {
  std::string configFile;
  bool showInSPR = true;
  bool autoGenerateSession = true;
  std::string sprWorkingDirectory, driFile;
  std::string mstnText, dgnSeedFile;
  bool showClashDialog = true;
  std::array<std::string, 3> descriptions;
  bool addUserID = true, neverChangeDescr = false, neverOverwriteDescr = false, showDescrDialog = true;
  std::string areaText;
  std::vector<InterferenceArea> areas;
  std::array<double, 3> dvcsCenter{};
  std::array<std::string, 6> volume;
  int lastUsedFilterColumn = -1;
  std::vector<std::string> filterColumns;  // captions of the advanced-filter list
  std::string workingIniFile;              // source of the advanced-filter sections
  std::string pdsReportFile, compSeparator;
  bool allowOpenLockedProject = false, setAutoFilter = true, showFilterDialog = true;
  int32_t compAColor = 255, compBColor = 65280;
  bool showTipsAtStartup = true, autoLoad = true;
};

// The checks of OK in their order; the first that fails raises error 1 with its message. The
// volume boxes the checks reach are trimmed in `input`. Nothing is written.
void CheckOptionsInput(OptionsInput& input);

// One write of OK.
struct OptionWrite {
  enum class Store { ConfigIni, OptionsFile, Registry, AutoLoad, CopySection };
  Store store = Store::OptionsFile;
  std::string section;
  std::string key;
  std::optional<std::string> value;  // none: the key is deleted
};
// The writes of OK in their order, for the options file now in use (GetUserIniFile).
std::vector<OptionWrite> OptionsWritePlan(const OptionsInput& input);
// Makes input.configFile the options file of the program, then carries out the plan. A write the
// system refuses stops there with error 1 "File '%0%': write permission denied" naming the file
// (the registry key for the registry value); what was written before stays.
void WriteOptionsSettings(const OptionsInput& input);

// Replaces destinationSection (blank: the source's name) of destinationFile by a copy of
// sourceSection of sourceFile; a missing source section leaves it deleted. Never raises; false when
// a write was refused.
bool CopyIniSection(const std::string& sourceFile, const std::string& destinationFile, const std::string& sourceSection,
                    const std::string& destinationSection);
// CopyIniSection for each of `sections` under its own name, each file read once and destinationFile
// rewritten once (all sections or none).
bool CopyIniSections(const std::string& sourceFile, const std::string& destinationFile,
                     const std::vector<std::string>& sections);

// The advanced filter of one column (section "AdvancedFilter" + caption).
std::string AdvancedFilterSection(const std::string& caption);
// The query of a column's values (side a and side b merged); error 1 "Unknown filter column:
// '%0%'" for a caption that is no column.
std::string AdvancedFilterValuesQuery(const std::string& caption);
// A value of the query as the list shows it: "NOT DEFINED" for an empty or blank one.
std::string AdvancedFilterListText(const std::string& value);
// The values stored as excluded, decoded from their keys.
std::set<std::string> ReadAdvancedFilterExclusions(const std::string& file, const std::string& caption);
// Deletes the section and, unless every value is selected, writes one key per unselected value
// with "0". Values that differ from an earlier key of the section only in letter case get the
// encoded key form. Raises error 1 "File '%0%': write permission denied" when the file refuses.
void WriteAdvancedFilterSelection(const std::string& file, const std::string& caption,
                                  const std::vector<std::string>& values, const std::vector<bool>& selected);
// The value search: it selects the entries whose text begins with the typed text, letter case
// ignored, the typed text read as a Like pattern ("*", "?", "#", "[...]"); a typed text that is
// no valid pattern is taken literally. The pattern is read once for the whole list.
class ValueSearch {
 public:
  explicit ValueSearch(const std::string& typed);
  bool Selects(const std::string& entry) const;

 private:
  std::string typed_;
  std::optional<LikePattern> pattern_;
};

// The main window's settings reload (its LoadSetting4INI), installed by the workspace: the shell
// lies below the main window and cannot call it itself. Empty: nothing is reloaded.
void SetMainWindowSettingsReload(std::function<void()> reload);
void ReloadMainWindowSettings();

}  // namespace qm
