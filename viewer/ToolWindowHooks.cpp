/*
 * Gives Qt forms a replaceable window procedure in the Win32 manner and uses it to redraw the
 * viewer after a tool window has moved off it. A form's event passes its filter, becomes a message
 * and reaches the procedure of the slot, which compares the new position with the remembered one,
 * may trigger the redraw, and hands the message on to the previous procedure. The chain normally
 * ends in DefFormProc, whose flag lets the form handle the event. Slots and flags are globals
 * shared by these steps.
 */
#include "viewer/ToolWindowHooks.h"

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <chrono>
#include <cmath>
#include <map>

#include "platform/runtime/Error.h"
#include "viewer/SPRSession.h"
#include "viewer/ViewerWindow.h"

namespace qm {

std::array<ToolWindowHook, 4> gToolWindowHooks;
// Set while a move is being handled, so that moves caused by the redraw itself do not start
// another.
bool gInToolWindowReaction = false;
bool gToolWindowHooksOff = false;
ui::WindowHandle gViewerWindowHandle = 0;

std::function<double()> gToolWindowClock = [] {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
};

namespace {
// Set by the form's own handling while a replacement procedure passes a message on; a message not
// passed on is not handled by the form.
bool* gPassedOn = nullptr;
}  // namespace

// Does no work of its own: the flag makes eventFilter return false, and Qt then delivers the event
// to the form.
int64_t DefFormProc(ui::WindowHandle, uint32_t, int64_t, int64_t) {
  if (gPassedOn) *gPassedOn = true;
  return 0;
}

bool IsDefFormProc(const WNDPROC& proc) {
  using Fn = int64_t (*)(ui::WindowHandle, uint32_t, int64_t, int64_t);
  // A std::function cannot be compared with another; target yields the held pointer, or null when
  // something else or nothing is held.
  const Fn* fn = proc.target<Fn>();
  return fn && *fn == &DefFormProc;
}

namespace {

constexpr int kToolBarSlot = 0, kViewControlSlot = 1;

// The replacement procedure of one own form, fed by the form's events.
class WindowProcFilter : public QObject {
 public:
  // The form is the parent and so deletes the filter with itself. The handle is stored because the
  // form can no longer be asked for it during its destruction.
  WindowProcFilter(ui::Form* form, WNDPROC proc)
      : QObject(form), form_(form), handle_(form->hWnd()), proc_(std::move(proc)) {}
  const WNDPROC& Proc() const { return proc_; }

  bool eventFilter(QObject* watched, QEvent* e) override {
    // While the form is being destroyed it is no form any more; its last events pass unfiltered.
    if (watched != form_ || ui::FormByHandle(handle_) != form_) return false;
    const ui::WindowHandle h = handle_;
    // Events other than moves and resizes travel as WM_NULL with the event type in wParam, so that
    // the procedure can still pass them on.
    uint32_t msg = WM_NULL;
    int64_t wParam = e->type(), lParam = 0;
    WINDOWPOS pos;
    if (e->type() == QEvent::Move || e->type() == QEvent::Resize) {
      ui::RECT r;
      ui::GetWindowRect(h, r);
      // Position and size come from the window, as a move event carries no size: left 100 and
      // right 400 give a width of 300. The structure lives on this stack, so lParam is valid only
      // during the call.
      pos = WINDOWPOS{h, 0, r.left, r.top, r.right - r.left, r.bottom - r.top, 0};
      msg = WM_WINDOWPOSCHANGED;
      wParam = 0;
      lParam = reinterpret_cast<int64_t>(&pos);
    }
    bool passed = false;
    // The procedure may cause further events that run through a filter; saving the outer flag
    // keeps their answers apart.
    bool* outer = gPassedOn;
    gPassedOn = &passed;
    const WNDPROC proc = proc_;  // the procedure may be replaced while it runs
    try {
      proc(h, msg, wParam, lParam);
    } catch (...) {}
    gPassedOn = outer;
    // True stops the event, so a message the procedure did not pass on does not reach the form.
    return !passed;
  }

