#include <gtest/gtest.h>

#include <unistd.h>
#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QElapsedTimer>
#include <QWindow>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "core/INIFileModule.h"
#include "core/WindowHelpers.h"
#include "platform/fs/Path.h"
#include "platform/fs/Site.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Number.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "platform/ui/WinApi.h"
#include "platform/ui/WindowRecords.h"
#include "tests/support/TestEnv.h"
#include "tests/support/SettledFrames.h"
#include "tests/support/VirtualDisplay.h"
#include "tests/support/WindowManagerAsks.h"

namespace qm {
namespace {

using namespace qm::ui;

class WindowHelpersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::SetTwipsPerPixel(15);  // the positions below are those of the design scale
    EnsureApplication();
    ini = fs::ToWindowsPath(test::MakeScratchDir("cfg") / "Config.ini");
  }
  std::string Get(const std::string& section, const std::string& key) {
    return GetIniValue(ini, section, key, std::nullopt);
  }
  std::string ini;
};

TEST_F(WindowHelpersTest, IsFormLoadedTrimsAndIgnoresCase) {
  Form f("frmOptions");
  EXPECT_FALSE(IsFormLoaded("frmOptions"));
  f.Load();
  EXPECT_TRUE(IsFormLoaded("  FRMoptions "));
  EXPECT_FALSE(IsFormLoaded("frmOpt"));
  f.Unload();
  EXPECT_FALSE(IsFormLoaded("frmOptions"));
}

TEST_F(WindowHelpersTest, SaveWritesWhatTheStateAndBorderAllow) {
  Form f("frmMain");
  f.Show();
  f.Move(1500, 750, 6000, 4500);
  SaveFormPosition(f, ini);
  EXPECT_EQ(Get("frmMain", "WindowState"), "0");
  EXPECT_EQ(Get("frmMain", "Top"), "750");
  EXPECT_EQ(Get("frmMain", "Left"), "1500");
  EXPECT_EQ(Get("frmMain", "Height"), "4500");
  EXPECT_EQ(Get("frmMain", "Width"), "6000");

  Form d("frmDialog");
  d.SetBorderStyle(kBorderFixedDialog);
  d.Show();
  d.Move(300, 450, 3000, 1500);
  SaveFormPosition(d, ini);
  EXPECT_EQ(Get("frmDialog", "Top"), "450");
  EXPECT_EQ(GetIniValue(ini, "frmDialog", std::nullopt, std::nullopt, false), "WindowState;Top;Left");

  // Maximised: the state and the normal place it goes back to.
  Form m("frmMax");
  m.Show();
  m.Move(1500, 750, 6000, 4500);
  m.SetWindowState(kStateMaximized);
  QApplication::processEvents();
  ASSERT_GT(m.Width(), 6000);
  SaveFormPosition(m, ini);
  EXPECT_EQ(GetIniValue(ini, "frmMax", std::nullopt, std::nullopt, false), "WindowState;Top;Left;Height;Width");
  EXPECT_EQ(Get("frmMax", "WindowState"), "2");
  EXPECT_EQ(Get("frmMax", "Top"), "750");
  EXPECT_EQ(Get("frmMax", "Left"), "1500");
  EXPECT_EQ(Get("frmMax", "Height"), "4500");
  EXPECT_EQ(Get("frmMax", "Width"), "6000");

  Form n("frmMin");
  n.Show();
  n.SetWindowState(kStateMinimized);
  SaveFormPosition(n, ini);
  EXPECT_EQ(GetIniValue(ini, "frmMin", std::nullopt, std::nullopt, false), "");
}

TEST_F(WindowHelpersTest, RestoreAppliesTheScreenRules) {
  const double sw = Screen::Width(), sh = Screen::Height();
  ASSERT_GT(sw, 3000);
  struct Case {
    const char* top;
    const char* left;
    std::string height, width;
    double wantTop, wantLeft, wantHeight, wantWidth;
  } cases[] = {
      {"750", "1500", "3000", "4500", 750, 1500, 3000, 4500},
      {"0", "abc", "", "", 0, 0, 1500, 1500},       // 0 and text restore 0
      {"-100", "-5", "x", "-1", 0, 0, 1500, 1500},  // negative restores 0
      {"1500", "1500", std::to_string(static_cast<int>(sh) - 1500), std::to_string(static_cast<int>(sw) - 1500 + 150),
       1500, 1500, sh - 1500, sw - 1500 + 150},  // width may end 150 twips past the edge
      {"1500", "1500", std::to_string(static_cast<int>(sh) - 1500 + 1),
       std::to_string(static_cast<int>(sw) - 1500 + 250), 1500, 1500, 1500,
       1500},  // 1 twip too high, 250 twips too wide
  };
  for (const auto& c : cases) {
    Form f("frmPos");
    f.Show();
    f.Move(600, 600, 1500, 1500);
    WriteIniValue(ini, "frmPos", "WindowState", "0");
    WriteIniValue(ini, "frmPos", "Top", c.top);
    WriteIniValue(ini, "frmPos", "Left", c.left);
    WriteIniValue(ini, "frmPos", "Height", c.height);
    WriteIniValue(ini, "frmPos", "Width", c.width);
    RestoreFormPosition(f, ini);
    EXPECT_EQ(f.Top(), c.wantTop) << c.top;
    EXPECT_EQ(f.Left(), c.wantLeft) << c.left;
    EXPECT_EQ(f.Height(), c.wantHeight) << c.height;
    EXPECT_EQ(f.Width(), c.wantWidth) << c.width;
  }
}

