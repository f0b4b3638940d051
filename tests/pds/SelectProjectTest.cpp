/*
 * Drives the project dialog with scripted clicks and checks what it shows, returns and saves. The
 * fixture writes two control files with their project files, keeps the configuration in a scratch
 * folder, and replaces message boxes and file dialogs with handlers that record each request and
 * give prepared answers. Show runs the form until it closes and calls the test's script from a
 * timer meanwhile; the returned file and project can be checked only after that. Other tests call
 * the functions behind the dialog directly, without a form.
 */
#include "pds/frmSelectProject.h"

#include <gtest/gtest.h>

#include <QTimer>
#include <filesystem>
#include <functional>

#include "core/AppState.h"
#include "core/FileOperations.h"
#include "core/Globals.h"
#include "core/INIFileModule.h"
#include "core/LOGModule.h"
#include "core/Options.h"
#include "core/RegistryModule.h"
#include "localisation/ControlLocking.h"
#include "pds/PDSProjectModule.h"
#include "platform/fs/Path.h"
#include "platform/ui/Application.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Screen.h"
#include "tests/pds/PdsFixture.h"
#include "tests/support/Raised.h"
#include "tests/support/TestEnv.h"

namespace qm {
namespace {

namespace sfs = std::filesystem;
using pdsfix::Record;

// A site with the project server, both interpreters, a control file C:\ctl\plant.cmd whose project
// file lists ALPHA, Beta and GAMMA, and C:\ctl\void.cmd whose project file holds no project.
// Message boxes and file dialogs are scripted; every perl run adds a line to `runs`.
class SelectProject : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::EnsureApplication();
    // Has to come before GetConfigIniFile below, so that the configuration starts out empty and
    // belongs to this test.
    appData_ = std::make_unique<test::ScopedEnv>("APPDATA", fs::ToWindowsPath(test::MakeScratchDir("appdata")));
    pdsfix::ProjectServer();
    pdsfix::InstallInterpreters();
    gIsFileExistsATimeoutMs = 1000;
    test::WriteFile(
        pdsfix::ServerFolder("plant") / "proj_file",
        pdsfix::ProjFileBytes({Record("ALPHA", "a", "a"), Record("Beta", "b", "b"), Record("GAMMA", "", "")}));
    // One record of 40 zero bytes is an empty slot: the file is well formed but lists no project.
    test::WriteFile(pdsfix::ServerFolder("void") / "proj_file", pdsfix::ProjFileBytes({std::string(40, '\0')}));
    plant_ = pdsfix::ControlFile("plant", pdsfix::SetsProject("SRV", "D:\\pds\\plant"));
    void_ = pdsfix::ControlFile("void", pdsfix::SetsProject("SRV", "D:\\pds\\void"));
    runs_ = test::MakeScratchDir("runs") / "runs.txt";
    runsEnv_ = std::make_unique<test::ScopedEnv>("QM_PERL_RUNS", runs_.string());
    config_ = GetConfigIniFile();
    ui::SetMessageBoxHandler([this](const ui::MessageBoxRequest& r) {
      boxes_.push_back(r.prompt);
      return 1;
    });
    // Answers are used up from the front. An empty answer, or none left, counts as cancelled
    // because ok is set only for a non-empty name.
    ui::SetCommonDialogHandler([this](const ui::CommonDialogRequest& r) {
      dialogs_.push_back(r);
      ui::CommonDialogAnswer a;
      if (!dialogAnswers_.empty()) {
        a.fileName = dialogAnswers_.front();
        a.ok = !a.fileName.empty();
        dialogAnswers_.erase(dialogAnswers_.begin());
      }
      return a;
    });
  }
  void TearDown() override {
    ui::SetMessageBoxHandler({});
    ui::SetCommonDialogHandler({});
  }

  // Each run adds four bytes to the file, so its size divided by 4 is the number of runs; no file
  // yet means no run.
  int Runs() const { return sfs::exists(runs_) ? static_cast<int>(test::ReadFile(runs_).size() / 4) : 0; }
  std::string AutoLoadKey() const { return GetIniValue(config_, "Settings", "AutoLoad", "<none>", true, false); }

