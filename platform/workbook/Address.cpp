/*
 * Converts between A1 text and zero-based areas, and rewrites the references in a formula that
 * moves. ParseA1 splits at the colon, has ParseCorner read each side, and tells cells, whole
 * columns and whole rows apart by which parts are missing. A1Address goes the other way through
 * ColumnLetters. ShiftFormula scans a formula once, copying quoted runs and punctuation unchanged
 * and testing each word with CellWord. Rows and columns count from one in text and from zero
 * everywhere else.
 */
#include "platform/workbook/Address.h"

#include <algorithm>

namespace qm::workbook {
namespace {

// One corner: "$A$1", "A", "1"; missing parts are -1.
struct Corner {
  int32_t row = -1, column = -1;
};

// Letters are read as base 26 with A as 1, so "AB" gives 1 * 26 + 2 = 28 and is stored as 27. Both
// loops check the grid limit after each character, so even a very long text cannot overflow the
// totals. The corner is written only on success.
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
  // Refuses leftover characters, a corner with neither part, a dollar without its row ("A$") and
  // row 0.
  if (i != s.size() || (!hasColumn && !hasRow) || (rowDollar && !hasRow) || (hasRow && row == 0)) return false;
  c.column = hasColumn ? static_cast<int32_t>(column - 1) : -1;
  c.row = hasRow ? static_cast<int32_t>(row - 1) : -1;
  return true;
}

}  // namespace

std::optional<Area> ParseA1(std::string_view text, Grid grid) {
  size_t colon = text.find(':');
  std::string_view first = text.substr(0, colon);
  // Without a colon both corners are the same text, so one cell becomes an area of one. A second
  // colon stays in this half and makes ParseCorner fail.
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
    // A lone "A" or "7" ends here, as does a mixed pair such as "A1:B".
    return std::nullopt;
  }
  return r;
}

std::string ColumnLetters(int32_t column) {
  std::string s;
  // There is no zero digit in column letters, hence the n - 1 in both places: column 27 starts
  // with n = 28, gives 'B', then n = 1 gives 'A', so "AB". The 64-bit n keeps the + 1 from
  // overflowing, and a negative column gives an empty string.
  for (int64_t n = static_cast<int64_t>(column) + 1; n > 0; n = (n - 1) / 26)
    s.insert(s.begin(), static_cast<char>('A' + (n - 1) % 26));
  return s;
}

std::string A1Address(const Area& a, Grid grid, bool rowAbsolute, bool columnAbsolute) {
  const std::string r = rowAbsolute ? "$" : "", d = columnAbsolute ? "$" : "";
  // An area covering the entire grid sets both flags, so neither short form applies and it is
  // written by its corners.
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

namespace qm::workbook {
namespace {

// The dollar keeps "$B$7" in one word. Bytes from 0x80 up keep a UTF-8 name whole, so that an
// ASCII tail such as "A1" is not taken for a cell.
bool IsNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
         c == '$' || static_cast<unsigned char>(c) >= 0x80;
}

// "$B7", "b$7": the cell the word names, with its absolute parts; false for any other word.
bool CellWord(std::string_view w, Grid grid, int64_t& row, bool& rowAbs, int64_t& column, bool& columnAbs) {
  size_t i = 0;
  columnAbs = i < w.size() && w[i] == '$';
  if (columnAbs) ++i;
  const size_t letters = i;
  column = 0;
  while (i < w.size() && ((w[i] >= 'A' && w[i] <= 'Z') || (w[i] >= 'a' && w[i] <= 'z'))) {
    column = column * 26 + ((w[i] & ~0x20) - 'A' + 1);
    // A fourth letter rules out a cell and also keeps the column total small.
    if (i - letters >= 3) return false;
    ++i;
  }
  if (i == letters) return false;
  rowAbs = i < w.size() && w[i] == '$';
  if (rowAbs) ++i;
  const size_t digits = i;
  row = 0;
  while (i < w.size() && w[i] >= '0' && w[i] <= '9' && i - digits < 8) row = row * 10 + (w[i++] - '0');
  // The digit loop stops after eight, so a longer number leaves characters unread and is refused
  // here.
  if (i == digits || i != w.size() || row == 0 || column > grid.columns || row > grid.rows) return false;
  --row, --column;
  return true;
}

}  // namespace

std::string ShiftFormula(std::string_view f, int32_t rows, int32_t columns, Grid grid) {
  std::string out;
  out.reserve(f.size());
  for (size_t i = 0; i < f.size();) {
    const char c = f[i];
    if (c == '"' || c == '\'') {  // a text, or a sheet name in quotes; doubled quotes stay inside
      // A doubled quote is skipped as a pair; the loop stops on a single one, or at the end of the
      // formula if the quote is never closed. The min below keeps that last case within the text.
      size_t j = i + 1;
      while (j < f.size() && !(f[j] == c && (j + 1 >= f.size() || f[j + 1] != c))) j += f[j] == c ? 2 : 1;
      j = std::min(j + 1, f.size());
      out.append(f.substr(i, j - i));
      i = j;
      continue;
    }
    if (!IsNameChar(c)) {
      out += c;
      ++i;
      continue;
    }
    size_t j = i;
    while (j < f.size() && IsNameChar(f[j])) ++j;
    std::string_view word = f.substr(i, j - i);
    int64_t row = 0, column = 0;
    bool rowAbs = false, columnAbs = false;
    // A function name is followed by "(", a defined name has more than three letters.
    const bool call = j < f.size() && f[j] == '(';
    if (!call && CellWord(word, grid, row, rowAbs, column, columnAbs)) {
      if (!rowAbs) row += rows;
      if (!columnAbs) column += columns;
      // Only relative parts have moved by now: "b$7" shifted by 2 rows and 1 column comes out as
      // "C$7", while "A1" shifted by -1 row has row -1 and becomes "#REF!".
      if (row < 0 || row >= grid.rows || column < 0 || column >= grid.columns) {
        out += "#REF!";
      } else {
        out += (columnAbs ? "$" : "") + ColumnLetters(static_cast<int32_t>(column)) + (rowAbs ? "$" : "") +
               std::to_string(row + 1);
      }
    } else {
      out.append(word);
    }
    i = j;
  }
  return out;
}

}  // namespace qm::workbook
