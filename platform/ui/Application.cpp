#include "platform/ui/Application.h"

#include <QApplication>

#include "platform/runtime/Pump.h"
#include "platform/ui/Form.h"

namespace qm::ui {

namespace {

// Each key press is marked for the time of its delivery, so the forms tell it from any other.
class KeyMarkingApplication : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* e) override {
    if (e->type() != QEvent::KeyPress || !receiver->isWidgetType()) return QApplication::notify(receiver, e);
    const KeyPressDelivery mark(e, static_cast<QWidget*>(receiver));
    return QApplication::notify(receiver, e);
  }
};

}  // namespace

void EnsureApplication() {
  if (!QCoreApplication::instance()) {
    static int argc = 1;
    static char name[] = "Quellmark";
    static char* argv[] = {name, nullptr};
    new KeyMarkingApplication(argc, argv);  // lives for the whole run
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
