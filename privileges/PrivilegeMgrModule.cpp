/*
 * Holds the state of the application permissions and manages their database.
 * PrivilegePermissionsSet has to come first, since nothing is opened without a count and a file
 * name. PrivilegeDBInit opens a connection and, for editing, brings the tables up to date in a
 * transaction it commits itself; PrivilegeMgrInit keeps that connection in gPrivilegeConn and
 * begins a second transaction for the user's changes. IsPermissionGranted reads no database, only
 * gMyPermissions, where no value means everything and an empty set means nothing.
 */
#include "privileges/PrivilegeMgrModule.h"

#include <string>

#include "core/AppState.h"
#include "core/FileOperationModule.h"
#include "core/FileOperations.h"
#include "core/Folders.h"
#include "core/LOGModule.h"
#include "core/ProcessModule.h"
#include "core/UncPaths.h"
#include "localisation/MessageModule.h"
#include "pds/ProjFileModule.h"
#include "platform/ado/Catalog.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Pump.h"
#include "platform/runtime/Text.h"
#include "privileges/PrivilegeInternal.h"

namespace qm {

std::optional<PermissionSet> gMyPermissions;
MyIdentity gMyIdentity;
int16_t PermissionCount = 0;
std::string PrivilegeDBFile;
ConnectionPtr gPrivilegeConn;

namespace privilege_detail {

void CheckPrivilegeDBSet() {
  if (PermissionCount <= 0) throw OwnError("", "No permissions defined");
  if (TrimSpaces(PrivilegeDBFile).empty()) throw OwnError("", "Privileges database not defined");
}

void FailClosed(const Error& e) {
  // This must be an empty set and not a reset: without a value, IsPermissionGranted would answer
  // true to everything.
  gMyPermissions = PermissionSet{};
  WriteStatus(e.Description());
}

}  // namespace privilege_detail

using namespace privilege_detail;

bool IsPermissionGranted(int32_t permissionNo) {
  try {
    // Tested before the missing value, so a negative number raises even while everything is
    // granted.
    if (permissionNo < 0) throw OwnError("", "Permission number %0% is incorrect", {std::to_string(permissionNo)});
    if (!gMyPermissions) return true;
    // Keeps the cast below in range; 65536, for one, would wrap to 0 and be answered as r0.
    if (permissionNo > INT16_MAX) return false;
    return gMyPermissions->count(GetPermissionColumnName(static_cast<int16_t>(permissionNo))) != 0;
  }
  QM_RETHROW("IsPermissionGranted")
}

// The same text is the column name in the tables and the key in gMyPermissions, so another pattern
// would no longer find the grants in existing databases.
std::string GetPermissionColumnName(int16_t permissionNo) { return "r" + std::to_string(permissionNo); }

std::string GetPermissionDBFileName(const std::string& controlFile) {
  try {
    ProjFileInfo info = TrimSpaces(controlFile).empty() ? GetProjFileInfo() : GetProjFile(controlFile, false);
    std::string folder = LocalPath2UNC(info.ProjAddr, info.ProjFile, false);
    if (TrimSpaces(folder).empty()) throw OwnError("", "proj_file directory not defined");
    const std::string title(kAppTitle);
    // The parts are simply joined, so the folder has to end in a backslash.
    std::string name = folder + title + ".mdb";
    if (IsFileExists(name, kExistsFile)) return name;
    name = folder + title + "\\" + title + ".mdb";
    std::string subFolder = GetFileFolder(name);
    if (!IsFileExists(subFolder, kExistsFolder) && !CreateFolderA(subFolder)) {
      // A share the user may not write to: no database can be there, so nobody is restricted.
      std::string reason = GetFileOpError().ErrDescription;
      WriteLOG("Permissions database folder '" + subFolder + "' cannot be created (" +
               FormatMessageText(reason, false, false) +
               "); every permission is granted while no permissions database exists");
    }
    // The file itself need not exist yet; PrivilegeDBInit creates it when it is missing.
    return name;
  }
  QM_RETHROW("GetPermissionDBFileName")
}

void PrivilegePermissionsSet(int16_t permissionCount, const std::string& privilegeDBFile) {
  auto clear = [] {
    PrivilegeMyPermissionReset();
    PrivilegeDBClose();
    PermissionCount = 0;
    PrivilegeDBFile.clear();
  };
  // Runs before the arguments are checked, so even a refused call leaves no connection, grants or
  // file name of the previous project behind.
  clear();
  try {
    if (permissionCount <= 0) throw OwnError("", "No permissions defined");
    if (TrimSpaces(privilegeDBFile).empty()) throw OwnError("", "Privileges database not defined");
    PermissionCount = permissionCount;
    PrivilegeDBFile = privilegeDBFile;
  } catch (...) {
    Error e = CurrentError().Rethrown("PrivilegePermissionsSet");
    clear();
    // Has to follow clear, which leaves gMyPermissions without a value and so with everything
    // granted.
    FailClosed(e);
    throw e;
  }
}

namespace {

void Write(const std::string& sql, ConnectionPtr& conn, int32_t* affected = nullptr) {
  int32_t n = 0;
  MDBWrite(sql, conn, n);
  if (affected) *affected = n;
}

// Brings table `table` ("user" or "group") to the layout of the current permission count.
void UpkeepTable(const std::string& table, ConnectionPtr& conn) {
  // A missing table is made in the current layout at once and needs none of the later steps. For a
  // PermissionCount of 2 the column text is [r0] BIT, [r1] BIT.
  if (!MDBTableExists(table, conn)) {
    std::string columns;
    for (int16_t n = 0; n < PermissionCount; ++n) columns += (n ? ", [" : "[") + GetPermissionColumnName(n) + "] BIT";
    Write("CREATE TABLE [" + table + "] ([domain] VARCHAR(255), [name] VARCHAR(255), " + columns +
              ", CONSTRAINT ID PRIMARY KEY([domain], [name]));",
          conn);
    return;
  }
  // Columns are only added. Those beyond the current count stay with their contents, and the
  // queries pass them over because they too stop at PermissionCount.
  for (int16_t n = 0; n < PermissionCount; ++n) {
    std::string column = GetPermissionColumnName(n);
    if (!IsMDBColumnExists(table, column, "", conn))
      Write("ALTER TABLE [" + table + "] ADD COLUMN [" + column + "] BIT;", conn);
  }
  // This table is the mark of a finished upgrade. PrivilegeDBInit creates it after both tables
  // were handled; made any earlier, it would keep the second one from being upgraded.
  if (MDBTableExists("upgrade", conn)) return;
  // The one-time upgrade of the older layout.
  ado::Catalog catalog;
  catalog.SetActiveConnection(conn);
  // The old indexes go first, because a column that an index covers cannot be dropped and a table
  // takes only one primary key.
  for (const ado::CatalogIndex& index : catalog.Table(table).indexes) catalog.DeleteIndex(table, index.name);
  if (IsMDBColumnExists(table, "id", "", conn)) Write("ALTER TABLE [" + table + "] DROP COLUMN [id];", conn);
  // The rows that grant nothing go before the key is made, so that such rows cannot stand in its way.
  std::string anyGranted;
  // For a PermissionCount of 2 the delete tests NOT([r0] = TRUE OR [r1] = TRUE), so a single grant
  // is enough to keep a row.
  for (int16_t n = 0; n < PermissionCount; ++n)
    anyGranted += (n ? " OR [" : "[") + GetPermissionColumnName(n) + "] = TRUE";
  int32_t removed = 0;
  Write("DELETE * FROM [" + table + "] WHERE(NOT(" + anyGranted + "));", conn, &removed);
  WriteLOG("Permissions database '" + PrivilegeDBFile + "', table '" + table +
           "' upgraded: " + std::to_string(removed) + " row(s) without any permission removed");
  // Fails when two remaining rows share domain and name; PrivilegeDBInit then rolls back the whole
  // upgrade.
  Write("ALTER TABLE [" + table + "] ADD PRIMARY KEY ([domain], [name]);", conn);
}

}  // namespace

ConnectionPtr PrivilegeDBInit(bool forEdit) {
  ConnectionPtr conn;
  try {
    CheckPrivilegeDBSet();
    // Applies to reading as well, so opening the database just to look up permissions can create
    // the folder and the file.
    if (!IsFileExists(PrivilegeDBFile, kExistsFile)) {
      std::string folder = GetFileFolder(PrivilegeDBFile);
      if (!IsFileExists(folder, kExistsFolder) && !CreateFolderA(folder)) RaiseFileOpError();
      if (!CreateMDB(PrivilegeDBFile, 0, "", false))
        throw OwnError("", "Creating privileges database '%0%' failed", {PrivilegeDBFile});
    }
    conn = Connect2MDB(PrivilegeDBFile, "");
    // Readers get the tables as they are, so ResolvePermissions has to cope with missing tables
    // and columns.
    if (!forEdit) return conn;
    // An administrator's read-only mark on the shared file is never taken away.
    if (IsFileReadOnly(PrivilegeDBFile))
      throw OwnError("", "Privilege database '%0%' is not writable", {PrivilegeDBFile});
    // One transaction spans both tables and the upgrade mark, so a failure leaves the old layout
    // whole and the next opening for editing starts over.
    PrivilegeBeginTrans(conn);
    UpkeepTable("user", conn);
    UpkeepTable("group", conn);
    if (!MDBTableExists("upgrade", conn)) Write("CREATE TABLE [upgrade] (id COUNTER);", conn);
    PrivilegeCommitTrans(conn);
    return conn;
  } catch (...) {
    Error e = CurrentError();
    if (conn) {
      if (forEdit) {
        // The failure may have come before the transaction began. The error of a rollback with
        // nothing to undo is dropped in favour of the first one.
        try {
          PrivilegeRollbackTrans(conn);
        } catch (...) {}
      }
      CloseMDBConnection(conn, false);
    }
    throw e.Rethrown("PrivilegeDBInit");
  }
}

void PrivilegeMgrInit() {
  PrivilegeDBClose();
  try {
    gPrivilegeConn = PrivilegeDBInit(true);
    // The layout work is already committed, so rolling back this transaction undoes only the
    // user's changes.
    PrivilegeBeginTrans(gPrivilegeConn);
  } catch (...) {
    Error e = CurrentError().Rethrown("PrivilegeMgrInit");
    PrivilegeDBClose();
    throw e;
  }
}

namespace {

ConnectionPtr TransConnection(const ConnectionPtr& conn) {
  ConnectionPtr c = conn ? conn : gPrivilegeConn;
  if (!c) throw OwnError("", "Permissions database is not available");
  return c;
}

}  // namespace

void PrivilegeBeginTrans(ConnectionPtr conn) {
  try {
    ConnectionPtr c = TransConnection(conn);
    // ADO applies the level to the next transaction begun, so it is set before BeginTrans.
    c->SetIsolationLevel(4096);
    c->BeginTrans();
  }
  QM_RETHROW("PrivilegeBeginTrans")
}

void PrivilegeCommitTrans(ConnectionPtr conn) {
  try {
    TransConnection(conn)->CommitTrans();
  }
  QM_RETHROW("PrivilegeCommitTrans")
}

void PrivilegeRollbackTrans(ConnectionPtr conn) {
  try {
    TransConnection(conn)->RollbackTrans();
  }
  QM_RETHROW("PrivilegeRollbackTrans")
}

void PrivilegeDBClose() {
  // Read now because the steps below empty gPrivilegeConn.
  const bool wasOpen = gPrivilegeConn != nullptr;
  try {
    // ADO does not close a connection with a transaction in progress, so the rollback comes first.
    // With no connection or no transaction it raises, which is normal here and ignored.
    PrivilegeRollbackTrans(nullptr);
  } catch (...) {}
  try {
    CloseMDBConnection(gPrivilegeConn, false);
  } catch (...) {}
  // Done apart from the close, so that the pointer is null even when closing raised.
  gPrivilegeConn.reset();
  // The pause lets a closed file settle; without an open connection there is nothing to wait for.
  if (wasOpen) SleepA(100);
  Pump();
}

}  // namespace qm
