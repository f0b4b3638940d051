// The clash toolbar opened from the main window on a demo project, showing its clashes in the review
// viewer program through the session made for the grid's filter.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QApplication>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "clashstore/OpenProject.h"
#include "clashstore/ProjectLoad.h"
#include "core/AppState.h"
#include "core/Globals.h"
#include "core/INIFileModule.h"
#include "core/Options.h"
#include "core/ProcessModule.h"
#include "core/WindowHelpers.h"
#include "database/GlobalCRIS.h"
#include "pds/ModelSeedUnits.h"
#include "platform/automation/Review.h"
#include "platform/process/Process.h"
#include "platform/runtime/Ticks.h"
#include "privileges/PrivilegeMgrModule.h"
#include "review/ReviewForms.h"
#include "tests/clashstore/SeedFileUnits.h"
#include "tests/reviewdisplay/DisplayFixture.h"
#include "tests/reviewsession/LeftViewers.h"
#include "tests/shell/ShellTestSupport.h"
#include "tests/support/DemoProject.h"
#include "tests/support/VirtualDisplay.h"
#include "tools/site/lib/Install.h"
#include "viewer/ClashToolBarActions.h"
#include "viewer/SPRSession.h"
#include "viewer/ToolBarHost.h"
#include "viewer/ViewerForms.h"
#include "viewer/ViewerFrontEnd.h"
#include "viewer/frmClashToolBar.h"
#include "viewer/modShowClash.h"
#include "workspace/frmQuellmgr.h"

using namespace qm;

