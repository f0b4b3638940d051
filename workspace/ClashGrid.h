#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/ColumnWidth.h"
#include "core/DisciplineColour.h"
#include "platform/ado/Ado.h"

// The decisions of the main window's clash grid, without a window: column set-up, the count
// caption, the grid filter composed from the filter bar, the value-list queries, the sorts and the
// window layout (all lengths in twips).
namespace qm {

// Typing in the filter bar applies the filter once the keys pause this long (also on Enter and on
// leaving the cell), so that each key costs next to nothing however many clashes are loaded.
inline constexpr int kFilterTypingPauseMs = 400;
inline constexpr const char* kGroupByHint = "Drag a column header here to group by that column";

// How one grid column is set up from its name, the read-only mode and the stored layout.
struct ColumnSetup {
  bool locked = true;
  bool editDropDown = false;  // its cells open the value list for editing
  bool dropDown = false;      // the value list attached (filter cell button)
  bool bold = false;          // "*_structure"
  bool fetchStyle = false;    // "*discipline*": discipline colours
  int order = -1;             // display position, -1 to leave it
  bool restoreFilter = false;
  std::string filterText;
};
ColumnSetup SetupColumn(const std::string& name, bool readOnly, const std::string& storedOrder,
                        const std::string& storedFilter, int columnCount);

// The caption line: totals, and the filtered part only when the filtered count differs.
std::string ClashCountCaption(int64_t total, int64_t approved, int64_t filtered, int64_t filteredApproved);

// One filter cell: the column's name, its text as typed and its field's type.
struct FilterCell {
  std::string name;
  std::string text;
  ado::DataType type = ado::adVarWChar;
};
// The grid filter of all filter cells, in collection order, joined with " AND ". Quotes in a text
// are doubled; a text for a field that is not of a text type that holds "#" raises 3001 like a
// filter the recordset refuses.
std::string ComposeGridFilter(const std::vector<FilterCell>& cells);

// The query of a value-list fill for the column `name` (field `field` of table `table`).
// `gridFilter` is the grid filter as SQL; `filterBar` true when the list opens from the filter bar.
std::string ValueListQuery(const std::string& name, const std::string& field, const std::string& table,
                           const std::string& gridFilter, bool filterBar, const std::string& clashTable);
// True when a value list may be filled again: at least one whole second since the last fill
// (seconds of the clock; lastFill < 0 when there was none).
bool ValueListFillDue(int64_t lastFillSecond, int64_t nowSecond);
// The clock of the value-list spacing, in whole seconds; tests replace it.
extern std::function<int64_t()> gValueListClock;

// The sort after a click on the header of `name`: ascending unless already sorted so.
std::string HeaderClickSort(const std::string& currentSort, const std::string& name);
// The sort of the grouped fields in the grouping area's order; "" when none.
std::string GroupingSort(const std::vector<std::string>& fields);

// The window layout for the window's current outer size.
struct LayoutInput {
  double width = 0, height = 0;            // outer size
  double frameWidth = 0, frameHeight = 0;  // outer minus inner size
  double twipsPerPixel = 15;
  double toolbarHeight = 0;
  double logHeight = 0;
  bool eventWindow = false;
};
struct LayoutResult {
  double width = 0, height = 0;  // the window's size after the minimum
  double gridTop = 0, gridLeft = 0, gridWidth = 0, gridHeight = 0;
  bool logVisible = false;
  double logTop = 0, logLeft = 0, logWidth = 0;
};
inline constexpr double kMinWindowWidth = 10000;
inline constexpr int kMinWindowHeightPixels = 480;
LayoutResult ComputeLayout(const LayoutInput& in);

}  // namespace qm
