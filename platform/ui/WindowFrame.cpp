#include "platform/ui/WindowFrame.h"

#include <xcb/xcb.h>

#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <QWindowStateChangeEvent>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qm::ui {
namespace {

// A window manager that put a frame elsewhere than asked is asked again, a few times at most.
constexpr int kCorrections = 3;
// A window manager answers a placement with several events; the frame is looked at once they settled.
constexpr int kSettleMs = 30;
// How long, by the clock, a shown window may take to be framed, and a placement on its way to the
// window system to arrive: a busy machine takes its time.
constexpr int kFramingWaitMs = 20000;
constexpr int kArrivalWaitMs = 5000;
// How long a window about to be mapped waits for the window manager to tell the frame it will get.
constexpr int kExtentsWaitMs = 250;
constexpr const char* kKeeperName = "qmFrameKeeper";

// The margins of the last window seen framed: a window manager frames windows alike, so they stand
// for those of a window not framed yet that the manager told nothing of.
std::optional<QMargins> g_lastMargins;

// The offscreen platform draws no frame but reports one: its windows keep being placed by their
// inner area, as they always were.
bool Framed() { return QGuiApplication::platformName() != QLatin1String("offscreen"); }

bool NormalState(const QWidget& w) {
  return !(w.windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
}

bool Normal(const QWidget& w) { return w.isVisible() && NormalState(w); }

bool Frameless(const QWidget& w) { return w.windowFlags().testFlag(Qt::FramelessWindowHint); }

// Least size = largest size: the window has the size the program gives it (a form of a fixed border).
bool FixedSize(const QWidget& w) { return w.minimumSize() == w.maximumSize(); }

// Gives the window its inner area; one of fixed size takes the size as its fixed size, which Qt
// would otherwise keep it at.
void SetInnerArea(QWidget& w, const QRect& inner) {
  if (FixedSize(w) && w.size() != inner.size()) w.setFixedSize(inner.size());
  w.setGeometry(inner);
}

// What the X server and the window manager say of a window, where the program's windows are on an X
// server: Qt's own view lags behind (a place asked for counts as reached at once) and cannot tell a
// frame without margins from none yet.
namespace xserver {

xcb_connection_t* Connection() {
  if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
  const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 ? x11->connection() : nullptr;
}

template <class T>
std::unique_ptr<T, decltype(&std::free)> Own(T* reply) {
  return {reply, &std::free};
}

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
  static std::map<std::string, xcb_atom_t> atoms;  // the program has one connection
  if (const auto it = atoms.find(name); it != atoms.end()) return it->second;
  const auto reply =
      Own(xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
  return atoms[name] = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// The 32-bit values of a window's property; none when it has not got it.
std::vector<uint32_t> Values(xcb_connection_t* c, xcb_window_t w, const char* name, xcb_atom_t type) {
  const auto reply = Own(xcb_get_property_reply(c, xcb_get_property(c, 0, w, Atom(c, name), type, 0, 32), nullptr));
  if (!reply || reply->format != 32 || reply->type != type) return {};
  const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
  return std::vector<uint32_t>(v, v + xcb_get_property_value_length(reply.get()) / 4);
}

// A window manager runs: the root window names its check window, which names itself.
bool ManagerRuns(xcb_connection_t* c, xcb_window_t root) {
  const auto check = Values(c, root, "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW);
  if (check.empty()) return false;
  const auto self = Values(c, check[0], "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW);
  return !self.empty() && self[0] == check[0];
}

// The frame the window manager gives the window (also told before it is mapped, when asked).
std::optional<QMargins> FrameExtents(xcb_connection_t* c, xcb_window_t w) {
  const auto v = Values(c, w, "_NET_FRAME_EXTENTS", XCB_ATOM_CARDINAL);
  if (v.size() < 4) return std::nullopt;
  return QMargins(static_cast<int>(v[0]), static_cast<int>(v[2]), static_cast<int>(v[1]), static_cast<int>(v[3]));
}

void AskFrameExtents(xcb_connection_t* c, xcb_window_t root, xcb_window_t w) {
  xcb_client_message_event_t e{};
  e.response_type = XCB_CLIENT_MESSAGE;
  e.format = 32;
  e.window = w;
  e.type = Atom(c, "_NET_REQUEST_FRAME_EXTENTS");
  xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                 reinterpret_cast<const char*>(&e));
  xcb_flush(c);
}

// The window manager has the window maximised, full screen or minimised.
bool OutOfNormalState(xcb_connection_t* c, xcb_window_t w) {
  const auto states = Values(c, w, "_NET_WM_STATE", XCB_ATOM_ATOM);
  for (const char* name : {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ", "_NET_WM_STATE_FULLSCREEN",
                           "_NET_WM_STATE_HIDDEN"})
    if (std::find(states.begin(), states.end(), Atom(c, name)) != states.end()) return true;
  return false;
}

struct Window {
  xcb_window_t root = XCB_WINDOW_NONE;
  bool viewable = false;
  QRect inner;  // on the screen, in the server's pixels
};

std::optional<Window> Look(xcb_connection_t* c, xcb_window_t w) {
  const auto attributes = Own(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr));
  const auto geometry = Own(xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr));
  if (!attributes || !geometry) return std::nullopt;
  const auto at = Own(xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, w, geometry->root, 0, 0), nullptr));
  if (!at) return std::nullopt;
  return Window{geometry->root, attributes->map_state == XCB_MAP_STATE_VIEWABLE,
                QRect(at->dst_x, at->dst_y, geometry->width, geometry->height)};
}

}  // namespace xserver

