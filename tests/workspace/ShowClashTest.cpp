// The viewer choice dialog, and the hand-over of the selected clash from the main window to the
// viewer on a loaded demo project.
#include <unistd.h>

#include <QMouseEvent>
#include <QTimer>
#include <filesystem>
#include <string>

#include "clashstore/ProjectLoad.h"
#include "clashstore/OpenProject.h"
#include "core/AppState.h"
#include "core/FileOperationModule.h"
#include "core/Globals.h"
#include "core/INIFileModule.h"
#include "core/WindowHelpers.h"
#include "database/GlobalCRIS.h"
#include "pds/ModelSeedUnits.h"
#include "platform/process/WindowRecords.h"
#include "privileges/PrivilegeMgrModule.h"
#include "review/ReviewForms.h"
#include "review/frmDRVWizard0.h"
#include "tests/clashstore/SeedFileUnits.h"
#include "tests/review/WizardSteps.h"
#include "tests/shell/ShellTestSupport.h"
#include "tests/support/DemoProject.h"
#include "tests/support/ModalDialogs.h"
#include "tests/support/Raised.h"
#include "viewer/ToolBarHost.h"
#include "viewer/ViewerForms.h"
#include "viewer/frmClashToolBar.h"
#include "workspace/ShowClash.h"
#include "workspace/frmQuellmgr.h"
#include "workspace/frmShowClashOptions.h"

using namespace qm;

namespace {

namespace sfs = std::filesystem;

// Works on the real dialog with the project state faked through globals: no project, schema
// online, and every message box caught in boxes instead of shown. PrepareShowClashTest builds on
// it, so a change to this starting state reaches both groups of tests.
class ShowClashOptionsTest : public qm::test::ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    RegisterReviewForms();
    RegisterViewerForms();
    SetUserIniFile("");
    SetProjectInfo({});
    SetProjectSchemaExists(true);
    // The handler reads answer only when a box comes up, so a test can change the reply between
    // two boxes. Prompts and styles stay in boxes in the order they came.
    ui::SetMessageBoxHandler([this](const ui::MessageBoxRequest& r) {
      boxes.push_back({r.prompt, r.style});
      return answer;
    });
  }
  // Forms are unloaded first, while the project state they were opened with still stands. Owner
  // write permission then goes back on the options file, because one test takes it away; the
  // exists check is needed since permissions throws on a missing file.
  void TearDown() override {
    UnloadAll();
    SetProjectSchemaExists(false);
    SetProjectInfo({});
    const auto ini = fs::ToHostPath(GetUserIniFile());
    if (sfs::exists(ini)) sfs::permissions(ini, sfs::perms::owner_write, sfs::perm_options::add);
    ShellFixture::TearDown();
  }
  static frmShowClashOptions& Choice() { return ui::FormObjectAs<frmShowClashOptions>("frmShowClashOptions"); }
  static frmDRVWizard0& Wizard() { return ui::FormObjectAs<frmDRVWizard0>("frmDRVWizard0"); }
  // The section depends on the current project at the moment of the call, so Option and Stored
  // move to another section as soon as a test calls SetProjectInfo.
  static std::string Section() { return "Options" + GetCurrentProjectNo(); }
  static void Option(const char* key, const std::string& value) {
    WriteIniValue(GetUserIniFile(), Section(), key, value);
  }
  static std::string Stored(const char* key) { return GetIniValue(GetUserIniFile(), Section(), key, "<none>", true); }
  // ShowForm with `act` while the dialog is up; its ok.
  bool Show(const std::function<void()>& act) {
    // Starts as true, so a cancelled ShowForm has to set it to false itself; leaving it untouched
    // would fail the callers that expect false.
    bool ok = true;
    // ShowForm blocks until the dialog ends, so act has to run from inside WhileUp. Some callers
    // return from act with the dialog still open and expect false; they count on WhileUp to close
    // it.
    qm::test::WhileUp(Choice(), act, [&] { Choice().ShowForm(ok); });
    EXPECT_FALSE(Choice().IsLoaded());
    return ok;
  }
  // Writes a real file, because the dialog accepts a control file only if it exists, and returns
  // its path in the Windows form that the options store.
  std::string ExistingDri() {
    const sfs::path p = qm::test::MakeScratchDir("dri") / "plant.dri";
    qm::test::WriteFile(p, "dri");
    return fs::ToWindowsPath(p);
  }
  // Reply given to each message box; the tests set 7 for No and 6 for Yes.
  int answer = 1;
};

