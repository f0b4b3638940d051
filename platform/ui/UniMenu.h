#pragma once
#include <QIcon>
#include <QMenuBar>
#include <QPointer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Control.h"
#include "platform/ui/Form.h"

class QAction;
class QMenu;

namespace qm::ui {

class UniMenu;

// One item of a keyed menu. A caption of "-" makes a separator.
class MenuItem : public ActionItem {
 public:
  MenuItem(UniMenu& menu, std::string key, std::string parentKey, QAction* action);
  std::string TypeName() const override { return "UniMenuItem"; }
  const std::string& Key() const { return key_; }
  const std::string& ParentKey() const { return parentKey_; }
  std::string Caption() const override;
  void SetCaption(const std::string& caption) override;
  bool Checked() const { return Pressed(); }
  void SetChecked(bool checked) { SetPressed(checked); }
  std::string Shortcut() const;
  void SetShortcut(const std::string& keys);  // "Ctrl+O" ...
  QIcon Picture() const;
  void SetPicture(const QIcon& picture);
  std::string FontName() const override;
  void SetFontName(const std::string& name) override;
  UniMenu& Menu() const { return *menu_; }

 private:
  friend class MenuItems;
  QMenu* SubMenu();  // made when the first child is added
  UniMenu* menu_;
  std::string key_;
  std::string parentKey_;
  QMenu* subMenu_ = nullptr;
};

// The Menus collection: the items in the order they were added; keys compare without case.
class MenuItems {
 public:
  explicit MenuItems(UniMenu& menu) : menu_(menu) {}
  // nullptr when the key is empty or taken, or the parent key is unknown. An empty parentKey makes a
  // top-level item. addText is accepted for the pack's signature and has no effect.
  MenuItem* Add(const std::string& key, const std::string& caption, const std::string& parentKey = "",
                const std::string& addText = "", const QIcon& picture = {}, const QIcon& picture2 = {});
  MenuItem* operator()(const std::string& key) const;  // nullptr when missing
  MenuItem* Item(int index) const;                     // from 1; nullptr when out of range
  int Count() const { return static_cast<int>(items_.size()); }
  // Removes the item and everything below it; false when the key is unknown.
  bool Remove(const std::string& key);
  void Clear();
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }
  UniMenu& Menu() const { return menu_; }

 private:
  UniMenu& menu_;
  std::vector<std::unique_ptr<MenuItem>> items_;
};

// The pack's menu control: the form's menu bar, built from keyed items.
class UniMenu : public QMenuBar, public Control {
 public:
  UniMenu(Form& form, const std::string& name, int index = -1, QWidget* container = nullptr);
  ~UniMenu() override;
  MenuItems& Menus() { return menus_; }
  const MenuItems& Menus() const { return menus_; }
  // Called with the key of a clicked item.
  std::function<void(const std::string& key)> OnClick;

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;

 private:
  MenuItems menus_;
  QPointer<QWidget> keysFrom_;  // the form's control the keyboard came to the bar from
};

}  // namespace qm::ui
