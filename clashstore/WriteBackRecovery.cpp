/*
 * Repairs the clash tables of a PDS schema when a write-back fails or was cut short, using the
 * write-back's journal and backup dump. LoadUnderJournal brackets a load with journal phases and,
 * when it raises, restores at once. RecoverInterruptedWriteBacks later reads the phase left in
 * each journal and releases locks, restores, or runs RIS clean accordingly. Both restore through
 * RestoreOrMark and RestoreClashTables, which report failure as text. The phase must reach the
 * journal before the step it describes, because recovery has only the journal to decide by.
 */
#include "clashstore/WriteBackRecovery.h"

#include <vector>

#include "clashstore/MarkerLocks.h"
#include "clashstore/StoreSteps.h"
#include "clashstore/WorkingDB.h"
#include "core/FileOperationModule.h"
#include "core/FileOperations.h"
#include "core/Globals.h"
#include "core/LOGModule.h"
#include "core/ProcessModule.h"
#include "database/GlobalCRIS.h"
#include "localisation/MessageModule.h"
#include "pds/PDSProjectModule.h"
#include "platform/ris/SchemaLoad.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Pump.h"
#include "platform/runtime/Ticks.h"

namespace qm {

int gRestoreLoaderWaitMs = kRestoreLoaderWaitMs;

namespace {

constexpr const char* kRestoreLogSuffix = "_clashes_restore.log";
constexpr int32_t kRestoreLoaderPollMs = 50;

std::string Text(const Error& e) {
  std::string d = e.Description();
  return FormatMessageText(d, false, false);
}

// The operation is named only when it is something other than the ordinary write-back: an empty
// operation and "SaveClashes2PDS" both give no bracketed part.
std::string Found(const WriteBackJournal& j) {
  std::string by = j.operation.empty() || j.operation == "SaveClashes2PDS" ? "" : " (" + j.operation + ")";
  return "Interrupted write-back" + by + " to schema '" + j.schema + "' by user '" + j.user + "' on computer '" +
         j.computer + "' found (journal '" + j.path + "', phase " + PhaseName(j.phase) + ")";
}

// Waits, pumping, while a RIS load into the schema runs (a killed program's loader): a restore
// beside it would mix its rows with the backup's. False when it still runs after the limit.
bool WaitForSchemaLoad(const std::string& schema) {
  // With no load running there is neither a status line nor a delay.
  if (!ris::IsSchemaLoadRunning(schema)) return true;
  WriteStatus("Waiting for the RIS load into schema '" + schema + "' to end ...");
  const uint32_t start = TickCount();
  while (ris::IsSchemaLoadRunning(schema)) {
    // The loop condition is tested before the limit, so a loader that ends during the last sleep
    // still counts as ended.
    if (TicksSince(start) >= static_cast<uint32_t>(gRestoreLoaderWaitMs)) return false;
    Pump();
    SleepA(kRestoreLoaderPollMs);
  }
  return true;
}

std::string KeptReviews(const WriteBackJournal& j) {
  if (j.backupDatabase.empty()) return "";
  return "\r\nThe reviews of the interrupted session are kept in backup database '" + j.backupDatabase + "'";
}

}  // namespace

int32_t CountSchemaRows(const std::string& schema, const std::string& table) {
  return GetCRIS().CountRows(schema, table);
}

// Both counts come from one CountRows call. A table absent from its result makes at() raise
// instead of passing for an empty table.
void CountClashTables(const std::string& schema, int32_t& count132, int32_t& count135) {
  const std::map<std::string, int32_t> counts =
      GetCRIS().CountRows(schema, std::vector<std::string>{"pdtable_132", "pdtable_135"});
  count132 = counts.at("pdtable_132");
  count135 = counts.at("pdtable_135");
}

int32_t CountDatabaseRows(ConnectionPtr& conn, const std::string& table) {
  RecordsetPtr rs = MDBRead("SELECT COUNT(*) FROM [" + table + "];", conn, ado::adLockOptimistic, false);
  const int32_t n = rs->Eof() ? 0 : static_cast<int32_t>(rs->Value(size_t{0}).ToLong());
  ResetRecordset(rs, false);
  return n;
}

// The first table that differs ends the check, in either direction: 1180 or 1210 rows imported
// from 1200 both raise. The returned counts are therefore those of the schema and of the import
// alike.
std::map<std::string, int32_t> CheckImportedRows(const std::string& schema, ConnectionPtr& conn,
                                                 const std::vector<std::string>& tables) {
  std::map<std::string, int32_t> counts = GetCRIS().CountRows(schema, tables);
  for (const std::string& table : tables) {
    const int32_t inSchema = counts.at(table), imported = CountDatabaseRows(conn, table);
    if (imported != inSchema)
      throw OwnError("", "Reading %0% of project schema '%1%' gave %2% of its %3% records; nothing was written to PDS",
                     {table, schema, std::to_string(imported), std::to_string(inSchema)});
  }
  return counts;
}

// Each outcome is a text, because LoadUnderJournal calls this while it handles another error that
// must survive. The order is: dump present, no other load running, reload, then compare counts.
std::string RestoreClashTables(const WriteBackJournal& journal) {
  std::string output;
  try {
    // Tested before the loader is started, so a missing dump leaves the tables untouched.
    if (journal.backupDump.empty() || !IsFileExists(journal.backupDump, kExistsFile))
      return "backup file '" + journal.backupDump + "' not found";
    // The limit is rounded up to whole seconds for the message: 120000 ms reads as 120, and 1500
    // ms as (1500 + 999) / 1000 = 2.
    if (!WaitForSchemaLoad(journal.schema))
      return "a RIS load into schema '" + journal.schema + "' is still running after " +
             std::to_string((gRestoreLoaderWaitMs + 999) / 1000) + " seconds; the clash tables were left as they are";
    WriteStatus("Restoring PDS clash tables of schema '" + journal.schema + "' from backup file '" +
                journal.backupDump + "' ...");
    output = gTempDir + GetTempBaseName() + ".log";
    std::string failure;
    std::vector<std::string> names;
    for (const JournalTable& t : journal.tables) names.push_back(t.name);
    // A loader error is held as text instead of leaving the function, so that the loader output is
    // still logged and kept below.
    try {
      GetCRIS().RISLoad(journal.backupDump, names, 0, journal.schema, output, 25);
    } catch (const Error& e) {
      failure = Text(e);
    }
    // Must come before the output file is moved or deleted.
    WriteLOGFileContent(output);
    // A load that raised nothing is not yet taken as success; the row counts decide.
    if (failure.empty()) {
      std::string wrong;
      // All tables are checked before failing, so the message lists each wrong one, such as
      // "pdtable_132 1150 (expected 1200)", separated by commas.
      for (const JournalTable& t : journal.tables) {
        int32_t n = CountSchemaRows(journal.schema, t.name);
        if (n != t.before)
          wrong += (wrong.empty() ? "" : ", ") + t.name + " " + std::to_string(n) + " (expected " +
                   std::to_string(t.before) + ")";
      }
      if (!wrong.empty()) failure = "records count after restore " + wrong;
    }
    if (!failure.empty()) {
      if (IsFileExists(output, kExistsFile)) MoveFileA(output, MakeBackupFileName(journal.project, kRestoreLogSuffix));
    } else {
      DeleteFileA(output, false);
    }
    return failure;
  } catch (...) {
    // The name is still empty when the error came before the loader output was named; then there
    // is no file to remove.
    if (!output.empty()) DeleteFileA(output, false);
    return Text(CurrentError());
  }
}

// The text begins with a line break so that a caller can append it directly to an error
// description. An empty restoreFailure means success.
std::string RestoreOutcomeText(const WriteBackJournal& journal, const std::string& restoreFailure) {
  std::string text = restoreFailure.empty() ? "PDS clash tables restored from backup file '" + journal.backupDump + "'"
                                            : "Restoring PDS clash tables from backup file '" + journal.backupDump +
                                                  "' failed: " + restoreFailure;
  if (!journal.backupDatabase.empty())
    text += "\r\nThe reviews of this session are kept in backup database '" + journal.backupDatabase + "'";
  return "\r\n" + text;
}

namespace {

// The restore; one that fails is recorded in the journal ("restore failed") for the next run.
std::string RestoreOrMark(WriteBackJournal& journal) {
  std::string failure = RestoreClashTables(journal);
  // After a successful restore the phase is left alone; what happens to the journal is up to the
  // caller.
  if (!failure.empty()) {
    journal.phase = WriteBackPhase::RestoreFailed;
    // A journal that cannot be written must not hide why the restore failed. If the file still
    // says "loading", recovery takes the same restore branch as for "restore failed".
    try {
      WriteJournal(journal);
    } catch (const Error&) {}
  }
  return failure;
}

}  // namespace

void LoadUnderJournal(WriteBackJournal& journal, const std::string& loaderOutput, const std::function<void()>& load) {
  // Written before the load starts, so a run killed in the middle leaves a journal that calls for
  // a restore. It stands outside the try: if this write raises, nothing has been loaded and no
  // restore is made.
  journal.phase = WriteBackPhase::Loading;
  WriteJournal(journal);
  try {
    load();
    // Still inside the try, so a failure to record "verified" also leads to a restore.
    journal.phase = WriteBackPhase::Verified;
    WriteJournal(journal);
  } catch (...) {
    // Taken first, since the steps below raise and catch errors of their own.
    Error e = CurrentError();
    if (!loaderOutput.empty() && IsFileExists(loaderOutput, kExistsFile)) {
      // Logged first, because the move takes the file away from this name.
      WriteLOGFileContent(loaderOutput);
      MoveFileA(loaderOutput, KeptLoaderOutputName(journal));
    }
    StoreStep(kRestoreStep);
    std::string restore = RestoreOrMark(journal);
    // The number and source stay those of the failed load even when the restore failed too; only
    // the text grows.
    throw Error(e.Number(), e.Source(), Text(e) + RestoreOutcomeText(journal, restore));
  }
}

// Works in two passes: first the locks of all journals are taken, then each journal is put right
// in turn. One journal still in use therefore stops the call before any other is touched.
int RecoverInterruptedWriteBacks(const std::string& project) {
  const std::string schema = GetProjectSchemaName(project);
  std::vector<WriteBackJournal> journals;
  // Runs parallel to journals: running[k] is the lock of journals[k] and is held until that
  // journal is dropped.
  std::vector<JournalLock> running;
  try {
    journals = FindJournals(schema);
    // A run that still holds its journal's lock is going on in another window: nothing is touched.
    running.resize(journals.size());
    for (size_t k = 0; k < journals.size(); ++k)
      if (!running[k].TryTake(journals[k].path)) throw RunningInAnotherWindow(journals[k]);
  } catch (...) {
    throw CurrentError().Rethrown("RecoverInterruptedWriteBacks");
  }
  int done = 0;
  for (size_t k = 0; k < journals.size(); ++k) {
    // A reference, so that the copy read again below replaces the list's entry and the messages
    // show the current phase.
    WriteBackJournal& j = journals[k];
    try {
      // Read again under the lock: the run may have ended or gone on meanwhile.
      if (!IsFileExists(j.path, kExistsFile)) {
        // The journal has gone, so its run has finished by itself; it is not counted as put right.
        running[k].Release(true);
        continue;
      }
      j = ReadJournal(j.path);
    } catch (...) {
      throw CurrentError().Rethrown("RecoverInterruptedWriteBacks");
    }
    WriteStatus(Found(j));
    std::string did;
    try {
      // The phase "locked" means the load was never started, so the tables need no restore and the
      // old run's own markers only have to be adopted and released.
      if (j.phase == WriteBackPhase::Locked) {
        CMarkerLocks locks(project, j.Run());
        locks.AdoptOwnLocks();
        locks.Release();
        did = "Nothing had been written to the clash tables; its locks were released.";
      } else {
        // The markers are held as a write holds them; the interrupted run's own are taken over.
        CMarkerLocks locks(project);
        // Has to be set before Check, which would otherwise meet the interrupted run's markers as
        // those of another owner.
        locks.SetTakeOverOwner(j.owner);
        locks.Check(WriteLockTable());
        locks.Take();
        // The phases split here: "verified" needs only the clean that follows a complete write,
        // while the remaining ones, "loading" and "restore failed" among them, need the dump.
        if (j.phase == WriteBackPhase::Verified) {
          WriteStatus("Running RIS clean ...");
          GetCRIS().RISClean(schema);
          did = "The changes had been written completely; RIS clean was run and its locks were released.";
        } else {
          std::string failure = RestoreOrMark(j);
          // Raising here skips the release of the markers below and the dropping of the journal,
          // so a later run finds the journal again.
          if (!failure.empty())
            throw OwnError("", "Restoring PDS clash tables from backup file '%0%' failed: %1%",
                           {j.backupDump, failure});
          did = "The clash tables were restored from backup file '" + j.backupDump + "'; its locks were released.";
        }
        locks.Release();
      }
    } catch (...) {
      Error e = CurrentError();
      std::string text = Text(e);
      WriteStatus("Interrupted write-back could not be put right: " + text);
      // The raised error always has the own number; the original source is chained and the
      // original text included. Journals further down the list wait for the next call.
      throw Error(kErrOwn, ChainSource("RecoverInterruptedWriteBacks", 0, e.Source()),
                  Found(j) + "\r\nIt could not be put right: " + text + KeptReviews(j));
    }
    // Reached only after the repair succeeded. The journal goes before its lock, so no other run
    // can take the lock and find a journal already dealt with.
    DropJournal(j);
    running[k].Release(true);
    WriteStatus(did);
    ShowMessage(Found(j) + "\r\n" + did + KeptReviews(j), 48);
    ++done;
  }
  return done;
}

}  // namespace qm