// MicroStation is preselected only online with "0" stored; a missing key counts as review. Offline
// it is disabled and review is selected even when "0" is stored, as the fourth row shows.
TEST_F(ShowClashOptionsTest, PreselectionAndEnablingFollowTheOnlineStateAndTheOption) {
  struct Case {
    bool online;
    const char* inSpr;  // nullptr: key missing
    bool microStation, microStationEnabled;
  } cases[] = {{true, "0", true, true},
               {true, "1", false, true},
               {true, nullptr, false, true},
               {false, "0", false, false},
               {false, nullptr, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.online) + (c.inSpr ? c.inSpr : "-"));
    SetProjectSchemaExists(c.online);
    // All rows share one options file, so a row without a value has to remove the key; otherwise
    // the "1" of the second row would still be there in the third.
    WriteIniValue(GetUserIniFile(), Section(), "ShowClashesInSPR", c.inSpr ? IniText(c.inSpr) : std::nullopt);
    bool ms = false, review = false, enabled = false;
    std::string title;
    // The controls are copied into locals while the dialog is up, since Show expects it to be
    // unloaded on return. The last click cancels, which is why Show gives false and
    // ShowClashDialog stays unwritten in every row.
    EXPECT_FALSE(Show([&] {
      ms = Choice().Option1_0.Value();
      review = Choice().Option1_1.Value();
      enabled = Choice().Option1_0.Enabled();
      title = Choice().UniCaption1.Caption();
      Choice().UniButton1.click();
    }));
    EXPECT_EQ(ms, c.microStation);
    EXPECT_EQ(review, !c.microStation);
    EXPECT_EQ(enabled, c.microStationEnabled);
    EXPECT_EQ(title, "Select clash viewer");
    EXPECT_EQ(Stored("ShowClashDialog"), "<none>");
  }
  EXPECT_EQ(Choice().objectName(), "frmShowClashOptions");
  EXPECT_EQ(Choice().Option1_1.objectName(), "Option1_1");
  EXPECT_TRUE(boxes.empty());
}

TEST_F(ShowClashOptionsTest, OkStoresTheChoiceInTheProjectSectionAndCancelNothing) {
  // No project: the section of "NO_PROJECT".
  Option("ShowClashDialog", "0");
  int never = -1;
  EXPECT_TRUE(Show([&] {
    never = Choice().chkNeverShow.Value();
    Choice().Option1_0.click();
    Choice().cmdOK.click();
  }));
  // The check box is the inverse of the stored option: "0" in ShowClashDialog shows as ticked, and
  // OK writes "0" back. In the next step the key is missing for the new project, the box stays
  // unticked and OK stores "1".
  EXPECT_EQ(never, 1);
  EXPECT_EQ(GetIniValue(GetUserIniFile(), "OptionsNO_PROJECT", "ShowClashesInSPR", "", true), "0");
  EXPECT_EQ(GetIniValue(GetUserIniFile(), "OptionsNO_PROJECT", "ShowClashDialog", "", true), "0");

  // From here Section() names another section, so nothing stored above without a project counts
  // any more.
  SetProjectInfo({"P1", "Plant", ""});
  Option("AutoGenerateSPRSession", "1");
  EXPECT_TRUE(Show([&] {
    Choice().Option1_1.click();
    Choice().cmdOK.click();
  }));
  EXPECT_EQ(Stored("ShowClashesInSPR"), "1");
  EXPECT_EQ(Stored("ShowClashDialog"), "1");
  EXPECT_TRUE(boxes.empty());  // automatic sessions online: no question without a control file

  // Cancel, the close box and Escape store nothing.
  EXPECT_FALSE(Show([&] {
    // Each way of cancelling first selects MicroStation. Had one of them stored the choice, the
    // "1" from the accepted run would have become "0" and the check after the three runs would
    // fail.
    Choice().Option1_0.click();
    Choice().UniButton1.click();
  }));
  EXPECT_FALSE(Show([&] { Choice().Option1_0.click(); }));
  EXPECT_FALSE(Show([&] {
    Choice().Option1_0.click();
    qm::test::PressKey(Choice(), Qt::Key_Escape);
  }));
  EXPECT_EQ(Stored("ShowClashesInSPR"), "1");
  // Enter, and a double-click on an option, accept.
  EXPECT_TRUE(Show([&] {
    Choice().Option1_0.click();
    qm::test::PressKey(Choice(), Qt::Key_Return);
  }));
  EXPECT_EQ(Stored("ShowClashesInSPR"), "0");
  EXPECT_TRUE(Show([&] {
    // Built by hand and sent straight to the option, as click() makes only a single click.
    // MicroStation is preselected at this point because "0" was just stored, so the double-click
    // has to select review as well as accept.
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
    QCoreApplication::sendEvent(&Choice().Option1_1, &dbl);
  }));
  EXPECT_EQ(Stored("ShowClashesInSPR"), "1");
}

