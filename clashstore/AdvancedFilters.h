#pragma once
#include <string>
#include <string_view>
#include <vector>

// The advanced filter of the grid: hidden values of seven clash attributes (options-file sections
// "AdvancedFilter" + filter name, one key per hidden value, "NOT DEFINED" for the empty value), the
// seven filter tables "AdvancedFilter_" + filter name of the working database, and the clash ids of
// a PDS interference report file.
namespace qm {

// The filter names in their fixed order.
const std::vector<std::string>& AdvancedFilterNames();
// The fields of base_clash_table a filter reads: side a and side b ("" when it has one side only).
// False for a name that is no filter (exact compare).
bool AdvancedFilterFields(const std::string& name, std::string& fieldA, std::string& fieldB);

// True for a value that the value lists show as "NOT DEFINED": empty or blanks only (a NULL is
// read as the empty text). Hiding "NOT DEFINED" hides exactly these values, NULL included.
bool IsNotDefinedFilterValue(std::string_view value);

// Drops and re-creates the seven filter tables, empty, each with an index on `name`.
void CreateAdvancedFilterTables();
// Empties the seven tables and fills each from its options-file section (blank iniFile: the
// per-user options file), in one transaction.
void FillAdvancedFilterTables(const std::string& iniFile);

// The condition with the hidden values written as literal lists (blank iniFile: the per-user
// options file); the filter named skipColumn (exact compare) is left out. "" when nothing is
// filtered. The report-file condition always comes from the per-user options file.
std::string GetAdvancedFilter(const std::string& iniFile, const std::string& skipColumn);
// The same condition with sub-queries on the filter tables.
std::string GetAdvancedFilter3();

// The clash ids of the report file as decimal whole-number texts, in file order.
std::vector<std::string> ReadPDSReportFile(const std::string& file);

}  // namespace qm