namespace {

namespace sfs = std::filesystem;

// How long a step of the viewer may take here.
constexpr uint32_t kViewerWaitMs = 60000;

class ClashToolBarInViewer : public qm::test::ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    RegisterReviewForms();
    RegisterViewerForms();
    SetUserIniFile("");
    sitetool::DemoOptions o;
    o.clashes = 12;
    demo = &qm::test::DemoProjectFixture(o);
    SetProgramFolder(demo->programFolder);
    gTempDir = fs::ToWindowsPath(qm::test::MakeScratchDir("runtmp")) + "\\";
    SetDGNSettingsReader(qm::test::ReadUnitsOfSeedFile);
    // The launcher in the program's "Bin", the viewer registered.
    const sfs::path bin = fs::ToHostPath(demo->programFolder) / "Bin";
    sfs::create_directories(bin);
    if (!sfs::exists(bin / "Revlaunch"))
      sfs::create_symlink(qm::test::BinDir() / "Bin" / "Revlaunch", bin / "Revlaunch");
    automation::RegisterReviewClasses();
    sitetool::InstallReview(qm::test::SiteDir(), qm::test::BinDir());
    gSPRStartWaitMs = 200;
    gSPRRetryWaitMs = 40;
    InitClashes(demo->controlFile, demo->projectNo);
    for (const auto& [section, key, value] : std::vector<std::tuple<std::string, std::string, std::string>>{
             {"AutoFilter", "SetAutoFilter", "0"},
             {"AutoFilter", "ShowFilterDialog", "0"},
             {"DescrDialog", "ShowDescrDialog", "0"},
             {"Options" + demo->projectNo, "ShowClashDialog", "0"},
             {"Options" + demo->projectNo, "ShowClashesInSPR", "1"},
             {"Options" + demo->projectNo, "AutoGenerateSPRSession", "1"},
             {"Options" + demo->projectNo, "ShowViewControl", "0"}})
      WriteIniValue(GetUserIniFile(), section, key, value);
    win = std::make_unique<frmQuellmgr>();
    win->resize(900, 600);
    win->show();
    win->ShowClashesInGrid();
    // The viewer's own front end, noting the clashes it is handed.
    ClashToolBarViewer viewer = RealClashToolBarViewer();
    viewer.ShowClashInViewer = [this](int32_t id, const std::string& a, const std::string& b, double x, double y,
                                      double z) {
      shown.push_back(id);
      qm::ShowClashInViewer(id, a, b, x, y, z);
    };
    SetClashToolBarViewer(viewer);
  }
  void TearDown() override {
    UnloadAll();
    SetClashToolBarViewer(RealClashToolBarViewer());
    SPRClose(false);
    qm::test::EndLeftViewers();
    qm::test::ResetViewerState();
    gSPRStartWaitMs = kSPRStartWaitMs;
    gSPRRetryWaitMs = kSPRRetryWaitMs;
    win->FreeGrid();
    win.reset();
    SetDRIFileOverride("");
    SetDGNSettingsReader({});
    FreeClashes();
    PrivilegeMyPermissionReset();
    ReleaseCRIS();
    ShellFixture::TearDown();
  }

  static frmClashToolBar& Bar() { return ui::FormObjectAs<frmClashToolBar>("frmClashToolBar"); }
  // Pumps until the condition holds or the wait is over.
  static bool PumpUntil(const std::function<bool()>& done) {
    const uint32_t start = TickCount();
    while (!done() && TicksSince(start) < kViewerWaitMs) {
      QApplication::processEvents();
      SleepA(10);
    }
    return done();
  }
  static int32_t CurrentId() { return static_cast<int32_t>(ClashRecordset()->Value("clash_id").ToDouble()); }
  // The displays the viewer made: one "comp_a" set per clash shown.
  static size_t Displays() {
    size_t n = 0;
    for (const qm::test::JournalLine& l : qm::test::ViewerJournal(GetReviewPID()))
      if (l.size() > 1 && l[0] == "CreateDisplaySet" && l[1] == "comp_a" && l.back() == "0") ++n;
    return n;
  }
  // The viewers started from now on behave as the knobs say.
  void ViewerKnobs(const std::string& knobs) {
    const sfs::path file = qm::test::MakeScratchDir("knobs") / "spr.knobs";
    qm::test::WriteFile(file, knobs);
    knobs_ = std::make_unique<qm::test::ScopedEnv>(review::kBehaviourEnv, file.string());
  }
  // Shows the first clash from the main window and waits until the show is over.
  void ShowFirstClash() {
    ClashRecordset()->MoveFirst();
    win->TDBGrid.SelBookmarksClear();
    win->TDBGrid.SelBookmarksAdd(ClashRecordset()->GetBookmark());
    boxes.clear();
    bool cancelled = true;
    win->PrepareShowClash(true, cancelled);
    ASSERT_FALSE(cancelled);
    ASSERT_TRUE(PumpUntil([this] { return Bar().Timer2.Enabled() || !boxes.empty(); }));
  }
  // Rounds of: the first clash shown from the main window, then the toolbar closed as the user
  // closes it, which ends the viewer, and shown again at once. The viewers take their time to start
  // and to end, as real ones do. Every show runs through without a message and makes the clash's
  // display sets in a viewer of its own.
  void ShowAndCloseRounds(int rounds) {
    WriteIniValue(GetUserIniFile(), "Options" + demo->projectNo, "ShowViewControl", "1");
    // Its windows stay a while after the close asked it to end, as a busy machine has them.
    ViewerKnobs("start_delay_ms=900\nexit_windows_ms=800\nexit_delay_ms=1200\n");
    std::vector<int32_t> viewers;
    for (int round = 1; round <= rounds; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      ASSERT_NO_FATAL_FAILURE(ShowFirstClash());
      ASSERT_TRUE(boxes.empty()) << boxes.front().prompt;
      ASSERT_GT(GetReviewPID(), 0);
      EXPECT_EQ(std::count(viewers.begin(), viewers.end(), GetReviewPID()), 0) << "a closed viewer was used";
      viewers.push_back(GetReviewPID());
      EXPECT_EQ(Displays(), 1u);
      Bar().close();
      ASSERT_TRUE(PumpUntil([this] { return !IsFormLoaded("frmClashToolBar") && win->isVisible(); }));
      EXPECT_EQ(GetReviewPID(), -1);
    }
  }
  std::string Click(int button) {
    boxes.clear();
    Bar().ButtonClick(button);
    return boxes.empty() ? "" : boxes.back().prompt;
  }

  const sitetool::DemoProject* demo = nullptr;
  std::unique_ptr<frmQuellmgr> win;
  std::vector<int32_t> shown;
  std::unique_ptr<qm::test::ScopedEnv> knobs_;
};