TEST_F(ShowClashOptionsTest, AReadOnlyOptionsFileKeepsTheDialogOpen) {
  Option("ShowClashesInSPR", "1");
  const auto ini = fs::ToHostPath(GetUserIniFile());
  // Removes only the write bits and keeps the read bits, so the stored value can still be read
  // back at the end. TearDown restores the owner's bit.
  sfs::permissions(ini, sfs::perms::owner_write | sfs::perms::group_write | sfs::perms::others_write,
                   sfs::perm_options::remove);
  bool stillUp = false;
  // "1" is stored and MicroStation is clicked, so a write that got through would leave "0". The
  // dialog must still be visible right after OK, and Show gives false because it is closed without
  // having been accepted.
  EXPECT_FALSE(Show([&] {
    Choice().Option1_0.click();
    Choice().cmdOK.click();
    stillUp = Choice().isVisible();
  }));
  EXPECT_TRUE(stillUp);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].prompt, "File '" + GetUserIniFile() + "': write permission denied");
  // The mask compares just these bits of the style, so the test does not depend on the others.
  EXPECT_EQ(boxes[0].style & 48, 48);
  EXPECT_EQ(Stored("ShowClashesInSPR"), "1");
}

TEST_F(ShowClashOptionsTest, WithoutAControlFileTheWizardIsOfferedForSmartPlantReview) {
  const std::string question =
      "Design Review configuration file not defined or not found.\r\nConfigure Design Review session now?";
  Option("AutoGenerateSPRSession", "0");
  // No: the dialog stays, nothing stored.
  answer = 7;
  bool stillUp = false;
  EXPECT_FALSE(Show([&] {
    // No option is clicked: ShowClashesInSPR is missing, so review is already selected and OK goes
    // straight to the control file check.
    Choice().cmdOK.click();
    stillUp = Choice().isVisible();
  }));
  EXPECT_TRUE(stillUp);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].prompt, question);
  // 36 is 4 for the two buttons plus 32 for the icon; the mask drops higher style bits.
  EXPECT_EQ(boxes[0].style & 0xFF, 36);  // Yes and No with the question icon
  EXPECT_EQ(Stored("ShowClashesInSPR"), "<none>");

  // Yes, and the wizard cancelled: still open.
  answer = 6;
  int wizardShown = 0;
  EXPECT_FALSE(Show([&] {
    // The wizard comes up inside the click on OK, so this WhileUp is nested in the one of Show. It
    // cancels the wizard, the click returns, and only then can the dialog's visibility be read.
    // The result must be 1, for one wizard shown.
    wizardShown = qm::test::WhileUp(
        Wizard(), [] { Wizard().cmdCancel.click(); }, [] { Choice().cmdOK.click(); });
    stillUp = Choice().isVisible();
  }));
  EXPECT_EQ(wizardShown, 1);
  EXPECT_TRUE(stillUp);
  EXPECT_EQ(Stored("ShowClashesInSPR"), "<none>");

  // Yes, and the wizard names an existing file: accepted.
  const std::string dri = ExistingDri();
  EXPECT_TRUE(Show([&] {
    // The script has to exist before the click, because the click returns only after the wizard
    // has finished. All three steps must have run by then.
    qm::test::ModalScript script(qm::test::ExistingFileSteps(dri));
    Choice().cmdOK.click();
    EXPECT_EQ(script.Done(), 3u);
  }));
  EXPECT_EQ(Stored("DRIFile"), dri);
  EXPECT_EQ(Stored("ShowClashesInSPR"), "1");

  // MicroStation asks nothing; neither does an offline project with the control file.
  boxes.clear();
  // Names a file that does not exist, so review would bring the question back. MicroStation is
  // accepted without it, and the same missing file triggers the question in the offline part
  // below.
  Option("DRIFile", "C:\\missing.dri");
  EXPECT_TRUE(Show([&] {
    Choice().Option1_0.click();
    Choice().cmdOK.click();
  }));
  EXPECT_TRUE(boxes.empty());
  // Offline, automatic sessions never apply: the question comes although the option is on.
  SetProjectSchemaExists(false);
  Option("AutoGenerateSPRSession", "1");
  answer = 7;
  // "0" was stored by the run above, but offline the dialog falls back to review, so OK reaches
  // the question without a click on an option.
  EXPECT_FALSE(Show([&] { Choice().cmdOK.click(); }));
  EXPECT_EQ(boxes.size(), 1u);
}