  // Shows the dialog; `script` runs once the first timer tick has done its work.
  void Show(std::string& file, std::string& project, bool showLoad4File,
            std::function<void(frmSelectProject&)> script) {
    frmSelectProject form;
    // Waits until the first tick has run and no read holds the form.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      // While the form is loading, its timer still has an interval or a lock is held, the script
      // would click on a form that is not ready, so the next tick tries again.
      if (!form.IsLoaded() || form.Timer1.Interval() != 0 || LockCount() != 0) return;
      // Stopped first, since a script that lets events run could otherwise be started a second
      // time by the next tick.
      poll.stop();
      script(form);
      // A script that leaves the form open would keep ShowMe from returning, so the form is
      // cancelled for it.
      if (form.IsLoaded()) form.cmdCancel.click();
    });
    // Started before ShowMe, which returns only when the form has closed.
    poll.start(20);
    form.ShowMe(file, project, showLoad4File);
  }

  std::vector<std::string> Entries(frmSelectProject& f) {
    std::vector<std::string> out;
    for (int i = 0; i < f.lstProjects.ListCount(); ++i) out.push_back(f.lstProjects.List(i));
    return out;
  }

  std::string plant_, void_, config_;
  sfs::path runs_;
  // Held by pointer because the values are known only in SetUp; both settings last until the
  // fixture is destroyed.
  std::unique_ptr<test::ScopedEnv> runsEnv_, appData_;
  std::vector<std::string> boxes_;
  std::vector<ui::CommonDialogRequest> dialogs_;
  std::vector<std::string> dialogAnswers_;  // "" cancels
};

TEST_F(SelectProject, DefaultControlFileFromConfigElseFromTheShellKey) {
  EXPECT_EQ(GetDefaultControlFile(), "");
  SetRegValue(HKEY_LOCAL_MACHINE, pdsfix::kShellKey + "\\08.00", "ControlFile", std::string_view("  C:\\pds\\x.cmd "));
  // The blanks around the registry value are trimmed.
  EXPECT_EQ(GetDefaultControlFile(), "C:\\pds\\x.cmd");
  WriteIniValue(config_, "Quellmark", "ControlFile", "C:\\ctl\\plant.cmd");
  // The registry value is still there, so the configuration takes precedence over it.
  EXPECT_EQ(GetDefaultControlFile(), "C:\\ctl\\plant.cmd");
}

TEST_F(SelectProject, PreselectionIgnoresCaseButNotTheFormOfThePath) {
  std::vector<std::string> list{"ALPHA", "Beta", "GAMMA"};
  // Nothing is remembered yet, so the first project is chosen.
  EXPECT_EQ(FindPreselectedProject(plant_, list), 0);
  // The path of the control file, exactly as written, is the section name. That is why the
  // spelling with slashes below finds nothing remembered.
  WriteIniValue(config_, plant_, "Project", "gamma");
  EXPECT_EQ(FindPreselectedProject(plant_, list), 2);
  EXPECT_EQ(FindPreselectedProject("c:/ctl/plant.cmd", list), 0);  // the same file, written otherwise
  EXPECT_EQ(FindPreselectedProject(plant_, {}), -1);
  WriteIniValue(config_, plant_, "Project", "DELTA");
  // A remembered project that is no longer in the list falls back to the first one.
  EXPECT_EQ(FindPreselectedProject(plant_, list), 0);
}

TEST_F(SelectProject, ReadingReportsEachStepAndRefusesAProjectFileWithoutProjects) {
  // The log has to be open before the reading starts, as the steps are checked in it afterwards.
  InitLOGFile("test", "pds", "");
  EXPECT_EQ(ReadControlFileProjects(plant_), (std::vector<std::string>{"ALPHA", "Beta", "GAMMA"}));
  Error e = test::Failure([&] { ReadControlFileProjects(void_); });
  EXPECT_EQ(e.Description(), "No PDS-Projects in control file found");
  std::string log = test::ReadFile(fs::ToHostPath(GetLOGFilePath()));
  EXPECT_NE(log.find("Reading control file: '" + plant_ + "'..."), std::string::npos);
  EXPECT_NE(log.find("Reading proj_file (PROJ_ADDR: 'SRV'; PROJ_FILE: 'D:\\pds\\plant')..."), std::string::npos);
  EXPECT_NE(log.find("3 projects found"), std::string::npos);
  // The count is logged before the empty list is refused, so the failing read leaves this line
  // too.
  EXPECT_NE(log.find("0 projects found"), std::string::npos);
}

