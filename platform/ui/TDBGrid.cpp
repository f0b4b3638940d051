#include "platform/ui/TDBGrid.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/runtime/Text.h"
#include "platform/ui/Screen.h"

namespace qm::ui {

namespace {
constexpr const char* kColumnMime = "application/x-quellmark-grid-column";
constexpr const char* kGroupMime = "application/x-quellmark-group-column";
}  // namespace

// --- the model: rows are read from the recordset as the view asks for them -------------------

class RecordsetModel : public QAbstractTableModel {
 public:
  explicit RecordsetModel(DataView& dv) : dv_(dv) {}
  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : static_cast<int>(rows_); }
  int columnCount(const QModelIndex& parent = {}) const override {
    if (parent.isValid()) return 0;
    return dv_.Inverted() ? 1 : dv_.ColumnCount();
  }
  // In the one-record view a row is a column of the grid and the only column the current record.
  QVariant InvertedData(const QModelIndex& index, int role) const {
    if (index.row() >= dv_.ColumnCount()) return {};
    TDBColumn& col = *dv_.columns_[static_cast<size_t>(index.row())];
    ado::Variant v = col.Value();
    if (role == Qt::CheckStateRole && col.checkBox_) return v.ToBool() ? Qt::Checked : Qt::Unchecked;
    if ((role == Qt::DisplayRole || role == Qt::EditRole) && !col.checkBox_)
      return QString::fromStdString(v.IsNull() ? std::string() : v.ToText());
    return {};
  }
  QVariant data(const QModelIndex& index, int role) const override {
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
            dv_.OnFetchCellStyle(col.index_, dv_.rs_->BookmarkAt(index.row() + 1),
                                 dv_.Text(index.row(), index.column()), st);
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
  QVariant headerData(int section, Qt::Orientation o, int role) const override {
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
  Qt::ItemFlags flags(const QModelIndex& index) const override {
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
  bool setData(const QModelIndex& index, const QVariant& value, int role) override {
    if (!index.isValid() || role != Qt::CheckStateRole || !dv_.Inverted()) return false;
    return dv_.ToggleCheck(index.row(), value.toInt() == Qt::Checked);
  }
  // Counts the rows again; the view asks for the rows it shows.
  void Reset() {
    beginResetModel();
    rows_ = 0;
    if (!dv_.detached_ && dv_.rs_ && dv_.rs_->State() == ado::adStateOpen) {
      rows_ = dv_.rs_->RecordCount();
      if (dv_.Inverted()) rows_ = rows_ > 0 ? dv_.ColumnCount() : 0;
    }
    endResetModel();
  }
  void RowsChanged() {
    if (rows_ > 0 && columnCount() > 0)
      emit dataChanged(index(0, 0), index(static_cast<int>(rows_) - 1, columnCount() - 1));
  }
  bool editable_ = false;

 private:
  DataView& dv_;
  int64_t rows_ = 0;
};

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
  owner_.ColumnsChanged();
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
  rs_ = std::move(rs);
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
  QObject::connect(view_, &QTableView::clicked, this, [this](const QModelIndex& i) { Choose(i.row() + 1); });
  hide();
}

TDBDropDown::~TDBDropDown() = default;

void TDBDropDown::Open(const QRect& anchor, std::function<void(const std::string&)> chosen) {
  chosen_ = std::move(chosen);
  open_ = true;
  if (OnDropDownOpen) OnDropDownOpen();
  if (!open_) return;
  FitToContent();
  move(anchor.bottomLeft());
  show();
}

void TDBDropDown::FitToContent() {
  view_->resizeColumnsToContents();
  int w = 4, h = 4 + view_->horizontalHeader()->sizeHint().height();
  for (int c = 0; c < ColumnCount(); ++c)
    if (!view_->isColumnHidden(c)) w += view_->columnWidth(c);
  int rows = std::min(model_->rowCount(), 12);
  h += rows * view_->verticalHeader()->defaultSectionSize();
  if (model_->rowCount() > rows) w += view_->verticalScrollBar()->sizeHint().width();
  resize(std::max(w, 60), h);
}

void TDBDropDown::Choose(int64_t position) {
  std::string text;
  if (rs_ && rs_->State() == ado::adStateOpen && position >= 1 && position <= rs_->RecordCount()) {
    size_t field = 0;
    for (size_t i = 0; i < rs_->FieldCount(); ++i)
      if (!listField_.empty() && EqualsNoCase(rs_->Fields(i).Name(), listField_)) field = i;
    ado::Variant v = rs_->ValueAt(position, field);
    text = v.IsNull() ? std::string() : v.ToText();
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
  hide();
  if (was && OnDropDownClose) OnDropDownClose();
}

void TDBDropDown::RowsReset() {
  if (open_) FitToContent();
}

void TDBDropDown::hideEvent(QHideEvent* e) {
  QFrame::hideEvent(e);
  if (open_) Close();  // closed by a click elsewhere
}

// --- the grouping area ------------------------------------------------------------------------

class GroupArea : public QFrame {
 public:
  explicit GroupArea(TDBGrid& grid) : QFrame(&grid), grid_(grid) {
    setAcceptDrops(true);
    setFrameShape(QFrame::StyledPanel);
    auto* lay = new QHBoxLayout(this);
    lay->setContentsMargins(4, 2, 4, 2);
    hint_ = new QLabel(this);
    lay->addWidget(hint_);
    lay->addStretch();
    setMinimumHeight(grid.fontMetrics().height() + 12);
  }
  void Rebuild() {
    for (auto* b : buttons_) {  // the pressed button may still be in its own event
      b->hide();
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
      b->setProperty("qmGroup", static_cast<int>(i));
      b->installEventFilter(this);
      QObject::connect(b, &QPushButton::clicked, this, [this, col] { grid_.ClickHeader(col); });
      lay->insertWidget(static_cast<int>(i) + 1, b);
      buttons_.push_back(b);
    }
  }
  QLabel* hint_;

 protected:
  // The place in the grouping area that a drop at x takes.
  int SlotAt(int x) const {
    int slot = 0;
    for (auto* b : buttons_)
      if (x > b->geometry().center().x()) ++slot;
    return slot;
  }
  void dragEnterEvent(QDragEnterEvent* e) override {
    if (e->mimeData()->hasFormat(kColumnMime) || e->mimeData()->hasFormat(kGroupMime)) e->acceptProposedAction();
  }
  void dragMoveEvent(QDragMoveEvent* e) override { e->acceptProposedAction(); }
  void dropEvent(QDropEvent* e) override {
    int at = SlotAt(e->position().toPoint().x());
    if (e->mimeData()->hasFormat(kColumnMime)) {
      grid_.GroupColumnIn(e->mimeData()->data(kColumnMime).toInt(), at);
    } else if (e->mimeData()->hasFormat(kGroupMime)) {
      int from = e->mimeData()->data(kGroupMime).toInt();
      grid_.GroupColumnMove(from, at > from ? at - 1 : at);
    }
    e->acceptProposedAction();
  }
  // A grouped column dragged out of the area leaves it.
  bool eventFilter(QObject* o, QEvent* e) override {
    auto* b = qobject_cast<QPushButton*>(o);
    if (b && e->type() == QEvent::MouseButtonPress) pressAt_ = static_cast<QMouseEvent*>(e)->position().toPoint();
    if (b && e->type() == QEvent::MouseMove && (static_cast<QMouseEvent*>(e)->buttons() & Qt::LeftButton) &&
        (static_cast<QMouseEvent*>(e)->position().toPoint() - pressAt_).manhattanLength() >=
            QApplication::startDragDistance()) {
      int slot = b->property("qmGroup").toInt();
      auto* drag = new QDrag(this);
      auto* mime = new QMimeData;
      mime->setData(kGroupMime, QByteArray::number(slot));
      drag->setMimeData(mime);
      if (drag->exec(Qt::MoveAction) == Qt::IgnoreAction) grid_.GroupColumnOut(slot);
      return true;
    }
    return QFrame::eventFilter(o, e);
  }

 private:
  TDBGrid& grid_;
  std::vector<QPushButton*> buttons_;
  QPoint pressAt_;
};

// --- the header with its filter bar -----------------------------------------------------------

class GridHeader : public QHeaderView {
 public:
  explicit GridHeader(TDBGrid& grid) : QHeaderView(Qt::Horizontal), grid_(grid) {
    setSectionsClickable(true);
    setSectionsMovable(true);
    setHighlightSections(false);
    QObject::connect(this, &QHeaderView::sectionResized, this, [this] { Place(); });
    QObject::connect(this, &QHeaderView::sectionMoved, this, [this] { Place(); });
    QObject::connect(this, &QHeaderView::geometriesChanged, this, [this] { Place(); });
    QObject::connect(this, &QHeaderView::sectionClicked, this, [this](int logical) { grid_.ClickHeader(logical); });
  }
  QSize sizeHint() const override {
    QSize s = QHeaderView::sizeHint();
    s.setHeight(Bar() ? Half() * 2 : Half());
    return s;
  }
  // The filter bar shows only in the views of rows.
  bool Bar() const { return grid_.filterBar_ && !grid_.Inverted(); }
  int Half() const { return fontMetrics().height() + 8; }
  void Rebuild() {
    for (auto* e : editors_) delete e;
    for (auto* b : buttons_) delete b;
    editors_.clear();
    buttons_.clear();
    for (int c = 0; Bar() && c < grid_.ColumnCount(); ++c) {
      TDBColumn& col = grid_.Columns(c);
      auto* e = new QLineEdit(viewport());
      e->setObjectName(QStringLiteral("filter_%1").arg(c));
      e->setFrame(false);
      e->setText(QString::fromStdString(col.FilterText()));
      QObject::connect(e, &QLineEdit::textEdited, this,
                       [this, c](const QString& t) { grid_.TypeFilterText(c, t.toStdString()); });
      e->installEventFilter(this);
      editors_.push_back(e);
      QToolButton* b = nullptr;
      if (col.FilterButton() && col.DropDown()) {
        b = new QToolButton(viewport());
        b->setObjectName(QStringLiteral("filterdrop_%1").arg(c));
        b->setArrowType(Qt::DownArrow);
        QObject::connect(b, &QToolButton::clicked, this, [this, c] { grid_.OpenDropDown(c, true); });
      }
      buttons_.push_back(b);
    }
    Place();
  }
  void Place() {
    int h = Half();
    for (size_t c = 0; c < editors_.size(); ++c) {
      int logical = static_cast<int>(c);
      bool shown = !isSectionHidden(logical) && logical < count();
      int x = shown ? sectionViewportPosition(logical) : 0, w = shown ? sectionSize(logical) : 0;
      int bw = buttons_[c] ? std::min(h, w / 2) : 0;
      editors_[c]->setGeometry(x + 1, h, std::max(0, w - bw - 2), h - 1);
      editors_[c]->setVisible(shown && w > 2);
      if (buttons_[c]) {
        buttons_[c]->setGeometry(x + w - bw - 1, h, bw, h - 1);
        buttons_[c]->setVisible(shown && w > 2);
      }
    }
  }
  std::vector<QLineEdit*> editors_;
  std::vector<QToolButton*> buttons_;

 protected:
  void paintSection(QPainter* p, const QRect& rect, int logical) const override {
    QHeaderView::paintSection(p, QRect(rect.left(), rect.top(), rect.width(), Half()), logical);
  }
  void mousePressEvent(QMouseEvent* e) override {
    pressed_ = e->position().y() < Half() ? logicalIndexAt(e->position().toPoint()) : -1;
    QHeaderView::mousePressEvent(e);
  }
  // Dragging a header up out of the header row carries the column to the grouping area.
  void mouseMoveEvent(QMouseEvent* e) override {
    if (pressed_ >= 0 && (e->buttons() & Qt::LeftButton) && e->position().y() < -QApplication::startDragDistance()) {
      int col = pressed_;
      pressed_ = -1;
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
  void scrollContentsBy(int dx, int dy) override {
    QHeaderView::scrollContentsBy(dx, dy);
    Place();
  }
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::FocusIn) {
      for (size_t c = 0; c < editors_.size(); ++c)
        if (editors_[c] == o) {
          grid_.filterActive_ = true;
          grid_.col_ = static_cast<int>(c);
        }
    }
    return QHeaderView::eventFilter(o, e);
  }

 private:
  TDBGrid& grid_;
  int pressed_ = -1;
};

// --- cell editing -----------------------------------------------------------------------------

class CellDelegate : public QStyledItemDelegate {
 public:
  explicit CellDelegate(TDBGrid& grid) : QStyledItemDelegate(&grid), grid_(grid) {}
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override {
    auto* e = new QLineEdit(parent);
    e->setObjectName("cellEditor");
    e->setFrame(false);
    TDBColumn& col = grid_.Columns(index.column());
    if (col.DropDown() && (col.Button() || col.AutoDropDown())) {
      if (col.Button()) {
        QAction* a = e->addAction(e->style()->standardIcon(QStyle::SP_ArrowDown), QLineEdit::TrailingPosition);
        QObject::connect(a, &QAction::triggered, e, [this, c = index.column()] { grid_.OpenDropDown(c, false); });
      }
      if (col.AutoDropDown()) QTimer::singleShot(0, e, [this, c = index.column()] { grid_.OpenDropDown(c, false); });
    }
    editor_ = e;
    QObject::connect(e, &QObject::destroyed, this, [this, e] {
      if (editor_ == e) editor_ = nullptr;
    });
    return e;
  }
  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    static_cast<QLineEdit*>(editor)->setText(index.data(Qt::EditRole).toString());
  }
  void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override {
    std::string text = static_cast<QLineEdit*>(editor)->text().toStdString();
    if (text == index.data(Qt::EditRole).toString().toStdString()) return;  // unchanged: nothing to write
    try {
      grid_.SetCellText(index.row() + 1, index.column(), text);
    } catch (const Error& e) {
      if (grid_.OnError) grid_.OnError(e);
    }
  }
  void destroyEditor(QWidget* editor, const QModelIndex& index) const override {
    if (editor_ == editor) editor_ = nullptr;
    QStyledItemDelegate::destroyEditor(editor, index);
  }
  mutable QLineEdit* editor_ = nullptr;

 private:
  TDBGrid& grid_;
};

// --- the grid ---------------------------------------------------------------------------------

TDBGrid::TDBGrid(Form& form, const std::string& name, int index, QWidget* container)
    : QFrame(container ? container : &form),
      Control(form, "TDBGrid", name, index, this),
      ui::DataView(new QTableView(this)) {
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
  view_->verticalHeader()->setFixedWidth(14);
  view_->verticalHeader()->setSectionsClickable(true);
  view_->setSelectionBehavior(QAbstractItemView::SelectRows);
  view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  view_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                         QAbstractItemView::AnyKeyPressed);
  view_->setHorizontalScrollMode(QAbstractItemView::ScrollPerItem);
  QObject::connect(view_->selectionModel(), &QItemSelectionModel::currentChanged, this,
                   [this](const QModelIndex& now, const QModelIndex&) {
                     if (now.isValid()) CurrentChanged(now.row(), now.column());
                   });
  QObject::connect(view_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                   [this](const QItemSelection& on, const QItemSelection& off) {
                     if (syncing_ || !rs_) return;
                     for (const auto& r : off)
                       for (int row = r.top(); row <= r.bottom(); ++row) {
                         if (view_->selectionModel()->isRowSelected(row, {})) continue;
                         Bookmark b = rs_->BookmarkAt(row + 1);
                         std::erase(selected_, b);
                       }
                     for (const auto& r : on)
                       for (int row = r.top(); row <= r.bottom(); ++row) {
                         Bookmark b = rs_->BookmarkAt(row + 1);
                         if (std::find(selected_.begin(), selected_.end(), b) == selected_.end())
                           selected_.push_back(b);
                       }
                   });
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
    view_->verticalHeader()->setFixedWidth(14);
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

void TDBGrid::RowsReset() {
  if (Inverted()) return;
  syncing_ = true;
  view_->selectionModel()->clearSelection();
  if (rs_ && rs_->State() == ado::adStateOpen && !detached_) {
    // Selected rows still in the set stay highlighted; their bookmarks stay selected either way.
    for (Bookmark b : selected_) {
      int64_t p = rs_->PositionOf(b);
      if (p > 0)
        view_->selectionModel()->select(model_->index(static_cast<int>(p - 1), 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
  }
  syncing_ = false;
  CurrentMoved();
}

void TDBGrid::CurrentMoved() {
  if (syncing_ || detached_ || !rs_ || rs_->State() != ado::adStateOpen || Inverted()) return;
  syncing_ = true;
  int64_t p = rs_->AbsolutePosition();
  QModelIndex idx = p > 0 && ColumnCount() > 0
                        ? model_->index(static_cast<int>(p - 1), std::clamp(col_, 0, ColumnCount() - 1))
                        : QModelIndex();
  bool moved = idx.row() != view_->currentIndex().row();
  view_->selectionModel()->setCurrentIndex(idx, QItemSelectionModel::NoUpdate);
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
  if (std::find(selected_.begin(), selected_.end(), b) != selected_.end()) return;
  selected_.push_back(b);
  if (!rs_) return;
  int64_t p = rs_->PositionOf(b);
  syncing_ = true;
  if (p > 0)
    view_->selectionModel()->select(model_->index(static_cast<int>(p - 1), 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
  syncing_ = false;
}
void TDBGrid::SelBookmarksRemove(size_t index) {
  if (index >= selected_.size()) throw Error(9, "TDBGrid", "Subscript out of range");
  Bookmark b = selected_[index];
  selected_.erase(selected_.begin() + static_cast<std::ptrdiff_t>(index));
  int64_t p = rs_ ? rs_->PositionOf(b) : 0;
  syncing_ = true;
  if (p > 0)
    view_->selectionModel()->select(model_->index(static_cast<int>(p - 1), 0),
                                    QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
  syncing_ = false;
}
void TDBGrid::SelBookmarksClear() {
  selected_.clear();
  syncing_ = true;
  view_->selectionModel()->clearSelection();
  syncing_ = false;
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

void TDBGrid::TypeFilterText(int col, const std::string& text) {
  if (col < 0 || col >= ColumnCount()) return;
  filterActive_ = true;
  col_ = col;
  columns_[static_cast<size_t>(col)]->filterText_ = text;
  QLineEdit* e = FilterEditor(col);
  if (e && e->text().toStdString() != text) e->setText(QString::fromStdString(text));
  if (OnFilterChange) OnFilterChange();
}

void TDBGrid::ClickHeader(int col) {
  if (col >= 0 && col < ColumnCount() && OnHeadClick) OnHeadClick(col);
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
  if (fromFilter) {
    QLineEdit* e = FilterEditor(col);
    anchor = QRect(e->mapToGlobal(QPoint(0, 0)), e->size());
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
  }
  dd->Open(anchor, [this, col, fromFilter](const std::string& text) {
    if (fromFilter) {
      TypeFilterText(col, text);
    } else if (QLineEdit* e = delegate_->editor_) {
      e->setText(QString::fromStdString(text));
    }
  });
}

}  // namespace qm::ui
