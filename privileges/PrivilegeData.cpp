// The queries and changes of the privilege manager, all on the edit connection inside its
// transaction.
#include <string>

#include "platform/ado/Recordset.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Text.h"
#include "privileges/PrivilegeMgrModule.h"
#include "privileges/modMyPermissions.h"

namespace qm {
namespace {

// Comes before any work on the database: gPrivilegeConn is null until PrivilegeMgrInit has opened
// it, and again after PrivilegeDBClose.
void RequireConnection() {
  if (!gPrivilegeConn) throw OwnError("", "Permissions database is not available");
}

// The table of an object type ("user" or "group", any letter case).
std::string ObjectTable(const std::string& objectType) {
  // The result can only be one of the two lower-case literals, so callers put it into SQL as a
  // table name without escaping.
  std::string type = LCase(objectType);
  if (type == "user" || type == "group") return type;
  throw OwnError("", "Unknown object type '%0%'", {objectType});
}

void RequireDomainAndName(const std::string& objectDomain, const std::string& objectName) {
  if (TrimSpaces(objectDomain).empty()) throw OwnError("", "Object domain name not defined");
  if (TrimSpaces(objectName).empty()) throw OwnError("", "Object name not defined");
}

void RequireWritable() {
  if (!IsMDBWritable("", gPrivilegeConn))
    throw OwnError("", "Privilege database '%0%' is not writable", {PrivilegeDBFile});
}

// "LCASE([domain]) = 'd' AND LCASE([name]) = 'n'"
std::string ObjectMatch(const std::string& objectDomain, const std::string& objectName) {
  // Column and value are both lower-cased, so an object is found whatever letter case it was
  // entered in.
  return "LCASE([domain]) = " + SQLString(LCase(objectDomain)) + " AND LCASE([name]) = " + SQLString(LCase(objectName));
}

// Runs `body` for the operation `proc`; the recordset it made is released when it fails.
template <typename Body>
RecordsetPtr Query(const char* proc, Body body) {
  // The body fills this variable by reference, so a recordset opened before a later failure can
  // still be released in the catch.
  RecordsetPtr rs;
  try {
    body(rs);
    return rs;
  } catch (...) {
    // Copied before the clean-up, so that the first error, with the operation's name added, is the
    // one that leaves.
    Error e = CurrentError().Rethrown(proc);
    ResetRecordset(rs, false);
    throw e;
  }
}

// The change stays inside the edit transaction begun by PrivilegeMgrInit: it lasts only after
// PrivilegeCommitTrans, and PrivilegeDBClose rolls it back otherwise.
void Write(const std::string& sql) {
  int32_t n = 0;
  MDBWrite(sql, gPrivilegeConn, n);
}

}  // namespace

RecordsetPtr PrivilegeGetPermissionsByObject(const std::string& objectType, const std::string& objectDomain,
                                             const std::string& objectName) {
  return Query("PrivilegeGetPermissionsByObject", [&](RecordsetPtr& rs) {
    RequireConnection();
    std::string table = ObjectTable(objectType);
    RequireDomainAndName(objectDomain, objectName);
    // Column r0 appears twice, first under the name for all permissions and then under its own.
    // With a PermissionCount of 2 the list holds r0, r0 and r1, each with its display name as
    // alias.
    std::string list = "[" + SQLEscape("r0") + "] AS [" + SQLEscape(kAllPermissions) + "]";
    for (int16_t n = 0; n < PermissionCount; ++n)
      list += ", [" + SQLEscape(GetPermissionColumnName(n)) + "] AS [" + SQLEscape(GetPermissionName(n, false)) + "]";
    rs = MDBRead("SELECT " + list + " FROM [" + table + "] WHERE(" + ObjectMatch(objectDomain, objectName) + ");",
                 gPrivilegeConn, ado::adLockOptimistic, false);
  });
}

RecordsetPtr PrivilegeGetObjectsByPermission(const std::string& permissionName) {
  return Query("PrivilegeGetObjectsByPermission", [&](RecordsetPtr& rs) {
    RequireConnection();
    if (TrimSpaces(permissionName).empty()) throw OwnError("", "Permission name not defined");
    // Turns the display text into its column, such as r3, and raises for an unknown name, so only
    // existing permission columns reach the SQL.
    std::string c = SQLEscape(GetPermissionNoByName(permissionName));
    // The literal in object_type tells which table a row came from once the two results are
    // merged.
    rs = MDBRead("SELECT 'user' AS [object_type], [domain], [name] FROM [user] WHERE([" + c +
                     "] = TRUE) UNION ALL SELECT 'group' AS [object_type], [domain], [name] FROM [group] WHERE([" + c +
                     "] = TRUE);",
                 gPrivilegeConn, ado::adLockOptimistic, false);
  });
}

RecordsetPtr PrivilegeGetAllObjects4DB(const std::string& objectType, const std::string& objectDomain) {
  return Query("PrivilegeGetAllObjects4DB", [&](RecordsetPtr& rs) {
    RequireConnection();
    std::string w;
    // A blank domain leaves the filter out, so the objects of all domains are listed.
    if (!TrimSpaces(objectDomain).empty()) w = "WHERE(LCASE([domain]) = " + SQLString(LCase(objectDomain)) + ")";
    auto part = [&](const std::string& table) {
      return "SELECT '" + table + "' AS [object_type], [domain], [name] FROM [" + table + "]" + w;
    };
    std::string type = LCase(objectType);
    std::string sql;
    if (type == "user" || type == "group") {
      sql = part(type) + " ORDER BY [domain], [name];";
    } else {
      // Only a blank type stands for both tables; any other text is refused rather than read as
      // both.
      if (!TrimSpaces(objectType).empty()) throw OwnError("", "Unknown object type '%0%'", {objectType});
      // The outer SELECT lets ORDER BY sort users and groups as one list instead of one after the
      // other.
      sql = "SELECT * FROM (" + part("user") + " UNION ALL " + part("group") + ") ORDER BY [domain], [name];";
    }
    rs = MDBRead(sql, gPrivilegeConn, ado::adLockOptimistic, false);
  });
}

RecordsetPtr PrivilegeGetAllPermissions4DB() {
  return Query("PrivilegeGetAllPermissions4DB", [&](RecordsetPtr& rs) {
    RequireConnection();
    // The names come from GetPermissionName and not from a table, so the recordset is built in
    // memory.
    rs = std::make_shared<ado::Recordset>();
    // ADO sorts only with a client-side cursor and accepts new fields only while the recordset is
    // closed, so both steps come before Open.
    rs->SetCursorLocation(ado::adUseClient);
    rs->AppendField("permission_name", ado::adVarWChar, 255, -1);
    rs->Open("", nullptr, -1, -1, -1);
    for (int16_t n = 0; n < PermissionCount; ++n) {
      rs->AddNew();
      rs->Fields("permission_name").SetValue(ado::Variant(GetPermissionName(n, false)));
      rs->Update();
    }
    // With a PermissionCount of 0 the loop adds no row, and MoveFirst would fail on an empty
    // recordset.
    if (rs->RecordCount() == 0) throw OwnError("", "No permissions defined");
    // The rows follow their display text and no longer the permission numbers;
    // GetPermissionNoByName leads from a name back to its column.
    rs->SetSort(rs->Fields(0).Name());
    rs->MoveFirst();
  });
}

// The first object entered and committed has a wide effect: from then on ResolvePermissions no
// longer grants everything to everybody, and users without a matching row get nothing.
void PrivilegeAddObject2DB(const std::string& objectType, const std::string& objectDomain,
                           const std::string& objectName) {
  RecordsetPtr rs;
  try {
    RequireConnection();
    std::string table = ObjectTable(objectType);
    RequireDomainAndName(objectDomain, objectName);
    RequireWritable();
    rs = MDBRead("SELECT 1 FROM [" + table + "]  WHERE(" + ObjectMatch(objectDomain, objectName) + ");", gPrivilegeConn,
                 ado::adLockOptimistic, false);
    // An object that is already there keeps its row and its grants. A new one is stored in the
    // letter case given, and since no permission column is named in the insert, it starts without
    // grants.
    if (rs->RecordCount() == 0)
      Write("INSERT INTO [" + table + "] ([domain], [name]) VALUES(" + SQLString(objectDomain) + ", " +
            SQLString(objectName) + ");");
    ResetRecordset(rs, false);
  } catch (...) {
    Error e = CurrentError().Rethrown("PrivilegeAddObject2DB");
    ResetRecordset(rs, false);
    throw e;
  }
}

void PrivilegeRemoveObject4DB(const std::string& objectType, const std::string& objectDomain,
                              const std::string& objectName) {
  try {
    RequireConnection();
    std::string table = ObjectTable(objectType);
    RequireDomainAndName(objectDomain, objectName);
    RequireWritable();
    // The grants are columns of the same row, so they go together with the object.
    Write("DELETE * FROM [" + table + "]  WHERE(" + ObjectMatch(objectDomain, objectName) + ");");
  }
  QM_RETHROW("PrivilegeRemoveObject4DB")
}

void PrivilegeSet(const std::string& objectType, const std::string& objectDomain, const std::string& objectName,
                  const std::string& permissionName, bool granted) {
  try {
    // PrivilegeAddObject2DB makes most of these checks again, but its errors are swallowed below,
    // so they have to be raised here.
    RequireConnection();
    std::string table = ObjectTable(objectType);
    RequireDomainAndName(objectDomain, objectName);
    if (TrimSpaces(permissionName).empty()) throw OwnError("", "Permission name not defined");
    RequireWritable();
    try {
      PrivilegeAddObject2DB(objectType, objectDomain, objectName);
    } catch (...) {
      // A failed insert is forgotten: the update below tells whether the object is there.
    }
    std::string v = granted ? "TRUE" : "FALSE";
    std::string set;
    // The name for all permissions writes one value to every column: a PermissionCount of 3 and
    // granted = true give [r0] = TRUE, [r1] = TRUE, [r2] = TRUE. Any other name changes its one
    // column and leaves the rest as they are.
    if (LCase(permissionName) == LCase(kAllPermissions)) {
      for (int16_t n = 0; n < PermissionCount; ++n)
        set += (n ? ", [" : "[") + SQLEscape(GetPermissionColumnName(n)) + "] = " + v;
    } else {
      set = "[" + SQLEscape(GetPermissionNoByName(permissionName)) + "] = " + v;
    }
    Write("UPDATE [" + table + "] SET " + set + " WHERE(" + ObjectMatch(objectDomain, objectName) + ");");
  }
  QM_RETHROW("PrivilegeSet")
}

std::string GetPermissionNoByName(const std::string& permissionName) {
  try {
    if (TrimSpaces(permissionName).empty()) throw OwnError("", "Permission name not defined");
    std::string wanted = LCase(permissionName);
    // The numbers are tried upwards, so the lowest one wins if two permissions share a text. The
    // match ignores letter case, and the result is the column name, such as r4, not the bare
    // number.
    for (int16_t n = 0; n < PermissionCount; ++n)
      if (LCase(GetPermissionName(n, false)) == wanted) return GetPermissionColumnName(n);
    throw OwnError("", "Permission number for permission name '%0%' not exists", {permissionName});
  }
  QM_RETHROW("GetPermissionNoByName")
}

}  // namespace qm
