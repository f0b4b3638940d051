/*
 * Checks the title that SetMainCaption builds for the approval window and the check window. The
 * title depends on process-wide state (batch flag, project info, schema flag, read-only flag,
 * definition file), so each test sets that state, calls the function and reads the text back from
 * the form's caption bar. Localisation points at a scratch program folder, where a test can place
 * its own language file. The last test covers a form that has no caption bar.
 */
#include "workspace/MainCaption.h"

#include <gtest/gtest.h>

#include "batchcheck/frmCheck.h"
#include "clashstore/OpenProject.h"
#include "core/AppState.h"
#include "core/Globals.h"
#include "core/Options.h"
#include "localisation/CMD5.h"
#include "localisation/LanguageModule.h"
#include "platform/fs/Path.h"
#include "platform/ui/Application.h"
#include "tests/support/Raised.h"
#include "tests/support/TestEnv.h"
#include "workspace/frmQuellmgr.h"

using namespace qm;

namespace {

class MainCaptionTest : public ::testing::Test {
 protected:
  // Forms are widgets and need an application object, so it is created before a test body
  // constructs one.
  MainCaptionTest() { ui::EnsureApplication(); }
  void SetUp() override {
    programDir = qm::test::MakeScratchDir("program");
    ResetLocalisationForTests(fs::ToWindowsPath(programDir));
    EnableTranslation();
  }
  // These values are global and outlive the test, so they go back to neutral for whichever test
  // runs next in the process.
  void TearDown() override {
    BatchMode = false;
    SetProjectInfo({});
    SetProjectSchemaExists(false);
    SetReadOnlyMode(false);
    SetProjectDefinitionFile("");
  }
  std::filesystem::path programDir;
};

}  // namespace

TEST_F(MainCaptionTest, TitleOfBothMainWindowsFollowsTheRunAndTheProject) {
  struct Case {
    bool batch;
    bool withProject;
    std::string project;  // "" no project open
    bool online;
    bool readOnly;
    std::string definitionFile;
    std::string approval;  // frmQuellmgr; frmCheck reads the same with its module text
  } cases[] = {
      {false, false, "", false, false, "", "Brelwick Quellmark [Approval Module]"},
      {false, true, "P1", true, false, "", "Brelwick Quellmark [Approval Module] - P1"},
      {false, true, "P1", false, false, "D:\\Data\\P1.mdb",
       "Brelwick Quellmark [Approval Module] [Offline] [D:\\Data\\P1.mdb] - P1"},
      {true, false, "", false, false, "", "Brelwick Quellmark batch mode [Approval Module]"},
      // No project open: no marks, but the suffix names NO_PROJECT.
      {false, true, "", false, true, "", "Brelwick Quellmark [Approval Module] - NO_PROJECT"},
      // Without withProject the saved database still shows, the marks and the suffix do not.
      {false, false, "P1", false, true, "D:\\Data\\P1.mdb", "Brelwick Quellmark [Approval Module] [D:\\Data\\P1.mdb]"},
      {false, true, "P2", true, true, "", "Brelwick Quellmark [Approval Module] [Read only] - P2"},
      {false, true, "P2", false, true, "  ", "Brelwick Quellmark [Approval Module] [Offline] [Read only] - P2"},
      // The comparison with NO_PROJECT is exact.
      {false, true, "no_project", false, false, "", "Brelwick Quellmark [Approval Module] [Offline] - no_project"},
  };
  // Both windows are shared by all cases, so each case also shows that marks left by the previous
  // one, such as [Offline], are gone.
  frmQuellmgr approval;
  frmCheck check;
  for (const auto& c : cases) {
    // The expected title names the failing row in the output.
    SCOPED_TRACE(c.approval);
    BatchMode = c.batch;
    SetProjectInfo({c.project, "", ""});
    SetProjectSchemaExists(c.online);
    SetReadOnlyMode(c.readOnly);
    SetProjectDefinitionFile(c.definitionFile);
    SetMainCaption(approval, c.withProject, false);
    EXPECT_EQ(approval.UniCaption1.Caption(), c.approval);
    SetMainCaption(check, c.withProject, true);
    std::string expected = c.approval;
    // The 18 characters of " [Approval Module]", leading space included, are swapped for the check
    // module's text. Searching for the position keeps this right in batch mode, where " batch
    // mode" comes before it.
    expected.replace(expected.find(" [Approval Module]"), 18, " [Envelope Builder and Interference Checker Module]");
    EXPECT_EQ(check.UniCaption1.Caption(), expected);
  }
}

TEST_F(MainCaptionTest, LanguageFileMayRearrangeTheTitleButNotTheSuffix) {
  const auto lang = programDir / "Language";
  std::filesystem::create_directories(lang);
  // A translation is looked up by the MD5 hex of the source text, so the key must be computed from
  // exactly the template SetMainCaption uses. The translated text puts %2% before %1%, which moves
  // the module name ahead of " batch mode"; " - P1" still ends the title.
  qm::test::WriteFile(lang / "Test.ini", "[General]\r\n" +
                                             CMD5().DigestStrToHexStr("Brelwick Quellmark%0%%1%%2%%3%%4%%5%", false) +
                                             "=Quellmark von Brelwick%2%%1%%3%%4%%5%\r\n");
  // The name is that of the ini file without its extension, so the file has to be written first.
  SetLanguage("Test");
  BatchMode = true;
  SetProjectInfo({"P1", "", ""});
  SetProjectSchemaExists(true);
  frmCheck check;
  SetMainCaption(check, true, true);
  EXPECT_EQ(check.UniCaption1.Caption(),
            "Quellmark von Brelwick [Envelope Builder and Interference Checker Module] batch mode - P1");
}

// SetMainCaption must raise an error that names itself as the source, not silently skip a form it
// cannot title.
TEST_F(MainCaptionTest, WindowWithoutCaptionBarRaises) {
  ui::Form bare("frmBare");
  Error e = qm::test::Failure([&] { SetMainCaption(bare, false, false); });
  EXPECT_EQ(e.Source(), "SetMainCaption");
}