 private:
  ui::Form* form_;
  ui::WindowHandle handle_;
  WNDPROC proc_;
};

// The QPointer turns null when a form deletes its filter, so a leftover entry counts as no filter.
std::map<ui::WindowHandle, QPointer<WindowProcFilter>>& Filters() {
  static std::map<ui::WindowHandle, QPointer<WindowProcFilter>> filters;
  return filters;
}

void Hook(int slot, ui::WindowHandle hWnd, int32_t showState, WNDPROC replacement) {
  ToolWindowHook& s = gToolWindowHooks[slot];
  s.hWnd = hWnd;
  s.showState = showState;
  ui::GetWindowRect(hWnd, s.rect);
  // The slot is filled before the replacement goes in, as the first message already needs it. A
  // window must be unhooked before it is hooked again in the same slot; otherwise the procedure
  // would become its own predecessor and call itself without end.
  s.prevWndProc = GetWindowProc(hWnd);
  SetWindowProc(hWnd, std::move(replacement));
}

void Unhook(int slot, ui::WindowHandle hWnd) {
  ToolWindowHook& s = gToolWindowHooks[slot];
  if (s.hWnd == 0) return;
  try {
    SetWindowProc(hWnd, s.prevWndProc);
  } catch (...) {}
  // A handle of 0 marks the slot as free and makes a second Unhook do nothing. prevWndProc stays,
  // as SlotWindowProc may still be about to call it.
  s.hWnd = 0;
}

int64_t SlotWindowProc(int slot, ui::WindowHandle hWnd, uint32_t msg, int64_t wParam, int64_t lParam) {
  int64_t result = 0;
  try {
    if (gToolWindowHooksOff) {
      // A slot hooked after the hooks were switched off releases itself here at its next message.
      Unhook(slot, hWnd);
      return 0;
    }
    ToolWindowHook& s = gToolWindowHooks[slot];
    if (msg == WM_WINDOWPOSCHANGED) {
      const WINDOWPOS& p = *reinterpret_cast<const WINDOWPOS*>(lParam);
      if (s.showState != ui::SW_MINIMIZE) {
        const bool unchanged = s.rect.left == p.x && s.rect.top == p.y && s.rect.right - s.rect.left == p.cx &&
                               s.rect.bottom - s.rect.top == p.cy;
        // What matters is the area the window has just left, so the old rectangle is passed, and
        // the slot is updated only afterwards.
        if (!unchanged) OnToolWindowMoved(hWnd, ui::RECT(s.rect));
      }
      s.rect = ui::RECT{p.x, p.y, p.x + p.cx, p.y + p.cy};
      s.showState = GetWindowShowState(hWnd);
    }
    result = CallWindowProcA(s.prevWndProc, hWnd, msg, wParam, lParam);
  } catch (...) {}
  return result;
}

}  // namespace

WNDPROC GetWindowProc(ui::WindowHandle hWnd) {
  if (!ui::FormByHandle(hWnd)) return {};
  auto it = Filters().find(hWnd);
  if (it != Filters().end() && it->second) return it->second->Proc();
  return &DefFormProc;
}

WNDPROC SetWindowProc(ui::WindowHandle hWnd, WNDPROC proc) {
  ui::Form* form = ui::FormByHandle(hWnd);
  if (!form) return {};
  WNDPROC before = GetWindowProc(hWnd);
  auto it = Filters().find(hWnd);
  if (it != Filters().end()) {
    if (WindowProcFilter* old = it->second) {
      form->removeEventFilter(old);
      // Deleting it at once would destroy an object whose eventFilter may still be on the call
      // stack.
      old->deleteLater();  // it may be the filter running now
    }
    Filters().erase(it);
  }
  // The default procedure needs no filter, so putting it back on unhooking leaves the form without
  // one.
  if (proc && !IsDefFormProc(proc)) {
    auto* filter = new WindowProcFilter(form, std::move(proc));
    form->installEventFilter(filter);
    Filters()[hWnd] = filter;
  }
  return before;
}

int64_t CallWindowProcA(const WNDPROC& prev, ui::WindowHandle hWnd, uint32_t msg, int64_t wParam, int64_t lParam) {
  return prev ? prev(hWnd, msg, wParam, lParam) : 0;
}

void HookToolBar(ui::WindowHandle hWnd, int32_t showState) { Hook(kToolBarSlot, hWnd, showState, &ToolBarWindowProc); }
void UnhookToolBar(ui::WindowHandle hWnd) { Unhook(kToolBarSlot, hWnd); }
void HookViewControl(ui::WindowHandle hWnd, int32_t showState) {
  Hook(kViewControlSlot, hWnd, showState, &ViewControlWindowProc);
}
void UnhookViewControl(ui::WindowHandle hWnd) { Unhook(kViewControlSlot, hWnd); }

void UnhookAllToolWindows() {
  for (int slot = 0; slot < static_cast<int>(gToolWindowHooks.size()); ++slot)
    Unhook(slot, gToolWindowHooks[slot].hWnd);
}

int64_t ToolBarWindowProc(ui::WindowHandle hWnd, uint32_t msg, int64_t wParam, int64_t lParam) {
  return SlotWindowProc(kToolBarSlot, hWnd, msg, wParam, lParam);
}
int64_t ViewControlWindowProc(ui::WindowHandle hWnd, uint32_t msg, int64_t wParam, int64_t lParam) {
  return SlotWindowProc(kViewControlSlot, hWnd, msg, wParam, lParam);
}

void OnToolWindowMoved(ui::WindowHandle hWnd, const ui::RECT& previous) {
  if (gInToolWindowReaction) return;
  gInToolWindowReaction = true;
  try {
    ui::RECT rect = previous;
    // Every condition is asked, as the viewer's window is to be found anew each time.
    const bool visible = ui::IsWindowVisible(hWnd) != 0;
    const bool notMaximised = GetWindowShowState(hWnd) != ui::SW_SHOWMAXIMIZED;
    const bool viewer = GetViewerWindow(gViewerWindowHandle);
    // With 0 as the second window, the rectangle passed in is the one tested against the viewer's
    // window.
    const bool overlapped = IntersectWindows(gViewerWindowHandle, 0, rect);
    if (visible && notMaximised && viewer && overlapped) {
      const double before = gToolWindowClock();
      SPRRedraw();
      const double after = gToolWindowClock();
      // Whole seconds are compared, not the time elapsed: 10.9 to 13.0 counts as 3 and switches
      // the hooks off, while 10.0 to 12.9 counts as 2 and does not.
      if (std::floor(after) - std::floor(before) > 2) {
        gToolWindowHooksOff = true;
        UnhookAllToolWindows();
      }
    }
  } catch (...) {}
  // Reached after an error too, since the catch swallows it; a flag left set would block later
  // redraws.
  gInToolWindowReaction = false;
}

bool IntersectWindows(ui::WindowHandle first, ui::WindowHandle second, ui::RECT& rect) {
  try {
    ui::RECT own;
    if (!ui::GetWindowRect(first, own)) return false;
    // A second window's rectangle overwrites the caller's rect. A window whose rectangle cannot be
    // read counts as not overlapping.
    if (second != 0 && !ui::GetWindowRect(second, rect)) return false;
    ui::RECT overlap;
    return ui::IntersectRect(overlap, own, rect) != 0;
  } catch (...) {
    throw CurrentError().Rethrown("IntersectWindows");
  }
}

int16_t GetWindowShowState(ui::WindowHandle hWnd) {
  ui::WINDOWPLACEMENT wp;
  if (!ui::GetWindowPlacement(hWnd, wp)) return -1;
  return static_cast<int16_t>(wp.showCmd);
}

}  // namespace qm
