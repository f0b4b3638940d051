// The clash toolbar showing a clash through the launcher and the review viewer program, closed by
// the user at moments of the show that the viewer's knobs and the open's waits hold open.
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "clashstore/OpenProject.h"
#include "core/AppState.h"
#include "core/INIFileModule.h"
#include "core/Options.h"
#include "core/WindowHelpers.h"
#include "platform/ado/Recordset.h"
#include "platform/process/Process.h"
#include "platform/runtime/Pump.h"
#include "platform/runtime/Text.h"
#include "platform/ui/Application.h"
#include "platform/ui/FormRegistry.h"
#include "tests/reviewdisplay/DisplayFixture.h"
#include "tests/reviewsession/LeftViewers.h"
#include "tests/support/PumpUntil.h"
#include "viewer/ClashToolBarActions.h"
#include "viewer/ToolBarHost.h"
#include "viewer/ViewerForms.h"
#include "viewer/frmClashToolBar.h"
#include "viewer/frmViewControl.h"

using namespace qm;

namespace {

namespace sfs = std::filesystem;
using namespace qm::test;

// Live processes of this site with that executable name (case ignored).
int Running(const std::string& exe) {
  int n = 0;
  for (const process::Entry& e : process::Snapshot()) n += EqualsNoCase(e.exeName, exe);
  return n;
}

bool Journaled(int32_t pid, const std::string& what) {
  if (pid <= 0) return false;
  for (const test::JournalLine& l : test::ViewerJournal(pid))
    if (!l.empty() && l[0] == what) return true;
  return false;
}

size_t ViewerJournalCount(int32_t pid, const std::string& what) {
  size_t n = 0;
  for (const test::JournalLine& l : test::ViewerJournal(pid)) n += !l.empty() && l[0] == what;
  return n;
}

class ClashToolBarShow : public test::DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    RegisterViewerForms();
    // "bin\revlaunch.exe" below the program folder, the viewer registered.
    sfs::create_directories(root_ / "prog" / "Bin");
    sfs::create_symlink(BinDir() / "Bin" / "Revlaunch", root_ / "prog" / "Bin" / "Revlaunch");
    automation::RegisterReviewClasses();
    sitetool::InstallReview(SiteDir(), BinDir());
    SetDRIFileOverride(session_);
    Option("ShowClashesInSPR", "1");
    Option("ShowViewControl", "1");
    Sql("CREATE TABLE clashes (clash_id INT, model_a VARCHAR(20), model_b VARCHAR(20), easting VARCHAR(20), "
        "northing VARCHAR(20), elevation VARCHAR(20), recent_review_date DATETIME)");
    Sql("INSERT INTO clashes VALUES (1, 'PIP01', 'EQP01', '15', '15', '15', NULL)");
    ClashRecordset() = std::make_shared<ado::Recordset>();
    ClashRecordset()->SetCursorLocation(ado::adUseServer);
    ClashRecordset()->Open("SELECT * FROM [clashes];", WorkingMDBConn(), ado::adOpenKeyset, ado::adLockOptimistic);
    ClashToolBarHost host;
    host.SetMainWindowVisible = [this](bool visible) { mainShown_.push_back(visible); };
    SetClashToolBarHost(host);
    SetClashToolBarViewer(RealClashToolBarViewer());
    gSPRRetryWaitMs = 40;
    gSPRRetryLimitMs = 60000;
  }
  void TearDown() override {
    ui::InstallPump();
    if (IsFormLoaded("frmClashToolBar")) Bar().Unload();
    knobs_.reset();
    test::EndLeftViewers();
    gSPRStartWaitMs = kSPRStartWaitMs;
    gSPRRetryWaitMs = kSPRRetryWaitMs;
    gSPRRetryLimitMs = kSPRRetryLimitMs;
    SetDRIFileOverride("");
    SetClashToolBarHost({});
    ResetRecordset(ClashRecordset(), false);
    DisplayTest::TearDown();
  }

  static frmClashToolBar& Bar() { return ui::FormObjectAs<frmClashToolBar>("frmClashToolBar"); }

  // The viewer's knobs for the viewers started from now on.
  void Knobs(const std::string& knobs) {
    knobs_.reset();
    const sfs::path file = MakeScratchDir("knobs") / "spr.knobs";
    WriteFile(file, knobs);
    knobs_ = std::make_unique<ScopedEnv>(review::kBehaviourEnv, file.string());
  }

  // Shows the toolbar as the main window does and runs its start; the milliseconds it took.
  static qint64 Show() {
    AwaitLeavingViewer();
    QElapsedTimer clock;
    clock.start();
    Bar().Show(false, nullptr);
    Bar().Timer1_Timer();
    return clock.elapsed();
  }

  std::vector<bool> mainShown_;
  std::unique_ptr<ScopedEnv> knobs_;
};