// ---- handing a clash over from the main window ------------------------------------------------

class PrepareShowClashTest : public ShowClashOptionsTest {
 protected:
  // The program folder, the temporary folder and the settings reader are in place before
  // InitClashes opens the project, and the window is created only after that, so its grid finds an
  // open clash recordset.
  void SetUp() override {
    ShowClashOptionsTest::SetUp();
    sitetool::DemoOptions o;
    o.clashes = 12;
    demo = &qm::test::DemoProjectFixture(o);
    SetProgramFolder(demo->programFolder);
    // Ends in a backslash because a later test compares it with the result of GetFileFolder, which
    // keeps the trailing separator.
    gTempDir = fs::ToWindowsPath(qm::test::MakeScratchDir("runtmp")) + "\\";
    SetDGNSettingsReader(qm::test::ReadUnitsOfSeedFile);
    InitClashes(demo->controlFile, demo->projectNo);
    ASSERT_TRUE(IsProjectSchemaExists());
    WriteIniValue(GetUserIniFile(), "AutoFilter", "SetAutoFilter", "0");
    WriteIniValue(GetUserIniFile(), "AutoFilter", "ShowFilterDialog", "0");
    win = std::make_unique<frmQuellmgr>();
    win->resize(900, 600);
    win->show();
    win->ShowClashesInGrid();
    ASSERT_GT(ClashRecordset()->RecordCount(), 2);
    savedBuilder = gReviewSessionBuilder;
  }
  // The forms go first, while the window and the recordset they work on still exist. The grid is
  // released and the window destroyed before FreeClashes, and the base class resets the project
  // state last.
  void TearDown() override {
    UnloadAll();
    gReviewSessionBuilder = savedBuilder;
    win->FreeGrid();
    win.reset();
    SetDRIFileOverride("");
    SetDGNSettingsReader({});
    FreeClashes();
    PrivilegeMyPermissionReset();
    ReleaseCRIS();
    ShowClashOptionsTest::TearDown();
  }
  // Selects the clashes at these positions (from 1), the last one current.
  void Select(std::initializer_list<int64_t> positions) {
    // Reads the last position, so the list must not be empty. Moving the recordset comes before
    // the selection is rebuilt, so Select({1, 2}) ends with clash 2 current and both selected.
    ClashRecordset()->SetBookmark(ClashRecordset()->BookmarkAt(*(positions.end() - 1)));
    win->TDBGrid.SelBookmarksClear();
    for (int64_t p : positions) win->TDBGrid.SelBookmarksAdd(ClashRecordset()->BookmarkAt(p));
    ASSERT_EQ(win->TDBGrid.SelBookmarks().size(), positions.size());
  }
  // PrepareShowClash; its error, or number 0 when none. A viewer choice nobody scripted fails the
  // test instead of waiting.
  Error Prepare(bool toolbar, bool& cancelled) {
    // PrepareShowClash blocks while the dialog is up, but the dialog's event loop still runs this
    // timer. After 20 seconds it reports the failure and closes the dialog, which lets the call
    // return. The timer is local, so it cannot fire into a later call.
    QTimer unexpected;
    unexpected.setSingleShot(true);
    QObject::connect(&unexpected, &QTimer::timeout, [] {
      if (!Choice().isVisible()) return;
      ADD_FAILURE() << "unexpected viewer choice";
      Choice().close();
    });
    unexpected.start(20000);
    try {
      win->PrepareShowClash(toolbar, cancelled);
    } catch (const Error& e) {
      return e;
    }
    return Error(0, "", "");
  }
  // The viewer options without the dialog: review or MicroStation, automatic sessions on or off.
  void Viewer(bool review, bool autoSession) {
    // "0" keeps the dialog from coming up, so a test that wants the dialog must set this option to
    // "1" after calling Viewer.
    Option("ShowClashDialog", "0");
    Option("ShowClashesInSPR", review ? "1" : "0");
    Option("AutoGenerateSPRSession", autoSession ? "1" : "0");
  }
  static bool ToolbarUp() { return IsFormLoaded("frmClashToolBar"); }

