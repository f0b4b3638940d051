#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "clashstore/WriteBackFiles.h"
#include "database/DB_BASE.h"

// Putting the PDS clash tables back from the backup dump of a write-back, and finding and putting
// right a write-back that an earlier run left unfinished.
namespace qm {

// The rows of a table of the schema (a NULL count reads as 0).
int32_t CountSchemaRows(const std::string& schema, const std::string& table);
// The rows of pdtable_132 and pdtable_135 in the schema.
void CountClashTables(const std::string& schema, int32_t& count132, int32_t& count135);

// The rows of a table of an Access database.
int32_t CountDatabaseRows(ConnectionPtr& conn, const std::string& table);

// The rows of each table in the schema, once each table's import into the database of `conn`
// was found to hold as many: an import that a reader cut short (or read more rows into) raises own
// error 1 naming the table, so that no command writes the schema's tables from it.
std::map<std::string, int32_t> CheckImportedRows(const std::string& schema, ConnectionPtr& conn,
                                                 const std::vector<std::string>& tables);

// How long a restore waits for a RIS load into the schema that still runs (one a killed program
// left behind) before it gives up and leaves the tables as they are.
inline constexpr int kRestoreLoaderWaitMs = 120000;
extern int gRestoreLoaderWaitMs;  // the limit in use; tests shorten it

// Reloads the journal's tables, and only those, from its backup dump in "clear" mode, copies the
// loader output into the run log, and checks each count against the count before the write. It
// first waits, at most gRestoreLoaderWaitMs, for a load into the schema that still runs.
// Returns "" when the tables are back, else why not; the loader output is then kept in the backup
// folder. Never raises.
std::string RestoreClashTables(const WriteBackJournal& journal);

// The lines that follow a failed write: the restore's outcome and the backup database that holds
// the session's reviews (CR LF before each).
std::string RestoreOutcomeText(const WriteBackJournal& journal, const std::string& restoreFailure);

// The step announced (StoreStep) after a failed load, before the tables are put back.
inline constexpr const char* kRestoreStep = "LoadUnderJournal:Restore";

// The load of a command that replaces whole clash tables of a schema (the write-back, the
// maintenance commands), run under its marker locks once the journal names the backup dump and the
// tables with their counts before. Writes the journal as "loading", runs `load` (the RIS load into
// `loaderOutput` and the checks of its result, raising on any fault), then writes it as "verified".
// When `load` raises, the loader output (if any) goes into the run log and is kept in the backup
// folder, the tables are put back from the backup dump at once, and the error is raised again with
// its number and source and the restore's outcome added to its text. A restore that fails leaves
// the journal as "restore failed" for the next run.
void LoadUnderJournal(WriteBackJournal& journal, const std::string& loaderOutput, const std::function<void()>& load);

// Every command that writes the clash tables of a project's schema calls this before its lock
// check. Looks in the backup folder for journals of the project's schema, whatever command wrote
// them, and puts each right: nothing was written (own locks released), a load was started (tables
// restored from the backup dump) or the write was complete (RIS clean run). Each one found writes
// status lines and one box (style 48). One that cannot be put right keeps its journal and raises own
// error 1, so that nothing writes those tables first. Returns how many were put right.
int RecoverInterruptedWriteBacks(const std::string& project);

}  // namespace qm
