// The review window layout saved into an INI file and put back, on the windows of the review viewer
// stand-in.
#include <chrono>
#include <thread>

#include "core/INIFileModule.h"
#include "platform/ui/WinApi.h"
#include "tests/reviewdisplay/DisplayFixture.h"
#include "tests/support/Raised.h"
#include "tests/support/VirtualDisplay.h"
#include "viewer/SPRWindowLayout.h"

namespace qm::test {
namespace {

// Separates the four numbers of NormalPosition in the INI file; Rect uses it to build the text the
// tests expect.
const std::string kStx(1, '\x02');

// Tests call Start first, since main_ and views_ are empty until then. They then move windows with
// Place, save or restore through Ini(), and compare what the file holds (Section) with what the
// windows report (Record).
class ReviewWindowLayout : public DisplayTest {
 protected:
  void Start(const std::string& knobs = "") {
    viewer_.Start(session_, knobs);
    int32_t status = 0;
    // This query counts as a WindowHandle call at the viewer, so a knob that picks the nth call
    // has to count it too.
    automation::ApiOf(gReviewApi).WindowHandle(review::kWindowMain, main_, status);
    ASSERT_EQ(status, 0);
    // The views are not direct children of the main window: they lie one level deeper, under its
    // only child.
    const auto children = process::ChildWindowRecords(main_);
    ASSERT_EQ(children.size(), 1u);
    for (const process::WindowRecord& r : process::ChildWindowRecords(children[0].handle))
      views_[LCase(r.title)] = r.handle;
    // Titles are keyed in lower case. Two views with the same title would share one entry and fail
    // this count.
    ASSERT_EQ(views_.size(), 4u);
  }
  std::string Ini() const { return Win(root_ / "layout.ini"); }
  using Keys = std::vector<std::pair<std::string, std::string>>;
  // Keeps the keys in the order of the section, so comparing with Keys checks order and number as
  // well as values; a leftover key fails the test.
  Keys Section(const std::string& name) const {
    Keys out;
    const profile::SectionValues section = GetIniSection(Ini(), name);
    for (const profile::KeyValue& kv : section.Entries()) out.emplace_back(kv.key, kv.value);
    return out;
  }
  static process::WindowRecord Record(ui::WindowHandle h) {
    process::WindowRecord r;
    // EXPECT rather than ASSERT, because a gtest ASSERT can only stand in a function that returns
    // void.
    EXPECT_TRUE(process::ReadWindowRecord(h, r));
    return r;
  }
  static void Place(ui::WindowHandle h, int showCmd, const ui::RECT& normal) {
    ui::WINDOWPLACEMENT wp;
    // The current placement is read first so that only the show state and the normal rectangle
    // change.
    ASSERT_NE(ui::GetWindowPlacement(h, wp), 0);
    wp.showCmd = static_cast<uint32_t>(showCmd);
    wp.rcNormalPosition = normal;
    ASSERT_NE(ui::SetWindowPlacement(h, wp), 0);
  }
  static std::string Rect(int l, int t, int r, int b) {
    return std::to_string(l) + kStx + std::to_string(t) + kStx + std::to_string(r) + kStx + std::to_string(b);
  }

