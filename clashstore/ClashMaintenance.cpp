#include "clashstore/ClashMaintenance.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "clashstore/LoadClashes.h"
#include "clashstore/MarkerLocks.h"
#include "clashstore/StoreSteps.h"
#include "clashstore/UnchangedRows.h"
#include "clashstore/WriteBackFiles.h"
#include "clashstore/WriteBackRecovery.h"
#include "clashstore/WorkingDB.h"
#include "core/AppState.h"
#include "core/FileOperationModule.h"
#include "core/FileOperations.h"
#include "core/Globals.h"
#include "core/IdentityModule.h"
#include "core/LOGModule.h"
#include "core/Options.h"
#include "database/DB_BASE.h"
#include "database/GlobalCRIS.h"
#include "localisation/ControlLocking.h"
#include "localisation/MessageModule.h"
#include "pds/PDSProjectModule.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Text.h"
#include "privileges/PrivilegeMgrModule.h"

namespace qm {
namespace {

constexpr int32_t kYes = 6;
constexpr int32_t kQuestionStyle = 292;  // Yes and No, question icon, No as default
constexpr int32_t kErrorStyle = 48;      // OK, exclamation icon

// Superseded rows of the history database: older boxes, then older reviews.
constexpr const char* kHistoryDeletes[] = {
    "DELETE * FROM pdtable_133 AS a WHERE(EXISTS(SELECT 1 FROM pdtable_133 AS b WHERE(a.unique_clash_id = "
    "b.unique_clash_id AND b.unique_sequence_no > a.unique_sequence_no)));",
    "DELETE * FROM pdtable_133 WHERE(EXISTS(SELECT 1 FROM pdtable_133 AS pdtable_133_1 "
    "WHERE(pdtable_133_1.unique_clash_id = pdtable_133.unique_clash_id AND pdtable_133_1.system_unique_no > "
    "pdtable_133.system_unique_no)));",
    "DELETE * FROM pdtable_135 WHERE EXISTS(SELECT 1 FROM pdtable_135 AS pdtable_135_1 Where "
    "pdtable_135_1.unique_clash_id = pdtable_135.unique_clash_id AND pdtable_135_1.review_date > "
    "pdtable_135.review_date);",
    "DELETE * FROM pdtable_135 WHERE EXISTS(SELECT 1 FROM pdtable_135 AS pdtable_135_1 Where "
    "pdtable_135_1.unique_clash_id = pdtable_135.unique_clash_id AND pdtable_135_1.system_unique_no > "
    "pdtable_135.system_unique_no);",
};

const std::vector<std::string> kHistoryTables = {"pdtable_133", "pdtable_135"};

// What tells the two commands apart in their common start and end step.
struct Command {
  const char* name;
  const char* opening;  // status line head; the user name and "' ..." follow
  const char* question;
  int32_t permission;
  const char* noPermission;
  const char* success;
  const char* stepRecover;
  const char* stepCheckLocks;
  const char* stepTakeLocks;
  const char* stepEnd;
};

const Command kClean = {"CleanClashHistory",
                        "Cleaning history of all clashes in PDS by user '",
                        "Do you really want to clean history of all clashes in PDS?",
                        kCleanClashHistoryPermission,
                        "No permission to clean history of all clashes in PDS",
                        "History of all clashes cleaned successfully",
                        kCleanStepRecover,
                        kCleanStepCheckLocks,
                        kCleanStepTakeLocks,
                        kCleanStepEnd};

const Command kDelete = {"DeleteAllClashes",
                         "Deleting all clashes from PDS by user '",
                         "Do you really want to delete all clashes from PDS?",
                         kDeleteAllClashesPermission,
                         "No permission to delete all clashes from PDS",
                         "All clashes deleted successfully",
                         kDeleteStepRecover,
                         kDeleteStepCheckLocks,
                         kDeleteStepTakeLocks,
                         kDeleteStepEnd};

// The state of one run of either command, from the common start to the end step.
struct Run {
  explicit Run(const Command& c) : command(c) {}

