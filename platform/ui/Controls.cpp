/*
 * Turns Qt widgets into the controls of a form. A control here is one object with two bases: the
 * Qt widget, built first inside its container, and Control, which then registers it with the form.
 * Texts cross between UTF-8 strings and QString at this border, while state such as selection,
 * check marks and the current entry stays in Qt and is read from there. Where Qt behaves
 * differently from what the forms need, in option groups, wrapped check box captions, keys in
 * lists and very large selections, the code steps in itself. Tabs are reached through small
 * TabItem objects that their tab control owns.
 */
#include "platform/ui/Controls.h"

#include <QButtonGroup>
#include <QItemSelection>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QStyleOptionButton>
#include <algorithm>

#include "platform/ui/Screen.h"

namespace qm::ui {
namespace {
QString Q(const std::string& s) { return QString::fromStdString(s); }
// Without a container the form itself is the parent. The parent is what positions are relative to
// and, for options, what decides the group.
QWidget* Host(Form& form, QWidget* container) { return container ? container : &form; }
}  // namespace

TextBoxBase::TextBoxBase(Form& form, const std::string& type, const std::string& name, int index, QWidget* container)
    : QLineEdit(Host(form, container)), Control(form, type, name, index, this) {}
std::string TextBoxBase::Text() const { return text().toStdString(); }
void TextBoxBase::SetText(const std::string& t) { setText(Q(t)); }
// Qt leaves the cursor at the end of a selection made forwards, so the cursor alone would give the
// wrong start: with characters 2 to 4 selected the cursor is at 5, the start is 2. Positions count
// the UTF-16 units of the Qt text, not the bytes of Text().
int TextBoxBase::SelStart() const { return hasSelectedText() ? selectionStart() : cursorPosition(); }
void TextBoxBase::SetSelStart(int start) { setCursorPosition(start); }
int TextBoxBase::SelLength() const { return static_cast<int>(selectedText().size()); }
// Selects from the present start, so the start is set first: SetSelStart(2), then SetSelLength(3)
// selects characters 2 to 4. A later SetSelLength(1) begins at 2 again, because SelStart reads the
// selection and not the cursor.
void TextBoxBase::SetSelLength(int length) { setSelection(SelStart(), length); }

LabelBase::LabelBase(Form& form, const std::string& type, const std::string& name, int index, QWidget* container)
    : QLabel(Host(form, container)), Control(form, type, name, index, this) {}
std::string LabelBase::Caption() const { return text().toStdString(); }
void LabelBase::SetCaption(const std::string& c) { setText(Q(c)); }

ButtonBase::ButtonBase(Form& form, const std::string& type, const std::string& name, int index, QWidget* container)
    : QPushButton(Host(form, container)), Control(form, type, name, index, this) {}
std::string ButtonBase::Caption() const { return text().toStdString(); }
void ButtonBase::SetCaption(const std::string& c) { setText(Q(c)); }

FrameBase::FrameBase(Form& form, const std::string& type, const std::string& name, int index, QWidget* container)
    : QGroupBox(Host(form, container)), Control(form, type, name, index, this) {}
std::string FrameBase::Caption() const { return title().toStdString(); }
void FrameBase::SetCaption(const std::string& c) { setTitle(Q(c)); }

OptionBase::OptionBase(Form& form, const std::string& type, const std::string& name, int index, QWidget* container)
    : QRadioButton(Host(form, container)), Control(form, type, name, index, this) {
  // The options directly inside one container form one group. Without a group of its own Qt takes
  // every option below the container into it, those inside frames too.
  QWidget* holder = parentWidget();
  // The first option in a container creates the group and later ones find it by its object name.
  // The search takes direct children only, so a group inside a nested frame is not picked up by
  // mistake. The container owns the group.
  auto* group = holder->findChild<QButtonGroup*>("qm_option_group", Qt::FindDirectChildrenOnly);
  if (!group) {
    group = new QButtonGroup(holder);
    group->setObjectName("qm_option_group");
    // The group's focus is on its chosen option: an option the program chooses takes the focus from
    // another option of the group (a form opens at the group before its start-up chose one).
    QObject::connect(group, &QButtonGroup::buttonToggled, group, [group](QAbstractButton* option, bool on) {
      // The window's focusWidget also names the control that will get the focus once the window
      // becomes active, so this works before the form is shown.
      QWidget* window = option->window();
      auto* focus = qobject_cast<QAbstractButton*>(window->focusWidget());
      // The signal comes for the option going off as well, hence the test of "on". Focus moves
      // only if it already sits in this group, so choosing an option from code does not pull the
      // user out of another control. The new option must be able to take it: enabled, and not
      // hidden within the window.
      if (on && focus && focus != option && focus->group() == group && option->isEnabled() &&
          option->isVisibleTo(window))
        option->setFocus(Qt::OtherFocusReason);
    });
  }
  group->addButton(this);
}
std::string OptionBase::Caption() const { return text().toStdString(); }
void OptionBase::SetCaption(const std::string& c) { setText(Q(c)); }

CheckBase::CheckBase(Form& form, const std::string& type, const std::string& name, int index, QWidget* container)
    : QCheckBox(Host(form, container)), Control(form, type, name, index, this) {}
std::string CheckBase::Caption() const { return text().toStdString(); }
void CheckBase::SetCaption(const std::string& c) { setText(Q(c)); }
// 0 is clear, 1 checked and 2 the grey middle state; SetValue takes the same numbers.
int CheckBase::Value() const {
  switch (checkState()) {
    case Qt::Checked: return 1;
    case Qt::PartiallyChecked: return 2;
    default: return 0;
  }
}
void OptionBase::SetValue(bool on) {
  QButtonGroup* g = group();
  // Choosing an option needs no detour: an exclusive group clears the previous one by itself.
  if (on || !g || !g->exclusive()) {
    setChecked(on);
    return;
  }
  // Qt keeps the chosen option of an exclusive group chosen; only outside exclusivity can it clear.
  g->setExclusive(false);
  setChecked(false);
  // Without this, choosing one option would no longer clear the others. Turning it back on chooses
  // nothing, so the group can stay without a chosen option until the next choice.
  g->setExclusive(true);
}

void CheckBase::SetWordWrap(bool on) {
  wordWrap_ = on;
  // The size hints depend on the wrap setting, so a layout has to ask for them again.
  updateGeometry();
  update();
}

namespace {
// Measuring and painting share these flags so that both break the lines at the same places and
// treat "&" as the mark of the access key.
constexpr int kWrapFlags = Qt::TextWordWrap | Qt::TextShowMnemonic | Qt::AlignLeft | Qt::AlignVCenter;
}  // namespace

// The room the wrapped text takes beside the indicator in a box of that width.
QRect CheckBase::WrappedTextRect(int width) const {
  QStyleOptionButton o;
  initStyleOption(&o);
  const int indicator = style()->pixelMetric(QStyle::PM_IndicatorWidth, &o, this) +
                        style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &o, this);
  // With an indicator and spacing of 20 pixels together, a box 120 wide leaves a room 100 wide
  // starting at x = 20. The width stays at least 1 in a box narrower than its indicator, and the
  // great height keeps the room from limiting the number of lines.
  const QRect room(indicator, 0, std::max(1, width - indicator), 10000);
  // Vertical centring is taken out because it would centre the text in the 10000 pixels of the
  // room: a text 40 high would start at y = 4980. Without it the rectangle starts at the top,
  // which paintEvent relies on when it shifts it.
  return fontMetrics().boundingRect(room, kWrapFlags & ~Qt::AlignVCenter, text());
}