  int64_t main_ = 0;
  // Use the exact lower-case titles: operator[] adds a zero handle for an unknown one.
  std::map<std::string, ui::WindowHandle> views_;
};

TEST_F(ReviewWindowLayout, SavesTheFiveWindowsWithStxRectanglesAndPutsThemBack) {
  Start();
  Place(main_, 1, {10, 20, 810, 620});
  Place(views_["plan view"], 1, {512, 0, 1024, 370});
  // A key the save does not write itself. The exact comparison below passes only if saving drops
  // what the section held before.
  ASSERT_NE(WriteIniValue(Ini(), "SPRwindow", "Stale", "1"), 0);
  SPRSaveWindowPos2Ini(Ini());
  EXPECT_EQ(Section("SPRwindow"),
            (Keys{{"Visible", "1"}, {"WinState", "1"}, {"NormalPosition", Rect(10, 20, 810, 620)}}));
  EXPECT_EQ(Section("plan view"),
            (Keys{{"Visible", "1"}, {"WinState", "1"}, {"NormalPosition", Rect(512, 0, 1024, 370)}}));
  for (const char* s : kSPRViewSections) EXPECT_EQ(Section(s).size(), 3u) << s;

  // Both windows leave the saved state (1) for maximized (3), and the view gets another rectangle
  // too, so a restore that did nothing would fail.
  ui::ShowWindow(main_, ui::SW_SHOWMAXIMIZED);
  Place(views_["plan view"], 3, {0, 0, 5, 5});
  SPRLoadWindowPos5Ini(Ini());
  EXPECT_EQ(Record(main_).showCmd, 1);
  EXPECT_EQ(Record(main_).normal, (ui::RECT{10, 20, 810, 620}));
  EXPECT_EQ(Record(views_["plan view"]).showCmd, 1);
  EXPECT_EQ(Record(views_["plan view"]).normal, (ui::RECT{512, 0, 1024, 370}));
}

// The viewer applies an earlier request to a window and is held between reading the window's record
// and writing its rectangle back; a placement made meanwhile is kept and applied in its turn.
TEST_F(ReviewWindowLayout, APlacementMadeWhileTheViewerWritesItsRectangleBackIsKept) {
  Start("apply_hold_ms=200\n");
  // Counts the journal lines of one kind for a window. A count is needed, not a flag, because a
  // window can be held more than once.
  const auto holds = [this](const char* what, int32_t window) {
    size_t n = 0;
    for (const JournalLine& l : viewer_.Journal()) n += l.size() == 2 && l[0] == what && l[1] == std::to_string(window);
    return n;
  };
  // Polls every 5 ms and gives up after ten seconds; the condition is tested before the clock, so
  // one already met succeeds at once.
  const auto within = [](const auto& done) {
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10); !done();) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  };
  const struct {
    int32_t window;
    int showCmd;  // of the placement
    ui::RECT normal;
    // Differs from showCmd in the last case only: placing with 0 hides the window, while the
    // record still reports 3 from the maximizing before it.
    int recordShowCmd;
    bool visible;
  } cases[] = {
      {review::kWindowMain, 1, {10, 20, 810, 620}, 1, true},
      {review::kWindowPlanView, 1, {512, 0, 1024, 370}, 1, true},
      {review::kWindowElevationView, 2, {0, 370, 500, 700}, 2, true},
      {review::kWindowTextView, 0, {512, 370, 1000, 700}, 3, false},
  };
  for (const auto& c : cases) {
    int64_t h = 0;
    int32_t status = 0;
    automation::ApiOf(gReviewApi).WindowHandle(c.window, h, status);
    ASSERT_EQ(status, 0);
    // Taken before the request, so that holds already in the journal are not mistaken for the one
    // caused below.
    const size_t before = holds("hold", c.window);
    ui::ShowWindow(h, ui::SW_SHOWMAXIMIZED);
    ASSERT_TRUE(within([&] { return holds("hold", c.window) > before; })) << c.window;
    Place(h, c.showCmd, c.normal);
    // Waits until the hold caused by maximizing has ended. With before at 0, the first "held" line
    // ends the wait; the placement above was made in between.
    ASSERT_TRUE(within([&] { return holds("held", c.window) > before; })) << c.window;
    const auto asked = [&] {
      const process::WindowRecord r = Record(h);
      EXPECT_EQ(r.showCmd, c.recordShowCmd) << c.window;
      EXPECT_EQ(r.visible, c.visible) << c.window;
      EXPECT_EQ(r.normal, c.normal) << c.window;
    };
    asked();
    if (c.showCmd == 1) {  // the viewer applies the placement and writes its rectangle back
      // The placement causes a hold of its own, hence one more line: with before at 0, the first
      // "held" belongs to the maximizing and the second to the placement.
      EXPECT_TRUE(within([&] { return holds("held", c.window) > before + 1; })) << c.window;
      asked();
    }
  }
}

