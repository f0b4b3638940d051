#pragma once
#include <QRect>

#include "platform/ui/Form.h"

// Where the clash toolbar and the view control open when Config.ini holds no place of theirs: the
// toolbar at the screen's bottom left, clear of the viewer's title bar and menus; the view control
// beside it (right, right of the viewer's window, left, else above), so that none hides another or
// its buttons. Stored places are used as RestoreFormPosition reads them. Frames in screen pixels.
namespace qm {

// The gap between the two frames.
inline constexpr int kToolWindowGap = 4;

QRect FirstToolBarFrame(const QRect& screen, const QSize& frame);
// `viewer`: the viewer's main window, empty while there is none.
QRect FirstViewControlFrame(const QRect& screen, const QSize& frame, const QRect& toolbar, const QRect& viewer = {});

// True when the form's section of Config.ini holds its Left or Top, and its frame, of the size it
// has now, lies wholly on the screen there (one wider than the screen from its left edge on): a
// place outside the screen is not taken.
bool HasStoredPlaceOnScreen(const ui::Form& frm);

// The primary screen in pixels.
QRect ScreenPixels();
// The viewer's main window in screen pixels; empty when there is none.
QRect ViewerFrame();

}  // namespace qm
