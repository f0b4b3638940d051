#pragma once

// The flat clash table of the working database (`base_clash_table`) and the step of the project
// load that builds or upgrades the derived tables.
namespace qm {

// Named steps of the rebuild, announced through StoreStep (clashstore/StoreSteps.h) before they run.
inline constexpr const char* kInitStepIntersection = "InitClashTables:Intersection";
inline constexpr const char* kInitStepLinkages = "InitClashTables:Linkages";
inline constexpr const char* kInitStepBaseClashTable = "InitClashTables:BaseClashTable";
inline constexpr const char* kInitStepBaseClashIndexes = "InitClashTables:BaseClashIndexes";
inline constexpr const char* kInitStepAdvancedFilters = "InitClashTables:AdvancedFilters";

// Empties ClashTableOptions. With bRebuild: intersection, linkages, base clash table and the empty
// advanced-filter tables, in this order. Without (a saved project database): adds the column
// "action" to base_clash_table and clashes where it is missing and fills it from pdtable_135.
void InitClashTables(bool bRebuild);

// Drops and rebuilds base_clash_table on WorkingMDBConn(): one row per clash with every attribute
// resolved to text. A clash that comes out twice fails with "Double clashes in PDS-Project ...";
// when a lookup table holds a key twice, a status line names the table and the key first.
void CreateBaseClashTable();

}  // namespace qm
