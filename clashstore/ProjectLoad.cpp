#include "clashstore/ProjectLoad.h"

#include "clashstore/BaseClashTable.h"
#include "clashstore/LoadClashes.h"
#include "clashstore/ProjectDefinition.h"
#include "clashstore/ProjectSettings.h"
#include "clashstore/StoreSteps.h"
#include "clashstore/WorkingDB.h"
#include "clashstore/modDBBase.h"
#include "core/AppState.h"
#include "core/FileOperationModule.h"
#include "core/LOGModule.h"
#include "database/DB_BASE.h"
#include "localisation/MessageModule.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Text.h"
#include "privileges/PrivilegeMgrModule.h"

namespace qm {
namespace {

// The user's permissions for the new project. Nothing here stops the load; a failure leaves no
// permission granted, and a database path that cannot be made never falls back to the earlier
// project's database.
void ResolvePermissions() {
  bool resolved = true;
  std::string dbFile;
  try {
    dbFile = GetPermissionDBFileName("");
  } catch (...) {
    resolved = false;
  }
  try {
    // A blank file clears what the earlier project set and grants nothing.
    PrivilegePermissionsSet(kPermissionCount, dbFile);
    PrivilegeMyPermissionInit();
  } catch (...) {
    resolved = false;
  }
  if (!resolved)
    WriteStatus(MessageTemplate("Permissions of project '%0%' could not be read, no permission is granted",
                                {GetCurrentProjectNo()}));
}

}  // namespace

void InitClashes(const std::string& inputFile, const std::string& projectNo) {
  try {
    FreeClashes();
    SetProjectDefinition(inputFile, projectNo);
    InitLOGFile("", GetCurrentProjectNo(), "");
    WriteStatus(MessageTemplate("Loading project '%0%' ('%1%') ...", {GetCurrentProjectNo(), inputFile}));
    ResolvePermissions();
    LoadClashes();
    const bool savedDatabase = LCase(GetFileExtension(inputFile)) == "mdb";
    if (!savedDatabase) {
      StoreStep(kInitStepSettings);
      SaveProjFileSettings2MDB();
      SaveDGNSettings2MDB();
    }
    InitClashTables(!savedDatabase);
    // The reviews live on in the base clash table, and the write-back reads them from PDS again:
    // their room goes to the grid table (the working database has a size limit).
    if (!savedDatabase) MDBDropTable("pdtable_135", "", GetWorkingMDBConn());
    CheckIfMaxDBSizeIsReached("", false);
  }
  QM_RETHROW("InitClashes")
}

}  // namespace qm
