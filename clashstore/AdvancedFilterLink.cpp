#include "clashstore/AdvancedFilterLink.h"

#include <utility>

#include "clashstore/AdvancedFilters.h"

namespace qm {
namespace {

AdvancedFilterOperations gOps;

}  // namespace

void SetAdvancedFilterOperations(AdvancedFilterOperations ops) { gOps = std::move(ops); }

std::string LinkedGetAdvancedFilter(const std::string& iniFile, const std::string& skipColumn) {
  return gOps.literalFilter ? gOps.literalFilter(iniFile, skipColumn) : GetAdvancedFilter(iniFile, skipColumn);
}

std::string LinkedGetAdvancedFilter3() { return gOps.subQueryFilter ? gOps.subQueryFilter() : GetAdvancedFilter3(); }

void LinkedFillAdvancedFilterTables(const std::string& iniFile) {
  if (gOps.fillTables) gOps.fillTables(iniFile);
  else FillAdvancedFilterTables(iniFile);
}

}  // namespace qm