  const sitetool::DemoProject* demo = nullptr;
  std::unique_ptr<frmQuellmgr> win;
  // The real session builder. Tests replace the global one, TearDown puts this one back, and one
  // test restores it early to build a real session.
  std::function<std::string()> savedBuilder;
};

TEST_F(PrepareShowClashTest, TheSelectionIsCheckedBeforeAnythingHappens) {
  Viewer(true, false);
  // With the dialog switched on, a selection check that came after the viewer choice would show
  // the dialog first, and Prepare would report it.
  Option("ShowClashDialog", "1");
  bool cancelled = true;
  win->TDBGrid.SelBookmarksClear();
  Error e = Prepare(true, cancelled);
  EXPECT_EQ(e.Number(), 1);
  EXPECT_EQ(e.Description(), "Please select one clash first");
  EXPECT_EQ(e.Source(), "PrepareShowClash");
  Select({1, 2});
  e = Prepare(true, cancelled);
  EXPECT_EQ(e.Description(), "Can not show more than one clash");
  EXPECT_TRUE(cancelled);  // left as the caller had it
  EXPECT_FALSE(IsFormLoaded("frmShowClashOptions"));
  EXPECT_TRUE(win->isVisible());

  // Without the toolbar nothing is checked: the viewer is prepared and the window stays.
  Option("ShowClashDialog", "0");
  // The same empty selection that was refused above is now accepted, and cancelled changes from
  // true to false because the call gets past the checks.
  win->TDBGrid.SelBookmarksClear();
  e = Prepare(false, cancelled);
  EXPECT_EQ(e.Number(), 0) << e.Description();
  EXPECT_FALSE(cancelled);
  EXPECT_FALSE(ToolbarUp());
  EXPECT_TRUE(win->isVisible());
}

TEST_F(PrepareShowClashTest, ACancelledChoiceIsSilentAndTheChosenViewerIsChecked) {
  Option("ShowClashDialog", "1");
  Select({2});
  bool cancelled = false;
  Error e(0, "", "");
  qm::test::WhileUp(
      Choice(), [] { Choice().UniButton1.click(); }, [&] { e = Prepare(true, cancelled); });
  EXPECT_EQ(e.Number(), 0);
  EXPECT_TRUE(cancelled);
  EXPECT_FALSE(ToolbarUp());
  EXPECT_TRUE(win->isVisible());
  EXPECT_TRUE(boxes.empty());

  // MicroStation chosen in the dialog while a MicroStation window is open.
  const int64_t h = (static_cast<int64_t>(::getpid()) << 24) | 11;
  // Published before the dialog opens, yet the refusal comes only after OK: open windows are
  // checked for the viewer just chosen. The earlier cancel left cancelled as true, so the false
  // below shows that this call reset it.
  process::PublishWindow(h, "MicroStation", false, "MSTNTop");
  qm::test::WhileUp(
      Choice(),
      [] {
        Choice().Option1_0.click();
        Choice().cmdOK.click();
      },
      [&] { e = Prepare(true, cancelled); });
  process::WithdrawWindow(h);
  EXPECT_FALSE(cancelled);
  EXPECT_EQ(e.Description(), "Please close all Microstation windows");
  EXPECT_FALSE(IsFormLoaded("frmShowClashOptions"));
  EXPECT_FALSE(ToolbarUp());
  EXPECT_TRUE(win->isVisible());
}

