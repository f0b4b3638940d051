#pragma once
#include <cstdint>
#include <string>

#include "platform/ado/Recordset.h"

// What the rest of the system reads of the open project's clash data in the working database: the
// grid recordset, the counts of the status bar, the coordinate range and the grid filter as SQL.
namespace qm {

// Rebuilds `clashes` when one of the options it is built with changed (or it is missing) and
// returns a new server-side keyset recordset over it, read on demand; the caller owns it.
ado::RecordsetPtr GetClashes();

// Clashes approved: in the grid table when the clash is there, else in base_clash_table.
int32_t GetTotalApprovedClashCount();
// Approved clashes of the grid table that pass the grid filter.
int32_t GetApprovedClashCount();
// All clashes of the project, queried once per project load.
int32_t GetTotalClashCount();
// Clashes of the grid table that pass the grid filter.
int32_t GetClashCount();

// The range of the clash centres of base_clash_table; all 0 without coordinates.
void GetClashRange(double& xMin, double& xMax, double& yMin, double& yMax, double& zMin, double& zMax);

// The filter of ClashRecordset() as a Jet SQL condition; "" when there is none.
std::string GetGridFilter();

}  // namespace qm
