#pragma once
#include <cstdint>
#include <string>

#include "clashstore/WriteBackFiles.h"

// Putting the PDS clash tables back from the backup dump of a write-back, and finding and putting
// right a write-back that an earlier run left unfinished.
namespace qm {

// The rows of one table of the schema (a NULL count reads as 0).
int32_t CountSchemaRows(const std::string& schema, const std::string& table);

// The rows of pdtable_132 and pdtable_135 in the schema (a NULL count reads as 0).
void CountClashTables(const std::string& schema, int32_t& count132, int32_t& count135);

// Reloads the journal's tables (JournalTables), and only those, from its backup dump in "clear"
// mode, copies the loader output into the run log, and checks their counts against the counts
// before the write. Returns "" when the tables are back, else why not; the loader output is then
// kept in the backup folder. Never raises.
std::string RestoreClashTables(const WriteBackJournal& journal);

// The lines that follow a failed write: the restore's outcome and the backup database that holds
// the session's reviews (CR LF before each).
std::string RestoreOutcomeText(const WriteBackJournal& journal, const std::string& restoreFailure);

// Looks in the backup folder for journals of the project's schema and puts each right: nothing was
// written (own locks released), a load was started (tables restored from the backup dump) or the
// write was complete (RIS clean run). Each one found writes status lines and one box (style 48).
// One that cannot be put right keeps its journal and raises own error 1, so that nothing writes
// those tables first. Returns how many were put right.
int RecoverInterruptedWriteBacks(const std::string& project);

}  // namespace qm
