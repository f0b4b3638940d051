/*
 * Keeps a sheet's cells in a sparse ordered map and a workbook's styles in a table that cells
 * refer to by index, and estimates row heights and column widths from fonts. Put and UsedArea
 * share a cached used area: Put widens it as cells arrive and marks it stale on removal, and
 * UsedArea rebuilds it on the next request. RowHeight joins the two stores, looking up the style
 * of each cell in the row.
 */
#include "platform/workbook/Workbook.h"

#include <algorithm>
#include <cmath>

#include "platform/runtime/Text.h"

namespace qm::workbook {

std::string ValidUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t pos = 0; pos < s.size();) AppendUtf8(out, NextCodePoint(s, pos));
  return out;
}

const Cell* Sheet::Find(int32_t row, int32_t column) const {
  auto it = cells_.find({row, column});
  return it == cells_.end() ? nullptr : &it->second;
}

// Storing a cell with no value, style or formula removes the entry, while a blank cell with a
// style is kept and counts towards the used area. Removal may shrink the area, which cannot be
// worked out from the old bounds, so it only sets the stale flag.
void Sheet::Put(int32_t row, int32_t column, Cell cell) {
  const bool empty = std::holds_alternative<std::monostate>(cell.value) && cell.style == 0 && cell.formula.empty();
  if (empty) {
    if (cells_.erase({row, column})) usedStale_ = true;
    return;
  }
  cells_[{row, column}] = std::move(cell);
  // UsedArea will rescan all cells anyway, so widening old bounds would be wasted.
  if (usedStale_) return;
  if (!used_) {
    used_ = Area{row, column, row, column};
  } else {
    used_->firstRow = std::min(used_->firstRow, row);
    used_->lastRow = std::max(used_->lastRow, row);
    used_->firstColumn = std::min(used_->firstColumn, column);
    used_->lastColumn = std::max(used_->lastColumn, column);
  }
}

// Even on a const sheet this may rewrite the cached area. The result is empty when there are no
// cells.
std::optional<Area> Sheet::UsedArea() const {
  if (usedStale_) {
    used_.reset();
    for (const auto& [at, cell] : cells_) {
      if (!used_) {
        used_ = Area{at.first, at.second, at.first, at.second};
        continue;
      }
      used_->lastRow = std::max(used_->lastRow, at.first);  // cells come in row order
      used_->firstColumn = std::min(used_->firstColumn, at.second);
      used_->lastColumn = std::max(used_->lastColumn, at.second);
    }
    usedStale_ = false;
  }
  return used_;
}

// A height set for the row itself wins over the one that runs to the end of the sheet.
std::optional<double> Sheet::ExplicitRowHeight(int32_t row) const {
  if (auto it = rowHeights.find(row); it != rowHeights.end()) return it->second;
  if (heightToEnd && row >= heightToEnd->first) return heightToEnd->height;
  return std::nullopt;
}

// Equal styles share one index, and new ones are appended, so indexes already held by cells stay
// valid.
uint32_t Workbook::StyleIndex(const Style& style) {
  auto it = std::find(styles_.begin(), styles_.end(), style);
  if (it != styles_.end()) return static_cast<uint32_t>(it - styles_.begin());
  styles_.push_back(style);
  return static_cast<uint32_t>(styles_.size() - 1);
}

// An unknown index falls back to style 0, so the table must hold at least one style.
const Style& Workbook::StyleAt(uint32_t index) const { return index < styles_.size() ? styles_[index] : styles_[0]; }

bool IsValidSheetName(std::string_view name) {
  // The limit counts UTF-16 units, so a character outside the basic plane uses two of the 31.
  if (name.empty() || Utf8ToUtf16(name).size() > 31 || name.front() == '\'' || name.back() == '\'') return false;
  return name.find_first_of(":\\/?*[]") == std::string_view::npos;
}

double AutomaticRowHeight(double largestFontSize) {
  // A line of the default font family at 96 dpi, in whole pixels of 0.75 points.
  double size = std::max(largestFontSize, kDefaultFontSize);
  // For size 20: 25.8 / 0.75 = 34.4, rounded up to 35 pixels, gives 26.25 points. The tiny
  // subtraction stops floating-point noise from adding a pixel to an exact fit.
  double height = std::ceil(size * 1.29 / 0.75 - 1e-9) * 0.75;
  return std::max(height, kDefaultRowHeight);
}

double RowHeight(const Workbook& book, const Sheet& sheet, int32_t row) {
  if (auto h = sheet.ExplicitRowHeight(row)) return *h;
  double largest = kDefaultFontSize;
  const auto& cells = sheet.Cells();
  // Keys sort by row, then column, so the walk starts at the row's first cell and touches no other
  // row.
  for (auto it = cells.lower_bound({row, 0}); it != cells.end() && it->first.first == row; ++it)
    largest = std::max(largest, book.StyleAt(it->second.style).fontSize);
  return AutomaticRowHeight(largest);
}

namespace {

// Advance widths of the printable ASCII characters (" " to "~") in the default font, in 1/2048 em.
constexpr uint16_t kAdvance[95] = {
    463,  544,  821,  1018, 1038, 1464, 1397, 452,  621,  621,  1018, 1018, 511,  627,  517,  791,  1038, 1038, 1038,
    1038, 1038, 1038, 1038, 1038, 1038, 1038, 548,  548,  1018, 1018, 1018, 941,  1823, 1185, 1114, 1092, 1260, 1000,
    941,  1292, 1276, 516,  653,  1064, 861,  1751, 1322, 1356, 1058, 1378, 1112, 941,  998,  1314, 1162, 1822, 1063,
    998,  959,  627,  791,  627,  1018, 1018, 589,  981,  1076, 866,  1076, 1019, 625,  964,  1076, 470,  490,  931,
    470,  1636, 1076, 1080, 1076, 1076, 714,  801,  686,  1076, 925,  1464, 887,  927,  809,  635,  943,  635,  1018};

}  // namespace

double FittingColumnWidth(std::string_view text, double fontSize, bool bold) {
  // Pixels at 96 dpi; a column's unit is the width of a digit of the default font (7 pixels), and
  // the column keeps padding of its own on top.
  double widest = 0, line = 0;
  for (size_t pos = 0; pos < text.size();) {
    char32_t c = NextCodePoint(text, pos);
    if (c == '\n' || c == '\r') {
      widest = std::max(widest, line);
      line = 0;
      continue;
    }
    // Characters outside printable ASCII count as wide as a digit.
    line += c >= 0x20 && c <= 0x7E ? kAdvance[c - 0x20] : 1038;
  }
  // The last line has no break after it, so it is compared here. "12" at 11 points, not bold, is
  // 2076 / 2048 * 11 * 96 / 72 = 14.87 pixels; one more pixel, divided by 7 and rounded up to
  // hundredths, gives 2.27.
  double pixels = std::max(widest, line) / 2048.0 * fontSize * 96 / 72 * (bold ? 1.05 : 1.0);
  double width = std::ceil((pixels + 1) / 7 * 100 - 1e-9) / 100;
  return std::min(width, 255.0);
}

}  // namespace qm::workbook