TEST_F(WindowHelpersTest, RestoreTopBeyondScreenMaximisedFixedAndMissingFile) {
  const double sh = Screen::Height();
  Form f("frmPos");
  f.Show();
  f.Move(600, 600, 1500, 1500);
  WriteIniValue(ini, "frmPos", "Top", std::to_string(static_cast<int>(sh)));
  RestoreFormPosition(f, ini);
  EXPECT_EQ(f.Top(), 600);  // at the screen height: not applied

  // Maximised: the stored place is the one the form comes back to when it is made normal.
  WriteIniValue(ini, "frmPos", "WindowState", "2");
  WriteIniValue(ini, "frmPos", "Left", "3000");
  RestoreFormPosition(f, ini);
  EXPECT_EQ(f.WindowState(), kStateMaximized);
  f.SetWindowState(kStateNormal);
  EXPECT_EQ(f.Left(), 3000);
  EXPECT_EQ(f.Top(), 600);

  // A fixed border restores only top and left.
  Form d("frmFixed");
  d.SetBorderStyle(kBorderFixedSingle);
  d.Show();
  d.Move(600, 600, 1500, 1500);
  WriteIniValue(ini, "frmFixed", "Top", "900");
  WriteIniValue(ini, "frmFixed", "Height", "3000");
  RestoreFormPosition(d, ini);
  EXPECT_EQ(d.Top(), 900);
  EXPECT_EQ(d.Height(), 1500);

  // A missing file: every value defaults to the current one.
  Form g("frmNone");
  g.Show();
  g.Move(600, 750, 1500, 1200);
  RestoreFormPosition(g, "C:\\missing\\Config.ini");
  EXPECT_EQ(g.Top(), 750);
  EXPECT_EQ(g.Left(), 600);
  EXPECT_EQ(g.Height(), 1200);
}

TEST_F(WindowHelpersTest, PerUserConfigIniForms) {
  const auto appData = test::MakeScratchDir("appdata");
  const std::string config = fs::ToWindowsPath(appData) + "\\Brelwick\\Quellmark\\Config.ini";
  Form f("frmUser");
  f.Show();
  f.Move(1500, 750, 6000, 4500);
  {
    test::ScopedEnv env("APPDATA", fs::ToWindowsPath(appData));
    SaveFormPosition(f);
    EXPECT_EQ(GetIniValue(config, "frmUser", "Left", std::nullopt), "1500");
    EXPECT_EQ(GetIniValue(config, "frmUser", "Width", std::nullopt), "6000");
    f.Move(600, 600, 1500, 1500);
    RestoreFormPosition(f);
    EXPECT_EQ(f.Left(), 1500);
    EXPECT_EQ(f.Height(), 4500);
  }
  // Without a configuration folder: saving raises its error, restoring leaves the form alone.
  test::ScopedEnv noAppData("APPDATA", "");
  test::ScopedEnv noProfile("USERPROFILE", "");
  f.Move(600, 600, 1500, 1500);
  try {
    SaveFormPosition(f);
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), 1);
    EXPECT_EQ(e.Source().rfind("GetConfigDir", 0), 0u) << e.Source();
  }
  RestoreFormPosition(f);
  EXPECT_EQ(f.Top(), 600);
  EXPECT_EQ(f.Left(), 600);
  EXPECT_EQ(f.Width(), 1500);
  f.SetWindowState(kStateMinimized);
  SaveFormPosition(f);  // a minimised form writes nothing, so asks for no file
}

TEST_F(WindowHelpersTest, FindWindowByTitleOwnFormsAndRecords) {
  Form a("frmA"), b("frmB");
  a.SetCaption("SmartPlant Review - Plant A");
  b.SetCaption("smartplant review");
  a.Load();
  b.Load();
  EXPECT_EQ(FindWindowByTitle("SmartPlant Review*"), a.hWnd());
  EXPECT_EQ(FindWindowByTitle("smartplant*"), b.hWnd());
  EXPECT_EQ(FindWindowByTitle("Nothing*"), 0);
  EXPECT_EQ(FindWindowByTitle("[a"), 0);  // an invalid pattern is no match

  // A window of another program, seen through its record; records of ended processes are not.
  const WindowHandle foreign = (static_cast<WindowHandle>(::getppid()) << 24) | 7;
  PublishWindow(foreign, "Review Viewer #1 [Plant]");
  test::WriteFile(site::RunDir() / "windows" / "1.win", "handle=1\npid=999999999\ntopmost=0\ntitle=Review Viewer #0\n");
  EXPECT_EQ(FindWindowByTitle("Review Viewer [#]#*"), foreign);
  EXPECT_EQ(FindWindowByTitle("Review Viewer [#]0"), 0);
  EXPECT_EQ(SetWindowTopMost(foreign, true), 1);
  bool top = false;
  for (const auto& r : ListWindowRecords())
    if (r.handle == foreign) top = r.topMost;
  EXPECT_TRUE(top);
  WithdrawWindow(foreign);
  EXPECT_EQ(FindWindowByTitle("Review Viewer*"), 0);
}

