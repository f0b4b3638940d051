#include <QCoreApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>
#include <optional>
#include <unordered_map>

#include "platform/runtime/Text.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TDBGridInternal.h"
#include "platform/ui/WindowManagerKeys.h"

namespace qm::ui {

// --- the model: rows are read from the recordset as the view asks for them -------------------

RecordsetModel::RecordsetModel(DataView& dv) : dv_(dv) {}

int RecordsetModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : static_cast<int>(rows_); }

int RecordsetModel::columnCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  return dv_.Inverted() ? 1 : dv_.ColumnCount();
}

QVariant RecordsetModel::InvertedData(const QModelIndex& index, int role) const {
  if (index.row() >= dv_.ColumnCount()) return {};
  TDBColumn& col = *dv_.columns_[static_cast<size_t>(index.row())];
  ado::Variant v = col.Value();
  if (role == Qt::CheckStateRole && col.checkBox_) return v.ToBool() ? Qt::Checked : Qt::Unchecked;
  if ((role == Qt::DisplayRole || role == Qt::EditRole) && !col.checkBox_)
    return QString::fromStdString(v.IsNull() ? std::string() : v.ToText());
  return {};
}

QVariant RecordsetModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  if (dv_.Inverted()) return InvertedData(index, role);
  TDBColumn& col = *dv_.columns_[static_cast<size_t>(index.column())];
  switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
      if (col.checkBox_) return {};
      return QString::fromStdString(dv_.Text(index.row(), index.column()));
    case Qt::CheckStateRole: {
      if (!col.checkBox_ || !dv_.rs_ || col.field_ < 0) return {};
      try {
        return dv_.rs_->ValueAt(index.row() + 1, static_cast<size_t>(col.field_)).ToBool() ? Qt::Checked
                                                                                           : Qt::Unchecked;
      } catch (const Error&) {
        return {};
      }
    }
    case Qt::FontRole:
    case Qt::ForegroundRole:
    case Qt::BackgroundRole: {
      CellStyle st;
      st.bold = col.bold_;
      if (col.fetchStyle_ && dv_.OnFetchCellStyle) {
        try {
          dv_.OnFetchCellStyle(col.index_, dv_.rs_->BookmarkAt(index.row() + 1), dv_.Text(index.row(), index.column()),
                               st);
        } catch (const Error&) {}
      }
      if (role == Qt::FontRole) {
        if (!st.bold) return {};
        QFont f = dv_.view_->font();
        f.setBold(true);
        return f;
      }
      long c = role == Qt::ForegroundRole ? st.foreColor : st.backColor;
      if (c < 0) return {};
      return WindowsColor(c);
    }
    default: return {};
  }
}

QVariant RecordsetModel::headerData(int section, Qt::Orientation o, int role) const {
  if (dv_.Inverted()) {
    if (role != Qt::DisplayRole) return QAbstractTableModel::headerData(section, o, role);
    if (o == Qt::Vertical && section < dv_.ColumnCount())
      return QString::fromStdString(dv_.columns_[static_cast<size_t>(section)]->caption_);
    return QString();
  }
  if (o == Qt::Horizontal && role == Qt::DisplayRole && section < dv_.ColumnCount())
    return QString::fromStdString(dv_.columns_[static_cast<size_t>(section)]->caption_);
  return QAbstractTableModel::headerData(section, o, role);
}

Qt::ItemFlags RecordsetModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (dv_.Inverted()) {
    const TDBColumn* col = index.isValid() && index.row() < dv_.ColumnCount()
                               ? dv_.columns_[static_cast<size_t>(index.row())].get()
                               : nullptr;
    if (editable_ && col && col->checkBox_ && !col->locked_) f |= Qt::ItemIsUserCheckable;
    return f;
  }
  if (editable_ && index.isValid() && !dv_.columns_[static_cast<size_t>(index.column())]->locked_)
    f |= Qt::ItemIsEditable;
  return f;
}

bool RecordsetModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || role != Qt::CheckStateRole || !dv_.Inverted()) return false;
  return dv_.ToggleCheck(index.row(), value.toInt() == Qt::Checked);
}

