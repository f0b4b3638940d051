#pragma once
#include <functional>
#include <string>

// The three advanced-filter operations the grid table needs (the literal-list condition, the
// sub-query condition over the filter tables, and the refill of those tables from the options
// file). They belong to the module of the filter tables; until it is linked into the clash store
// they are reached through this link, and each raises "Advanced filter not available" while unset.
namespace qm {

struct AdvancedFilterOperations {
  std::function<std::string(const std::string& iniFile, const std::string& skipColumn)> literalFilter;
  std::function<std::string()> subQueryFilter;
  std::function<void(const std::string& iniFile)> fillTables;
};

void SetAdvancedFilterOperations(AdvancedFilterOperations ops);

std::string LinkedGetAdvancedFilter(const std::string& iniFile, const std::string& skipColumn);
std::string LinkedGetAdvancedFilter3();
void LinkedFillAdvancedFilterTables(const std::string& iniFile);

}  // namespace qm
