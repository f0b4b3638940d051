// The check window over a small demo project: start-up with and without a start project, the
// loaded project's tree, settings and recent entry, the event window and layout, the Tools
// commands under the lock, the close request, the module switch and the exit.
#include <gtest/gtest.h>

#include <QMouseEvent>
#include <algorithm>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>

#include "batchcheck/CheckWindow.h"
#include "batchcheck/frmCheck.h"
#include "batchcheck/frmCheckOptions.h"
#include "clashstore/ClashMaintenance.h"
#include "clashstore/StoreSteps.h"
#include "core/AppState.h"
#include "core/FileOperationModule.h"
#include "core/Globals.h"
#include "core/IdentityModule.h"
#include "core/INIFileModule.h"
#include "core/LOGModule.h"
#include "database/DB_BASE.h"
#include "database/GlobalCRIS.h"
#include "localisation/MessageModule.h"
#include "platform/fs/Path.h"
#include "platform/process/Process.h"
#include "platform/runtime/Text.h"
#include "platform/ui/CommonDialog.h"
#include "platform/ui/Screen.h"
#include "privileges/PrivilegeMgrModule.h"
#include "privileges/frmPrivilegeMgr.h"
#include "privileges/modMyPermissions.h"
#include "tests/shell/ShellTestSupport.h"
#include "tests/support/DemoProject.h"
#include "tests/support/ModalDialogs.h"
#include "tests/support/Raised.h"
#include "shell/frmUniTip.h"

namespace qm::test {
namespace {

// A small data set that still has clashes and history, which the Tools commands need to have
// something to delete.
sitetool::DemoOptions SmallCheckDemo() {
  sitetool::DemoOptions o;
  o.clashes = 12;
  o.areas = 2;
  o.models = 1;
  o.history = 2;
  return o;
}

constexpr const char* kModuleSuffix = " [Envelope Builder and Interference Checker Module]";

// Runs the real check window with its outside contacts replaced: project selection and message
// boxes are answered from fields and recorded. A test sets settings and start values first, then
// calls Start, because the window reads them during its start-up.
class CheckWindow : public ShellFixture {
 protected:
  // Globals and handlers are put in place first and the window is fetched last, so nothing the
  // window does can meet the real selection dialog or a real message box.
  void SetUp() override {
    ShellFixture::SetUp();
    RegisterPrivilegeForms();
    // Only a pointer to the returned project is kept. A test that changes the project's data has
    // to put it back, as the permission test does with its user rows.
    demo = &DemoProjectFixture(SmallCheckDemo());
    SetProgramFolder(demo->programFolder);
    ResetLocalisationForTests(demo->programFolder);
    std::filesystem::create_directories(fs::ToHostPath(GetLanguageDir()));
    sysTemp = MakeScratchDir("systemp");
    gSysTempDir = fs::ToWindowsPath(sysTemp) + "\\";
    // Equal folders mean that the run has no folder of its own yet. Start-up replaces gTempDir
    // with a new folder below gSysTempDir, and several tests compare the two.
    gTempDir = gSysTempDir;
    InitLOGFile("", "", fs::ToWindowsPath(MakeScratchDir("log") / "run.log"));
    gMyPermissions.reset();
    SetUserIniFile("");
    // Stands in for the selection dialog. Each call is recorded with its showFileButton flag, so
    // the length of selections tells how often the user would have been asked.
    gSelectProject = [this](std::string& file, std::string& project, bool showFileButton) {
      selections.push_back(showFileButton);
      file = selectFile;
      project = selectProject;
    };
    // By default the demo project gets selected. A test that wants to start without a project
    // clears selectProject before Start.
    selectFile = demo->controlFile;
    selectProject = demo->projectNo;
    ui::SetMessageBoxHandler([this](const ui::MessageBoxRequest& r) {
      // Only the low twelve bits of the style are kept, so the expected styles such as 48 and 308
      // ignore any higher flags.
      boxes.push_back({r.prompt, r.style & 0xFFF});
      // Queued answers are used up first, one per box in order.
      if (!answers.empty()) {
        const int a = answers.front();
        answers.pop_front();
        return a;
      }
      // Without a queued answer the low four bits of the style decide. For 308 they are 4, so the
      // reply is 6; for 48 they are 0, so the reply is 1.
      return (r.style & 0xF) == 4 ? 6 : 1;
    });
    win = &ui::FormObjectAs<frmCheck>("frmCheck");
  }
  // The order matters: leftover answers and the hourglass go before UnloadAll, since a busy
  // pointer makes a closing window ask. The globals set by a test are put back before the base
  // class cleans up.
  void TearDown() override {
    answers.clear();
    ui::Screen::SetMousePointer(ui::kPointerDefault);
    UnloadAll();
    // Tests install observers that refer to their local variables, so none may stay in place after
    // the test.
    SetStoreStepObserver({});
    ReleaseCRIS();
    gMyPermissions.reset();
    BatchMode = false;
    gProcessExitCode = 0;
    ShellFixture::TearDown();
  }

