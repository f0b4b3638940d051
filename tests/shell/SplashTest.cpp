/*
 * Runs whole start-ups with the splash window and checks whether it is seen, how long it stays and
 * what opens after it. The tests set the splash interval through shared globals, start a clock
 * before the run and record the opening time from the Loaded signal of the next window. Run
 * returns while the splash timer is still pending, so what follows the splash is awaited by
 * pumping events.
 */
#include <QEvent>
#include <QObject>

#include "platform/runtime/Pump.h"
#include "tests/shell/ShellTestSupport.h"

using namespace qm;

namespace {

// Counts the times a widget became visible.
class ShowCounter : public QObject {
 public:
  int shown = 0;
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Show) ++shown;
    return QObject::eventFilter(o, e);
  }
};

class SplashTest : public qm::test::ShellFixture {
 protected:
  frmSplash& Splash() { return ui::FormObjectAs<frmSplash>("frmSplash"); }
};

}  // namespace

TEST_F(SplashTest, BatchRunNeverShowsTheSplashAndOpensTheCheckWindowAfterTheMinimum) {
  // Installed before the run, because a splash that was shown and hidden again would pass the
  // isVisible check below but still be counted here.
  ShowCounter counter;
  Splash().installEventFilter(&counter);
  gSplashBatchMs = 400;
  QElapsedTimer sinceStart;
  sinceStart.start();
  bool checkSeen = false;
  qint64 openedAfter = -1;
  QObject::connect(&ui::FormObject("frmCheck"), &ui::Form::Loaded, [&] {
    checkSeen = true;
    openedAfter = sinceStart.elapsed();
  });
  Run("/Mode check /batch");
  ASSERT_EQ(GetStartupErrorNumber(), 0);
  EXPECT_TRUE(Splash().IsLoaded());
  EXPECT_FALSE(Splash().isVisible());
  // The unattended check window closes itself and the run ends.
  ASSERT_TRUE(PumpUntil([&] { return !ends.empty(); }));
  EXPECT_TRUE(checkSeen);
  EXPECT_GE(openedAfter, 400 * 9 / 10);  // timers may fire a little early, never much
  EXPECT_EQ(counter.shown, 0);
  EXPECT_EQ(ends, std::vector<bool>{false});
  EXPECT_NE(LogText().find("Quellmark successfully unloaded"), std::string::npos);
}

TEST_F(SplashTest, InteractiveSplashIsCentredTopMostAndStaysTheMinimum) {
  QElapsedTimer sinceStart;
  sinceStart.start();
  qint64 openedAfter = -1;
  QObject::connect(&ui::FormObject("frmQuellmgr"), &ui::Form::Loaded, [&] { openedAfter = sinceStart.elapsed(); });
  Run("");
  ASSERT_EQ(GetStartupErrorNumber(), 0);
  // The reference stays usable after the splash has closed: unloading ends the loaded state, not
  // the object, so IsLoaded can still be asked of it further down.
  frmSplash& s = Splash();
  EXPECT_TRUE(s.isVisible());
  EXPECT_TRUE(s.TopMost());
  EXPECT_NEAR(s.Left(), (ui::Screen::Width() - s.Width()) / 2, 15);
  EXPECT_NEAR(s.Top(), (ui::Screen::Height() - s.Height()) / 2, 15);
  EXPECT_EQ(s.lblVersion.Caption(), "Version " + GetFileVersionString("", false));
  EXPECT_EQ(s.lblText.Caption(), "Execution mode: 'APPROVE'");
  ASSERT_TRUE(PumpUntil([] { return IsMainWindowUp("frmQuellmgr"); }));
  EXPECT_GE(openedAfter, gSplashInteractiveMs * 9 / 10);
  EXPECT_FALSE(s.IsLoaded());
  EXPECT_EQ(ui::FormObject("frmQuellmgr").FindControl("UniCaption1")->Caption(),
            "Brelwick Quellmark [Approval Module]");
}

TEST_F(SplashTest, SlowStartUpStillOpensTheMainWindow) {
  gSplashInteractiveMs = 50;
  // Every pump point of start-up takes longer than the splash's whole interval.
  SetPumpHandler([] {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 150) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  });
  Run("");
  ui::InstallPump();
  ASSERT_EQ(GetStartupErrorNumber(), 0);
  EXPECT_TRUE(PumpUntil([] { return IsMainWindowUp("frmQuellmgr"); }));
}

TEST_F(SplashTest, ForceUnloadOpensNothingAnyOtherUnloadOpensTheMainWindowAtOnce) {
  gExecutionMode = 0;
  frmSplash& s = Splash();
  s.Load();
  s.ArmTimer();
  s.ForceUnload();
  EXPECT_FALSE(s.IsLoaded());
  // The condition is never true, so this waits out the whole interval plus 300 ms. A timer that
  // survived ForceUnload would have opened the main window by then.
  PumpUntil([] { return false; }, gSplashInteractiveMs + 300);
  EXPECT_TRUE(ui::Forms().empty());

  // Closed while armed: the main window opens at once; the timer shows it once more, harmlessly.
  gSplashInteractiveMs = 300;
  s.Load();
  s.Show(false);
  s.ArmTimer();
  s.Unload();
  EXPECT_TRUE(ui::FormObject("frmQuellmgr").IsLoaded());
  EXPECT_EQ(s.Timer1.Interval(), 0);
  EXPECT_EQ(ui::Forms().size(), 1u);
}

TEST_F(SplashTest, StatusLinesOfStartUpShowInTheSplash) {
  // 100 seconds outlast the test, so the label can still be read after Run. The closing
  // ForceUnload then drops the splash without opening the main window.
  gSplashInteractiveMs = 100000;  // keep it up
  Run("/Project P7");
  EXPECT_EQ(Splash().lblText.Caption(), "PDS-Project: 'P7'");
  WriteStatus("Another line");
  EXPECT_EQ(Splash().lblText.Caption(), "Another line");
  Splash().ForceUnload();
}
