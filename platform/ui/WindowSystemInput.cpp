#include "platform/ui/WindowSystemInput.h"

#include "platform/ui/Form.h"

#include <xcb/xcb.h>
// The XKB header names a field "explicit".
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <array>
#include <bitset>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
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
// A window of ours that closes while it has the keyboard hands it on: keys wait until its entry
// point has returned and the window system has moved the keyboard away from it (at most the same
// bound), and then reach the window that has it, as Windows gives them to the owner of a dialog
// that ended. While a command runs under a form's lock (the form's focus parked), the program reads
// no keys for that form: they wait, however long the command takes, for the dialog it opens or for
// the unlock.
constexpr int kModalActivationWaitMs = 1500;
// How often keys that wait for a form's lock look again, should no focus change tell of the unlock.
constexpr int kLockLookMs = 100;
constexpr uint8_t kReplayMark = 0x51;  // in the unused last byte of a key event we send ourselves
constexpr const char* kWatchedProperty = "_qm_keyboard_handed_on";

// A held key's repeats, as the X server sends them once asked for detectable auto-repeat: presses
// and one release. The filter marks each repeated press in a bit of its state that X leaves unused
// (Qt hands the state on as the key's native modifiers).
constexpr uint16_t kRepeatState = 0x8000;

class InputFilter : public QObject, public QAbstractNativeEventFilter {
 public:
  InputFilter() {
    modalWait_.setSingleShot(true);
    connect(&modalWait_, &QTimer::timeout, this, [this] { Release(); });
    AskForDetectableAutoRepeat();
  }

  // A window of ours closed or shown by the program (a popup's keyboard is Qt's own); a focus change,
  // as the unlock of a form gives its focus back.
  bool eventFilter(QObject* o, QEvent* e) override {
    const QEvent::Type t = e->type();
    if (t == QEvent::FocusIn) {
      if (!held_.empty()) ScheduleRelease();
      return false;
    }
    if ((t != QEvent::Hide && t != QEvent::Show) || e->spontaneous() || !o->isWidgetType()) return false;
    auto* w = static_cast<QWidget*>(o);
    if (!w->isWindow() || w->windowType() == Qt::Popup || w->windowType() == Qt::ToolTip || !w->windowHandle())
      return false;
    if (t == QEvent::Hide) Closed(*w);
    else WatchClosing(*w->windowHandle());
    return false;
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
    coming_.emplace_back();
    coming_.back().before = QApplication::activeModalWidget();
    coming_.back().since.start();
  }
  void Came() {
    if (coming_.empty()) return;
    coming_.pop_back();
    ScheduleRelease();
  }

 private:
  // A held key comes as its presses and one release, as Windows sends its repeated key-downs and one
  // key-up, rather than as a release and a press for each repeat: Qt tells such a pair from a real
  // release only when it has both in its queue at once, which a busy machine does not always give.
  void AskForDetectableAutoRepeat() {
    xcb_connection_t* c = Connection();
    if (!c) return;
    // Qt has set up XKB on its connection; without XKB the request fails and repeats stay pairs.
    xcb_xkb_per_client_flags_cookie_t cookie =
        xcb_xkb_per_client_flags(c, XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT,
                                 XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT, 0, 0, 0);
    xcb_xkb_per_client_flags_reply_t* r = xcb_xkb_per_client_flags_reply(c, cookie, nullptr);
    detectableRepeat_ = r && (r->value & XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT);
    std::free(r);
  }

  // Keeps which keys are down; a press of a key already down is its repeat, marked as such.
  void NoteKey(xcb_key_press_event_t& k) {
    if ((k.response_type & 0x7F) == XCB_KEY_RELEASE) {
      down_.reset(k.detail);
      return;
    }
    if (detectableRepeat_ && down_.test(k.detail)) k.state |= kRepeatState;
    down_.set(k.detail);
  }

  // A key released while the keyboard was with another program (or grabbed by the window manager)
  // never came here: when it comes back, the keys down are read from the server.
  void ReadKeysDown() {
    xcb_connection_t* c = Connection();
    if (!c || down_.none()) return;
    xcb_query_keymap_reply_t* r = xcb_query_keymap_reply(c, xcb_query_keymap(c), nullptr);
    if (!r) return;
    for (size_t code = 0; code < down_.size(); ++code)
      if (down_.test(code) && !(r->keys[code / 8] & (1u << (code % 8)))) down_.reset(code);
    std::free(r);
  }

