#include "platform/workbook/Address.h"

#include <algorithm>

namespace qm::workbook {
namespace {

// One corner: "$A$1", "A", "1"; missing parts are -1.
struct Corner {
  int32_t row = -1, column = -1;
};

bool ParseCorner(std::string_view s, Grid grid, Corner& c) {
  size_t i = 0;
  if (i < s.size() && s[i] == '$') ++i;
  int64_t column = 0;
  const size_t letters = i;
  while (i < s.size() && ((s[i] >= 'A' && s[i] <= 'Z') || (s[i] >= 'a' && s[i] <= 'z'))) {
    column = column * 26 + ((s[i] & ~0x20) - 'A' + 1);
    if (column > grid.columns) return false;
    ++i;
  }
  const bool hasColumn = i > letters;
  bool rowDollar = false;
  if (hasColumn && i < s.size() && s[i] == '$') rowDollar = true, ++i;
  int64_t row = 0;
  const size_t digits = i;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    row = row * 10 + (s[i] - '0');
    if (row > grid.rows) return false;
    ++i;
  }
  const bool hasRow = i > digits;
  if (i != s.size() || (!hasColumn && !hasRow) || (rowDollar && !hasRow) || (hasRow && row == 0)) return false;
  c.column = hasColumn ? static_cast<int32_t>(column - 1) : -1;
  c.row = hasRow ? static_cast<int32_t>(row - 1) : -1;
  return true;
}

}  // namespace

std::optional<Area> ParseA1(std::string_view text, Grid grid) {
  size_t colon = text.find(':');
  std::string_view first = text.substr(0, colon);
  std::string_view second = colon == std::string_view::npos ? first : text.substr(colon + 1);
  Corner a, b;
  if (!ParseCorner(first, grid, a) || !ParseCorner(second, grid, b)) return std::nullopt;
  bool single = colon == std::string_view::npos;
  Area r;
  if (a.row >= 0 && a.column >= 0 && b.row >= 0 && b.column >= 0) {
    r = {std::min(a.row, b.row), std::min(a.column, b.column), std::max(a.row, b.row), std::max(a.column, b.column)};
  } else if (!single && a.row < 0 && b.row < 0) {  // "A:F"
    r = {0, std::min(a.column, b.column), grid.rows - 1, std::max(a.column, b.column)};
  } else if (!single && a.column < 0 && b.column < 0) {  // "7:9"
    r = {std::min(a.row, b.row), 0, std::max(a.row, b.row), grid.columns - 1};
  } else {
    return std::nullopt;
  }
  return r;
}

std::string ColumnLetters(int32_t column) {
  std::string s;
  for (int64_t n = static_cast<int64_t>(column) + 1; n > 0; n = (n - 1) / 26)
    s.insert(s.begin(), static_cast<char>('A' + (n - 1) % 26));
  return s;
}

std::string A1Address(const Area& a, Grid grid, bool rowAbsolute, bool columnAbsolute) {
  const std::string r = rowAbsolute ? "$" : "", d = columnAbsolute ? "$" : "";
  bool wholeColumns = a.firstRow == 0 && a.lastRow == grid.rows - 1;
  bool wholeRows = a.firstColumn == 0 && a.lastColumn == grid.columns - 1;
  if (wholeColumns && !wholeRows) return d + ColumnLetters(a.firstColumn) + ":" + d + ColumnLetters(a.lastColumn);
  if (wholeRows && !wholeColumns) return r + std::to_string(a.firstRow + 1) + ":" + r + std::to_string(a.lastRow + 1);
  auto corner = [&](int32_t row, int32_t column) { return d + ColumnLetters(column) + r + std::to_string(row + 1); };
  std::string s = corner(a.firstRow, a.firstColumn);
  if (a.lastRow != a.firstRow || a.lastColumn != a.firstColumn) s += ":" + corner(a.lastRow, a.lastColumn);
  return s;
}

}  // namespace qm::workbook
