/*
 * Moves the program's options between their stores and the structures of an options dialog, and
 * reads the lists that dialog offers. ReadOptionsSettings fills the settings from one INI file; on
 * confirmation CheckOptionsInput must run first, as it also trims the volume bounds in place.
 * WriteOptionsSettings then switches to the chosen user file, has OptionsWritePlan turn the input
 * into an ordered list of writes, and carries them out. Filter columns are kept as INI sections of
 * excluded values and are copied from the working file as whole sections. The current user file
 * and the reload callback are shared state.
 */
#include "shell/OptionsModule.h"

#include <map>

#include "clashstore/AdvancedFilters.h"
#include "clashstore/ProjectSettings.h"
#include "clashstore/TableNames.h"
#include "clashstore/OpenProject.h"
#include "core/AppState.h"
#include "core/FileOperationModule.h"
#include "core/FileOperations.h"
#include "core/Folders.h"
#include "core/INIFileModule.h"
#include "core/Options.h"
#include "core/RegionalFormat.h"
#include "core/UserSettings.h"
#include "database/DB_BASE.h"
#include "localisation/MessageModule.h"
#include "platform/fs/FileInfo.h"
#include "platform/fs/FsError.h"
#include "platform/fs/Path.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Like.h"
#include "platform/runtime/Number.h"
#include "platform/runtime/Text.h"

