#pragma once
#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "database/DB_BASE.h"

// The application permissions of the open project: their database beside the PDS project file,
// the current user's grants resolved from it, and the operations of the privilege manager.
//
// Permissions fail closed: while nobody is entered in the database (no file, no tables, no rows)
// everything is granted; once the database exists but cannot be read, or the user cannot be
// resolved, nothing is granted until the next successful resolution or reset.
namespace qm {

// Number of the application permissions (0 .. 10).
inline constexpr int16_t kPermissionCount = 11;
// The name that stands for every permission in the data operations.
inline constexpr const char* kAllPermissions = "All permissions";

// Keys of the granted permissions ("r0" ...); no value (std::nullopt) grants everything.
using PermissionSet = std::set<std::string>;

// Who the current user is for the matching of rows; filled once per run, completely or not at all.
struct MyIdentity {
  std::string Domain;  // the user's domain, or the computer name for a local logon
  std::string UserName;
  std::string GroupList;  // lower-cased SQL literals of the user's groups, joined by ","
};

// Module state.
extern std::optional<PermissionSet> gMyPermissions;
extern MyIdentity gMyIdentity;
extern int16_t PermissionCount;
extern std::string PrivilegeDBFile;
extern ConnectionPtr gPrivilegeConn;  // the edit connection of the privilege manager

// --- numbers, checks and the database location ---
// Raises error 1 "Permission number %0% is incorrect" (source IsPermissionGranted) for a negative
// number; an unknown key is false.
bool IsPermissionGranted(int32_t permissionNo);
// "r" + the number.
std::string GetPermissionColumnName(int16_t permissionNo);
// The permissions database of the project of controlFile (blank: the open project): the file
// named after the application in the project file's folder when it is there, else the file of that
// name in the sub-folder named after the application, which is created. When the sub-folder cannot
// be created (a read-only project share) its path is returned all the same and the reason logged.
std::string GetPermissionDBFileName(const std::string& controlFile);

// --- the database ---
void PrivilegePermissionsSet(int16_t permissionCount, const std::string& privilegeDBFile);
// Opens the database (created with its folder when missing). For editing, the tables are brought
// up to date (and the older layout upgraded once) in a transaction of their own; a read-only file
// is refused, never changed.
ConnectionPtr PrivilegeDBInit(bool forEdit);
// Opens gPrivilegeConn for editing and begins the edit transaction.
void PrivilegeMgrInit();
// A null connection stands for gPrivilegeConn.
void PrivilegeBeginTrans(ConnectionPtr conn = nullptr);
void PrivilegeCommitTrans(ConnectionPtr conn = nullptr);
void PrivilegeRollbackTrans(ConnectionPtr conn = nullptr);
// Rolls back what was not committed and closes gPrivilegeConn; never raises.
void PrivilegeDBClose();

// --- the current user's permissions ---
void PrivilegeMyPermissionInit();
void PrivilegeMyPermissionReset();

// --- data operations on gPrivilegeConn (inside the edit transaction) ---
RecordsetPtr PrivilegeGetPermissionsByObject(const std::string& objectType, const std::string& objectDomain,
                                             const std::string& objectName);
RecordsetPtr PrivilegeGetObjectsByPermission(const std::string& permissionName);
RecordsetPtr PrivilegeGetAllObjects4DB(const std::string& objectType, const std::string& objectDomain);
RecordsetPtr PrivilegeGetAllPermissions4DB();
void PrivilegeAddObject2DB(const std::string& objectType, const std::string& objectDomain,
                           const std::string& objectName);
void PrivilegeRemoveObject4DB(const std::string& objectType, const std::string& objectDomain,
                              const std::string& objectName);
void PrivilegeSet(const std::string& objectType, const std::string& objectDomain, const std::string& objectName,
                  const std::string& permissionName, bool granted);
// The column name of the permission with that (untranslated) display text.
std::string GetPermissionNoByName(const std::string& permissionName);

}  // namespace qm
