/*
 * Lets the user sort, group, filter and edit the grid by mouse and keyboard, through the caption
 * row, the filter cells under it, the grouping area and the cell editors. The widgets keep little
 * state of their own: Rebuild makes them anew from the grid, and clicks, drops and typing are
 * handed back to it. Column numbers are logical ones, whatever order the sections are shown in.
 * Filter cells are indexed by them, so Rebuild has to follow a change of columns, while Place only
 * moves the existing cells to fit their sections.
 */
#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleOption>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <optional>

#include "platform/ui/Form.h"
#include "platform/ui/TDBGridInternal.h"

namespace qm::ui {

namespace {
// The two formats carry different numbers: a logical column from the header, or a position among
// the groups from a group button. The drop handler tells them apart by format alone.
constexpr const char* kColumnMime = "application/x-quellmark-grid-column";
constexpr const char* kGroupMime = "application/x-quellmark-group-column";
}  // namespace

// Focus moved by code (OtherFocusReason), a popup or a window change doesn't count. Callers use
// this to tell a real departure from a cell from a passing loss of focus.
bool ByTheUser(Qt::FocusReason why) {
  return why == Qt::MouseFocusReason || why == Qt::TabFocusReason || why == Qt::BacktabFocusReason ||
         why == Qt::ShortcutFocusReason || why == Qt::MenuBarFocusReason;
}

bool OpensValueList(const QKeyEvent* e) {
  // Arrow keys can arrive with the keypad modifier set, which would otherwise make the exact
  // comparisons fail.
  const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
  return (e->key() == Qt::Key_Down && mods == Qt::AltModifier) || (e->key() == Qt::Key_F4 && mods == Qt::NoModifier);
}

// --- the grouping area ------------------------------------------------------------------------

GroupArea::GroupArea(TDBGrid& grid) : QFrame(&grid), grid_(grid) {
  setAcceptDrops(true);
  setFrameShape(QFrame::StyledPanel);
  auto* lay = new QHBoxLayout(this);
  lay->setContentsMargins(4, 2, 4, 2);
  hint_ = new QLabel(this);
  lay->addWidget(hint_);
  // The hint stays at layout index 0 and the stretch at the end; Rebuild inserts the buttons
  // between them, from index 1.
  lay->addStretch();
  setMinimumHeight(grid.fontMetrics().height() + 12);
}

void GroupArea::Rebuild() {
  for (auto* b : buttons_) {  // the pressed button may still be in its own event
    b->hide();
    // The old button lives on until the event loop deletes it. Without its name, a lookup of
    // "group_0" finds the new one.
    b->setObjectName(QString());
    b->deleteLater();
  }
  buttons_.clear();
  auto* lay = static_cast<QHBoxLayout*>(layout());
  hint_->setVisible(grid_.groups_.empty());
  for (size_t i = 0; i < grid_.groups_.size(); ++i) {
    int col = grid_.groups_[i];
    auto* b = new QPushButton(QString::fromStdString(grid_.Columns(col).Caption()), this);
    b->setObjectName(QStringLiteral("group_%1").arg(i));
    // The eventFilter reads this position back when the button is dragged.
    b->setProperty("qmGroup", static_cast<int>(i));
    b->setFocusPolicy(Qt::NoFocus);  // the grid is one stop of the Tab order
    b->installEventFilter(this);
    QObject::connect(b, &QPushButton::clicked, this, [this, col] { grid_.ClickHeader(col); });
    lay->insertWidget(static_cast<int>(i) + 1, b);
    buttons_.push_back(b);
  }
}

// Counts the buttons whose centre lies left of x. With centres at 50, 150 and 250, x = 180 gives
// slot 2, between the second and third. The result runs from 0 to the number of buttons.
int GroupArea::SlotAt(int x) const {
  int slot = 0;
  for (auto* b : buttons_)
    if (x > b->geometry().center().x()) ++slot;
  return slot;
}

void GroupArea::dragEnterEvent(QDragEnterEvent* e) {
  if (e->mimeData()->hasFormat(kColumnMime) || e->mimeData()->hasFormat(kGroupMime)) e->acceptProposedAction();
}

// No check of the format here: a drag gets this far only after dragEnterEvent has accepted it.
void GroupArea::dragMoveEvent(QDragMoveEvent* e) { e->acceptProposedAction(); }

void GroupArea::dropEvent(QDropEvent* e) {
  int at = SlotAt(e->position().toPoint().x());
  if (e->mimeData()->hasFormat(kColumnMime)) {
    grid_.GroupColumnIn(e->mimeData()->data(kColumnMime).toInt(), at);
  } else if (e->mimeData()->hasFormat(kGroupMime)) {
    int from = e->mimeData()->data(kGroupMime).toInt();
    // The slot was counted with the dragged button still in place, so a target to its right moves
    // down by one. Dragging button 0 past button 1 gives slot 2 and thus position 1; dropping a
    // button on itself leaves it where it was.
    grid_.GroupColumnMove(from, at > from ? at - 1 : at);
  }
  e->acceptProposedAction();
}

bool GroupArea::eventFilter(QObject* o, QEvent* e) {
  auto* b = qobject_cast<QPushButton*>(o);
  // The press is only noted, not consumed, so a press without a drag still ends as a normal click.
  if (b && e->type() == QEvent::MouseButtonPress) pressAt_ = static_cast<QMouseEvent*>(e)->position().toPoint();
  if (b && e->type() == QEvent::MouseMove && (static_cast<QMouseEvent*>(e)->buttons() & Qt::LeftButton) &&
      (static_cast<QMouseEvent*>(e)->position().toPoint() - pressAt_).manhattanLength() >=
          QApplication::startDragDistance()) {
    // Read before the drag starts, because the drop is handled while exec runs and can replace the
    // buttons.
    int slot = b->property("qmGroup").toInt();
    auto* drag = new QDrag(this);
    auto* mime = new QMimeData;
    mime->setData(kGroupMime, QByteArray::number(slot));
    drag->setMimeData(mime);
    // IgnoreAction means that nothing took the drop, so a button dragged out of the area ungroups
    // its column.
    if (drag->exec(Qt::MoveAction) == Qt::IgnoreAction) grid_.GroupColumnOut(slot);
    return true;
  }
  return QFrame::eventFilter(o, e);
}

// --- the header with its filter bar -----------------------------------------------------------

GridHeader::GridHeader(TDBGrid& grid) : QHeaderView(Qt::Horizontal), grid_(grid) {
  setSectionsClickable(true);
  setSectionsMovable(true);
  setHighlightSections(false);
  QObject::connect(this, &QHeaderView::sectionResized, this, [this] { Place(); });
  QObject::connect(this, &QHeaderView::sectionMoved, this, [this] { Place(); });
  QObject::connect(this, &QHeaderView::geometriesChanged, this, [this] { Place(); });
  QObject::connect(this, &QHeaderView::sectionClicked, this, [this](int logical) { grid_.ClickHeader(logical); });
}

QSize GridHeader::sizeHint() const {
  QSize s = QHeaderView::sizeHint();
  // A font height of 16 makes a half 24 high: 24 for the captions alone, 48 with the filter cells
  // below them.
  s.setHeight(Bar() ? Half() * 2 : Half());
  return s;
}

bool GridHeader::Bar() const { return grid_.filterBar_ && !grid_.Inverted(); }

int GridHeader::Half() const { return fontMetrics().height() + 8; }

void GridHeader::Rebuild() {
  // The filter cell that has the focus, or whose focus the lock parked (a command started from it),
  // hands it to the cell made anew for its column.
  auto* form = qobject_cast<Form*>(window());
  int focused = -1;
  bool parked = false;
  for (size_t c = 0; c < editors_.size(); ++c)
    if (editors_[c]->hasFocus() || (form && form->ParkedFocus() == editors_[c])) {
      focused = static_cast<int>(c);
      parked = !editors_[c]->hasFocus();
    }
  for (auto* e : editors_) {
    // Losing focus on deletion could otherwise send editingFinished and so call FlushFilterChange
    // in the middle of the rebuild.
    QObject::disconnect(e, nullptr, this, nullptr);  // a focused editor going away finishes no edit
    delete e;
  }
  for (auto* b : buttons_) delete b;
  editors_.clear();
  buttons_.clear();
  for (int c = 0; Bar() && c < grid_.ColumnCount(); ++c) {
    TDBColumn& col = grid_.Columns(c);
    auto* e = new QLineEdit(viewport());
    e->setObjectName(QStringLiteral("filter_%1").arg(c));
    e->setFrame(false);
    e->setText(QString::fromStdString(col.FilterText()));
    // Reached by keys from the rows, not by Tab: the grid is one stop of the Tab order.
    e->setFocusPolicy(Qt::ClickFocus);
    // textEdited comes from the user's typing only, so the setText above doesn't count as a filter
    // change.
    QObject::connect(e, &QLineEdit::textEdited, this,
                     [this, c](const QString& t) { grid_.FilterKeyTyped(c, t.toStdString()); });
    // Enter and leaving the cell apply what typing left pending.
    QObject::connect(e, &QLineEdit::editingFinished, this, [this] { grid_.FlushFilterChange(); });
    e->installEventFilter(this);
    editors_.push_back(e);
    QToolButton* b = nullptr;
    if (col.FilterButton() && col.DropDown()) {
      b = new QToolButton(viewport());
      b->setObjectName(QStringLiteral("filterdrop_%1").arg(c));
      b->setArrowType(Qt::DownArrow);
      b->setFocusPolicy(Qt::NoFocus);  // Alt+Down or F4 in the cell opens the list
      QObject::connect(b, &QToolButton::clicked, this, [this, c] { grid_.OpenDropDown(c, true); });
    }
    // Pushed even when null, so that buttons_ and editors_ share one index, the logical column.
    // Code using a button has to test it first.
    buttons_.push_back(b);
  }
  Place();
  // No cell had the focus, or its column or the whole bar is gone; the focus is then left alone.
  if (focused < 0 || focused >= static_cast<int>(editors_.size())) return;
  // parked can be true only if form was found, so form needs no test here. A parked focus stays
  // parked, on the new cell.
  if (parked) form->Repark(editors_[static_cast<size_t>(focused)]);
  else editors_[static_cast<size_t>(focused)]->setFocus(Qt::OtherFocusReason);
}

// Lays the filter cells into the lower half under their sections. With a half of 24, a section at
// 100 that is 80 wide and has a button: the button takes min(24, 40) = 24 from 155, and the editor
// gets 54 from 101, ending where the button begins.
void GridHeader::Place() {
  int h = Half();
  for (size_t c = 0; c < editors_.size(); ++c) {
    int logical = static_cast<int>(c);
    bool shown = !isSectionHidden(logical) && logical < count();
    int x = shown ? sectionViewportPosition(logical) : 0, w = shown ? sectionSize(logical) : 0;
    int bw = buttons_[c] ? std::min(h, w / 2) : 0;
    editors_[c]->setGeometry(x + 1, h, std::max(0, w - bw - 2), h - 1);
    // Too narrow a section, 2 pixels or less, hides its cell too, and Shown then passes over it.
    editors_[c]->setVisible(shown && w > 2);
    if (buttons_[c]) {
      buttons_[c]->setGeometry(x + w - bw - 1, h, bw, h - 1);
      buttons_[c]->setVisible(shown && w > 2);
    }
  }
}

void GridHeader::initStyleOptionForIndex(QStyleOptionHeader* option, int logical) const {
  QHeaderView::initStyleOptionForIndex(option, logical);
  // A caption wider than its column keeps its start, as the cells do.
  QStyleOptionHeader label = *option;
  // The style is asked for the label's width in the caption half only, from an origin of 0, since
  // only the width is used.
  label.rect = QRect(0, 0, sectionSize(logical), Half());
  const int width = style()->subElementRect(QStyle::SE_HeaderLabel, &label, this).width();
  option->text = option->fontMetrics.elidedText(option->text, Qt::ElideRight, std::max(0, width));
}

void GridHeader::paintSection(QPainter* p, const QRect& rect, int logical) const {
  // Limits the section to the caption half, leaving the lower half to the filter cells.
  QHeaderView::paintSection(p, QRect(rect.left(), rect.top(), rect.width(), Half()), logical);
}

void GridHeader::mousePressEvent(QMouseEvent* e) {
  // Only a press on a caption can lead to a drag to the grouping area; one in the filter half
  // leaves -1.
  pressed_ = e->position().y() < Half() ? logicalIndexAt(e->position().toPoint()) : -1;
  QHeaderView::mousePressEvent(e);
}

void GridHeader::mouseMoveEvent(QMouseEvent* e) {
  // The pointer has to rise above the header by more than the drag distance. Sideways moves go to
  // the base class, which reorders the sections.
  if (pressed_ >= 0 && (e->buttons() & Qt::LeftButton) && e->position().y() < -QApplication::startDragDistance()) {
    int col = pressed_;
    pressed_ = -1;
    // The drag will take the real mouse release, so the base class is sent one now; otherwise it
    // would stay in its own section move.
    QMouseEvent release(QEvent::MouseButtonRelease, e->position(), e->globalPosition(), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QHeaderView::mouseReleaseEvent(&release);
    auto* drag = new QDrag(this);
    auto* mime = new QMimeData;
    mime->setData(kColumnMime, QByteArray::number(col));
    drag->setMimeData(mime);
    drag->exec(Qt::MoveAction);
    return;
  }
  QHeaderView::mouseMoveEvent(e);
}

void GridHeader::scrollContentsBy(int dx, int dy) {
  QHeaderView::scrollContentsBy(dx, dy);
  // The section positions depend on the scroll offset, so the cells are placed after the base
  // class has scrolled.
  Place();
}

bool GridHeader::eventFilter(QObject* o, QEvent* e) {
  for (size_t c = 0; c < editors_.size(); ++c) {
    if (editors_[c] != o) continue;
    if (e->type() == QEvent::FocusIn) {
      // When one filter cell hands over to another, the FocusOut of the old one clears this flag
      // and the FocusIn of the new one sets it again.
      grid_.filterActive_ = true;
      grid_.col_ = static_cast<int>(c);
    }
    // Left by the user (not for a window or the value list coming up), the filter bar's turn ends.
    if (e->type() == QEvent::FocusOut) {
      const Qt::FocusReason why = static_cast<QFocusEvent*>(e)->reason();
      if (why != Qt::ActiveWindowFocusReason && why != Qt::PopupFocusReason) grid_.filterActive_ = false;
      if (ByTheUser(why)) grid_.ReleaseHeldFilterText();
    }
    if (e->type() == QEvent::KeyPress) {
      // Comes before FilterKey, so held text is released before the key acts on the cell.
      grid_.ReleaseHeldFilterText();
      if (FilterKey(static_cast<int>(c), static_cast<QKeyEvent*>(e))) return true;
    }
  }
  return QHeaderView::eventFilter(o, e);
}

bool GridHeader::Shown(int logical) const {
  // isHidden rather than isVisible: a cell that Place has shown counts even while the whole window
  // is still hidden.
  return logical >= 0 && logical < static_cast<int>(editors_.size()) && !isSectionHidden(logical) &&
         !editors_[static_cast<size_t>(logical)]->isHidden();
}

// Steps through the order on screen and skips columns without a visible cell. With columns shown
// as 2, 0, 1 and column 0 hidden, a step right from 2 gives 1; past either end the result is -1.
int GridHeader::Neighbour(int logical, int step) const {
  for (int v = visualIndex(logical) + step; v >= 0 && v < count(); v += step)
    if (Shown(logicalIndex(v))) return logicalIndex(v);
  return -1;
}

bool GridHeader::FocusCell(int logical) {
  if (!Bar()) return false;
  // If the wanted column has no visible cell, the first one from the left that has takes its
  // place.
  for (int v = 0; !Shown(logical) && v < count(); ++v) logical = logicalIndex(v);
  if (!Shown(logical)) return false;
  // Scrolls the column into view at the current row, or row 0 if there is none, before the cell
  // gets the focus.
  grid_.view_->scrollTo(grid_.model_->index(std::max(0, grid_.view_->currentIndex().row()), logical));
  editors_[static_cast<size_t>(logical)]->setFocus(Qt::OtherFocusReason);
  return true;
}

// Returns true for keys used up here; others go on to the editor. The list keys are used up even
// where the column has no list button.
bool GridHeader::FilterKey(int col, QKeyEvent* e) {
  QLineEdit* editor = editors_[static_cast<size_t>(col)];
  const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
  const bool plain = mods == Qt::NoModifier;
  if (OpensValueList(e)) {
    if (buttons_[static_cast<size_t>(col)]) grid_.OpenDropDown(col, true);
    return true;
  }
  if (e->key() == Qt::Key_Down && plain) {
    grid_.FocusRows(col);
    return true;
  }
  // With text selected, or the cursor inside the text, the arrows keep their normal work in the
  // editor. In an empty cell both edges hold, so either arrow leaves at once.
  const bool atStart = !editor->hasSelectedText() && editor->cursorPosition() == 0;
  const bool atEnd = !editor->hasSelectedText() && editor->cursorPosition() == static_cast<int>(editor->text().size());
  if (plain && ((e->key() == Qt::Key_Left && atStart) || (e->key() == Qt::Key_Right && atEnd))) {
    const int next = Neighbour(col, e->key() == Qt::Key_Left ? -1 : 1);
    // No cell further on: the key is used up and the focus stays.
    if (next < 0) return true;
    FocusCell(next);
    // The cursor stands at the edge it came in by.
    QLineEdit* now = editors_[static_cast<size_t>(next)];
    // Entering by Left puts the cursor after the last character, so further presses of Left walk
    // through the text before leaving it.
    now->setCursorPosition(e->key() == Qt::Key_Left ? static_cast<int>(now->text().size()) : 0);
    return true;
  }
  return false;
}

// --- cell editing -----------------------------------------------------------------------------

CellDelegate::CellDelegate(TDBGrid& grid) : QStyledItemDelegate(&grid), grid_(grid) {}

QWidget* CellDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const {
  auto* e = new QLineEdit(parent);
  e->setObjectName("cellEditor");
  e->setFrame(false);
  TDBColumn& col = grid_.Columns(index.column());
  if (col.DropDown() && (col.Button() || col.AutoDropDown())) {
    if (col.Button()) {
      QAction* a = e->addAction(e->style()->standardIcon(QStyle::SP_ArrowDown), QLineEdit::TrailingPosition);
      QObject::connect(a, &QAction::triggered, e, [this, c = index.column()] { grid_.OpenDropDown(c, false); });
    }
    // Keys typed ahead may come first (eventFilter); a list never opens for an edit that ended.
    if (col.AutoDropDown()) {
      // Marks the list as owed to this editor. OpenDueList is called by the timer or by the first
      // key, whichever comes first, and clears the mark. The editor is the timer's context, so the
      // timer doesn't fire once the editor is deleted.
      listDue_ = e;
      QTimer::singleShot(0, e, [this, e] { OpenDueList(e); });
    }
  }
  editor_ = e;
  QObject::connect(e, &QObject::destroyed, this, [this, e] {
    // A newer editor may already have taken the place of the one destroyed, and its pointer must
    // stay.
    if (editor_ == e) editor_ = nullptr;
  });
  return e;
}

void CellDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  static_cast<QLineEdit*>(editor)->setText(index.data(Qt::EditRole).toString());
}

// Writes the edited text back through the grid. Errors are caught here and given to OnError
// instead of passing through Qt's event code.
void CellDelegate::setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const {
  std::string text = static_cast<QLineEdit*>(editor)->text().toStdString();
  const std::string old = index.data(Qt::EditRole).toString().toStdString();
  if (text == old) return;  // unchanged: nothing to write
  try {
    // A cell edited through its value list takes only the list's values, spelt as the list has them.
    if (grid_.CellOpensList(index.column())) {
      std::optional<std::string> listed = grid_.Columns(index.column()).DropDown()->ListedValue(text);
      if (!listed) throw OwnError("TDBGrid", "'%0%' is not a value of the list", {text});
      text = *listed;
      // Compared again, because the list's spelling may turn out to be the value the cell already
      // has.
      if (text == old) return;
    }
    // Model rows count from 0, the grid's from 1.
    grid_.SetCellText(index.row() + 1, index.column(), text);
  } catch (const Error& e) {
    if (grid_.OnError) grid_.OnError(e);
  }
}

void CellDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  // Rows selected in the grid are drawn as selected even if the view's own selection lacks them.
  if (!(option->state & QStyle::State_Selected) && !grid_.Inverted() && grid_.RowSelected(index.row() + 1))
    option->state |= QStyle::State_Selected;
}

