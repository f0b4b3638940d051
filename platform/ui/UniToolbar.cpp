#include "platform/ui/UniToolbar.h"

#include <QAction>

#include "platform/runtime/Text.h"

namespace qm::ui {
namespace {
QString Q(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

std::string ToolbarButton::Caption() const { return action_->isSeparator() ? std::string() : action_->text().toStdString(); }
void ToolbarButton::SetCaption(const std::string& c) { action_->setText(Q(c)); }
std::string ToolbarButton::ToolTipText() const {
  // Qt answers the text when no tooltip was set.
  return action_->property("qm_tip").toString().toStdString();
}
void ToolbarButton::SetToolTipText(const std::string& t) {
  action_->setProperty("qm_tip", Q(t));
  action_->setToolTip(Q(t));
}
bool ToolbarButton::Enabled() const { return enabled_; }
void ToolbarButton::SetEnabled(bool on) {
  enabled_ = on;
  action_->setEnabled(on);
}
bool ToolbarButton::Visible() const { return action_->isVisible(); }
void ToolbarButton::SetVisible(bool on) {
  action_->setVisible(on);
  action_->setEnabled(enabled_);  // Qt disables a hidden action; the item keeps its own setting
}
bool ToolbarButton::Value() const { return action_->isChecked(); }
void ToolbarButton::SetValue(bool pressed) {
  action_->setCheckable(true);
  action_->setChecked(pressed);
}

ToolbarBase::ToolbarBase(Form& form, const std::string& type, const std::string& name, int index, QWidget* container)
    : QToolBar(container ? container : &form), Control(form, type, name, index, this) {
  setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
}

ToolbarBase::~ToolbarBase() = default;

ToolbarButton* ToolbarBase::AddButton(const std::string& key, const std::string& caption, int style,
                                      const QIcon& image, const std::string& toolTip) {
  if (!key.empty() && Buttons(key)) return nullptr;
  QAction* action = style == kButtonSeparator ? addSeparator() : addAction(image, Q(caption));
  action->setCheckable(style == kButtonCheck);
  buttons_.push_back(std::make_unique<ToolbarButton>(key, ButtonCount() + 1, action));
  ToolbarButton* b = buttons_.back().get();
  if (!toolTip.empty()) b->SetToolTipText(toolTip);
  QObject::connect(action, &QAction::triggered, this, [this, b] {
    if (OnButtonClick) OnButtonClick(*b);
  });
  return b;
}

ToolbarButton* ToolbarBase::Buttons(int index) const {
  if (index < 1 || index > ButtonCount()) return nullptr;
  return buttons_[static_cast<size_t>(index - 1)].get();
}

ToolbarButton* ToolbarBase::Buttons(const std::string& key) const {
  for (const auto& b : buttons_)
    if (!b->Key().empty() && EqualsNoCase(b->Key(), key)) return b.get();
  return nullptr;
}

}  // namespace qm::ui
