#pragma once
// The private pieces of the grid (its model, grouping area, header and cell editing), shared by its source files.
#include <QHeaderView>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTableView>
#include <vector>

#include "platform/ui/TDBGrid.h"

class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QKeyEvent;
class QPushButton;

namespace qm::ui {

// F4 or Alt+Down: the key that opens a cell's value list (a filter cell's, or an editable cell's).
bool OpensValueList(const QKeyEvent* e);

// A focus that left for the user's click, Tab, access key or menu; not for a window coming up or going,
// nor for the lock.
bool ByTheUser(Qt::FocusReason why);

// The model: rows are read from the recordset as the view asks for them.
class RecordsetModel : public QAbstractTableModel {
 public:
  explicit RecordsetModel(DataView& dv);
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  // In the one-record view a row is a column of the grid and the only column the current record.
  QVariant InvertedData(const QModelIndex& index, int role) const;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation o, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  // Counts the rows again; the view asks for the rows it shows.
  void Reset();
  void RowsChanged();
  bool editable_ = false;

 private:
  DataView& dv_;
  int64_t rows_ = 0;
};

// The grid's table view: its gestures select as every grid does (Qt's extended selection); one that
// replaces the selection drops every selected row, also those out of sight.
class GridView : public QTableView {
 public:
  explicit GridView(TDBGrid& grid) : QTableView(&grid), grid_(grid) {}
  void selectAll() override;
  // Moves the cursor to `index` and selects as an arrow key's move does: its row alone, the anchor
  // of Shift moves.
  void MoveTo(const QModelIndex& index);
  // A cell's editor is open and not closing.
  bool Editing() const { return state() == EditingState; }

 protected:
  // Up from the first row goes to the filter bar; the rows taking the focus end the filter bar's turn.
  void keyPressEvent(QKeyEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                       const QEvent* event = nullptr) const override;

 private:
  TDBGrid& grid_;
  // Set while MoveTo makes its row the selection and the anchor.
  bool selectingAlone_ = false;
};

// The grouping area.
class GroupArea : public QFrame {
 public:
  explicit GroupArea(TDBGrid& grid);
  void Rebuild();
  QLabel* hint_;

 protected:
  // The place in the grouping area that a drop at x takes.
  int SlotAt(int x) const;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dragMoveEvent(QDragMoveEvent* e) override;
  void dropEvent(QDropEvent* e) override;
  // A grouped column dragged out of the area leaves it.
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  TDBGrid& grid_;
  std::vector<QPushButton*> buttons_;
  QPoint pressAt_;
};

// The header with its filter bar.
class GridHeader : public QHeaderView {
 public:
  explicit GridHeader(TDBGrid& grid);
  QSize sizeHint() const override;
  // The filter bar shows only in the views of rows.
  bool Bar() const;
  int Half() const;
  void Rebuild();
  void Place();
  // The filter cell of `logical`, else the first one shown; true when one took the focus.
  bool FocusCell(int logical);
  std::vector<QLineEdit*> editors_;
  std::vector<QToolButton*> buttons_;

 protected:
  void paintSection(QPainter* p, const QRect& rect, int logical) const override;
  void initStyleOptionForIndex(QStyleOptionHeader* option, int logical) const override;
  void mousePressEvent(QMouseEvent* e) override;
  // Dragging a header up out of the header row carries the column to the grouping area.
  void mouseMoveEvent(QMouseEvent* e) override;
  void scrollContentsBy(int dx, int dy) override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  // Keys in the filter cell of `col` that move between cells, back to the rows or open the value list.
  bool FilterKey(int col, QKeyEvent* e);
  bool Shown(int logical) const;
  // The shown filter cell beside `logical` (step -1 left, +1 right) in display order, -1 when none.
  int Neighbour(int logical, int step) const;
  TDBGrid& grid_;
  int pressed_ = -1;
};

// Cell editing.
class CellDelegate : public QStyledItemDelegate {
 public:
  explicit CellDelegate(TDBGrid& grid);
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override;
  void destroyEditor(QWidget* editor, const QModelIndex& index) const override;
  mutable QLineEdit* editor_ = nullptr;
  // An editor whose value list opens as soon as the event loop gets to it, or at its first key.
  mutable QPointer<QLineEdit> listDue_;
  // An editor whose value list the program closed: its edit stays open, whatever window comes up or
  // goes, until the user's next key in it or the user's move elsewhere.
  QPointer<QLineEdit> held_;

 protected:
  // Tab in a cell's editor commits it and leaves the grid. A key that comes before the editor's
  // value list is up goes to the list, as if typed after it came up.
  bool eventFilter(QObject* editor, QEvent* event) override;
  // Selected rows are painted from the grid's selection.
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

 private:
  // Opens the value list due for `editor` while its edit goes on; the list when it is open.
  TDBDropDown* OpenDueList(const QObject* editor) const;
  TDBGrid& grid_;
};

}  // namespace qm::ui