TEST_F(SelectProject, ListsTheDefaultControlFilesProjectsWithTheRememberedOneSelected) {
  WriteIniValue(config_, "Quellmark", "ControlFile", plant_);
  WriteIniValue(config_, plant_, "Project", "beta");
  // Both start with a value, so the checks after Show prove that the dialog has replaced them.
  std::string file = "x", project = "y";
  Show(file, project, false, [&](frmSelectProject& f) {
    EXPECT_EQ(f.Caption(), "Select PDS Project");
    EXPECT_FALSE(f.cmdLoad4File.Visible());
    EXPECT_EQ(f.txtControlFile.Text(), plant_);
    EXPECT_EQ(Entries(f), (std::vector<std::string>{"ALPHA", "Beta", "GAMMA"}));
    EXPECT_EQ(f.lstProjects.ListIndex(), 1);
    EXPECT_EQ(f.chkAutoReload.Value(), 1);  // no key yet
    EXPECT_TRUE(f.cmdOK.isEnabled());
    EXPECT_TRUE(f.txtControlFile.isEnabled());
    EXPECT_EQ(ui::Screen::MousePointer(), ui::kPointerDefault);
    f.chkAutoReload.SetValue(0);
    f.cmdOK.click();
  });
  EXPECT_EQ(file, plant_);
  // The result has the spelling of the list, not the "beta" that was remembered.
  EXPECT_EQ(project, "Beta");
  EXPECT_EQ(AutoLoadKey(), "0");
  EXPECT_FALSE(GetAutoLoad());
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(SelectProject, RegistryDefaultAndCancelReturnsNothingAndSavesNothing) {
  SetRegValue(HKEY_LOCAL_MACHINE, pdsfix::kShellKey + "\\08.00", "ControlFile", std::string_view(plant_));
  std::string file = "x", project = "y";
  Show(file, project, true, [&](frmSelectProject& f) {
    EXPECT_TRUE(f.cmdLoad4File.Visible());
    EXPECT_EQ(f.lstProjects.ListIndex(), 0);  // nothing remembered: the first
    // Moves the selection off the default, to show that Cancel gives back neither this project nor
    // the file.
    f.lstProjects.SetListIndex(2);
    f.cmdCancel.click();
  });
  EXPECT_EQ(file, "");
  EXPECT_EQ(project, "");
  EXPECT_EQ(AutoLoadKey(), "<none>");
}

TEST_F(SelectProject, AProjectFileWithoutProjectsLeavesOnlyBrowseListLoadAndCancel) {
  WriteIniValue(config_, "Quellmark", "ControlFile", void_);
  WriteIniValue(config_, "Settings", "AutoLoad", "0");
  std::string file, project;
  Show(file, project, true, [&](frmSelectProject& f) {
    // The read has already failed by the time the script runs, and the box was answered by the
    // handler.
    EXPECT_EQ(boxes_, std::vector<std::string>{"No PDS-Projects in control file found"});
    EXPECT_EQ(f.lstProjects.ListCount(), 0);
    EXPECT_EQ(f.chkAutoReload.Value(), 0);
    for (ui::Control* c :
         std::initializer_list<ui::Control*>{&f.cmdSelectFile, &f.lstProjects, &f.cmdLoad4File, &f.cmdCancel})
      EXPECT_TRUE(c->Enabled()) << c->Name();
    for (ui::Control* c : std::initializer_list<ui::Control*>{&f.txtControlFile, &f.chkAutoReload, &f.cmdOK})
      EXPECT_FALSE(c->Enabled()) << c->Name();
    EXPECT_EQ(ui::Screen::MousePointer(), ui::kPointerDefault);

    // A double-click while OK is off does nothing; Browse to a good file brings everything back.
    emit f.lstProjects.itemDoubleClicked(nullptr);
    EXPECT_TRUE(f.IsLoaded());
    dialogAnswers_ = {plant_};
    f.cmdSelectFile.click();
    ASSERT_EQ(dialogs_.size(), 1u);
    // The dialog opens in the folder of the control file that failed, so a neighbouring file is
    // close at hand.
    EXPECT_EQ(dialogs_[0].initDir, "C:\\ctl\\");
    EXPECT_EQ(dialogs_[0].filter, "Control file (*.cmd)|*.cmd");
    EXPECT_EQ(dialogs_[0].flags, 0x81802);
    EXPECT_EQ(dialogs_[0].fileName, "");
    EXPECT_EQ(Entries(f).size(), 3u);
    EXPECT_TRUE(f.txtControlFile.isEnabled());
    EXPECT_TRUE(f.chkAutoReload.isEnabled());
    EXPECT_TRUE(f.cmdOK.isEnabled());
  });
  // The script ends without OK, so Show cancels the form: the file stays empty and the AutoLoad
  // key keeps its earlier value.
  EXPECT_EQ(file, "");
  EXPECT_EQ(AutoLoadKey(), "0");
}

TEST_F(SelectProject, DatabaseFileReturnsAnEmptyProjectAndSavesTheCheckBox) {
  WriteIniValue(config_, "Quellmark", "ControlFile", plant_);
  std::string file, project;
  Show(file, project, true, [&](frmSelectProject& f) {
    dialogAnswers_ = {""};  // cancelled: nothing changes
    f.cmdLoad4File.click();
    EXPECT_TRUE(f.IsLoaded());
    dialogAnswers_ = {"C:\\saved\\P1.mdb"};
    // The chosen database closes the form by itself, without a click on OK.
    f.cmdLoad4File.click();
  });
  ASSERT_EQ(dialogs_.size(), 2u);
  EXPECT_EQ(dialogs_[1].filter, "Quellmark access database (*.mdb)|*.mdb");
  EXPECT_EQ(dialogs_[1].initDir, qm::fs::ToWindowsPath(test::HomeDir())) << "never the working folder";
  EXPECT_EQ(file, "C:\\saved\\P1.mdb");
  // The empty project beside a file name is what marks the result as a database file and not a
  // control file.
  EXPECT_EQ(project, "");
  // There was no key before; the box was ticked by default and that state is now saved.
  EXPECT_EQ(AutoLoadKey(), "1");
}

TEST_F(SelectProject, WithoutDefaultNothingIsReadAndOKNeedsAProject) {
  std::string file, project;
  Show(file, project, false, [&](frmSelectProject& f) {
    EXPECT_EQ(f.txtControlFile.Text(), "");
    EXPECT_EQ(Runs(), 0);
    f.cmdOK.click();
    // OK is enabled here but refuses to close without a selected project.
    EXPECT_EQ(boxes_, std::vector<std::string>{"PDS-Project not defined"});
    EXPECT_TRUE(f.IsLoaded());
  });
  // Neither the refused OK nor the Cancel that follows writes the key.
  EXPECT_EQ(AutoLoadKey(), "<none>");
}

TEST_F(SelectProject, TypingStartsNoInterpreterEnterReadsOnce) {
  std::string file, project;
  Show(file, project, false, [&](frmSelectProject& f) {
    f.txtControlFile.setFocus();
    // Inserted one character at a time, as typing would do, so that a read on each change would
    // show up in the run count.
    for (char c : plant_) f.txtControlFile.insert(QString(QChar(c)));
    EXPECT_EQ(Runs(), 0);
    EXPECT_EQ(f.lstProjects.ListCount(), 0);
    // Stands for Enter or for leaving the field; only now is the path read.
    emit f.txtControlFile.editingFinished();
    EXPECT_EQ(Runs(), 1);
    EXPECT_EQ(f.lstProjects.ListCount(), 3);
    emit f.txtControlFile.editingFinished();  // unchanged: not read again
    EXPECT_EQ(Runs(), 1);
    f.lstProjects.SetListIndex(2);
    f.cmdOK.click();
  });
  EXPECT_EQ(file, plant_);
  EXPECT_EQ(project, "GAMMA");
  EXPECT_EQ(AutoLoadKey(), "1");
}

TEST(AutoLoad, OnUnlessTheKeyHoldsZero) {
  test::ScopedEnv appData("APPDATA", fs::ToWindowsPath(test::MakeScratchDir("appdata")));
  const std::string config = GetConfigIniFile();
  EXPECT_TRUE(GetAutoLoad());
  // A missing key, other numbers, text and an empty value all leave loading switched on.
  for (const char* value : {"1", "2", "abc", ""}) {
    WriteIniValue(config, "Settings", "AutoLoad", value);
    EXPECT_TRUE(GetAutoLoad()) << value;
  }
  WriteIniValue(config, "Settings", "AutoLoad", " 0 ");
  // The blanks around the 0 do not matter.
  EXPECT_FALSE(GetAutoLoad());
  SetAutoLoad(true);
  EXPECT_EQ(GetIniValue(config, "Settings", "AutoLoad", "", true, false), "1");
}

}  // namespace
}  // namespace qm