// The toolbar closed with its close box, or the viewer's window closed, at a moment of the first
// show: the show ends there without a message, whatever it started has ended, the main window is
// back at once, and the next show works.
TEST_F(ClashToolBarShow, ClosedAtAnyMomentOfTheShowItEndsTheShowAndTheNextShowWorks) {
  struct Moment {
    const char* name;
    const char* knobs;
    int32_t startWaitMs;  // each of the three rounds of the launcher's start; a close ends them
    std::function<bool()> now;
    bool viewerClosed = false;  // the viewer's window closed (its program ends) instead of the toolbar
  };
  const Moment moments[] = {
      {"the launcher starting the viewer, whose process is not known yet", "start_delay_ms=60000", 20000,
       [] { return Running("revlaunch.exe") > 0 && gReviewPID <= 0; }},
      {"the viewer left by its launcher, its process not known yet", "", 20000,
       [] { return Running("spr.exe") > 0 && Running("revlaunch.exe") == 0 && gReviewPID <= 0; }},
      {"the viewer's start awaited", "start_delay_ms=60000", 100, [] { return gReviewPID > 0; }},
      {"the display sets being made", "", 100, [] { return Journaled(gReviewPID, "FindDisplaySet"); }},
      {"the viewer's window closed while the display sets are made", "", 100,
       [] { return Journaled(gReviewPID, "FindDisplaySet"); }, true},
  };
  for (const Moment& m : moments) {
    SCOPED_TRACE(m.name);
    Knobs(m.knobs);
    gSPRStartWaitMs = m.startWaitMs;
    boxes_.clear();
    mainShown_.clear();
    bool closed = false;
    SetPumpHandler(
        [&] {
          QApplication::processEvents();
          if (!closed && m.now()) {
            closed = true;
            if (m.viewerClosed) process::Kill(gReviewPID, 0);
            else Bar().close();
          }
        },
        [] { return true; });
    const qint64 took = Show();
    ui::InstallPump();
    ASSERT_TRUE(closed);
    EXPECT_LT(took, 15000) << "the show went on after the close";
    EXPECT_TRUE(boxes_.empty()) << boxes_.front().prompt;
    EXPECT_FALSE(IsFormLoaded("frmClashToolBar"));
    EXPECT_FALSE(IsFormLoaded("frmViewControl"));
    EXPECT_EQ(mainShown_, std::vector<bool>{true});
    EXPECT_TRUE(PumpEventsUntil([] { return Running("spr.exe") == 0 && Running("revlaunch.exe") == 0; }, 20000))
        << "a viewer or launcher was left running";

    // The next show, of a viewer that starts at once.
    Knobs("");
    gSPRStartWaitMs = 100;
    Show();
    EXPECT_TRUE(boxes_.empty()) << boxes_.front().prompt;
    EXPECT_TRUE(IsViewerActive());
    EXPECT_TRUE(gCompAFound && gCompBFound);
    EXPECT_TRUE(Bar().Timer2.Enabled());
    EXPECT_TRUE(ui::FormObject("frmViewControl").isVisible());
    Bar().close();
    EXPECT_TRUE(PumpEventsUntil([] { return Running("spr.exe") == 0; }, 20000));
  }
}

