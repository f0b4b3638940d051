// The clash toolbar showing a clash through the launcher and the review viewer program, closed by
// the user at moments of the show that the viewer's knobs and the open's waits hold open.
#include <QApplication>
#include <QElapsedTimer>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "clashstore/OpenProject.h"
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
#include "viewer/ToolBarHost.h"
#include "viewer/ViewerForms.h"
#include "viewer/frmClashToolBar.h"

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

}  // namespace