// Opens the list owed to this editor, at most once, and returns it only if it is open. The mark is
// cleared before the checks, so an edit that has ended also uses it up.
TDBDropDown* CellDelegate::OpenDueList(const QObject* editor) const {
  if (!editor || listDue_ != editor) return nullptr;
  listDue_ = nullptr;
  const int c = grid_.view_->currentIndex().column();
  const bool editing = editor_ == editor && static_cast<GridView*>(grid_.view_)->Editing();
  TDBDropDown* dd = editing && grid_.CellOpensList(c) ? grid_.Columns(c).DropDown() : nullptr;
  if (dd && !dd->IsOpen()) grid_.OpenDropDown(c, false);
  return dd && dd->IsOpen() ? dd : nullptr;
}

bool CellDelegate::eventFilter(QObject* editor, QEvent* event) {
  if (held_ && held_ == editor) {
    // The edit its value list left open ends only by the user: a key in it, or a move elsewhere.
    if (event->type() == QEvent::FocusOut && !ByTheUser(static_cast<QFocusEvent*>(event)->reason())) return false;
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::FocusOut) held_ = nullptr;
    // Enter takes what it would have taken with the list open on the text: the value shown for it.
    const int col = grid_.view_->currentIndex().column();
    const int key = event->type() == QEvent::KeyPress ? static_cast<QKeyEvent*>(event)->key() : 0;
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && grid_.CellOpensList(col)) {
      auto* text = static_cast<QLineEdit*>(editor);
      // The text is replaced before the base class sees Enter, so the value shown in the list is
      // what gets committed.
      if (auto value = grid_.Columns(col).DropDown()->ShownValue(text->text().toStdString()))
        text->setText(QString::fromStdString(*value));
    }
  }
  if (event->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(event);
    // A key typed before the timer ran opens the owed list and goes to it, not to the editor.
    if (TDBDropDown* dd = OpenDueList(editor)) {
      QCoreApplication::sendEvent(dd, k);
      return true;
    }
    // Shift+Tab may come as Backtab or as Tab with Shift, so both are taken as backwards.
    const bool back = k->key() == Qt::Key_Backtab || (k->key() == Qt::Key_Tab && (k->modifiers() & Qt::ShiftModifier));
    if (OpensValueList(k) && grid_.CellOpensList(grid_.view_->currentIndex().column())) {
      grid_.OpenDropDown(grid_.view_->currentIndex().column(), false);
      return true;
    }
    // Tab leaves the grid for the form's next control, where the base class would go on to the
    // next cell. Data is committed before the editor closes, and the focus moves last.
    if ((k->key() == Qt::Key_Tab || back) && !(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
      auto* w = static_cast<QWidget*>(editor);
      emit commitData(w);
      emit closeEditor(w, QAbstractItemDelegate::NoHint);
      if (Form* form = grid_.Parent()) form->MoveFocus(!back);
      return true;
    }
  }
  return QStyledItemDelegate::eventFilter(editor, event);
}

void CellDelegate::destroyEditor(QWidget* editor, const QModelIndex& index) const {
  // Cleared now, as the base class may delete the editor only later, and the pointers must not
  // name an edit that is over.
  if (editor_ == editor) editor_ = nullptr;
  if (listDue_ == editor) listDue_ = nullptr;
  QStyledItemDelegate::destroyEditor(editor, index);
}

}  // namespace qm::ui