TEST_F(ClashToolBarInViewer, ShowsStepsApprovesAndGoesWhenTheViewerEnds) {
  // The unapproved clashes, the second one selected.
  const std::string unapproved = ClashRecordset()->Value("status").ToText();
  ClashRecordset()->SetFilter("status = '" + unapproved + "'");
  ASSERT_GT(ClashRecordset()->RecordCount(), 4);
  ClashRecordset()->MoveFirst();
  ClashRecordset()->MoveNext();
  win->TDBGrid.SelBookmarksClear();
  win->TDBGrid.SelBookmarksAdd(ClashRecordset()->GetBookmark());
  const int32_t second = CurrentId();
  SetClashDataModified(false);

  bool cancelled = true;
  win->PrepareShowClash(true, cancelled);
  ASSERT_FALSE(cancelled);
  EXPECT_FALSE(win->isVisible());
  EXPECT_NE(GetEffectiveDRIFile(), GetDRIFile());  // the session made for the filter
  // The start shows the selected clash and arms the watchdog.
  ASSERT_TRUE(PumpUntil([] { return Bar().Timer2.Enabled(); })) << (boxes.empty() ? "" : boxes.back().prompt);
  EXPECT_EQ(shown, std::vector<int32_t>{second});
  ASSERT_GT(GetReviewPID(), 0);
  EXPECT_EQ(Displays(), 1u);
  EXPECT_FALSE(ClashRecordset()->Value("recent_review_date").IsNull());
  EXPECT_TRUE(IsClashDataModified());

  // First, previous at the first, next, last and a typed number move and show.
  EXPECT_EQ(Click(kButtonFirst), "");
  const int32_t first = CurrentId();
  EXPECT_EQ(Click(kButtonPrevious), "The first clash is reached");
  EXPECT_EQ(Click(kButtonNext), "");
  EXPECT_EQ(CurrentId(), second);
  EXPECT_EQ(Click(kButtonLast), "");
  const int32_t last = CurrentId();
  Bar().txtClashID.SetText(std::to_string(first));
  EXPECT_EQ(Click(kButtonGoTo), "");
  EXPECT_EQ(CurrentId(), first);
  EXPECT_EQ(shown, (std::vector<int32_t>{second, first, second, last, first}));
  EXPECT_EQ(Displays(), 5u);

  // Approved, the clash leaves the filter: the new current clash is shown at once.
  const int64_t before = ClashRecordset()->RecordCount();
  EXPECT_EQ(Click(1), "");
  EXPECT_EQ(ClashRecordset()->RecordCount(), before - 1);
  ASSERT_NE(CurrentId(), first);
  EXPECT_EQ(shown.back(), CurrentId());
  EXPECT_EQ(Displays(), 6u);
  // One that stays in the filter keeps its row and leaves the viewer alone.
  ClashRecordset()->SetFilter("");
  ClashRecordset()->MoveFirst();
  Bar().txtClashID.SetText(std::to_string(second));
  EXPECT_EQ(Click(kButtonGoTo), "");
  const size_t shows = shown.size();
  EXPECT_EQ(Click(2), "");
  EXPECT_EQ(CurrentId(), second);
  EXPECT_EQ(shown.size(), shows);
  EXPECT_EQ(Displays(), 7u);
  const ui::Bookmark lastShown = ClashRecordset()->GetBookmark();

  // The viewer ends: within a watchdog tick the toolbar goes and the main window is back with the
  // last shown clash selected.
  const int32_t pid = GetReviewPID();
  ASSERT_TRUE(process::Kill(pid, 0));
  if (process::Wait(pid) < 0) ::waitpid(pid, nullptr, 0);
  EXPECT_TRUE(PumpUntil([] { return !IsFormLoaded("frmClashToolBar"); }));
  EXPECT_TRUE(win->isVisible());
  EXPECT_EQ(win->TDBGrid.SelBookmarks(), std::vector<ui::Bookmark>{lastShown});
  EXPECT_EQ(GetReviewPID(), -1);  // the viewer was closed
}

// A viewer that answers a count with something that is no number: the message says which answer of
// which viewer it was, and the clash is not stamped as reviewed.
TEST_F(ClashToolBarInViewer, AViewerAnsweringACountWithNoNumberIsNamed) {
  ViewerKnobs("answer.FileCount=many\n");
  SetClashDataModified(false);
  ClashRecordset()->MoveFirst();
  const std::string reviewed = ClashRecordset()->Value("recent_review_date").ToText();
  ASSERT_NO_FATAL_FAILURE(ShowFirstClash());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].prompt.find("SmartPlant Review"), std::string::npos) << boxes[0].prompt;
  EXPECT_NE(boxes[0].prompt.find("number of session files"), std::string::npos) << boxes[0].prompt;
  EXPECT_NE(boxes[0].prompt.find("'many'"), std::string::npos) << boxes[0].prompt;
  EXPECT_FALSE(Bar().Timer2.Enabled());
  EXPECT_EQ(ClashRecordset()->Value("recent_review_date").ToText(), reviewed);
  EXPECT_FALSE(IsClashDataModified());
}

TEST_F(ClashToolBarInViewer, AClashIsShownAgainAfterTheToolBarWasClosed) { ShowAndCloseRounds(5); }

TEST_F(ClashToolBarInViewer, AClashIsShownAgainAfterTheToolBarWasClosedUnderAWindowManager) {
  qm::test::VirtualDisplay display;
  if (!display.Available()) GTEST_SKIP() << "Xvfb is not installed";
  ASSERT_TRUE(display.StartWindowManager()) << "openbox or xprop is missing (scripts/setup-deps)";
  ShowAndCloseRounds(5);
}

}  // namespace
