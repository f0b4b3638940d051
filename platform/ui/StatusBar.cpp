/*
 * Draws a status bar as a row of sunken, text-filled panels and lets other controls sit on it. The
 * bar owns its panels, and each panel points back to the bar to find its own position and to
 * request a repaint when its text or width changes. Widths are kept in twips and become pixels
 * only in paintEvent.
 */
#include "platform/ui/StatusBar.h"

#include <QPainter>
#include <QStyleOptionFrame>

#include "platform/runtime/Error.h"
#include "platform/runtime/Text.h"
#include "platform/ui/Screen.h"

namespace qm::ui {

namespace {
constexpr int kPanelGapPixels = 2;
constexpr int kTextPaddingPixels = 4;
}  // namespace

// Counts from 1, matching what Panel(index) accepts; 0 means the bar does not hold this panel.
int StatusPanel::Index() const {
  for (int i = 0; i < bar_->PanelCount(); ++i)
    if (bar_->panels_[static_cast<size_t>(i)].get() == this) return i + 1;
  return 0;
}

void StatusPanel::SetText(const std::string& text) {
  text_ = text;
  bar_->update();
}

void StatusPanel::SetWidth(double twips) {
  width_ = twips < 0 ? 0 : twips;
  bar_->update();
}

// Sums the widths of the panels before this one: after panels of 1500 and 3000 twips the third
// starts at 4500. paintEvent rounds each width separately, so the drawn edge can differ slightly.
double StatusPanel::Left() const {
  double left = 0;
  for (const auto& p : bar_->panels_) {
    if (p.get() == this) break;
    left += p->Width();
  }
  return left;
}

StatusBar::StatusBar(Form& form, const std::string& name, int index, QWidget* container)
    : QWidget(container ? container : &form), Control(form, "StatusBar", name, index, this) {}

StatusBar::~StatusBar() = default;

StatusPanel& StatusBar::AddPanel(const std::string& key, const std::string& text, double width) {
  // Keys clash regardless of case, while any number of panels may have an empty key. Throwing
  // before the push leaves the bar unchanged.
  if (!key.empty() && Panels(key)) throw Error(35602, "StatusBar", "Key is not unique in collection");
  panels_.push_back(std::make_unique<StatusPanel>(*this, key));
  StatusPanel& p = *panels_.back();
  p.SetText(text);
  p.SetWidth(width);
  return p;
}

StatusPanel* StatusBar::Panels(const std::string& key) const {
  for (const auto& p : panels_)
    if (!key.empty() && UCase(p->Key()) == UCase(key)) return p.get();
  return nullptr;
}

StatusPanel* StatusBar::Panel(int index) const {
  if (index < 1 || index > PanelCount()) return nullptr;
  return panels_[static_cast<size_t>(index - 1)].get();
}

void StatusBar::AddChild(Control& child) {
  SetContainer(child, this);
  child.Widget()->raise();
}

QSize StatusBar::sizeHint() const { return {200, fontMetrics().height() + 8}; }

void StatusBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().window());
  int left = 0;
  for (const auto& p : panels_) {
    const int w = TwipsToPixels(p->Width());
    if (w <= 0) continue;
    // Clips the panel to the bar, then takes off the gap: with 50 pixels left, a 100 pixel panel
    // is drawn 48 wide. Panels past the right edge come out as 0 and are skipped.
    const QRect box(left, 1, std::max(0, std::min(w, width() - left) - kPanelGapPixels), height() - 2);
    left += w;
    if (box.width() <= 0) continue;
    QStyleOptionFrame frame;
    frame.initFrom(this);
    frame.rect = box;
    frame.lineWidth = 1;
    frame.state |= QStyle::State_Sunken;
    style()->drawPrimitive(QStyle::PE_Frame, &frame, &painter, this);
    const QRect inner = box.adjusted(kTextPaddingPixels, 0, -kTextPaddingPixels, 0);
    const QString text =
        fontMetrics().elidedText(QString::fromStdString(p->Text()), Qt::ElideRight, std::max(0, inner.width()));
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(inner, Qt::AlignVCenter | Qt::AlignLeft, text);
  }
}

void SetContainer(Control& control, QWidget* container) {
  QWidget* w = control.Widget();
  QWidget* target = container ? container : control.Parent();
  if (w->parentWidget() == target) return;
  // Reparenting hides a widget and moves it to the new parent's origin, so both are saved first.
  // isHidden is asked because a control on a form not yet shown can be invisible without being
  // hidden itself.
  const bool shown = !w->isHidden();
  const QRect geometry = w->geometry();
  w->setParent(target);
  // The same numbers now count from the new container's corner.
  w->setGeometry(geometry);
  w->setVisible(shown);
}

}  // namespace qm::ui