// The dialog is switched off throughout, so each refusal comes from PrepareShowClash itself and
// not from the disabled option in the dialog.
TEST_F(PrepareShowClashTest, OfflineMicroStationAndOpenViewerWindowsAreRefused) {
  Select({3});
  bool cancelled = true;
  SetProjectSchemaExists(false);
  Viewer(false, true);
  Error e = Prepare(true, cancelled);
  EXPECT_EQ(e.Description(), "Showing clashes in MicroStation is not available in offline mode");
  EXPECT_EQ(e.Source(), "PrepareShowClash");
  EXPECT_FALSE(cancelled);

  // Offline review: no session although the option is on, and an old override is cleared.
  Viewer(true, true);
  SetDRIFileOverride("C:\\earlier.dri");
  // Fails the test if it is called at all, which proves that offline the automatic session option
  // is ignored.
  gReviewSessionBuilder = [] {
    ADD_FAILURE() << "no session offline";
    return std::string();
  };
  e = Prepare(false, cancelled);
  EXPECT_EQ(e.Number(), 0) << e.Description();
  EXPECT_EQ(GetEffectiveDRIFile(), GetDRIFile());

  SetProjectSchemaExists(true);
  Viewer(true, false);
  // The process id in the upper bits keeps handles of parallel test runs apart. The cast comes
  // before the shift so that it is done in 64 bits: process 1000 gives 1000 * 16777216 + 12 =
  // 16777216012, too large for 32 bits.
  const int64_t h = (static_cast<int64_t>(::getpid()) << 24) | 12;
  process::PublishWindow(h, "SmartPlant Review - plant.dri");
  e = Prepare(true, cancelled);
  EXPECT_EQ(e.Description(), "Please close all SmartPlant Review windows");
  // Only a MicroStation main window blocks MicroStation.
  Viewer(false, false);
  // The review window is still published here, so success shows that the check looks only for
  // windows of the selected viewer.
  e = Prepare(false, cancelled);
  EXPECT_EQ(e.Number(), 0) << e.Description();
  process::WithdrawWindow(h);
  EXPECT_FALSE(ToolbarUp());
  EXPECT_TRUE(win->isVisible());
}

// Covers a stubbed builder first, then the real one. The stub's path need not exist, as only the
// override is compared; switching automatic sessions off must bring back the configured control
// file.
TEST_F(PrepareShowClashTest, TheSessionOverrideIsSetOrClearedAndSessionErrorsReachTheCaller) {
  Select({1});
  bool cancelled = true;
  Viewer(true, true);
  gReviewSessionBuilder = [] { return std::string("C:\\sessions\\auto.dri"); };
  EXPECT_EQ(Prepare(false, cancelled).Number(), 0);
  EXPECT_EQ(GetEffectiveDRIFile(), "C:\\sessions\\auto.dri");
  Viewer(true, false);
  EXPECT_EQ(Prepare(false, cancelled).Number(), 0);
  EXPECT_EQ(GetEffectiveDRIFile(), GetDRIFile());

  // The session of the filtered clashes, made in the run's temporary folder, becomes the override.
  Viewer(true, true);
  gReviewSessionBuilder = savedBuilder;
  Option("SPRWorkingDirectory", "");
  EXPECT_EQ(Prepare(false, cancelled).Number(), 0);
  const std::string session = GetEffectiveDRIFile();
  EXPECT_EQ(GetFileFolder(session), gTempDir);
  EXPECT_EQ(GetFileExtension(session), "dri");
  EXPECT_NE(qm::test::ReadFile(fs::ToHostPath(session)).find("\tdgn{ name {"), std::string::npos);

  // Its errors reach the caller; nothing is opened.
  const std::string missing = fs::ToWindowsPath(qm::test::MakeScratchDir("gone")) + "\\gone";
  // The scratch folder exists but its subfolder "gone" was never created, so the session builder
  // has to fail.
  Option("SPRWorkingDirectory", missing);
  Error e = Prepare(true, cancelled);
  EXPECT_EQ(e.Number(), 1);
  // Each level puts its own name in front of the source. The description keeps the placeholder %0%
  // and carries its value after "|||", so the path is not yet filled in at this point.
  EXPECT_EQ(e.Source(), "PrepareShowClash: DesignReviewSessionAutoCreate");
  EXPECT_EQ(e.Description(), "SmartPlant Review working directory '%0%' not exists|||" + missing);
  EXPECT_FALSE(ToolbarUp());
  EXPECT_TRUE(win->isVisible());
}

