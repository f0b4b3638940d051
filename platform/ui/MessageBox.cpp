#include "platform/ui/MessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <vector>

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

int QtMessageBox(const MessageBoxRequest& r) {
  if (!QApplication::instance()) return 0;
  QMessageBox box(r.owner);
  box.setWindowTitle(QString::fromStdString(r.title));
  box.setText(QString::fromStdString(r.prompt));
  switch (r.style & 0x70) {
    case 0x10: box.setIcon(QMessageBox::Critical); break;
    case 0x20: box.setIcon(QMessageBox::Question); break;
    case 0x30: box.setIcon(QMessageBox::Warning); break;
    case 0x40: box.setIcon(QMessageBox::Information); break;
    default: break;
  }
  auto defs = ButtonsOf(r.style & 0x0F);
  std::vector<std::pair<QPushButton*, int>> buttons;
  for (const auto& d : defs)
    buttons.emplace_back(box.addButton(QString::fromUtf8(d.text), QMessageBox::ActionRole), d.answer);
  size_t def = static_cast<size_t>((r.style & 0x300) >> 8);
  if (def >= buttons.size()) def = buttons.size() - 1;
  box.setDefaultButton(buttons[def].first);
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
  for (const auto& [b, answer] : buttons)
    if (box.clickedButton() == b) return answer;
  // Closed with Escape or the title bar: Cancel when the set has one, else the default.
  for (const auto& d : defs)
    if (d.answer == 2) return 2;
  return buttons[def].second;
}

}  // namespace

void SetMessageBoxHandler(MessageBoxHandler handler) { Handler() = std::move(handler); }

int ShowMessageBox(const MessageBoxRequest& request) {
  if (Handler()) return Handler()(request);
  return QtMessageBox(request);
}

}  // namespace qm::ui