QSize CheckBase::sizeHint() const {
  if (!wordWrap_) return QCheckBox::sizeHint();
  // The height follows from the present width, so the hint changes when the box is resized; a
  // narrower box wraps into more lines and asks for more height.
  const QRect r = WrappedTextRect(width());
  // QRect::right() is the last pixel inside, so a text from x = 20 that is 80 wide has right() =
  // 99 and the hint is 101 wide, one pixel more than it needs. The height never falls below that
  // of an ordinary check box.
  return {r.right() + 2, std::max(r.height(), QCheckBox::sizeHint().height())};
}

// With wrapping on, a click anywhere in the control counts, on the lower lines of the caption and
// on the free space beside them too.
bool CheckBase::hitButton(const QPoint& pos) const {
  return wordWrap_ ? rect().contains(pos) : QCheckBox::hitButton(pos);
}

// A zero minimum lets a layout make the box narrower than its caption on one line, which is the
// point of wrapping.
QSize CheckBase::minimumSizeHint() const { return wordWrap_ ? QSize(0, 0) : QCheckBox::minimumSizeHint(); }

void CheckBase::paintEvent(QPaintEvent* e) {
  if (!wordWrap_) {
    QCheckBox::paintEvent(e);
    return;
  }
  QPainter p(this);
  QStyleOptionButton o;
  initStyleOption(&o);
  const int w = style()->pixelMetric(QStyle::PM_IndicatorWidth, &o, this);
  const int h = style()->pixelMetric(QStyle::PM_IndicatorHeight, &o, this);
  // The copy keeps the check, enabled and focus state from initStyleOption; only the rectangle is
  // replaced. An indicator 16 high in a box 40 high is drawn from y = 12.
  QStyleOptionButton indicator = o;
  indicator.rect = QRect(0, (height() - h) / 2, w, h);
  style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &indicator, &p, this);
  const int left = w + style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &o, this);
  style()->drawItemText(&p, QRect(left, 0, width() - left, height()), kWrapFlags, palette(), isEnabled(), text(),
                        QPalette::WindowText);
  if (hasFocus()) {
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    // WrappedTextRect starts at y = 0 while the text is drawn vertically centred, so the frame
    // moves down by half the spare height: 10 pixels for a text 40 high in a box 60 high.
    focus.rect = WrappedTextRect(width()).translated(0, (height() - WrappedTextRect(width()).height()) / 2);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &p, this);
  }
}

