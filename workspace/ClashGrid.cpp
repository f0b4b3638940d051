/*
 * Works out what the clash grid shows and asks for, as strings and small structs computed from the
 * arguments; the replaceable gValueListClock is the one piece of shared state. Filter text takes
 * two forms here: ComposeGridFilter writes the recordset's filter syntax, while ValueListQuery
 * expects a filter that is already SQL and places it in its WHERE clause.
 */
#include "workspace/ClashGrid.h"

#include <algorithm>
#include <chrono>

#include "core/RegionalFormat.h"
#include "platform/ado/Filter.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Like.h"
#include "platform/runtime/Number.h"
#include "platform/runtime/Text.h"

namespace qm {

namespace {
std::string ReplaceEvery(std::string s, char what, const std::string& with) {
  std::string out;
  for (char c : s) {
    if (c == what) out += with;
    else out += c;
  }
  return out;
}
}  // namespace

ColumnSetup SetupColumn(const std::string& name, bool readOnly, const std::string& storedOrder,
                        const std::string& storedFilter, int columnCount) {
  ColumnSetup s;
  // Only action_discipline can be edited, and only outside read-only mode.
  s.locked = !(name == "action_discipline" && !readOnly);
  s.editDropDown = !s.locked;
  s.dropDown = name != "recent_review_date";
  // The order of the tests matters for discipline_structure, which fits both patterns: it becomes
  // bold and gets no discipline colours.
  if (Like(name, "*_structure")) s.bold = true;
  else if (Like(name, "*discipline*")) s.fetchStyle = true;
  const std::string order(TrimSpaces(storedOrder));
  if (auto v = ParseNumber(order)) {
    // The rounded value is checked again: with 5 columns, 4.6 passes this test but rounds to 5, so
    // the order falls back to -1.
    if (*v >= 0 && *v < columnCount) s.order = static_cast<int>(RoundHalfEven(*v));
    if (s.order >= columnCount) s.order = -1;
  }
  if (name != "status" && !TrimSpaces(storedFilter).empty()) {
    s.restoreFilter = true;
    s.filterText = storedFilter;
  }
  return s;
}

std::string ClashCountCaption(int64_t total, int64_t approved, int64_t filtered, int64_t filteredApproved) {
  // Held at 0 should the approved count exceed the total.
  const int64_t unapproved = std::max<int64_t>(total - approved, 0);
  const int64_t filteredUnapproved = std::max<int64_t>(filtered - filteredApproved, 0);
  std::string caption = "Total: " + std::to_string(total) + " clashes (approved: " + std::to_string(approved) +
                        "; unapproved: " + std::to_string(unapproved) + ")";
  if (filtered != total)
    caption += "; Filtered: " + std::to_string(filtered) + " clashes (approved: " + std::to_string(filteredApproved) +
               "; unapproved: " + std::to_string(filteredUnapproved) + ")";
  return caption;
}

std::string ComposeGridFilter(const std::vector<FilterCell>& cells) {
  std::string filter;
  for (const FilterCell& c : cells) {
    if (c.text.empty()) continue;
    std::string clause;
    if (UCase(c.text) == "NULL") {
      clause = c.name + " = NULL";
    } else {
      std::string t = ReplaceEvery(c.text, '*', "%");
      // A lone wildcard restricts nothing, so the cell adds no clause.
      if (TrimSpaces(t) == "%") continue;
      if (ado::IsTextDataType(c.type)) {
        // An ADO filter accepts a leading wildcard only together with a trailing one, so "*pipe"
        // ends up as LIKE '%pipe%'.
        if (t.front() == '%' && t.back() != '%') t += "%";
        clause = c.name + " LIKE '" + ReplaceEvery(t, '\'', "''") + "'";
      } else {
        // A "#" would end the value and let the rest read as more of the filter.
        if (t.find('#') != std::string::npos)
          throw Error(3001, "ADODB.Recordset",
                      "Arguments are of the wrong type, are out of acceptable range, or are in conflict with one "
                      "another.");
        clause = c.name + " = #" + t + "#";
      }
    }
    filter += (filter.empty() ? "" : " AND ") + clause;
  }
  return filter;
}

std::string ValueListQuery(const std::string& name, const std::string& field, const std::string& table,
                           const std::string& gridFilter, bool filterBar, const std::string& clashTable) {
  if (name == "action_discipline" && !filterBar) return "SELECT DISTINCT [discipline_name] FROM [pdtable_111];";
  const std::string w = (!TrimSpaces(gridFilter).empty() && filterBar) ? " WHERE (" + gridFilter + ")" : "";
  // Null and empty values share the single entry NULL, the word that ComposeGridFilter turns into
  // "= NULL".
  const std::string values = "SELECT DISTINCT IIF([" + field + "] IS NULL OR LEN([" + field + "])=0, 'NULL', [" +
                             field + "]) AS [" + field + "] FROM [" + table + "]" + w + ";";
  // Adds the disciplines of both sides between asterisks; ComposeGridFilter turns an entry such as
  // *Piping* into LIKE '%Piping%'. UNION drops duplicates.
  if (name == "discipline_structure")
    return "SELECT DISTINCT '*' & discipline_a & '*' FROM [" + clashTable + "]" + w +
           " UNION SELECT DISTINCT '*' & discipline_b & '*' FROM [" + clashTable + "] " + w + " UNION " + values;
  return values;
}

// Compares whole seconds: after a fill at 10, a call at 10 is refused and one at 11 is allowed.
bool ValueListFillDue(int64_t lastFillSecond, int64_t nowSecond) {
  return lastFillSecond < 0 || nowSecond - lastFillSecond >= 1;
}

std::function<int64_t()> gValueListClock = [] {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
};

// The result replaces the whole sort: "status ASC" gives "status DESC", and both that and an empty
// sort give "status ASC".
std::string HeaderClickSort(const std::string& currentSort, const std::string& name) {
  return currentSort.find(name + " ASC") == std::string::npos ? name + " ASC" : name + " DESC";
}

std::string GroupingSort(const std::vector<std::string>& fields) {
  std::string sort;
  for (const std::string& f : fields) sort += (sort.empty() ? "[" : ", [") + f + "]";
  return sort;
}

LayoutResult ComputeLayout(const LayoutInput& in) {
  LayoutResult r;
  r.width = std::max(in.width, kMinWindowWidth);
  r.height = std::max(in.height, kMinWindowHeightPixels * in.twipsPerPixel);
  const double innerWidth = r.width - in.frameWidth, innerHeight = r.height - in.frameHeight;
  r.gridTop = in.toolbarHeight;
  r.gridLeft = 105;
  r.gridWidth = innerWidth - 210;
  r.logVisible = in.eventWindow;
  if (in.eventWindow) {
    // The log is placed from the bottom up and the grid takes the rest. With inner height 11400,
    // log 2000 and toolbar 800, logTop is 9295 and gridHeight 8390, which leaves 105 between them.
    r.logTop = innerHeight - in.logHeight - 105;
    r.logLeft = 105;
    r.logWidth = innerWidth - 210;
    r.gridHeight = r.logTop - in.toolbarHeight - 105;
  } else {
    // Without the log a fixed 950 comes off the outer height, so frameHeight plays no part here.
    r.gridHeight = r.height - r.gridTop - 950;
  }
  return r;
}

}  // namespace qm