TEST_F(PrepareShowClashTest, TheToolbarOpensOnTheSelectedClashAndBringsTheWindowBack) {
  Viewer(true, false);
  // A viewer that shows nothing and stays up.
  ClashToolBarViewer viewer = RealClashToolBarViewer();
  std::vector<int32_t> shown;
  // Records the id instead of driving a viewer. It holds a reference to the local vector, so the
  // real viewer has to be installed again before the test ends.
  viewer.ShowClashInViewer = [&shown](int32_t id, const std::string&, const std::string&, double, double, double) {
    shown.push_back(id);
  };
  viewer.IsViewerActive = [] { return true; };
  viewer.CloseViewer = [] {};
  SetClashToolBarViewer(viewer);
  Select({4});
  const std::string id = ClashRecordset()->Value("clash_id").ToText();
  bool cancelled = true;
  EXPECT_EQ(Prepare(true, cancelled).Number(), 0);
  EXPECT_FALSE(cancelled);
  ASSERT_TRUE(ToolbarUp());
  auto& bar = ui::FormObjectAs<frmClashToolBar>("frmClashToolBar");
  EXPECT_TRUE(bar.isVisible());
  // Called directly instead of waiting for the timer; exactly one clash, the selected one, must
  // have been sent to the viewer by then.
  bar.Timer1_Timer();
  EXPECT_EQ(shown, std::vector<int32_t>{std::stoi(id)});
  EXPECT_FALSE(win->isVisible());
  // A step in the toolbar moves the main window's selection along.
  bar.ButtonClick(8);
  ASSERT_EQ(win->TDBGrid.SelBookmarks().size(), 1u);
  EXPECT_EQ(win->TDBGrid.SelBookmarks()[0], ClashRecordset()->BookmarkAt(5));
  // Closed while the stub is still installed, so closing does not reach for a real viewer; only
  // then is the real one put back.
  bar.close();
  SetClashToolBarViewer(RealClashToolBarViewer());
  EXPECT_FALSE(ToolbarUp());
  EXPECT_TRUE(win->isVisible());
}

// A toolbar whose load fails after it was loaded.
class FailingToolBar : public ui::Form {
 public:
  // Uses the name of the real toolbar, because forms are found by name and PrepareShowClash then
  // opens this one unchanged.
  FailingToolBar() : ui::Form("frmClashToolBar") {}

 protected:
  void FormLoad() override { throw OwnError("FailingToolBar", "toolbar broke"); }
};

TEST_F(PrepareShowClashTest, AnErrorAfterTheToolbarLoadedUnloadsItAgain) {
  ui::RegisterForm("frmClashToolBar", [] { return std::make_unique<FailingToolBar>(); });
  Viewer(true, false);
  Select({1});
  bool cancelled = true;
  Error e = Prepare(true, cancelled);
  // Registers the real toolbar again straight after the call, so the failing one does not stay
  // behind for later tests.
  RegisterViewerForms();
  EXPECT_EQ(e.Description(), "toolbar broke");
  EXPECT_EQ(e.Source(), "PrepareShowClash: FailingToolBar");
  EXPECT_FALSE(ToolbarUp());
  EXPECT_TRUE(win->isVisible());
}

}  // namespace
