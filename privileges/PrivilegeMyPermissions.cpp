// The current user's permissions: resolved from the permissions database into gMyPermissions.
#include <string>
#include <vector>

#include "core/FileOperations.h"
#include "core/IdentityModule.h"
#include "core/LOGModule.h"
#include "localisation/MessageModule.h"
#include "platform/identity/Identity.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Text.h"
#include "privileges/PrivilegeInternal.h"
#include "privileges/PrivilegeMgrModule.h"

namespace qm {

using namespace privilege_detail;

namespace {

// Who the user is: the computer's accounts count for a local logon (the logon domain the system
// reports is the computer itself), the domain's otherwise. LOGONSERVER, which the user can set,
// decides nothing.
MyIdentity ResolveIdentity() {
  // Filled as a local and returned whole, so an error on the way leaves gMyIdentity blank and the
  // next call tries again.
  MyIdentity id;
  std::string computer = GetMyComputerName();
  bool local = EqualsNoCase(identity::Current().UserDomain(), computer);
  id.Domain = local ? computer : GetMyDomainName();
  id.UserName = GetMyUserName();
  // The list is made to fit between the brackets of IN: the groups Staff and Sales give
  // 'staff','sales'.
  for (const std::string& group : GetAllGroupsOfUser(id.UserName, "")) {
    if (!TrimSpaces(id.GroupList).empty()) id.GroupList += ",";
    id.GroupList += SQLString(LCase(group));
  }
  return id;
}

std::string Joined(const std::vector<std::string>& items, const std::string& separator) {
  std::string s;
  for (size_t i = 0; i < items.size(); ++i) s += (i ? separator : "") + items[i];
  return s;
}

// The set of the user's grants in the open database; nullopt when nobody is entered.
std::optional<PermissionSet> ResolvePermissions(ConnectionPtr& conn, RecordsetPtr& rs) {
  if (!MDBTableExists("user", conn) || !MDBTableExists("group", conn)) return std::nullopt;
  // Rows count whatever they grant, so one object without any permission is enough to end the
  // unrestricted state.
  rs = MDBRead("SELECT 1 FROM [user] UNION ALL SELECT 1 FROM [group];", conn, ado::adLockOptimistic, false);
  bool anybody = rs->RecordCount() != 0;
  ResetRecordset(rs, false);
  if (!anybody) return std::nullopt;
  // From here on somebody is entered, so a user without a matching row gets this empty set, which
  // grants nothing, and not nullopt.
  PermissionSet granted;
  // The semicolons at both ends make the search below match whole names, so ;r1; is not found in
  // ;r10;.
  std::string columnList = ";" + Joined(GetMDBColumnNames("user", "", conn), ";") + ";";

  if (TrimSpaces(gMyIdentity.Domain).empty()) gMyIdentity = ResolveIdentity();

  std::vector<std::string> columns, selected, tests;
  for (int16_t n = 0; n < PermissionCount; ++n) {
    std::string c = GetPermissionColumnName(n);
    // Reading does not update the tables, so an older database may lack a column. Naming it would
    // fail the whole query; left out, the permission is simply not granted.
    if (columnList.find(";" + c + ";") == std::string::npos) continue;
    columns.push_back(c);
    selected.push_back("[" + SQLEscape(c) + "]");
    tests.push_back("[" + SQLEscape(c) + "] = TRUE");
  }
  std::string s = Joined(selected, ", "), f = Joined(tests, " OR ");
  if (TrimSpaces(s).empty() || TrimSpaces(f).empty()) return granted;

  std::string d = SQLString(LCase(gMyIdentity.Domain));
  std::string u = SQLString(LCase(gMyIdentity.UserName));
  std::string sql =
      "SELECT " + s + " FROM [user] WHERE(LCASE([domain]) = " + d + " AND LCASE([name]) = " + u + " AND (" + f + "))";
  // The group part is left out for a user without groups, because an empty IN list is not valid
  // SQL.
  if (!TrimSpaces(gMyIdentity.GroupList).empty())
    sql += " UNION ALL SELECT " + s + " FROM [group] WHERE(LCASE([domain]) = " + d + " AND LCASE([name]) IN (" +
           gMyIdentity.GroupList + ") AND (" + f + "))";
  sql += ";";
  rs = MDBRead(sql, conn, ado::adLockOptimistic, false);
  if (rs->RecordCount() != 0) {
    // Grants add up over the rows: a user row with r1 and a group row with r3 give both, and a
    // FALSE in one row takes nothing away from another.
    for (const std::string& c : columns) {
      // Find searches from the current row onwards, so each column has to start at the first row
      // again.
      rs->MoveFirst();
      rs->Find(c + " = TRUE", 0, ado::adSearchForward);
      if (!rs->Eof()) granted.insert(c);
    }
  }
  return granted;
}

}  // namespace

void PrivilegeMyPermissionReset() { gMyPermissions.reset(); }

void PrivilegeMyPermissionInit() {
  PrivilegeMyPermissionReset();
  ConnectionPtr conn;
  RecordsetPtr rs;
  // The recordset is released before the connection it was read through.
  auto release = [&] {
    ResetRecordset(rs, false);
    CloseMDBConnection(conn, false);
  };
  try {
    CheckPrivilegeDBSet();
    // Noted beforehand, because PrivilegeDBInit may create the file. A database that was there but
    // cannot be opened must end in FailClosed, not in the unrestricted case.
    bool existed = IsFileExists(PrivilegeDBFile, kExistsFile);
    try {
      conn = PrivilegeDBInit(false);
    } catch (const Error& e) {
      // No database and none can be made (a read-only project share): nobody is restricted.
      if (existed || IsFileExists(PrivilegeDBFile, kExistsFile)) throw;
      std::string reason = e.Description();
      WriteLOG("Permissions database '" + PrivilegeDBFile + "' cannot be created (" +
               FormatMessageText(reason, false, false) + "); every permission is granted");
      // gMyPermissions still has no value from the reset at the start, so returning here grants
      // everything.
      release();
      return;
    }
    std::optional<PermissionSet> granted = ResolvePermissions(conn, rs);
    release();
    // Assigned last; an error before this point goes to the catch, where FailClosed sets the empty
    // set instead.
    gMyPermissions = std::move(granted);
  } catch (...) {
    Error e = CurrentError().Rethrown("PrivilegeMyPermissionInit");
    release();
    FailClosed(e);
    throw e;
  }
}

}  // namespace qm
