// The check module's options dialog, offscreen: what it shows, the refusals of OK in their order,
// what OK writes and Cancel does not, another options file and the permission of OK.
#include <sys/stat.h>

#include "batchcheck/CheckOptions.h"
#include "batchcheck/frmCheckOptions.h"
#include "core/Options.h"
#include "platform/ui/CommonDialog.h"
#include "platform/ui/FormRegistry.h"
#include "privileges/PrivilegeMgrModule.h"
#include "tests/support/Keys.h"
#include "tests/batchcheck/CheckSettingsSupport.h"

namespace qm {
namespace {

using test::Win;

// Works the options dialog through its controls and compares the stores behind it: Config.ini, the
// options file it names and the saved program settings. The file box leads, since changing it
// loads the values of the file it names into the other controls. OK checks the files and then the
// numbers, writes all stores and closes the form; a refusal shows one message, leaves the form
// open and writes nothing. Message boxes are collected in boxes, so a test clears that list before
// each OK whose message it checks.
class CheckOptions : public test::CheckSettingsFixture {
 protected:
  // A test that fails half way can leave the dialog open. It is unloaded before the fixture's own
  // clean-up, so it does not reach the next test.
  void TearDown() override {
    if (ui::FindForm("frmCheckOptions")) ui::FindForm("frmCheckOptions")->Unload();
    CheckSettingsFixture::TearDown();
  }
  frmCheckOptions& Open() {
    auto& f = ui::FormObjectAs<frmCheckOptions>("frmCheckOptions");
    f.Load();
    f.Show(false);
    // The form goes on loading after Show returns. A stopped timer together with a filled file box
    // marks the end of that; a test that read or set the boxes earlier could meet values that are
    // still changing.
    EXPECT_TRUE(PumpUntil([&] { return f.Timer1.Interval() == 0 && !f.txtConfigFile.Text().empty(); }));
    return f;
  }
  static bool IsOpen() { return ui::FindForm("frmCheckOptions") != nullptr; }
};

TEST_F(CheckOptions, StoredValuesReadBackWithTheirDefaults) {
  struct Case {
    std::string stored;  // options file body
    std::string maxJobs, timeout;
    int mode;
  };
  const std::string mode = ModeSection();
  // Anything that is not a whole number falls back to its default: "2.5", "1,5", "abc" and an
  // empty entry give 0 jobs and a timeout of 20, and the unknown mode 3 gives 1.
  const std::vector<Case> cases = {
      {"", "0", "20", 1},
      {"[Check]\r\nMaxJobsCount=5\r\nJobTimeOut=45\r\n[" + mode + "]\r\nIntCheckerMode=2\r\n", "5", "45", 2},
      {"[Check]\r\nMaxJobsCount=2.5\r\nJobTimeOut=abc\r\n[" + mode + "]\r\nIntCheckerMode=3\r\n", "0", "20", 1},
      {"[Check]\r\nMaxJobsCount=1,5\r\nJobTimeOut=\r\n", "0", "20", 1},
  };
  for (const Case& c : cases) {
    test::WriteFile(optionsFile, c.stored);
    const CheckOptionsValues v = ReadCheckOptions(Win(optionsFile));
    EXPECT_EQ(v.maxJobsCount, c.maxJobs) << c.stored;
    EXPECT_EQ(v.jobTimeOut, c.timeout) << c.stored;
    EXPECT_EQ(v.intCheckerMode, c.mode) << c.stored;
  }
  // A missing AutoLoad and tips value show as on; only "0" is off.
  EXPECT_TRUE(ReadCheckOptions(Win(optionsFile)).autoLoad);
  EXPECT_TRUE(ReadCheckOptions(Win(optionsFile)).showTipsAtStartup);
  // These two switches are not kept in the options file: AutoLoad is in Config.ini and the tips
  // value among the saved program settings.
  WriteIniValue(GetConfigIniFile(), "Settings", "AutoLoad", "0");
  SaveSetting(kSettingsAppName, "Options", "ShowTipsAtStartup", "0");
  EXPECT_FALSE(ReadCheckOptions(Win(optionsFile)).autoLoad);
  EXPECT_FALSE(ReadCheckOptions(Win(optionsFile)).showTipsAtStartup);
}

TEST_F(CheckOptions, ShowsTheOptionsFileAndWritesEveryStoreOnOk) {
  test::WriteFile(optionsFile, "[Check]\r\nMaxJobsCount=4\r\n[" + ModeSection() + "]\r\nIntCheckerMode=2\r\n");
  frmCheckOptions& f = Open();
  EXPECT_EQ(f.UniCaption1.Caption(), "Options");
  EXPECT_EQ(f.tbsOptions.SelectedIndex(), 1);
  EXPECT_TRUE(f.Frame2.Visible());
  EXPECT_FALSE(f.UniFrame1.Visible());
  EXPECT_EQ(f.txtConfigFile.Text(), Win(optionsFile));
  EXPECT_EQ(f.txtMaxJobsCount.Text(), "4");
  EXPECT_EQ(f.txtJobTimeOut.Text(), "20");
  // Mode 2 is the project option and mode 1 the area option, which is clicked below and stored as
  // 1.
  EXPECT_TRUE(f.optProject.Value());
  EXPECT_EQ(f.chkAutoReload.Value(), 1);
  EXPECT_EQ(f.chkLoadTipsAtStartup.Value(), 1);
  EXPECT_TRUE(f.cmdOK.Enabled());
  EXPECT_NE(f.UniLabel2.Caption().find("Batch Manager:\r\n- Uncheck"), std::string::npos);
  EXPECT_NE(f.UniLabel2.Caption().find("increased\r\n\r\nThe number"), std::string::npos);
  EXPECT_NE(f.UniLabel4.Caption().find("reached the Envelope Builder or Interference\r\nChecker"), std::string::npos);
  EXPECT_NE(f.UniLabel5.Caption().find("project.\r\nPlease refer"), std::string::npos);

  // An emptied number box takes its default.
  f.txtJobTimeOut.SetText(" ");
  // The default appears as soon as the box is emptied, without waiting for OK, and a lone blank
  // counts as empty.
  EXPECT_EQ(f.txtJobTimeOut.Text(), "20");
  f.txtMaxJobsCount.SetText("");
  EXPECT_EQ(f.txtMaxJobsCount.Text(), "0");
  // The blanks around the number are dropped on the way to the file, which gets "7".
  f.txtMaxJobsCount.SetText(" 7 ");
  f.optArea.click();
  f.chkAutoReload.SetValue(0);
  f.chkLoadTipsAtStartup.SetValue(0);
  f.cmdOK.click();
  // The text after << is evaluated only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(boxes.empty()) << boxes.front();
  EXPECT_FALSE(IsOpen());
  EXPECT_EQ(Ini("Check", "MaxJobsCount"), "7");
  EXPECT_EQ(Ini("Check", "JobTimeOut"), "20");
  EXPECT_EQ(Ini(ModeSection(), "IntCheckerMode"), "1");
  EXPECT_EQ(GetIniValue(GetConfigIniFile(), "Check", "UserConfigFile", ""), Win(optionsFile));
  EXPECT_EQ(GetIniValue(GetConfigIniFile(), "Settings", "AutoLoad", ""), "0");
  EXPECT_FALSE(GetAutoLoad());
  EXPECT_EQ(GetSetting(kSettingsAppName, "Options", "ShowTipsAtStartup", ""), "0");
}

TEST_F(CheckOptions, EachRefusalShowsItsMessageAndWritesNothing) {
  frmCheckOptions& f = Open();
  const std::string before = Files();
  struct Case {
    std::string maxJobs, timeout, message;
  };
  // There are two kinds of refusal: "1000" and "-1" are whole numbers outside 0 to 999, the rest
  // are not whole numbers at all. The message quotes the entry without its blanks, so " abc " is
  // shown as 'abc'.
  const std::vector<Case> cases = {
      {"1000", "20", "Max jobs count '1000' is not correct (valid range: 0-999)"},
      {"-1", "20", "Max jobs count '-1' is not correct (valid range: 0-999)"},
      {"2.5", "20", "Max jobs count: '2.5' is not correct"},
      {"2,5", "20", "Max jobs count: '2,5' is not correct"},
      {"abc", "20", "Max jobs count: 'abc' is not correct"},
      {"3", " abc ", "Job timeout: 'abc' is not correct"},
      {"3", "1000", "Job timeout '1000' is not correct (valid range: 0-999)"},
      {"3", "0.5", "Job timeout: '0.5' is not correct"},
  };
  // All cases run in the same open dialog, which also shows that it stays usable after a refusal.
  for (const Case& c : cases) {
    boxes.clear();
    f.txtMaxJobsCount.SetText(c.maxJobs);
    f.txtJobTimeOut.SetText(c.timeout);
    f.cmdOK.click();
    EXPECT_TRUE(IsOpen()) << c.message;
    EXPECT_EQ(boxes, std::vector<std::string>{c.message});
    EXPECT_EQ(Files(), before) << c.message;
  }
  // The refused entry is left in the box for the user to correct and is not replaced by the
  // default.
  EXPECT_EQ(f.txtJobTimeOut.Text(), "0.5");

  // The file checks come first, Config.ini's before the options file's.
  f.txtMaxJobsCount.SetText("abc");
  const std::string missing = Win(root / "none.ini");
  f.txtConfigFile.SetText(missing);
  boxes.clear();
  f.cmdOK.click();
  EXPECT_EQ(boxes, std::vector<std::string>{"User config file '" + missing + "' not exists"});
  f.txtConfigFile.SetText("  ");
  boxes.clear();
  f.cmdOK.click();
  EXPECT_EQ(boxes, std::vector<std::string>{"User config file not defined"});
  f.txtConfigFile.SetText(Win(optionsFile));
  chmod(optionsFile.c_str(), 0444);
  boxes.clear();
  f.cmdOK.click();
  EXPECT_EQ(boxes, std::vector<std::string>{"File '" + Win(optionsFile) + "': write permission denied"});
  // The options file is still read-only as well, so both checks would fail now. The single message
  // naming Config.ini shows which one comes first.
  chmod(configIni.c_str(), 0444);
  boxes.clear();
  f.cmdOK.click();
  EXPECT_EQ(boxes, std::vector<std::string>{"File '" + GetConfigIniFile() + "': write permission denied"});
  chmod(configIni.c_str(), 0644);
  chmod(optionsFile.c_str(), 0644);
  EXPECT_TRUE(IsOpen());
  EXPECT_EQ(Files(), before);
}

TEST_F(CheckOptions, CancelWritesNothing) {
  const std::string before = Files();
  frmCheckOptions& f = Open();
  f.txtMaxJobsCount.SetText("9");
  f.optProject.click();
  f.chkAutoReload.SetValue(0);
  f.cmdCancel.click();
  EXPECT_FALSE(IsOpen());
  // Closing the form adds a section of its own to Config.ini, which would make the comparison
  // differ. Passing neither key nor value removes the whole section.
  WriteIniValue(GetConfigIniFile(), "frmCheckOptions", std::nullopt, std::nullopt);  // the window position
  EXPECT_EQ(Files(), before);
  EXPECT_EQ(GetUserIniFile(), Win(optionsFile));
}

TEST_F(CheckOptions, AnotherOptionsFileReloadsAndBecomesTheRunsFile) {
  const std::filesystem::path other = root / "other.ini";
  test::WriteFile(other,
                  "[Check]\r\nMaxJobsCount=12\r\nJobTimeOut=90\r\n[" + ModeSection() + "]\r\nIntCheckerMode=2\r\n");
  frmCheckOptions& f = Open();
  EXPECT_TRUE(f.optArea.Value());
  std::vector<ui::CommonDialogRequest> asked;
  // Takes the place of the file dialog: it records what was asked for and answers at once with the
  // other file.
  ui::SetCommonDialogHandler([&](const ui::CommonDialogRequest& r) {
    asked.push_back(r);
    ui::CommonDialogAnswer a;
    a.ok = true;
    a.fileName = Win(other);
    return a;
  });
  f.cmdSelect.click();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].filter, "Quellmark config file (*.ini)|*.ini");
  // The dialog starts in the folder of the current options file, written with a closing backslash.
  EXPECT_EQ(asked[0].initDir, Win(root) + "\\");
  EXPECT_EQ(f.txtConfigFile.Text(), Win(other));
  EXPECT_EQ(f.txtMaxJobsCount.Text(), "12");
  EXPECT_EQ(f.txtJobTimeOut.Text(), "90");
  EXPECT_TRUE(f.optProject.Value());
  f.cmdOK.click();
  EXPECT_FALSE(IsOpen());
  EXPECT_EQ(GetUserIniFile(), Win(other));
  EXPECT_EQ(GetIniValue(GetConfigIniFile(), "Check", "UserConfigFile", ""), Win(other));
  // The values of the dialog went into the newly chosen file; the former one must not have
  // received a copy.
  EXPECT_EQ(Ini("Check", "MaxJobsCount"), "<missing>");
}