TEST_F(WindowHelpersTest, TopMostAndCloseBox) {
  Form f("frmSave");
  f.Show();
  EXPECT_EQ(SetWindowTopMost(f.hWnd(), true), 1);
  EXPECT_TRUE(f.TopMost());
  EXPECT_TRUE(f.isVisible());
  EXPECT_EQ(SetWindowTopMost(f.hWnd(), false), 1);
  EXPECT_FALSE(f.TopMost());
  EXPECT_EQ(SetWindowTopMost(12345, true), 0);

  DisableXButton(f);
  EXPECT_FALSE(f.CloseBoxEnabled());
  EXPECT_FALSE(f.windowFlags().testFlag(Qt::WindowCloseButtonHint));
  EXPECT_TRUE(f.isVisible());
}

// Own forms under a window manager. The program's windows live on the display until the program
// ends, so it is made once, before the application, and never ended (the program's children are
// ended at its exit).
class WindowHelpersOnTheScreen : public WindowHelpersTest {
 protected:
  using Frame = test::ScreenFrame;
  // Who frames the windows: a window manager with frames, one that draws none, or none at all.
  enum class Manager { Framed, Unframed, None };
  virtual Manager Kind() const { return Manager::Framed; }

  void SetUp() override {
    if (!QCoreApplication::instance()) {
      screen_ = new test::VirtualDisplay("1600x1000x24");
      using Frames = test::VirtualDisplay::Frames;
      managed_ = screen_->Available() &&
                 (Kind() == Manager::None ||
                  screen_->StartWindowManager(Kind() == Manager::Framed ? Frames::Decorated : Frames::None));
    }
    WindowHelpersTest::SetUp();
    if (!screen_ || !screen_->Available())
      GTEST_SKIP() << "Xvfb is not installed, or the program has windows elsewhere";
    ASSERT_TRUE(managed_) << "openbox or xprop is missing (scripts/setup-deps)";
  }
  // The form's frame once it is where the program has it and has not moved for a while.
  Frame Settled(const std::string& title, const Form& form) const {
    const auto f = test::SettledFrame(title, &form);
    EXPECT_TRUE(f) << "no window " << title;
    return f.value_or(Frame{});
  }
  // The form's frame once it has left `from` and settled.
  Frame SettledAway(const std::string& title, const Form& form, const Frame& from) const {
    const auto f = test::SettledFrameAway(title, &form, from);
    EXPECT_TRUE(f) << "no window " << title;
    return f.value_or(Frame{});
  }
  // Shows the form, 400 x 300 inside its frame at (150, 120), and `afterMs` after it settled has the
  // window manager move it to (x, y) as another program asks it to: the settled frames before and
  // after the move.
  // `topmost`: made topmost once shown, as the tool windows are.
  std::pair<Frame, Frame> ShowAndMove(Form& f, const std::string& title, int x, int y, int afterMs = 0,
                                      bool topmost = false) const {
    f.SetCaption(title);
    f.Load();
    f.Move(150 * 15, 120 * 15, 400 * 15, 300 * 15);
    f.Show();
    Frame shown = Settled(title, f);
    if (topmost) {
      f.SetTopMost(true);
      shown = Settled(title, f);
    }
    EXPECT_EQ(f.Left(), shown[0] * 15) << Text(shown);
    EXPECT_EQ(f.Top(), shown[1] * 15) << Text(shown);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < afterMs) QApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_TRUE(screen_->MoveWindow(title, x, y));
    const Frame moved = SettledAway(title, f, shown);
    EXPECT_NE(moved, shown) << "the window manager did not move the form";
    return {shown, moved};
  }
  // Runs the program's events until the X server has the window's frame with its top-left corner at
  // `at`, then for `moreMs`: false when it does not get there.
  bool ServerHasItAt(const std::string& title, const QPoint& at, int moreMs) const {
    QElapsedTimer clock;
    clock.start();
    auto there = [&] {
      const auto f = screen_->Frame(title);
      return f && (*f)[0] == at.x() && (*f)[1] == at.y();
    };
    while (!there() && clock.elapsed() < kReachMs) QApplication::processEvents(QEventLoop::AllEvents, 20);
    if (!there()) return false;
    clock.restart();
    while (clock.elapsed() < moreMs) QApplication::processEvents(QEventLoop::AllEvents, 5);
    return true;
  }
  static constexpr int kReachMs = 15000;
  // Makes the form, opened maximised from Left=3000 Top=2250 Width=9000 Height=6000, normal: it
  // comes back to that place and size.
  void ExpectMadeNormalAtTheStoredPlace(Form& f, const std::string& title) const {
    f.SetWindowState(kStateNormal);
    const Frame normal = Settled(title, f);
    EXPECT_EQ(normal[0], 200) << Text(normal);
    EXPECT_EQ(normal[1], 150) << Text(normal);
    EXPECT_EQ(f.Width(), 9000);
    EXPECT_EQ(f.Height(), 6000);
  }
  // Places the form's normal frame as a saved layout does.
  static void PlaceNormal(const Form& f, const RECT& r) {
    WINDOWPLACEMENT wp;
    ASSERT_NE(GetWindowPlacement(f.hWnd(), wp), 0);
    wp.showCmd = SW_SHOWNORMAL;
    wp.rcNormalPosition = r;
    ASSERT_NE(SetWindowPlacement(f.hWnd(), wp), 0);
  }
  static RECT Normal(const Form& f) {
    WINDOWPLACEMENT wp;
    EXPECT_NE(GetWindowPlacement(f.hWnd(), wp), 0);
    return wp.rcNormalPosition;
  }
  static std::string Text(const RECT& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
  }
  static std::string Text(const Frame& f) { return Text(RECT{f[0], f[1], f[2], f[3]}); }

  static inline test::VirtualDisplay* screen_ = nullptr;
  static inline bool managed_ = false;
};

