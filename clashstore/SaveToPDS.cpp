/*
 * Writes the local reviews back into the clash tables of the project schema. The schema's tables
 * are dumped as a backup, imported into a temporary database beside the local clashes, merged
 * there, dumped again and loaded. Locks and journal are in place before the first table is read,
 * and the load runs under the journal so that a failure can be undone. Errors are held back until
 * the clean-up has removed temporary files, locks and journal, and are raised after it.
 */
#include "clashstore/SaveToPDS.h"

#include <map>
#include <optional>
#include <vector>

#include "clashstore/GridTable.h"
#include "clashstore/MarkerLocks.h"
#include "clashstore/SaveToFile.h"
#include "clashstore/MergeReviews.h"
#include "clashstore/StoreSteps.h"
#include "clashstore/TableNames.h"
#include "clashstore/UnchangedRows.h"
#include "clashstore/WorkingDB.h"
#include "clashstore/WriteBackFiles.h"
#include "clashstore/WriteBackRecovery.h"
#include "clashstore/modDBBase.h"
#include "core/AppState.h"
#include "core/FileOperationModule.h"
#include "core/FileOperations.h"
#include "core/Globals.h"
#include "core/IdentityModule.h"
#include "core/LOGModule.h"
#include "core/Options.h"
#include "database/DB_BASE.h"
#include "database/GlobalCRIS.h"
#include "localisation/MessageModule.h"
#include "pds/PDSProjectModule.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Text.h"
#include "privileges/PrivilegeMgrModule.h"

