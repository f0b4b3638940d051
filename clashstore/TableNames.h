#pragma once
#include <string>

// The names of the clash store's tables in the working database.
namespace qm {

inline std::string GetDGNSettingsTableName() { return "dgn_settings"; }
inline std::string GetProjFileSettingsTableName() { return "proj_file_settings"; }
inline std::string GetIntersectionTableName() { return "intersection"; }
inline std::string GetLinkageTableName() { return "linkages"; }
inline std::string GetBaseClashTableName() { return "base_clash_table"; }
inline std::string GetClashTableName() { return "clashes"; }

}  // namespace qm
