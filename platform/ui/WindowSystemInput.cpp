#include "platform/ui/WindowSystemInput.h"

#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <array>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <deque>
#include <vector>

namespace qm::ui {
namespace {

xcb_connection_t* Connection() {
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 ? x11->connection() : nullptr;
}

// A window of ours with that X id, shown or not.
QWindow* OwnWindow(xcb_window_t id) {
  for (QWindow* w : QGuiApplication::allWindows())
    if (w->handle() && w->winId() == id) return w;
  return nullptr;
}

// Keys are read one at a time, each when the program next asks for input, as Windows reads them: a
// key that a key before it has not been handled yet waits here, in order. While a modal window that
// has been shown is not active yet, keys wait for it too, at most kModalActivationWaitMs: they are
// the keys typed into it (Qt gives a key the window that has the keyboard when it is read, and
// drops it when that window is blocked by the modal one). A key that waited goes back to Qt through
// the X server, sent to one of our windows, so Qt reads it as it reads any key, in its turn.
constexpr int kModalActivationWaitMs = 1500;
constexpr uint8_t kReplayMark = 0x51;  // in the unused last byte of a key event we send ourselves

class InputFilter : public QObject, public QAbstractNativeEventFilter {
 public:
  InputFilter() {
    modalWait_.setSingleShot(true);
    connect(&modalWait_, &QTimer::timeout, this, [this] { Release(); });
  }

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t") return false;
    auto* e = static_cast<xcb_generic_event_t*>(message);
    const uint8_t kind = e->response_type & 0x7F;
    if (kind == XCB_FOCUS_IN || kind == XCB_FOCUS_OUT)
      return DropFocus(*reinterpret_cast<xcb_focus_in_event_t*>(e), kind);
    if (kind == XCB_CLIENT_MESSAGE) return DropActivation(*reinterpret_cast<xcb_client_message_event_t*>(e));
    if (kind == XCB_KEY_PRESS || kind == XCB_KEY_RELEASE) return HoldKey(*reinterpret_cast<xcb_key_press_event_t*>(e));
    return false;
  }

  // A modal window's entry point begins, and ends: keys that waited for a window that did not come go on.
  void Coming() {
    coming_.push_back({QApplication::activeModalWidget(), {}});
    coming_.back().since.start();
  }
  void Came() {
    if (coming_.empty()) return;
    coming_.pop_back();
    ScheduleRelease();
  }

 private:
  bool DropFocus(const xcb_focus_in_event_t& f, uint8_t kind) {
    QWindow* w = OwnWindow(f.event);
    // A keyboard grab (a popup opening or closing, ours or another program's) moves no activation:
    // Qt works its popups without the window system's focus, as Windows works menus. Taken for an
    // activation, it made a menu that had closed meanwhile the active window.
    if (f.mode == XCB_NOTIFY_MODE_GRAB || f.mode == XCB_NOTIFY_MODE_UNGRAB) return true;
    // A window that has closed is never activated again.
    if (kind == XCB_FOCUS_IN && Closed(w)) return true;
    // Where the X server sends keys now: Qt gives a key read from it to that window, whichever
    // window Qt has made active meanwhile.
    if (kind == XCB_FOCUS_IN) {
      keyboardWindow_ = f.event;
      ScheduleRelease();
    } else if (keyboardWindow_ == f.event) {
      keyboardWindow_ = XCB_NONE;
    }
    return false;
  }

  // Qt takes a _NET_ACTIVE_WINDOW message to its window as the window's activation, and gets back
  // the request it sent itself for a dialog the window manager mapped only after it had closed.
  bool DropActivation(const xcb_client_message_event_t& m) {
    return m.type == ActiveWindowAtom() && m.type != XCB_ATOM_NONE && Closed(OwnWindow(m.window));
  }

  static bool Closed(const QWindow* w) { return w && !w->isVisible(); }

