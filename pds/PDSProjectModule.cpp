/*
 * Looks up where a PDS project lives and sets, clears and tests its locks. The directory and seed
 * file come from row 99 of pdtable_102, which ReadRow99 fetches and resolves; two maps keep the
 * results, and existence on disk is checked again on each call that asks for it. GetModelSeedFile
 * builds on GetProjectDirectory. The lock tests share TestLock and the lock writes share
 * WriteProjectLock, so a pair differs only in its SQL and column names. Lock states are not
 * cached.
 */
#include "pds/PDSProjectModule.h"

#include <functional>
#include <map>
#include <variant>
#include <vector>

#include "core/FileOperationModule.h"
#include "core/FileOperations.h"
#include "core/IdentityModule.h"
#include "core/LOGModule.h"
#include "core/RegistryModule.h"
#include "core/TimeModule.h"
#include "core/UncPaths.h"
#include "database/DB_BASE.h"
#include "pds/ProjectDb.h"
#include "platform/runtime/Date.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Text.h"

namespace qm {
namespace {

constexpr const char* kShellKey = "Software\\Varizevero\\PD_SHELL";
constexpr const char* kRow99 =
    "SELECT network_address, path_name, rdb_file_spec FROM pdtable_102 WHERE type_of_rdb_data=99;";

std::string gShellKey;

// The first three fields hold the row's values as text; directory is the path LocalPath2UNC makes
// of the first two. An empty directory marks a project without row 99.
struct DirectoryEntry {
  std::string networkAddress, pathName, fileSpec, directory;
};
// Keyed "k_" + project in lower case: numbers that differ in case share an entry.
std::map<std::string, DirectoryEntry> gDirectories;
// Filled independently of gDirectories, so row 99 is read once for each map. An empty path is a
// kept answer too and means that the project has no row 99.
std::map<std::string, std::string> gSeedFiles;

// "AB1" and "ab1" both give "k_ab1". The second spelling is then answered from the row that was
// read with the first one's schema name, "pd_AB1".
std::string CacheKey(const std::string& project) { return LCase("k_" + project); }

void CheckProject(const std::string& project) {
  if (TrimSpaces(project).empty()) throw OwnError("", "Project number not defined");
}

// Row 99 of pdtable_102: the three values and the reachable directory; all empty without the row.
// A server path that cannot be converted raises the conversion's error.
DirectoryEntry ReadRow99(const std::string& project) {
  DirectoryEntry e;
  ado::RecordsetPtr rs = pds::ProjectDbRead(GetProjectSchemaName(project), kRow99);
  if (rs->Eof()) {
    WriteLOG("Project '" + project + "': pdtable_102 holds no row 99 (project directory and seed file)");
    return e;
  }
  e.networkAddress = GetDBvalue(rs->Fields("network_address")).ToText();
  e.pathName = GetDBvalue(rs->Fields("path_name")).ToText();
  e.fileSpec = GetDBvalue(rs->Fields("rdb_file_spec")).ToText();
  e.directory = LocalPath2UNC(e.networkAddress, e.pathName, false);
  // When this raises, the caller's emplace is not reached and no entry is kept, so the next call
  // reads the row and tries the server again.
  if (TrimSpaces(e.directory).empty()) RaiseFileOpError();
  return e;
}

// The current time as the whole number written to the lock date columns; StampText turns such a
// number back into text.
std::string LockStamp() { return std::to_string(Date2TimeStamp(Now())); }

std::string StampText(const ado::Variant& v) { return GeneralDate(TimeStamp2Date(static_cast<int32_t>(v.ToLong()))); }

}  // namespace

std::string GetPDShellRegKey() {
  try {
    // Blank means not found yet. A missing key or a failed read is therefore not remembered, and
    // the next call looks in the registry again.
    if (!TrimSpaces(gShellKey).empty()) return gShellKey;
    std::vector<std::string> keys = GetRegSubKeys(HKEY_LOCAL_MACHINE, kShellKey, "");
    // The upper bound is below 0 for an empty list, which must be ruled out before keys.front().
    if (GetArrayUBound(keys) < 0) return {};
    gShellKey = std::string(kShellKey) + "\\" + keys.front() + "\\";
    return gShellKey;
  } catch (...) {
    return {};
  }
}

std::string GetPDShellValue(const std::string& valueName) {
  std::string key = GetPDShellRegKey();
  if (key.empty()) return {};
  // The registry stand-in takes key paths without the closing "\".
  key.pop_back();
  RegValue v = GetRegValue(HKEY_LOCAL_MACHINE, key, valueName, "", true);
  // The registry value comes as a variant; one that does not hold text gives "".
  const std::string* s = std::get_if<std::string>(&v);
  return s ? *s : std::string();
}

std::string GetProjectSchemaName(const std::string& project) { return "pd_" + project; }

std::string GetLockOwnerText(const std::string& owner) {
  // The blank test trims but the text written does not: leading spaces of an owner stay and count
  // towards the 10 characters. "ABCDEFGHIJKL" is written as "ABCDEFGHIJ".
  return LeftChars(TrimSpaces(owner).empty() ? GetMyUserName() : owner, 10);
}

std::string GetProjectDirectory(const std::string& project, std::string& networkAddress, std::string& pathName,
                                std::string& fileSpec) {
  networkAddress.clear();
  pathName.clear();
  fileSpec.clear();
  try {
    CheckProject(project);
    const std::string key = CacheKey(project);
    auto it = gDirectories.find(key);
    // ReadRow99 runs before emplace, so its errors leave no entry. A project without row 99 does
    // get one, with an empty directory, and fails below on each call until ResetPDSProjectCaches.
    if (it == gDirectories.end()) it = gDirectories.emplace(key, ReadRow99(project)).first;
    const DirectoryEntry& e = it->second;
    if (TrimSpaces(e.directory).empty()) throw OwnError("", "Project directory not defined");
    // Only the path is kept, not the fact that it exists: a folder that disappears or comes back
    // during the run is noticed here.
    if (!IsFileExists(e.directory, kExistsFolder))
      throw OwnError("", "Project directory '%0%' doesn't exist", {e.pathName});
    networkAddress = e.networkAddress;
    pathName = e.pathName;
    fileSpec = e.fileSpec;
    return e.directory;
  } catch (...) {
    networkAddress.clear();
    pathName.clear();
    fileSpec.clear();
    throw CurrentError().Rethrown("GetProjectDirectory");
  }
}

std::string GetProjectDGNFile(const std::string& project, bool checkExists) {
  try {
    CheckProject(project);
    const std::string key = CacheKey(project);
    auto it = gSeedFiles.find(key);
    if (it == gSeedFiles.end()) {
      DirectoryEntry e = ReadRow99(project);
      // The directory already ends in "\", so the file name is simply appended: "\\srv\prj\" and
      // "seed.dgn" give "\\srv\prj\seed.dgn". Without a directory the entry stays empty, as a bare
      // file name would pass for a relative path.
      it = gSeedFiles.emplace(key, e.directory.empty() ? std::string() : e.directory + e.fileSpec).first;
    }
    const std::string& path = it->second;
    if (TrimSpaces(path).empty()) throw OwnError("", "Project seed file not defined");
    if (checkExists && !IsFileExists(path, kExistsFile))
      throw OwnError("", "Project seed file '%0%' doesn't exist", {path});
    return path;
  } catch (...) {
    throw CurrentError().Rethrown("GetProjectDGNFile");
  }
}

std::string GetModelSeedFile(const std::string& project, bool checkExists) {
  try {
    std::string address, pathName, fileName;
    // GetProjectDirectory raises when the folder does not exist, so the folder is checked even
    // with checkExists off; the flag covers only the file.
    std::string path = GetProjectDirectory(project, address, pathName, fileName) + "mdlsdz.dgn";
    if (checkExists && !IsFileExists(path, kExistsFile))
      throw OwnError("", "Model seed file: '%0%' doesn't exist", {path});
    return path;
  } catch (...) {
    throw CurrentError().Rethrown("GetModelSeedFile");
  }
}

namespace {

// A lock test: the first row of `sql` gives owner ("UNKNOWN" for Null) and date (nullDate for Null).
bool TestLock(const char* operation, const std::string& project, const char* sql, const char* ownerColumn,
              const char* dateColumn, const char* nullDate, std::string& owner, std::string& lockDate) {
  owner.clear();
  lockDate.clear();
  try {
    CheckProject(project);
    ado::RecordsetPtr rs = pds::ProjectDbRead(GetProjectSchemaName(project), sql);
    // The SQL selects locked rows only, so no row means not locked, and owner and lockDate stay
    // empty. Of several rows only the first is reported.
    if (rs->Eof()) return false;
    ado::Variant o = rs->Value(ownerColumn);
    ado::Variant d = rs->Value(dateColumn);
    owner = o.IsNull() ? "UNKNOWN" : o.ToText();
    lockDate = d.IsNull() ? nullDate : StampText(d);
    return true;
  } catch (...) {
    owner.clear();
    lockDate.clear();
    throw CurrentError().Rethrown(operation);
  }
}

}  // namespace

void WriteProjectLock(const char* operation, const std::string& project,
                      const std::function<std::string()>& statement) {
  try {
    if (TrimSpaces(project).empty()) throw OwnError("", "Project number not defined");
    // The statement is built here, after the project check and inside the try. An error while
    // making it, such as one from looking up the user name, also leaves with the operation in its
    // source.
    pds::ProjectDbWrite(GetProjectSchemaName(project), statement());
  } catch (...) {
    throw CurrentError().Rethrown(operation);
  }
}

bool IsProjectLocked(const std::string& project, std::string& owner, std::string& lockDate) {
  return TestLock("IsProjectLocked", project,
                  "SELECT lock_owner, lock_date FROM pdtable_102 WHERE(type_of_rdb_data = 99 AND lock_status = 1);",
                  "lock_owner", "lock_date", "", owner, lockDate);
}

void ProjectLockA(const std::string& project, const std::string& owner) {
  WriteProjectLock("ProjectLockA", project, [&] {
    // SQLString stands here without quotes around it, while IntAreaLock writes the quotes itself
    // around SQLEscape's text. Changing one function for the other means changing the quotes too.
    return "UPDATE pdtable_102 SET lock_owner = " + SQLString(GetLockOwnerText(owner)) +
           ", lock_date = " + LockStamp() + ", lock_status = 1 WHERE(type_of_rdb_data = 99);";
  });
}

void ProjectUnlockA(const std::string& project) {
  WriteProjectLock("ProjectUnlockA", project, [] {
    return "UPDATE pdtable_102 SET lock_owner = NULL, lock_date = 0, lock_status = 0 WHERE(type_of_rdb_data = 99);";
  });
}

bool IsIntAreaLocked(const std::string& project, std::string& owner, std::string& lockDate) {
  // A single locked area is enough for true. A Null date reads "UNKNOWN" here but "" in
  // IsProjectLocked.
  return TestLock("IsIntAreaLocked", project,
                  "SELECT area_index_no, area_lock_owner, area_lock_date FROM pdtable_112 "
                  "WHERE(interference_mode = 1 AND area_lock_status = 1);",
                  "area_lock_owner", "area_lock_date", "UNKNOWN", owner, lockDate);
}

void IntAreaLock(const std::string& project, const std::string& owner) {
  WriteProjectLock("IntAreaLock", project, [&] {
    // One statement locks all areas of interference mode 1 together, with the same owner and time.
    return "UPDATE pdtable_112 SET area_lock_owner = '" + SQLEscape(GetLockOwnerText(owner)) +
           "', area_lock_status = 1, area_lock_date = " + LockStamp() + " WHERE(interference_mode = 1);";
  });
}

void IntAreaUnlock(const std::string& project) {
  WriteProjectLock("IntAreaUnlock", project, [] {
    return std::string(
        "UPDATE pdtable_112 SET area_lock_owner = NULL, area_lock_status = 0, area_lock_date = 0 "
        "WHERE(interference_mode = 1);");
  });
}

// The kept working units and the kept clash discipline are not covered; they have resets of their
// own.
void ResetPDSProjectCaches() {
  gShellKey.clear();
  gDirectories.clear();
  gSeedFiles.clear();
}

}  // namespace qm
