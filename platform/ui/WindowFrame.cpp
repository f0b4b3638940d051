#include "platform/ui/WindowFrame.h"

#include <QEvent>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <optional>
#include <vector>

namespace qm::ui {
namespace {

// Window managers differ in how they take a position (as the frame's or as the inner area's), so a
// window whose frame did not come where it was placed is moved by the difference, a few times at most.
constexpr int kCorrections = 3;
// A window manager answers a placement with several events; the frame is looked at once they settled.
constexpr int kSettleMs = 30;
// How long a shown window may take to be framed.
constexpr int kFramingChecks = 100;
constexpr const char* kKeeperName = "qmFrameKeeper";

// The margins of the last window seen framed: a window manager frames windows alike, so they stand
// for those of a window not framed yet.
std::optional<QMargins> g_lastMargins;

// The offscreen platform draws no frame but reports one: its windows keep being placed by their
// inner area, as they always were.
bool Framed() { return QGuiApplication::platformName() != QLatin1String("offscreen"); }

bool NormalState(const QWidget& w) {
  return !(w.windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
}

bool Normal(const QWidget& w) { return w.isVisible() && NormalState(w); }

bool Frameless(const QWidget& w) { return w.windowFlags().testFlag(Qt::FramelessWindowHint); }

// Shown in its normal state with the frame the window manager drew around it.
bool FramedNow(const QWidget& w) {
  const QWindow* h = w.windowHandle();
  return Normal(w) && h && h->isExposed() && (Frameless(w) || !h->frameMargins().isNull());
}

// The margins of a window's frame as far as they are known now: none without a frame, those the
// window system reports while it is framed in the normal state, else those of the last window framed.
QMargins KnownMargins(const QWidget& w) {
  if (Frameless(w)) return {};
  if (FramedNow(w)) return w.windowHandle()->frameMargins();
  return g_lastMargins.value_or(QMargins());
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
    Notice();
  }

  void Place(const QRect& frame, bool sizeToo) {
    wanted_ = frame;
    sizeToo_ = sizeToo;
    sent_ = frame.topLeft();
    corrections_ = kCorrections;
    framingChecks_ = kFramingChecks;
    Apply();
    settle_.start();
  }

  // The margins the window's frame has in the normal state. Those it was first seen framed with
  // hold until its kind changes: right after a change of state the window system still reports
  // those of the state before.
  QMargins Margins() const {
    if (!Frameless(*window_) && margins_ && flags_ == window_->windowFlags()) return *margins_;
    return KnownMargins(*window_);
  }
  std::optional<QRect> Pending() const {
    if (!wanted_.isValid()) return std::nullopt;
    return sizeToo_ ? wanted_ : QRect(wanted_.topLeft(), window_->size().grownBy(Margins()));
  }
  void WhenFramed(std::function<void()> framed) {
    if (margins_) {
      framed();
      return;
    }
    framed_.push_back(std::move(framed));
    settle_.start();
  }

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    const auto t = e->type();
    if (applying_) return false;
    // Right before it is mapped, a window framed before is placed with the margins it had then.
    if (t == QEvent::Show && wanted_.isValid() && margins_) Apply();
    if (t == QEvent::Move || t == QEvent::Resize || t == QEvent::Show || t == QEvent::WindowStateChange ||
        t == QEvent::Expose)
      settle_.start();
    return false;
  }

 private:
  // Remembers the margins of a window framed in its normal state; true when it is.
  bool Notice() {
    if (!FramedNow(*window_)) return false;
    if (!margins_ || flags_ != window_->windowFlags()) {
      margins_ = window_->windowHandle()->frameMargins();
      flags_ = window_->windowFlags();
      if (!margins_->isNull()) g_lastMargins = margins_;
    }
    return true;
  }

  void Apply() {
    // A maximised or minimised window is placed once it is normal again.
    if (window_->isVisible() && !Normal(*window_)) return;
    const QMargins m = Margins();
    const QSize inner = sizeToo_ ? QSize(std::max(0, wanted_.width() - m.left() - m.right()),
                                         std::max(0, wanted_.height() - m.top() - m.bottom()))
                                 : window_->size();
    applying_ = true;
    if (!window_->testAttribute(Qt::WA_WState_Created) && m.isNull()) {
      // Not made yet and no frame known: the window system puts the frame there when it maps it.
      window_->resize(inner);
      window_->move(sent_);
    } else {
      // By the inner area: what Qt takes a position for depends on what it knows of the frame.
      window_->setGeometry(QRect(sent_ + QPoint(m.left(), m.top()), inner));
    }
    applying_ = false;
  }

  void Check() {
    // A hidden window is placed again when it is shown; a maximised or minimised one once it is
    // normal again.
    if (!Normal(*window_)) return;
    if (!Notice()) {
      if (framingChecks_-- > 0) settle_.start();
      return;
    }
    if (!framed_.empty()) {
      const std::vector<std::function<void()>> calls = std::move(framed_);
      framed_.clear();
      for (const auto& call : calls) call();
      return;
    }
    if (!wanted_.isValid()) return;
    const QRect now = window_->frameGeometry();
    if (sizeToo_ && now.size() != wanted_.size() && corrections_ > 0) {
      --corrections_;
      Apply();
      return;
    }
    if (now.topLeft() == wanted_.topLeft() || corrections_-- <= 0) {
      wanted_ = QRect();
      return;
    }
    sent_ += wanted_.topLeft() - now.topLeft();
    Apply();
  }

  QWidget* window_;
  QTimer settle_;
  QRect wanted_;
  bool sizeToo_ = true;
  QPoint sent_;
  int corrections_ = 0;
  int framingChecks_ = 0;
  bool applying_ = false;
  std::optional<QMargins> margins_;
  Qt::WindowFlags flags_;
  std::vector<std::function<void()>> framed_;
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
  return KnownMargins(window);
}

}  // namespace

void PlaceFrame(QWidget& window, const QRect& frame) {
  if (!Framed()) {
    window.setGeometry(frame);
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
  const QPoint frame = NormalFrame(window).topLeft();
  window.setWindowFlags(flags);
  // Qt puts the window made anew back at what it took for its frame's place, which is off by the
  // frame while the manager is still framing it.
  MoveFrame(window, frame);
}

void KeepFrame(QWidget& window) {
  if (Framed() && window.isWindow()) Keeper(window);
}

QRect NormalFrame(const QWidget& window) {
  if (!Framed()) {
    QRect g = window.normalGeometry();
    return g.isValid() ? g : window.geometry();
  }
  if (const FrameKeeper* keeper = KeeperOf(window))
    if (const auto pending = keeper->Pending()) return *pending;
  if (FramedNow(window)) return window.frameGeometry();
  QRect g = window.normalGeometry();
  if (!g.isValid()) g = window.geometry();
  return g.marginsAdded(NormalFrameMargins(window));
}

QRect FrameRect(const QWidget& window) {
  return Framed() && window.isWindow() && NormalState(window) ? NormalFrame(window) : window.frameGeometry();
}

QPoint FramePosition(const QWidget& window) {
  return Framed() && window.isWindow() && NormalState(window) ? NormalFrame(window).topLeft() : window.pos();
}

void WhenFramed(QWidget& window, std::function<void()> framed) {
  if (!Framed()) {
    framed();
    return;
  }
  Keeper(window).WhenFramed(std::move(framed));
}

}  // namespace qm::ui