namespace qm {
namespace {

constexpr const char* kNotDefined = "NOT DEFINED";
constexpr const char* kWriteDenied = "File '%0%': write permission denied";

// Empty until SetMainWindowSettingsReload stores a callback; until then a reload request does
// nothing.
std::function<void()> gSettingsReload;

bool Blank(const std::string& s) { return TrimSpaces(s).empty(); }
std::string Trimmed(const std::string& s) { return std::string(TrimSpaces(s)); }

// The text of a field of the query's current row, a NULL read as empty.
std::string FieldText(ado::Recordset& rs, const char* name) {
  ado::Variant v = GetDBvalue(rs.Value(std::string_view(name)));
  return v.IsEmpty() ? std::string() : v.ToText();
}

// Opens a static client-side cursor on the working database, so the rows are a snapshot that later
// changes to the tables do not alter.
ado::RecordsetPtr OpenQuery(const std::string& sql) {
  auto rs = std::make_shared<ado::Recordset>();
  rs->SetCursorLocation(ado::adUseClient);
  rs->Open(sql, GetWorkingMDBConn(), ado::adOpenStatic, ado::adLockOptimistic, ado::adCmdText);
  return rs;
}

[[noreturn]] void WriteDenied(const std::string& file) { throw OwnError("", kWriteDenied, {file}); }

// Raises the text as an own error when the condition is false. The arguments are evaluated in
// either case, so they must be valid even when the check passes.
void Check(bool ok, const char* text, std::initializer_list<std::string_view> args = {}) {
  if (!ok) throw OwnError("", text, args);
}

std::string BoolText(bool on) { return on ? "1" : "0"; }

}  // namespace

// --- areas ---

std::string AreaListText(const InterferenceArea& area) { return area.AreaName + " (" + area.DisciplineName + ")"; }

// Reads disciplines and areas with two queries and joins them in memory by discipline number.
// Areas whose six bounds are all zero are left out by the query, and areas without a known
// discipline by the loop.
std::vector<InterferenceArea> ReadInterferenceAreas() {
  ado::RecordsetPtr disciplines, areas;
  try {
    WriteStatus("Reading interference areas ...");
    std::vector<InterferenceArea> result(1);
    disciplines = OpenQuery("SELECT discipline_indx_no, discipline_name FROM pdtable_111;");
    areas = OpenQuery(
        "SELECT discipline_indx_no, area_name, volume_low_x, volume_low_y, volume_low_z, volume_high_x, "
        "volume_high_y, volume_high_z "
        "FROM pdtable_112 WHERE(volume_low_x <> 0 OR volume_low_y <> 0 OR volume_low_z <> 0 OR volume_high_x <> 0 "
        "OR volume_high_y <> 0 OR volume_high_z <> 0);");
    if (!areas->Eof()) {
      // Stored coordinates are divided by this product. With 1000 and 10 the factor is 10000, and
      // a stored 25000 becomes 2.5. The multiplication is done in doubles so that it cannot
      // overflow an integer before the conversion.
      const int32_t factor = CLng(static_cast<double>(GetSubPerMast()) * static_cast<double>(GetUorPerSub()));
      // The first row of each discipline number, as a forward search from the first row finds it.
      std::map<std::string, std::string> names;
      for (; !disciplines->Eof(); disciplines->MoveNext())
        names.emplace(FieldText(*disciplines, "discipline_indx_no"), FieldText(*disciplines, "discipline_name"));
      for (; !areas->Eof(); areas->MoveNext()) {
        const std::string discipline = FieldText(*areas, "discipline_indx_no");
        auto found = names.find(discipline);
        if (Blank(discipline) || found == names.end()) continue;
        // Dividing a double by zero would give infinity instead of an error, so it is raised by
        // hand. It comes after the skip above, so a zero factor matters only when an area is
        // really converted.
        if (factor == 0) throw Error(11, std::string(kAppTitle), "Division by zero");
        // The list starts with one empty element for the first area to fill. Another is added only
        // once the last one has a name, so a row with a blank area name is overwritten by the row
        // after it.
        if (!Blank(result.back().AreaName)) result.emplace_back();
        InterferenceArea& a = result.back();
        a.DisciplineName = found->second;
        a.AreaName = FieldText(*areas, "area_name");
        auto volume = [&](const char* field) { return Val(FieldText(*areas, field)) / factor; };
        a.VolumeLowX = volume("volume_low_x");
        a.VolumeLowY = volume("volume_low_y");
        a.VolumeLowZ = volume("volume_low_z");
        a.VolumeHighX = volume("volume_high_x");
        a.VolumeHighY = volume("volume_high_y");
        a.VolumeHighZ = volume("volume_high_z");
      }
    }
    // If the starting element was never given a name, the result is an empty list rather than a
    // list with one blank area.
    if (Blank(result.front().AreaName)) result.clear();
    WriteStatus(std::to_string(result.size()) + " interference areas found");
    ResetRecordset(disciplines, false);
    ResetRecordset(areas, false);
    return result;
  } catch (...) {
    // Taken before the recordsets are reset, so that the clean-up cannot replace the error to be
    // reported. Either pointer may still be null here if its query failed.
    Error e = CurrentError();
    ResetRecordset(disciplines, false);
    ResetRecordset(areas, false);
    throw e.Rethrown("ReadInterferenceAreas");
  }
}

// --- small conversions ---

std::string MSTNListItem(const MSTNInstallation& installation) {
  return "(" + installation.Version + ") " + installation.PathName;
}

// Undoes MSTNListItem: "(1.0) C:\ms\app.exe" gives "C:\ms\app.exe". The first ") " ends the
// version, so a later one inside the path is kept. A path typed without a version is returned
// trimmed.
std::string MSTNPathFromItem(const std::string& text) {
  const size_t at = text.find(") ");
  return Trimmed(at == std::string::npos ? text : text.substr(at + 2));
}

// Turns the stored text into a valid column index, with 0 for anything unusable. With five columns
// "3" gives 3, while "7", "-1" and "2.5" give 0.
int NormaliseLastUsedFilterColumn(const std::string& stored, int columnCount) {
  // Tested before the conversion so that a fraction is refused rather than cut down to a whole
  // index.
  if (stored.find_first_of(",.") != std::string::npos) return 0;
  double n = 0;
  try {
    n = Val(stored);
  } catch (...) {
    return 0;
  }
  if (n < 0 || n > columnCount - 1) return 0;
  return static_cast<int>(n);
}

// Three fixed decimals in the user's number format, while VolumeCaptionNumber leaves the number of
// decimals to the value.
std::string VolumeBoxText(double value) { return LocaleFixedText(value, 3); }

std::string VolumeCaptionNumber(double value) { return LocaleNumberText(value); }

// --- reading ---

void LoadWorkingCopy(const std::string& optionsFile, const std::string& workingIniFile) {
  if (!CopyOptionsFile(optionsFile, workingIniFile)) RaiseFileOpError();
  std::error_code ec;
  // The copy may carry over the read-only attribute of its source, which would block later writes
  // to the working file.
  fs::SetReadOnly(fs::ToHostPath(workingIniFile), false, ec);
  if (ec) throw fs::FsError(ec);
}

// Reads from the given INI file except for two options: the autoload flag has its own getter and
// the tips flag comes from the registry settings.
OptionsSettings ReadOptionsSettings(const std::string& ini) {
  OptionsSettings s;
  // False only when the option is off and a project schema exists. Without a schema the review
  // viewer is chosen whatever the file says.
  s.showInSPR = !(!GetShowClashesInSPR(ini) && IsProjectSchemaExists());
  const std::string stored = GetMSTNPath(ini);
  for (const MSTNInstallation& i : GetMSTNInstallations()) {
    if (Blank(i.PathName)) continue;
    s.mstnItems.push_back(MSTNListItem(i));
    // The stored path is compared without regard to case and shown as its full list item. If it is
    // blank or matches no installation, the first item is taken below.
    if (!Blank(stored) && EqualsNoCase(stored, i.PathName)) s.mstnText = s.mstnItems.back();
  }
  if (s.mstnText.empty() && !s.mstnItems.empty()) s.mstnText = s.mstnItems.front();
  s.dgnSeedFile = GetDGNSeedFile(ini);
  s.autoGenerateSession = GetAutoGenerateSPRSession(ini);
  s.driFile = GetDRIFile(ini);
  s.sprWorkingDirectory = GetSPRWorkingDirectory(ini);
  s.showClashDialog = GetShowClashDialog(ini);
  s.descriptions = {GetApprovedDescr(ini), GetUnapprovedDescr(ini), GetDescr(ini)};
  s.addUserID = GetAddUserID(ini);
  // The file stores permission to overwrite and to change, while the dialog asks for the opposite,
  // so both flags are inverted here and again in OptionsWritePlan.
  s.neverOverwriteDescr = !GetOverwriteClashDescr(ini);
  s.neverChangeDescr = !GetChangeClashDescr(ini);
  s.showDescrDialog = GetShowDescrDialog(ini);
  s.dvcsCenter = {GetEastingCenter(ini), GetNorthingCenter(ini), GetElevationCenter(ini)};
  // The getters give the number in the runtime's own format; the boxes show the user's.
  const std::array<std::string, 6> bounds = {GetEastingLow(ini),  GetNorthingLow(ini),  GetElevationLow(ini),
                                             GetEastingHigh(ini), GetNorthingHigh(ini), GetElevationHigh(ini)};
  // An unset bound stays an empty box and does not become 0, which would be a real coordinate.
  for (size_t i = 0; i < bounds.size(); ++i) s.volume[i] = Blank(bounds[i]) ? "" : LocaleNumberText(Val(bounds[i]));
  s.volumeFilterArea = GetVolumeFilterArea(ini);
  // The index is limited to the filter columns that exist now, as the stored one may come from a
  // longer list.
  s.lastUsedFilterColumn = NormaliseLastUsedFilterColumn(GetIniValue(ini, "AdvancedFilter", "LastUsedFilterColumn", ""),
                                                         static_cast<int>(AdvancedFilterNames().size()));
  s.pdsReportFile = GetPDSReportFile(ini);
  s.compSeparator = GetCompSeparator(ini);
  s.setAutoFilter = GetSetAutoFilter(ini);
  s.showFilterDialog = GetShowFilterDialog(ini);
  s.allowOpenLockedProject = GetAllowOpenLockedProject(ini);
  s.compAColor = GetCompAColor(ini);
  s.compBColor = GetCompBColor(ini);
  s.autoLoad = GetAutoLoad();
  // Only a stored "0" turns the tips off, so they are shown when the value was never saved.
  s.showTipsAtStartup = GetSetting(kSettingsAppName, "Options", "ShowTipsAtStartup", "") != "0";
  return s;
}

// --- OK ---

void CheckOptionsInput(OptionsInput& in) {
  // The checks run in order and the first failure is raised, so later ones may rely on earlier
  // ones. No store is written here.
  const std::string config = GetConfigIniFile();
  Check(!IsFileReadOnly(config), kWriteDenied, {config});
  Check(!Blank(in.configFile), "User config file not defined");
  Check(IsOptionsFileAvailable(in.configFile), "User config file '%0%' not exists", {in.configFile});
  Check(!IsFileReadOnly(in.configFile), kWriteDenied, {in.configFile});
  if (in.showInSPR) {
    if (in.autoGenerateSession) {
      // A blank working directory is accepted, but one that is given must exist and be writable.
      // In this mode the configuration file is not checked, as it is needed only when sessions are
      // not generated automatically.
      if (!Blank(in.sprWorkingDirectory)) {
        Check(IsFileExists(in.sprWorkingDirectory, kExistsFolder),
              "SmartPlant Review working directory '%0%' not exists", {in.sprWorkingDirectory});
        Check(IsFolderWritable(in.sprWorkingDirectory), "Directory '%0%': write permission denied",
              {in.sprWorkingDirectory});
      }
    } else {
      Check(!Blank(in.driFile), "SmartPlant Review configuration file not defined");
      Check(IsFileExists(in.driFile, kExistsFile), "SmartPlant Review configuration file '%0%' not exists",
            {in.driFile});
    }
  } else {
    Check(!Blank(in.mstnText), "MicroStation execution file not defined");
    // The box holds a list item with the version in front, so the path is taken out before the
    // file is looked for.
    const std::string exe = MSTNPathFromItem(in.mstnText);
    Check(IsFileExists(exe, kExistsFile), "MicroStation execution file '%0%' not exists", {exe});
    Check(IsFileExists(in.dgnSeedFile, kExistsFile), "MicroStation seed file '%0%' not exists", {in.dgnSeedFile});
    Check(!IsFileReadOnly(in.dgnSeedFile), kWriteDenied, {in.dgnSeedFile});
  }
  static const char* const labels[6] = {"Easting low: '%0%' is not correct",   "Northing low: '%0%' is not correct",
                                        "Elevation low: '%0%' is not correct", "Easting High: '%0%' is not correct",
                                        "Northing High: '%0%' is not correct", "Elevation High: '%0%' is not correct"};
  for (size_t i = 0; i < in.volume.size(); ++i) {
    // Trimmed in the caller's structure, so the plan later writes the same text that was checked.
    // An empty bound is valid; any other must be a number in the user's own format.
    in.volume[i] = Trimmed(in.volume[i]);
    Check(in.volume[i].empty() || ParseLocaleNumber(in.volume[i]).has_value(), labels[i], {in.volume[i]});
  }
  Check(Blank(in.pdsReportFile) || IsFileExists(in.pdsReportFile, kExistsFile), "PDS report file '%0%' not exists",
        {in.pdsReportFile});
}

// Builds the list of writes without carrying out any of them. It reads the current project number
// and the current options file, so SetUserIniFile must have been called before.
std::vector<OptionWrite> OptionsWritePlan(const OptionsInput& in) {
  using S = OptionWrite::Store;
  const std::string project = GetCurrentProjectNo();
  // Sections with the project number appended hold options of one project: project "P100" uses
  // "OptionsP100". Plain "Options" and the filter and description sections are shared by all
  // projects.
  const std::string options = "Options" + project;
  std::vector<OptionWrite> plan;
  auto put = [&](S store, const std::string& section, const std::string& key, std::optional<std::string> value) {
    plan.push_back({store, section, key, std::move(value)});
  };
  put(S::ConfigIni, "Approve", "UserConfigFile", in.configFile);
  put(S::OptionsFile, options, "ShowClashesInSPR", BoolText(in.showInSPR));
  // With the review viewer chosen the executable stays what the new options file holds.
  put(S::OptionsFile, "Options", "MSTNPath", in.showInSPR ? GetMSTNPath("") : MSTNPathFromItem(in.mstnText));
  put(S::OptionsFile, options, "DGNSeedFile", in.dgnSeedFile);
  put(S::OptionsFile, options, "AutoGenerateSPRSession", BoolText(in.autoGenerateSession));
  put(S::OptionsFile, options, "DRIFile", in.driFile);
  put(S::OptionsFile, options, "SPRWorkingDirectory", in.sprWorkingDirectory);
  put(S::OptionsFile, options, "ShowClashDialog", BoolText(in.showClashDialog));
  put(S::OptionsFile, "DescrDialog", "ApprovedDescr", in.descriptions[0]);
  put(S::OptionsFile, "DescrDialog", "UnapprovedDescr", in.descriptions[1]);
  put(S::OptionsFile, "DescrDialog", "Descr", in.descriptions[2]);
  put(S::OptionsFile, "DescrDialog", "AddUserID", BoolText(in.addUserID));
  put(S::OptionsFile, "DescrDialog", "ChangeClashDescr", BoolText(!in.neverChangeDescr));
  put(S::OptionsFile, "DescrDialog", "OverwriteClashDescr", BoolText(!in.neverOverwriteDescr));
  put(S::OptionsFile, "DescrDialog", "ShowDescrDialog", BoolText(in.showDescrDialog));
  const std::string volume = "VolumeFilter" + project;
  // The area is first planned without a value and then again for the area whose list text matches
  // the box. A text that matches none therefore leaves no area name behind, and if two areas share
  // a text the last one counts.
  put(S::OptionsFile, volume, "Area", std::nullopt);
  for (const InterferenceArea& a : in.areas)
    if (AreaListText(a) == in.areaText) put(S::OptionsFile, volume, "Area", a.AreaName);
  const std::string dvcs = "DVCS" + project;
  put(S::OptionsFile, dvcs, "EastingCenter", LocaleNumberText(in.dvcsCenter[0]));
  put(S::OptionsFile, dvcs, "NorthingCenter", LocaleNumberText(in.dvcsCenter[1]));
  put(S::OptionsFile, dvcs, "ElevationCenter", LocaleNumberText(in.dvcsCenter[2]));
  static const char* const bounds[6] = {"EastingLow",  "NorthingLow",  "ElevationLow",
                                        "EastingHigh", "NorthingHigh", "ElevationHigh"};
  for (size_t i = 0; i < 6; ++i) put(S::OptionsFile, volume, bounds[i], in.volume[i]);
  put(S::OptionsFile, "AdvancedFilter", "LastUsedFilterColumn", std::to_string(in.lastUsedFilterColumn));
  // Each column needs only its section name, so key and value stay empty. The content comes from
  // the working file when the plan is carried out.
  for (const std::string& caption : in.filterColumns)
    put(S::CopySection, AdvancedFilterSection(caption), "", std::nullopt);
  put(S::OptionsFile, options, "PDSReportFile", in.pdsReportFile);
  put(S::OptionsFile, options, "CompSeparator", in.compSeparator);
  put(S::OptionsFile, "Options", "AllowOpenLockedProject", BoolText(in.allowOpenLockedProject));
  put(S::OptionsFile, "AutoFilter", "SetAutoFilter", BoolText(in.setAutoFilter));
  put(S::OptionsFile, "AutoFilter", "ShowFilterDialog", BoolText(in.showFilterDialog));
  put(S::OptionsFile, "Options", "CompAColor", std::to_string(in.compAColor));
  put(S::OptionsFile, "Options", "CompBColor", std::to_string(in.compBColor));
  put(S::Registry, "Options", "ShowTipsAtStartup", BoolText(in.showTipsAtStartup));
  put(S::AutoLoad, "Settings", "AutoLoad", BoolText(in.autoLoad));
  return plan;
}

void WriteOptionsSettings(const OptionsInput& in) {
  try {
    // Must come first: the file name read next and the executable path looked up by the plan both
    // depend on the current user file.
    SetUserIniFile(in.configFile);
    const std::string optionsFile = GetUserIniFile();
    const std::string config = GetConfigIniFile();
    const std::vector<OptionWrite> plan = OptionsWritePlan(in);
    std::vector<std::string> copied;
    // Collected up front so that all filter sections can go into one rewrite of the options file
    // instead of one for each column.
    for (const OptionWrite& w : plan)
      if (w.store == OptionWrite::Store::CopySection) copied.push_back(w.section);
    // The writes follow the order of the plan and stop at the first one refused; those already
    // made stay in place.
    for (const OptionWrite& w : plan) {
      using S = OptionWrite::Store;
      switch (w.store) {
        case S::ConfigIni:
        case S::OptionsFile: {
          const std::string& file = w.store == S::ConfigIni ? config : optionsFile;
          // A missing value is passed on as such, which differs from writing an empty text.
          IniText value = w.value ? IniText(*w.value) : std::nullopt;
          if (WriteIniValue(file, w.section, w.key, value) == 0) WriteDenied(file);
          break;
        }
        case S::CopySection:
          // The filter sections of the plan are copied together, at the first of them.
          if (w.section == copied.front() && !CopyIniSections(in.workingIniFile, optionsFile, copied))
            WriteDenied(optionsFile);
          break;
        case S::Registry:
          // Registry and autoload entries are dereferenced without a test, so the plan must give
          // them a value.
          if (!SaveSetting(kSettingsAppName, w.section, w.key, *w.value))
            WriteDenied(kSettingsKeyPrefix + std::string(kSettingsAppName) + "\\" + w.section);
          break;
        case S::AutoLoad:
          SetAutoLoad(*w.value == "1");
          // SetAutoLoad reports no result here, so the flag is read back and a difference is taken
          // as a refused write.
          if (GetAutoLoad() != (*w.value == "1")) WriteDenied(config);
          break;
      }
    }
  }
  QM_RETHROW("WriteOptionsSettings")
}

namespace {

// Each source section (first) replaces its destination section (second) in one rewrite.
bool CopySections(const std::string& sourceFile, const std::string& destinationFile,
                  const std::vector<std::pair<std::string, std::string>>& sections) {
  // All sources are read before any edit is made, so source and destination may be the same file.
  // Each destination section is first cleared as a whole and then refilled: copying x=1 and y=2
  // from A to B gives three edits, the clearing of B and its two keys. Any exception becomes
  // false, which callers treat like a refused write.
  try {
    std::vector<std::string> sources;
    for (const auto& s : sections) sources.push_back(s.first);
    // The keys as the file holds them: a key is never split.
    const std::vector<profile::SectionValues> read = sourceFile.empty()
                                                         ? std::vector<profile::SectionValues>(sections.size())
                                                         : GetIniSections(sourceFile, sources);
    std::vector<profile::Edit> edits;
    for (size_t i = 0; i < sections.size(); ++i) {
      edits.push_back({sections[i].second, std::nullopt, std::nullopt});
      for (const profile::KeyValue& kv : read[i].Entries()) edits.push_back({sections[i].second, kv.key, kv.value});
    }
    return WriteIniEdits(destinationFile, edits) != 0;
  } catch (...) {
    return false;
  }
}

}  // namespace

// An empty destination name means the section keeps its name.
bool CopyIniSection(const std::string& sourceFile, const std::string& destinationFile, const std::string& sourceSection,
                    const std::string& destinationSection) {
  return CopySections(sourceFile, destinationFile,
                      {{sourceSection, destinationSection.empty() ? sourceSection : destinationSection}});
}

bool CopyIniSections(const std::string& sourceFile, const std::string& destinationFile,
                     const std::vector<std::string>& sections) {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const std::string& s : sections) pairs.emplace_back(s, s);
  return CopySections(sourceFile, destinationFile, pairs);
}