void RecordsetModel::Reset() {
  beginResetModel();
  rows_ = 0;
  if (!dv_.detached_ && dv_.rs_ && dv_.rs_->State() == ado::adStateOpen) {
    rows_ = dv_.rs_->RecordCount();
    if (dv_.Inverted()) rows_ = rows_ > 0 ? dv_.ColumnCount() : 0;
  }
  endResetModel();
}

void RecordsetModel::RowsChanged() {
  if (rows_ > 0 && columnCount() > 0)
    emit dataChanged(index(0, 0), index(static_cast<int>(rows_) - 1, columnCount() - 1));
}

// --- columns ----------------------------------------------------------------------------------

void TDBColumn::SetCaption(const std::string& caption) {
  caption_ = caption;
  emit owner_.model_->headerDataChanged(Qt::Horizontal, index_, index_);
}
void TDBColumn::SetDataField(const std::string& field) {
  dataField_ = field;
  owner_.ColumnsChanged();
}
int TDBColumn::Order() const { return owner_.view_->horizontalHeader()->visualIndex(index_); }
void TDBColumn::SetOrder(int position) {
  QHeaderView* h = owner_.view_->horizontalHeader();
  if (position < 0 || position >= h->count()) return;
  h->moveSection(h->visualIndex(index_), position);
}
// In the one-record view a column is a row, and the widths are the one value column's.
double TDBColumn::Width() const {
  return PixelsToTwips(owner_.view_->horizontalHeader()->sectionSize(owner_.Inverted() ? 0 : index_));
}
void TDBColumn::SetWidth(double twips) {
  owner_.view_->horizontalHeader()->resizeSection(owner_.Inverted() ? 0 : index_, TwipsToPixels(twips));
}
void TDBColumn::AutoSize() { owner_.view_->resizeColumnToContents(owner_.Inverted() ? 0 : index_); }
bool TDBColumn::Visible() const {
  if (owner_.Inverted()) return !owner_.view_->verticalHeader()->isSectionHidden(index_);
  return !owner_.view_->horizontalHeader()->isSectionHidden(index_);
}
void TDBColumn::SetVisible(bool visible) {
  if (owner_.Inverted()) owner_.view_->verticalHeader()->setSectionHidden(index_, !visible);
  else owner_.view_->horizontalHeader()->setSectionHidden(index_, !visible);
}
void TDBColumn::SetCheckBox(bool on) {
  checkBox_ = on;
  owner_.model_->RowsChanged();
}
ado::Variant TDBColumn::Value() const {
  owner_.DropShownValues(false);
  for (const auto& [col, v] : owner_.shown_)
    if (col == index_) return v;
  const auto& rs = owner_.rs_;
  if (!rs || rs->State() != ado::adStateOpen || rs->Bof() || rs->Eof() || field_ < 0) return {};
  return rs->Fields(static_cast<size_t>(field_)).Value();
}
void TDBColumn::SetValue(const ado::Variant& v) {
  owner_.DropShownValues(false);
  auto& shown = owner_.shown_;
  auto it = std::find_if(shown.begin(), shown.end(), [this](const auto& p) { return p.first == index_; });
  if (it != shown.end()) it->second = v;
  else shown.emplace_back(index_, v);
  owner_.model_->RowsChanged();
}
void TDBColumn::SetFilterButton(bool on) {
  filterButton_ = on;
  owner_.ColumnsChanged();
}
std::string TDBColumn::FilterText() const { return filterText_; }
void TDBColumn::SetFilterText(const std::string& text) {
  filterText_ = text;
  owner_.FilterTextChanged(index_);
}
void TDBColumn::SetFontBold(bool bold) {
  bold_ = bold;
  owner_.model_->RowsChanged();
}
void TDBColumn::SetFetchStyle(bool on) {
  fetchStyle_ = on;
  owner_.model_->RowsChanged();
}
std::string TDBColumn::CellText(Bookmark b) const {
  if (!owner_.rs_ || field_ < 0) return {};
  int64_t p = owner_.rs_->PositionOf(b);
  if (p < 1) return {};
  ado::Variant v = owner_.rs_->ValueAt(p, static_cast<size_t>(field_));
  return v.IsNull() ? std::string() : v.ToText();
}
std::vector<std::string> TDBColumn::CellTexts(const std::vector<Bookmark>& marks) const {
  std::vector<std::string> out(marks.size());
  if (!owner_.rs_ || owner_.rs_->State() != ado::adStateOpen || field_ < 0) return out;
  if (marks.size() <= 2 * static_cast<size_t>(std::max<int64_t>(owner_.rs_->CacheSize(), 1))) {
    for (size_t i = 0; i < marks.size(); ++i) out[i] = CellText(marks[i]);
    return out;
  }
  std::unordered_map<Bookmark, size_t> slot;
  slot.reserve(marks.size());
  for (size_t i = 0; i < marks.size(); ++i) slot.emplace(marks[i], i);
  for (auto& [b, v] : owner_.rs_->FieldValues(static_cast<size_t>(field_)))
    if (auto it = slot.find(b); it != slot.end() && !v.IsNull()) out[it->second] = v.ToText();
  return out;
}

