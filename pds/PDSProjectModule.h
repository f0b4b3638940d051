#pragma once
#include <functional>
#include <string>

// What the system asks of a PDS project beyond its clash tables: the PDS shell key, the schema
// name, the project directory and seed files from pdtable_102, and the project and area locks.
// Answers are kept per project ("k_" + number, any case) for the whole run.
namespace qm {

// "Software\Varizevero\PD_SHELL\<first sub-key>\" below HKEY_LOCAL_MACHINE; "" while the key
// cannot be read. Kept once found. Never raises.
std::string GetPDShellRegKey();
// A text value of that key, up to its first NUL and trimmed; "" when the key or value is missing.
std::string GetPDShellValue(const std::string& valueName);

// "pd_" + project, unchanged.
std::string GetProjectSchemaName(const std::string& project);

// The project directory as a reachable path ending in "\"; the outputs get the row-99 values.
std::string GetProjectDirectory(const std::string& project, std::string& networkAddress, std::string& pathName,
                                std::string& fileSpec);
// The project seed file: the project directory + rdb_file_spec of row 99.
std::string GetProjectDGNFile(const std::string& project, bool checkExists);
// The project directory + "mdlsdz.dgn".
std::string GetModelSeedFile(const std::string& project, bool checkExists);

// Project lock (row 99 of pdtable_102) and the locks of the interference areas (pdtable_112 rows
// with interference_mode 1). Only status 1 counts as locked. The owner written is the first 10
// characters of `owner`, or of the Windows user name when owner is blank. A test returns the
// owner ("UNKNOWN" for Null) and the lock time as a local general date.
bool IsProjectLocked(const std::string& project, std::string& owner, std::string& lockDate);
void ProjectLockA(const std::string& project, const std::string& owner);
void ProjectUnlockA(const std::string& project);
bool IsIntAreaLocked(const std::string& project, std::string& owner, std::string& lockDate);
void IntAreaLock(const std::string& project, const std::string& owner);
void IntAreaUnlock(const std::string& project);
// The owner text the lock operations write for `owner`.
std::string GetLockOwnerText(const std::string& owner);

// Runs the lock statement that `statement` makes on the project's schema; a blank project fails
// first with "Project number not defined". Errors leave with `operation` in front of their source.
void WriteProjectLock(const char* operation, const std::string& project, const std::function<std::string()>& statement);

// Forgets every kept answer (tests).
void ResetPDSProjectCaches();

}  // namespace qm