// A maximised form's normal place, read and put back three times, stays the same, and the form comes
// back there.
TEST_F(WindowHelpersOnTheScreen, AMaximisedFormKeepsItsNormalPlaceWhenReadAndRestored) {
  Form f("frmPlaced");
  f.SetCaption("Placed form");
  f.Load();
  const RECT placed{137, 91, 737, 571};
  PlaceNormal(f, placed);
  WINDOWPLACEMENT wp;
  f.Show();
  EXPECT_EQ(Settled("Placed form", f), (Frame{137, 91, 737, 571}));
  ShowWindow(f.hWnd(), SW_SHOWMAXIMIZED);
  Settled("Placed form", f);
  for (int round = 1; round <= 3; ++round) {
    ASSERT_NE(GetWindowPlacement(f.hWnd(), wp), 0);
    EXPECT_EQ(Text(wp.rcNormalPosition), Text(placed)) << "round " << round;
    EXPECT_EQ(wp.showCmd, static_cast<uint32_t>(SW_SHOWMAXIMIZED));
    ASSERT_NE(SetWindowPlacement(f.hWnd(), wp), 0);
    Settled("Placed form", f);
  }
  ShowWindow(f.hWnd(), SW_SHOWNORMAL);
  EXPECT_EQ(Settled("Placed form", f), (Frame{137, 91, 737, 571}));
  EXPECT_EQ(Text(Normal(f)), Text(placed));
}

// A form made topmost right after its first show, while the window manager is still framing it
// (the clash toolbar at its start), keeps the frame it was placed at.
TEST_F(WindowHelpersOnTheScreen, AFormMadeTopmostRightAfterItsFirstShowKeepsItsFrame) {
  Form main("frmFramedFirst");
  main.SetCaption("Framed first");
  main.Load();
  main.Show();
  Settled("Framed first", main);
  Form f("frmTopmost");
  f.SetCaption("Topmost form");
  f.Load();
  PlaceNormal(f, RECT{137, 491, 737, 771});
  f.Show();
  QApplication::processEvents();
  f.SetTopMost(true);
  EXPECT_EQ(Settled("Topmost form", f), (Frame{137, 491, 737, 771}));
  EXPECT_EQ(Text(Normal(f)), Text(RECT{137, 491, 737, 771}));
  f.Unload();
  main.Unload();
}

// A dialog still at its design place, the screen's corner, opens with its frame centred on its
// owner's, also once another window of the program was framed.
TEST_F(WindowHelpersOnTheScreen, ADialogAtItsDesignPlaceOpensCentredOnItsOwner) {
  Form owner("frmOwner");
  owner.SetCaption("Owner form");
  owner.Load();
  PlaceNormal(owner, RECT{137, 91, 937, 691});
  owner.Show();
  const Frame o = Settled("Owner form", owner);
  Form dialog("frmDialog");
  dialog.SetCaption("Centred dialog");
  dialog.Load();
  dialog.Move(0, 0, 6000, 2900);
  dialog.Show(false, &owner);
  const Frame d = Settled("Centred dialog", dialog);
  EXPECT_NEAR((d[0] + d[2]) / 2, (o[0] + o[2]) / 2, 1) << d[0] << "," << d[1] << "," << d[2] << "," << d[3];
  EXPECT_NEAR((d[1] + d[3]) / 2, (o[1] + o[3]) / 2, 1) << d[0] << "," << d[1] << "," << d[2] << "," << d[3];
  dialog.Unload();
  owner.Unload();
}

// A form that opens maximised, as its stored state says, comes back to its stored normal place and
// size when it is made normal, and stores that place again.
TEST_F(WindowHelpersOnTheScreen, AFormStartedMaximisedComesBackToItsStoredPlace) {
  for (const auto& [key, value] : std::map<std::string, std::string>{
           {"WindowState", "2"}, {"Left", "3000"}, {"Top", "2250"}, {"Width", "9000"}, {"Height", "6000"}})
    WriteIniValue(ini, "frmStored", key, value);
  Form f("frmStored");
  f.SetCaption("Stored form");
  f.Load();
  RestoreFormPosition(f, ini);
  f.Show();
  Settled("Stored form", f);
  ASSERT_EQ(f.WindowState(), kStateMaximized);
  ExpectMadeNormalAtTheStoredPlace(f, "Stored form");
  SaveFormPosition(f, ini);
  EXPECT_EQ(Get("frmStored", "WindowState"), "0");
  EXPECT_EQ(Get("frmStored", "Left"), "3000");
  EXPECT_EQ(Get("frmStored", "Top"), "2250");
  EXPECT_EQ(Get("frmStored", "Width"), "9000");
  EXPECT_EQ(Get("frmStored", "Height"), "6000");
}

