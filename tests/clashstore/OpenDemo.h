#pragma once
#include <string>

#include "clashstore/ClashQueries.h"
#include "clashstore/OpenProject.h"
#include "clashstore/ProjectLoad.h"
#include "core/AppState.h"
#include "core/Options.h"
#include "database/DB_BASE.h"
#include "database/GlobalCRIS.h"
#include "pds/ModelSeedUnits.h"
#include "privileges/PrivilegeMgrModule.h"
#include "tests/clashstore/SeedFileUnits.h"
#include "tools/site/lib/DemoProject.h"

// A demo project opened as the main window opens it: the program folder and per-user options file
// set, the project loaded into a new working database (working units read from the seed file) and
// the grid recordset open over its clashes; and closed again.
namespace qm::test {

inline void OpenDemoProject(const sitetool::DemoProject& demo, const std::string& userIniFile) {
  SetProgramFolder(demo.programFolder);
  SetUserIniFile(userIniFile);
  SetDGNSettingsReader(ReadUnitsOfSeedFile);
  InitClashes(demo.controlFile, demo.projectNo);
  ClashRecordset() = GetClashes();  // builds the grid table, as the main window does
}

inline void CloseDemoProject() {
  SetDGNSettingsReader({});
  ResetRecordset(ClashRecordset(), false);
  FreeClashes();
  PrivilegeMyPermissionReset();
  ReleaseCRIS();
}

}  // namespace qm::test
