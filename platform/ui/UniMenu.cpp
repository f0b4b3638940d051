#include "platform/ui/UniMenu.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QSignalBlocker>

#include "platform/runtime/Text.h"

namespace qm::ui {
namespace {
QString Q(const std::string& s) { return QString::fromStdString(s); }
// A separator carries no text: styles draw the text of a separator beside its line.
QString SeparatorFree(const std::string& caption) { return caption == "-" ? QString() : Q(caption); }
}  // namespace

MenuItem::MenuItem(UniMenu& menu, std::string key, std::string parentKey, QAction* action)
    : ActionItem(action), menu_(&menu), key_(std::move(key)), parentKey_(std::move(parentKey)) {}

std::string MenuItem::Caption() const { return Action()->isSeparator() ? "-" : Action()->text().toStdString(); }
void MenuItem::SetCaption(const std::string& caption) {
  Action()->setSeparator(caption == "-");
  Action()->setText(SeparatorFree(caption));
  if (subMenu_) subMenu_->setTitle(SeparatorFree(caption));
}
std::string MenuItem::Shortcut() const { return Action()->shortcut().toString().toStdString(); }
void MenuItem::SetShortcut(const std::string& keys) { Action()->setShortcut(QKeySequence(Q(keys))); }
QIcon MenuItem::Picture() const { return Action()->icon(); }
void MenuItem::SetPicture(const QIcon& picture) { Action()->setIcon(picture); }
std::string MenuItem::FontName() const { return Action()->font().family().toStdString(); }
void MenuItem::SetFontName(const std::string& name) {
  QFont f = Action()->font();
  f.setFamily(Q(name));
  Action()->setFont(f);
}

QMenu* MenuItem::SubMenu() {
  if (!subMenu_) {
    subMenu_ = new QMenu(Action()->text(), menu_);
    Action()->setMenu(subMenu_);
  }
  return subMenu_;
}

MenuItem* MenuItems::Add(const std::string& key, const std::string& caption, const std::string& parentKey,
                         const std::string& /*addText*/, const QIcon& picture, const QIcon& /*picture2*/) {
  if (key.empty() || (*this)(key)) return nullptr;
  MenuItem* parent = nullptr;
  if (!parentKey.empty() && !(parent = (*this)(parentKey))) return nullptr;
  auto* action = new QAction(SeparatorFree(caption), &menu_);
  action->setSeparator(caption == "-");
  if (!picture.isNull()) action->setIcon(picture);
  if (parent) parent->SubMenu()->addAction(action);
  else menu_.addAction(action);
  items_.push_back(std::make_unique<MenuItem>(menu_, key, parent ? parent->Key() : std::string(), action));
  std::string k = key;
  UniMenu* m = &menu_;
  QObject::connect(action, &QAction::triggered, &menu_, [m, k, action] {
    // The pack's check marks are set by code only: a click does not toggle one by itself.
    if (action->isCheckable()) {
      const QSignalBlocker block(action);
      action->setChecked(!action->isChecked());
    }
    if (m->OnClick) m->OnClick(k);
  });
  return items_.back().get();
}

MenuItem* MenuItems::operator()(const std::string& key) const {
  for (const auto& i : items_)
    if (EqualsNoCase(i->Key(), key)) return i.get();
  return nullptr;
}

MenuItem* MenuItems::Item(int index) const {
  if (index < 1 || index > Count()) return nullptr;
  return items_[static_cast<size_t>(index - 1)].get();
}

bool MenuItems::Remove(const std::string& key) {
  MenuItem* item = (*this)(key);
  if (!item) return false;
  std::vector<std::string> children;
  for (const auto& i : items_)
    if (EqualsNoCase(i->ParentKey(), item->Key())) children.push_back(i->Key());
  for (const auto& c : children) Remove(c);
  delete item->subMenu_;
  delete item->Action();  // also takes it out of its menu
  for (auto it = items_.begin(); it != items_.end(); ++it)
    if (it->get() == item) {
      items_.erase(it);
      break;
    }
  return true;
}

void MenuItems::Clear() {
  while (!items_.empty()) Remove(items_.front()->Key());
}

UniMenu::UniMenu(Form& form, const std::string& name, int index, QWidget* container)
    : QMenuBar(container ? container : &form), Control(form, "UniMenu", name, index, this), menus_(*this) {
  setNativeMenuBar(false);
  // The control of the form that had the keyboard last: the one the keyboard came to the bar from,
  // also when a message box came between them.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    if (now && now != this && now->window() == window()) keysFrom_ = now;
  });
}

void UniMenu::keyPressEvent(QKeyEvent* e) {
  QMenuBar::keyPressEvent(e);
  // Qt gives the keyboard back on Escape, but a menu opened by its letter while the bar already held
  // the keyboard makes it forget the control the keyboard came from.
  if (e->key() == Qt::Key_Escape && hasFocus() && !activeAction() && !QApplication::activePopupWidget() && keysFrom_)
    keysFrom_->setFocus(Qt::MenuBarFocusReason);
}

void UniMenu::focusInEvent(QFocusEvent* e) {
  QMenuBar::focusInEvent(e);
  // The bar holds the keyboard only in its menu mode. Given it back without (its window active again
  // after a message box ended the menu mode), it hands it to the control it came from, once Qt has
  // finished moving the focus.
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (hasFocus() && !activeAction() && !QApplication::activePopupWidget() && keysFrom_ &&
            keysFrom_->window() == window() && keysFrom_->isEnabled() && keysFrom_->isVisible())
          keysFrom_->setFocus(Qt::MenuBarFocusReason);
      },
      Qt::QueuedConnection);
}

UniMenu::~UniMenu() = default;

}  // namespace qm::ui