  // A new process on the same settings.
  void Restart() {
    // ResetRun drops the program folder and language set-up, so both are made again before the
    // window is fetched. Pointers to controls of the former window must not be used after this
    // call.
    ResetRun();
    SetProgramFolder(demo->programFolder);
    ResetLocalisationForTests(demo->programFolder);
    win = &ui::FormObjectAs<frmCheck>("frmCheck");
  }
  // The project number alone is not enough: the tree must have nodes too, so a load that stopped
  // before filling the tree does not count.
  bool Loaded() const { return GetCurrentProjectNo() == demo->projectNo && win->tvwTreeView.Nodes().Count() > 0; }
  // Shows the window and waits until its start-up has run.
  void Start(bool expectLoad) {
    // A failed ASSERT in here leaves only this helper. The calling test goes on, so its later
    // checks may fail as a result of the first one.
    win->Show(false);
    // Start-up has run once Timer1 is back at 0 and the loading flag is down. Waiting for one of
    // them alone could end too early.
    ASSERT_TRUE(PumpUntil([this] { return win->Timer1.Interval() == 0 && !win->loading; }));
    if (expectLoad) ASSERT_TRUE(PumpUntil([this] { return Loaded(); })) << BoxesText();
    // The condition is never true, so this handles events for the full 50 ms and lets work queued
    // by the start-up finish.
    PumpUntil([] { return false; }, 50);
  }
  // One line per recorded box, style first. An empty result means that no box was shown, which
  // some tests compare directly.
  std::string BoxesText() const {
    std::string t;
    for (const auto& b : boxes) t += std::to_string(b.style) + ": " + b.prompt + "\n";
    return t;
  }
  // A hidden slot gives a fixed marker instead of its caption, so an old caption left in a hidden
  // slot cannot pass for an entry.
  std::string Slot(int i) {
    ui::MenuItem* item = win->UniMenu1.Menus()("Menu_File_RecentProject" + std::to_string(i));
    return item && item->Visible() ? item->Caption() : "<hidden>";
  }
  // The key has to exist, because the result of the lookup is dereferenced at once.
  ui::MenuItem& Item(const std::string& key) { return *win->UniMenu1.Menus()(key); }
  static std::string Config(const std::string& section, const std::string& key) {
    return GetIniValue(GetConfigIniFile(), section, key, "<none>", true);
  }
  // Reads the project's own section of the user's options file, whose name is "Check" followed
  // directly by the project number. Config reads the configuration file instead.
  std::string Option(const std::string& key) const {
    return GetIniValue(GetUserIniFile(), "Check" + demo->projectNo, key, "<none>", true);
  }
  std::string RecentItem() const { return demo->projectNo + "|||" + demo->controlFile; }
  // File boxes answer with `answer` as it reads when they are shown.
  static void AnswerFileBoxes(const std::string& answer) {
    // The handler keeps a reference to the caller's string, so a test can change the reply between
    // two commands. The string must outlive the handler, which is why the tests take the handler
    // off again at their end.
    ui::SetCommonDialogHandler([&answer](const ui::CommonDialogRequest&) {
      ui::CommonDialogAnswer a;
      a.ok = true;
      a.fileName = answer;
      return a;
    });
  }

  const sitetool::DemoProject* demo = nullptr;
  frmCheck* win = nullptr;
  std::filesystem::path sysTemp;
  std::vector<bool> selections;
  std::string selectFile, selectProject;
  std::deque<int> answers;
};

TEST_F(CheckWindow, StartWithoutSettingsAsksForAProjectAndShowsItsFramesOnlyWithSettings) {
  // Optional values tell a Loaded signal that never came from one that found the controls hidden:
  // an unset value does not equal false.
  std::optional<bool> logShownAtLoad, framesShownAtLoad;
  // Takes the state at the moment the form has loaded, before its start-up step. The log list must
  // still be hidden then, although it is visible at the end.
  QObject::connect(win, &ui::Form::Loaded, [&] {
    logShownAtLoad = win->lstLog.Visible();
    framesShownAtLoad = win->UniFrame1.Visible() || win->UniFrame2.Visible();
  });
  selectFile.clear();
  selectProject.clear();
  Start(false);
  const std::string caption = win->UniCaption1.Caption();
  EXPECT_TRUE(caption.ends_with(kModuleSuffix)) << caption;
  EXPECT_EQ(logShownAtLoad, false);
  EXPECT_EQ(framesShownAtLoad, false);
  EXPECT_EQ(selections, std::vector<bool>{false});  // asked once, without the database button
  EXPECT_EQ(GetCurrentProjectNo(), "NO_PROJECT");
  EXPECT_FALSE(win->UniFrame1.Visible());
  EXPECT_FALSE(win->UniFrame2.Visible());
  EXPECT_TRUE(win->lstLog.Visible());  // no EventWindow key: shown once laid out
  EXPECT_EQ(win->StatusBar.Panels("p1")->Text(), "Please select project");
  EXPECT_TRUE(Item("Menu_File_SelectProject").Enabled());
  // The run folder is a new one below TEMP.
  EXPECT_NE(gTempDir, gSysTempDir);
  EXPECT_TRUE(gTempDir.starts_with(gSysTempDir));
  EXPECT_TRUE(std::filesystem::is_directory(fs::ToHostPath(gTempDir)));
}

TEST_F(CheckWindow, ANewUsersSettingsSaveToAFileAndANamedMissingOptionsFileIsReported) {
  selectFile.clear();
  selectProject.clear();
  Start(false);
  // The missing file is the point of the test: the user's default options file need not exist yet,
  // and saving must then give an empty file instead of an error.
  ASSERT_FALSE(std::filesystem::exists(fs::ToHostPath(GetUserIniFile()))) << "nothing wrote the user's file";
  const std::filesystem::path dir = MakeScratchDir("saved");
  std::string answer;
  AnswerFileBoxes(answer);
  boxes.clear();
  answer = fs::ToWindowsPath(dir / "mine.ini");
  Item("Menu_File_SaveSettings").Action()->trigger();
  EXPECT_TRUE(boxes.empty()) << BoxesText();
  ASSERT_TRUE(std::filesystem::exists(dir / "mine.ini"));
  EXPECT_EQ(ReadFile(dir / "mine.ini"), "");

  const std::string named = fs::ToWindowsPath(dir / "gone.ini");
  // An options file that was set by name is treated differently. Its absence is reported with its
  // path, and no target file is created.
  SetUserIniFile(named);
  answer = fs::ToWindowsPath(dir / "other.ini");
  Item("Menu_File_SaveSettings").Action()->trigger();
  ui::SetCommonDialogHandler({});
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].prompt, "File '" + named + "' not exists");
  EXPECT_FALSE(std::filesystem::exists(dir / "other.ini"));
}

