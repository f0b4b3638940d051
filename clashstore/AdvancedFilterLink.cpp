#include "clashstore/AdvancedFilterLink.h"

#include <utility>

#include "platform/runtime/Error.h"

namespace qm {
namespace {

AdvancedFilterOperations gOps;

Error NotAvailable() { return OwnError(kAppTitle, "Advanced filter not available"); }

}  // namespace

void SetAdvancedFilterOperations(AdvancedFilterOperations ops) { gOps = std::move(ops); }

std::string LinkedGetAdvancedFilter(const std::string& iniFile, const std::string& skipColumn) {
  if (!gOps.literalFilter) throw NotAvailable();
  return gOps.literalFilter(iniFile, skipColumn);
}

std::string LinkedGetAdvancedFilter3() {
  if (!gOps.subQueryFilter) throw NotAvailable();
  return gOps.subQueryFilter();
}

void LinkedFillAdvancedFilterTables(const std::string& iniFile) {
  if (!gOps.fillTables) throw NotAvailable();
  gOps.fillTables(iniFile);
}

}  // namespace qm
