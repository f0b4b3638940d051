#include "platform/ui/MessageBox.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSpacerItem>
#include <vector>

#include "platform/ui/Form.h"
#include "platform/ui/WindowSystemInput.h"

namespace qm::ui {
namespace {

MessageBoxHandler& Handler() {
  static MessageBoxHandler h;
  return h;
}

struct ButtonDef {
  const char* text;
  int answer;
};

constexpr const char* kAnswerProperty = "qmAnswer";

std::vector<ButtonDef> ButtonsOf(int set) {
  switch (set) {
    case 1: return {{"OK", 1}, {"Cancel", 2}};
    case 2: return {{"&Abort", 3}, {"&Retry", 4}, {"&Ignore", 5}};
    case 3: return {{"&Yes", 6}, {"&No", 7}, {"Cancel", 2}};
    case 4: return {{"&Yes", 6}, {"&No", 7}};
    case 5: return {{"&Retry", 4}, {"Cancel", 2}};
    default: return {{"OK", 1}};
  }
}

// Widens the box to its title: the window frame cuts a title that is wider than a short message.
void KeepTitleWhole(QMessageBox& box) {
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  if (!grid) return;
  grid->addItem(new QSpacerItem(MessageBoxTitleWidth(box.windowTitle()), 0, QSizePolicy::Minimum,
                                QSizePolicy::Minimum),
                grid->rowCount(), 0, 1, grid->columnCount());
}

int QtMessageBox(const MessageBoxRequest& r) {
  if (!QApplication::instance()) return 0;
  std::unique_ptr<QMessageBox> box = NewMessageBox(r);
  box->exec();
  const auto defs = ButtonsOf(r.style & 0x0F);
  if (QAbstractButton* clicked = box->clickedButton(); clicked && clicked->property(kAnswerProperty).isValid())
    return clicked->property(kAnswerProperty).toInt();
  // Closed with Escape or the title bar: Cancel when the set has one, else the default.
  for (const auto& d : defs)
    if (d.answer == 2) return 2;
  return box->defaultButton() ? box->defaultButton()->property(kAnswerProperty).toInt() : defs.front().answer;
}

bool KeptOnTop(const QWidget* w) {
  return w && w->isVisible() && !w->isMinimized() && w->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
}

// A shown window of the program kept above all others (a floating toolbar): the active one, else one
// that is no tool window, else any; none when there is none.
QWidget* KeptOnTopWindow() {
  if (QWidget* active = QApplication::activeWindow(); KeptOnTop(active)) return active;
  QWidget* tool = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (!KeptOnTop(w) || w->windowType() == Qt::Popup || w->windowType() == Qt::ToolTip) continue;
    if (w->windowType() != Qt::Tool) return w;
    if (!tool) tool = w;
  }
  return tool;
}

}  // namespace

int MessageBoxTitleWidth(const QString& title) {
  // The frame's title font is the window manager's: the program's font with a tenth to spare, and
  // room for the frame's icon and its buttons.
  constexpr int kFrameRoom = 120;
  const QFontMetrics m(QApplication::font());
  return m.horizontalAdvance(title) * 11 / 10 + kFrameRoom;
}

std::unique_ptr<QMessageBox> NewMessageBox(const MessageBoxRequest& r) {
  // A box without an owner of its own belongs to the window the user works in: centred on it and
  // kept above it. While a window of the program is kept above all others, the box is kept on top
  // too and, unless a modal window asks, belongs to that window, which a window manager then never
  // stacks above it: unseen, the modal box would leave the program blocked.
  QWidget* owner = r.owner ? r.owner : OwnerWindow();
  QWidget* onTop = KeptOnTopWindow();
  if (onTop && !r.owner && (!owner || (!KeptOnTop(owner) && owner != QApplication::activeModalWidget())))
    owner = onTop;
  auto box = std::make_unique<QMessageBox>(owner);
  box->setWindowTitle(QString::fromStdString(r.title));
  box->setText(QString::fromStdString(r.prompt));
  switch (r.style & 0x70) {
    case 0x10: box->setIcon(QMessageBox::Critical); break;
    case 0x20: box->setIcon(QMessageBox::Question); break;
    case 0x30: box->setIcon(QMessageBox::Warning); break;
    case 0x40: box->setIcon(QMessageBox::Information); break;
    default: break;
  }
  const auto defs = ButtonsOf(r.style & 0x0F);
  std::vector<QPushButton*> buttons;
  for (const auto& d : defs) {
    buttons.push_back(box->addButton(QString::fromUtf8(d.text), QMessageBox::ActionRole));
    buttons.back()->setProperty(kAnswerProperty, d.answer);
  }
  size_t def = static_cast<size_t>((r.style & 0x300) >> 8);
  if (def >= buttons.size()) def = buttons.size() - 1;
  box->setDefaultButton(buttons[def]);
  box->setWindowModality(Qt::ApplicationModal);
  if (onTop || r.keepOnTop) box->setWindowFlag(Qt::WindowStaysOnTopHint, true);
  KeepTitleWhole(*box);
  return box;
}

void CloseMenusForModal() {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  while (QPointer<QWidget> popup = QApplication::activePopupWidget()) {
    popup->close();
    // A popup that refuses to close ends the walk, which would otherwise never end.
    if (popup && QApplication::activePopupWidget() == popup) break;
  }
  // A menu bar left in its menu mode (Alt alone, or its menu closed above) still holds the keyboard
  // with a menu marked: whatever the window that comes up, the next Down would open that menu. Escape
  // ends the mode as the user would, and the bar gives the keyboard back to the control that had it.
  if (QApplication::activePopupWidget()) return;
  for (QWidget* window : QApplication::topLevelWidgets())
    for (QMenuBar* bar : window->findChildren<QMenuBar*>())
      if (bar->activeAction()) {
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(bar, &escape);
      }
}

void SetMessageBoxHandler(MessageBoxHandler handler) { Handler() = std::move(handler); }

int ShowMessageBox(const MessageBoxRequest& request) {
  const ModalWindowComing coming;
  KeyTakenOver();
  CloseMenusForModal();
  if (Handler()) return Handler()(request);
  return QtMessageBox(request);
}

}  // namespace qm::ui