  const Command& command;
  std::string formLock;
  std::string project, schema;
  std::optional<CMarkerLocks> locks;
  bool cancelled = false;
  std::optional<Error> failure;

  // CleanClashHistory only.
  std::string historyDb, dumpFile, loadLog;
  ConnectionPtr historyConn;
  WriteBackJournal journal;
  JournalLock journalLock;
};

// Steps 1 to 6: returns false when the user said No to the question.
bool CommonStart(Run& run, WriteBackJournal* journal) {
  const Command& c = run.command;
  run.formLock = LockFormControls();
  WriteStatus(std::string(c.opening) + GetCurrentUserName() + "' ...");
  run.project = GetCurrentProjectNo();
  if (TrimSpaces(run.project).empty() || run.project == "NO_PROJECT") throw OwnError("", "Project number not defined");
  if (!IsProjectSchemaExists()) throw OwnError("", "Project schema not exists");
  if (!IsPermissionGranted(c.permission)) throw OwnError("", c.noPermission);
  run.schema = GetProjectSchemaName(run.project);
  // Anything but Yes cancels (a batch run answers with the default, No).
  if (ShowMessage(c.question, kQuestionStyle) != kYes) {
    run.cancelled = true;
    return false;
  }
  // An earlier run left unfinished is put right before the markers are looked at.
  StoreStep(c.stepRecover);
  RecoverInterruptedWriteBacks(run.project);
  StoreStep(c.stepCheckLocks);
  run.locks.emplace(run.project);
  run.locks->Check(WriteLockTable());
  if (journal) {
    // Written before the own locks: a run killed while taking them leaves them to the next run.
    journal->operation = "CleanClashHistory";
    journal->tables = {{"pdtable_133"}, {"pdtable_135"}};
    journal->project = run.project;
    journal->schema = run.schema;
    journal->SetRun(run.locks->Owner());
    StartJournal(*journal, run.journalLock);
  }
  StoreStep(c.stepTakeLocks);
  run.locks->Take();
  return true;
}

// Steps 7 to 14 of CleanClashHistory.
void CleanHistory(Run& run) {
  // 7., 8.
  StoreStep(kCleanStepHistoryDatabase);
  run.historyDb = gTempDir + GetTempBaseName() + ".mdb";
  CreateMDB(run.historyDb, 0, "", false);
  for (const std::string& table : kHistoryTables)
    DBImport2Access(run.schema, "SELECT * FROM " + table + ";", run.historyDb, "");
  // 9., 10.
  StoreStep(kCleanStepDeleteHistory);
  run.historyConn = Connect2MDB(run.historyDb, "");
  // An import cut short would pass its missing rows for superseded ones.
  CheckImportedRows(run.schema, run.historyConn, kHistoryTables);
  int32_t total = 0;
  for (const char* sql : kHistoryDeletes) {
    int32_t n = 0;
    MDBWrite(sql, run.historyConn, n);
    total += n;
  }
  WriteBackJournal& journal = run.journal;
  for (JournalTable& table : journal.tables) table.after = CountDatabaseRows(run.historyConn, table.name);
  CloseMDBConnection(run.historyConn, false);
  // 11.
  if (total == 0) throw OwnError("", "No history records found");
  WriteStatus(std::to_string(total) + " history records deleted");

  // Both tables are kept in the backup folder before they are replaced: the history database is
  // the only other copy and goes at the end.
  StoreStep(kCleanStepBackupDump);
  DeleteOldBackups(GetBackupFolder());
  journal.backupDump = MakeBackupFileName(run.project, kBackupDumpSuffix);
  WriteStatus("Backup current clash data from schema '" + run.schema + "' to file '" + journal.backupDump + "' ...");
  GetCRIS().RISUnload(journal.backupDump, run.schema, kHistoryTables, std::nullopt, "", 1, true, true);
  for (JournalTable& table : journal.tables) table.before = CountSchemaRows(run.schema, table.name);

  // 12.
  StoreStep(kCleanStepLoadDump);
  WriteStatus("Creating RIS dump file ...");
  run.dumpFile = gTempDir + GetTempNameA();
  GetCRIS().RISDumpCreate(run.dumpFile, run.schema, run.historyDb, kHistoryTables, std::nullopt, true);
  KeepUnchangedRows(run.dumpFile, journal.backupDump);

  // 13.: a failed load, or one that left other counts than the history database's, is undone at
  // once from the backup dump. Another run may have overwritten a marker meanwhile: then nothing
  // is loaded.
  run.locks->Verify();
  WriteStatus("Loading data from RIS dump file '" + run.dumpFile + "' ...");
  run.loadLog = gTempDir + GetTempBaseName() + ".log";
  LoadUnderJournal(journal, run.loadLog, [&] {
    StoreStep(kCleanStepLoad);
    GetCRIS().RISLoad(run.dumpFile, std::nullopt, 0, "", run.loadLog, 25);
    WriteLOGFileContent(run.loadLog);
    StoreStep(kCleanStepValidate);
    for (const JournalTable& table : journal.tables) {
      const int32_t have = CountSchemaRows(run.schema, table.name);
      if (have != table.after)
        throw OwnError("",
                       "Loading the cleaned history failed: incorrect records count in %0% (project schema %1%, "
                       "history database %2% records)",
                       {table.name, std::to_string(have), std::to_string(table.after)});
    }
  });
  // 14.
  StoreStep(kCleanStepClean);
  WriteStatus("Running RIS clean ...");
  GetCRIS().RISClean(run.schema);
}

// Steps 7 and 8 of DeleteAllClashes: the six statements reach the schema in one transaction.
void DeleteAll(Run& run) {
  std::string sql;
  for (int n = 1; n <= 6; ++n)
    sql += std::string(n > 1 ? "\r\n" : "") + "DELETE FROM pdtable_13" + std::to_string(n) + ";";
  StoreStep(kDeleteStepWrite);
  run.locks->Verify();
  PDSDBWrite(run.schema, sql);
}

// The end step. A failure of its own is logged and shown; the windows are always unlocked.
void EndStep(Run& run) {
  const Command& c = run.command;
  try {
    StoreStep(c.stepEnd);
  } catch (...) {}
  // 1., 2.
  if (run.failure && !run.cancelled) ShowMessage(run.failure->Rethrown(c.name), kErrorStyle);
  std::optional<Error> endFailure;
  try {
    // 3.
    if (run.historyConn) CloseMDBConnection(run.historyConn, false);
    for (const std::string* file : {&run.historyDb, &run.dumpFile, &run.loadLog})
      if (!file->empty()) DeleteFileA(*file, false);
    // 4.
    if (run.locks) run.locks->Release();
  } catch (...) {
    endFailure = CurrentError().Rethrown(c.name);
  }
  // The journal goes once the own locks are free, unless the tables still wait for their backup.
  bool dropped = false;
  if (!run.journal.path.empty() && run.journal.phase != WriteBackPhase::RestoreFailed &&
      !(run.locks && run.locks->Held()))
    dropped = DropJournal(run.journal);
  run.journalLock.Release(dropped);
  // The box writes the error into the run log as well.
  if (endFailure) ShowMessage(*endFailure, kErrorStyle);
  // 5.
  if (!run.failure && !run.cancelled && !endFailure) WriteStatus(c.success);
  // 6.
  try {
    UnlockFormControls(run.formLock);
  } catch (...) {
    ShowMessage(CurrentError().Rethrown(c.name), kErrorStyle);
  }
}

void Execute(const Command& c, bool withJournal, const std::function<void(Run&)>& work) {
  Run run(c);
  try {
    if (CommonStart(run, withJournal ? &run.journal : nullptr)) work(run);
  } catch (...) {
    run.failure = CurrentError();
  }
  EndStep(run);
}

}  // namespace

void CleanClashHistory() { Execute(kClean, true, CleanHistory); }

void DeleteAllClashes() { Execute(kDelete, false, DeleteAll); }

}  // namespace qm
