// The tool windows watched for their moves: redraws of the review viewer, the switch-off after a
// slow redraw, and releasing.
#include <QApplication>
#include <deque>

#include "platform/ui/WindowFrame.h"
#include "tests/toolwindows/ToolWindowFixture.h"

using namespace qm;

namespace {

// Gives each test a loaded and shown tool window that is not hooked yet. Tests hook it themselves,
// put a rectangle or show state into its slot, send it a move, and then read the redraw count and
// the slot.
class ToolWindowHooksTest : public test::ToolWindowTest {
 protected:
  // The base comes first, as it empties the hook table before a form exists. The final Pump lets
  // the events of showing the form pass before a test hooks it, so they cannot count as moves.
  void SetUp() override {
    ToolWindowTest::SetUp();
    tool = std::make_unique<ui::Form>("frmToolTest");
    tool->SetBorderStyle(ui::kBorderFixedToolWindow);
    tool->Load();
    tool->Show();
    Pump();
  }
  // Both forms are destroyed before the base resets the hooks and unloads the forms that are still
  // loaded.
  void TearDown() override {
    tool.reset();
    other.reset();
    ToolWindowTest::TearDown();
  }

  // A move or resize of the view control's window as its window procedure receives it.
  static int64_t Moved(ui::WindowHandle h, int32_t x, int32_t y, int32_t cx = 60, int32_t cy = 40) {
    // Calls the window procedure directly, so the window itself stays where it is and the reaction
    // has finished when this returns. The rectangle stored afterwards is the one of this message,
    // which lets a test choose the old and the new rectangle freely.
    WINDOWPOS pos{h, 0, x, y, cx, cy, 0};
    return ViewControlWindowProc(h, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<int64_t>(&pos));
  }
  // The slots are fixed by position: 0 is the tool bar, 1 the view control.
  static ToolWindowHook& ViewControlSlot() { return gToolWindowHooks[1]; }
  static ToolWindowHook& ToolBarSlot() { return gToolWindowHooks[0]; }
  // A stored rectangle inside the viewer's window and one far off it.
  static ui::RECT Inside(const ui::RECT& v) { return {v.left + 10, v.top + 10, v.left + 70, v.top + 50}; }
  static ui::RECT Outside(const ui::RECT& v) { return {v.right + 500, v.bottom + 500, v.right + 560, v.bottom + 540}; }

  std::unique_ptr<ui::Form> tool, other;
};

// What decides on a redraw is the rectangle stored before the move, not the new one. Leaving the
// viewer redraws (1), moving about outside it and coming back onto it do not, and the next move
// within it does (2). Here the window really moves, so the messages come through the installed
// hook.
TEST_F(ToolWindowHooksTest, RealMovesFromAnOverlappingRectangleRedrawOnceEach) {
  const ui::RECT v = StartViewer();
  tool->move(v.left + 20, v.top + 20);
  Pump();
  HookViewControl(tool->hWnd(), tool->WindowState());
  ASSERT_EQ(ViewControlSlot().hWnd, tool->hWnd());
  ui::RECT hooked;
  ui::GetWindowRect(tool->hWnd(), hooked);
  EXPECT_EQ(ViewControlSlot().rect, hooked);

  tool->move(v.right + 300, v.bottom + 300);  // off the viewer: starts overlapping
  Pump();
  EXPECT_EQ(Redraws(), 1u);
  ui::RECT now;
  ui::GetWindowRect(tool->hWnd(), now);
  EXPECT_EQ(ViewControlSlot().rect, now) << "the new rectangle is stored";
  EXPECT_EQ(ViewControlSlot().showState, ui::SW_SHOWNORMAL);

  tool->move(v.right + 350, v.bottom + 320);  // elsewhere, away from the viewer
  Pump();
  tool->move(v.left + 30, v.top + 30);  // onto the viewer: the previous rectangle did not overlap
  Pump();
  EXPECT_EQ(Redraws(), 1u);
  tool->move(v.left + 40, v.top + 30);  // within the viewer
  Pump();
  EXPECT_EQ(Redraws(), 2u);

  UnhookViewControl(tool->hWnd());
  EXPECT_EQ(ViewControlSlot().hWnd, 0);
  tool->move(v.left + 80, v.top + 30);
  Pump();
  EXPECT_EQ(Redraws(), 2u) << "a released window is no longer watched";
  EXPECT_NE(ViewControlSlot().rect.left, v.left + 80);
}

TEST_F(ToolWindowHooksTest, AnUnchangedRectangleCausesNoRedraw) {
  const ui::RECT v = StartViewer();
  HookViewControl(tool->hWnd(), 0);
  const ui::RECT r = Inside(v);
  // Stored by hand, so that the message below repeats exactly this rectangle. It overlaps the
  // viewer, which leaves the equality as the only reason for no redraw.
  ViewControlSlot().rect = r;
  Moved(tool->hWnd(), r.left, r.top, r.right - r.left, r.bottom - r.top);
  EXPECT_EQ(Redraws(), 0u);
  Moved(tool->hWnd(), r.left, r.top, r.right - r.left + 1, r.bottom - r.top);  // a resize counts
  EXPECT_EQ(Redraws(), 1u);
}

// Each case starts from a stored rectangle inside the viewer and moves off it, which would redraw
// if the case's one condition did not prevent it. The slot must still be brought up to date, or
// the next move would be judged by an old rectangle.
TEST_F(ToolWindowHooksTest, NoRedrawButTheRectangleAndShowStateStored) {
  struct Case {
    const char* what;
    bool viewer;
    int32_t hookState;
    std::function<void(ui::Form&)> prepare;
    int32_t showAfter;
  } cases[] = {
      {"stored show state 6", true, ui::SW_MINIMIZE, [](ui::Form&) {}, ui::SW_SHOWNORMAL},
      {"maximised tool window", true, 0, [](ui::Form& f) { f.showMaximized(); }, ui::SW_SHOWMAXIMIZED},
      {"hidden tool window", true, 0, [](ui::Form& f) { f.hide(); }, ui::SW_HIDE},
      {"no viewer window", false, 0, [](ui::Form&) {}, ui::SW_SHOWNORMAL},
  };
  ui::RECT v{0, 0, 800, 600};
  bool started = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.viewer && !started) v = StartViewer(), started = true;
    // Without a viewer, v keeps the rectangle of the one just ended, so the moves still have
    // coordinates to go by.
    if (!c.viewer && started) viewer_.End(), started = false;
    ui::Form f(std::string("frmCase"));
    f.Load();
    f.Show();
    Pump();
    HookViewControl(f.hWnd(), c.hookState);
    c.prepare(f);
    Pump();
    // Counted after the preparation, since maximising or hiding the hooked window may itself cause
    // messages.
    const size_t before = started ? Redraws() : 0;
    // Rectangle and show state are set again here because messages handled during the preparation
    // may have overwritten what the hook stored.
    ViewControlSlot().rect = Inside(v);
    ViewControlSlot().showState = c.hookState;
    // The size differs from the default 60 by 40, so the stored right and bottom edges (200 + 70 =
    // 270, 200 + 45 = 245) show that the size of the message is used as well.
    Moved(f.hWnd(), v.right + 200, v.bottom + 200, 70, 45);
    if (started) EXPECT_EQ(Redraws(), before);
    EXPECT_EQ(ViewControlSlot().rect, (ui::RECT{v.right + 200, v.bottom + 200, v.right + 270, v.bottom + 245}));
    EXPECT_EQ(ViewControlSlot().showState, c.showAfter);
    UnhookViewControl(f.hWnd());
    f.Unload();
  }
}

