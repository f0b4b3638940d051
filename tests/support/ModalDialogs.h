#pragma once
// Scripting modal dialogs: a timer acts once while the dialog is up and closes it when the action
// left it open.
#include <QCoreApplication>
#include <QKeyEvent>
#include <QTimer>
#include <functional>

#include "platform/ui/Form.h"

namespace qm::test {

// Runs `show` (which opens `dialog` modally); while the dialog is up, runs `act` once. A dialog still
// up afterwards is closed through its close box. Returns how often `act` ran (0: never shown).
inline int WhileUp(ui::Form& dialog, const std::function<void()>& act, const std::function<void()>& show) {
  int seen = 0;
  QTimer guard;
  guard.setInterval(0);
  QObject::connect(&guard, &QTimer::timeout, [&] {
    if (!dialog.isVisible() || seen > 0) return;
    ++seen;
    act();
    if (dialog.isVisible()) dialog.close();
  });
  guard.start();
  show();
  guard.stop();
  return seen;
}

inline void PressKey(QWidget& w, int key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QCoreApplication::sendEvent(&w, &press);
}

}  // namespace qm::test
