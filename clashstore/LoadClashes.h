#pragma once
#include <string>

// Filling the working database of the project that SetProjectDefinition has just defined: a copy
// of a saved project database, or the clash tables of the PDS project schema copied under the
// project and area marker locks and prepared for the later tables.
namespace qm {

// Named steps of a load, announced through StoreStep (clashstore/StoreSteps.h) before they run.
inline constexpr const char* kLoadStepCopySaved = "LoadClashes:CopySaved";
inline constexpr const char* kLoadStepCheckLocks = "LoadClashes:CheckLocks";
inline constexpr const char* kLoadStepTakeLocks = "LoadClashes:TakeLocks";
inline constexpr const char* kLoadStepImport = "LoadClashes:Import:";  // + the table name
inline constexpr const char* kLoadStepReleaseLocks = "LoadClashes:ReleaseLocks";
inline constexpr const char* kLoadStepPrepare = "LoadClashes:Prepare";
inline constexpr const char* kLoadStepStandardIndexes = "LoadClashes:StandardIndexes";
inline constexpr const char* kLoadStepCheckClashes = "LoadClashes:CheckClashes";
inline constexpr const char* kLoadStepCleanUp = "LoadClashes:CleanUp";

// Loads the clash data of the defined project into a new working database, open in
// WorkingMDBConn() afterwards. A project locked by another user is asked about (permission 10
// decides which prompt); going on without unlocking sets ReadOnlyMode unless the option
// AllowOpenLockedProject is on. On failure the own locks are released, FreeClashes has left no
// project, and the error leaves with "LoadClashes" in front of its source.
void LoadClashes();

// Copies the rows of one SELECT on the PDS schema into the existing Access database mdbPath as a
// new table (targetTable, or the table of the SELECT when empty), with its status lines. Errors
// leave with "DBImport2Access" in front of their source. With `dump` the table's rows are read
// from that RIS dump of the schema instead of a new unload.
void DBImport2Access(const std::string& schema, const std::string& sql, const std::string& mdbPath,
                     const std::string& targetTable, const std::string& dump = "");

}  // namespace qm
