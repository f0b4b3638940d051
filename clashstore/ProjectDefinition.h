#pragma once
#include <string>

#include "core/AppState.h"

// The current project definition: what the user opened (a PDS control file or a saved project
// database) turned into the project records of the run, a fresh working-database path and the
// schema flag.
namespace qm {

// Makes the input the current project. A file whose extension is "mdb" in any letter case is a
// saved project database (its own project number counts, `projectNumber` is ignored); every other
// input is a PDS control file run for its project-file location. The number must make a RIS
// schema name "pd_" + number; any other is refused before the definition changes. Raises with
// "SetProjectDefinition" in front of the source.
void SetProjectDefinition(const std::string& inputFile, const std::string& projectNumber);

// Whether the file is a usable saved project database (opens with the database password and holds
// the base clash table). Raises only when the file does not exist.
bool IsValidMDB(const std::string& path);
// The project number of a saved project database (first row of pdtable_101; NULL gives "").
std::string GetProjectNumber4MDB(const std::string& path);
// The project-file location kept in a saved project database.
ProjFileInfo GetProjFile4MDB(const std::string& path);

}  // namespace qm
