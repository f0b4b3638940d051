#pragma once
#include <string>

// Opening a project's clash data for the main clash window.
namespace qm {

// Announced through StoreStep (clashstore/StoreSteps.h) before the settings tables are written.
inline constexpr const char* kInitStepSettings = "InitClashes:Settings";

// Frees the previous project, defines the new one (a PDS control file with projectNo, or a saved
// project database: extension "mdb" in any letter case), moves the run's log to a file named after
// the project, resolves the user's permissions (a failure there leaves nothing granted and does not
// stop the load), loads the clash data, writes the settings tables (control file only), builds or
// upgrades the derived tables and checks the working database's size. Raises with "InitClashes" in
// front of the source; the caller closes the project after a failure.
void InitClashes(const std::string& inputFile, const std::string& projectNo);

}  // namespace qm