void CheckBase::SetValue(int v) {
  // A box set to 2 once stays three-state when 0 or 1 is set later, so the user's clicks then pass
  // through the grey state as well. Any value other than 1 or 2 clears the box.
  if (v == 2) setTristate(true);
  setCheckState(v == 1 ? Qt::Checked : v == 2 ? Qt::PartiallyChecked : Qt::Unchecked);
}

ComboBase::ComboBase(Form& form, const std::string& type, const std::string& name, int index, QWidget* container)
    : QComboBox(Host(form, container)), Control(form, type, name, index, this) {}
std::string ComboBase::Text() const { return currentText().toStdString(); }
void ComboBase::SetText(const std::string& t) {
  // The match is exact, upper and lower case included, and the first of several equal entries
  // wins. A text not in the list goes into the text box of an editable combo; a plain list keeps
  // its entry.
  int i = findText(Q(t));
  if (i >= 0) setCurrentIndex(i);
  else if (isEditable()) setEditText(Q(t));
}
void ComboBase::AddItem(const std::string& item) { addItem(Q(item)); }
void ComboBase::RemoveItem(int i) { removeItem(i); }
std::string ComboBase::List(int i) const { return itemText(i).toStdString(); }
void ComboBase::keyPressEvent(QKeyEvent* e) {
  // A list without a text box searches its entries by the text of any key it does not use, a tab or
  // a control character too, and so kept them from the form.
  if (!isEditable() && !e->text().isEmpty() && !e->text().at(0).isPrint()) {
    // An ignored key goes on to the parent widget. Enter carries a control character as its text,
    // so in a plain list it normally leaves here already, and the test at the end serves the
    // editable combo. Letters, the space bar and keys without text, such as the arrows, still
    // reach QComboBox.
    e->ignore();
    return;
  }
  QComboBox::keyPressEvent(e);
  // Enter: the text box takes its text (a completion from the list too, which kept the key), then the
  // form presses its default button.
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) e->ignore();
}

// One flag per row of the model, read from the selection's ranges instead of asking row by row. In
// six rows the ranges 1 to 2 and 4 to 4 give 0,1,1,0,1,0. A view without a model gives an empty
// vector; one without a selection model gives all false.
std::vector<bool> RowSelection(const QAbstractItemView& view) {
  const QAbstractItemModel* model = view.model();
  std::vector<bool> on(model ? static_cast<size_t>(model->rowCount()) : 0, false);
  if (!view.selectionModel()) return on;
  for (const QItemSelectionRange& r : view.selectionModel()->selection())
    for (int row = std::max(r.top(), 0); row <= r.bottom() && static_cast<size_t>(row) < on.size(); ++row)
      on[static_cast<size_t>(row)] = true;
  return on;
}