QRect Logical(const QRect& r, qreal ratio) {
  if (ratio == 1.0) return r;
  return QRect(qRound(r.x() / ratio), qRound(r.y() / ratio), qRound(r.width() / ratio), qRound(r.height() / ratio));
}

QMargins Logical(const QMargins& m, qreal ratio) {
  if (ratio == 1.0) return m;
  return QMargins(qRound(m.left() / ratio), qRound(m.top() / ratio), qRound(m.right() / ratio),
                  qRound(m.bottom() / ratio));
}

// The window's present native window: a change of flags makes Qt make a new one, which the widget's
// own id keeps naming the old one.
xcb_window_t NativeId(const QWidget& w) {
  const QWindow* h = w.windowHandle();
  return static_cast<xcb_window_t>(h && h->handle() ? h->winId() : w.internalWinId());
}

// A shown window as the window system has it now.
struct Seen {
  bool framed = false;  // mapped and framed, by a window manager or (without one) by nobody
  QMargins margins;     // of its frame
  QRect inner;          // its inner area on the screen
};

Seen Look(const QWidget& w) {
  Seen s;
  const QWindow* h = w.windowHandle();
  if (!Normal(w) || !h || !w.testAttribute(Qt::WA_WState_Created)) return s;
  xcb_connection_t* c = xserver::Connection();
  const xcb_window_t id = NativeId(w);
  const auto x = c && id ? xserver::Look(c, id) : std::nullopt;
  if (!x) {
    // Another window system: framed once its frame has margins.
    s.framed = h->isExposed() && (Frameless(w) || !h->frameMargins().isNull());
    s.margins = Frameless(w) ? QMargins() : h->frameMargins();
    s.inner = w.geometry();
    return s;
  }
  if (!x->viewable) return s;
  const auto extents = xserver::FrameExtents(c, id);
  // A manager that tells no frame has framed the window when Qt sees margins; one that draws none
  // tells margins of 0; without a manager the window is its own frame once mapped.
  s.framed = extents || Frameless(w) || !h->frameMargins().isNull() || !xserver::ManagerRuns(c, x->root);
  const qreal ratio = w.devicePixelRatioF();
  s.margins = Frameless(w) ? QMargins() : extents ? Logical(*extents, ratio) : h->frameMargins();
  s.inner = Logical(x->inner, ratio);
  return s;
}