TEST_F(CheckWindow, SettingsSavedOntoOrLoadedFromTheOptionsFileItselfAreNothingToCopy) {
  Start(true);
  const std::string own = GetUserIniFile();
  ASSERT_TRUE(std::filesystem::exists(fs::ToHostPath(own)));
  const std::string before = ReadFile(fs::ToHostPath(own));
  // The same file is spelled in three ways: as stored, in capitals and with forward slashes.
  // Comparing the plain strings would miss the last two and try to copy the file onto itself.
  std::string slashed = own;
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  std::string answer;
  AnswerFileBoxes(answer);
  for (const std::string& spelling : {own, UCase(own), slashed}) {
    for (const char* command : {"Menu_File_SaveSettings", "Menu_File_LoadSettings"}) {
      SCOPED_TRACE(std::string(command) + " " + spelling);
      boxes.clear();
      answer = spelling;
      Item(command).Action()->trigger();
      // A check for the old text at the start, not for equality, since saving may append the
      // tree's keys.
      EXPECT_TRUE(boxes.empty()) << BoxesText();
      // Kept: the tree saved before the copy adds its keys, nothing else changes.
      EXPECT_TRUE(ReadFile(fs::ToHostPath(own)).starts_with(before)) << ReadFile(fs::ToHostPath(own));
    }
  }
  ui::SetCommonDialogHandler({});
  EXPECT_TRUE(Loaded());
}