namespace qm {
namespace {

constexpr const char* kProc = "SaveClashes2PDS";

// Fails closed: an error of the permission check counts as not granted.
bool MaySaveToPDS() {
  try {
    return IsPermissionGranted(kSaveToPDSPermission);
  } catch (...) {
    return false;
  }
}

}  // namespace

// Everything the clean-up needs is declared before the try block, so it can tell from empty names,
// an empty path or an unset lock object how far the run came.
std::vector<int32_t> WriteReviews2PDS(const WorkingDBSaveSteps& working) {
  const std::string project = GetCurrentProjectNo();
  const std::string schema = GetProjectSchemaName(project);
  bool changesFound = false;
  std::optional<CMarkerLocks> locks;
  WriteBackJournal journal;
  JournalLock journalLock;
  std::vector<int32_t> unwritten;
  std::string tempDb, loaderOutput;
  std::optional<Error> failure;

  try {
    // 1.
    WriteStatus("Writing changes to project schema by user '" + GetCurrentUserName() + "' ...");
    // 2.
    if (!IsProjectSchemaExists()) throw OwnError("", "Project schema not exists");
    // These refusals come before the locks and the journal, so a refused run has nothing to undo
    // in the schema.
    if (IsReadOnlyMode()) throw OwnError("", "Changes cannot be written back to PDS in read only mode");
    if (!MaySaveToPDS()) throw OwnError("", "No permission to save changes to PDS");
    StoreStep(kSaveStepRecover);
    // Runs before the lock check, because an interrupted run may have left its own markers behind,
    // and its journal is what allows them to be released.
    RecoverInterruptedWriteBacks(project);
    // 3., 4.
    StoreStep(kSaveStepCheckLocks);
    locks.emplace(project);
    locks->Check(WriteLockTable());
    // 5. The journal comes first: a run killed while taking the locks leaves it to release them.
    // Its lock, held until the end, tells a recovery in another window that this run goes on.
    journal.project = project;
    journal.schema = schema;
    // The journal records the same owner that the locks carry, which ties the markers to this run.
    journal.SetRun(locks->Owner());
    StartJournal(journal, journalLock);
    StoreStep(kSaveStepTakeLocks);
    locks->Take();
    // 6.
    working.saveClashTable();
    // 7., 8.
    StoreStep(kSaveStepTempDatabase);
    tempDb = gTempDir + GetFileBaseName(GetTempNameA()) + ".mdb";
    CreateMDB(tempDb, 5, "", false);
    int32_t n = 0;
    const std::string base = GetBaseClashTableName();
    const std::string into = SQLString(tempDb);
    MDBWrite("SELECT * INTO [" + base + "] IN " + into + " FROM [" + base + "];", GetWorkingMDBConn(), n);
    WriteStatus(std::to_string(n) + " clashes in Quellmark database found");
    // The count reported above is that of the clash table alone; n is merely reused here.
    MDBWrite("SELECT * INTO [pdtable_111] IN " + into + " FROM [pdtable_111];", GetWorkingMDBConn(), n);
    // 9., 10.
    const std::string folder = GetBackupFolder();
    DeleteOldBackups(folder);
    // 11.
    StoreStep(kSaveStepBackupDump);
    // The name is stored before the dump is written, so the clean-up also finds a file that was
    // only partly unloaded.
    journal.backupDump = MakeBackupFileName(project, kBackupDumpSuffix);
    WriteStatus("Backup current clash data from schema '" + schema + "' to file '" + journal.backupDump + "' ...");
    GetCRIS().RISUnload(journal.backupDump, schema,
                        std::vector<std::string>{"pdtable_131", "pdtable_132", "pdtable_135"}, std::nullopt, "", 1,
                        true, true);
    // 12.
    StoreStep(kSaveStepImport);
    for (const char* table : {"pdtable_131", "pdtable_132", "pdtable_135"}) {
      WriteStatus(std::string("Importing current clash data ('") + table + "') ...");
      GetCRIS().RISDumpImport2Access(journal.backupDump, schema, std::string("SELECT * FROM ") + table + ";", tempDb);
    }
    {
      // The counts before come from the schema itself: an import cut short never passes for a table.
      ConnectionPtr conn = Connect2MDB(tempDb, "");
      std::map<std::string, int32_t> inSchema;
      try {
        // Compares the imported tables with the schema and returns the schema's counts, which
        // become the journal's "before" values. The connection is closed on both paths, since the
        // file is used again by the merge and deleted at the end.
        inSchema = CheckImportedRows(schema, conn, {"pdtable_131", "pdtable_132", "pdtable_135"});
      } catch (...) {
        CloseMDBConnection(conn, false);
        throw;
      }
      CloseMDBConnection(conn, false);
      for (JournalTable& t : journal.tables) t.before = inSchema.at(t.name);
    }
    // 13.
    StoreStep(kSaveStepMerge);
    // The merge works in the temporary database only. It reports whether anything changed, the
    // record counts expected after the load, and the ids of reviews it did not write; the
    // validation below relies on those counts.
    MergeReviews2PDSTables(tempDb, schema, changesFound, journal.Table("pdtable_132").after,
                           journal.Table("pdtable_135").after, unwritten);
    // 14.
    StoreStep(kSaveStepBackupDatabase);
    journal.backupDatabase = MakeBackupFileName(project, kBackupDatabaseSuffix);
    // This saves the working database, which has held the grid's review columns since step 6, and
    // not the merged temporary one.
    working.saveToFile(journal.backupDatabase);
    // 15.
    StoreStep(kSaveStepLoadDump);
    WriteStatus("Creating RIS dump file ...");
    journal.loadDump = MakeBackupFileName(project, kLoadDumpSuffix);
    {
      // The import changes how values are written, for example by dropping trailing blanks. The
      // keeper looks up each row in the backup dump and writes a row that is equal after import in
      // its backup form, so untouched rows go back as they were.
      UnchangedRowKeeper unchanged(journal.backupDump);
      GetCRIS().RISDumpCreate(journal.loadDump, schema, tempDb, {"pdtable_132", "pdtable_135"}, std::nullopt, false,
                              &unchanged);
    }
    // Another run may have overwritten a marker meanwhile: then nothing is loaded.
    locks->Verify();
    // 16. to 18.: a failed load or a wrong count puts the backup back at once.
    WriteStatus("Loading data from RIS dump file '" + journal.loadDump + "' ...");
    // The loader's log gets a name of its own, kept outside the load so that the clean-up can
    // delete it after a failure too.
    loaderOutput = gTempDir + GetTempBaseName() + ".log";
    LoadUnderJournal(journal, loaderOutput, [&] {
      StoreStep(kSaveStepLoad);
      GetCRIS().RISLoad(journal.loadDump, std::nullopt, 0, "", loaderOutput, 25);
      WriteLOGFileContent(loaderOutput);
      StoreStep(kSaveStepValidate);
      WriteStatus("Validating project schema ...");
      int32_t new132 = 0, new135 = 0;
      CountClashTables(schema, new132, new135);
      WriteStatus("pdtable_132 (schema '" + schema + "'): new records count " + std::to_string(new132));
      WriteStatus("pdtable_135 (schema '" + schema + "'): new records count " + std::to_string(new135));
      for (const char* table : {"pdtable_132", "pdtable_135"}) {
        // The comparison goes through std::string because comparing two char pointers would
        // compare addresses, not names.
        const int32_t have = table == std::string("pdtable_132") ? new132 : new135;
        const int32_t merged = journal.Table(table).after;
        // With 120 merged records and 118 in the schema this raises inside the journalled load, so
        // the restore follows just as it does for a loader error.
        if (have != merged)
          throw Error(kErrOwn, "",
                      std::string("Critical error! Writing changes back into PDS failed: incorrect records count in ") +
                          table + " (project schema " + std::to_string(have) + ", Quellmark database " +
                          std::to_string(merged) + " records).\r\nProject schema backup file '" + journal.backupDump +
                          "'");
      }
    });
    // 19.
    StoreStep(kSaveStepClean);
    WriteStatus("Running RIS clean ...");
    // Runs after the journalled load has ended, so an error here reaches the caller without going
    // through that restore.
    GetCRIS().RISClean(schema);
  } catch (...) {
    // Kept instead of raised, so that success and failure share the clean-up below.
    failure = CurrentError();
  }

  // 20. clean-up: every error is ignored from here on.
  try {
    // Has its own try block, so an observer that raises at this step does not skip the clean-up.
    StoreStep(kSaveStepCleanUp);
  } catch (...) {}
  try {
    // The flag starts as false, so a run that failed before the merge comes here too and its files
    // are deleted. Once changes were found, backups and load dump stay, even after a failure.
    if (!changesFound) {
      WriteStatus("No changes found between Quellmark database and project schema '" + schema + "'");
      for (const std::string* name : {&journal.backupDump, &journal.backupDatabase, &journal.loadDump})
        if (!TrimSpaces(*name).empty()) {
          WriteStatus("Deleting '" + *name + "' ...");
          DeleteFileA(*name, false);
        }
    }
    DeleteFileA(loaderOutput, false);
    DeleteFileA(tempDb, false);
    if (locks) locks->ReleaseQuietly();
    // The journal goes once the locks are free, unless the tables still wait for their backup.
    bool dropped = false;
    // A journal that stays because a lock is still held allows a later recovery to release that
    // lock.
    if (!journal.path.empty() && journal.phase != WriteBackPhase::RestoreFailed && !(locks && locks->Held()))
      dropped = DropJournal(journal);
    journalLock.Release(dropped);
    // Success is reported only here, after the locks were given back, and never for a run that
    // failed.
    if (!failure && changesFound) {
      if (unwritten.empty()) {
        WriteStatus("Changes written successfully");
      } else {
        const std::string text = "Changes written, but " + UnwrittenReviewsText(unwritten) + ".";
        WriteStatus(text);
        ShowMessage(text + "\r\nThey are kept only in this session; save the project to a file to keep them.", 48);
      }
    }
  } catch (...) {}
  if (failure) {
    // A run that found nothing to write says which local reviews it could not write, and why.
    if (!changesFound && !unwritten.empty()) {
      std::string text = failure->Description();
      // Number and source are kept, so callers can still recognise the error; only its text grows.
      failure = Error(failure->Number(), failure->Source(),
                      FormatMessageText(text, false, false) + "\r\n" + UnwrittenReviewsText(unwritten) + ".");
    }
    throw failure->Rethrown(kProc);
  }
  return unwritten;
}

std::vector<int32_t> SaveClashes2PDS() {
  // The grid goes into the base table once, at the start: its controls stay locked meanwhile.
  return WriteReviews2PDS({SaveClashTable, [](const std::string& file) { SaveClashes2File(file, false); }});
}

}  // namespace qm
