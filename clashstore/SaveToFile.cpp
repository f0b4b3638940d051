/*
 * Copies the working database, table by table, into a temporary database and puts that over the
 * target file. The target is touched only by the last copy, so an error in an earlier step leaves
 * it as it was. The temporary file is deleted on both ways out.
 */
#include "clashstore/SaveToFile.h"

#include <string>
#include <vector>

#include "clashstore/GridTable.h"
#include "clashstore/WorkingDB.h"
#include "clashstore/modDBBase.h"
#include "core/FileOperationModule.h"
#include "core/FileOperations.h"
#include "core/Globals.h"
#include "core/IdentityModule.h"
#include "core/ProcessModule.h"
#include "database/DB_BASE.h"
#include "localisation/MessageModule.h"
#include "platform/runtime/Error.h"

namespace qm {

void SaveClashes2File(const std::string& targetFile, bool saveClashTable) {
  std::string temp;
  try {
    WriteStatus("Writing changes to file '" + targetFile + "' by user '" + GetCurrentUserName() + "' ...");
    if (saveClashTable) SaveClashTable();
    temp = gTempDir + GetFileBaseName(GetTempNameA()) + ".mdb";
    CreateMDB(temp, 0, "", false);
    const std::vector<std::string> tables = MDBGetTables("", WorkingMDBConn());
    if (!WorkingMDBConn()) ado::Raise(ado::kErrObjectClosed, "Operation is not allowed when the object is closed.");
    // The path goes into the statement as an SQL text: a quote in it is doubled.
    const std::string into = SQLString(temp);
    for (const std::string& t : tables) {
      WorkingMDBConn()->Execute("SELECT * INTO [" + t + "] IN " + into + " FROM [" + t + "];", nullptr,
                                ado::adOptionUnspecified);
      DoEventsIfInput();
    }
    SetDBPassword(temp);
    if (!CopyFileA(temp, targetFile, false, false)) RaiseFileOpError();
    WriteStatus("Changes written successfully");
  } catch (...) {
    // Taken before the deletion, so that the caller gets the error that stopped the save and not
    // one from the clean-up.
    Error e = CurrentError();
    try {
      DeleteFileA(temp, false);
    } catch (...) {}
    throw e.Rethrown("SaveClashes2File");
  }
  // The target is complete by now, so a temporary file that cannot be deleted does not fail the
  // save.
  try {
    DeleteFileA(temp, false);
  } catch (...) {}
}

}  // namespace qm
