/*
 * Answers Windows-style window calls for two kinds of handle. FormByHandle is tried first and the
 * call then acts on the live form; otherwise LiveRecord reads the published record, and changes
 * are written back through the process functions. A handle that is neither gives 0. The Find, Get
 * and Enum calls combine both sources, leaving out records that belong to own forms so that no
 * form turns up twice. SendMessageA and SetForegroundWindow pass their work on to ShowWindow and
 * BringWindowToTop.
 */
#include "platform/ui/WinApi.h"

#include <QRect>
#include <algorithm>

#include "platform/runtime/Text.h"
#include "platform/ui/WindowFrame.h"

namespace qm::ui {
namespace {

using process::WindowRecord;

// True only for a window that is not an own form, even if the form has a record too. Callers rely
// on this to keep the two routes apart.
bool LiveRecord(WindowHandle h, WindowRecord& r) {
  return h != 0 && !FormByHandle(h) && process::ReadWindowRecord(h, r);
}

// The right and bottom edges lie one past the last pixel, as in Windows. QRect::right() would be
// one less: left 10 and width 100 give 110 here, not 109.
RECT FromQRect(const QRect& q) { return RECT{q.left(), q.top(), q.left() + q.width(), q.top() + q.height()}; }

int ShowCmdOf(const Form& f) {
  switch (f.WindowState()) {
    case kStateMinimized: return process::kShowMinimized;
    case kStateMaximized: return process::kShowMaximized;
    default: return process::kShowNormal;
  }
}

// ShowWindow's commands; a placement's normal command (`placed`) makes the form normal at its placed
// rectangle, where ShowWindow's restore gives a minimised form back the state it had before.
void ApplyToForm(Form& f, int32_t cmd, bool placed = false) {
  switch (cmd) {
    case SW_HIDE: f.hide(); return;
    case SW_SHOW:
    case SW_SHOWNA: f.show(); return;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE: f.showMinimized(); return;
    case SW_SHOWMAXIMIZED: f.showMaximized(); return;
    // Takes SW_SHOWNORMAL, SW_SHOWNOACTIVATE and SW_RESTORE, and also any unknown command.
    default:
      if (placed) f.showNormal();
      else f.Restore();
  }
}

// Copies text into the front of a fixed-length buffer as Windows writes into a caller's string.
int32_t CopyOut(const std::string& text, std::string& buffer, int32_t maxCount) {
  // One place is kept for the NUL: "Report" with maxCount 5 copies "Repo", puts the NUL at index 4
  // and returns 4. With maxCount 0 or less the buffer stays untouched.
  if (maxCount <= 0) return 0;
  size_t n = std::min(text.size(), static_cast<size_t>(maxCount - 1));
  // Growing to maxCount first makes index n valid below. A longer buffer keeps its length and
  // whatever follows the NUL.
  if (buffer.size() < static_cast<size_t>(maxCount)) buffer.resize(maxCount, ' ');
  buffer.replace(0, n, text, 0, n);
  buffer[n] = '\0';
  return static_cast<int32_t>(n);
}

std::string ClassOf(WindowHandle h) {
  if (FormByHandle(h)) return kFormClassName;
  WindowRecord r;
  return LiveRecord(h, r) ? r.className : "";
}

std::string TextOf(WindowHandle h) {
  if (Form* f = FormByHandle(h)) return f->Caption();
  WindowRecord r;
  return LiveRecord(h, r) ? r.title : "";
}

// The windows beside h (its parent's children, or the top-level windows), in their order.
std::vector<WindowHandle> Siblings(WindowHandle h, WindowHandle& parent) {
  std::vector<WindowHandle> out;
  WindowRecord r;
  // A child is listed among its parent's children; without a parent it falls through to the
  // top-level list.
  if (LiveRecord(h, r) && r.parent != 0) {
    parent = r.parent;
    for (const WindowRecord& c : process::ChildWindowRecords(r.parent)) out.push_back(c.handle);
    return out;
  }
  parent = 0;
  // Forms run from the last in the list to the first, ahead of the records, which is the order
  // FindWindowA searches in.
  for (size_t i = Forms().size(); i-- > 0;) out.push_back(Forms()[i]->hWnd());
  for (const WindowRecord& t : process::ListWindowRecords())
    if (!FormByHandle(t.handle)) out.push_back(t.handle);
  return out;
}

bool Enum(WindowHandle parent, const WNDENUMPROC& proc, int64_t lParam) {
  for (const WindowRecord& c : process::ChildWindowRecords(parent)) {
    // A false from proc ends the whole walk, because each level hands it up to its caller.
    if (!proc(c.handle, lParam)) return false;
    if (!Enum(c.handle, proc, lParam)) return false;
  }
  return true;
}

}  // namespace

WindowHandle FindWindowA(const char* className, const char* windowName) {
  // A null argument matches anything. The class compares without case, the title exactly.
  auto matches = [&](const std::string& cls, const std::string& title) {
    return (!className || EqualsNoCase(cls, className)) && (!windowName || title == windowName);
  };
  for (size_t i = Forms().size(); i-- > 0;) {
    Form* f = Forms()[i];
    if (matches(kFormClassName, f->Caption())) return f->hWnd();
  }
  for (const WindowRecord& r : process::ListWindowRecords())
    if (!FormByHandle(r.handle) && matches(r.className, r.title)) return r.handle;
  return 0;
}

int32_t IsWindow(WindowHandle hWnd) {
  WindowRecord r;
  return FormByHandle(hWnd) || LiveRecord(hWnd, r) ? 1 : 0;
}

int32_t IsIconic(WindowHandle hWnd) {
  if (Form* f = FormByHandle(hWnd)) return f->WindowState() == kStateMinimized ? 1 : 0;
  WindowRecord r;
  return LiveRecord(hWnd, r) && r.showCmd == process::kShowMinimized ? 1 : 0;
}

int32_t IsZoomed(WindowHandle hWnd) {
  // A minimised form is not zoomed, whatever it goes back to.
  if (Form* f = FormByHandle(hWnd)) return f->WindowState() == kStateMaximized ? 1 : 0;
  WindowRecord r;
  return LiveRecord(hWnd, r) && r.showCmd == process::kShowMaximized ? 1 : 0;
}

int32_t IsWindowVisible(WindowHandle hWnd) {
  if (Form* f = FormByHandle(hWnd)) return f->isVisible() ? 1 : 0;
  WindowRecord r;
  // r then climbs the parent chain, overwritten at each step. The climb stops at the first hidden
  // window or at the top, and a parent without a live record counts as not visible.
  if (!LiveRecord(hWnd, r)) return 0;
  // A child is visible only while every window above it is.
  while (r.visible && r.parent != 0)
    if (!LiveRecord(r.parent, r)) return 0;
  return r.visible ? 1 : 0;
}

int32_t ShowWindow(WindowHandle hWnd, int32_t nCmdShow) {
  if (Form* f = FormByHandle(hWnd)) {
    // Read before the command is applied, since the result tells the earlier visibility.
    bool was = f->isVisible();
    ApplyToForm(*f, nCmdShow);
    return was ? 1 : 0;
  }
  WindowRecord r;
  if (!LiveRecord(hWnd, r)) return 0;
  // r was read before this change, so r.visible below is still the old state.
  process::SetRecordShow(hWnd, nCmdShow);
  return r.visible ? 1 : 0;
}

int32_t BringWindowToTop(WindowHandle hWnd) {
  if (Form* f = FormByHandle(hWnd)) {
    f->raise();
    return 1;
  }
  WindowRecord r;
  if (!LiveRecord(hWnd, r)) return 0;
  // The owner raises a window whose record was touched last.
  return process::TouchRecord(hWnd) ? 1 : 0;
}

int32_t SetForegroundWindow(WindowHandle hWnd) {
  if (Form* f = FormByHandle(hWnd)) {
    // A hidden form is refused rather than shown.
    if (!f->isVisible()) return 0;
    f->raise();
    f->activateWindow();
    return 1;
  }
  return BringWindowToTop(hWnd);
}

int64_t SendMessageA(WindowHandle hWnd, uint32_t msg, int64_t wParam, int64_t lParam) {
  (void)lParam;
  if (msg != WM_SYSCOMMAND) return 0;
  // Windows uses the low four bits of a system command internally, so they are masked off: 0xF122
  // still counts as SC_RESTORE. The result is 0 whether or not a command was carried out.
  switch (wParam & 0xFFF0) {
    case SC_MINIMIZE: ShowWindow(hWnd, SW_MINIMIZE); break;
    case SC_MAXIMIZE: ShowWindow(hWnd, SW_SHOWMAXIMIZED); break;
    case SC_RESTORE: ShowWindow(hWnd, SW_RESTORE); break;
    default: break;
  }
  return 0;
}

int32_t EnumChildWindows(WindowHandle hWndParent, const WNDENUMPROC& proc, int64_t lParam) {
  if (!proc || FormByHandle(hWndParent)) return 0;
  WindowRecord r;
  if (!LiveRecord(hWndParent, r)) return 0;
  // The result is dropped: a walk that proc cut short still returns 1.
  Enum(hWndParent, proc, lParam);
  return 1;
}

WindowHandle GetWindow(WindowHandle hWnd, int32_t uCmd) {
  if (!IsWindow(hWnd)) return 0;
  if (uCmd == GW_CHILD) {
    // An own form reports no child windows, in line with EnumChildWindows.
    if (FormByHandle(hWnd)) return 0;
    auto children = process::ChildWindowRecords(hWnd);
    return children.empty() ? 0 : children.front().handle;
  }
  if (uCmd == GW_OWNER) return 0;
  WindowHandle parent = 0;
  std::vector<WindowHandle> list = Siblings(hWnd, parent);
  // Next and previous need the position of hWnd and give 0 at the ends or when it is not listed.
  // In a list of 5, 8, 9, the next of 8 is 9 and the next of 9 is 0.
  auto it = std::find(list.begin(), list.end(), hWnd);
  switch (uCmd) {
    case GW_HWNDFIRST: return list.empty() ? 0 : list.front();
    case GW_HWNDLAST: return list.empty() ? 0 : list.back();
    case GW_HWNDNEXT: return it == list.end() || it + 1 == list.end() ? 0 : *(it + 1);
    case GW_HWNDPREV: return it == list.end() || it == list.begin() ? 0 : *(it - 1);
    default: return 0;
  }
}

// Own forms have no parent here, as LiveRecord turns them down.
WindowHandle GetParent(WindowHandle hWnd) {
  WindowRecord r;
  return LiveRecord(hWnd, r) ? r.parent : 0;
}

int32_t GetClassNameA(WindowHandle hWnd, std::string& lpClassName, int32_t nMaxCount) {
  if (!IsWindow(hWnd)) return 0;
  return CopyOut(ClassOf(hWnd), lpClassName, nMaxCount);
}

int32_t GetWindowTextA(WindowHandle hWnd, std::string& lpString, int32_t nMaxCount) {
  if (!IsWindow(hWnd)) return 0;
  return CopyOut(TextOf(hWnd), lpString, nMaxCount);
}

// The full length without the NUL, so a caller needs a count one larger to get the whole text. An
// unknown handle gives 0, just like an empty title.
int32_t GetWindowTextLengthA(WindowHandle hWnd) { return static_cast<int32_t>(TextOf(hWnd).size()); }

int32_t GetWindowPlacement(WindowHandle hWnd, WINDOWPLACEMENT& lpwndpl) {
  if (Form* f = FormByHandle(hWnd)) {
    lpwndpl.flags = 0;
    // Hidden wins over minimised or maximised, for forms and records alike.
    lpwndpl.showCmd = static_cast<uint32_t>(f->isVisible() ? ShowCmdOf(*f) : SW_HIDE);
    lpwndpl.ptMinPosition = POINTAPI{-1, -1};
    lpwndpl.ptMaxPosition = POINTAPI{-1, -1};
    // The frame the form goes back to, even while it is maximised; GetWindowRect gives the present
    // one instead.
    lpwndpl.rcNormalPosition = FromQRect(NormalFrame(*f));
    return 1;
  }
  WindowRecord r;
  if (!LiveRecord(hWnd, r)) return 0;
  lpwndpl.flags = 0;
  lpwndpl.showCmd = static_cast<uint32_t>(r.visible ? r.showCmd : SW_HIDE);
  lpwndpl.ptMinPosition = POINTAPI{-1, -1};
  lpwndpl.ptMaxPosition = POINTAPI{-1, -1};
  lpwndpl.rcNormalPosition = r.normal;
  return 1;
}

int32_t SetWindowPlacement(WindowHandle hWnd, const WINDOWPLACEMENT& lpwndpl) {
  const RECT& n = lpwndpl.rcNormalPosition;
  if (Form* f = FormByHandle(hWnd)) {
    // Placed before the state is applied, so a form then minimised or maximised has this rectangle
    // to return to. A right edge left of the left edge gives width 0, not a negative one.
    PlaceFrame(*f, QRect(n.left, n.top, std::max(0, n.right - n.left), std::max(0, n.bottom - n.top)));
    ApplyToForm(*f, static_cast<int32_t>(lpwndpl.showCmd), true);
    return 1;
  }
  WindowRecord r;
  if (!LiveRecord(hWnd, r)) return 0;
  return process::SetRecordPlacement(hWnd, static_cast<int>(lpwndpl.showCmd), n) ? 1 : 0;
}

int32_t GetWindowRect(WindowHandle hWnd, RECT& lpRect) {
  if (Form* f = FormByHandle(hWnd)) {
    lpRect = FromQRect(FrameRect(*f));
    return 1;
  }
  WindowRecord r;
  if (!LiveRecord(hWnd, r)) return 0;
  lpRect = r.current;
  return 1;
}

int32_t IntersectRect(RECT& lprcDst, const RECT& a, const RECT& b) {
  // Worked out in a local, so lprcDst may be one of the two inputs. {0,0,10,10} and {5,5,20,20}
  // give {5,5,10,10}.
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  // Rectangles that only touch do not overlap: a right edge of 10 against a left edge of 10 leaves
  // no width.
  if (r.left >= r.right || r.top >= r.bottom) {
    lprcDst = RECT{};
    return 0;
  }
  lprcDst = r;
  return 1;
}

}  // namespace qm::ui
