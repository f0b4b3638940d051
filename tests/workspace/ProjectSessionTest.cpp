/*
 * Checks the plain decisions behind opening, saving and warning about a project by direct calls,
 * with no form on screen. Recent-list entries are turned into menu captions and read back, the
 * start-up choice is worked out from the switches, the AutoLoad setting and the top caption, and
 * the settings warnings run against a real scratch folder whose permissions change between calls.
 * Expected texts are compared whole, so a changed word or separator shows up here.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "core/FileOperations.h"
#include "platform/fs/Path.h"
#include "platform/runtime/Error.h"
#include "tests/support/TestEnv.h"
#include "workspace/ProjectSession.h"

using namespace qm;

TEST(ProjectSessionTest, RecentCaptionsParseBackToProjectAndFile) {
  struct Case {
    std::string item, caption, project, file;
  } cases[] = {
      {"P1234|||D:\\pds\\P1234.cmd", "&1 P1234 (D:\\pds\\P1234.cmd)", "P1234", "D:\\pds\\P1234.cmd"},
      {"P1|||D:\\x y\\(old)\\P1.mdb", "&1 P1 (D:\\x y\\(old)\\P1.mdb)", "P1", "D:\\x y\\(old)\\P1.mdb"},
      {"P9|||", "&1 P9 ()", "P9", ""},
  };
  // The second row has a blank and brackets inside the path: '&1 P1 (D:\x y\(old)\P1.mdb)' must
  // give back 'D:\x y\(old)\P1.mdb', so the parser may not end the file at the first closing
  // bracket. The third has no file, keeps '()' in the caption and parses to an empty file.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    EXPECT_EQ(RecentProjectCaption(1, c.item), c.caption);
    std::string project, file;
    ParseRecentProject(c.caption, project, file);
    EXPECT_EQ(project, c.project);
    EXPECT_EQ(file, c.file);
  }
  EXPECT_EQ(RecentProjectCaption(10, "A|||f.cmd"), "&10 A (f.cmd)");
  // The last caption has its number and project but no brackets round the file, and is refused
  // like the others.
  for (const char* bad : {"-", "", "&1", "&1 P1 D:\\x.cmd"}) {
    SCOPED_TRACE(bad);
    std::string project, file;
    try {
      ParseRecentProject(bad, project, file);
      ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
      EXPECT_EQ(e.Number(), 1);
      EXPECT_EQ(e.Description(), "False config in ini file.");
      EXPECT_EQ(e.Source(), "ParseRecentProject");
    }
  }
  EXPECT_TRUE(IsEmptyRecentCaption(" "));
  EXPECT_TRUE(IsEmptyRecentCaption("-"));
  EXPECT_FALSE(IsEmptyRecentCaption("&1 P (f)"));
}

TEST(ProjectSessionTest, StartupChoiceFollowsSwitchesAutoLoadAndTheTopEntry) {
  const std::string mdbTop = "&1 P1 (D:\\x\\P1.mdb)", pdsTop = "&1 P2 (D:\\pds\\other.cmd)";
  struct Case {
    const char* name;
    std::string switchProject;
    bool autoLoad;
    std::string top, control, project;
    bool expectAuto, expectPush;
  } cases[] = {
      {"no switches, AutoLoad off", "", false, pdsTop, "C:\\a.cmd", "P3", false, false},
      {"AutoLoad on, database on top stays", "", true, mdbTop, "C:\\a.cmd", "P3", true, false},
      {"AutoLoad on, PDS on top: start project pushed", "", true, pdsTop, "C:\\a.cmd", "P3", true, true},
      {"project switch with AutoLoad off", "P3", false, "-", "C:\\a.cmd", "P3", true, true},
      {"AutoLoad on, empty list, no control file", "", true, "-", "", "P3", true, false},
      {"AutoLoad on, unreadable top caption counts as no database", "", true, "junk", "C:\\a.cmd", "P3", true, true},
      {"upper-case extension MDB", "", true, "&1 P1 (D:\\x\\P1.MDB)", "C:\\a.cmd", "P3", true, false},
  };
  // The start project is pushed when loading is on, the top entry is no .mdb file and a control
  // file is known. With 'P3' and 'C:\a.cmd' the pushed entry is 'P3|||C:\a.cmd'. A project switch
  // turns loading on even with AutoLoad off.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartupChoice s = ChooseStartupProject(c.switchProject, c.autoLoad, c.top, c.control, c.project);
    EXPECT_EQ(s.autoLoad, c.expectAuto);
    EXPECT_EQ(s.pushStart, c.expectPush);
    if (c.expectPush) EXPECT_EQ(s.startItem, c.project + "|||" + c.control);
  }
}

TEST(ProjectSessionTest, SettingsWarningsForUnwritableFolderAndReadOnlyFile) {
  namespace sfs = std::filesystem;
  const sfs::path dir = qm::test::MakeScratchDir("warn");
  const std::string config = fs::ToWindowsPath(dir / "Config.ini");
  sfs::create_directories(dir / "locked");
  const std::string lockedOptions = fs::ToWindowsPath(dir / "locked" / "user.ini");
  ::chmod((dir / "locked").c_str(), 0555);
  // The options file does not exist yet, so the single warning has to come from its folder. The
  // message template is followed by its arguments, split by '|||': the folder with a closing
  // backslash, then the line break.
  auto warnings = SettingsWriteWarnings(config, lockedOptions);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], "Directory '%0%': write permission denied.%1%Program settings cannot be saved!|||" +
                             fs::ToWindowsPath(dir / "locked") + "\\|||\r\n");
  ::chmod((dir / "locked").c_str(), 0755);
  EXPECT_TRUE(SettingsWriteWarnings(config, lockedOptions).empty());

  // The folder is writable again by now, which leaves the file's own mode as the cause of the next
  // warning.
  qm::test::WriteFile(dir / "user.ini", "[Options]\r\n");
  const std::string options = fs::ToWindowsPath(dir / "user.ini");
  EXPECT_TRUE(SettingsWriteWarnings(config, options).empty());
  ::chmod((dir / "user.ini").c_str(), 0444);
  warnings = SettingsWriteWarnings(config, options);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0],
            "File '%0%': write permission denied.%1%Program settings cannot be saved!|||" + options + "|||\r\n");
}

TEST(ProjectSessionTest, SmallDecisions) {
  EXPECT_TRUE(IsControlFile("D:\\pds\\P.CMD"));
  EXPECT_TRUE(IsControlFile("x.cmd"));
  EXPECT_FALSE(IsControlFile("D:\\x\\P1.mdb"));
  // 'cmd' is only a folder name here; the extension decides.
  EXPECT_FALSE(IsControlFile("D:\\cmd\\P1"));
  EXPECT_EQ(ProposedSaveName("D:\\x\\P1.mdb", "P1"), "P1.mdb");
  EXPECT_EQ(ProposedSaveName("", "P1234"), "P1234_clashes");
  EXPECT_EQ(SelectedClashFilter({"17", "4", "230"}), "clash_id IN (17, 4, 230)");
  // An empty selection gives no filter at all, since 'IN ()' would not be a usable condition.
  EXPECT_EQ(SelectedClashFilter({}), "");

  SavePromptState s = SavePromptChoices(true, true, true);
  EXPECT_EQ(s.selected, 0);
  EXPECT_TRUE(s.writeBackEnabled);
  EXPECT_TRUE(s.discardEnabled);
  // The write-back needs both the connection and the permission; with either one missing, choice 1
  // is preselected.
  for (auto [online, permitted] : {std::pair{false, true}, {true, false}, {false, false}}) {
    s = SavePromptChoices(online, permitted, false);
    EXPECT_EQ(s.selected, 1);
    EXPECT_FALSE(s.writeBackEnabled);
    EXPECT_FALSE(s.discardEnabled);
  }
}
