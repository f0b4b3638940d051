#pragma once
#include <QPointer>
#include <QTableWidget>
#include <functional>
#include <string>

#include "platform/ui/Control.h"
#include "platform/ui/Form.h"

namespace qm::ui {

class UniGrid;

// One cell of the grid, as `Cell(row, col)` hands it out.
class GridCell {
 public:
  GridCell(UniGrid& grid, int row, int col) : grid_(grid), row_(row), col_(col) {}
  std::string Text() const;
  void SetText(const std::string& text);

 private:
  UniGrid& grid_;
  int row_, col_;
};

// The pack's grid: rows and columns count from 1, columns carry keys, the caption row shows the
// column captions. Sizes of rows and columns are in twips.
class UniGrid : public QTableWidget, public Control {
 public:
  UniGrid(Form& form, const std::string& name, int index = -1, QWidget* container = nullptr);

  int Rows() const { return rowCount(); }
  int Cols() const { return columnCount(); }
  void SetRows(int rows) { setRowCount(rows); }
  int AddRow();  // the new row's number
  void RemoveRow(int row);
  // Appends a keyed column; its number.
  int AddColumn(const std::string& key, const std::string& caption);
  void RemoveColumn(int col);
  int ColumnByKey(const std::string& key) const;  // 0 when missing
  std::string ColumnKey(int col) const;
  void SetColumnVisible(int col, bool visible);
  double ColWidth(int col) const;
  void SetColWidth(int col, double twips);
  double RowHeight(int row) const;
  void SetRowHeight(int row, double twips);

  GridCell Cell(int row, int col) { return GridCell(*this, row, col); }
  std::string TextMatrix(int row, int col) const;
  void SetTextMatrix(int row, int col, const std::string& text);

  int GridLines() const { return showGrid() ? 1 : 0; }
  void SetGridLines(int lines) { setShowGrid(lines != 0); }

  // The cell's rectangle in twips, left and top measured from the grid's own edges. False for a row
  // or column that does not exist.
  bool CellBoundary(int row, int col, long& left, long& top, long& width, long& height);

  // A cell was chosen (row and column from 1): clicked, or F2 or Enter on the current cell.
  std::function<void(int row, int col)> OnCellClick;
  // `editor` is laid over a cell to edit it in place: Escape and Tab in it hide it and give the focus
  // back to the grid.
  void EditInPlaceWith(QWidget* editor);

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  QPointer<QWidget> cellEditor_;
};

}  // namespace qm::ui