// A form kept maximised session after session, never made normal, stores the normal place and size
// it was restored with each time, and made normal at last comes back there.
TEST_F(WindowHelpersOnTheScreen, AFormKeptMaximisedKeepsItsStoredNormalPlaceAndSize) {
  const std::map<std::string, std::string> stored{
      {"WindowState", "2"}, {"Left", "3000"}, {"Top", "2250"}, {"Width", "9000"}, {"Height", "6000"}};
  for (const auto& [key, value] : stored) WriteIniValue(ini, "frmKeptMaximised", key, value);
  for (int session = 1; session <= 3; ++session) {
    Form f("frmKeptMaximised");
    f.SetCaption("Kept maximised");
    f.Load();
    RestoreFormPosition(f, ini);
    f.Show();
    Settled("Kept maximised", f);
    ASSERT_EQ(f.WindowState(), kStateMaximized) << "session " << session;
    if (session < 3) {
      SaveFormPosition(f, ini);
      f.Unload();
      for (const auto& [key, value] : stored)
        EXPECT_EQ(Get("frmKeptMaximised", key), value) << key << ", session " << session;
      continue;
    }
    ExpectMadeNormalAtTheStoredPlace(f, "Kept maximised");
    f.Unload();
  }
}

// A form larger than the screen (1600 x 1000) is made to fit it, but never narrower than its least
// width: its frame then begins at the screen's left edge.
TEST_F(WindowHelpersOnTheScreen, AFormLargerThanTheScreenFitsItAboveItsLeastSize) {
  Form f("frmLarge");
  f.SetCaption("Large form");
  f.Load();
  f.setMinimumSize(1700, 200);
  f.Move(100 * 15, 50 * 15, 2000 * 15, 1200 * 15);
  f.Show();
  const Frame frame = Settled("Large form", f);
  EXPECT_EQ(frame[0], 0) << Text(frame);
  EXPECT_EQ(frame[1], 0) << Text(frame);
  EXPECT_EQ(frame[3], 1000) << Text(frame);
  EXPECT_EQ(f.width(), 1700);
  f.Unload();
}

// Forms of each fixed border, side by side, have the size the program gives them, hidden or shown,
// by their size or by a placement: the window manager offers neither maximising nor resizing them,
// and a maximise asked of one (of the manager, on a double click on its title, by the program) leaves
// it normal at that size and place. A sizable form is maximised.
TEST_F(WindowHelpersOnTheScreen, AFixedBorderFormKeepsTheSizeTheProgramGivesIt) {
  const std::pair<int, const char*> borders[] = {{kBorderFixedSingle, "Fixed single"},
                                                 {kBorderFixedDialog, "Fixed dialog"},
                                                 {kBorderFixedToolWindow, "Fixed tool window"}};
  std::vector<std::unique_ptr<Form>> forms;
  std::map<std::string, test::ShownWindow> shown;
  for (const auto& [border, title] : borders) {
    forms.push_back(std::make_unique<Form>("frmBorder"));
    Form& f = *forms.back();
    f.SetBorderStyle(border);
    f.SetCaption(title);
    f.Load();
    shown[title] = {title, &f};
  }
  // Each in a column of its own, at (column, 120), 400 x 300 inside its frame.
  const auto column = [](size_t i) { return 60 + 520 * static_cast<int>(i); };
  for (size_t i = 0; i < forms.size(); ++i) {
    forms[i]->Move(column(i) * 15, 120 * 15, 400 * 15, 300 * 15);
    forms[i]->Show();
  }
  const auto frames = [&] { return test::SettledFrames(shown); };
  const auto first = frames();
  const auto expectEach = [&](const std::function<void(size_t, Form&, const std::string&)>& expect) {
    for (size_t i = 0; i < forms.size(); ++i) {
      SCOPED_TRACE(borders[i].second);
      expect(i, *forms[i], borders[i].second);
    }
  };
  // The frame's margins, the same for each size.
  const auto margins = [&](const std::string& title) {
    const Frame frame = first.at(title);
    return QSize(frame[2] - frame[0] - 400, frame[3] - frame[1] - 300);
  };
  expectEach([&](size_t, Form& f, const std::string&) {
    EXPECT_FALSE(test::Offers(f, "MAXIMIZE"));
    EXPECT_FALSE(test::Offers(f, "RESIZE"));
    EXPECT_TRUE(test::Offers(f, "MOVE"));
  });
  // Sized by the program while shown, while hidden, and by a placement of the frame.
  const auto expectSized = [&](const QSize& size, const char* how) {
    const auto now = frames();
    expectEach([&](size_t, Form& f, const std::string& title) {
      SCOPED_TRACE(how);
      EXPECT_EQ(f.size(), size);
      const Frame frame = now.at(title);
      EXPECT_EQ(QSize(frame[2] - frame[0], frame[3] - frame[1]), size + margins(title)) << Text(frame);
      EXPECT_FALSE(test::Offers(f, "RESIZE"));
    });
  };
  for (const auto& f : forms) {
    f->SetWidth(500 * 15);
    f->SetHeight(320 * 15);
  }
  expectSized({500, 320}, "shown");
  for (size_t i = 0; i < forms.size(); ++i) {
    forms[i]->Hide();
    forms[i]->Move(column(i) * 15, 120 * 15, 360 * 15, 280 * 15);
    forms[i]->Show();
  }
  expectSized({360, 280}, "hidden");
  std::vector<RECT> placed;
  for (size_t i = 0; i < forms.size(); ++i) {
    const QSize m = margins(borders[i].second);
    placed.push_back(RECT{column(i), 140, column(i) + 420 + m.width(), 140 + 310 + m.height()});
    PlaceNormal(*forms[i], placed.back());
  }
  expectSized({420, 310}, "placed");
  ASSERT_FALSE(HasFailure());

  const std::pair<const char*, std::function<void(Form&, const std::string&)>> asks[] = {
      {"asked of the window manager", [](Form& f, const std::string&) { test::AskMaximised(f); }},
      {"title double-clicked",
       [&](Form&, const std::string& title) { EXPECT_TRUE(screen_->DoubleClickTitle(title)); }},
      {"by the program", [](Form& f, const std::string&) { f.SetWindowState(kStateMaximized); }},
  };
  for (const auto& [way, ask] : asks) {
    SCOPED_TRACE(way);
    expectEach([&](size_t, Form& f, const std::string& title) { ask(f, title); });
    // Nothing is to move: the frames as the window manager has them once it took in the asks.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 700) QApplication::processEvents(QEventLoop::AllEvents, 20);
    expectEach([&](size_t i, Form& f, const std::string& title) {
      EXPECT_EQ(Text(screen_->Frame(title).value_or(Frame{})), Text(placed[i]));
      EXPECT_EQ(f.WindowState(), kStateNormal);
      EXPECT_FALSE(test::MaximisedByTheManager(f));
      EXPECT_EQ(f.size(), QSize(420, 310));
    });
  }
  for (const auto& f : forms) f->Unload();

  Form sizable("frmSizable");
  sizable.SetCaption("Sizable");
  sizable.Load();
  sizable.Move(150 * 15, 120 * 15, 400 * 15, 300 * 15);
  sizable.Show();
  const Frame normal = Settled("Sizable", sizable);
  EXPECT_TRUE(test::Offers(sizable, "MAXIMIZE"));
  EXPECT_TRUE(test::Offers(sizable, "RESIZE"));
  test::AskMaximised(sizable);
  const Frame maximised = SettledAway("Sizable", sizable, normal);
  EXPECT_EQ(sizable.WindowState(), kStateMaximized);
  EXPECT_TRUE(test::MaximisedByTheManager(sizable));
  EXPECT_GT(maximised[2] - maximised[0], 1500) << Text(maximised);
  sizable.Unload();
}

