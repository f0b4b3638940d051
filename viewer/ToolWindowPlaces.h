#pragma once
#include <QRect>

#include "platform/ui/Form.h"

// Where the clash toolbar and the view control open when Config.ini holds no place of theirs: the
// toolbar at the screen's bottom left, clear of the viewer's title bar and menus; the view control
// beside it (right, else left, else above), so that neither hides the other or its buttons. Stored
// places are used as RestoreFormPosition reads them. Frames in screen pixels.
namespace qm {

// The gap between the two frames.
inline constexpr int kToolWindowGap = 4;

QRect FirstToolBarFrame(const QRect& screen, const QSize& frame);
QRect FirstViewControlFrame(const QRect& screen, const QSize& frame, const QRect& toolbar);

// True when the form's section of Config.ini holds its Left or Top.
bool HasStoredFormPosition(const ui::Form& frm);

// The primary screen in pixels.
QRect ScreenPixels();
// The form's frame rectangle; before the window system framed it, its size grown by `decoration`
// (the frame a shown sibling has around its client area).
QRect FrameOf(const ui::Form& frm, const QSize& decoration = {});
// What the window system adds around a shown form's client area (none before it is shown).
QSize Decoration(const ui::Form& frm);

}  // namespace qm