// The state 6 given at hook time suppresses one redraw only: that same message replaces it by the
// window's present state, so an identical second move redraws.
TEST_F(ToolWindowHooksTest, StateSixIsAlsoGivenAtHookTimeAndSkipsOnlyTheOverlapTest) {
  const ui::RECT v = StartViewer();
  HookViewControl(tool->hWnd(), ui::SW_MINIMIZE);
  ViewControlSlot().rect = Inside(v);
  Moved(tool->hWnd(), v.right + 100, v.bottom + 100);
  EXPECT_EQ(Redraws(), 0u);
  EXPECT_EQ(ViewControlSlot().showState, ui::SW_SHOWNORMAL);
  ViewControlSlot().rect = Inside(v);
  Moved(tool->hWnd(), v.right + 100, v.bottom + 100);
  EXPECT_EQ(Redraws(), 1u) << "the next move is watched again";
}

TEST_F(ToolWindowHooksTest, AMoveDuringAReactionSkipsItButStoresItsRectangle) {
  const ui::RECT v = StartViewer();
  HookViewControl(tool->hWnd(), 0);
  ViewControlSlot().rect = Inside(v);
  // Set by hand to stand for a reaction in progress, as when a redraw itself causes another move.
  // The nested message may store its rectangle but must neither redraw nor clear the flag.
  gInToolWindowReaction = true;
  Moved(tool->hWnd(), v.right + 100, v.bottom + 100);
  EXPECT_EQ(Redraws(), 0u);
  EXPECT_EQ(ViewControlSlot().rect.left, v.right + 100);
  EXPECT_TRUE(gInToolWindowReaction) << "the running reaction clears its own flag";
  gInToolWindowReaction = false;
  ViewControlSlot().rect = Inside(v);
  Moved(tool->hWnd(), v.right + 100, v.bottom + 100);
  EXPECT_EQ(Redraws(), 1u);
  EXPECT_FALSE(gInToolWindowReaction);
}