void SetRowSelection(QAbstractItemView& view, const std::vector<bool>& selected) {
  QAbstractItemModel* model = view.model();
  QItemSelectionModel* selection = view.selectionModel();
  if (!model || !selection) return;
  // Fits the flags to the rows there are: seven flags for five rows lose the last two, three flags
  // leave rows 3 and 4 unselected. RowSelection returns the same length, so the comparison below
  // is row for row, and an unchanged selection raises no signal.
  std::vector<bool> wanted(selected.begin(), selected.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                                    selected.size(), size_t(model->rowCount()))));
  wanted.resize(static_cast<size_t>(model->rowCount()), false);
  if (wanted == RowSelection(view)) return;
  QItemSelection ranges;
  for (size_t row = 0; row < wanted.size(); ++row) {
    if (!wanted[row]) continue;
    // Neighbouring rows are joined into one range, which keeps their number small: 0,1,1,0,1
    // becomes 1 to 2 and 4 to 4. The inner loop leaves row at the end of the run, and the outer
    // loop goes on behind it.
    const size_t first = row;
    while (row + 1 < wanted.size() && wanted[row + 1]) ++row;
    ranges.append(
        QItemSelectionRange(model->index(static_cast<int>(first), 0), model->index(static_cast<int>(row), 0)));
  }
  // With nothing to select, the clearing itself must be announced, since no select call follows to
  // tell listeners of the change.
  if (ranges.isEmpty()) {
    selection->clearSelection();
    return;
  }
  {
    // Qt compares the old selection with the new one range by range, which takes minutes when both
    // hold thousands of ranges: the old one goes unannounced, and the whole view is repainted.
    const QSignalBlocker quiet(selection);
    selection->clearSelection();
  }
  // The blocker has ended by now, so this call is announced. Listeners hear of the new rows only,
  // not of those that lost their selection; a handler that needs the whole state has to read it
  // from the view.
  selection->select(ranges, QItemSelectionModel::Select);
  view.viewport()->update();
}

ListBase::ListBase(Form& form, const std::string& type, const std::string& name, int index, QWidget* container)
    : TypedSearchMoves<QListWidget>(Host(form, container)), Control(form, type, name, index, this) {}
std::string ListBase::Text() const { return currentItem() ? currentItem()->text().toStdString() : std::string(); }
void ListBase::AddItem(const std::string& item) {
  auto* i = new QListWidgetItem(Q(item));
  // Prepared before it joins the list, so that setting its flags and check state raises no change
  // signal. From addItem on the list owns it.
  Prepare(i);
  addItem(i);
}
void ListBase::AddItems(const std::vector<std::string>& items) {
  QStringList texts;
  texts.reserve(static_cast<qsizetype>(items.size()));
  for (const std::string& t : items) texts.push_back(Q(t));
  // The texts go in with one call and only the new rows are prepared: with three rows present and
  // two added, these are rows 3 and 4.
  const int first = count();
  addItems(texts);
  if (checkBoxes_)
    for (int i = first; i < count(); ++i) Prepare(item(i));
}
void ListBase::Prepare(QListWidgetItem* i) const {
  if (!checkBoxes_) return;
  i->setFlags(i->flags() | Qt::ItemIsUserCheckable);
  // Qt shows a box only for an item that has a check state, so even an unchecked item needs it
  // set.
  i->setCheckState(Qt::Unchecked);
}
bool ListBase::Checked(int i) const { return item(i) && item(i)->checkState() == Qt::Checked; }
void ListBase::SetChecked(int i, bool on) {
  if (item(i)) item(i)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}
std::vector<bool> ListBase::CheckMarks() const {
  std::vector<bool> on(static_cast<size_t>(count()), false);
  for (int i = 0; i < count(); ++i) on[static_cast<size_t>(i)] = Checked(i);
  return on;
}
// Rows beyond the end of the vector are unchecked and surplus flags are ignored. Only marks that
// differ are written, so change signals come just for those rows.
void ListBase::SetCheckMarks(const std::vector<bool>& checked) {
  for (int i = 0; i < count(); ++i) {
    const Qt::CheckState state =
        static_cast<size_t>(i) < checked.size() && checked[static_cast<size_t>(i)] ? Qt::Checked : Qt::Unchecked;
    if (item(i)->checkState() != state) item(i)->setCheckState(state);
  }
}
void ListBase::focusOutEvent(QFocusEvent* e) {
  // Qt finishes its own handling before the callback runs. When a popup takes the keyboard,
  // KeyMarkingApplication holds this event back until the popup is open, so the callback comes
  // later then, and not at all if the popup has closed meanwhile.
  QListWidget::focusOutEvent(e);
  if (OnLostFocus) OnLostFocus();
}
// takeItem hands the item over to the caller, so it has to be deleted here; for a row that does
// not exist it returns null and nothing happens.
void ListBase::RemoveItem(int i) { delete takeItem(i); }
std::string ListBase::List(int i) const { return item(i) ? item(i)->text().toStdString() : std::string(); }
bool ListBase::Selected(int i) const { return item(i) && item(i)->isSelected(); }
void ListBase::SetSelected(int i, bool on) {
  if (item(i)) item(i)->setSelected(on);
}
void ListBase::SetMultiSelect(bool on) {
  setSelectionMode(on ? QAbstractItemView::MultiSelection : QAbstractItemView::SingleSelection);
}