TEST_F(CheckWindow, ANewUsersSettingsSavedIntoAMissingFolderArePathNotFound) {
  selectFile.clear();
  selectProject.clear();
  Start(false);
  ASSERT_FALSE(std::filesystem::exists(fs::ToHostPath(GetUserIniFile()))) << "nothing wrote the user's file";
  // Only the parent folder exists. The command must report the missing folder and must not create
  // it.
  const std::filesystem::path missing = MakeScratchDir("saved") / "gone";
  const std::string answer = fs::ToWindowsPath(missing / "mine.ini");  // the folder went after the box closed
  AnswerFileBoxes(answer);
  boxes.clear();
  Item("Menu_File_SaveSettings").Action()->trigger();
  ui::SetCommonDialogHandler({});
  ASSERT_EQ(boxes.size(), 1u) << BoxesText();
  EXPECT_EQ(boxes[0].prompt, "Path not found");
  EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST_F(CheckWindow, StartProjectLoadsWithoutAskingEvenWithAutoLoadOff) {
  // AutoLoad off would normally lead to the selection dialog. The empty selections list below
  // shows that a given start project goes before that setting.
  WriteIniValue(GetConfigIniFile(), "Settings", "AutoLoad", "0");
  gStartProject = demo->projectNo;
  gStartControlFile = demo->controlFile;
  Start(true);
  EXPECT_TRUE(selections.empty());
  EXPECT_EQ(Slot(1), "&1 " + demo->projectNo + " (" + demo->controlFile + ")");
  EXPECT_TRUE(win->UniCaption1.Caption().find(demo->projectNo) != std::string::npos) << win->UniCaption1.Caption();
}

TEST_F(CheckWindow, AutoLoadFollowsTheOneGetterAndOpensTheFirstRecentProject) {
  // The key is missing: AutoLoad reads as on, as the options dialog shows it.
  WriteIniValue(GetConfigIniFile(), "CheckRecentProjects", "item0", RecentItem());
  Start(true);
  EXPECT_TRUE(selections.empty());

  // Off: the selection dialog, even with a recent project.
  Restart();
  WriteIniValue(GetConfigIniFile(), "Settings", "AutoLoad", "0");
  // The file stays set. An empty project number is enough for the selection to count as none.
  selectProject.clear();
  Start(false);
  EXPECT_EQ(selections.size(), 1u);
  EXPECT_EQ(GetCurrentProjectNo(), "NO_PROJECT");
}

TEST_F(CheckWindow, LoadedProjectShowsItsTreeSettingsAndRecentEntry) {
  WriteIniValue(GetConfigIniFile(), "Settings", "AutoLoad", "0");
  const std::string options = GetUserIniFile();
  const std::string section = "Check" + demo->projectNo;
  // Written before Start, because the window reads them while it loads the project. EnvBuilder 0
  // and mode 2 differ from the defaults, so a window that ignored the file would fail below.
  WriteIniValue(options, section, "EnvBuilder", "0");
  WriteIniValue(options, section, "IntChecker", "1");
  WriteIniValue(options, section, "IntCheckerMode", "2");
  selectFile = demo->controlFile;
  selectProject = demo->projectNo;
  Start(true);

  // The tree: the root with one node per discipline.
  ui::Node* root = win->tvwTreeView.Nodes()("Models");
  ASSERT_NE(root, nullptr);
  EXPECT_GE(root->Children(), 3);
  // The boxes follow the options file, the frames the boxes; the mode shows, disabled.
  EXPECT_EQ(win->chkEnvBuilder.Value(), 0);
  EXPECT_FALSE(win->UniFrame2.Visible());
  EXPECT_EQ(win->chkIntChecker.Value(), 1);
  EXPECT_TRUE(win->UniFrame1.Visible());
  EXPECT_TRUE(win->optProject.Value());
  EXPECT_FALSE(win->optArea.Value());
  EXPECT_FALSE(win->optProject.Enabled());
  EXPECT_FALSE(win->optArea.Enabled());
  // The bold label follows the mode: UniLabel2 goes with optProject and UniLabel1 with optArea.
  EXPECT_TRUE(win->UniLabel2.FontBold());
  EXPECT_FALSE(win->UniLabel1.FontBold());
  EXPECT_EQ(Slot(1), "&1 " + demo->projectNo + " (" + demo->controlFile + ")");
  EXPECT_EQ(Slot(2), "<hidden>");
  // The load also remembers its choice in the configuration file: the control file under one
  // common key, the project number in a section named after that control file.
  EXPECT_EQ(Config("Quellmark", "ControlFile"), demo->controlFile);
  EXPECT_EQ(Config(demo->controlFile, "Project"), demo->projectNo);
  EXPECT_TRUE(win->cmdStart.Enabled());

  // A click on a box writes its key.
  win->chkEnvBuilder.click();
  EXPECT_EQ(Option("EnvBuilder"), "1");
  EXPECT_TRUE(win->UniFrame2.Visible());
  win->chkIntChecker.click();
  EXPECT_EQ(Option("IntChecker"), "0");
  EXPECT_FALSE(win->UniFrame1.Visible());

  // A checked discipline comes back after closing and loading again; the list keeps one entry.
  ui::Node* discipline = root->Child();
  ASSERT_NE(discipline, nullptr);
  const std::string key = discipline->Key();
  discipline->SetChecked(true);
  // Setting the check mark in code does not stand for a user's click, so the handler is called by
  // hand as the click would do it.
  win->tvwTreeView_NodeCheck(*discipline);
  // Loads the same project once more through its recent entry. The old tree is closed first, so
  // the check mark can only come back from the stored settings.
  win->MenuClick("Menu_File_RecentProject1");
  ASSERT_TRUE(Loaded()) << BoxesText();
  // The node is looked up again by its key, because the reload rebuilds the tree and the earlier
  // discipline pointer must not be used any more.
  ASSERT_NE(win->tvwTreeView.Nodes()(key), nullptr);
  EXPECT_TRUE(win->tvwTreeView.Nodes()(key)->Checked());
  EXPECT_EQ(win->chkEnvBuilder.Value(), 1);
  EXPECT_EQ(Slot(1), "&1 " + demo->projectNo + " (" + demo->controlFile + ")");
  EXPECT_EQ(Slot(2), "<hidden>");
  EXPECT_EQ(BoxesText(), "");
}

TEST_F(CheckWindow, AFailedLoadLeavesNoProjectAndDropsItsRecentEntry) {
  WriteIniValue(GetConfigIniFile(), "Settings", "AutoLoad", "0");
  selectProject.clear();
  Start(false);
  win->UpdateRecentProjects(RecentItem(), false);
  // Added last, so the project that cannot be loaded takes slot 1 and the demo project moves to
  // slot 2. After the failure the demo project must be back in slot 1.
  win->UpdateRecentProjects("NOSUCH|||" + demo->controlFile, false);
  ASSERT_EQ(Slot(1), "&1 NOSUCH (" + demo->controlFile + ")");
  boxes.clear();
  win->MenuClick("Menu_File_RecentProject1");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].style, 48);
  EXPECT_EQ(GetCurrentProjectNo(), "NO_PROJECT");
  // A failed load must not leave half a project behind: the number is reset and the tree is empty,
  // while the menu stays usable for another choice.
  EXPECT_EQ(win->tvwTreeView.Nodes().Count(), 0);
  EXPECT_EQ(Slot(1), "&1 " + demo->projectNo + " (" + demo->controlFile + ")");
  EXPECT_EQ(Slot(2), "<hidden>");
  EXPECT_EQ(win->StatusBar.Panels("p1")->Text().empty(), false);
  EXPECT_TRUE(Item("Menu_File_SelectProject").Enabled());
  EXPECT_TRUE(Item("Menu_File_RecentProject1").Enabled());
}