  // The X server hands the keyboard of a window that goes to no window of ours (the window manager
  // gives it on later, after the window is gone) and drops the keys it reads meanwhile; Windows
  // gives it to the owner. A window that has it, or that the program has given it to, hands it on
  // before it is taken off the screen: Qt tells a window is hidden before it asks the X server.
  void WatchClosing(QWindow& w) {
    if (w.property(kWatchedProperty).toBool()) return;
    w.setProperty(kWatchedProperty, true);
    connect(&w, &QWindow::visibleChanged, this, [this, win = QPointer<QWindow>(&w)](bool shown) {
      if (!shown && win && win->handle() && static_cast<xcb_window_t>(win->winId()) == keyboardWindow_)
        HandKeyboardOn(*win);
    });
  }

  // Gives the X keyboard to the window that takes over from `closing`; the keyboard is on its way to
  // that window from then on, and a close of that window hands it on again.
  void HandKeyboardOn(QWindow& closing) {
    const auto id = static_cast<xcb_window_t>(closing.winId());
    QWindow* next = Successor({id});
    xcb_connection_t* c = Connection();
    if (!c || !next || !next->handle() || (next->windowStates() & Qt::WindowMinimized)) return;
    keyboardWindow_ = static_cast<xcb_window_t>(next->winId());
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, keyboardWindow_, XCB_CURRENT_TIME);
    xcb_flush(c);
  }

  void Closed(QWidget& w) {
    const auto id = static_cast<xcb_window_t>(w.windowHandle()->winId());
    // The modal window of the entry point on its way out: the keys after the one that closed it
    // are read once that entry point has returned to its caller.
    if (w.isModal() && !coming_.empty() && coming_.back().before != &w && !coming_.back().closedSince.isValid())
      coming_.back().closedSince.start();
    if (id == keyboardWindow_ || id == qtKeyboard_) {
      closing_ = id;
      closingSince_.start();
    }
    // Qt alone took it for the keyboard's window (its own activation request came back; the window
    // manager never gave it the keyboard): the window that has the keyboard takes the keys again.
    if (id == qtKeyboard_ && id != keyboardWindow_)
      if (QWindow* x = OwnWindow(keyboardWindow_); x && x->isVisible()) FocusQtOn(*x);
  }

  // Makes `to` the window Qt gives keys to and its active window, through the X server as the
  // window system's own focus change comes, so it is read in turn with the keys.
  void FocusQtOn(QWindow& to) {
    xcb_connection_t* c = Connection();
    if (!c || !to.handle()) return;
    xcb_focus_in_event_t f{};
    f.response_type = XCB_FOCUS_IN;
    f.detail = XCB_NOTIFY_DETAIL_NONLINEAR;
    f.event = static_cast<xcb_window_t>(to.winId());
    f.mode = XCB_NOTIFY_MODE_NORMAL;
    std::array<char, 32> raw{};
    std::memcpy(raw.data(), &f, sizeof f);
    xcb_send_event(c, 0, f.event, XCB_EVENT_MASK_NO_EVENT, raw.data());
    xcb_flush(c);
    qtKeyboard_ = f.event;
  }

  // Whether Qt takes a focus coming to `w` for its own: not while a modal window blocks `w` (Qt then
  // asks for the modal window's activation instead).
  static bool QtTakesFocus(const QWindow* w) {
    QWindow* modal = QGuiApplication::modalWindow();
    for (const QWindow* t = w; t && modal; t = t->transientParent())
      if (t == modal) return true;
    return !modal;
  }

  bool DropFocus(const xcb_focus_in_event_t& f, uint8_t kind) {
    QWindow* w = OwnWindow(f.event);
    const bool sent = f.response_type & 0x80;
    if (kind == XCB_FOCUS_IN && !sent && w) ReadKeysDown();
    // A keyboard grab (a popup opening or closing, ours or another program's) moves no activation:
    // Qt works its popups without the window system's focus, as Windows works menus. Taken for an
    // activation, it made a menu that had closed meanwhile the active window.
    if (f.mode == XCB_NOTIFY_MODE_GRAB || f.mode == XCB_NOTIFY_MODE_UNGRAB) return true;
    // A window that has closed is never activated again; should the window manager give it the
    // keyboard after all, it goes on at once.
    if (kind == XCB_FOCUS_IN && IsClosed(w)) {
      if (!sent && w->handle()) {
        keyboardWindow_ = f.event;
        HandKeyboardOn(*w);
      }
      return true;
    }
    // Qt passes over these too: the pointer's window, not the keyboard's.
    if (f.detail == XCB_NOTIFY_DETAIL_POINTER) return false;
    // Qt's own view: the window a focus comes to, unless a modal window blocks it; none once the
    // focus leaves any window.
    if (kind == XCB_FOCUS_OUT) qtKeyboard_ = XCB_NONE;
    else if (QtTakesFocus(w)) qtKeyboard_ = f.event;
    if (sent) return false;  // one we sent: the X server's keyboard is where it was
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
    if (m.type != ActiveWindowAtom() || m.type == XCB_ATOM_NONE) return false;
    QWindow* w = OwnWindow(m.window);
    if (IsClosed(w)) return true;
    if (w && QtTakesFocus(w)) qtKeyboard_ = m.window;
    return false;
  }

  static bool IsClosed(const QWindow* w) { return w && !w->isVisible(); }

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

  static std::array<char, 32> Raw(const xcb_key_press_event_t& k) {
    std::array<char, 32> raw;
    std::memcpy(raw.data(), &k, raw.size());
    return raw;
  }

  bool HoldKey(xcb_key_press_event_t& k) {
    if ((k.response_type & 0x80) && k.pad0 == kReplayMark) {
      if (replaying_ > 0) --replaying_;
      // Its window closed while it was on its way back: it goes to the window that has the keyboard now.
      if (!Reaches(k)) {
        held_.push_front(Raw(k));
        ScheduleRelease();
        return true;
      }
      Pass();
      return false;
    }
    NoteKey(k);
    if (replaying_ > 0 || !held_.empty() || passed_ || KeysWait(k.event) || !Reaches(k)) {
      held_.push_back(Raw(k));
      if (!passed_) ScheduleRelease();
      return true;
    }
    Pass();
    return false;
  }

  // Whether Qt gives the key to a window that is shown: Qt gives it to the window it last took for
  // the keyboard's, else to the window it was sent to.
  bool Reaches(const xcb_key_press_event_t& k) const {
    const QWindow* q = OwnWindow(qtKeyboard_);
    const QWindow* source = OwnWindow(k.event);
    return (qtKeyboard_ == XCB_NONE || (q && q->isVisible())) && source && source->isVisible();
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

  // Whether keys wait now: for a modal window on its way, for the keyboard to leave a window that
  // closed, or for the lock of the form they are for.
  bool KeysWait(xcb_window_t keyWasFor) {
    if (QApplication::activePopupWidget()) return false;
    // Closed, its entry point has not returned yet.
    if (!coming_.empty() && coming_.back().closedSince.isValid()) {
      if (QApplication::activeModalWidget() == coming_.back().before) return Waits(coming_.back().closedSince);
      coming_.back().closedSince.invalidate();  // shown again
    }
    return ModalNotActiveYet() || KeyboardInClosedWindow() || FormLocked(keyWasFor);
  }

  // Whether the X server's keyboard is still with a window that closed (or with none yet), within
  // the bound; once it has moved on, to a window of ours or away, keys go on.
  bool KeyboardInClosedWindow() {
    if (closing_ == XCB_NONE) return false;
    QWindow* closed = OwnWindow(closing_);
    const bool stays = closed && !closed->isVisible() && (keyboardWindow_ == closing_ || keyboardWindow_ == XCB_NONE);
    if (stays && Waits(closingSince_)) return true;
    closing_ = XCB_NONE;
    return false;
  }

  // Whether a modal window that has been shown waits for the window system's activation; starts the
  // wait's bound when it is new. The bound counts from each showing on, until the window has the keyboard.
  bool ModalNotActiveYet() {
    QWidget* modal = QApplication::activeModalWidget();
    // Not shown yet: its entry point is building it.
    if (!coming_.empty() && modal == coming_.back().before && Waits(coming_.back().since)) return true;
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

  // Whether the form a key goes to runs a command under its lock: the lock has parked the form's
  // focus on the form itself (a modal form that locks its controls as it starts too). The program
  // reads no keys for it until the unlock gives the focus back; the dialog the command opens takes
  // them as any modal window on its way does.
  bool FormLocked(xcb_window_t keyWasFor) {
    const QWindow* w = KeyWindow(keyWasFor);
    auto* form = w ? qobject_cast<Form*>(QWidget::find(w->winId())) : nullptr;
    if (!form || !form->isVisible() || !form->FocusLocked()) return false;
    if (!modalWait_.isActive()) modalWait_.start(kLockLookMs);
    return true;
  }

  // Whether a wait begun `since` is within its bound; when it is, the rest of it is timed.
  bool Waits(const QElapsedTimer& since) {
    const qint64 left = kModalActivationWaitMs - since.elapsed();
    if (left <= 0) return false;
    modalWait_.start(static_cast<int>(left));
    return true;
  }

  // The window a key read now goes to: the one that has the X server's keyboard (or that the program
  // gave it to); when that one has closed (the keyboard has not come back from another program, or
  // the wait for it ended), the modal window that is up, else the closed window's owner, else the
  // window the user works in.
  QWindow* KeyWindow(xcb_window_t keyWasFor) const {
    if (QWindow* x = OwnWindow(keyboardWindow_); x && x->isVisible()) return x;
    return Successor({closing_, qtKeyboard_, keyWasFor});
  }

  // The window that takes the keys from windows that closed: the modal window that is up, else the
  // first shown one up their owners, else the window the user works in.
  static QWindow* Successor(std::initializer_list<xcb_window_t> closed) {
    if (QWidget* modal = QApplication::activeModalWidget();
        modal && modal->windowHandle() && modal->windowHandle()->isVisible())
      return modal->windowHandle();
    for (xcb_window_t id : closed)
      for (QWindow* w = OwnWindow(id); w; w = w->transientParent())
        if (w->isVisible()) return w;
    if (QWindow* f = QGuiApplication::focusWindow(); f && f->isVisible()) return f;
    QWidget* owner = OwnerWindow();
    return owner && owner->windowHandle() && owner->windowHandle()->isVisible() ? owner->windowHandle() : nullptr;
  }

  // Sends the oldest waiting key back through the X server, when the program may take it now.
  void Release() {
    if (held_.empty() || replaying_ > 0 || passed_) return;
    xcb_key_press_event_t k;
    std::memcpy(&k, held_.front().data(), sizeof k);
    if (KeysWait(k.event)) return;
    xcb_connection_t* c = Connection();
    if (!c) {
      held_.clear();
      return;
    }
    held_.pop_front();
    QWindow* to = KeyWindow(k.event);
    if (!to || !to->handle()) {
      Release();  // no window of ours left to read it: the key is lost, as it would be
      return;
    }
    // Qt gives a key to the window it last took for the keyboard's; one that has closed gets none.
    if (QWindow* q = OwnWindow(qtKeyboard_); q != to && (!q || !q->isVisible())) FocusQtOn(*to);
    k.event = static_cast<xcb_window_t>(to->winId());
    k.child = XCB_NONE;
    k.pad0 = kReplayMark;
    ++replaying_;
    // An empty mask sends it to the client that made the window: this program.
    xcb_send_event(c, 0, k.event, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&k));
    xcb_flush(c);
  }

  std::optional<xcb_atom_t> activeWindowAtom_;
  std::deque<std::array<char, 32>> held_;
  bool detectableRepeat_ = false;
  std::bitset<256> down_;  // the keys down, by key code
  // The window of ours that has the X server's keyboard, or that the program gave it to.
  xcb_window_t keyboardWindow_ = XCB_NONE;
  xcb_window_t qtKeyboard_ = XCB_NONE;  // the window Qt gives keys to
  xcb_window_t closing_ = XCB_NONE;     // closed while it had the keyboard
  QElapsedTimer closingSince_;
  bool passed_ = false;  // a key went to Qt and the program has not asked for input since
  int replaying_ = 0;    // waiting keys on their way back through the X server
  bool releaseQueued_ = false;
  QPointer<QWidget> waitingFor_;
  QElapsedTimer waitStart_;
  QTimer modalWait_;
  // The modal windows on their way (ModalWindowComing), innermost last: the modal window that was up
  // when each came, and since when it comes.
  struct ComingWindow {
    QPointer<QWidget> before;
    QElapsedTimer since;
    QElapsedTimer closedSince;  // valid once its window was shown and has closed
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

bool IsRepeatedKeyPress(const QKeyEvent& e) {
  return e.type() != QEvent::KeyRelease && (e.nativeModifiers() & kRepeatState) && g_filter;
}

void InstallWindowSystemInput() {
  if (g_filter || !qApp || QGuiApplication::platformName() != QLatin1String("xcb")) return;
  g_filter = new InputFilter;  // lives for the whole run
  qApp->installNativeEventFilter(g_filter);
  qApp->installEventFilter(g_filter);
}

}  // namespace qm::ui
