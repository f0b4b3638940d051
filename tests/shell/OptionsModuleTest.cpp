// The options dialog's work without its window: number texts of the user's format, the checks and
// writes of OK, the advanced-filter sections and the interference areas.
#include "shell/OptionsModule.h"

#include <sys/stat.h>

#include <algorithm>

#include "clashstore/AdvancedFilters.h"
#include "core/FileOperationModule.h"
#include "core/UserSettings.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Text.h"
#include "tests/shell/OptionsTestSupport.h"

namespace qm {
namespace {

using test::Win;

// Exercises the option functions against real INI files under a folder that the base fixture
// supplies. Most cases start from an input that passes the checks, change one field and compare
// the resulting error text. Writes are tested twice, first as a plan of rows and then as values
// read back from their stores. Several tests change state on disk, such as file modes and INI
// sections, and later steps rely on it, so the statements inside a test cannot be reordered
// freely.
class OptionsModule : public test::OptionsFixture {
 protected:
  // An input that passes every check: the review viewer with a generated session.
  OptionsInput Valid() {
    // The paths point at the fixture's own files, so the result passes only while the options file
    // exists and is writable. Tests that make that file read-only must restore its mode before
    // they call this for a passing case.
    OptionsInput in;
    in.configFile = Win(optionsFile);
    in.filterColumns = AdvancedFilterNames();
    in.workingIniFile = Win(root / "work.ini");
    in.lastUsedFilterColumn = 0;
    return in;
  }
  // Takes the input by value because CheckOptionsInput trims volume texts in place; the caller's
  // copy stays as it was. Only Error is turned into text, so another kind of exception still fails
  // the test.
  std::string Failure(OptionsInput in) {
    try {
      CheckOptionsInput(in);
      return "passed";
    } catch (const Error& e) {
      return e.Description();
    }
  }
};

TEST_F(OptionsModule, NumbersFollowTheUsersDecimalSeparator) {
  // The value is compared only for accepted texts; the 0 in the refused rows is filler. Outer
  // blanks and an exponent are accepted, a grouping character is not. With a comma as separator,
  // "-0,25e1" reads as -0.25 times 10, which is -2.5.
  struct Case {
    const char* separator;
    const char* text;
    bool accepted;
    double value;
  };
  const Case cases[] = {
      {".", "125.5", true, 125.5}, {".", " -3 ", true, -3},  {".", "1E3", true, 1000},   {".", "1,000", false, 0},
      {".", "1,5", false, 0},      {".", "abc", false, 0},   {".", "", false, 0},        {".", "1.2.3", false, 0},
      {",", "125,5", true, 125.5}, {",", "125.5", false, 0}, {",", "1.000,5", false, 0}, {",", "-0,25e1", true, -2.5},
  };
  for (const Case& c : cases) {
    SetDecimal(c.separator);
    std::optional<double> v = ParseLocaleNumber(c.text);
    EXPECT_EQ(v.has_value(), c.accepted) << c.separator << " " << c.text;
    // A wrong acceptance is already reported above; this guard keeps an empty optional from being
    // dereferenced.
    if (v && c.accepted) {
      EXPECT_DOUBLE_EQ(*v, c.value) << c.text;
    }
  }
  SetDecimal(".");
  EXPECT_EQ(VolumeBoxText(112.5), "112.500");
  // Rounding to three decimals leaves zero, and the minus sign must go with it: the box shows
  // "0.000", not "-0.000".
  EXPECT_EQ(VolumeBoxText(-0.0004), "0.000");
  // The caption number is not padded to three decimals like the box text, and it gets no grouping
  // character.
  EXPECT_EQ(VolumeCaptionNumber(1234.25), "1234.25");
  SetDecimal(",");
  EXPECT_EQ(VolumeBoxText(112.5), "112,500");
  // The fourth decimal is a 5 and rounds away from zero, so -7.0005 becomes -7,001.
  EXPECT_EQ(VolumeBoxText(-7.0005), "-7,001");
  EXPECT_EQ(VolumeCaptionNumber(0.5), "0,5");
}

TEST_F(OptionsModule, SmallConversions) {
  // With 7 columns the valid indexes are 0 to 6, so "7" and "-1" fall back to 0. A fraction falls
  // back too, with point or comma, while words after a whole number are ignored: "4 columns" gives
  // 4.
  for (auto [stored, expected] : std::vector<std::pair<std::string, int>>{
           {"3", 3}, {"6", 6}, {"7", 0}, {"-1", 0}, {"2.5", 0}, {"2,0", 0}, {"abc", 0}, {"", 0}, {"4 columns", 4}})
    EXPECT_EQ(NormaliseLastUsedFilterColumn(stored, 7), expected) << stored;

  EXPECT_EQ(MSTNListItem({"C:\\Bentley\\ustation.exe", "07.01"}), "(07.01) C:\\Bentley\\ustation.exe");
  EXPECT_EQ(MSTNPathFromItem("(07.01) C:\\Bentley\\ustation.exe "), "C:\\Bentley\\ustation.exe");
  // Only a parenthesis at the start counts as the version prefix. The "(x86)" inside the path must
  // survive, and outer blanks are dropped.
  EXPECT_EQ(MSTNPathFromItem(" C:\\Program Files (x86)\\ustation.exe"), "C:\\Program Files (x86)\\ustation.exe");
  EXPECT_EQ(AreaListText({"Piping", "A01"}), "A01 (Piping)");

  // The search ignores case and matches from the start of the value, so "pipe" finds "Pipe-101"
  // but not "XPipe". An empty search selects the value, and # stands for one digit.
  EXPECT_TRUE(ValueSearch("pipe").Selects("Pipe-101"));
  EXPECT_TRUE(ValueSearch("").Selects("Pipe-101"));
  EXPECT_FALSE(ValueSearch("pipe").Selects("XPipe"));
  EXPECT_TRUE(ValueSearch("p#").Selects("P7-1"));
  EXPECT_TRUE(ValueSearch("A[").Selects("a[b"));  // no valid pattern: the text itself
  EXPECT_FALSE(ValueSearch("a[").Selects("ab"));
}

TEST_F(OptionsModule, ChecksFailInTheirOrderWithTheirMessages) {
  // Empty files are enough here, since the checks look at existence and write permission, not at
  // content.
  const std::filesystem::path seed = root / "seed.dgn", exe = root / "ustation.exe", dri = root / "s.dri";
  test::WriteFile(seed, "");
  test::WriteFile(exe, "");
  test::WriteFile(dri, "");
  EXPECT_EQ(Failure(Valid()), "passed");

  // Builds a fresh valid input for each call, so a message can come only from the one change made
  // and not from an earlier case.
  auto with = [&](const std::function<void(OptionsInput&)>& change) {
    OptionsInput in = Valid();
    change(in);
    return Failure(in);
  };
  // Expected messages consist of a template with %0%, then ||| and the argument that fills it.
  const std::string missing = Win(root / "none.ini");
  EXPECT_EQ(with([](OptionsInput& in) { in.configFile = "  "; }), "User config file not defined");
  EXPECT_EQ(with([&](OptionsInput& in) { in.configFile = missing; }), "User config file '%0%' not exists|||" + missing);
  EXPECT_EQ(with([](OptionsInput& in) { in.sprWorkingDirectory = "C:\\nowhere"; }),
            "SmartPlant Review working directory '%0%' not exists|||C:\\nowhere");
  // Without a generated session the configuration file becomes mandatory; the next two cases give
  // it a missing and then an existing path.
  EXPECT_EQ(with([](OptionsInput& in) { in.autoGenerateSession = false; }),
            "SmartPlant Review configuration file not defined");
  EXPECT_EQ(with([&](OptionsInput& in) {
              in.autoGenerateSession = false;
              in.driFile = Win(root / "x.dri");
            }),
            "SmartPlant Review configuration file '%0%' not exists|||" + Win(root / "x.dri"));
  EXPECT_EQ(with([&](OptionsInput& in) {
              in.autoGenerateSession = false;
              in.driFile = Win(dri);
            }),
            "passed");
  // MicroStation: the executable of a list item is checked as its path alone.
  auto mstn = [&](OptionsInput& in) {
    // Switching the viewer off brings the MicroStation checks into play, which need both an
    // executable and a seed file. The cases below call this first and then spoil one field; the
    // other way round, the spoiled field would be overwritten.
    in.showInSPR = false;
    in.mstnText = "(07.01) " + Win(exe);
    in.dgnSeedFile = Win(seed);
  };
  EXPECT_EQ(with(mstn), "passed");
  EXPECT_EQ(with([&](OptionsInput& in) { mstn(in), in.mstnText = ""; }), "MicroStation execution file not defined");
  EXPECT_EQ(with([&](OptionsInput& in) { mstn(in), in.mstnText = "(1) C:\\x.exe"; }),
            "MicroStation execution file '%0%' not exists|||C:\\x.exe");
  // An empty seed path has no "not defined" message of its own, unlike the executable. It is
  // reported as not existing, with an empty argument after the bars.
  EXPECT_EQ(with([&](OptionsInput& in) { mstn(in), in.dgnSeedFile = ""; }),
            "MicroStation seed file '%0%' not exists|||");
  // The seed file must be writable as well as present, so read-only mode alone is enough to fail
  // the check.
  chmod(seed.c_str(), 0444);
  EXPECT_EQ(with(mstn), "File '%0%': write permission denied|||" + Win(seed));
  chmod(seed.c_str(), 0644);

  // Volume boxes in their order, trimmed as far as the checks reach.
  OptionsInput in = Valid();
  // Indexes 0 to 2 are the low easting, northing and elevation, 3 to 5 the high ones. The empty
  // box at 1 passes, "abc" at 3 is the first bad text, and the bad texts at 4 and 5 go unreported.
  in.volume = {" 125.5 ", "", " 1 ", "abc", " x ", " y "};
  EXPECT_EQ(Failure(in), "Easting High: '%0%' is not correct|||abc");
  in = Valid();
  // Calls the check directly this time, because Failure works on a copy and would hide the
  // trimming.
  in.volume = {" 125.5 ", "", " 1 ", "abc", " x ", " y "};
  try {
    CheckOptionsInput(in);
  } catch (...) {}
  EXPECT_EQ(in.volume[0], "125.5");
  EXPECT_EQ(in.volume[3], "abc");
  // Still has its blanks: the check stopped at index 3 and never reached this box.
  EXPECT_EQ(in.volume[4], " x ");
  EXPECT_EQ(with([](OptionsInput& in) { in.volume[1] = "1,000"; }), "Northing low: '%0%' is not correct|||1,000");
  EXPECT_EQ(with([](OptionsInput& in) { in.volume[5] = "q"; }), "Elevation High: '%0%' is not correct|||q");
  EXPECT_EQ(with([](OptionsInput& in) { in.pdsReportFile = "C:\\r.txt"; }),
            "PDS report file '%0%' not exists|||C:\\r.txt");

  // A read-only options file, and before everything a read-only Config.ini.
  chmod(optionsFile.c_str(), 0444);
  EXPECT_EQ(Failure(Valid()), "File '%0%': write permission denied|||" + Win(optionsFile));
  chmod(configIni.c_str(), 0444);
  // Both files are read-only and the options path is empty, yet the message names Config.ini,
  // which proves that its check comes first.
  EXPECT_EQ(with([](OptionsInput& in) { in.configFile = ""; }),
            "File '%0%': write permission denied|||" + GetConfigIniFile());
  chmod(configIni.c_str(), 0644);
  chmod(optionsFile.c_str(), 0644);
}

TEST_F(OptionsModule, OnlyTheProgramsOwnOptionsFileMayBeMissingOnOk) {
  // With no user file set, GetUserIniFile gives the program's default path. The assertion below
  // makes sure the file is absent, otherwise the missing-file exemption would not be tested.
  SetUserIniFile("");
  const std::string own = GetUserIniFile();  // <configuration folder>\<user>.ini
  ASSERT_FALSE(std::filesystem::exists(fs::ToHostPath(own)));
  // The same path in upper case with forward slashes must still count as the program's own file,
  // so the comparison cannot be a plain string compare.
  std::string otherCase = UCase(own);
  std::replace(otherCase.begin(), otherCase.end(), '\\', '/');
  // Same file name in another folder: the name alone must not earn the exemption.
  const std::string elsewhere = Win(root / GetFileName(own));
  struct Case {
    std::string file;
    std::string failure;
  };
  const Case cases[] = {
      {own, "passed"},
      {otherCase, "passed"},
      {elsewhere, "User config file '%0%' not exists|||" + elsewhere},
      {own + ".bak", "User config file '%0%' not exists|||" + own + ".bak"},
  };
  for (const Case& c : cases) {
    OptionsInput in = Valid();
    in.configFile = c.file;
    EXPECT_EQ(Failure(in), c.failure) << c.file;
    // Ties the exemption to IsDefaultUserIniFile: it must be true for exactly those paths that
    // pass although the file is missing.
    EXPECT_EQ(IsDefaultUserIniFile(c.file), c.failure == "passed") << c.file;
  }
  // Once written it is checked as any other file.
  test::WriteFile(fs::ToHostPath(own), "");
  chmod(fs::ToHostPath(own).c_str(), 0444);
  OptionsInput in = Valid();
  in.configFile = own;
  EXPECT_EQ(Failure(in), "File '%0%': write permission denied|||" + own);
  chmod(fs::ToHostPath(own).c_str(), 0644);
}

TEST_F(OptionsModule, OkWritesEveryRowInItsOrderToItsStore) {
  OptionsInput in = Valid();
  // Two areas share the name A01 and differ in discipline, so the selected text "A01 (Steel)" has
  // to carry both parts to be unambiguous.
  in.areas = {{"Piping", "A01", 1, 2, 3, 4, 5, 6}, {"Steel", "A01"}};
  in.areaText = "A01 (Steel)";
  in.dvcsCenter = {100.5, 0, -2};
  in.volume = {"1.5", "", "", "", "", "2"};
  in.compAColor = 16711680;
  in.showTipsAtStartup = false;
  in.autoLoad = false;
  // Gives the working file one filter section to copy. The plan still lists a copy row for the
  // other filter columns, which have no section here.
  test::WriteFile(root / "work.ini", "[AdvancedFilterModel]\r\nM-1=0\r\n");

  std::vector<std::string> keys;
  // A section copy is listed by its section name, the other rows by key. A vector keeps order and
  // repeats, which matters because "Area" occurs twice.
  for (const OptionWrite& w : OptionsWritePlan(in))
    keys.push_back(w.store == OptionWrite::Store::CopySection ? w.section : w.key);
  const std::vector<std::string> expected = {"UserConfigFile",
                                             "ShowClashesInSPR",
                                             "MSTNPath",
                                             "DGNSeedFile",
                                             "AutoGenerateSPRSession",
                                             "DRIFile",
                                             "SPRWorkingDirectory",
                                             "ShowClashDialog",
                                             "ApprovedDescr",
                                             "UnapprovedDescr",
                                             "Descr",
                                             "AddUserID",
                                             "ChangeClashDescr",
                                             "OverwriteClashDescr",
                                             "ShowDescrDialog",
                                             "Area",
                                             "Area",
                                             "EastingCenter",
                                             "NorthingCenter",
                                             "ElevationCenter",
                                             "EastingLow",
                                             "NorthingLow",
                                             "ElevationLow",
                                             "EastingHigh",
                                             "NorthingHigh",
                                             "ElevationHigh",
                                             "LastUsedFilterColumn",
                                             "AdvancedFilterDiscipline",
                                             "AdvancedFilterArea",
                                             "AdvancedFilterModel",
                                             "AdvancedFilterModel status",
                                             "AdvancedFilterComponent",
                                             "AdvancedFilterSiteID",
                                             "AdvancedFilterClash type",
                                             "PDSReportFile",
                                             "CompSeparator",
                                             "AllowOpenLockedProject",
                                             "SetAutoFilter",
                                             "ShowFilterDialog",
                                             "CompAColor",
                                             "CompBColor",
                                             "ShowTipsAtStartup",
                                             "AutoLoad"};
  EXPECT_EQ(keys, expected);

  WriteOptionsSettings(in);
  const std::string p = GetCurrentProjectNo();
  EXPECT_EQ(GetIniValue(GetConfigIniFile(), "Approve", "UserConfigFile", ""), Win(optionsFile));
  // Sections ending in the project number hold values for that project, while DescrDialog,
  // AdvancedFilter and the plain Options section are shared between projects.
  EXPECT_EQ(Ini("Options" + p, "ShowClashesInSPR"), "1");
  EXPECT_EQ(Ini("DescrDialog", "ChangeClashDescr"), "1");
  EXPECT_EQ(Ini("VolumeFilter" + p, "Area"), "A01");
  EXPECT_EQ(Ini("DVCS" + p, "EastingCenter"), "100.5");
  EXPECT_EQ(Ini("DVCS" + p, "ElevationCenter"), "-2");
  EXPECT_EQ(Ini("VolumeFilter" + p, "EastingLow"), "1.5");
  EXPECT_EQ(Ini("VolumeFilter" + p, "NorthingLow"), "");
  EXPECT_EQ(Ini("AdvancedFilter", "LastUsedFilterColumn"), "0");
  // This entry was never set in the input; it arrives through the section copy from the working
  // file.
  EXPECT_EQ(Ini("AdvancedFilterModel", "M-1"), "0");
  EXPECT_EQ(Ini("Options", "CompAColor"), "16711680");
  // The startup tip flag is read back through GetSetting, not from the options file, and false is
  // stored as "0".
  EXPECT_EQ(GetSetting(kSettingsAppName, "Options", "ShowTipsAtStartup", ""), "0");
  EXPECT_FALSE(GetAutoLoad());

  // A write the file refuses stops OK with its message.
  chmod(optionsFile.c_str(), 0444);
  try {
    WriteOptionsSettings(in);
    ADD_FAILURE() << "written";
  } catch (const Error& e) {
    EXPECT_EQ(e.Description(), "File '%0%': write permission denied|||" + Win(optionsFile));
  }
  chmod(optionsFile.c_str(), 0644);
}

TEST_F(OptionsModule, FilterSelectionsRoundTripWhateverTheValuesHold) {
  const std::string file = Win(root / "work.ini");
  // Values that strain the INI format: a semicolon, an equals sign, a leading blank and two
  // spellings that differ only in case. Both spellings must come back as separate entries.
  const std::vector<std::string> values = {"a;b", "x=y", "Pipe", "PIPE", "NOT DEFINED", " lead", "kept"};
  const std::vector<bool> selected = {false, false, false, false, false, false, true};
  WriteAdvancedFilterSelection(file, "Component", values, selected);
  const std::set<std::string> excluded = ReadAdvancedFilterExclusions(file, "Component");
  // The section records the values left out, so the expected set is the whole list without its
  // last entry, "kept".
  EXPECT_EQ(excluded, std::set<std::string>(values.begin(), values.end() - 1));

  // The section reaches another file whole, and the clash store reads the same values from it.
  const std::string target = Win(optionsFile);
  // A leftover entry in the target shows that the copy replaces the section: had it merged, "old"
  // would turn up among the exclusions.
  WriteIniValue(target, "AdvancedFilterComponent", "old", "0");
  ASSERT_TRUE(CopyIniSection(file, target, "AdvancedFilterComponent", ""));
  EXPECT_EQ(ReadAdvancedFilterExclusions(target, "Component"), excluded);
  // Every value selected: no section; a missing source section deletes the target's.
  WriteAdvancedFilterSelection(file, "Component", values, std::vector<bool>(values.size(), true));
  EXPECT_EQ(GetIniValue(file, std::nullopt, std::nullopt, std::nullopt, false).find("AdvancedFilterComponent"),
            std::string::npos);
  ASSERT_TRUE(CopyIniSection(file, target, "AdvancedFilterComponent", ""));
  EXPECT_TRUE(ReadAdvancedFilterExclusions(target, "Component").empty());

  EXPECT_EQ(AdvancedFilterValuesQuery("Clash type"), "SELECT [type] FROM [base_clash_table] GROUP BY [type] ;");
  // This filter covers two table columns, one for each side of a clash. UNION merges them and
  // drops duplicates, so a status found on both sides is offered once.
  EXPECT_EQ(AdvancedFilterValuesQuery("Model status"),
            "SELECT [model_status_a] FROM [base_clash_table] GROUP BY [model_status_a] UNION SELECT "
            "[model_status_b] FROM [base_clash_table] GROUP BY [model_status_b];");
  try {
    // Column names are matched with their case: "Model" is a filter column, "model" is not.
    AdvancedFilterValuesQuery("model");
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(e.Description(), "Unknown filter column: '%0%'|||model");
  }
  EXPECT_EQ(AdvancedFilterListText("  "), "NOT DEFINED");
}

TEST_F(OptionsModule, InterferenceAreasOfTheLoadedProjectInMasterUnits) {
  // Must run before LoadDemo, as it relies on no project being loaded yet.
  EXPECT_ANY_THROW(ReadInterferenceAreas());  // no project database
  LoadDemo();
  const std::vector<InterferenceArea> areas = ReadInterferenceAreas();
  ASSERT_EQ(areas.size(), 3u);  // the model areas have no volume
  for (const InterferenceArea& a : areas) {
    EXPECT_FALSE(a.AreaName.empty());
    EXPECT_FALSE(a.DisciplineName.empty());
    EXPECT_LT(a.VolumeLowX, a.VolumeHighX);
    EXPECT_LT(a.VolumeHighX - a.VolumeLowX, 1000.0);  // metres, not units of resolution
  }
  const std::vector<std::string> lines = test::RunLogLines(fs::ToHostPath(GetLOGFilePath()));
  // Reading the areas also writes their number to the run log, and it has to agree with the size
  // checked above.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "3 interference areas found"), lines.end());
}

}  // namespace
}  // namespace qm