// --- what the grid and the value list share ---------------------------------------------------

DataView::DataView(QTableView* view) : view_(view), model_(new RecordsetModel(*this)) {
  model_->setParent(view);
  view_->setModel(model_);
  view_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  view_->verticalHeader()->setDefaultSectionSize(view_->fontMetrics().height() + 6);
  view_->horizontalHeader()->setMinimumSectionSize(0);
  view_->verticalHeader()->setMinimumSectionSize(0);
  view_->setWordWrap(false);
}

DataView::~DataView() {
  if (rs_ && listener_) rs_->RemoveListener(listener_);
  delete view_;  // now, while the columns its model reads still exist
}

void DataView::SetDataSource(ado::RecordsetPtr rs) {
  if (rs_ && listener_) rs_->RemoveListener(listener_);
  listener_ = 0;
  const bool changed = rs != rs_;
  rs_ = std::move(rs);
  if (changed) DataSourceChanged();
  if (rs_) {
    listener_ = rs_->AddListener([this](ado::Recordset::Change c, Bookmark) {
      if (detached_) return;
      if (c == ado::Recordset::Change::Reset) {
        DropShownValues(true);
        model_->Reset();
        RowsReset();
      } else if (c == ado::Recordset::Change::Row) {
        model_->RowsChanged();
      } else {
        DropShownValues(false);
        if (Inverted()) model_->RowsChanged();
        CurrentMoved();
      }
    });
  }
  model_->Reset();
}

void DataView::DropShownValues(bool always) {
  Bookmark now = 0;
  if (rs_ && rs_->State() == ado::adStateOpen && !rs_->Bof() && !rs_->Eof()) now = rs_->GetBookmark();
  if (always || now != shownRow_) shown_.clear();
  shownRow_ = now;
}

void DataView::ReBind() {
  detached_ = false;
  DropShownValues(true);
  if (columns_.empty() && rs_ && rs_->State() == ado::adStateOpen) {
    for (size_t i = 0; i < rs_->FieldCount(); ++i)
      columns_.push_back(std::unique_ptr<TDBColumn>(new TDBColumn(*this, static_cast<int>(i), rs_->Fields(i).Name())));
  }
  for (auto& c : columns_) {
    c->field_ = -1;
    if (!rs_ || rs_->State() != ado::adStateOpen) continue;
    for (size_t i = 0; i < rs_->FieldCount(); ++i)
      if (EqualsNoCase(rs_->Fields(i).Name(), c->dataField_)) c->field_ = static_cast<int>(i);
  }
  model_->Reset();
  ColumnsChanged();
  view_->setUpdatesEnabled(true);
  RowsReset();
}

void DataView::Detach() {
  view_->setUpdatesEnabled(false);
  detached_ = true;
  model_->Reset();
}

void DataView::ClearFields() {
  model_->Reset();
  columns_.clear();
  shown_.clear();
  model_->Reset();
  ColumnsChanged();
}

