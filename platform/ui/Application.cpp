#include "platform/ui/Application.h"

#include <QApplication>

#include "platform/runtime/Pump.h"

namespace qm::ui {

void EnsureApplication() {
  if (!QCoreApplication::instance()) {
    static int argc = 1;
    static char name[] = "Quellmark";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);  // lives for the whole run
  }
  InstallPump();
}

void InstallPump() {
  // Qt offers no look into the queue without dispatching, so whenever a GUI exists input counts as
  // possibly pending: the caller then pumps, which costs next to nothing when the queue is empty.
  qm::SetPumpHandler(
      [] {
        if (QCoreApplication::instance()) QCoreApplication::processEvents();
      },
      [] { return QCoreApplication::instance() != nullptr; });
}

QWidget* ActiveWindow() {
  return qobject_cast<QApplication*>(QCoreApplication::instance()) ? QApplication::activeWindow() : nullptr;
}

}  // namespace qm::ui
