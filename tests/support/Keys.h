#pragma once
// Keys as a keyboard user presses them: each goes to the widget that has the focus (to the open popup
// while one is open) and travels up to its form as the window system's keys do.
#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace qm::test {

// Where keys go: the open popup, else the focused widget of `window` (of the active window when none).
inline QWidget* KeyReceiver(QWidget* window = nullptr) {
  if (QWidget* popup = QApplication::activePopupWidget()) return popup->focusWidget() ? popup->focusWidget() : popup;
  if (window) return window->focusWidget() ? window->focusWidget() : window;
  return QApplication::focusWidget();
}

// Presses and releases `key` where keys go; false when nothing takes keys. With `window`, the keys
// go to its focused control also while the window system has not made it active (offscreen).
inline bool PressAtFocus(int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {},
                         QWidget* window = nullptr) {
  QWidget* w = KeyReceiver(window);
  if (!w) return false;
  QKeyEvent press(QEvent::KeyPress, key, mods, text);
  QApplication::sendEvent(w, &press);
  if (QWidget* now = KeyReceiver(window)) {
    QKeyEvent release(QEvent::KeyRelease, key, mods, text);
    QApplication::sendEvent(now, &release);
  }
  return true;
}

// Types the characters of `text` at the focused widget.
inline void TypeAtFocus(const QString& text) {
  for (QChar ch : text) PressAtFocus(0, Qt::NoModifier, QString(ch));
}

}  // namespace qm::test
