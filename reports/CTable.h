#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/pdf/Doc.h"

namespace qm {

// Lays out a table on a page of a PDF document: moves the document's rectangle from cell to cell,
// measures how far down each row's text reached, and frames and fills selected cells. It keeps the
// ids of the objects added to the current row so that they can be deleted again. It only refers
// to the document; the caller owns it.
class CTable {
 public:
  double MinRowHeight() const { return minRowHeight_; }
  void SetMinRowHeight(double v) { minRowHeight_ = v; }
  double MaxRowHeight() const { return maxRowHeight_; }
  void SetMaxRowHeight(double v) { maxRowHeight_ = v; }
  double CellInset() const { return cellInset_; }
  void SetCellInset(double v) { cellInset_ = v; }

  void Focus(pdf::Doc& doc, int columns);
  void NewPage();
  void SetRect(const pdf::PdfRect& rect);
  void SetColumns(int columns);
  int Row() const { return row_; }
  int Column() const { return column_; }
  bool RowTruncated() const { return truncated_; }
  void Width(int column, double weight);
  void NextCell();
  bool NextRow();
  int AddText(std::string_view text);
  void SelectTable();
  void SelectCell(int column);
  void SelectRow(int row);
  void SelectColumn(int column);
  void SelectCells(int column1, int row1, int column2, int row2);
  void Frame(bool top, bool bottom, bool left, bool right);
  void Fill(std::string_view color);
  void DeleteLastRow();

 private:
  // The attached document; raises error 91 before Focus.
  pdf::Doc& Doc() const;
  double RowHeight(int row);
  void PlaceCell(int column);
  int RememberObject(int id);
  int LastRowEntry() const { return static_cast<int>(rowHeights_.size()) - 1; }

  double minRowHeight_ = 0;
  double maxRowHeight_ = 0;
  double cellInset_ = 0;
  pdf::Doc* doc_ = nullptr;
  pdf::PdfRect tableRect_;
  double tableTop_ = 0, tableLeft_ = 0, tableWidth_ = 0, tableHeight_ = 0;
  double rowTop_ = 0;
  double rowBottom_ = 0;
  std::vector<double> rowHeights_;
  int column_ = 0;  // -1 once a table area is set
  int row_ = 0;
  int columns_ = 0;
  std::vector<double> weights_;
  std::vector<int> rowObjects_;
  bool truncated_ = false;
};

}  // namespace qm