TEST_F(CheckWindow, AUserWithoutPermissionZeroLoadsNoProject) {
  WriteIniValue(GetConfigIniFile(), "Settings", "AutoLoad", "0");
  Start(true);  // nobody listed yet: everyone may do everything
  struct Case {
    const char* name;
    // A function instead of a ready string, so the user's identity is read when the row is
    // inserted.
    std::function<std::string()> row;  // the permission row that leaves the user without 0
  } cases[] = {
      {"only someone else listed", [] { return "('OTHER', 'someone', TRUE, FALSE)"; }},
      {"the user listed with permission 1 only",
       [] { return "(" + SQLString(gMyIdentity.Domain) + ", " + SQLString(gMyIdentity.UserName) + ", FALSE, TRUE)"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      // The rows add up over the cases. In the first, somebody else is listed and the user is not,
      // which is already enough to refuse. In the second, the user has a row too, with r0 false
      // and r1 true.
      ConnectionPtr conn = PrivilegeDBInit(true);
      conn->Execute("INSERT INTO [user] ([domain], [name], [r0], [r1]) VALUES " + c.row());
      conn->Close();
    }
    // LoadProject is called directly, so the error arrives here with its raw description: the text
    // with its placeholder, three bars and the user name.
    const Error e = Failure([&] { win->LoadProject(demo->controlFile, demo->projectNo); });
    EXPECT_EQ(e.Source(), "LoadProject");
    EXPECT_EQ(e.Description(), "You (user: '%0%') don't have permissions to run Envelope Builder and Interference "
                               "Checker|||" + GetCurrentUserName());
    EXPECT_EQ(GetCurrentProjectNo(), "NO_PROJECT");
    EXPECT_EQ(win->tvwTreeView.Nodes().Count(), 0);
    EXPECT_FALSE(win->cmdStart.Enabled());
  }
  // Emptying the table restores the state in which nobody is listed and everyone may load the
  // project.
  ConnectionPtr conn = PrivilegeDBInit(true);
  conn->Execute("DELETE FROM [user]");
  conn->Close();
}

TEST_F(CheckWindow, EventWindowKeepsFiveLinesTogglesAndTheWindowKeepsItsLeastSize) {
  WriteIniValue(GetConfigIniFile(), "Settings", "AutoLoad", "0");
  selectProject.clear();
  Start(false);
  for (int i = 1; i <= 7; ++i) WriteStatus("line " + std::to_string(i));
  ASSERT_EQ(win->lstLog.ListCount(), 5);
  EXPECT_TRUE(win->lstLog.List(0).ends_with("\tline 3")) << win->lstLog.List(0);
  EXPECT_TRUE(win->lstLog.List(4).ends_with("\tline 7")) << win->lstLog.List(4);

  // A click on the list opens the run's log through the shell.
  std::vector<process::ShellRequest> opened;
  process::SetShellHandler([&](const process::ShellRequest& r) {
    opened.push_back(r);
    return 42;
  });
  const QPoint at(5, 5);
  // Press and release go to the viewport, the widget on which a Qt scroll area receives its mouse
  // events. Both are sent, as a real click consists of both.
  QMouseEvent press(QEvent::MouseButtonPress, at, win->lstLog.viewport()->mapToGlobal(at), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, at, win->lstLog.viewport()->mapToGlobal(at), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(win->lstLog.viewport(), &press);
  QCoreApplication::sendEvent(win->lstLog.viewport(), &release);
  // Taken off before the ASSERT, which may leave the test while the handler still refers to the
  // local list.
  process::SetShellHandler({});
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].verb, "Open");
  EXPECT_EQ(opened[0].file, GetLOGFilePath());

  const int treeBefore = win->tvwTreeView.height();
  const int logHeight = win->lstLog.height();
  win->MenuClick("Menu_View_EventWindow");
  EXPECT_FALSE(win->lstLog.Visible());
  EXPECT_FALSE(Item("Menu_View_EventWindow").Checked());
  // The tree takes over exactly the height the hidden list gives up, apart from one pixel of
  // rounding.
  EXPECT_NEAR(win->tvwTreeView.height(), treeBefore + logHeight, 1);
  EXPECT_EQ(Config("Check", "EventWindow"), "0");
  win->MenuClick("Menu_View_EventWindow");
  EXPECT_TRUE(win->lstLog.Visible());
  EXPECT_EQ(Config("Check", "EventWindow"), "1");

  // Far below the least size. The window corrects itself while events are handled, so the sizes
  // are read after the short wait.
  win->resize(100, 100);
  PumpUntil([] { return false; }, 30);
  // Sizes are in twips but the window has whole pixels, so one pixel of difference is allowed. The
  // upper limit on the width shows that the window goes to the least size and not back to its old
  // one.
  EXPECT_GE(win->Width(), kCheckMinWidth - ui::TwipsPerPixel());
  EXPECT_GE(win->Height(), kCheckMinHeight - ui::TwipsPerPixel());
  EXPECT_LE(win->Width(), kCheckMinWidth + ui::TwipsPerPixel());
}

TEST_F(CheckWindow, ToolsCommandsRunWithEveryWindowLockedAndNeedTheirPermissions) {
  WriteIniValue(GetConfigIniFile(), "Settings", "AutoLoad", "0");
  Start(true);
  ASSERT_TRUE(Item("Menu_Tools_CleanClashHistory").Enabled());
  ASSERT_TRUE(Item("Menu_Tools_DeleteAllClashes").Enabled());
  std::vector<std::pair<std::string, bool>> seen;
  // The observer is called from within the running command, the one moment at which the lock can
  // be seen. It notes whether cmdStart is enabled at the deleting step of each command.
  SetStoreStepObserver([&](std::string_view step) {
    if (step == kCleanStepDeleteHistory || step == kDeleteStepWrite)
      seen.emplace_back(std::string(step), win->cmdStart.Enabled());
  });
  win->MenuClick("Menu_Tools_CleanClashHistory");
  win->MenuClick("Menu_Tools_DeleteAllClashes");
  SetStoreStepObserver({});
  const std::vector<std::pair<std::string, bool>> expected = {{kCleanStepDeleteHistory, false},
                                                              {kDeleteStepWrite, false}};
  EXPECT_EQ(seen, expected) << BoxesText();
  // The lock must be gone after both commands, or the window would stay unusable.
  EXPECT_TRUE(win->cmdStart.Enabled());

  // This set lacks the permissions of the two Tools commands but has what cmdStart needs, so
  // applying it must disable the first and leave the second enabled.
  gMyPermissions = PermissionSet{"r0", "r1", "r7"};
  ApplyMyPermissions(*win, false);
  EXPECT_FALSE(Item("Menu_Tools_CleanClashHistory").Enabled());
  EXPECT_FALSE(Item("Menu_Tools_DeleteAllClashes").Enabled());
  EXPECT_TRUE(win->cmdStart.Enabled());
}