TEST_F(CheckOptions, OkTakesTheProgramsOwnFileNotYetWrittenAndRefusesANamedMissingOne) {
  // Neither file exists, yet they are treated differently: the program's own default file may be
  // created by OK, while a missing file that the user named is an error.
  const std::string own = DefaultUserIniFile(), named = Win(root / "gone.ini");
  ASSERT_FALSE(std::filesystem::exists(fs::ToHostPath(own)));
  frmCheckOptions& f = Open();
  const std::string before = Files();

  f.txtConfigFile.SetText(named);
  f.cmdOK.click();
  EXPECT_EQ(boxes, std::vector<std::string>{"User config file '" + named + "' not exists"});
  EXPECT_TRUE(IsOpen());
  EXPECT_EQ(Files(), before);
  EXPECT_FALSE(std::filesystem::exists(root / "gone.ini"));

  boxes.clear();
  f.txtConfigFile.SetText(own);
  // There is nothing to read in the unwritten file, so the boxes show the defaults. OK then
  // creates it with the untouched 0 and the changed 30.
  EXPECT_EQ(f.txtMaxJobsCount.Text(), "0");
  EXPECT_EQ(f.txtJobTimeOut.Text(), "20");
  f.txtJobTimeOut.SetText("30");
  f.cmdOK.click();
  EXPECT_TRUE(boxes.empty()) << boxes.front();
  EXPECT_FALSE(IsOpen());
  EXPECT_EQ(GetUserIniFile(), own);
  EXPECT_EQ(GetIniValue(GetConfigIniFile(), "Check", "UserConfigFile", ""), own);
  EXPECT_EQ(GetIniValue(own, "Check", "MaxJobsCount", "<missing>"), "0");
  EXPECT_EQ(GetIniValue(own, "Check", "JobTimeOut", "<missing>"), "30");
}