PictureBox::PictureBox(Form& form, const std::string& name, int index, QWidget* container)
    : QLabel(Host(form, container)), Control(form, "PictureBox", name, index, this) {
  // Without this the palette colour that SetBackColor sets would not be painted.
  setAutoFillBackground(true);
  // Moves are then reported with no button held too; OnMouseMove gets 0 for the buttons in that
  // case.
  setMouseTracking(true);
}

namespace {
int MouseButtons(Qt::MouseButtons b) {
  // The values add up: left and middle together give 5.
  return (b & Qt::LeftButton ? 1 : 0) | (b & Qt::RightButton ? 2 : 0) | (b & Qt::MiddleButton ? 4 : 0);
}
int ShiftState(Qt::KeyboardModifiers m) {
  // Shift with Ctrl gives 3, all three keys give 7.
  return (m & Qt::ShiftModifier ? 1 : 0) | (m & Qt::ControlModifier ? 2 : 0) | (m & Qt::AltModifier ? 4 : 0);
}
}  // namespace

void PictureBox::mouseMoveEvent(QMouseEvent* e) {
  QLabel::mouseMoveEvent(e);
  // The position is passed on in pixels within the box, unlike the control's own Left and Top,
  // which are in twips.
  const QPointF at = e->position();
  if (OnMouseMove)
    OnMouseMove(MouseButtons(e->buttons()), ShiftState(e->modifiers()), static_cast<float>(at.x()),
                static_cast<float>(at.y()));
}

void PictureBox::mouseReleaseEvent(QMouseEvent* e) {
  QLabel::mouseReleaseEvent(e);
  const QPointF at = e->position();
  // Passes the one button that was released, since buttons() no longer contains it at this moment;
  // the move handler above passes all those held down.
  if (OnMouseUp)
    OnMouseUp(MouseButtons(e->button()), ShiftState(e->modifiers()), static_cast<float>(at.x()),
              static_cast<float>(at.y()));
}

void PictureBox::SetBackColor(long color) {
  backColor_ = color;
  QPalette p = palette();
  p.setColor(QPalette::Window, WindowsColor(color));
  setPalette(p);
}

Line::Line(Form& form, const std::string& name, int index, QWidget* container)
    : QFrame(Host(form, container)), Control(form, "Line", name, index, this) {
  setFrameShape(QFrame::HLine);
  setFrameShadow(QFrame::Sunken);
}

ProgressBar::ProgressBar(Form& form, const std::string& name, int index, QWidget* container)
    : QProgressBar(Host(form, container)), Control(form, "ProgressBar", name, index, this) {}

// A TabItem finds its tab by the position it got when added. Hiding a tab keeps the positions, but
// inserting, removing or moving tabs before it would make the item speak for another one.
std::string TabItem::Caption() const { return bar_->tabText(position_).toStdString(); }
void TabItem::SetCaption(const std::string& c) { bar_->setTabText(position_, Q(c)); }
std::string TabItem::ToolTipText() const { return bar_->tabToolTip(position_).toStdString(); }
void TabItem::SetToolTipText(const std::string& t) { bar_->setTabToolTip(position_, Q(t)); }
bool TabItem::Enabled() const { return bar_->isTabEnabled(position_); }
void TabItem::SetEnabled(bool on) { bar_->setTabEnabled(position_, on); }
bool TabItem::Visible() const { return bar_->isTabVisible(position_); }
void TabItem::SetVisible(bool on) { bar_->setTabVisible(position_, on); }

UniTab::UniTab(Form& form, const std::string& name, int index, QWidget* container)
    : QTabBar(Host(form, container)), Control(form, "UniTab", name, index, this) {}
TabItem& UniTab::AddTab(const std::string& caption) {
  int pos = addTab(Q(caption));
  // The items are held by pointer, so the reference returned here stays valid when more tabs are
  // added and the vector grows.
  tabs_.push_back(std::make_unique<TabItem>(this, pos));
  return *tabs_.back();
}

SSTab::SSTab(Form& form, const std::string& name, int index, QWidget* container)
    : QTabWidget(Host(form, container)), Control(form, "SSTab", name, index, this) {}
QWidget* SSTab::AddTab(const std::string& caption) {
  // The page starts without a parent and belongs to the tab widget once addTab has taken it.
  // Callers pass it as the container of the controls on that tab, and options placed directly on
  // it form their own group.
  auto* page = new QWidget;
  const int pos = addTab(page, Q(caption));
  tabs_.push_back(std::make_unique<TabItem>(tabBar(), pos));
  return page;
}

}  // namespace qm::ui