// A form of a fixed border stored as maximised, as earlier versions stored it, opens normal at its
// own size at its stored place, and stores that.
TEST_F(WindowHelpersOnTheScreen, AFixedBorderFormStoredMaximisedOpensAtItsSizeAndStoredPlace) {
  const std::pair<int, const char*> borders[] = {{kBorderFixedSingle, "Stored fixed single"},
                                                 {kBorderFixedDialog, "Stored fixed dialog"},
                                                 {kBorderFixedToolWindow, "Stored fixed tool window"}};
  for (const auto& [border, title] : borders) {
    SCOPED_TRACE(title);
    for (const auto& [key, value] : std::map<std::string, std::string>{
             {"WindowState", "2"}, {"Left", "3000"}, {"Top", "2250"}, {"Width", "9000"}, {"Height", "6000"}})
      WriteIniValue(ini, "frmStoredFixed", key, value);
    Form f("frmStoredFixed");
    f.SetBorderStyle(border);
    f.SetCaption(title);
    f.Load();
    f.Move(0, 0, 400 * 15, 300 * 15);
    RestoreFormPosition(f, ini);
    f.Show();
    const Frame frame = Settled(title, f);
    EXPECT_EQ(f.WindowState(), kStateNormal);
    EXPECT_FALSE(test::MaximisedByTheManager(f));
    EXPECT_EQ(f.size(), QSize(400, 300));
    EXPECT_EQ(frame[0], 200) << Text(frame);
    EXPECT_EQ(frame[1], 150) << Text(frame);
    SaveFormPosition(f, ini);
    EXPECT_EQ(Get("frmStoredFixed", "Width"), "9000");  // no size is stored: the old one is left
    EXPECT_EQ(Get("frmStoredFixed", "WindowState"), "0");
    EXPECT_EQ(Get("frmStoredFixed", "Left"), "3000");
    EXPECT_EQ(Get("frmStoredFixed", "Top"), "2250");
    f.Unload();
  }
}

// A form moved on the screen and then maximised, by the program or by the user on its title bar,
// stores the place it was moved to beside its state: a new form restored from that file opens
// maximised and, made normal the same way, comes back there.
class FormMaximisedOnTheScreen : public WindowHelpersOnTheScreen, public ::testing::WithParamInterface<bool> {
 protected:
  // Maximised or made normal again: by the window manager on a double click on the title bar, or by
  // the program.
  void Toggle(Form& f, const std::string& title, int state) const {
    const Frame before = Settled(title, f);
    if (GetParam()) ASSERT_TRUE(screen_->DoubleClickTitle(title));
    else f.SetWindowState(state);
    SettledAway(title, f, before);
    ASSERT_EQ(f.WindowState(), state);
  }
};

