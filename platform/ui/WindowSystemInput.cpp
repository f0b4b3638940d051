#include "platform/ui/WindowSystemInput.h"

#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <cstdio>
#include <cstdlib>

namespace qm::ui {
namespace {

bool Debug() {
  static const bool on = std::getenv("QM_DEBUG_XINPUT") != nullptr;
  return on;
}

// The top-level widget whose window is the X window `id`; none when it is no window of ours.
QWidget* WidgetOf(xcb_window_t id) {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    QWindow* window = w->windowHandle();
    if (window && window->handle() && window->winId() == id) return w;
  }
  return nullptr;
}

class InputFilter : public QAbstractNativeEventFilter {
 public:
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t") return false;
    auto* e = static_cast<xcb_generic_event_t*>(message);
    const uint8_t kind = e->response_type & 0x7F;
    if (kind == XCB_FOCUS_IN || kind == XCB_FOCUS_OUT) {
      auto* f = reinterpret_cast<xcb_focus_in_event_t*>(e);
      QWidget* w = WidgetOf(f->event);
      if (Debug())
        std::fprintf(stderr, "xinput: focus %s win %x mode %d detail %d widget %s visible %d popup %p\n",
                     kind == XCB_FOCUS_IN ? "in" : "out", f->event, f->mode, f->detail,
                     w ? w->metaObject()->className() : "-", w ? w->isVisible() : -1,
                     static_cast<void*>(QApplication::activePopupWidget()));
      // A keyboard grab (a popup opening or closing, ours or another program's) moves no
      // activation: Qt works its popups without the window system's focus, as Windows works menus.
      // Taken for an activation, it made a menu that had closed meanwhile the active window.
      if (f->mode == XCB_NOTIFY_MODE_GRAB || f->mode == XCB_NOTIFY_MODE_UNGRAB) return true;
      // A window that has closed is never activated again.
      if (kind == XCB_FOCUS_IN && w && !w->isVisible()) return true;
    } else if (Debug() && (kind == XCB_KEY_PRESS || kind == XCB_KEY_RELEASE)) {
      auto* k = reinterpret_cast<xcb_key_press_event_t*>(e);
      std::fprintf(stderr, "xinput: key %s %d win %x\n", kind == XCB_KEY_PRESS ? "press" : "release", k->detail,
                   k->event);
    }
    return false;
  }
};

}  // namespace

void InstallWindowSystemInput() {
  static bool installed = false;
  if (installed || !qApp || QGuiApplication::platformName() != QLatin1String("xcb")) return;
  installed = true;
  qApp->installNativeEventFilter(new InputFilter);  // lives for the whole run
}

}  // namespace qm::ui
