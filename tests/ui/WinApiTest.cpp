#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QRect>
#include <QScreen>
#include <QWindow>

#include "platform/process/WindowRecords.h"
#include "platform/ui/Application.h"
#include "platform/ui/WinApi.h"
#include "platform/ui/WindowFrame.h"
#include "tests/support/PumpUntil.h"
#include "tests/support/TestEnv.h"
#include "tests/support/VirtualDisplay.h"

namespace qm::ui {
namespace {

// Another program's window as its records show it: a main window, a client holding two views.
struct Published {
  WindowHandle main = process::NewWindowHandle(), client = process::NewWindowHandle(),
               view1 = process::NewWindowHandle(), view2 = process::NewWindowHandle(), bar = process::NewWindowHandle();
  Published() {
    process::WindowRecord r;
    r.handle = main, r.title = "Viewer - a b.dri", r.className = "ViewerFrame";
    r.normal = r.current = RECT{10, 20, 810, 620};
    process::PublishWindowRecord(r);
    Child(bar, main, 0, "ToolBar", "", true);
    Child(client, main, 1, "MDIClient", "", true);
    Child(view2, client, 2, "ViewWindow", "Plan View", false);
    Child(view1, client, 1, "ViewWindow", "Main View", true);
  }
  ~Published() {
    for (WindowHandle h : {main, client, view1, view2, bar}) process::WithdrawWindow(h);
  }
  static void Child(WindowHandle h, WindowHandle parent, int order, const char* cls, const char* title, bool visible) {
    process::WindowRecord r;
    r.handle = h, r.parent = parent, r.order = order, r.className = cls, r.title = title, r.visible = visible;
    r.normal = r.current = RECT{0, 0, 400, 300};
    process::PublishWindowRecord(r);
  }
};

TEST(WinApi, PublishedWindowsAreFoundByClassAndWalkedInOrder) {
  Published w;
  EXPECT_EQ(FindWindowA("viewerframe", nullptr), w.main);
  EXPECT_EQ(FindWindowA(nullptr, "Viewer - a b.dri"), w.main);
  EXPECT_EQ(FindWindowA("ViewerFrame", "other"), 0);
  EXPECT_EQ(FindWindowA("MDIClient", nullptr), 0);  // children are no top-level windows

  EXPECT_EQ(GetWindow(w.main, GW_CHILD), w.bar);
  EXPECT_EQ(GetWindow(w.bar, GW_HWNDNEXT), w.client);
  EXPECT_EQ(GetWindow(w.client, GW_HWNDNEXT), 0);
  EXPECT_EQ(GetWindow(w.client, GW_CHILD), w.view1);
  EXPECT_EQ(GetWindow(w.view1, GW_HWNDNEXT), w.view2);

  std::string buffer(255, ' ');
  EXPECT_EQ(GetClassNameA(w.client, buffer, 255), 9);
  EXPECT_EQ(buffer.substr(0, 10), std::string("MDIClient\0", 10));
  EXPECT_EQ(buffer.size(), 255u);
  std::string small(4, ' ');
  EXPECT_EQ(GetWindowTextA(w.view1, small, 4), 3);
  EXPECT_EQ(small, std::string("Mai\0", 4));
  EXPECT_EQ(GetWindowTextLengthA(w.view1), 9);

  std::vector<WindowHandle> all;
  EnumChildWindows(
      w.main, [&](WindowHandle h, int64_t) { return all.push_back(h), true; }, 0);
  EXPECT_EQ(all, (std::vector<WindowHandle>{w.bar, w.client, w.view1, w.view2}));
  all.clear();
  EnumChildWindows(
      w.main, [&](WindowHandle h, int64_t) { return all.push_back(h), all.size() < 2; }, 0);
  EXPECT_EQ(all.size(), 2u);
}

TEST(WinApi, ChangesAskedOfAnotherProgramsWindowAreReadBackAtOnce) {
  Published w;
  EXPECT_EQ(IsWindowVisible(w.view1), 1);
  EXPECT_EQ(IsWindowVisible(w.view2), 0);
  EXPECT_EQ(IsIconic(w.main), 0);
  EXPECT_EQ(ShowWindow(w.main, SW_MINIMIZE), 1);
  EXPECT_EQ(IsIconic(w.main), 1);
  RECT r;
  ASSERT_EQ(GetWindowRect(w.main, r), 1);
  EXPECT_EQ(r.left, -32000);
  ShowWindow(w.main, SW_RESTORE);
  EXPECT_EQ(IsIconic(w.main), 0);
  ASSERT_EQ(GetWindowRect(w.main, r), 1);
  EXPECT_EQ(r, (RECT{10, 20, 810, 620}));

  SendMessageA(w.main, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  EXPECT_EQ(IsZoomed(w.main), 1);

  WINDOWPLACEMENT p;
  ASSERT_EQ(GetWindowPlacement(w.view2, p), 1);
  EXPECT_EQ(p.showCmd, static_cast<uint32_t>(SW_HIDE));
  p.showCmd = SW_SHOWNORMAL;
  p.rcNormalPosition = RECT{5, 6, 105, 206};
  ASSERT_EQ(SetWindowPlacement(w.view2, p), 1);
  ASSERT_EQ(GetWindowPlacement(w.view2, p), 1);
  EXPECT_EQ(p.showCmd, 1u);
  EXPECT_EQ(p.rcNormalPosition, (RECT{5, 6, 105, 206}));
  EXPECT_EQ(IsWindowVisible(w.view2), 1);

  // A child is not visible while its parent is hidden.
  ShowWindow(w.client, SW_HIDE);
  EXPECT_EQ(IsWindowVisible(w.view1), 0);

  process::WithdrawWindow(w.main);
  EXPECT_EQ(IsWindow(w.main), 0);
  EXPECT_EQ(ShowWindow(w.main, SW_SHOW), 0);
  EXPECT_EQ(GetWindowPlacement(w.main, p), 0);
}

TEST(WinApi, OwnFormsAnswerAlike) {
  EnsureApplication();
  Form f("frmWinApiProbe");
  f.Load();
  f.SetCaption("Probe window");
  f.setGeometry(40, 50, 300, 200);
  f.Show();
  WindowHandle h = f.hWnd();
  EXPECT_EQ(FindWindowA(kFormClassName, "Probe window"), h);
  std::string cls(255, ' ');
  GetClassNameA(h, cls, 255);
  EXPECT_EQ(cls.substr(0, cls.find('\0')), kFormClassName);
  EXPECT_EQ(IsWindowVisible(h), 1);
  ShowWindow(h, SW_MINIMIZE);
  EXPECT_EQ(IsIconic(h), 1);
  ShowWindow(h, SW_RESTORE);
  EXPECT_EQ(IsIconic(h), 0);
  WINDOWPLACEMENT p;
  ASSERT_EQ(GetWindowPlacement(h, p), 1);
  EXPECT_EQ(p.showCmd, 1u);
  p.rcNormalPosition = RECT{60, 70, 460, 370};
  SetWindowPlacement(h, p);
  ASSERT_EQ(GetWindowPlacement(h, p), 1);
  EXPECT_EQ(p.rcNormalPosition, (RECT{60, 70, 460, 370}));
  EXPECT_EQ(GetWindow(h, GW_CHILD), 0);
  f.Unload();
}

// On a real display the window manager carries a request out later: waits for `done` with the
// program's events running, then a little longer for its answers still on their way (what Qt reads
// of the window's state may be the program's own request). Offscreen the events there run.
void AwaitWindowManager(const std::function<bool()>& done) {
  if (!test::OnRealDisplay()) {
    QApplication::processEvents();
    return;
  }
  test::PumpEventsUntil(done, 5000);
  test::PumpEventsUntil([] { return false; }, 50);
}

// Every way a window is minimised and restored: the window gets back the state it had, a maximised
// one maximised (on the screen's work area), a normal one at its place and size, also after it was
// moved between two rounds; a restore of a maximised window that is not minimised makes it normal
// at its normal place. While minimised it counts as iconic, not zoomed.
TEST(WinApi, ARestoreGivesAMinimisedWindowBackTheStateItHadBefore) {
  EnsureApplication();
  struct Way {
    const char* name;
    std::function<void(WindowHandle)> act;
  };
  std::vector<Way> minimise = {
      {"SW_MINIMIZE", [](WindowHandle h) { ShowWindow(h, SW_MINIMIZE); }},
      {"SW_SHOWMINIMIZED", [](WindowHandle h) { ShowWindow(h, SW_SHOWMINIMIZED); }},
      {"SC_MINIMIZE", [](WindowHandle h) { SendMessageA(h, WM_SYSCOMMAND, SC_MINIMIZE, 0); }},
      {"WindowState", [](WindowHandle h) { FormByHandle(h)->SetWindowState(kStateMinimized); }},
      {"showMinimized", [](WindowHandle h) { FormByHandle(h)->showMinimized(); }}};
  // Another program asks the window manager, as a task bar does.
  if (test::OnRealDisplay())
    minimise.push_back({"the window manager", [](WindowHandle h) {
                          const auto id = FormByHandle(h)->windowHandle()->winId();
                          test::OutputOf(process::FindInPath("xdotool"), std::vector<std::string>{"windowminimize", std::to_string(id)});
                        }});
  const std::vector<Way> restore = {{"SW_RESTORE", [](WindowHandle h) { ShowWindow(h, SW_RESTORE); }},
                                    {"SW_SHOWNORMAL", [](WindowHandle h) { ShowWindow(h, SW_SHOWNORMAL); }},
                                    {"SC_RESTORE", [](WindowHandle h) { SendMessageA(h, WM_SYSCOMMAND, SC_RESTORE, 0); }}};
  for (bool maximised : {true, false})
    for (const Way& down : minimise) {
      Form f("frmRestoreProbe");
      f.Load();
      f.Show();
      QRect normal(40, 50, 300, 200);
      PlaceFrame(f, normal);
      const WindowHandle h = f.hWnd();
      // On the screen (the window manager maps a window only once it is done with it).
      auto shown = [&f] { return !test::OnRealDisplay() || f.windowHandle()->isExposed(); };
      // Normal at `r`; on the display GetWindowRect has it too (offscreen it has the frame that
      // platform reports).
      auto at = [&](const QRect& r) {
        RECT now;
        return shown() && f.windowState() == Qt::WindowNoState && NormalFrame(f) == r &&
               (!test::OnRealDisplay() ||
                (GetWindowRect(h, now) == 1 && now == RECT{r.left(), r.top(), r.right() + 1, r.bottom() + 1}));
      };
      const QRect workArea = f.screen()->availableGeometry();
      auto zoomed = [&] { return shown() && IsZoomed(h) == 1 && (!test::OnRealDisplay() || FrameRect(f) == workArea); };
      auto maximise = [&] {
        ShowWindow(h, SW_SHOWMAXIMIZED);
        AwaitWindowManager(zoomed);
      };
      AwaitWindowManager([&] { return at(normal); });
      if (maximised) maximise();
      // One round for each way back, the window moved between them.
      for (const Way& up : restore) {
        SCOPED_TRACE(std::string(maximised ? "maximised" : "normal") + ", " + down.name + ", " + up.name);
        down.act(h);
        AwaitWindowManager([&] { return IsIconic(h) == 1 && !f.windowHandle()->isExposed(); });
        ASSERT_EQ(IsIconic(h), 1);
        EXPECT_EQ(IsZoomed(h), 0);
        up.act(h);
        AwaitWindowManager([&] { return maximised ? zoomed() : at(normal); });
        EXPECT_EQ(IsIconic(h), 0);
        EXPECT_EQ(IsZoomed(h), maximised ? 1 : 0);
        EXPECT_TRUE(f.isVisible());
        if (maximised && test::OnRealDisplay()) {
          const QRect frame = FrameRect(f);
          EXPECT_TRUE(workArea.contains(frame)) << "frame at " << frame.x() << "," << frame.y() << ", "
                                                << frame.width() << "x" << frame.height();
        }
        if (!maximised) {
          EXPECT_TRUE(at(normal));
        }
        // Moved and resized while normal, then maximised again.
        if (maximised) {
          ShowWindow(h, SW_RESTORE);
          AwaitWindowManager([&] { return at(normal); });
          EXPECT_TRUE(at(normal));
        }
        normal.adjust(30, 20, 50, 30);
        PlaceFrame(f, normal);
        AwaitWindowManager([&] { return at(normal); });
        if (maximised) maximise();
      }
      SCOPED_TRACE(std::string(maximised ? "maximised" : "normal") + ", " + down.name + ", made normal");
      if (maximised) {
        ShowWindow(h, SW_RESTORE);
        AwaitWindowManager([&] { return at(normal); });
        EXPECT_EQ(IsZoomed(h), 0);
      }
      EXPECT_TRUE(at(normal));
      f.Unload();
    }

  // Another program's window: its record comes back as it was.
  for (bool maximised : {true, false}) {
    SCOPED_TRACE(maximised ? "record maximised" : "record normal");
    Published w;
    if (maximised) ShowWindow(w.main, SW_SHOWMAXIMIZED);
    ShowWindow(w.main, SW_MINIMIZE);
    ShowWindow(w.main, SW_MINIMIZE);  // a second minimise forgets nothing
    ASSERT_EQ(IsIconic(w.main), 1);
    ShowWindow(w.main, SW_RESTORE);
    EXPECT_EQ(IsIconic(w.main), 0);
    EXPECT_EQ(IsZoomed(w.main), maximised ? 1 : 0);
    ShowWindow(w.main, SW_RESTORE);
    EXPECT_EQ(IsZoomed(w.main), 0);
    RECT r;
    ASSERT_EQ(GetWindowRect(w.main, r), 1);
    EXPECT_EQ(r, (RECT{10, 20, 810, 620}));
  }
}

// A restore asked for at once after the minimise, before the window manager has carried the minimise
// out (a report's pictures on a busy machine): the window comes back as it was and stays so.
TEST(WinApi, ARestoreRightAfterTheMinimiseIsNotUndoneByTheWindowManagersLateAnswer) {
  EnsureApplication();
  for (bool maximised : {true, false}) {
    SCOPED_TRACE(maximised ? "maximised" : "normal");
    Form f("frmLateRestoreProbe");
    f.Load();
    f.Show();
    PlaceFrame(f, QRect(40, 50, 300, 200));
    const WindowHandle h = f.hWnd();
    if (maximised) ShowWindow(h, SW_SHOWMAXIMIZED);
    AwaitWindowManager([&] { return f.windowHandle()->isExposed() && IsZoomed(h) == (maximised ? 1 : 0); });
    for (int round = 0; round < 3; ++round) {
      ShowWindow(h, SW_MINIMIZE);
      ShowWindow(h, SW_RESTORE);
      // The window manager's answers to the minimise come after the restore, then the window is back.
      QApplication::processEvents();
      test::PumpEventsUntil([] { return false; }, test::OnRealDisplay() ? 600 : 0);
      AwaitWindowManager([&] {
        return f.windowHandle()->isExposed() && IsIconic(h) == 0 && IsZoomed(h) == (maximised ? 1 : 0);
      });
      EXPECT_EQ(IsIconic(h), 0) << "round " << round;
      EXPECT_EQ(IsZoomed(h), maximised ? 1 : 0) << "round " << round;
      EXPECT_TRUE(!test::OnRealDisplay() || f.windowHandle()->isExposed()) << "round " << round;
    }
    f.Unload();
  }
}

// The size of a window's inner area as the X server has it (xwininfo); Qt's size offscreen.
QSize ServerSize(const QWidget& w) {
  if (!test::OnRealDisplay()) return w.size();
  const auto info = test::OutputOf(process::FindInPath("xwininfo"), {"-id", std::to_string(w.winId())});
  auto field = [&](const std::string& name) {
    const size_t at = info ? info->find(name) : std::string::npos;
    return at == std::string::npos ? -1 : std::stoi(info->substr(at + name.size()));
  };
  return {field("Width:"), field("Height:")};
}

// A form shown and maximised at once, before the window manager first mapped it (a stored maximised
// state), keeps its maximised state and size through the program's minimise and a restore by every
// route, at once or a while later: iconic from the minimise on, then zoomed, its frame the work area
// and its inner area its maximised size. One form a round; the rounds of a wait run side by side.
TEST(WinApi, AFormMaximisedAsItIsFirstShownComesBackMaximisedFromEveryRestore) {
  EnsureApplication();
  struct Way {
    const char* name;
    std::function<void(WindowHandle)> act;
  };
  std::vector<Way> restore = {{"SW_RESTORE", [](WindowHandle h) { ShowWindow(h, SW_RESTORE); }},
                              {"SW_SHOWNORMAL", [](WindowHandle h) { ShowWindow(h, SW_SHOWNORMAL); }},
                              {"SC_RESTORE", [](WindowHandle h) { SendMessageA(h, WM_SYSCOMMAND, SC_RESTORE, 0); }}};
  if (test::OnRealDisplay())
    restore.push_back({"the window manager's activation", [](WindowHandle h) {
                         // After the program's requests (Qt sends them when its events run).
                         QApplication::processEvents();
                         const auto id = FormByHandle(h)->windowHandle()->winId();
                         test::OutputOf(process::FindInPath("xdotool"), {"windowactivate", std::to_string(id)});
                       }});
  constexpr int kRounds = 8;
  // 32 windows answered by one window manager: on a busy machine that takes a while.
  constexpr int kSettleLimitMs = 45000;
  for (const int waitMs : {0, 1500}) {
    std::vector<std::unique_ptr<Form>> forms;
    for (size_t i = 0; i < restore.size() * kRounds; ++i) {
      forms.push_back(std::make_unique<Form>("frmMaximisedAtStart" + std::to_string(i)));
      Form& f = *forms.back();
      f.Load();
      f.resize(400, 281);
      f.Show();
      ShowWindow(f.hWnd(), SW_SHOWMAXIMIZED);
    }
    const QRect workArea = forms[0]->screen()->availableGeometry();
    QSize inner;  // the maximised inner size, as the server has it
    auto restored = [&](const Form& f) {
      return (!test::OnRealDisplay() || f.windowHandle()->isExposed()) && IsIconic(f.hWnd()) == 0 &&
             IsZoomed(f.hWnd()) == 1 && (!test::OnRealDisplay() || FrameRect(f) == workArea) &&
             (inner.isEmpty() || f.size() == inner);
    };
    auto all = [&](const std::function<bool(const Form&)>& is) {
      return std::all_of(forms.begin(), forms.end(), [&](const auto& f) { return is(*f); });
    };
    test::PumpEventsUntil([&] { return all(restored); }, kSettleLimitMs);
    test::PumpEventsUntil([] { return false; }, test::OnRealDisplay() ? 300 : 0);
    ASSERT_TRUE(all(restored));
    inner = ServerSize(*forms[0]);
    ASSERT_TRUE(all(restored));

    std::vector<int> notIconic(forms.size(), 0);
    auto noteIconic = [&] {
      for (size_t i = 0; i < forms.size(); ++i)
        if (IsIconic(forms[i]->hWnd()) != 1) ++notIconic[i];
      return false;
    };
    for (const auto& f : forms) ShowWindow(f->hWnd(), SW_MINIMIZE);
    noteIconic();
    if (waitMs) test::PumpEventsUntil(noteIconic, waitMs);
    for (size_t i = 0; i < forms.size(); ++i) restore[i / kRounds].act(forms[i]->hWnd());
    test::PumpEventsUntil([&] { return all(restored); }, kSettleLimitMs);
    test::PumpEventsUntil([] { return false; }, test::OnRealDisplay() ? 500 : 0);
    for (size_t i = 0; i < forms.size(); ++i) {
      const Form& f = *forms[i];
      SCOPED_TRACE(std::string(restore[i / kRounds].name) + " after " + std::to_string(waitMs) + " ms, round " +
                   std::to_string(i % kRounds));
      EXPECT_EQ(notIconic[i], 0);
      EXPECT_EQ(IsIconic(f.hWnd()), 0);
      EXPECT_EQ(IsZoomed(f.hWnd()), 1);
      const QRect frame = FrameRect(f);
      if (test::OnRealDisplay()) {
        EXPECT_EQ(frame, workArea) << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
      }
      EXPECT_EQ(f.size(), inner) << f.width() << "x" << f.height();
      EXPECT_EQ(ServerSize(f), inner);
    }
    for (const auto& f : forms) f->Unload();
  }
}

TEST(WinApi, IntersectRectCases) {
  struct Case {
    RECT a, b, expected;
    int32_t overlap;
  } cases[] = {
      {{0, 0, 10, 10}, {5, 5, 20, 20}, {5, 5, 10, 10}, 1},
      {{0, 0, 10, 10}, {10, 0, 20, 10}, {}, 0},  // touching edges do not overlap
      {{0, 0, 10, 10}, {2, 2, 4, 4}, {2, 2, 4, 4}, 1},
      {{0, 0, 0, 10}, {0, 0, 10, 10}, {}, 0},  // empty source
      {{-5, -5, 5, 5}, {-10, 0, 0, 10}, {-5, 0, 0, 5}, 1},
  };
  for (const Case& c : cases) {
    RECT out{1, 1, 1, 1};
    EXPECT_EQ(IntersectRect(out, c.a, c.b), c.overlap);
    EXPECT_EQ(out, c.expected);
  }
}

}  // namespace
}  // namespace qm::ui
