#pragma once
#include <array>
#include <cstdint>
#include <functional>

#include "platform/ui/WinApi.h"

// The two floating tool windows (the clash toolbar in slot 1, the view control in slot 2) watched
// for their moves: when one moves or resizes from a rectangle that overlapped the review viewer's
// main window, the viewer redraws its views. A redraw slower than 2 seconds switches the watching
// off for the rest of the run. Each hooked window gets a replacement window procedure: an event
// filter on the own form that hands its events on as window messages (a move or resize as
// WM_WINDOWPOSCHANGED with the frame in screen pixels). UI thread only.
namespace qm {

inline constexpr uint32_t WM_NULL = 0x0000, WM_WINDOWPOSCHANGED = 0x0047;

struct WINDOWPOS {
  ui::WindowHandle hwnd = 0;
  ui::WindowHandle hwndInsertAfter = 0;
  int32_t x = 0, y = 0, cx = 0, cy = 0;
  uint32_t flags = 0;
};

// A window procedure: (window, message, wParam, lParam) -> result. WM_WINDOWPOSCHANGED carries the
// address of a WINDOWPOS in lParam; every other event of the form comes as WM_NULL with the Qt
// event type in wParam.
using WNDPROC = std::function<int64_t(ui::WindowHandle, uint32_t, int64_t, int64_t)>;

// The form's own handling of its events.
int64_t DefFormProc(ui::WindowHandle hWnd, uint32_t msg, int64_t wParam, int64_t lParam);
bool IsDefFormProc(const WNDPROC& proc);
// The window procedure in place on an own form (the form's own handling when nothing replaced it);
// an empty procedure for a window that is no own form.
WNDPROC GetWindowProc(ui::WindowHandle hWnd);
// Puts a procedure in place and returns the one before; the form's own handling (DefFormProc)
// removes the replacement. Nothing happens for a window that is no own form.
WNDPROC SetWindowProc(ui::WindowHandle hWnd, WNDPROC proc);
// Hands a message to a procedure; 0 for an empty one.
int64_t CallWindowProcA(const WNDPROC& prev, ui::WindowHandle hWnd, uint32_t msg, int64_t wParam, int64_t lParam);

struct ToolWindowHook {
  ui::WindowHandle hWnd = 0;  // 0: slot free
  WNDPROC prevWndProc;        // stays after release so a running message can still be passed on
  ui::RECT rect;              // screen pixels, as last seen
  int32_t showState = 0;      // the window state at hook time, later the placement's show command
};

// Slots 1 to 4 at index 0 to 3; 3 and 4 are never filled here.
extern std::array<ToolWindowHook, 4> gToolWindowHooks;
extern bool gInToolWindowReaction;
extern bool gToolWindowHooksOff;
extern ui::WindowHandle gViewerWindowHandle;

// The clock around the redraw, in seconds; tests replace it to make a redraw slow.
extern std::function<double()> gToolWindowClock;

void HookToolBar(ui::WindowHandle hWnd, int32_t showState);
void UnhookToolBar(ui::WindowHandle hWnd);
void HookViewControl(ui::WindowHandle hWnd, int32_t showState);
void UnhookViewControl(ui::WindowHandle hWnd);
void UnhookAllToolWindows();

int64_t ToolBarWindowProc(ui::WindowHandle hWnd, uint32_t msg, int64_t wParam, int64_t lParam);
int64_t ViewControlWindowProc(ui::WindowHandle hWnd, uint32_t msg, int64_t wParam, int64_t lParam);

// The reaction to a tool window that changed position or size; previous is its rectangle before.
void OnToolWindowMoved(ui::WindowHandle hWnd, const ui::RECT& previous);
// True when the first window's rectangle overlaps rect; a second window (non-zero) first reads its
// rectangle into rect. Errors are raised with the source "IntersectWindows".
bool IntersectWindows(ui::WindowHandle first, ui::WindowHandle second, ui::RECT& rect);
// The show command of the window's placement, -1 when it cannot be read.
int16_t GetWindowShowState(ui::WindowHandle hWnd);

}  // namespace qm
