#pragma once
// A demo project loaded as the main window loads it: its clashes in the working database and the
// grid table built, for tests that work on an open project.
#include <string>

#include "clashstore/ClashQueries.h"
#include "clashstore/OpenProject.h"
#include "clashstore/ProjectLoad.h"
#include "core/AppState.h"
#include "core/Options.h"
#include "database/DB_BASE.h"
#include "database/GlobalCRIS.h"
#include "pds/ModelSeedUnits.h"
#include "tests/clashstore/SeedFileUnits.h"
#include "tests/support/DemoProject.h"

namespace qm::test {

// Loads the demo project with that many clashes; userIni becomes the user's options file.
inline const sitetool::DemoProject& LoadDemoClashes(int clashes, const std::string& userIni) {
  sitetool::DemoOptions o;
  o.clashes = clashes;
  const sitetool::DemoProject& demo = DemoProjectFixture(o);
  SetProgramFolder(demo.programFolder);
  SetUserIniFile(userIni);
  SetDGNSettingsReader(ReadUnitsOfSeedFile);
  InitClashes(demo.controlFile, demo.projectNo);
  ClashRecordset() = GetClashes();  // builds the grid table, as the main window does
  return demo;
}

// Undoes LoadDemoClashes (the project's RIS connection included).
inline void UnloadDemoClashes() {
  SetDGNSettingsReader({});
  ResetRecordset(ClashRecordset(), false);
  FreeClashes();
  ReleaseCRIS();
}

}  // namespace qm::test
