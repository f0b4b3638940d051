#pragma once
#include <cstddef>
#include <string_view>

// The grid table `clashes` of the working database: the rows of base_clash_table that pass the
// filters kept in ClashTableOptions, component descriptions split at the separator, coordinates
// also shifted into the design-volume system when its centre is set.
namespace qm {

// From this length on (in characters) the advanced filter goes into the statement as the
// sub-query condition over the filter tables instead of its literal text.
inline constexpr size_t kAdvancedFilterTableLength = 60000;

// Writes status, action, review comment, review date and action discipline of `clashes` back into
// base_clash_table. Nothing when `clashes` does not exist (or the connection is closed).
void SaveClashTable();

// Builds `clashes` from scratch out of base_clash_table, pdtable_134 and the filter tables, with
// the options of ClashTableOptions, after saving the review columns of the old one.
void CreateClashTable();

// Length of a text in characters, as the system counts it.
size_t TextLength(std::string_view text);

}  // namespace qm