TEST_F(CheckWindow, ACloseWhileBusyAsksAndNoKeepsTheWindow) {
  WriteIniValue(GetConfigIniFile(), "Settings", "AutoLoad", "0");
  selectProject.clear();
  Start(false);
  // The window takes an hourglass pointer as the sign of running work, so no real job is needed
  // here.
  ui::Screen::SetMousePointer(ui::kPointerHourglass);
  boxes.clear();
  // Without this entry the handler would reply 6 to a box of style 308 and the window would close.
  answers = {7};
  win->MenuClick("Menu_File_Approve");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].style, 308);
  EXPECT_TRUE(boxes[0].prompt.starts_with("There are running processes.")) << boxes[0].prompt;
  EXPECT_TRUE(win->IsLoaded());
  EXPECT_EQ(win->Tag(), "");  // the refused switch is forgotten

  // An unattended run never asks: its default No would keep a finished process alive.
  BatchMode = true;
  boxes.clear();
  // The hourglass is still on, so the missing box comes from BatchMode and not from an idle
  // window.
  win->MenuClick("Menu_File_Exit");
  EXPECT_EQ(BoxesText(), "");
  EXPECT_FALSE(win->IsLoaded());
}

TEST_F(CheckWindow, SwitchToApprovalShowsTheApprovalWindowAndTheProcessLivesOn) {
  WriteIniValue(GetConfigIniFile(), "Settings", "AutoLoad", "0");
  selectProject.clear();
  Start(false);
  win->MenuClick("Menu_File_Approve");
  EXPECT_FALSE(win->IsLoaded());
  // The approval window comes up from the event loop after the check window has gone, so it has to
  // be waited for. An empty ends list then shows that the process was not ended in between.
  ASSERT_TRUE(PumpUntil([] { return IsMainWindowUp("frmQuellmgr"); }));
  EXPECT_TRUE(ends.empty());
  EXPECT_EQ(ui::FindForm("frmEnd"), nullptr);
}

TEST_F(CheckWindow, ExitRemovesTheRunFolderAndNothingElse) {
  WriteIniValue(GetConfigIniFile(), "Settings", "AutoLoad", "0");
  selectProject.clear();
  // A file of some other program beside the run folder. It must survive both exits.
  WriteFile(sysTemp / "other" / "keep.txt", "x");
  Start(false);
  // The path is taken before the exit, while gTempDir still names the run folder.
  const std::filesystem::path run = fs::ToHostPath(gTempDir);
  WriteFile(run / "sub" / "work.txt", "x");
  win->MenuClick("Menu_File_Exit");
  ASSERT_TRUE(PumpUntil([this] { return !ends.empty(); }));
  EXPECT_FALSE(std::filesystem::exists(run));
  EXPECT_TRUE(std::filesystem::exists(sysTemp / "other" / "keep.txt"));
  EXPECT_TRUE(std::filesystem::is_directory(sysTemp));
  EXPECT_TRUE(LogText().find("Bye ...") != std::string::npos);

  // Without a run folder of its own nothing is removed.
  Restart();
  Start(false);
  // Puts back the state of a run without its own folder. Removing gTempDir without comparing it to
  // gSysTempDir would now delete the whole temporary folder.
  gTempDir = gSysTempDir;
  win->MenuClick("Menu_File_Exit");
  ASSERT_TRUE(PumpUntil([this] { return !ends.empty(); }));
  EXPECT_TRUE(std::filesystem::exists(sysTemp / "other" / "keep.txt"));
}

TEST_F(CheckWindow, OptionsDialogModeShowsInTheWindowAndCancelKeepsIt) {
  WriteIniValue(GetConfigIniFile(), "Settings", "AutoLoad", "0");
  Start(true);
  ASSERT_TRUE(win->optArea.Value());
  auto& dialog = ui::FormObjectAs<frmCheckOptions>("frmCheckOptions");
  // Works the dialog once it has filled itself.
  auto work = [&](ui::UniOption& mode, ui::UniButton& button) {
    // The returned step refers to the dialog's own option and button, which outlive this call. It
    // first waits for Timer1 to reach 0, since a click before that could be undone by the filling.
    return [&] {
      PumpUntil([&] { return dialog.Timer1.Interval() == 0; });
      mode.click();
      button.click();
    };
  };
  // The 1 is the number of times the dialog was up. OK must carry the mode both into the window
  // and into the options file.
  EXPECT_EQ(WhileUp(dialog, work(dialog.optProject, dialog.cmdOK), [&] { win->MenuClick("Menu_Tools_Options"); }), 1);
  EXPECT_TRUE(win->optProject.Value()) << BoxesText();
  EXPECT_EQ(Option("IntCheckerMode"), "2");
  // Another mode is clicked and then cancelled, so the window has to stay on the mode of the first
  // pass.
  EXPECT_EQ(WhileUp(dialog, work(dialog.optArea, dialog.cmdCancel), [&] { win->MenuClick("Menu_Tools_Options"); }), 1);
  EXPECT_TRUE(win->optProject.Value());
  EXPECT_FALSE(win->optProject.Enabled());
}

