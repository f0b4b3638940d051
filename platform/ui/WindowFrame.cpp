#include "platform/ui/WindowFrame.h"

#include <QEvent>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace qm::ui {
namespace {

// Window managers differ in how they take a position (as the frame's or as the inner area's), so a
// window whose frame did not come where it was placed is moved by the difference, a few times at most.
constexpr int kCorrections = 3;
// A window manager answers a placement with several events; the frame is looked at once they settled.
constexpr int kSettleMs = 30;
// How long a window placed before it was shown may take to be framed.
constexpr int kFramingChecks = 100;
constexpr const char* kKeeperName = "qmFrameKeeper";

// The offscreen platform draws no frame but reports one: its windows keep being placed by their
// inner area, as they always were.
bool Framed() { return QGuiApplication::platformName() != QLatin1String("offscreen"); }

QMargins FrameMargins(const QWidget& w) {
  const QWindow* h = w.windowHandle();
  return h && Framed() ? h->frameMargins() : QMargins();
}

bool Normal(const QWidget& w) {
  return w.isVisible() && !(w.windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
}

// Keeps a window's frame where it was placed until the window system has put it there.
class FrameKeeper : public QObject {
 public:
  explicit FrameKeeper(QWidget* w) : QObject(w), window_(w) {
    setObjectName(kKeeperName);
    settle_.setSingleShot(true);
    settle_.setInterval(kSettleMs);
    connect(&settle_, &QTimer::timeout, this, [this] { Check(); });
    w->installEventFilter(this);
  }

  void Place(const QRect& frame) {
    wanted_ = frame;
    sent_ = frame.topLeft();
    corrections_ = kCorrections;
    framingChecks_ = kFramingChecks;
    Apply();
    settle_.start();
  }

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    const auto t = e->type();
    if (!applying_ && wanted_.isValid() && (t == QEvent::Move || t == QEvent::Resize || t == QEvent::Show))
      settle_.start();
    return false;
  }

 private:
  void Apply() {
    const QMargins m = FrameMargins(*window_);
    applying_ = true;
    window_->resize(std::max(0, wanted_.width() - m.left() - m.right()),
                    std::max(0, wanted_.height() - m.top() - m.bottom()));
    window_->move(sent_);  // a window's position is that of its frame
    applying_ = false;
  }

  void Check() {
    if (!wanted_.isValid()) return;
    const QWindow* h = window_->windowHandle();
    // Until it is shown and framed nothing tells where the frame will be.
    if (!Normal(*window_) || !h || !h->isExposed()) {
      if (framingChecks_-- > 0) settle_.start();
      return;
    }
    const QRect now = window_->frameGeometry();
    if (now.size() != wanted_.size() && corrections_ > 0) {
      --corrections_;
      Apply();
      return;
    }
    if (now == wanted_ || corrections_-- <= 0) {
      wanted_ = QRect();
      return;
    }
    sent_ += wanted_.topLeft() - now.topLeft();
    Apply();
  }

  QWidget* window_;
  QTimer settle_;
  QRect wanted_;
  QPoint sent_;
  int corrections_ = 0;
  int framingChecks_ = 0;
  bool applying_ = false;
};

}  // namespace

void PlaceFrame(QWidget& window, const QRect& frame) {
  if (!Framed()) {
    window.setGeometry(frame);
    return;
  }
  // Not a Q_OBJECT class: found by its name.
  auto* keeper = static_cast<FrameKeeper*>(window.findChild<QObject*>(kKeeperName, Qt::FindDirectChildrenOnly));
  if (!keeper) keeper = new FrameKeeper(&window);
  keeper->Place(frame);
}

QRect NormalFrame(const QWidget& window) {
  if (Normal(window) && Framed()) return window.frameGeometry();
  QRect g = window.normalGeometry();
  if (!g.isValid()) g = window.geometry();
  return g.marginsAdded(FrameMargins(window));
}

}  // namespace qm::ui