// Keeps a window's frame where it was placed until the window system has put it there, and
// remembers the frame's margins in the normal state.
class FrameKeeper : public QObject {
 public:
  explicit FrameKeeper(QWidget* w) : QObject(w), window_(w) {
    setObjectName(kKeeperName);
    settle_.setSingleShot(true);
    settle_.setInterval(kSettleMs);
    connect(&settle_, &QTimer::timeout, this, [this] { Check(); });
    w->installEventFilter(this);
    since_.start();
    Check();
  }

  // `resizeFixed`: a window of fixed size takes the size as its fixed size, else it keeps its own.
  void Place(const QRect& frame, bool sizeToo, bool resizeFixed = true) {
    wanted_ = frame;
    sizeToo_ = sizeToo;
    resizeFixed_ = resizeFixed;
    corrections_ = kCorrections;
    normal_ = QRect(frame.topLeft(), sizeToo ? frame.size().shrunkBy(Margins()) : NormalInner());
    since_.restart();
    Apply();
    settle_.start();
  }

  // The margins the window's frame has in the normal state: those it was seen framed with, until its
  // kind changes (right after a change of state the window system still tells those of the state
  // before), else those the window manager told for it, else those of the last window framed.
  QMargins Margins() const {
    if (Frameless(*window_)) return {};
    if (margins_ && flags_ == window_->windowFlags()) return *margins_;
    if (const auto told = ToldMargins()) return *told;
    return g_lastMargins.value_or(QMargins());
  }
  // The frame where the window system has the window in another state than the normal one.
  QRect FrameNow() const {
    const auto told = Frameless(*window_) ? std::optional<QMargins>(QMargins()) : ToldMargins();
    return told ? window_->geometry().marginsAdded(*told) : window_->frameGeometry();
  }
  // The frame where the window system has the window once it is framed in the normal state: Qt's
  // view can keep a place relative to the manager's frame after the window was put in it.
  std::optional<QRect> FrameOnServer() const {
    const Seen seen = Look(*window_);
    if (!seen.framed) return std::nullopt;
    return seen.inner.marginsAdded(seen.margins);
  }
  // The frame the window goes back to when made normal: where the program placed it last, or where
  // it was seen settled in the normal state since.
  std::optional<QRect> NormalRecord() const {
    if (!normal_) return std::nullopt;
    return QRect(normal_->topLeft(), normal_->size().grownBy(Margins()));
  }
  std::optional<QRect> Pending() const {
    if (!wanted_.isValid()) return std::nullopt;
    if (sizeToo_) return wanted_;
    // Only moved: the size the window has in the normal state, not the maximised one it has now.
    return QRect(wanted_.topLeft(), NormalInner().grownBy(Margins()));
  }
  void WhenFramed(std::function<void()> framed) {
    if (MarginsKnown()) {
      framed();
      return;
    }
    whenFramed_.push_back(std::move(framed));
    settle_.start();
  }

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    const auto t = e->type();
    if (applying_) return false;
    // Made maximised or minimised while hidden, the window goes back to the place and size the
    // program gave it (Qt's size of a hidden window is the program's).
    if (t == QEvent::WindowStateChange && !window_->isVisible() && !NormalState(*window_) &&
        !(static_cast<QWindowStateChangeEvent*>(e)->oldState() &
          (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen))) {
      const QPoint at = wanted_.isValid() ? wanted_.topLeft()
                        : normal_         ? normal_->topLeft()
                                          : window_->geometry().marginsAdded(Margins()).topLeft();
      normal_ = QRect(at, window_->size());
    }
    if (t == QEvent::Show) {
      since_.restart();
      // Right before it is mapped, a window is placed with the margins its frame will have.
      if (NormalState(*window_)) {
        AwaitToldMargins();
        // Made already, it may have been moved as by its frame (as Qt moves a window made anew for
        // other flags): placed again, by its inner area.
        if (wanted_.isValid()) Apply(true);
        // Placements that depend on the frame's size are made again, before the window is mapped.
        if (!whenFramed_.empty() && MarginsKnown()) CallWhenFramed();
      }
    }
    if (t == QEvent::Move || t == QEvent::Resize || t == QEvent::Show || t == QEvent::WindowStateChange ||
        t == QEvent::Expose)
      settle_.start();
    return false;
  }

 private:
  // The inner size the window has in the normal state, not the maximised one it may have now.
  QSize NormalInner() const {
    if (NormalState(*window_)) return window_->size();
    if (normal_) return normal_->size();
    const QRect g = window_->normalGeometry();
    return g.isValid() ? g.size() : window_->size();
  }

  // The margins the window manager told for the window's present native window, before or since it
  // was mapped; asked for once when it has not told them yet.
  std::optional<QMargins> ToldMargins() const {
    xcb_connection_t* c = xserver::Connection();
    if (!c || !window_->testAttribute(Qt::WA_WState_Created)) return std::nullopt;
    const xcb_window_t id = NativeId(*window_);
    if (!id) return std::nullopt;
    if (const auto extents = xserver::FrameExtents(c, id)) return Logical(*extents, window_->devicePixelRatioF());
    const auto x = xserver::Look(c, id);
    if (!x) return std::nullopt;
    // Without a window manager there is no frame.
    if (!xserver::ManagerRuns(c, x->root)) return QMargins();
    if (askedFor_ != id) {
      askedFor_ = id;
      xserver::AskFrameExtents(c, x->root, id);
    }
    return std::nullopt;
  }

  // The frame's margins are known: seen framed, or told by the window manager.
  bool MarginsKnown() const {
    return Frameless(*window_) || (margins_ && flags_ == window_->windowFlags()) || ToldMargins();
  }

  void CallWhenFramed() {
    const std::vector<std::function<void()>> calls = std::move(whenFramed_);
    whenFramed_.clear();
    for (const auto& call : calls) call();
  }

  // Waits a little for the window manager's answer on the margins of a window it has not framed yet.
  void AwaitToldMargins() const {
    if (Frameless(*window_) || (margins_ && flags_ == window_->windowFlags())) return;
    window_->winId();
    QElapsedTimer clock;
    clock.start();
    while (!ToldMargins() && askedFor_ == NativeId(*window_) &&
           clock.elapsed() < kExtentsWaitMs)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }

  // `again`: asked again although Qt takes the window to be there already.
  void Apply(bool again = false) {
    // A maximised or minimised window is placed once it is normal again.
    if (window_->isVisible() && !Normal(*window_)) return;
    const QMargins m = Margins();
    const QSize inner = sizeToo_ ? QSize(std::max(0, wanted_.width() - m.left() - m.right()),
                                         std::max(0, wanted_.height() - m.top() - m.bottom()))
                                 : window_->size();
    const QRect placed(wanted_.topLeft() + QPoint(m.left(), m.top()), inner);
    applying_ = true;
    // Qt sends nothing for a place it takes as reached already, and keeps taking a position as the
    // frame's when it did before: asked again, the window is sent elsewhere first.
    if (again && window_->geometry() == placed) window_->setGeometry(placed.translated(1, 0));
    if (resizeFixed_) SetInnerArea(*window_, placed);
    else window_->setGeometry(placed);
    // Placed by its inner area before it is made (Qt takes a window moved before it is made, as it
    // moves one made anew for other flags, to be placed by its frame, and that is off by the frame
    // whenever Qt does not know the margins, as while the manager resizes the window), and made now,
    // so that the window manager can tell its frame before it is mapped.
    window_->winId();
    applying_ = false;
  }

  void Check() {
    // A hidden window is placed again when it is shown; a maximised or minimised one once it is
    // normal again.
    if (!Normal(*window_)) return;
    const Seen seen = Look(*window_);
    if (!seen.framed && since_.elapsed() < kFramingWaitMs) {
      settle_.start();
      return;
    }
    // Where the server has the frame at the place asked for, the placement is done, whatever Qt's
    // view (which can lag behind for seconds): a move after that is the manager's or the user's.
    if (seen.framed && wanted_.isValid() && whenFramed_.empty() && Reached(seen.inner.marginsAdded(seen.margins)))
      wanted_ = QRect();
    // What Qt has of the window differs from the server's while a placement is on its way.
    if (seen.framed && seen.inner != window_->geometry() && since_.elapsed() < kArrivalWaitMs) {
      settle_.start();
      return;
    }
    const QMargins margins = seen.framed ? seen.margins : Margins();
    if (!margins_ || flags_ != window_->windowFlags()) {
      margins_ = margins;
      flags_ = window_->windowFlags();
      if (!margins.isNull()) g_lastMargins = margins;
    }
    if (!whenFramed_.empty()) {
      CallWhenFramed();
      settle_.start();  // a placement the calls left as it was is looked at again
      return;
    }
    if (!wanted_.isValid()) {
      KeepNormal(seen);
      return;
    }
    if (Reached((seen.framed ? seen.inner : window_->geometry()).marginsAdded(margins)) || corrections_-- <= 0) {
      wanted_ = QRect();
      KeepNormal(seen);
      return;
    }
    // Asked again, with the margins the frame has: the same place asked twice moves the window no
    // further, even where the first request was still on its way.
    since_.restart();
    Apply(true);
    settle_.start();
  }

  // A window settled in the normal state, as the server has it, goes back there when made normal.
  void KeepNormal(const Seen& seen) {
    if (!seen.framed) return;
    if (xcb_connection_t* c = xserver::Connection(); c && xserver::OutOfNormalState(c, NativeId(*window_))) return;
    normal_ = QRect(seen.inner.marginsAdded(seen.margins).topLeft(), seen.inner.size());
  }

  // The frame is where it was asked to be.
  bool Reached(const QRect& frame) const {
    return frame.topLeft() == wanted_.topLeft() && (!sizeToo_ || frame.size() == wanted_.size());
  }

  QWidget* window_;
  QTimer settle_;
  QElapsedTimer since_;  // since the window was shown or placed
  QRect wanted_;
  bool sizeToo_ = true;
  bool resizeFixed_ = true;
  int corrections_ = 0;
  bool applying_ = false;
  mutable xcb_window_t askedFor_ = XCB_WINDOW_NONE;
  std::optional<QMargins> margins_;
  std::optional<QRect> normal_;  // the frame's top-left corner and the inner size
  Qt::WindowFlags flags_;
  std::vector<std::function<void()>> whenFramed_;
};

