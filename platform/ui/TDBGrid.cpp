#include "platform/ui/TDBGrid.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/ado/Filter.h"
#include "platform/ui/ListKeys.h"
#include "platform/ui/TDBGridInternal.h"

namespace qm::ui {

namespace {

// The row header as wide as the number of the last row needs.
void FitRowNumbers(QTableView* view) {
  QHeaderView* rows = view->verticalHeader();
  const int last = std::max(9, view->model() ? view->model()->rowCount() : 0);
  rows->setFixedWidth(std::max(14, rows->fontMetrics().horizontalAdvance(QString::number(last)) + 8));
}

}  // namespace

// --- the grid ---------------------------------------------------------------------------------

TDBGrid::TDBGrid(Form& form, const std::string& name, int index, QWidget* container)
    : QFrame(container ? container : &form),
      Control(form, "TDBGrid", name, index, this),
      ui::DataView(new GridView(*this)) {
  caption_ = new QLabel(this);
  caption_->setObjectName("caption");
  caption_->setAlignment(Qt::AlignCenter);
  caption_->hide();
  groupArea_ = new GroupArea(*this);
  groupArea_->setObjectName("groupArea");
  header_ = new GridHeader(*this);
  view_->setHorizontalHeader(header_);
  header_->setMinimumSectionSize(0);
  header_->setModel(model_);
  filterTimer_ = new QTimer(this);
  filterTimer_->setSingleShot(true);
  QObject::connect(filterTimer_, &QTimer::timeout, this, [this] { FlushFilterChange(); });
  delegate_ = new CellDelegate(*this);
  view_->setItemDelegate(delegate_);
  model_->editable_ = true;
  dataView_ = kDataViewGroup;
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(0);
  lay->addWidget(caption_);
  lay->addWidget(groupArea_);
  lay->addWidget(view_, 1);
  FitRowNumbers(view_);
  QObject::connect(model_, &QAbstractItemModel::modelReset, this, [this] {
    if (!Inverted()) FitRowNumbers(view_);
  });
  view_->verticalHeader()->setSectionsClickable(true);
  view_->setSelectionBehavior(QAbstractItemView::SelectRows);
  view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  view_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                         QAbstractItemView::AnyKeyPressed);
  view_->setHorizontalScrollMode(QAbstractItemView::ScrollPerItem);
  // The grid is one stop of its form's Tab order: Tab leaves it (the form moves the focus).
  view_->setTabKeyNavigation(false);
  QObject::connect(view_->selectionModel(), &QItemSelectionModel::currentChanged, this,
                   [this](const QModelIndex& now, const QModelIndex&) {
                     if (now.isValid()) CurrentChanged(now.row(), now.column());
                   });
  QObject::connect(view_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                   [this](const QItemSelection& on, const QItemSelection& off) { ViewSelectionChanged(on, off); });
}

TDBGrid::~TDBGrid() = default;

std::string TDBGrid::Caption() const { return caption_->text().toStdString(); }
void TDBGrid::SetCaption(const std::string& caption) {
  caption_->setText(QString::fromStdString(caption));
  caption_->setVisible(!caption.empty());
}
std::string TDBGrid::GroupByCaption() const { return groupArea_->hint_->text().toStdString(); }
void TDBGrid::SetGroupByCaption(const std::string& text) { groupArea_->hint_->setText(QString::fromStdString(text)); }

void TDBGrid::SetDataView(int view) {
  if (view != kDataViewNormal && view != kDataViewGroup && view != kDataViewInverted) return;
  bool was = Inverted();
  dataView_ = view;
  groupArea_->setVisible(view == kDataViewGroup);
  if (Inverted()) {
    view_->verticalHeader()->setMinimumWidth(0);
    view_->verticalHeader()->setMaximumWidth(QWIDGETSIZE_MAX);
    view_->verticalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  } else {
    FitRowNumbers(view_);
  }
  if (was != Inverted()) {
    DropShownValues(true);
    model_->Reset();
    ColumnsChanged();
    RowsReset();
  }
}

void TDBGrid::SetFilterBar(bool on) {
  filterBar_ = on;
  ColumnsChanged();
}

