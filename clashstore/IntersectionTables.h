#pragma once

// The clash boxes (`intersection`) and the element linkages of the clashing components
// (`linkages`), derived from the copied PDS clash tables of the working database.
namespace qm {

// Drops and rebuilds `intersection` on WorkingMDBConn(): one row per pdtable_133 row with the
// overlap of the two components' ranges in master units. Raises own error 1 "Working units of
// project '%0%' not defined" when dgn_settings gives no usable units.
void CreateIntersectionTable();

// Adds partition_no and linkage to pdtable_134 (when missing), computes the linkage texts and
// drops and rebuilds `linkages` (one row per clash and matching component rows).
void CreateLinkageTable();

}  // namespace qm
