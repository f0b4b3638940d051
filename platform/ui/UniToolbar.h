#pragma once
#include <QIcon>
#include <QToolBar>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Control.h"
#include "platform/ui/Form.h"

class QAction;

namespace qm::ui {

inline constexpr int kButtonDefault = 0, kButtonCheck = 1, kButtonSeparator = 3;

// One toolbar button; Index counts from 1 in the order the buttons were added. It is the pack's
// button type, so the translation keys a button without caption by its tooltip.
class ToolbarButton : public ActionItem {
 public:
  ToolbarButton(std::string key, int index, QAction* action)
      : ActionItem(action), key_(std::move(key)), index_(index) {}
  std::string TypeName() const override { return "UniToolbox2.Button"; }
  const std::string& Key() const { return key_; }
  int Index() const { return index_; }
  std::string Caption() const override;
  void SetCaption(const std::string& caption) override;
  std::string ToolTipText() const override;
  void SetToolTipText(const std::string& text) override;
  bool Value() const { return Pressed(); }  // pressed, for check buttons
  void SetValue(bool pressed) { SetPressed(pressed); }

 private:
  std::string key_;
  int index_;
};

class ToolbarBase : public QToolBar, public Control {
 public:
  ToolbarBase(Form& form, const std::string& type, const std::string& name, int index, QWidget* container);
  ~ToolbarBase() override;
  // nullptr when the key is taken (keys compare without case; an empty key is allowed).
  ToolbarButton* AddButton(const std::string& key, const std::string& caption = "", int style = kButtonDefault,
                           const QIcon& image = {}, const std::string& toolTip = "");
  int ButtonCount() const { return static_cast<int>(buttons_.size()); }
  ToolbarButton* Buttons(int index) const;               // from 1; nullptr when out of range
  ToolbarButton* Buttons(const std::string& key) const;  // nullptr when missing
  auto begin() const { return buttons_.begin(); }
  auto end() const { return buttons_.end(); }
  std::function<void(ToolbarButton&)> OnButtonClick;

 private:
  std::vector<std::unique_ptr<ToolbarButton>> buttons_;
};

#define QM_UI_TOOLBAR_KIND(Cls, typeName)                                                  \
  class Cls : public ToolbarBase {                                                         \
   public:                                                                                 \
    Cls(Form& form, const std::string& name, int index = -1, QWidget* container = nullptr) \
        : ToolbarBase(form, typeName, name, index, container) {}                           \
  };
QM_UI_TOOLBAR_KIND(UniToolbar, "UniToolbar")
QM_UI_TOOLBAR_KIND(Toolbar, "Toolbar")
#undef QM_UI_TOOLBAR_KIND

}  // namespace qm::ui
