#include "platform/ui/Application.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFocusEvent>
#include <QMessageBox>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <memory>
#include <optional>

#include "platform/runtime/Pump.h"
#include "platform/ui/Form.h"
#include "platform/ui/WindowSystemInput.h"

namespace qm::ui {

namespace {

// Qt tells the focused control that a popup (a menu, a value list) takes the keyboard while the popup
// is still being opened, in the middle of the menu bar's handling of the key. What the control does on
// leaving (a filter applied, its message) then comes once the popup is open; a message box raised
// there closes the popup with no menu code left under it. When the popup has closed meanwhile, the
// control has the keyboard back and hears of nothing.
bool g_leavingForPopup = false;  // set while the control hears of it

void LeaveForOpenedPopup(QWidget* control, QWidget* popup) {
  QMetaObject::invokeMethod(
      qApp,
      [control = QPointer<QWidget>(control), popup = QPointer<QWidget>(popup)] {
        if (!control || !popup || !popup->isVisible()) return;
        QFocusEvent out(QEvent::FocusOut, Qt::PopupFocusReason);
        g_leavingForPopup = true;
        QApplication::sendEvent(control, &out);
        g_leavingForPopup = false;
      },
      Qt::QueuedConnection);
}

// The key event as the program reads it, null when it stays as it is. Alt with a letter never types,
// as on Windows: the shortcuts (access keys of controls and menus) have had it before delivery, and
// what is left reaches the control without its text. An open menu and the menu bar keep the text
// (they find their items by it); AltGr types (Ctrl+Alt as Windows reports it; X11 reports no Alt for
// it). A held key's repeated press is an auto-repeat, as Windows flags it.
std::unique_ptr<QKeyEvent> AsRead(const QObject* receiver, const QKeyEvent& e) {
  const Qt::KeyboardModifiers mods = e.modifiers();
  const bool bare = (mods & Qt::AltModifier) && !(mods & Qt::ControlModifier) && !e.text().isEmpty() &&
                    e.type() == QEvent::KeyPress && !qobject_cast<const QMenu*>(receiver) &&
                    !qobject_cast<const QMenuBar*>(receiver);
  const bool repeat = !e.isAutoRepeat() && IsRepeatedKeyPress(e);
  if (!bare && !repeat) return nullptr;
  auto read = std::make_unique<QKeyEvent>(e.type(), e.key(), mods, e.nativeScanCode(), e.nativeVirtualKey(),
                                          e.nativeModifiers(), bare ? QString() : e.text(), e.isAutoRepeat() || repeat,
                                          e.count(), e.device());
  read->setTimestamp(e.timestamp());
  return read;
}

// Whether the key being handled is a held key's repeat: Qt finds a key's shortcut after it has
// offered the key to the focus as a shortcut override.
bool g_repeatedKey = false;

// A held key presses a button once, at its first press.
bool HeldKeysRepeat(const QEvent& e) {
  if (e.type() == QEvent::Shortcut) return g_repeatedKey;
  const auto& k = static_cast<const QKeyEvent&>(e);
  return k.isAutoRepeat() || IsRepeatedKeyPress(k);
}

// A button pressed by a key is clicked at that key, as on Windows, where its dialog closes there: Qt
// clicks one pressed by its access key, or a message box's one by its letter, 100 ms later, and the
// keys typed meanwhile went into the dialog. The button that `e` presses so, null for any other key.
QAbstractButton* ButtonPressedByKey(QObject* receiver, QEvent* e) {
  if (!receiver->isWidgetType()) return nullptr;
  auto* w = static_cast<QWidget*>(receiver);
  if (e->type() == QEvent::Shortcut) {
    // A button's only shortcut is its access key; an ambiguous one moves the focus instead.
    auto* button = qobject_cast<QAbstractButton*>(w);
    return button && !static_cast<QShortcutEvent*>(e)->isAmbiguous() ? button : nullptr;
  }
  if (e->type() != QEvent::KeyPress) return nullptr;
  auto* box = qobject_cast<QMessageBox*>(w->window());
  const auto* k = static_cast<QKeyEvent*>(e);
  if (!box || (k->modifiers() & (Qt::AltModifier | Qt::ControlModifier | Qt::MetaModifier)) ||
      (w != box && !qobject_cast<QAbstractButton*>(w)))
    return nullptr;
  for (QAbstractButton* b : box->buttons())
    if (const QKeySequence s = b->shortcut(); !s.isEmpty() && s[0].key() == k->key() && b->isVisible()) return b;
  return nullptr;
}

// Each key press is marked for the time of its delivery, so the forms tell it from any other.
class KeyMarkingApplication : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* e) override {
    if (e->type() == QEvent::FocusOut && receiver->isWidgetType() && !g_leavingForPopup &&
        static_cast<QFocusEvent*>(e)->reason() == Qt::PopupFocusReason) {
      // Sent to a control outside the popup only as the popup opens.
      auto* control = static_cast<QWidget*>(receiver);
      if (QWidget* popup = QApplication::activePopupWidget(); popup && control->window() != popup) {
        LeaveForOpenedPopup(control, popup);
        return true;
      }
    }
    if (QAbstractButton* b = ButtonPressedByKey(receiver, e)) {
      if (b->isEnabled() && !HeldKeysRepeat(*e)) {
        if (b->isCheckable() && (b->focusPolicy() & Qt::ClickFocus)) b->setFocus(Qt::ShortcutFocusReason);
        b->click();
      }
      e->accept();
      return true;
    }
    const QEvent::Type t = e->type();
    if (t == QEvent::ShortcutOverride && e->spontaneous())
      g_repeatedKey = IsRepeatedKeyPress(*static_cast<QKeyEvent*>(e));
    if ((t != QEvent::KeyPress && t != QEvent::ShortcutOverride) || !receiver->isWidgetType())
      return QApplication::notify(receiver, e);
    auto read = AsRead(receiver, *static_cast<QKeyEvent*>(e));
    QEvent* delivered = read ? read.get() : e;
    std::optional<KeyPressDelivery> mark;
    if (t == QEvent::KeyPress) mark.emplace(delivered, static_cast<QWidget*>(receiver));
    const bool used = QApplication::notify(receiver, delivered);
    if (read) e->setAccepted(read->isAccepted());
    return used;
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
  InstallWindowSystemInput();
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