TEST_P(FormMaximisedOnTheScreen, ANewFormOpensMaximisedAndComesBackToTheMovedPlace) {
  Frame moved{};
  {
    Form f("frmMaxMoved");
    moved = ShowAndMove(f, "Moved then maximised", 300, 200).second;
    ASSERT_FALSE(HasFailure());
    Toggle(f, "Moved then maximised", kStateMaximized);
    SaveFormPosition(f, ini);
    f.Unload();
  }
  EXPECT_EQ(Get("frmMaxMoved", "WindowState"), "2");
  Form g("frmMaxMoved");
  g.SetCaption("Restored maximised");
  g.Load();
  RestoreFormPosition(g, ini);
  g.Show();
  Settled("Restored maximised", g);
  ASSERT_EQ(g.WindowState(), kStateMaximized);
  Toggle(g, "Restored maximised", kStateNormal);
  EXPECT_EQ(Text(Settled("Restored maximised", g)), Text(moved));
  g.Unload();
}

INSTANTIATE_TEST_SUITE_P(By, FormMaximisedOnTheScreen, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "TheWindowManager" : "TheProgram");
                         });

// Under a window manager with frames, one that draws none, and none at all: a form that another
// program had the manager move keeps the place it was moved to in its Left and Top and its normal
// place, stores it, and comes back there after each close.
class FormMovesOnTheScreen : public WindowHelpersOnTheScreen, public ::testing::WithParamInterface<int> {
 protected:
  Manager Kind() const override { return static_cast<Manager>(GetParam()); }
};

TEST_P(FormMovesOnTheScreen, AFormMovedByTheWindowManagerKeepsThatPlace) {
  Form f("frmMoved");
  const auto [shown, moved] = ShowAndMove(f, "Moved form", 520, 410);
  ASSERT_FALSE(HasFailure());
  EXPECT_EQ(shown[0], 150) << Text(shown);
  EXPECT_EQ(shown[1], 120) << Text(shown);
  for (int round = 1; round <= 3; ++round) {
    EXPECT_EQ(f.Left(), moved[0] * 15) << "round " << round << ": " << Text(moved);
    EXPECT_EQ(f.Top(), moved[1] * 15) << "round " << round << ": " << Text(moved);
    EXPECT_EQ(Text(Normal(f)), Text(moved)) << "round " << round;
    SaveFormPosition(f, ini);
    f.Unload();
    f.Load();
    RestoreFormPosition(f, ini);
    f.Show();
    EXPECT_EQ(Settled("Moved form", f), moved) << "round " << round;
  }
  f.Unload();
}

// The manager moves a form at one of several moments right after it settled, a new form each time
// as the windows of a session: the move is kept, and the form reads back and stores that place.
TEST_P(FormMovesOnTheScreen, AFormMovedRightAfterItSettledStaysThere) {
  for (const int afterMs : {0, 50, 250}) {
    Form f("frmMovedSoon");
    const std::string title = "Moved soon " + std::to_string(afterMs);
    const auto [shown, moved] = ShowAndMove(f, title, 520, 410, afterMs);
    EXPECT_EQ(Text(Settled(title, f)), Text(moved)) << afterMs << " ms after";
    EXPECT_EQ(f.Left(), moved[0] * 15) << afterMs << " ms after: " << Text(moved);
    EXPECT_EQ(f.Top(), moved[1] * 15) << afterMs << " ms after: " << Text(moved);
    SaveFormPosition(f, ini);
    EXPECT_EQ(Get("frmMovedSoon", "Left"), std::to_string(moved[0] * 15)) << afterMs << " ms after";
    EXPECT_EQ(Get("frmMovedSoon", "Top"), std::to_string(moved[1] * 15)) << afterMs << " ms after";
    f.Unload();
  }
}

// Qt's view of the program's windows lags behind the window manager's framing, as on a busy machine:
// for a while after `For` the server's notices of a window put into its frame (a place inside the
// frame) reach Qt as if the manager had sent them (a place on the screen), and the manager's own
// notices are dropped.
class LaggingView : public QAbstractNativeEventFilter {
 public:
  LaggingView() { QCoreApplication::instance()->installNativeEventFilter(this); }
  ~LaggingView() override { QCoreApplication::instance()->removeNativeEventFilter(this); }
  LaggingView(const LaggingView&) = delete;
  LaggingView& operator=(const LaggingView&) = delete;
  void For(int ms) {
    ms_ = ms;
    clock_.start();
  }
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t" || !clock_.isValid() || clock_.hasExpired(ms_)) return false;
    auto* e = static_cast<xcb_generic_event_t*>(message);
    const auto kind = e->response_type & 0x7f;
    if (kind == XCB_REPARENT_NOTIFY) {
      const auto r = *reinterpret_cast<const xcb_reparent_notify_event_t*>(e);
      for (const QWidget* w : QApplication::topLevelWidgets()) {
        const QWindow* h = w->windowHandle();
        if (!h || !h->handle() || h->winId() != r.window) continue;
        xcb_configure_notify_event_t c{};
        c.response_type = XCB_CONFIGURE_NOTIFY | 0x80;
        c.event = r.event;
        c.window = r.window;
        c.x = r.x;
        c.y = r.y;
        c.width = static_cast<uint16_t>(w->width());
        c.height = static_cast<uint16_t>(w->height());
        static_assert(sizeof c <= 32);  // an event on the wire is 32 bytes
        std::memcpy(static_cast<void*>(e), &c, sizeof c);
      }
      return false;
    }
    if (kind != XCB_CONFIGURE_NOTIFY) return false;
    if (e->response_type & 0x80) return true;
    e->response_type |= 0x80;
    return false;
  }

 private:
  QElapsedTimer clock_;
  int ms_ = 0;
};

