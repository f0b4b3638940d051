/*
 * Builds a table by moving the document's current rectangle, with y falling towards the bottom of
 * the page. Focus attaches the document, NextRow begins a row, NextCell moves across it, and
 * AddText writes and pushes the row's bottom down. A row's height stays open until the next
 * NextRow or a selection fixes it. The Select methods turn rows and columns into a rectangle, on
 * which Frame and Fill then draw. When NextRow returns false no row was begun, and NewPage
 * provides a fresh area.
 */
#include "reports/CTable.h"

#include <algorithm>
#include <numeric>

#include "platform/runtime/Error.h"
#include "platform/runtime/Number.h"

namespace qm {

pdf::Doc& CTable::Doc() const {
  if (!doc_) throw Error(91, std::string(kAppTitle), "Object variable or With block variable not set");
  return *doc_;
}

void CTable::Focus(pdf::Doc& doc, int columns) {
  // Must come first, as SetRect already reaches the document through Doc().
  doc_ = &doc;
  SetRect(doc.Rect());
  SetColumns(columns);
}

// Reuses the same area and column weights on a new page. Row numbers start again at 0 there, and
// the first row is already begun on return.
void CTable::NewPage() {
  Doc().SetPage(Doc().AddPage());
  SetRect(tableRect_);
  NextRow();
}

void CTable::SetRect(const pdf::PdfRect& rect) {
  Doc().Rect() = rect;
  tableRect_ = Doc().Rect();
  tableTop_ = Doc().Rect().Top();
  tableLeft_ = Doc().Rect().Left();
  tableWidth_ = Doc().Rect().Width();
  tableHeight_ = Doc().Rect().Height();
  rowTop_ = rowBottom_ = tableTop_;
  // The last entry is a spare, so LastRowEntry equals the number of rows whose height is fixed,
  // here 0.
  rowHeights_.assign(1, 0.0);
  row_ = column_ = -1;
}

void CTable::SetColumns(int columns) {
  if (columns <= 0) return;
  weights_.resize(static_cast<size_t>(columns), 0.0);
  // New columns get weight 1 and thus equal shares until Width changes them.
  for (int i = std::max(columns_ - 1, 0); i <= columns - 1; ++i) weights_[static_cast<size_t>(i)] = 1;
  columns_ = columns;
}

void CTable::Width(int column, double weight) {
  if (column >= 0 && column <= columns_ - 1) weights_[static_cast<size_t>(column)] = weight;
}

// A column's width is its share of the total weight: with weights 1, 2, 1 on a table 400 wide,
// column 1 starts 100 from the left edge and is 200 wide.
void CTable::PlaceCell(int column) {
  if (column < 0 || column >= columns_) return;
  const double total = std::accumulate(weights_.begin(), weights_.end(), 0.0);
  const double before = std::accumulate(weights_.begin(), weights_.begin() + column, 0.0);
  auto& r = Doc().Rect();
  r.SetTop(rowTop_);
  r.SetLeft(tableLeft_ + before * tableWidth_ / total);
  r.SetWidth(weights_[static_cast<size_t>(column)] * tableWidth_ / total);
}

void CTable::NextCell() {
  ++column_;
  // Further calls at the end of a row stay in the last column.
  if (column_ >= columns_) column_ = columns_ - 1;
  if (column_ < 0) column_ = 0;
  PlaceCell(column_);
}

// Fixes the height of a row on the first call and returns the stored value afterwards. With the
// top at 700, text down to 680 and an inset of 3, the bottom becomes 677 and the height 23; a
// maximum of 20 would cut it to 20. Row -1, before the first row, gives 0.
double CTable::RowHeight(int row) {
  if (row >= LastRowEntry()) {
    rowHeights_.resize(static_cast<size_t>(row) + 2, 0.0);
    rowBottom_ -= cellInset_;
    const double tableBottom = tableTop_ - tableHeight_;
    if (rowBottom_ < tableBottom) rowBottom_ = tableBottom;
    double h = rowTop_ - rowBottom_;
    if (row > 0 && h < minRowHeight_) h = minRowHeight_;
    if (maxRowHeight_ > 0 && h > maxRowHeight_) h = maxRowHeight_;
    if (row >= 0) rowHeights_[static_cast<size_t>(row)] = h;
  }
  return row >= 0 ? rowHeights_[static_cast<size_t>(row)] : 0;
}

bool CTable::NextRow() {
  // The top is lowered even if the new row turns out not to fit, so after false a repeated call
  // would lower it again.
  rowTop_ -= RowHeight(row_);
  auto& r = Doc().Rect();
  r = tableRect_;
  rowBottom_ = rowTop_;
  r.SetTop(rowTop_);
  if (maxRowHeight_ > 0 && r.Bottom() < rowTop_ - maxRowHeight_) r.SetBottom(rowTop_ - maxRowHeight_);
  // With a minimum height of 12 and an inset of 2, more than 16 must be left.
  const bool fits = r.Height() > minRowHeight_ + 2 * cellInset_;
  if (fits) {
    ++row_;
    column_ = -1;
    rowObjects_.clear();
    truncated_ = false;
  }
  return fits;
}

int CTable::AddText(std::string_view text) {
  const pdf::PdfRect saved = Doc().Rect();
  Doc().Rect().Inset(cellInset_, cellInset_);
  const int id = RememberObject(Doc().AddText(text));
  if (!truncated_) {
    const std::string info = Doc().GetInfo(id, "Characters");
    const double placed = info.empty() ? 0 : Val(info);
    // Fewer characters placed than given means that the cell was too small. The mark stays for the
    // whole row, even if later cells fit.
    if (placed < pdf::Doc::CharCount(text)) truncated_ = true;
  }
  const double b = Doc().Pos().Y - Doc().FontSize();
  // The cell reaching furthest down decides the height of the row.
  if (b < rowBottom_) rowBottom_ = b;
  Doc().Rect() = saved;
  return id;
}

int CTable::RememberObject(int id) {
  rowObjects_.push_back(id);
  return id;
}

// Removes the row's text, lines and fills from the page, but leaves the row number and stored
// heights alone.
void CTable::DeleteLastRow() {
  for (int id : rowObjects_)
    if (id != 0) Doc().Delete(id);
  rowObjects_.clear();
}

void CTable::SelectCells(int column1, int row1, int column2, int row2) {
  if (column1 > column2) std::swap(column1, column2);
  if (row1 > row2) std::swap(row1, row2);
  // Fixes the current row's height first, so that it can be selected as well.
  RowHeight(row_);
  const int last = LastRowEntry();
  if (row1 >= last) row1 = last - 1;
  if (row2 >= last) row2 = last - 1;
  if (row1 < 0) return;
  auto& r = Doc().Rect();
  r = tableRect_;
  const double top = r.Top();
  PlaceCell(column1);
  const double left = r.Left();
  // Placed last because it supplies the right edge; the left edge is then moved out to column1.
  PlaceCell(column2);
  r.SetTop(top);
  r.SetBottom(top);
  r.SetLeft(left);
  // With heights 20, 30, 25 and the top at 700, rows 1 to 2 give a bottom of 625 and a top of 680.
  for (int i = 0; i <= row2; ++i) {
    const double h = rowHeights_[static_cast<size_t>(i)];
    r.SetBottom(r.Bottom() - h);
    if (i < row1) r.SetTop(r.Top() - h);
  }
}

void CTable::SelectTable() { Doc().Rect() = tableRect_; }

void CTable::SelectCell(int column) {
  RowHeight(row_);
  SelectCells(column, row_, column, row_);
}

void CTable::SelectRow(int row) {
  RowHeight(row_);
  SelectCells(0, row, columns_ - 1, row);
}

void CTable::SelectColumn(int column) {
  // Needed before LastRowEntry is read, which counts the current row only once its height is
  // fixed.
  RowHeight(row_);
  SelectCells(column, 0, column, LastRowEntry() - 1);
}

void CTable::Frame(bool top, bool bottom, bool left, bool right) {
  const pdf::PdfRect r = Doc().Rect();
  if (top) RememberObject(Doc().AddLine(r.Left(), r.Top(), r.Right(), r.Top()));
  if (bottom) RememberObject(Doc().AddLine(r.Left(), r.Bottom(), r.Right(), r.Bottom()));
  if (left) RememberObject(Doc().AddLine(r.Left(), r.Top(), r.Left(), r.Bottom()));
  if (right) RememberObject(Doc().AddLine(r.Right(), r.Top(), r.Right(), r.Bottom()));
}

// The fill gets a layer of its own, and colour and layer are then restored so that later text is
// drawn as before.
void CTable::Fill(std::string_view color) {
  const int layer = Doc().Layer();
  const std::string saved = Doc().Color();
  Doc().SetLayer(Doc().LayerCount() + 1);
  Doc().SetColor(color);
  RememberObject(Doc().FillRect());
  Doc().SetColor(saved);
  Doc().SetLayer(layer);
}

}  // namespace qm