  xcb_atom_t ActiveWindowAtom() {
    if (!activeWindowAtom_) {
      activeWindowAtom_ = XCB_ATOM_NONE;
      if (xcb_connection_t* c = Connection()) {
        static const char kName[] = "_NET_ACTIVE_WINDOW";
        xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof kName - 1, kName), nullptr);
        if (r) activeWindowAtom_ = r->atom;
        std::free(r);
      }
    }
    return *activeWindowAtom_;
  }

  bool HoldKey(const xcb_key_press_event_t& k) {
    const bool replayed = (k.response_type & 0x80) && k.pad0 == kReplayMark;
    if (replayed) {
      replaying_ = false;
      Pass();
      return false;
    }
    if (replaying_ || !held_.empty() || passed_ || ModalNotActiveYet()) {
      std::array<char, 32> raw;
      std::memcpy(raw.data(), &k, raw.size());
      held_.push_back(raw);
      if (!passed_) ScheduleRelease();
      return true;
    }
    Pass();
    return false;
  }

  // A key goes to Qt; the next one waits until the program asks for input again.
  void Pass() {
    passed_ = true;
    ScheduleRelease();
  }

  void ScheduleRelease() {
    if (releaseQueued_) return;
    releaseQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
          releaseQueued_ = false;
          passed_ = false;
          Release();
        },
        Qt::QueuedConnection);
  }

  // Whether a modal window that has been shown waits for the window system's activation; starts the
  // wait's bound when it is new.
  bool ModalNotActiveYet() {
    QWidget* modal = QApplication::activeModalWidget();
    if (QApplication::activePopupWidget()) return false;
    // Not shown yet: its entry point is building it.
    if (!coming_.empty() && modal == coming_.back().before && Waits(coming_.back().since)) return true;
    // The bound counts from each showing on, until the window has the keyboard.
    if (!modal || !modal->isVisible() || !modal->windowHandle()) {
      waitingFor_ = nullptr;
      return false;
    }
    for (QWindow* w = OwnWindow(keyboardWindow_); w; w = w->transientParent())
      if (w == modal->windowHandle()) {
        waitingFor_ = nullptr;
        return false;
      }
    if (waitingFor_ != modal) {
      waitingFor_ = modal;
      waitStart_.start();
    }
    return Waits(waitStart_);
  }

  // Whether a wait begun `since` is within its bound; when it is, the rest of it is timed.
  bool Waits(const QElapsedTimer& since) {
    const qint64 left = kModalActivationWaitMs - since.elapsed();
    if (left <= 0) return false;
    modalWait_.start(static_cast<int>(left));
    return true;
  }

  // Sends the oldest waiting key back through the X server, when the program may take it now.
  void Release() {
    if (held_.empty() || replaying_ || passed_ || ModalNotActiveYet()) return;
    xcb_connection_t* c = Connection();
    if (!c) {
      held_.clear();
      return;
    }
    xcb_key_press_event_t k;
    std::memcpy(&k, held_.front().data(), sizeof k);
    held_.pop_front();
    // To the window that has the keyboard now, as the X server gives a key that it reads now.
    QWindow* to = OwnWindow(keyboardWindow_);
    if (!to) to = OwnWindow(k.event);
    if (!to) to = QGuiApplication::focusWindow();
    if (!to || !to->handle()) {
      Release();  // no window of ours left to read it: the key is lost, as it would be
      return;
    }
    k.event = static_cast<xcb_window_t>(to->winId());
    k.child = XCB_NONE;
    k.pad0 = kReplayMark;
    replaying_ = true;
    // An empty mask sends it to the client that made the window: this program.
    xcb_send_event(c, 0, k.event, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&k));
    xcb_flush(c);
  }

  std::optional<xcb_atom_t> activeWindowAtom_;
  std::deque<std::array<char, 32>> held_;
  xcb_window_t keyboardWindow_ = XCB_NONE;  // the window of ours that has the X server's keyboard
  bool passed_ = false;                     // a key went to Qt and the program has not asked for input since
  bool replaying_ = false;                  // a waiting key is on its way back through the X server
  bool releaseQueued_ = false;
  QPointer<QWidget> waitingFor_;
  QElapsedTimer waitStart_;
  QTimer modalWait_;
  // The modal windows on their way (ModalWindowComing), innermost last: the modal window that was up
  // when each came, and since when it comes.
  struct ComingWindow {
    QPointer<QWidget> before;
    QElapsedTimer since;
  };
  std::vector<ComingWindow> coming_;
};

InputFilter* g_filter = nullptr;

}  // namespace

ModalWindowComing::ModalWindowComing() {
  if (g_filter) g_filter->Coming();
}

ModalWindowComing::~ModalWindowComing() {
  if (g_filter) g_filter->Came();
}

void InstallWindowSystemInput() {
  if (g_filter || !qApp || QGuiApplication::platformName() != QLatin1String("xcb")) return;
  g_filter = new InputFilter;  // lives for the whole run
  qApp->installNativeEventFilter(g_filter);
}

}  // namespace qm::ui
