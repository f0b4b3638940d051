/*
 * Gives form controls and action items one common face over Qt: names, enabling, visibility,
 * fonts, and positions in twips. A Control stores little itself. Most calls go straight to its Qt
 * widget, so a change made through Qt shows up here too. The constructor names the widget and
 * registers the control with its form, and the destructor takes it out again. An ActionItem keeps
 * its own enabled flag beside the action, because the action's flag also follows its visibility.
 */
#include "platform/ui/Control.h"

#include <QAction>
#include <QWidget>

#include "platform/ui/Form.h"
#include "platform/ui/Screen.h"

namespace qm::ui {

void ActionItem::SetEnabled(bool enabled) {
  enabled_ = enabled;
  action_->setEnabled(enabled);
}
bool ActionItem::Visible() const { return action_->isVisible(); }
// The stored setting is written back after the change of visibility, which may itself have
// switched the action's enabled state.
void ActionItem::SetVisible(bool visible) {
  action_->setVisible(visible);
  action_->setEnabled(enabled_);
}
bool ActionItem::Pressed() const { return action_->isChecked(); }
// Qt reports a check only on a checkable action, so that comes first; the action stays checkable
// after it is released.
void ActionItem::SetPressed(bool pressed) {
  action_->setCheckable(true);
  action_->setChecked(pressed);
}

Control::Control(Form& form, std::string typeName, std::string name, int index, QWidget* widget)
    : form_(&form), typeName_(std::move(typeName)), name_(std::move(name)), index_(index), widget_(widget) {
  // Name "Cmd" with index 2 gives "Cmd_2" and with index 0 "Cmd_0"; index -1 leaves "Cmd". The
  // widget is used here already, so a class deriving from both must list its Qt base before
  // Control.
  std::string objectName = index_ >= 0 ? name_ + "_" + std::to_string(index_) : name_;
  widget_->setObjectName(QString::fromStdString(objectName));
  form.AddControl(this);
}

Control::~Control() {
  if (form_) form_->RemoveControl(this);
}

// The control's own setting, not whether a disabled container greys it.
bool Control::Enabled() const { return !widget_->testAttribute(Qt::WA_ForceDisabled); }
void Control::SetEnabled(bool enabled) { widget_->setEnabled(enabled); }
bool Control::Visible() const { return !widget_->isHidden(); }
void Control::SetVisible(bool visible) { widget_->setVisible(visible); }
std::string Control::ToolTipText() const { return widget_->toolTip().toStdString(); }
void Control::SetToolTipText(const std::string& text) { widget_->setToolTip(QString::fromStdString(text)); }
std::string Control::FontName() const { return widget_->font().family().toStdString(); }
void Control::SetFontName(const std::string& name) {
  QFont f = widget_->font();
  f.setFamily(QString::fromStdString(name));
  widget_->setFont(f);
}
bool Control::FontBold() const { return widget_->font().bold(); }
void Control::SetFontBold(bool bold) {
  QFont f = widget_->font();
  f.setBold(bold);
  widget_->setFont(f);
}
QFont Control::Font() const { return widget_->font(); }
void Control::SetFont(const QFont& font) { widget_->setFont(font); }

double Control::Left() const { return PixelsToTwips(widget_->x()); }
double Control::Top() const { return PixelsToTwips(widget_->y()); }
double Control::Width() const { return PixelsToTwips(widget_->width()); }
double Control::Height() const { return PixelsToTwips(widget_->height()); }
void Control::SetLeft(double twips) { widget_->move(TwipsToPixels(twips), widget_->y()); }
void Control::SetTop(double twips) { widget_->move(widget_->x(), TwipsToPixels(twips)); }
void Control::SetWidth(double twips) { widget_->resize(TwipsToPixels(twips), widget_->height()); }
void Control::SetHeight(double twips) { widget_->resize(widget_->width(), TwipsToPixels(twips)); }
// Sets position and size in one geometry change, where four single setters would make several.
void Control::Move(double left, double top, double width, double height) {
  widget_->setGeometry(TwipsToPixels(left), TwipsToPixels(top), TwipsToPixels(width), TwipsToPixels(height));
}
void Control::ZOrder() { widget_->raise(); }
void Control::SetFocus() { widget_->setFocus(Qt::OtherFocusReason); }

}  // namespace qm::ui
