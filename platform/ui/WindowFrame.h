#pragma once
#include <QRect>
#include <Qt>
#include <functional>

class QWidget;

// Windows are placed by their outer frame, title bar included, as on Windows. A window manager
// frames a window only once it is mapped, and a hidden window has no frame. So a window is placed by
// its inner area, grown by the margins its frame has: those it had when last framed in its normal
// state, else those the window manager tells for it before it is mapped, else those of the last
// window framed; once it is framed (mapped, with the frame the manager told, which may have no
// margins; without a manager, once mapped) and the window system has carried out the placement, it
// is placed again where the frame is not where it was asked to be, a few times at most. A maximised
// or minimised window takes the place asked for once it is normal again. Without a window manager a
// window is its own frame (the offscreen platform reports one it does not draw, and is left as it
// was).
namespace qm::ui {

// Places a top-level window's frame at `frame` (screen pixels).
void PlaceFrame(QWidget& window, const QRect& frame);
// Places a top-level window's frame with its top-left corner at `topLeft`, keeping its inner size.
void MoveFrame(QWidget& window, const QPoint& topLeft);
// The frame of a top-level window in its normal (not minimised or maximised) state; a place asked
// for and not reached yet counts.
QRect NormalFrame(const QWidget& window);
// The frame where the window system has it or is putting it: in the normal state as NormalFrame has
// it; offscreen, the frame that platform reports.
QRect FrameRect(const QWidget& window);
// The frame's top-left corner: in the normal state as NormalFrame has it, else where Qt has it.
QPoint FramePosition(const QWidget& window);
// Where a top-level window goes back to when made normal, in the measures FramePosition and its
// size have in the normal state: the frame's top-left corner and the inner size.
QPoint NormalFramePosition(const QWidget& window);
QSize NormalSize(const QWidget& window);
// Whether the window manager has made the top-level window its active window (false offscreen).
bool ManagerMadeItActive(const QWidget& window);
// Sets the window's flags, which makes Qt make it anew, keeping its frame where it is.
void SetFlagsKeepingFrame(QWidget& window, Qt::WindowFlags flags);
// Starts remembering the window's frame margins (own forms do from their making).
void KeepFrame(QWidget& window);
// Calls `framed` once the margins of the window's frame in its normal state are known: told by the
// window manager (right before the window is mapped at the latest) or seen framed (placements that
// depend on the frame's size are made again then). At once when they are known already.
void WhenFramed(QWidget& window, std::function<void()> framed);

}  // namespace qm::ui
