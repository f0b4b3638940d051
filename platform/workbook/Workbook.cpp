#include "platform/workbook/Workbook.h"

#include <algorithm>
#include <cmath>

#include "platform/runtime/Text.h"

namespace qm::workbook {

const Cell* Sheet::Find(int32_t row, int32_t column) const {
  auto it = cells_.find({row, column});
  return it == cells_.end() ? nullptr : &it->second;
}

void Sheet::Put(int32_t row, int32_t column, Cell cell) {
  const bool empty = std::holds_alternative<std::monostate>(cell.value) && cell.style == 0;
  if (empty) {
    if (cells_.erase({row, column})) usedStale_ = true;
    return;
  }
  cells_[{row, column}] = std::move(cell);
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

std::optional<double> Sheet::ExplicitRowHeight(int32_t row) const {
  if (auto it = rowHeights.find(row); it != rowHeights.end()) return it->second;
  if (heightToEnd && row >= heightToEnd->first) return heightToEnd->height;
  return std::nullopt;
}

uint32_t Workbook::StyleIndex(const Style& style) {
  auto it = std::find(styles_.begin(), styles_.end(), style);
  if (it != styles_.end()) return static_cast<uint32_t>(it - styles_.begin());
  styles_.push_back(style);
  return static_cast<uint32_t>(styles_.size() - 1);
}

const Style& Workbook::StyleAt(uint32_t index) const { return index < styles_.size() ? styles_[index] : styles_[0]; }

bool IsValidSheetName(std::string_view name) {
  if (name.empty() || Utf8ToUtf16(name).size() > 31 || name.front() == '\'' || name.back() == '\'') return false;
  return name.find_first_of(":\\/?*[]") == std::string_view::npos;
}

double AutomaticRowHeight(double largestFontSize) {
  // A line of the default font family at 96 dpi, in whole pixels of 0.75 points.
  double size = std::max(largestFontSize, kDefaultFontSize);
  double height = std::ceil(size * 1.29 / 0.75 - 1e-9) * 0.75;
  return std::max(height, kDefaultRowHeight);
}

double RowHeight(const Workbook& book, const Sheet& sheet, int32_t row) {
  if (auto h = sheet.ExplicitRowHeight(row)) return *h;
  double largest = kDefaultFontSize;
  const auto& cells = sheet.Cells();
  for (auto it = cells.lower_bound({row, 0}); it != cells.end() && it->first.first == row; ++it)
    largest = std::max(largest, book.StyleAt(it->second.style).fontSize);
  return AutomaticRowHeight(largest);
}

double FittingColumnWidth(std::string_view text, double fontSize, bool bold) {
  // Pixel widths of the default font at its default size; a column's unit is the width of a digit
  // (7 pixels) and a column has 5 pixels of padding.
  auto pixels = [](char32_t c) -> double {
    if (c == 'i' || c == 'l' || c == 'j' || c == '\'' || c == '|' || c == '!' || c == '.' || c == ',' || c == ':' ||
        c == ';' || c == 'I')
      return 3;
    if (c == 'f' || c == 't' || c == 'r' || c == ' ' || c == '(' || c == ')' || c == '[' || c == ']' || c == '-')
      return 4;
    if (c == 's' || c == 'c' || c == 'z' || c == '"' || c == '*' || c == '/' || c == '\\' || c == 'J') return 5;
    if (c == 'm' || c == 'w' || c == 'M' || c == 'W' || c == '@' || c == '%') return 11;
    if (c >= 'a' && c <= 'z') return 6;
    if (c >= 'A' && c <= 'Z') return 8;
    return 7;
  };
  double widest = 0, line = 0;
  for (size_t pos = 0; pos < text.size();) {
    char32_t c = NextCodePoint(text, pos);
    if (c == '\n' || c == '\r') {
      widest = std::max(widest, line);
      line = 0;
      continue;
    }
    line += pixels(c);
  }
  widest = std::max(widest, line) * fontSize / kDefaultFontSize * (bold ? 1.07 : 1.0);
  double width = std::ceil((widest + 5) / 7 * 100 - 1e-9) / 100;
  return std::min(width, 255.0);
}

}  // namespace qm::workbook