// --- advanced filter ---

std::string AdvancedFilterSection(const std::string& caption) { return "AdvancedFilter" + caption; }

// Lists the distinct values of a filter column. A column backed by two fields gets a second
// SELECT, and UNION drops the values found in both.
std::string AdvancedFilterValuesQuery(const std::string& caption) {
  std::string a, b;
  // The field names go straight into the SQL text, so only captions known to AdvancedFilterFields
  // get past this point.
  if (!AdvancedFilterFields(caption, a, b)) throw OwnError("", "Unknown filter column: '%0%'", {caption});
  const std::string base = GetBaseClashTableName();
  std::string sql = "SELECT [" + a + "] FROM [" + base + "] GROUP BY [" + a + "] ";
  if (!b.empty()) sql += "UNION SELECT [" + b + "] FROM [" + base + "] GROUP BY [" + b + "]";
  return sql + ";";
}

std::string AdvancedFilterListText(const std::string& value) {
  return IsNotDefinedFilterValue(value) ? kNotDefined : value;
}

// The excluded values are the keys of the section, decoded from their INI form; what stands after
// the equals sign is ignored. A value without a key counts as selected, so one that is new in the
// database is shown by default.
std::set<std::string> ReadAdvancedFilterExclusions(const std::string& file, const std::string& caption) {
  std::set<std::string> excluded;
  const profile::SectionValues section = GetIniSection(file, AdvancedFilterSection(caption));
  for (const profile::KeyValue& kv : section.Entries()) excluded.insert(TextFromIniKey(kv.key));
  return excluded;
}