TEST_F(CheckWindow, AnotherOptionsFileFromTheDialogReloadsTheWindowsSettings) {
  WriteIniValue(GetConfigIniFile(), "Settings", "AutoLoad", "0");
  Start(true);
  ASSERT_EQ(win->chkEnvBuilder.Value(), 1);
  const std::string other = fs::ToWindowsPath(MakeScratchDir("options") / "other.ini");
  // The other file has a section for the same project with values unlike those now shown, so each
  // check below can pass only after a real reload.
  WriteIniValue(other, "Check" + demo->projectNo, "EnvBuilder", "0");
  WriteIniValue(other, "Check" + demo->projectNo, "IntCheckerMode", "2");
  auto& dialog = ui::FormObjectAs<frmCheckOptions>("frmCheckOptions");
  EXPECT_EQ(WhileUp(
                dialog,
                [&] {
                  PumpUntil([&] { return dialog.Timer1.Interval() == 0; });
                  dialog.txtConfigFile.SetText(other);
                  dialog.cmdOK.click();
                },
                [&] { win->MenuClick("Menu_Tools_Options"); }),
            1);
  EXPECT_EQ(GetUserIniFile(), other) << BoxesText();
  EXPECT_EQ(win->chkEnvBuilder.Value(), 0);
  EXPECT_FALSE(win->UniFrame2.Visible());
  EXPECT_TRUE(win->optProject.Value());
  EXPECT_TRUE(win->cmdStart.Enabled());  // unlocked again
}

TEST_F(CheckWindow, TheTreesTooltipIsTheTagOfTheNodeUnderThePointerUnlessNumeric) {
  WriteIniValue(GetConfigIniFile(), "Settings", "AutoLoad", "0");
  Start(true);
  ui::Node* root = win->tvwTreeView.Nodes()("Models");
  ASSERT_NE(root, nullptr);
  // The point is taken from the drawn node, so the test does not depend on font or row height.
  const QPoint onRoot = win->tvwTreeView.visualItemRect(root->Item()).center();
  struct Case {
    std::string tag, tooltip;
  };
  for (const Case& c : {Case{"C:\\pds\\models\\pipe.dgn", "C:\\pds\\models\\pipe.dgn"}, Case{"12", ""}, Case{"", ""}}) {
    root->SetTag(c.tag);
    // An old text is set first. Without it, the empty results expected for "12" and for an empty
    // tag would also appear if the handler did nothing.
    win->tvwTreeView.SetToolTipText("old");
    win->tvwTreeView_MouseMove(onRoot);
    EXPECT_EQ(win->tvwTreeView.ToolTipText(), c.tooltip) << c.tag;
  }
  root->SetTag("text");
  win->tvwTreeView_MouseMove(QPoint(5, win->tvwTreeView.viewport()->height() - 2));  // below every node
  EXPECT_EQ(win->tvwTreeView.ToolTipText(), "");
}

TEST_F(CheckWindow, TreeTakesDroppedFileListsOnlyAndTheFirstFile) {
  WriteIniValue(GetConfigIniFile(), "Settings", "AutoLoad", "0");
  Start(true);
  // Neither of the two expected effects, so the handler has to set the value itself.
  int effect = -1;
  win->tvwTreeView_OLEDragOver(ui::DataObject{}, effect);
  EXPECT_EQ(effect, ui::kDropEffectNone);
  const std::filesystem::path dir = MakeScratchDir("lists");
  // The list names a model the project does not have. That alone must not raise a box.
  WriteFile(dir / "missing-models.txt", "NOPE\r\n");
  ui::DataObject files;
  files.files = {fs::ToWindowsPath(dir / "missing-models.txt"), fs::ToWindowsPath(dir / "not-there.txt")};
  win->tvwTreeView_OLEDragOver(files, effect);
  EXPECT_EQ(effect, ui::kDropEffectCopy);
  boxes.clear();
  win->tvwTreeView_OLEDragDrop(files);
  EXPECT_EQ(BoxesText(), "");  // the second, missing file was never read
  EXPECT_TRUE(win->cmdStart.Enabled());

  // Now the missing file is the first one and is read, which gives exactly one box. The start
  // button must be enabled again after the error as well.
  files.files = {fs::ToWindowsPath(dir / "not-there.txt")};
  win->tvwTreeView_OLEDragDrop(files);
  EXPECT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(win->cmdStart.Enabled());
}