TEST_F(ReviewWindowLayout, AHiddenViewKeepsOnlyItsFlagAndIsLeftAloneAtRestore) {
  Start();
  ui::ShowWindow(views_["text view"], ui::SW_HIDE);
  SPRSaveWindowPos2Ini(Ini());
  EXPECT_EQ(Section("text view"), (Keys{{"Visible", "0"}}));
  // Shown and moved after the save, so a restore that hid the view again or moved it would fail
  // the checks below.
  ui::ShowWindow(views_["text view"], ui::SW_SHOWNORMAL);
  Place(views_["text view"], 1, {1, 2, 3, 4});
  SPRLoadWindowPos5Ini(Ini());
  EXPECT_TRUE(Record(views_["text view"]).visible);
  EXPECT_EQ(Record(views_["text view"]).normal, (ui::RECT{1, 2, 3, 4}));
}

TEST_F(ReviewWindowLayout, AViewHiddenNowButSavedVisibleIsShownAndPlaced) {
  Start();
  const ui::WindowHandle elevation = views_["elevation view"];
  const ui::RECT saved = Record(elevation).normal;
  SPRSaveWindowPos2Ini(Ini());
  ui::ShowWindow(elevation, ui::SW_HIDE);
  // Changes both state and rectangle, so the restore has to bring back each of them.
  Place(elevation, 2, {7, 7, 9, 9});
  SPRLoadWindowPos5Ini(Ini());
  EXPECT_TRUE(Record(elevation).visible);
  EXPECT_EQ(Record(elevation).showCmd, 1);
  EXPECT_EQ(Record(elevation).normal, saved);
}

TEST_F(ReviewWindowLayout, SectionsThatFailTheTestChangeNothing) {
  Start();
  Place(main_, 1, {10, 20, 810, 620});
  // The rectangles and the state 3 differ from what the main window has now, so a section wrongly
  // accepted would show in the checks.
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::string>> keys;
  } cases[] = {
      {"no section", {}},
      {"commas", {{"Visible", "1"}, {"WinState", "3"}, {"NormalPosition", "1,2,3,4"}}},
      {"two separators", {{"Visible", "1"}, {"WinState", "3"}, {"NormalPosition", "1" + kStx + "2" + kStx + "3"}}},
      {"no show state", {{"Visible", "1"}, {"NormalPosition", Rect(1, 2, 3, 4)}}},
      {"not visible", {{"Visible", "0"}, {"WinState", "3"}, {"NormalPosition", Rect(1, 2, 3, 4)}}},
      {"visible as text", {{"Visible", "yes"}, {"WinState", "3"}, {"NormalPosition", Rect(1, 2, 3, 4)}}},
  };
  for (const auto& c : cases) {
    // Clears the section between cases. Otherwise "no show state" would still find the WinState of
    // the case before it.
    WriteIniValue(Ini(), "SPRwindow", std::nullopt, std::nullopt);
    for (const auto& [key, value] : c.keys) ASSERT_NE(WriteIniValue(Ini(), "SPRwindow", key, value), 0);
    SPRLoadWindowPos5Ini(Ini());
    EXPECT_EQ(Record(main_).showCmd, 1) << c.what;
    EXPECT_EQ(Record(main_).normal, (ui::RECT{10, 20, 810, 620})) << c.what;
  }
  // A part that is no whole number stops the restore with the chain joined by ":" alone.
  ASSERT_NE(WriteIniValue(Ini(), "SPRwindow", "NormalPosition", "1" + kStx + "2.5" + kStx + "3" + kStx + "4"), 0);
  // The last case left "yes" here, which would make the restore pass over the section before it
  // reached the rectangle and its "2.5".
  ASSERT_NE(WriteIniValue(Ini(), "SPRwindow", "Visible", "1"), 0);
  ASSERT_NE(WriteIniValue(Ini(), "SPRwindow", "WinState", "1"), 0);
  const Error e = Failure([this] { SPRLoadWindowPos5Ini(Ini()); });
  EXPECT_EQ(e.Number(), 13);
  EXPECT_EQ(e.Source(), "SPRLoadWindowPos5Ini:LoadWindowInfo5Ini");
  // The failure comes before the window is touched, so it keeps the rectangle placed at the start
  // of the test.
  EXPECT_EQ(Record(main_).normal, (ui::RECT{10, 20, 810, 620}));
}