// Stores only the values that are not selected, the counterpart of ReadAdvancedFilterExclusions.
// If all are selected, the section is just removed.
void WriteAdvancedFilterSelection(const std::string& file, const std::string& caption,
                                  const std::vector<std::string>& values, const std::vector<bool>& selected) {
  try {
    const std::string section = AdvancedFilterSection(caption);
    std::vector<std::string> hidden;
    for (size_t i = 0; i < values.size(); ++i)
      if (i >= selected.size() || !selected[i]) hidden.push_back(values[i]);
    // The section replaced in one rewrite.
    std::vector<profile::Edit> edits{{section, std::nullopt, std::nullopt}};
    std::set<std::string> written;
    for (const std::string& key : IniKeysFromTexts(hidden))
      if (written.insert(key).second) edits.push_back({section, key, "0"});  // the same value listed twice once
    if (WriteIniEdits(file, edits) == 0) WriteDenied(file);
  }
  QM_RETHROW("SaveAdvancedFilter")
}

ValueSearch::ValueSearch(const std::string& typed) : typed_(typed) {
  try {
    // The added "*" makes the typed text match as the beginning of an entry, while wildcards typed
    // by the user keep their effect. A text that is no valid pattern leaves pattern_ empty, and
    // Selects then compares it as a plain prefix without regard to case.
    pattern_.emplace(typed + "*", true);
  } catch (...) {
  }
}

bool ValueSearch::Selects(const std::string& entry) const {
  return pattern_ ? pattern_->Matches(entry) : StartsWithNoCase(entry, typed_);
}

// --- the main window's reload ---

void SetMainWindowSettingsReload(std::function<void()> reload) { gSettingsReload = std::move(reload); }
void ReloadMainWindowSettings() {
  if (gSettingsReload) gSettingsReload();
}

}  // namespace qm
