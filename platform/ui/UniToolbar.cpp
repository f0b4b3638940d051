/*
 * Wraps Qt toolbar actions as numbered, optionally keyed buttons. AddButton makes the action,
 * stores a ToolbarButton around it and wires its trigger to OnButtonClick, so a click reaches the
 * caller as the button object. The bar owns the buttons, and both lookups hand out plain pointers
 * into that list.
 */
#include "platform/ui/UniToolbar.h"

#include <QAction>

#include "platform/runtime/Text.h"

namespace qm::ui {
namespace {
QString Q(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

std::string ToolbarButton::Caption() const {
  return Action()->isSeparator() ? std::string() : Action()->text().toStdString();
}
void ToolbarButton::SetCaption(const std::string& c) { Action()->setText(Q(c)); }
std::string ToolbarButton::ToolTipText() const {
  // Qt answers the text when no tooltip was set.
  return Action()->property("qm_tip").toString().toStdString();
}
void ToolbarButton::SetToolTipText(const std::string& t) {
  Action()->setProperty("qm_tip", Q(t));
  Action()->setToolTip(Q(t));
}

ToolbarBase::ToolbarBase(Form& form, const std::string& type, const std::string& name, int index, QWidget* container)
    : QToolBar(container ? container : &form), Control(form, type, name, index, this) {
  setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
}

ToolbarBase::~ToolbarBase() = default;

ToolbarButton* ToolbarBase::AddButton(const std::string& key, const std::string& caption, int style, const QIcon& image,
                                      const std::string& toolTip) {
  // Only a non-empty key must be unique; any number of buttons may have an empty one.
  if (!key.empty() && Buttons(key)) return nullptr;
  // A separator drops the caption and image passed in.
  QAction* action = style == kButtonSeparator ? addSeparator() : addAction(image, Q(caption));
  action->setCheckable(style == kButtonCheck);
  // The count is read before the button is stored, so the first gets index 1.
  buttons_.push_back(std::make_unique<ToolbarButton>(key, ButtonCount() + 1, action));
  ToolbarButton* b = buttons_.back().get();
  if (!toolTip.empty()) b->SetToolTipText(toolTip);
  // The handler is looked up at click time, so it may be set after the buttons are added.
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
  // Keyless buttons are skipped, so looking up an empty key gives nullptr.
  for (const auto& b : buttons_)
    if (!b->Key().empty() && EqualsNoCase(b->Key(), key)) return b.get();
  return nullptr;
}

}  // namespace qm::ui