TDBColumn& DataView::Columns(int index) {
  if (index < 0 || index >= ColumnCount()) throw Error(9, "TDBGrid", "Subscript out of range");
  return *columns_[static_cast<size_t>(index)];
}

TDBColumn& DataView::Columns(const std::string& name) {
  for (auto& c : columns_)
    if (EqualsNoCase(c->caption_, name)) return *c;
  throw Error(9, "TDBGrid", "Subscript out of range");
}

size_t DataView::HeldRows() const { return rs_ && rs_->State() == ado::adStateOpen ? rs_->CachedRows() : 0; }

std::string DataView::Text(int row, int col) const {
  const TDBColumn& c = *columns_[static_cast<size_t>(col)];
  if (!rs_ || c.field_ < 0) return {};
  try {
    ado::Variant v = rs_->ValueAt(row + 1, static_cast<size_t>(c.field_));
    return v.IsNull() ? std::string() : v.ToText();
  } catch (const Error&) {
    return {};  // the row went away under the view; the next reset shows the rows as they are
  }
}

// --- the value list ---------------------------------------------------------------------------

namespace {
// The list's text of a value: a NULL is the empty text.
std::string ListText(const ado::Variant& v) { return v.IsNull() ? std::string() : v.ToText(); }
}  // namespace

TDBDropDown::TDBDropDown(Form& form, const std::string& name, int index, QWidget* container)
    : QFrame(container ? container : &form, Qt::Popup),
      Control(form, "TDBDropDown", name, index, this),
      DataView(new QTableView(this)) {
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(1, 1, 1, 1);
  lay->addWidget(view_);
  setFrameShape(QFrame::Box);
  view_->verticalHeader()->hide();
  view_->setSelectionBehavior(QAbstractItemView::SelectRows);
  view_->setSelectionMode(QAbstractItemView::SingleSelection);
  view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // The cell it opens from keeps the focus; the list takes its keys through the popup.
  view_->setFocusPolicy(Qt::NoFocus);
  QObject::connect(view_, &QTableView::clicked, this, [this](const QModelIndex& i) { Choose(i.row() + 1); });
  hide();
}

// The open list has the keys (the cell it opened from keeps the focus) and uses up every one: arrows,
// Page keys, Home and End move in it, also at its ends, putting the value into the cell's text; Enter
// chooses the current row as a click does (with none it just closes); Escape, F4 and Alt+Up or
// Alt+Down close it, as they close a combo box's list: Escape puts back what the cell held, every
// other way takes what Enter would (Close). A typed character, Backspace and Delete edit the cell's
// text, Left and Right move in it; Tab closes the list and moves on from the cell. Those are handed to
// the cell once: the list is no parent of the cell, so a key the cell leaves travels on to the form,
// never back here.
void TDBDropDown::keyPressEvent(QKeyEvent* e) {
  e->accept();
  if (IsWindowManagerKey(*e)) {
    // The list holds the keyboard, so the window manager never saw the key: the list closes as the
    // window manager's switch would close it (nothing taken, the edit kept), and its grab ends, so
    // the window manager has the key again.
    hide();
    return;
  }
  const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
  const int page =
      std::max(1, view_->viewport()->height() / std::max(1, view_->verticalHeader()->defaultSectionSize()));
  constexpr int kEnd = std::numeric_limits<int>::max();
  switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // No current row: nothing begins with the typed text (or the list is empty); the cell keeps it.
      if (view_->currentIndex().isValid()) return Choose(view_->currentIndex().row() + 1);
      return Close();
    case Qt::Key_Up:
    case Qt::Key_Down:
      if (mods & Qt::AltModifier) return Close();
      return MoveCurrent(e->key() == Qt::Key_Up ? -1 : 1);
    case Qt::Key_PageUp: return MoveCurrent(-page);
    case Qt::Key_PageDown: return MoveCurrent(page);
    case Qt::Key_Home: return MoveCurrent(-kEnd);
    case Qt::Key_End: return MoveCurrent(kEnd);
    case Qt::Key_Escape: {
      chosen_ = nullptr;
      kept_ = nullptr;
      auto cancelled = std::move(cancelled_);
      cancelled_ = nullptr;
      if (cancelled) cancelled();
      return Close();
    }
    case Qt::Key_F4: return Close();
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
    case Qt::Key_Left:
    case Qt::Key_Right:
      if (!(mods & Qt::AltModifier)) KeyToCellText(e);
      return;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: {
      QPointer<QWidget> cell = cell_;
      Close();
      if (cell) QCoreApplication::sendEvent(cell, e);
      return;
    }
    default:
      if (cell_ && !(mods & (Qt::ControlModifier | Qt::AltModifier)) && !e->text().isEmpty() &&
          e->text().at(0).isPrint())
        QCoreApplication::sendEvent(cell_, e);
  }
}