TEST_F(CheckOptions, OkNeedsTheOptionsPermission) {
  // The permissions r0 and r1 together do not enable OK; r2 alone does, as the end of the test
  // shows.
  gMyPermissions = PermissionSet{"r0", "r1"};
  frmCheckOptions& f = Open();
  EXPECT_FALSE(f.cmdOK.Enabled());
  // A reload of the values keeps it so.
  f.txtConfigFile.SetText(Win(optionsFile) + " ");
  // Adding the blank and taking it away are two changes of the box, so the values are loaded
  // twice, and neither load may switch OK on.
  f.txtConfigFile.SetText(Win(optionsFile));
  EXPECT_FALSE(f.cmdOK.Enabled());
  // The form is unloaded first so that the next Open loads it again under the new permission.
  f.Unload();
  gMyPermissions = PermissionSet{"r2"};
  EXPECT_TRUE(Open().cmdOK.Enabled());
}

// The file box loads the file it names on every change: typed key by key, at any speed, every key
// stays in the box, and Enter then presses OK.
TEST_F(CheckOptions, APathTypedIntoTheFileBoxKeepsEveryKeyAndEnterStoresIt) {
  const std::filesystem::path other = root / "typed.ini";
  test::WriteFile(other, "[Check]\r\nMaxJobsCount=9\r\n");
  frmCheckOptions& f = Open();
  // Without an active window the key presses below would not reach the box, so the test stops here
  // if that fails.
  ASSERT_TRUE(test::ActivateWindow(f));
  f.txtConfigFile.setFocus(Qt::MouseFocusReason);
  test::PressAtFocus(Qt::Key_End);
  test::PressAtFocus(Qt::Key_A, Qt::ControlModifier, "a");  // select all: the first key replaces it
  const std::string typed = Win(other);
  // Each key makes a different path, most of them naming no file. Loading these must neither show
  // a message nor change the text or take the focus away; only the complete path brings the 9 into
  // the jobs box.
  test::TypeAtFocus(QString::fromStdString(typed));
  EXPECT_EQ(f.txtConfigFile.Text(), typed);
  EXPECT_EQ(QApplication::focusWidget(), &f.txtConfigFile);
  EXPECT_EQ(f.txtMaxJobsCount.Text(), "9");
  EXPECT_TRUE(boxes.empty()) << boxes.front();
  test::PressAtFocus(Qt::Key_Return);
  EXPECT_FALSE(IsOpen());
  EXPECT_EQ(GetIniValue(GetConfigIniFile(), "Check", "UserConfigFile", ""), typed);
  EXPECT_EQ(GetUserIniFile(), typed);
}

}  // namespace
}  // namespace qm
