#pragma once
#include <QRect>

class QWidget;

// Windows are placed by their outer frame, title bar included, as on Windows. A window manager
// frames a window only once it is mapped: until then the window counts as its own frame, and it is
// placed again as soon as the frame is known (and moved by the difference where the manager put the
// frame elsewhere, a few times at most). Without a window manager a window is its own frame (a bare
// X server draws none; the offscreen platform reports one it does not draw, and is left as it was).
namespace qm::ui {

// Places a top-level window's frame at `frame` (screen pixels).
void PlaceFrame(QWidget& window, const QRect& frame);
// The frame of a top-level window in its normal (not minimised or maximised) state.
QRect NormalFrame(const QWidget& window);

}  // namespace qm::ui
