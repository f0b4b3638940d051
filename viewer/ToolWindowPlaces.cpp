/*
 * Works out opening frames for the two tool windows in whole screen pixels. The First functions
 * are plain geometry on the rectangles handed in, and each result passes through KeptOn.
 * ScreenPixels and ViewerFrame supply live rectangles, while HasStoredPlaceOnScreen decides
 * whether a stored place can be used instead.
 */
#include "viewer/ToolWindowPlaces.h"

#include <algorithm>

#include "core/AppState.h"
#include "core/INIFileModule.h"
#include "platform/runtime/Number.h"
#include "platform/runtime/Text.h"
#include "platform/ui/Screen.h"
#include "platform/ui/WinApi.h"
#include "platform/ui/WindowFrame.h"
#include "viewer/ViewerWindow.h"

namespace qm {
namespace {

// The lower bound is applied last, so a frame larger than the screen keeps its left and top edges
// visible. On a screen 1920 wide, a frame 500 wide at 1600 moves to 1420.
QRect KeptOn(QRect r, const QRect& screen) {
  r.moveLeft(std::max(screen.left(), std::min(r.left(), screen.right() + 1 - r.width())));
  r.moveTop(std::max(screen.top(), std::min(r.top(), screen.bottom() + 1 - r.height())));
  return r;
}

}  // namespace

QRect FirstToolBarFrame(const QRect& screen, const QSize& frame) {
  return KeptOn(QRect(QPoint(screen.left(), screen.bottom() + 1 - frame.height()), frame), screen);
}

QRect FirstViewControlFrame(const QRect& screen, const QSize& frame, const QRect& toolbar, const QRect& viewer) {
  const int bottomAligned = toolbar.bottom() + 1 - frame.height();
  const QRect right(QPoint(toolbar.right() + 1 + kToolWindowGap, bottomAligned), frame);
  // An empty viewer has a right() of -1, which gives 4 here, so the place beside the toolbar wins.
  const QRect pastViewer(QPoint(std::max(right.left(), viewer.right() + 1 + kToolWindowGap), bottomAligned), frame);
  const QRect left(QPoint(toolbar.left() - kToolWindowGap - frame.width(), bottomAligned), frame);
  const QRect above(QPoint(toolbar.left(), toolbar.top() - kToolWindowGap - frame.height()), frame);
  // Candidates are tested after clamping, since pushing one back onto the screen can lay it over
  // the toolbar or viewer.
  for (const QRect& r : {right, pastViewer, left, above})
    if (const QRect placed = KeptOn(r, screen); !placed.intersects(toolbar) && !placed.intersects(viewer))
      return placed;
  return KeptOn(right, screen);
}

bool HasStoredPlaceOnScreen(const ui::Form& frm) {
  try {
    const std::string file = GetConfigIniFile();
    const std::string left(TrimSpaces(GetIniValue(file, frm.Name(), "Left", "", true)));
    const std::string top(TrimSpaces(GetIniValue(file, frm.Name(), "Top", "", true)));
    if (left.empty() && top.empty()) return false;
    // A key missing or not a number leaves that coordinate as it is, as the restore does.
    const auto pixels = [](const std::string& text, double current) {
      return ui::TwipsToPixels(IsNumeric(text) ? Val(text) : current);
    };
    const QRect frame(QPoint(pixels(left, frm.Left()), pixels(top, frm.Top())), ui::FrameRect(frm).size());
    const QRect screen = ScreenPixels();
    return screen.contains(frame.topLeft()) && frame.bottom() <= screen.bottom() &&
           (frame.right() <= screen.right() || frame.width() > screen.width());
  } catch (...) {}
  return false;
}

QRect ScreenPixels() {
  return QRect(0, 0, ui::TwipsToPixels(ui::Screen::Width()), ui::TwipsToPixels(ui::Screen::Height()));
}

QRect ViewerFrame() {
  try {
    ui::WindowHandle viewer = 0;
    ui::RECT r;
    // RECT excludes its right and bottom edges but QRect includes them: 0 to 800 becomes 0 to 799,
    // still 800 wide.
    if (GetViewerWindow(viewer) && ui::GetWindowRect(viewer, r) != 0)
      return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1));
  } catch (...) {}
  return {};
}

}  // namespace qm
