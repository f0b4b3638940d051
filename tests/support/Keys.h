#pragma once
// Keys as a keyboard user presses them: each goes to the widget that has the focus (to the open popup
// while one is open, to the active window when no widget has the focus) and travels up to its form as
// the window system's keys do; a key while none of them exists is lost. A key press first meets the
// application's shortcuts (menu letters, button mnemonics, menu item keys), unless the focused widget
// claims the key for itself.
#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <vector>

#include "tests/support/PumpUntil.h"

// QtGui's own route of a key press through the shortcut map (QtTest uses it the same way): true when a
// shortcut took the key. Leaves the application's modifier state at `mods`.
Q_GUI_EXPORT bool qt_sendShortcutOverrideEvent(QObject* o, ulong timestamp, int k, Qt::KeyboardModifiers mods,
                                               const QString& text, bool autorep, ushort count);

namespace qm::test {

// Where keys go: the open popup, else the focused widget of `window` (of the application when none),
// else the active window.
inline QWidget* KeyReceiver(QWidget* window = nullptr) {
  if (QWidget* popup = QApplication::activePopupWidget()) return popup->focusWidget() ? popup->focusWidget() : popup;
  if (window) return window->focusWidget() ? window->focusWidget() : window;
  if (QWidget* focus = QApplication::focusWidget()) return focus;
  return QApplication::activeWindow();
}

// Presses and releases `key` where keys go; false when nothing takes keys. With `window`, the keys
// go to its focused control also while the window system has not made it active (offscreen).
inline bool PressAtFocus(int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {},
                         QWidget* window = nullptr) {
  QWidget* w = KeyReceiver(window);
  if (!w) return false;
  const Qt::KeyboardModifiers held = QGuiApplication::keyboardModifiers();
  if (!qt_sendShortcutOverrideEvent(w, 0, key, mods, text, false, 1)) {
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(w, &press);
  }
  QWidget* now = KeyReceiver(window);
  if (now) {
    QKeyEvent release(QEvent::KeyRelease, key, mods, text);
    QApplication::sendEvent(now, &release);
  }
  // The user lets go of the modifiers with the key: later code reading the modifier state sees them up.
  if (QGuiApplication::keyboardModifiers() != held)
    qt_sendShortcutOverrideEvent(qApp, 0, Qt::Key_unknown, held, {}, false, 1);
  return true;
}

// Keys that arrive together (typed ahead while the program is busy): all are queued at once, and
// each goes, when its turn comes, where keys go then, before any work that the keys before it queued.
struct KeyStroke {
  int key;
  Qt::KeyboardModifiers mods = Qt::NoModifier;
  QString text = {};
};
inline void PostAtFocus(const std::vector<KeyStroke>& keys, QWidget* window = nullptr) {
  for (const KeyStroke& k : keys)
    QMetaObject::invokeMethod(
        qApp, [k, w = QPointer<QWidget>(window)] { PressAtFocus(k.key, k.mods, k.text, w); }, Qt::QueuedConnection);
}

// One key per character, each delivered to wherever the focus is after the one before.
inline void TypeAtFocus(const QString& text) {
  for (QChar ch : text) PressAtFocus(ch.toUpper().unicode(), Qt::NoModifier, QString(ch));
}

// How long a window manager may take to make a window active (a busy machine, a sanitizer run).
inline constexpr int kActivationLimitMs = 5000;

// Whether the window is active or becomes so within `limitMs`, the program's events running meanwhile:
// on a real display the activation a program asks for comes later, from the window manager (for a
// window just shown, once it is mapped), as the user meets it.
inline bool WaitUntilActive(const QWidget& window, int limitMs = kActivationLimitMs) {
  QApplication::processEvents();
  // Offscreen there is no window manager: what is not active now never becomes so.
  if (QGuiApplication::platformName() == QLatin1String("offscreen")) return QApplication::activeWindow() == &window;
  return PumpEventsUntil([&] { return QApplication::activeWindow() == &window; }, limitMs);
}

// Makes the window active, as the window manager does when the user returns to it.
inline bool ActivateWindow(QWidget& window, int limitMs = kActivationLimitMs) {
  window.activateWindow();
  return WaitUntilActive(window, limitMs);
}

}  // namespace qm::test
