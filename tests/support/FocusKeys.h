#pragma once
// Keys as the window system delivers them: to the widget with the keyboard focus, else to the
// active window; a key while neither exists is lost.
#include <QApplication>
#include <QKeyEvent>
#include <QString>
#include <QWidget>

namespace qm::test {

inline void KeyToFocus(int key, const QString& text = {}, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QWidget* to = QApplication::focusWidget();
  if (!to) to = QApplication::activeWindow();
  if (!to) return;
  QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
  QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
  QApplication::sendEvent(to, &press);
  QApplication::sendEvent(to, &release);
}

// One key per character, each delivered to wherever the focus is after the one before.
inline void TypeToFocus(const QString& text) {
  for (QChar c : text) KeyToFocus(c.toUpper().unicode(), QString(c));
}

// Makes the window active, as the window manager does when the user returns to it.
inline bool ActivateWindow(QWidget& window) {
  window.activateWindow();
  QApplication::processEvents();
  return QApplication::activeWindow() == &window;
}

}  // namespace qm::test