TEST_F(CheckWindow, StatusBarTextIsTranslatedFormattedAndTheProgressBarSitsOnTheSecondPanel) {
  WriteIniValue(GetConfigIniFile(), "Settings", "AutoLoad", "0");
  selectProject.clear();
  Start(false);
  // The part after the three bars replaces %0%, and the single ampersand disappears from the shown
  // text.
  win->SetStatusBarText("Loading &project '%0%'...|||P1");
  EXPECT_EQ(win->StatusBar.Panels("p1")->Text(), "Loading project 'P1'...");
  EXPECT_EQ(win->ProgressBar.Widget()->parentWidget(), &win->StatusBar);
  EXPECT_EQ(win->ProgressBar.Tag(), std::to_string(win->hWnd()));
  EXPECT_TRUE(win->ProgressBar.Visible());
  EXPECT_EQ(win->ProgressBar.Max(), 10);
  // The geometry is relative to the status bar, the bar's parent at this point. A left edge at or
  // beyond the first panel's width therefore lies on the second panel.
  const QRect p = win->ProgressBar.Widget()->geometry();
  const int panel1 = ui::TwipsToPixels(win->StatusBar.Panels("p1")->Width());
  EXPECT_GE(p.left(), panel1);
  EXPECT_LE(p.right(), win->StatusBar.width());
  EXPECT_NEAR(win->StatusBar.Panels("p1")->Width(), 0.6 * win->Width(), 1);
  // Releasing hands the bar back to the window and hides it, so it no longer belongs to the status
  // bar.
  win->ReleaseProgressBar();
  EXPECT_EQ(win->ProgressBar.Widget()->parentWidget(), win);
  EXPECT_FALSE(win->ProgressBar.Visible());
}

TEST_F(CheckWindow, UnattendedRunStaysHiddenEndsByItselfAndFailsWhenTheProjectCannotLoad) {
  BatchMode = true;
  gStartControlFile = demo->controlFile;
  gStartProject = "NOSUCH";
  // Show still starts the work in an unattended run, although the window never becomes visible.
  win->Show(false);
  EXPECT_FALSE(win->isVisible());
  ASSERT_TRUE(PumpUntil([this] { return !ends.empty(); }));
  EXPECT_FALSE(win->IsLoaded());
  // Nobody sees a message in such a run, so the failure has to reach the caller as exit code 1 and
  // the log has to name the project.
  EXPECT_EQ(gProcessExitCode, 1);
  EXPECT_TRUE(selections.empty());
  const std::string log = LogText();
  EXPECT_NE(log.find("NOSUCH"), std::string::npos);
  EXPECT_NE(log.find("Bye ..."), std::string::npos);
}

TEST_F(CheckWindow, UnattendedRunWhoseWindowCannotLoadEndsWithOne) {
  ResetRun();  // a program folder without its language folder: loading the window fails
  BatchMode = true;
  // The load fails inside Show, before any start-up step, and the process must still end by itself
  // instead of waiting without a window.
  win->Show(false);
  ASSERT_TRUE(PumpUntil([this] { return !ends.empty(); }));
  EXPECT_FALSE(win->IsLoaded());
  EXPECT_EQ(gProcessExitCode, 1);
  EXPECT_EQ(gTempDir, gSysTempDir);  // its start-up step never ran
}

TEST_F(CheckWindow, UnattendedRunRefusesAListFileWithoutEnvelopes) {
  BatchMode = true;
  gStartControlFile = demo->controlFile;
  gStartProject = demo->projectNo;
  // The list file is named but never written. The run has to fail on the envelope setting, and the
  // logged text shows that it was this rule that stopped it.
  gStartListFile = fs::ToWindowsPath(MakeScratchDir("lists") / "list.txt");
  WriteIniValue(GetUserIniFile(), "Check" + demo->projectNo, "EnvBuilder", "0");
  // Compared as a whole at the end, so a single added or changed key would be noticed.
  const std::string before = ReadFile(fs::ToHostPath(GetUserIniFile()));
  win->Show(false);
  ASSERT_TRUE(PumpUntil([this] { return !ends.empty(); }));
  EXPECT_EQ(gProcessExitCode, 1);
  EXPECT_NE(LogText().find("List file is only applicable for envelope generation. Please enable first"),
            std::string::npos);
  // A batch run stores no box values and saves no tree.
  EXPECT_EQ(ReadFile(fs::ToHostPath(GetUserIniFile())), before);
}

TEST_F(CheckWindow, TheTipOfTheDayOffersTheCheckModulesTipsOrNone) {
  const std::filesystem::path folder = fs::ToHostPath(demo->programFolder);
  // Removes both tip files from the demo's program folder when the test is left, also through a
  // failed ASSERT. Removing a file that was never written is no error.
  struct Remove {
    std::filesystem::path folder;
    ~Remove() {
      std::filesystem::remove(folder / "tip.txt");
      std::filesystem::remove(folder / kCheckTipFile);
    }
  } remove{folder};
  WriteFile(folder / "tip.txt", "An approval window tip\r\n");
  auto& tip = ui::FormObjectAs<frmUniTip>("frmUniTip");
  // Only the approval window's tips beside the program: none.
  EXPECT_EQ(WhileUp(tip, [] {}, [this] { Start(true); }), 0);

  // A second start in the same test: the first window is unloaded before Restart fetches a new
  // one, and the tip form is fetched again for the same reason.
  UnloadAll();
  Restart();
  WriteFile(folder / kCheckTipFile, "A check module tip\r\n");
  std::string shown;
  auto& again = ui::FormObjectAs<frmUniTip>("frmUniTip");
  // The text is copied while the dialog is up, because it is compared only after the dialog has
  // closed. The approval tip file is still there, so the result also shows which of the two files
  // was read.
  EXPECT_EQ(WhileUp(again, [&] { shown = again.lblTipText.Caption(); }, [this] { Start(true); }), 1);
  EXPECT_EQ(shown, "A check module tip");
}

}  // namespace
}  // namespace qm::test