FrameKeeper* KeeperOf(const QWidget& window) {
  // Not a Q_OBJECT class: found by its name.
  return static_cast<FrameKeeper*>(window.findChild<QObject*>(kKeeperName, Qt::FindDirectChildrenOnly));
}

FrameKeeper& Keeper(QWidget& window) {
  FrameKeeper* keeper = KeeperOf(window);
  return keeper ? *keeper : *new FrameKeeper(&window);
}

// The margins of the frame around the window's inner area in its normal state.
QMargins NormalFrameMargins(const QWidget& window) {
  if (const FrameKeeper* keeper = KeeperOf(window)) return keeper->Margins();
  if (Frameless(window)) return {};
  if (const QWindow* h = window.windowHandle(); h && Normal(window) && h->isExposed()) return h->frameMargins();
  return g_lastMargins.value_or(QMargins());
}

}  // namespace

void PlaceFrame(QWidget& window, const QRect& frame) {
  if (!Framed()) {
    SetInnerArea(window, frame);
    return;
  }
  Keeper(window).Place(frame, true);
}

void MoveFrame(QWidget& window, const QPoint& topLeft) {
  if (!Framed()) {
    window.move(topLeft);
    return;
  }
  Keeper(window).Place(QRect(topLeft, window.size()), false);
}