// A form moved by the manager and then closed and opened again three times, as a dialog is (its place
// saved, hidden, its place restored, shown), comes back at the moved place, reads it back soon after
// the window system put it there while Qt's view lags, and stores it each time.
TEST_P(FormMovesOnTheScreen, AFormShownAgainKeepsTheMovedPlace) {
  LaggingView lag;
  Form f("frmShownAgain");
  const std::string title = "Shown again";
  const auto [shown, moved] = ShowAndMove(f, title, 520, 410);
  ASSERT_FALSE(HasFailure());
  for (int round = 1; round <= 3; ++round) {
    SaveFormPosition(f, ini);
    EXPECT_EQ(Get("frmShownAgain", "Left"), std::to_string(moved[0] * 15)) << "round " << round;
    EXPECT_EQ(Get("frmShownAgain", "Top"), std::to_string(moved[1] * 15)) << "round " << round;
    f.Hide();
    RestoreFormPosition(f, ini);
    lag.For(2000);
    f.Show();
    EXPECT_TRUE(ServerHasItAt(title, QPoint(moved[0], moved[1]), 300))
        << "round " << round << ": " << Text(screen_->Frame(title).value_or(Frame{}));
    EXPECT_EQ(f.Left(), moved[0] * 15) << "round " << round << ": " << Text(moved);
    EXPECT_EQ(f.Top(), moved[1] * 15) << "round " << round << ": " << Text(moved);
  }
  EXPECT_EQ(Text(Settled(title, f)), Text(moved));
  f.Unload();
}

// A form shown at (150, 120) while Qt's view lags reads that place back and stores it soon after the
// window system put it there, and keeps it through a change of its flags or its own Left set again.
TEST_P(FormMovesOnTheScreen, AFormWhoseQtViewLagsKeepsItsPlace) {
  LaggingView lag;
  const std::pair<const char*, std::function<void(Form&)>> steps[] = {
      {"SetTopMost", [](Form& f) { f.SetTopMost(true); }},
      {"SetBorderStyle", [](Form& f) { f.SetBorderStyle(kBorderFixedSingle); }},
      {"SetCloseBoxEnabled", [](Form& f) { f.SetCloseBoxEnabled(false); }},
      {"SetLeft", [](Form& f) { f.SetLeft(f.Left()); }},
  };
  for (const auto& [name, step] : steps) {
    Form f("frmLagging");
    const std::string title = std::string("Lagging ") + name;
    f.SetCaption(title);
    f.Load();
    f.Move(150 * 15, 120 * 15, 400 * 15, 300 * 15);
    lag.For(2000);
    f.Show();
    ASSERT_TRUE(ServerHasItAt(title, QPoint(150, 120), 300)) << name;
    EXPECT_EQ(f.Left(), 150 * 15) << name;
    EXPECT_EQ(f.Top(), 120 * 15) << name;
    SaveFormPosition(f, ini);
    EXPECT_EQ(Get("frmLagging", "Left"), "2250") << name;
    EXPECT_EQ(Get("frmLagging", "Top"), "1800") << name;
    step(f);
    const Frame kept = Settled(title, f);
    EXPECT_EQ(kept[0], 150) << name << ": " << Text(kept);
    EXPECT_EQ(kept[1], 120) << name << ": " << Text(kept);
    EXPECT_EQ(f.Left(), 150 * 15) << name;
    EXPECT_EQ(f.Top(), 120 * 15) << name;
    f.Unload();
  }
}

// A topmost form (its native window made anew) moved by the manager reads back, stores and keeps the
// place the server has it at.
TEST_P(FormMovesOnTheScreen, ATopmostFormMovedByTheWindowManagerReadsTheServersPlace) {
  Form f("frmTopmostMoved");
  const std::string title = "Topmost moved";
  const auto [shown, moved] = ShowAndMove(f, title, 520, 410, 0, true);
  ASSERT_FALSE(HasFailure());
  EXPECT_EQ(f.Left(), moved[0] * 15) << Text(moved);
  EXPECT_EQ(f.Top(), moved[1] * 15) << Text(moved);
  EXPECT_EQ(Text(Normal(f)), Text(moved));
  SaveFormPosition(f, ini);
  EXPECT_EQ(Get("frmTopmostMoved", "Left"), std::to_string(moved[0] * 15));
  EXPECT_EQ(Get("frmTopmostMoved", "Top"), std::to_string(moved[1] * 15));
  f.Unload();
}

std::string ManagerName(const ::testing::TestParamInfo<int>& info) {
  static const char* const kNames[] = {"Framed", "Unframed", "NoWindowManager"};
  return kNames[info.param];
}
INSTANTIATE_TEST_SUITE_P(Managers, FormMovesOnTheScreen, ::testing::Values(0, 1, 2), ManagerName);

}  // namespace
}  // namespace qm