void TDBDropDown::KeyToCellText(QKeyEvent* e) {
  auto* text = qobject_cast<QLineEdit*>(cell_.data());
  if (!text) return;
  if (!text->hasSelectedText() && ((e->key() == Qt::Key_Left && text->cursorPosition() == 0) ||
                                   (e->key() == Qt::Key_Right && text->cursorPosition() == text->text().size())))
    return;
  QCoreApplication::sendEvent(text, e);
}

void TDBDropDown::MoveCurrent(int step) {
  const int rows = model_->rowCount();
  if (rows == 0) return;
  const QModelIndex now = view_->currentIndex();
  const int64_t from = now.isValid() ? now.row() : -1;
  const int to = static_cast<int>(std::clamp<int64_t>(from + step, 0, rows - 1));
  view_->selectionModel()->setCurrentIndex(model_->index(to, now.isValid() ? now.column() : 0),
                                           QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  // Not through the text's edit signal: the current row stays where the move put it.
  if (auto* text = qobject_cast<QLineEdit*>(cell_.data()); text && rs_ && rs_->State() == ado::adStateOpen) {
    const QString value = QString::fromStdString(ListText(rs_->ValueAt(to + 1, ListFieldIndex())));
    text->setText(value);
    text->setSelection(static_cast<int>(value.size()), -static_cast<int>(value.size()));  // its start in sight
  }
}

TDBDropDown::~TDBDropDown() = default;

void TDBDropDown::Open(const QRect& anchor, std::function<void(const std::string&)> chosen, QWidget* cell,
                       std::function<void()> cancelled, std::function<void()> kept, std::function<void()> dismissed) {
  chosen_ = std::move(chosen);
  cancelled_ = std::move(cancelled);
  kept_ = std::move(kept);
  dismissed_ = std::move(dismissed);
  cell_ = cell;
  open_ = true;
  if (OnDropDownOpen) OnDropDownOpen();
  if (!open_) return;
  FitToContent();
  move(anchor.bottomLeft());
  show();
  if (auto* text = qobject_cast<QLineEdit*>(cell)) {
    // As in a drop-down combo: the current row follows what the user types into the cell.
    cellEdited_ = QObject::connect(text, &QLineEdit::textEdited, this, [this] { FollowCellText(); });
    FollowCellText();
  } else if (!view_->currentIndex().isValid() && model_->rowCount() > 0) {
    view_->selectionModel()->setCurrentIndex(model_->index(0, 0),
                                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
}

void TDBDropDown::FollowCellText() {
  auto* text = qobject_cast<QLineEdit*>(cell_.data());
  if (!text) return;
  const int64_t at = Find(text->text().toStdString(), true);
  QItemSelectionModel* sel = view_->selectionModel();
  if (at > 0 && at <= model_->rowCount()) {
    const QModelIndex row = model_->index(static_cast<int>(at - 1), 0);
    sel->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    view_->scrollTo(row);
  } else {
    sel->clearSelection();
    sel->clearCurrentIndex();
  }
}

void TDBDropDown::FitToContent() {
  view_->resizeColumnsToContents();
  // The list's frame, its margins and the view's own frame around the rows.
  const QMargins m = layout()->contentsMargins();
  const int chrome = 2 * (frameWidth() + view_->frameWidth());
  int w = chrome + m.left() + m.right();
  int h = chrome + m.top() + m.bottom() + view_->horizontalHeader()->sizeHint().height();
  for (int c = 0; c < ColumnCount(); ++c)
    if (!view_->isColumnHidden(c)) w += view_->columnWidth(c);
  int rows = std::min(model_->rowCount(), 12);
  h += rows * view_->verticalHeader()->defaultSectionSize();
  if (model_->rowCount() > rows) w += view_->verticalScrollBar()->sizeHint().width();
  resize(std::max(w, 60), h);
}


size_t TDBDropDown::ListFieldIndex() const {
  size_t field = 0;
  for (size_t i = 0; i < rs_->FieldCount(); ++i)
    if (!listField_.empty() && EqualsNoCase(rs_->Fields(i).Name(), listField_)) field = i;
  return field;
}

int64_t TDBDropDown::Find(const std::string& text, bool prefix) const {
  if (!rs_ || rs_->State() != ado::adStateOpen) return 0;
  const size_t field = ListFieldIndex();
  int64_t sameLetters = 0, begins = 0;
  for (int64_t p = 1; p <= rs_->RecordCount(); ++p) {
    const std::string value = ListText(rs_->ValueAt(p, field));
    if (value == text) return p;
    if (!sameLetters && EqualsNoCase(value, text)) sameLetters = p;
    if (prefix && !begins && StartsWithNoCase(value, text)) begins = p;
  }
  return sameLetters ? sameLetters : begins;
}

std::optional<std::string> TDBDropDown::ListedValue(const std::string& text) const {
  const int64_t at = Find(text, false);
  if (at == 0) return std::nullopt;
  return ListText(rs_->ValueAt(at, ListFieldIndex()));
}

std::optional<std::string> TDBDropDown::ShownValue(const std::string& text) const {
  // An empty text begins every value but names only an empty one.
  const int64_t at = Find(text, !text.empty());
  if (at == 0) return std::nullopt;
  return ListText(rs_->ValueAt(at, ListFieldIndex()));
}

void TDBDropDown::Choose(int64_t position) {
  std::string text;
  if (rs_ && rs_->State() == ado::adStateOpen && position >= 1 && position <= rs_->RecordCount()) {
    text = ListText(rs_->ValueAt(position, ListFieldIndex()));
    auto chosen = std::move(chosen_);
    chosen_ = nullptr;
    if (chosen) chosen(text);
    Close();
    return;
  }
  Close();
}

void TDBDropDown::Close() {
  bool was = open_;
  open_ = false;
  cancelled_ = nullptr;
  dismissed_ = nullptr;
  auto kept = std::move(kept_);
  kept_ = nullptr;
  auto chosen = std::move(chosen_);
  chosen_ = nullptr;
  QObject::disconnect(cellEdited_);
  // Every way out but Escape (which dropped `chosen`) takes what Enter would: the value the cell's
  // text names or begins, which the list shows for it, so a typed "e" is "Equipment" (a value moved
  // to is the text already). A text that begins no value stays for the cell's check.
  if (auto* text = qobject_cast<QLineEdit*>(cell_.data()); was && chosen && text) {
    const std::string typed = text->text().toStdString();
    if (const std::optional<std::string> value = ShownValue(typed); value && *value != typed) chosen(*value);
  }
  hide();
  if (was && kept) kept();
  if (was && OnDropDownClose) OnDropDownClose();
}

void TDBDropDown::RowsReset() {
  if (open_) FitToContent();
}

void TDBDropDown::Dismiss() {
  open_ = false;
  chosen_ = nullptr;
  cancelled_ = nullptr;
  kept_ = nullptr;
  QObject::disconnect(cellEdited_);
  auto dismissed = std::move(dismissed_);
  dismissed_ = nullptr;
  if (dismissed) dismissed();
}

void TDBDropDown::mousePressEvent(QMouseEvent* e) {
  if (open_ && !rect().contains(e->position().toPoint())) Close();
  QFrame::mousePressEvent(e);
}

void TDBDropDown::hideEvent(QHideEvent* e) {
  QFrame::hideEvent(e);
  // Every way the user closes the list closed it already: this is the program (a modal window, the
  // lock, the window losing activation).
  if (open_) Dismiss();
}

}  // namespace qm::ui