void SetFlagsKeepingFrame(QWidget& window, Qt::WindowFlags flags) {
  if (!Framed() || !window.isWindow() || !Normal(window)) {
    window.setWindowFlags(flags);
    return;
  }
  const QRect frame = NormalFrame(window);
  window.setWindowFlags(flags);
  // Qt puts the window made anew back at what it took for its frame's place, which is off by the
  // frame while the manager is still framing it. A window of fixed size keeps its size, whatever
  // frame the new one gets.
  Keeper(window).Place(frame, true, false);
}

void KeepFrame(QWidget& window) {
  if (Framed() && window.isWindow()) Keeper(window);
}

QRect NormalFrame(const QWidget& window) {
  if (!Framed()) {
    QRect g = window.normalGeometry();
    return g.isValid() ? g : window.geometry();
  }
  const FrameKeeper* keeper = KeeperOf(window);
  if (keeper) {
    if (const auto pending = keeper->Pending()) return *pending;
    if (const auto now = NormalState(window) ? keeper->FrameOnServer() : keeper->NormalRecord()) return *now;
  }
  if (!keeper && Normal(window) && window.windowHandle() && window.windowHandle()->isExposed())
    return window.frameGeometry();
  // Qt's normal geometry of a window never shown is its default size.
  QRect g = NormalState(window) ? window.geometry() : window.normalGeometry();
  if (!g.isValid()) g = window.geometry();
  return g.marginsAdded(NormalFrameMargins(window));
}