// What a user does to choose a view in the view control: the pointer over its surface, the next
// entry of the view list and of the mode list, a release over a corner of the picture.
void ChooseViewsAsAUser() {
  auto& control = ui::FormObjectAs<frmViewControl>("frmViewControl");
  const auto mouse = [](QWidget& w, QEvent::Type type, QPointF at, Qt::MouseButton button) {
    QMouseEvent e(type, at, w.mapToGlobal(at), button, type == QEvent::MouseMove ? Qt::NoButton : button,
                  Qt::NoModifier);
    QApplication::sendEvent(&w, &e);
  };
  mouse(control, QEvent::MouseMove, QPointF(3, 3), Qt::NoButton);
  for (QWidget* list : {static_cast<QWidget*>(&control.cmbView), static_cast<QWidget*>(&control.cmbViewMode)}) {
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(list, &down);
  }
  const QPointF corner(100, 26);  // "Top Front Right (NW)"
  mouse(control.p, QEvent::MouseMove, corner, Qt::NoButton);
  mouse(control.p, QEvent::MouseButtonPress, corner, Qt::LeftButton);
  mouse(control.p, QEvent::MouseButtonRelease, corner, Qt::LeftButton);
}

// With its place stored, the view control is up from the start of the show. A view chosen in it
// while the show still starts (the launcher starting the viewer, the viewer's start awaited, the
// display sets being made), in a first and a later show, raises no message and changes nothing:
// the controls wait with the toolbar's; the view control stays, the option to show it stays on,
// and a view chosen once the clash is shown is stored and applied.
TEST_F(ClashToolBarShow, AViewChosenWhileTheShowStartsWaitsForTheClash) {
  const ScopedEnv appData("APPDATA", Win(MakeScratchDir("appdata")));
  WriteIniValue(GetConfigIniFile(), "frmViewControl", "Left", "3000");
  WriteIniValue(GetConfigIniFile(), "frmViewControl", "Top", "2250");
  Option("View", "2");
  Option("ViewMode", "1");
  const auto stored = [](const char* key) { return GetIniValue(GetUserIniFile(), "OptionsDEMO", key, "-", true); };
  struct Moment {
    const char* name;
    std::function<bool()> now;
  };
  const Moment moments[] = {
      {"the launcher starting the viewer", [] { return Running("revlaunch.exe") > 0 && gReviewPID <= 0; }},
      {"the viewer's start awaited", [] { return gReviewPID > 0 && !Journaled(gReviewPID, "ready"); }},
      {"the display sets being made", [] { return Journaled(gReviewPID, "FindDisplaySet"); }},
  };
  Knobs("start_delay_ms=1500");
  gSPRStartWaitMs = 200;
  for (const char* show : {"first show", "later show"}) {
    SCOPED_TRACE(show);
    boxes_.clear();
    std::vector<std::string> chosen;
    SetPumpHandler(
        [&] {
          QApplication::processEvents();
          for (const Moment& m : moments) {
            if (std::find(chosen.begin(), chosen.end(), m.name) != chosen.end() || !m.now()) continue;
            chosen.push_back(m.name);
            ChooseViewsAsAUser();
          }
        },
        [] { return true; });
    Show();
    ui::InstallPump();
    EXPECT_EQ(chosen.size(), std::size(moments));
    EXPECT_TRUE(boxes_.empty()) << boxes_.front().prompt;
    ASSERT_TRUE(IsViewerActive());
    auto& control = ui::FormObjectAs<frmViewControl>("frmViewControl");
    EXPECT_TRUE(control.IsLoaded() && control.isVisible());
    // A failure's unload would be taken for the user closing it by the watchdog's next rounds.
    PumpEventsUntil([&] { return stored("ShowViewControl") != "1"; }, 10 * kToolBarWatchdogMs);
    EXPECT_TRUE(IsFormLoaded("frmViewControl"));
    EXPECT_EQ(stored("ShowViewControl"), "1");
    EXPECT_EQ(stored("View") + " " + stored("ViewMode"), "2 1");
    EXPECT_EQ(Bar().ViewControlShown, "1");
    ASSERT_TRUE(control.cmbView.isEnabled() && control.cmbViewMode.isEnabled());

    const size_t turned = ViewerJournalCount(gReviewPID, "ViewDblWrite");
    ChooseViewsAsAUser();
    EXPECT_TRUE(boxes_.empty()) << boxes_.front().prompt;
    EXPECT_EQ(stored("View") + " " + stored("ViewMode"), "7 2");
    EXPECT_GT(ViewerJournalCount(gReviewPID, "ViewDblWrite"), turned);
    Option("View", "2");
    Option("ViewMode", "1");
    Bar().close();
    EXPECT_TRUE(PumpEventsUntil([] { return Running("spr.exe") == 0; }, 20000));
  }
}

}  // namespace
