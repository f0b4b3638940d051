#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/workbook/Workbook.h"

// A1 addresses on a grid of `rows` x `columns` cells: "B7", "$B$7", "A6:F6", "A:F" (whole columns),
// "7:9" (whole rows); letters in either case, the corners in either order.
namespace qm::workbook {

struct Grid {
  int32_t rows = kPackageRows;
  int32_t columns = kPackageColumns;
};

// The area the text names, none when it is no address on the grid.
std::optional<Area> ParseA1(std::string_view text, Grid grid);
// "A" for column 0, "AB" for 27.
std::string ColumnLetters(int32_t column);
// The address of an area: "$A$1", "$A$1:$F$6", whole columns "$E:$E", whole rows "$7:$9"; rows and
// columns without their "$" when not absolute.
std::string A1Address(const Area& area, Grid grid, bool rowAbsolute = true, bool columnAbsolute = true);

// A formula moved by rows and columns, as a copy pastes it: its relative cell references move,
// absolute parts ("$B", "$7") stay, texts and sheet names in quotes are left alone; a reference that
// would leave the grid becomes "#REF!".
std::string ShiftFormula(std::string_view formula, int32_t rows, int32_t columns, Grid grid);

}  // namespace qm::workbook
