#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "platform/process/WindowRecords.h"
#include "platform/ui/Form.h"

// The user32 window functions the system calls, with their Windows names. Each works alike on the
// program's own forms and on the windows other programs of the site published (window records): a
// change asked of another program's window goes into its record, later reads return it and the
// owning program applies it.
namespace qm::ui {

using RECT = process::WindowRect;
struct POINTAPI {
  std::int32_t x = 0, y = 0;
};
struct WINDOWPLACEMENT {
  std::uint32_t length = sizeof(WINDOWPLACEMENT);
  std::uint32_t flags = 0;
  std::uint32_t showCmd = 0;
  POINTAPI ptMinPosition;
  POINTAPI ptMaxPosition;
  RECT rcNormalPosition;
};

inline constexpr int32_t SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOWMINIMIZED = 2, SW_SHOWMAXIMIZED = 3,
                         SW_SHOWNOACTIVATE = 4, SW_SHOW = 5, SW_MINIMIZE = 6, SW_SHOWMINNOACTIVE = 7, SW_SHOWNA = 8,
                         SW_RESTORE = 9;
inline constexpr int32_t GW_HWNDFIRST = 0, GW_HWNDLAST = 1, GW_HWNDNEXT = 2, GW_HWNDPREV = 3, GW_OWNER = 4,
                         GW_CHILD = 5;
inline constexpr uint32_t WM_SYSCOMMAND = 0x0112;
inline constexpr int64_t SC_MINIMIZE = 0xF020, SC_MAXIMIZE = 0xF030, SC_RESTORE = 0xF120;
// The window class of the program's own forms.
inline constexpr const char* kFormClassName = "ThunderRT6FormDC";

// The newest top-level window with that class and title (nullptr: any), own forms first; 0 when none.
WindowHandle FindWindowA(const char* className, const char* windowName);
int32_t IsWindow(WindowHandle hWnd);
int32_t IsIconic(WindowHandle hWnd);
int32_t IsZoomed(WindowHandle hWnd);
int32_t IsWindowVisible(WindowHandle hWnd);
// Non-zero when the window was visible before.
int32_t ShowWindow(WindowHandle hWnd, int32_t nCmdShow);
int32_t BringWindowToTop(WindowHandle hWnd);
// An own form: raised and made the active window. Windows of other programs are only raised.
int32_t SetForegroundWindow(WindowHandle hWnd);
// WM_SYSCOMMAND with SC_MINIMIZE, SC_MAXIMIZE or SC_RESTORE; other messages are not handled (0).
int64_t SendMessageA(WindowHandle hWnd, uint32_t msg, int64_t wParam, int64_t lParam);
// Visits the child windows and their children, depth first, until proc returns false.
using WNDENUMPROC = std::function<bool(WindowHandle hWnd, int64_t lParam)>;
int32_t EnumChildWindows(WindowHandle hWndParent, const WNDENUMPROC& proc, int64_t lParam);
WindowHandle GetWindow(WindowHandle hWnd, int32_t uCmd);
WindowHandle GetParent(WindowHandle hWnd);
// Copy at most nMaxCount - 1 characters and a NUL into the front of the buffer, as the caller's
// fixed-length string receives them (the buffer grows to nMaxCount when shorter); the count copied.
int32_t GetClassNameA(WindowHandle hWnd, std::string& lpClassName, int32_t nMaxCount);
int32_t GetWindowTextA(WindowHandle hWnd, std::string& lpString, int32_t nMaxCount);
int32_t GetWindowTextLengthA(WindowHandle hWnd);
// The normal position is the window's outer frame, title bar included (platform/ui/WindowFrame.h).
int32_t GetWindowPlacement(WindowHandle hWnd, WINDOWPLACEMENT& lpwndpl);
int32_t SetWindowPlacement(WindowHandle hWnd, const WINDOWPLACEMENT& lpwndpl);
int32_t GetWindowRect(WindowHandle hWnd, RECT& lpRect);
// Non-zero when the two rectangles overlap; lprcDst then holds the overlap, else it is emptied.
int32_t IntersectRect(RECT& lprcDst, const RECT& lprcSrc1, const RECT& lprcSrc2);

}  // namespace qm::ui