TEST_F(ReviewWindowLayout, AFailingHandleQuerySavesNothing) {
  Start("status.WindowHandle.2=26\n");  // the fixture's own query is the first
  // An odd value on purpose: if it is still there afterwards, the failed save did not rewrite this
  // section.
  ASSERT_NE(WriteIniValue(Ini(), "main view", "Visible", "7"), 0);
  const Error e = Failure([this] { SPRSaveWindowPos2Ini(Ini()); });
  EXPECT_EQ(e.Number(), automation::kDrNoSuchWindow);
  EXPECT_EQ(e.Source(), "SPRSaveWindowPos2Ini");
  EXPECT_EQ(e.Description(), automation::DrStatusText(automation::kDrNoSuchWindow));
  EXPECT_EQ(Section("main view"), (Keys{{"Visible", "7"}}));
  EXPECT_TRUE(Section("SPRwindow").empty());
}

// Under a window manager a rectangle is the window's frame, title bar included: the main window
// placed at the screen's corner keeps its title bar on the screen, and a saved layout comes back
// where it was.
TEST_F(ReviewWindowLayout, UnderAWindowManagerARectangleIsTheWindowsFrame) {
  // Set up before Start, so that the viewer opens its windows on this display.
  VirtualDisplay display;
  if (!display.Available()) GTEST_SKIP() << "Xvfb is not installed";
  ASSERT_TRUE(display.StartWindowManager()) << "openbox or xprop is missing (scripts/setup-deps)";
  Start();
  int innerTop = -1;
  // The window manager frames and moves the window in its own time.
  const auto framedAt = [&](const std::array<int, 4>& want) {
    // Declared outside the loop so that the last frame seen can be reported after a timeout. An
    // empty optional does not equal the wanted frame, so a missing window just means another try.
    std::optional<std::array<int, 4>> frame;
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10); std::chrono::steady_clock::now() < end;
         std::this_thread::sleep_for(std::chrono::milliseconds(50)))
      if ((frame = display.Frame("SmartPlant Review", &innerTop)) == want) return true;
    if (frame)
      ADD_FAILURE() << "frame " << (*frame)[0] << "," << (*frame)[1] << "," << (*frame)[2] << "," << (*frame)[3];
    else ADD_FAILURE() << "no window";
    return false;
  };
  Place(main_, 1, {0, 0, 800, 600});
  EXPECT_TRUE(framedAt({0, 0, 800, 600}));
  // The frame starts at 0, so an inner top of at least 10 leaves room for the title bar on the
  // screen; the initial -1 would fail.
  EXPECT_GE(innerTop, 10) << "the title bar is above the screen";

  SPRSaveWindowPos2Ini(Ini());
  EXPECT_EQ(Section("SPRwindow"),
            (Keys{{"Visible", "1"}, {"WinState", "1"}, {"NormalPosition", Rect(0, 0, 800, 600)}}));
  Place(main_, 1, {100, 50, 700, 500});
  // Away from the corner, edges differ from sizes: 700 and 500 are right and bottom, while the
  // width is 600 and the height 450.
  EXPECT_TRUE(framedAt({100, 50, 700, 500}));
  SPRLoadWindowPos5Ini(Ini());
  EXPECT_TRUE(framedAt({0, 0, 800, 600}));
  ui::WINDOWPLACEMENT wp;
  ASSERT_NE(ui::GetWindowPlacement(main_, wp), 0);
  EXPECT_EQ(wp.rcNormalPosition, (ui::RECT{0, 0, 800, 600}));
  // The display is local and goes before the fixture's viewer_, so the viewer is ended while its
  // display still runs.
  viewer_.End();
}

}  // namespace
}  // namespace qm::test