// The limit counts whole-second boundaries between the clock readings before and after a redraw,
// not the time elapsed. From 10.1 to 12.9 the whole seconds go from 10 to 12, two boundaries; from
// 20.9 to 23.1 they go from 20 to 23, three, although less time has passed.
TEST_F(ToolWindowHooksTest, ARedrawPassingThreeSecondBoundariesReleasesEveryHookForTheRun) {
  const ui::RECT v = StartViewer();
  other = std::make_unique<ui::Form>("frmOtherTool");
  other->Load();
  other->Show();
  Pump();
  HookToolBar(other->hWnd(), 0);
  HookViewControl(tool->hWnd(), 0);

  // 2.8 seconds across two boundaries: still watched.
  std::deque<double> times{10.1, 12.9, 20.9, 23.1};
  // Each redraw takes two readings, so the four times serve exactly the two redraws below. A
  // further reading would find the deque empty.
  gToolWindowClock = [&times] {
    double t = times.front();
    times.pop_front();
    return t;
  };
  ViewControlSlot().rect = Inside(v);
  Moved(tool->hWnd(), v.right + 100, v.bottom + 100);
  EXPECT_EQ(Redraws(), 1u);
  EXPECT_FALSE(gToolWindowHooksOff);
  EXPECT_EQ(ToolBarSlot().hWnd, other->hWnd());

  // 2.2 seconds across three: both released at once.
  ViewControlSlot().rect = Inside(v);
  Moved(tool->hWnd(), v.right + 100, v.bottom + 100);
  EXPECT_EQ(Redraws(), 2u);
  EXPECT_TRUE(gToolWindowHooksOff);
  EXPECT_EQ(ToolBarSlot().hWnd, 0);
  EXPECT_EQ(ViewControlSlot().hWnd, 0);
  EXPECT_FALSE(gInToolWindowReaction);

  // A hook made afterwards releases itself at its first message.
  HookViewControl(tool->hWnd(), 0);
  // Hooking still fills the slot after the switch-off; it is the first message that finds the
  // hooks off and releases the window, without a redraw.
  ASSERT_EQ(ViewControlSlot().hWnd, tool->hWnd());
  tool->move(v.left + 5, v.top + 5);
  Pump();
  EXPECT_EQ(ViewControlSlot().hWnd, 0);
  EXPECT_TRUE(IsDefFormProc(GetWindowProc(tool->hWnd())));
  EXPECT_EQ(Redraws(), 2u);
}

// Both slots are tried with the same window: releasing it from the tool bar's empty slot must not
// take away the procedure that the view control's hook installed. Releasing all then restores the
// form's default procedure.
TEST_F(ToolWindowHooksTest, ReleasingASlotNeverHookedChangesNothing) {
  HookViewControl(tool->hWnd(), 0);
  const ToolWindowHook before = ViewControlSlot();
  UnhookToolBar(tool->hWnd());
  EXPECT_EQ(ToolBarSlot().hWnd, 0);
  EXPECT_FALSE(ToolBarSlot().prevWndProc);
  EXPECT_EQ(ViewControlSlot().hWnd, before.hWnd);
  EXPECT_FALSE(IsDefFormProc(GetWindowProc(tool->hWnd()))) << "the view control's hook stays";
  UnhookAllToolWindows();
  EXPECT_TRUE(IsDefFormProc(GetWindowProc(tool->hWnd())));
  EXPECT_TRUE(ViewControlSlot().prevWndProc) << "kept for a message in progress";
}

// With a second handle of 0 the first window is tested against the given rectangle; otherwise the
// second window's own rectangle is used. A first handle of 0 or an unknown second one counts as no
// overlap.
TEST_F(ToolWindowHooksTest, OverlapTestAndShowState) {
  other = std::make_unique<ui::Form>("frmOtherTool");
  other->Load();
  other->Show();
  // The tool window, of fixed size, takes the size a placement gives it.
  ui::PlaceFrame(*tool, QRect(100, 100, 50, 50));
  other->setGeometry(400, 400, 50, 50);
  Pump();
  ui::RECT a, b;
  ui::GetWindowRect(tool->hWnd(), a);
  ui::GetWindowRect(other->hWnd(), b);
  struct Case {
    ui::WindowHandle first, second;
    ui::RECT rect;
    bool expected;
  } cases[] = {
      {tool->hWnd(), 0, a, true},
      {tool->hWnd(), 0, {a.right, a.top, a.right + 10, a.bottom}, false},  // touching edges only
      {tool->hWnd(), 0, {a.right - 1, a.bottom - 1, a.right + 10, a.bottom + 10}, true},
      {tool->hWnd(), other->hWnd(), a, false},  // the second window's rectangle replaces the given one
      {0, 0, a, false},
      {tool->hWnd(), 987654321, a, false},
  };
  for (const Case& c : cases) {
    // A copy, because the call overwrites its rectangle argument when a second window is given.
    ui::RECT r = c.rect;
    EXPECT_EQ(IntersectWindows(c.first, c.second, r), c.expected) << c.rect.left;
  }
  // Left unset on purpose: the call must fill it with the second window's rectangle even though
  // the windows do not overlap.
  ui::RECT r;
  IntersectWindows(tool->hWnd(), other->hWnd(), r);
  EXPECT_EQ(r, b);
  EXPECT_EQ(GetWindowShowState(tool->hWnd()), ui::SW_SHOWNORMAL);
  EXPECT_EQ(GetWindowShowState(987654321), -1);
}

}  // namespace