bool ManagerMadeItActive(const QWidget& window) {
  xcb_connection_t* c = xserver::Connection();
  const xcb_window_t id = NativeId(window);
  if (!c || !id || !window.windowHandle()) return false;
  const auto geometry = xserver::Own(xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr));
  if (!geometry) return false;
  const auto active = xserver::Values(c, geometry->root, "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW);
  return !active.empty() && active[0] == id;
}

QRect FrameRect(const QWidget& window) {
  if (!Framed() || !window.isWindow()) return window.frameGeometry();
  if (NormalState(window)) return NormalFrame(window);
  const FrameKeeper* keeper = KeeperOf(window);
  return keeper ? keeper->FrameNow() : window.frameGeometry();
}

QPoint FramePosition(const QWidget& window) {
  return Framed() && window.isWindow() && NormalState(window) ? NormalFrame(window).topLeft() : window.pos();
}

namespace {
// Offscreen, the inner area Qt keeps for the normal state.
QRect QtNormalGeometry(const QWidget& window) {
  const QRect g = window.normalGeometry();
  return g.isValid() ? g : window.geometry();
}
}  // namespace

QPoint NormalFramePosition(const QWidget& window) {
  if (!window.isWindow() || NormalState(window)) return FramePosition(window);
  if (Framed()) return NormalFrame(window).topLeft();
  // Less the frame that platform reports, as the window's position has it.
  const QWindow* h = window.windowHandle();
  const QMargins m = h && !Frameless(window) ? h->frameMargins() : QMargins();
  return QtNormalGeometry(window).topLeft() - QPoint(m.left(), m.top());
}

QSize NormalSize(const QWidget& window) {
  if (!window.isWindow() || NormalState(window)) return window.size();
  if (Framed()) return NormalFrame(window).marginsRemoved(NormalFrameMargins(window)).size();
  return QtNormalGeometry(window).size();
}

void WhenFramed(QWidget& window, std::function<void()> framed) {
  if (!Framed()) {
    framed();
    return;
  }
  Keeper(window).WhenFramed(std::move(framed));
}

}  // namespace qm::ui