bool TDBGrid::AllowUpdate() const { return model_->editable_; }
void TDBGrid::SetAllowUpdate(bool on) {
  model_->editable_ = on;
  model_->RowsChanged();
}

void TDBGrid::SetMultiSelect(bool on) {
  multiSelect_ = on;
  view_->setSelectionMode(on ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
}

bool TDBGrid::ToggleCheck(int col, bool on) {
  if (col < 0 || col >= ColumnCount()) return false;
  TDBColumn& c = Columns(col);
  if (!model_->editable_ || c.locked_ || !c.checkBox_ || !Inverted()) return false;
  ado::Variant old = c.Value();
  c.SetValue(ado::Variant(on));
  bool cancel = false;
  if (OnBeforeColUpdate) {
    try {
      OnBeforeColUpdate(col, old, cancel);
    } catch (const Error& e) {
      cancel = true;
      if (OnError) OnError(e);
    }
  }
  if (cancel) {
    c.SetValue(old);
    return false;
  }
  if (OnAfterColUpdate) OnAfterColUpdate(col);
  return true;
}

void TDBGrid::ClickCheckBox(int col) {
  if (col < 0 || col >= ColumnCount()) return;
  QModelIndex idx = model_->index(col, 0);
  if (!idx.isValid() || !(model_->flags(idx) & Qt::ItemIsUserCheckable)) return;
  model_->setData(idx, Columns(col).Value().ToBool() ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}

void TDBGrid::ColumnsChanged() {
  header_->Rebuild();
  header_->updateGeometry();
  QMetaObject::invokeMethod(view_, "updateGeometries");
  groups_.erase(std::remove_if(groups_.begin(), groups_.end(), [this](int c) { return c >= ColumnCount(); }),
                groups_.end());
  groupArea_->Rebuild();
}

// The cell keeps its editor: the handler of that editor's own Enter key may set the text.
void TDBGrid::FilterTextChanged(int col) {
  QLineEdit* e = FilterEditor(col);
  const QString text = QString::fromStdString(Columns(col).FilterText());
  if (e && e->text() != text) e->setText(text);
}

void TDBGrid::RowsReset() {
  ShowSortIndicator();
  if (Inverted()) return;
  // The rows moved: the view's selection model forgets its positions, the selection stays.
  syncing_ = true;
  view_->selectionModel()->clearSelection();
  syncing_ = false;
  CurrentMoved();
}

namespace {

bool Open(const ado::RecordsetPtr& rs) { return rs && rs->State() == ado::adStateOpen; }

// Rows of a selection (a row counts when any of its cells is in a range), each once, ascending.
std::vector<int64_t> RowsOf(const QItemSelection& s) {
  std::vector<int64_t> rows;
  for (const auto& r : s)
    for (int row = r.top(); row <= r.bottom(); ++row) rows.push_back(row);
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}

// Up to this many rows are looked up one by one; more are read with every bookmark at once.
constexpr size_t kRowsLookedUpSingly = 200;

}  // namespace

void TDBGrid::ViewSelectionChanged(const QItemSelection& on, const QItemSelection& off) {
  if (syncing_ || !Open(rs_) || Inverted()) return;
  std::vector<int64_t> gone = selected_.empty() ? std::vector<int64_t>() : RowsOf(off);
  if (gone.size() <= kRowsLookedUpSingly)  // a row may stay selected through another range
    std::erase_if(gone,
                  [this](int64_t row) { return view_->selectionModel()->isRowSelected(static_cast<int>(row), {}); });
  SelectRows(gone, false);
  SelectRows(RowsOf(on), true);
}

void TDBGrid::SelectRows(const std::vector<int64_t>& rows, bool on) {
  if (rows.empty()) return;
  std::vector<Bookmark> marks;
  marks.reserve(rows.size());
  try {
    if (rows.size() <= kRowsLookedUpSingly) {
      for (int64_t row : rows) marks.push_back(rs_->BookmarkAt(row + 1));
    } else {
      const std::vector<Bookmark> all = rs_->Bookmarks();
      for (int64_t row : rows)
        if (row >= 0 && row < static_cast<int64_t>(all.size())) marks.push_back(all[static_cast<size_t>(row)]);
    }
  } catch (const Error&) {
    return;  // the rows changed under the view; the next reset shows them as they are
  }
  if (on) {
    selectedSet_.reserve(selectedSet_.size() + marks.size());
    for (Bookmark b : marks)
      if (selectedSet_.insert(b).second) selected_.push_back(b);
    return;
  }
  size_t removed = 0;
  for (Bookmark b : marks) removed += selectedSet_.erase(b);
  if (removed) std::erase_if(selected_, [this](Bookmark b) { return !selectedSet_.count(b); });
}

void TDBGrid::ClearForGesture() {
  if (selected_.empty()) return;
  SelBookmarksClear();
  view_->viewport()->update();
}

bool TDBGrid::ToggleOffOutsideView(int row) {
  if (!RowSelected(row + 1) || view_->selectionModel()->isRowSelected(row, {})) return false;
  try {
    const Bookmark b = rs_->BookmarkAt(row + 1);
    selectedSet_.erase(b);
    std::erase(selected_, b);
  } catch (const Error&) {
    return false;
  }
  view_->viewport()->update();
  return true;
}

bool TDBGrid::RowSelected(int64_t position) const {
  if (selectedSet_.empty() || !Open(rs_) || detached_) return false;
  try {
    return selectedSet_.count(rs_->BookmarkAt(position)) > 0;
  } catch (const Error&) {
    return false;
  }
}

size_t TDBGrid::SelectedRowCount() const {
  if (selected_.empty() || !Open(rs_)) return 0;
  size_t n = 0;
  try {
    if (selected_.size() <= kRowsLookedUpSingly) {
      for (Bookmark b : selected_) n += rs_->PositionOf(b) > 0;
    } else {
      for (Bookmark b : rs_->Bookmarks()) n += selectedSet_.count(b);
    }
  } catch (const Error&) {}
  return n;
}

void TDBGrid::ShowSortIndicator() {
  int col = -1;
  bool desc = false;
  if (Open(rs_) && !rs_->Sort().empty() && !Inverted()) {
    try {
      std::vector<ado::ParsedFilter::FieldInfo> fields;
      for (size_t i = 0; i < rs_->FieldCount(); ++i) fields.push_back({rs_->Fields(i).Name(), rs_->Fields(i).Type()});
      const std::vector<ado::SortKey> keys = ado::ParseSort(rs_->Sort(), fields);
      for (int c = 0; !keys.empty() && c < ColumnCount(); ++c)
        if (columns_[static_cast<size_t>(c)]->field_ == static_cast<int>(keys.front().field)) {
          col = c;
          desc = keys.front().desc;
          break;
        }
    } catch (const Error&) {}
  }
  header_->setSortIndicatorShown(col >= 0);
  header_->setSortIndicator(col, desc ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void TDBGrid::CurrentMoved() {
  if (syncing_ || detached_ || !rs_ || rs_->State() != ado::adStateOpen || Inverted()) return;
  syncing_ = true;
  int64_t p = rs_->AbsolutePosition();
  QModelIndex idx = p > 0 && ColumnCount() > 0
                        ? model_->index(static_cast<int>(p - 1), std::clamp(col_, 0, ColumnCount() - 1))
                        : QModelIndex();
  bool moved = idx.row() != view_->currentIndex().row();
  // A move made by code brings the row into view and leaves the columns where the user scrolled them.
  QScrollBar* across = view_->horizontalScrollBar();
  const int scrolled = across->value();
  view_->selectionModel()->setCurrentIndex(idx, QItemSelectionModel::NoUpdate);
  across->setValue(scrolled);
  syncing_ = false;
  // The record moved by code or by another grid on the same recordset.
  if (moved && OnRowColChange) OnRowColChange();
}

void TDBGrid::CurrentChanged(int row, int col) {
  if (syncing_) return;
  if (Inverted()) {
    col_ = row;  // a row of the one-record view is a column
    return;
  }
  filterActive_ = false;
  col_ = col;
  if (rs_ && rs_->State() == ado::adStateOpen && rs_->AbsolutePosition() != row + 1) {
    syncing_ = true;
    try {
      rs_->SetAbsolutePosition(row + 1);
    } catch (const Error&) {}
    syncing_ = false;
  }
  if (OnRowColChange) OnRowColChange();
}

Bookmark TDBGrid::CurrentBookmark() const {
  if (!rs_ || rs_->State() != ado::adStateOpen || rs_->Bof() || rs_->Eof()) return 0;
  return rs_->GetBookmark();
}
void TDBGrid::SetCurrentBookmark(Bookmark b) {
  if (rs_) rs_->SetBookmark(b);
}
int TDBGrid::Row() const {
  if (!rs_ || rs_->State() != ado::adStateOpen || rs_->Bof() || rs_->Eof()) return -1;
  int top = view_->rowAt(0);
  return static_cast<int>(rs_->AbsolutePosition() - 1) - std::max(top, 0);
}
void TDBGrid::SetCol(int col) {
  if (col < 0 || col >= ColumnCount()) return;
  col_ = col;
  CurrentMoved();
}
int TDBGrid::LeftCol() const { return header_->visualIndexAt(0); }
void TDBGrid::SetLeftCol(int position) { view_->horizontalScrollBar()->setValue(position); }
Bookmark TDBGrid::FirstRow() const {
  int top = view_->rowAt(0);
  if (top < 0 || !rs_) return 0;
  return rs_->BookmarkAt(top + 1);
}
void TDBGrid::SetFirstRow(Bookmark b) {
  if (!rs_) return;
  int64_t p = rs_->PositionOf(b);
  if (p > 0)
    view_->scrollTo(model_->index(static_cast<int>(p - 1), std::max(0, header_->logicalIndexAt(0))),
                    QAbstractItemView::PositionAtTop);
}

void TDBGrid::SelBookmarksAdd(Bookmark b) {
  if (!selectedSet_.insert(b).second) return;
  selected_.push_back(b);
  int64_t p = 0;
  try {
    p = Open(rs_) ? rs_->PositionOf(b) : 0;
  } catch (const Error&) {}
  if (p <= 0) return;
  syncing_ = true;
  view_->selectionModel()->select(model_->index(static_cast<int>(p - 1), 0),
                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);
  syncing_ = false;
}
void TDBGrid::SelBookmarksRemove(size_t index) {
  if (index >= selected_.size()) throw Error(9, "TDBGrid", "Subscript out of range");
  Bookmark b = selected_[index];
  selected_.erase(selected_.begin() + static_cast<std::ptrdiff_t>(index));
  selectedSet_.erase(b);
  int64_t p = 0;
  try {
    p = Open(rs_) ? rs_->PositionOf(b) : 0;
  } catch (const Error&) {}
  syncing_ = true;
  if (p > 0)
    view_->selectionModel()->select(model_->index(static_cast<int>(p - 1), 0),
                                    QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
  syncing_ = false;
  view_->viewport()->update();
}
void TDBGrid::SelBookmarksClear() {
  selected_.clear();
  selectedSet_.clear();
  syncing_ = true;
  view_->selectionModel()->clearSelection();
  syncing_ = false;
  view_->viewport()->update();
}

QLineEdit* TDBGrid::CellEditor() const { return delegate_->editor_; }

bool TDBGrid::EditActive() const {
  if (filterActive_) return FilterEditor(col_) && FilterEditor(col_)->hasFocus();
  return delegate_->editor_ != nullptr;
}

void TDBGrid::SetEditActive(bool active) {
  if (active) {
    if (filterActive_) {
      if (QLineEdit* e = FilterEditor(col_)) e->setFocus();
      return;
    }
    QModelIndex idx = view_->currentIndex();
    if (idx.isValid()) view_->edit(idx);
    return;
  }
  if (QLineEdit* e = delegate_->editor_) {
    emit delegate_->commitData(e);
    emit delegate_->closeEditor(e, QAbstractItemDelegate::NoHint);
  }
}

void TDBGrid::SetCellText(int64_t position, int col, const std::string& text) {
  TDBColumn& c = Columns(col);
  if (!rs_ || rs_->State() != ado::adStateOpen || c.field_ < 0)
    throw Error(3704, "TDBGrid", "Operation is not allowed when the object is closed.");
  if (c.locked_) throw Error(ado::kErrNotSupported, "TDBGrid", "The column is locked.");
  syncing_ = true;
  try {
    rs_->SetBookmark(rs_->BookmarkAt(position));
    ado::Variant value = text.empty() && c.convertEmptyCell_ ? ado::Variant::Null() : ado::Variant(text);
    if (OnBeforeColUpdate) {
      ado::Variant old = rs_->Fields(static_cast<size_t>(c.field_)).Value();
      c.SetValue(value);
      bool cancel = false;
      OnBeforeColUpdate(col, old, cancel);
      DropShownValues(true);
      if (cancel) {
        syncing_ = false;
        model_->RowsChanged();
        return;
      }
    }
    rs_->Fields(static_cast<size_t>(c.field_)).SetValue(value);
    rs_->Update();
  } catch (...) {
    DropShownValues(true);
    try {
      rs_->CancelUpdate();
    } catch (...) {}
    syncing_ = false;
    throw;
  }
  syncing_ = false;
  CurrentMoved();
  if (OnAfterColUpdate) OnAfterColUpdate(col);
}

QLineEdit* TDBGrid::FilterEditor(int col) const {
  return col >= 0 && col < static_cast<int>(header_->editors_.size()) ? header_->editors_[static_cast<size_t>(col)]
                                                                      : nullptr;
}
QToolButton* TDBGrid::FilterDropButton(int col) const {
  return col >= 0 && col < static_cast<int>(header_->buttons_.size()) ? header_->buttons_[static_cast<size_t>(col)]
                                                                      : nullptr;
}

void TDBGrid::FilterKeyTyped(int col, const std::string& text) {
  filterHeld_ = false;
  if (filterPauseMs_ <= 0) {
    TypeFilterText(col, text);
    return;
  }
  if (col < 0 || col >= ColumnCount()) return;
  PendFilterText(col, text);
  filterActive_ = true;
  col_ = col;
  // Typed through the cell's open value list, the text waits for the list to close (OpenDropDown).
  const TDBDropDown* dd = columns_[static_cast<size_t>(col)]->dropDown_;
  if (dd && dd->IsOpen()) filterTimer_->stop();
  else filterTimer_->start(filterPauseMs_);
}

void TDBGrid::FlushFilterChange() {
  const int col = pendingFilterCol_;
  if (col < 0 || filterHeld_) return;
  pendingFilterCol_ = -1;
  filterTimer_->stop();
  if (col >= ColumnCount()) return;
  col_ = col;
  // Left by the focus, the filter cell is no longer the active editor: the handler must not bring
  // the focus back to it.
  QLineEdit* e = FilterEditor(col);
  filterActive_ = e && e->hasFocus();
  if (OnFilterChange) OnFilterChange();
}

void TDBGrid::TypeFilterText(int col, const std::string& text) {
  if (col < 0 || col >= ColumnCount()) return;
  if (pendingFilterCol_ == col) {
    pendingFilterCol_ = -1;
    filterHeld_ = false;
    filterTimer_->stop();
  } else {
    FlushFilterChange();
  }
  filterActive_ = true;
  col_ = col;
  columns_[static_cast<size_t>(col)]->filterText_ = text;
  QLineEdit* e = FilterEditor(col);
  if (e && e->text().toStdString() != text) e->setText(QString::fromStdString(text));
  if (OnFilterChange) OnFilterChange();
}

void TDBGrid::ClickHeader(int col) {
  if (col >= 0 && col < ColumnCount() && OnHeadClick) OnHeadClick(col);
  ShowSortIndicator();  // the header turns its indicator on a click; it shows the recordset's sort
}

void TDBGrid::FocusRows(int col) {
  view_->setFocus(Qt::OtherFocusReason);
  if (model_->rowCount() == 0 || col < 0 || col >= model_->columnCount()) return;
  const QModelIndex now = view_->currentIndex();
  static_cast<GridView*>(view_)->MoveTo(model_->index(now.isValid() ? now.row() : 0, col));
}

// --- the table view ---------------------------------------------------------------------------

namespace {

// A move key that selects the row it lands on: an arrow, Page, Home or End key without Shift and
// Alt, with Ctrl only the jumps to the first and the last row.
bool SelectsRowItLandsOn(const QKeyEvent* e) {
  const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
  switch (e->key()) {
    case Qt::Key_Home:
    case Qt::Key_End: return mods == Qt::NoModifier || mods == Qt::ControlModifier;
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: return mods == Qt::NoModifier;
    default: return false;
  }
}

}  // namespace

void GridView::keyPressEvent(QKeyEvent* e) {
  const bool firstRow = !currentIndex().isValid() || currentIndex().row() == 0;
  if (e->key() == Qt::Key_Up && !(e->modifiers() & ~Qt::KeypadModifier) && firstRow && state() != EditingState &&
      grid_.header_->FocusCell(currentIndex().isValid() ? currentIndex().column() : grid_.col_))
    return;
  if (OpensValueList(e) && currentIndex().isValid() && grid_.CellOpensList(currentIndex().column())) {
    grid_.OpenDropDown(currentIndex().column(), false);
    return;
  }
  const QPersistentModelIndex before = currentIndex();
  QTableView::keyPressEvent(e);
  // Qt selects only when the current cell changes: a key that stays (Ctrl+Home on the first row,
  // Down on the last) selects its row alone all the same.
  if (before.isValid() && currentIndex() == before && state() != EditingState && SelectsRowItLandsOn(e))
    MoveTo(before);
}

void GridView::MoveTo(const QModelIndex& index) {
  // The view's own setCurrentIndex sets the anchor of Shift moves; the flag keeps it from reading
  // the modifiers still held.
  selectingAlone_ = true;
  setCurrentIndex(index);
  selectingAlone_ = false;
}

void GridView::focusInEvent(QFocusEvent* e) {
  grid_.filterActive_ = false;
  QTableView::focusInEvent(e);
}

void GridView::selectAll() {
  if (!SelectsSeveral(*this)) return;  // a grid of one selected row keeps it
  grid_.ClearForGesture();
  QTableView::selectAll();
}

QItemSelectionModel::SelectionFlags GridView::selectionCommand(const QModelIndex& index, const QEvent* event) const {
  if (selectingAlone_) {
    grid_.ClearForGesture();
    return QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
  }
  // The jumps to the first and the last row select as the same key without Ctrl does (Qt leaves the
  // selection as it was): Ctrl+Home and Ctrl+End select the row they land on, so the clash commands
  // act on it, and with Shift they extend the selection. Ctrl with the other moves keeps the
  // selection, so Ctrl+Space can add rows apart.
  if (event && event->type() == QEvent::KeyPress) {
    const auto* k = static_cast<const QKeyEvent*>(event);
    if ((k->modifiers() & Qt::ControlModifier) && (k->key() == Qt::Key_Home || k->key() == Qt::Key_End)) {
      const QKeyEvent plain(QEvent::KeyPress, k->key(), k->modifiers() & ~Qt::ControlModifier, k->text());
      return selectionCommand(index, &plain);
    }
  }
  QItemSelectionModel::SelectionFlags command = QTableView::selectionCommand(index, event);
  if (command & QItemSelectionModel::Clear) grid_.ClearForGesture();
  // The view's model does not know rows selected before the rows were last reset: the grid turns
  // such a row off itself.
  if ((command & QItemSelectionModel::Toggle) && index.isValid() && grid_.ToggleOffOutsideView(index.row()))
    return QItemSelectionModel::NoUpdate;
  return command;
}

void TDBGrid::GroupColumnIn(int col, int at) {
  if (col < 0 || col >= ColumnCount()) return;
  auto it = std::find(groups_.begin(), groups_.end(), col);
  if (it != groups_.end()) return GroupColumnMove(static_cast<int>(it - groups_.begin()), at);
  at = std::clamp(at, 0, static_cast<int>(groups_.size()));
  groups_.insert(groups_.begin() + at, col);
  groupArea_->Rebuild();
  if (OnGroupColChange) OnGroupColChange();
}

void TDBGrid::GroupColumnMove(int from, int to) {
  int n = static_cast<int>(groups_.size());
  if (from < 0 || from >= n) return;
  to = std::clamp(to, 0, n - 1);
  if (from == to) return;
  int col = groups_[static_cast<size_t>(from)];
  groups_.erase(groups_.begin() + from);
  groups_.insert(groups_.begin() + to, col);
  groupArea_->Rebuild();
  if (OnGroupColChange) OnGroupColChange();
}

void TDBGrid::GroupColumnOut(int at) {
  if (at < 0 || at >= static_cast<int>(groups_.size())) return;
  groups_.erase(groups_.begin() + at);
  groupArea_->Rebuild();
  if (OnGroupColChange) OnGroupColChange();
}

void TDBGrid::OpenDropDown(int col, bool fromFilter) {
  if (col < 0 || col >= ColumnCount()) return;
  TDBDropDown* dd = Columns(col).DropDown();
  if (!dd) return;
  filterActive_ = fromFilter;
  col_ = col;
  QRect anchor;
  QWidget* cell = nullptr;
  if (fromFilter) {
    QLineEdit* e = FilterEditor(col);
    anchor = QRect(e->mapToGlobal(QPoint(0, 0)), e->size());
    cell = e;
  } else {
    QModelIndex idx = view_->currentIndex();
    if (!idx.isValid() || Columns(col).Locked()) return;
    if (idx.column() != col) {
      idx = model_->index(idx.row(), col);
      view_->setCurrentIndex(idx);
    }
    if (!delegate_->editor_) view_->edit(idx);
    QRect r = view_->visualRect(idx);
    anchor = QRect(view_->viewport()->mapToGlobal(r.topLeft()), r.size());
    cell = delegate_->editor_;
  }
  std::function<void()> cancelled, kept, dismissed;
  if (fromFilter) {
    // The filter text the moves in the list put into the cell is applied when the list closes;
    // Escape puts back the text the cell held. A text typed through the list that it took no value
    // for is typing: applied when typing has paused from the close on.
    kept = [this, col] {
      QLineEdit* e = FilterEditor(col);
      if (e && e->text().toStdString() != Columns(col).FilterText()) TypeFilterText(col, e->text().toStdString());
      else if (pendingFilterCol_ == col) filterTimer_->start(filterPauseMs_);
    };
    cancelled = [this, col, kept, before = static_cast<QLineEdit*>(cell)->text()] {
      if (QLineEdit* e = FilterEditor(col)) e->setText(before);
      kept();
    };
    // Closed by the program, the list leaves the cell's text to the user's next key, as typed text.
    dismissed = [this, col] { HoldFilterText(col); };
  } else {
    delegate_->listDue_ = nullptr;  // the list is up: the editor's first key needs not bring it
    // Escape in the list cancels the cell's edit: the old value back, nothing stored.
    cancelled = [this] {
      if (QLineEdit* e = delegate_->editor_) emit delegate_->closeEditor(e, QAbstractItemDelegate::RevertModelCache);
    };
    // Closed by the program, the list leaves the edit open with its text for the user's next key.
    dismissed = [this] { delegate_->held_ = delegate_->editor_; };
  }
  dd->Open(anchor, [this, col, fromFilter](const std::string& text) {
    if (fromFilter) {
      TypeFilterText(col, text);
    } else if (QLineEdit* e = delegate_->editor_) {
      e->setText(QString::fromStdString(text));
    }
  }, cell, std::move(cancelled), std::move(kept), std::move(dismissed));
}

void TDBGrid::HoldFilterText(int col) {
  QLineEdit* e = FilterEditor(col);
  if (!e) return;
  const std::string text = e->text().toStdString();
  if (text == Columns(col).FilterText() && pendingFilterCol_ != col) return;
  PendFilterText(col, text);
  filterTimer_->stop();
  filterHeld_ = true;
}

void TDBGrid::PendFilterText(int col, const std::string& text) {
  if (pendingFilterCol_ >= 0 && pendingFilterCol_ != col) FlushFilterChange();
  columns_[static_cast<size_t>(col)]->filterText_ = text;
  pendingFilterCol_ = col;
}

void TDBGrid::ReleaseHeldFilterText() {
  if (!filterHeld_) return;
  filterHeld_ = false;
  if (pendingFilterCol_ >= 0 && filterPauseMs_ > 0 && !filterTimer_->isActive()) filterTimer_->start(filterPauseMs_);
}

bool TDBGrid::CellOpensList(int col) const {
  if (col < 0 || col >= ColumnCount() || Inverted()) return false;
  const TDBColumn& c = *columns_[static_cast<size_t>(col)];
  return model_->editable_ && !c.locked_ && c.dropDown_ && (c.button_ || c.autoDropDown_);
}

}  // namespace qm::ui
