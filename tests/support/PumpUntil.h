#pragma once
// Waiting for a condition while the program's window messages run. Header only.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <functional>

namespace qm::test {

// Processes window messages until the condition holds or the limit passed; the condition's value.
inline bool PumpEventsUntil(const std::function<bool()>& done, int limitMs = 10000) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > limitMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

}  // namespace qm::test
