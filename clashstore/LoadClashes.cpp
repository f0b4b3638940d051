/*
 * Fills the working Access database with clash data, either by copying a saved file or by
 * importing PDS tables from the project schema. LoadClashes picks the path and holds the marker
 * locks, the recordset and the captured error, so that one cleanup sequence serves both paths. On
 * the schema path the order matters: unfinished write-backs are recovered, locks checked and
 * taken, tables imported and locks released, and then the copy is opened, indexed, checked and
 * reduced to current rows. Both paths end with the open connection in WorkingMDBConn().
 */
#include "clashstore/LoadClashes.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <optional>

#include "clashstore/MarkerLocks.h"
#include "clashstore/WriteBackRecovery.h"
#include "clashstore/StoreSteps.h"
#include "clashstore/WorkingDB.h"
#include "clashstore/modDBBase.h"
#include "core/AppState.h"
#include "core/FileOperationModule.h"
#include "core/FileOperations.h"
#include "core/Options.h"
#include "database/DB_BASE.h"
#include "database/GlobalCRIS.h"
#include "localisation/MessageModule.h"
#include "pds/PDSProjectModule.h"
#include "platform/fs/FileInfo.h"
#include "platform/fs/FsError.h"
#include "platform/fs/Path.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Text.h"

namespace qm {
namespace {

// The PDS tables of the working database, in the order of their copy.
constexpr const char* kPdsTables[] = {"pdtable_131", "pdtable_132", "pdtable_133", "pdtable_134",
                                      "pdtable_135", "pdtable_111", "pdtable_112", "pdtable_113",
                                      "pdtable_116", "pdtable_117", "pdtable_119", "pdtable_101"};
// LoadFromSchema skips this table's import when the schema has none and creates it empty
// afterwards, so it exists in either case.
constexpr const char* kSiteTable = "pdtable_119";
// The small tables, which one unload copies together: a tool run costs far more than their rows.
constexpr const char* kLookupTables[] = {"pdtable_131", "pdtable_111", "pdtable_112", "pdtable_113",
                                         "pdtable_116", "pdtable_117", "pdtable_119", "pdtable_101"};

// Rows of the copied clash tables that the later tables must not see: withdrawn clashes, older
// history rows and components without a table or row.
constexpr const char* kCleanUp[] = {
    "DELETE * FROM pdtable_132 WHERE(if_approval_status = 99);",
    "DELETE * FROM pdtable_133 AS a WHERE(EXISTS(SELECT 1 FROM pdtable_133 AS b WHERE(a.unique_clash_id = "
    "b.unique_clash_id AND b.unique_sequence_no > a.unique_sequence_no)));",
    "DELETE * FROM pdtable_133 WHERE(EXISTS(SELECT 1 FROM pdtable_133 AS pdtable_133_1 "
    "WHERE(pdtable_133_1.unique_clash_id = pdtable_133.unique_clash_id AND pdtable_133_1.system_unique_no > "
    "pdtable_133.system_unique_no)));",
    "DELETE * FROM pdtable_134 WHERE(comp_table_number = 0 OR comp_row_number = 0);",
    "DELETE * FROM pdtable_135 WHERE(EXISTS(SELECT 1 FROM pdtable_135 AS pdtable_135_1 "
    "WHERE(pdtable_135_1.unique_clash_id = pdtable_135.unique_clash_id AND pdtable_135_1.review_date > "
    "pdtable_135.review_date)));",
    "DELETE * FROM pdtable_135 WHERE(EXISTS(SELECT 1 FROM pdtable_135 AS pdtable_135_1 "
    "WHERE(pdtable_135_1.unique_clash_id = pdtable_135.unique_clash_id AND pdtable_135_1.system_unique_no > "
    "pdtable_135.system_unique_no)));",
};

// Message box answers. Cancel needs no constant, because an answer that a rule does not list is
// refused by the lock check.
constexpr int32_t kYes = 6;
constexpr int32_t kNo = 7;

// The prompts of a load: with permission 10 the user may unlock (Yes), go on (No) or cancel;
// without it only go on (Yes) or stop (No).
MarkerRule LoadRule(const std::string& marker, const std::string& lockedText) {
  MarkerRule rule;
  rule.granted.text = marker +
                      " locked by '%0%' since %1%.%2%To unlock press 'Yes'.%2%To continue anyway%3%without "
                      "unlocking press 'No'";
  // 0x213 is 0x200 + 0x10 + 3: Yes, No and Cancel, critical icon, third button as default, so a
  // stray Enter cancels the load.
  rule.granted.style = 0x213;
  rule.granted.answers = {{kYes, MarkerAction::Unlock}, {kNo, MarkerAction::GoOn}};
  rule.denied.text = marker + " locked by '%0%' since %1%.%2%Continue anyway%3%without unlocking?";
  // 0x114 is 0x100 + 0x10 + 4: Yes and No with No as default. No is missing from the answers, so
  // it ends in the refusal text.
  rule.denied.style = 0x114;
  rule.denied.answers = {{kYes, MarkerAction::GoOn}};
  rule.refusal = lockedText;
  return rule;
}

MarkerLockTable LoadLockTable(bool allowOpenLockedProject) {
  MarkerLockTable table;
  table.project = LoadRule("Project marker file is", "Project marker file is locked");
  table.areas = LoadRule("Some of area marker files are", "Some of area marker files are locked");
  // Either text begins and ends with a blank because it replaces %3% between two words: 'anyway
  // without' or 'anyway (read only mode) without'.
  table.moreArgs = {allowOpenLockedProject ? " " : " (read only mode) "};
  return table;
}

void Execute(const std::string& sql) {
  int32_t affected = 0;
  MDBWrite(sql, WorkingMDBConn(), affected);
}

bool IsLookupTable(std::string_view table) {
  return std::find(std::begin(kLookupTables), std::end(kLookupTables), table) != std::end(kLookupTables);
}

// One dump of the lookup tables, removed with this object. Empty when that unload fails (a
// missing site table, a tool error ...): each table is then unloaded alone as before, and reports
// its own error.
class LookupDump {
 public:
  explicit LookupDump(const std::string& schema) {
    try {
      // Only connection type 0 gets a combined dump; with another type File() stays empty and the
      // tables are unloaded one by one.
      if (GetCRIS().GetDBConType() != 0) return;
      const std::string file = GetCRIS().GetTempDir() + GetTempNameA();
      const std::vector<std::string> tables(std::begin(kLookupTables), std::end(kLookupTables));
      GetCRIS().RISUnload(file, schema, tables, std::vector<std::string>(tables.size()), "", 1, false, false);
      // Set only after RISUnload has returned, so a non-empty File() means that the unload did not
      // raise.
      file_ = file;
    } catch (...) {}
  }
  ~LookupDump() {
    try {
      if (!file_.empty()) DeleteFileA(file_, false);
    } catch (...) {}
  }
  LookupDump(const LookupDump&) = delete;
  LookupDump& operator=(const LookupDump&) = delete;
  const std::string& File() const { return file_; }

 private:
  std::string file_;
};

void OpenWorkingDatabase() { WorkingMDBConn() = Connect2MDB(GetWorkingMDBPath(), GetWorkingDBPassword()); }

void LoadFromFile(const std::string& savedPath) {
  WriteStatus("Loading clashes from file: '" + savedPath + "' ...");
  CheckIfMaxDBSizeIsReached(savedPath, false);
  StoreStep(kLoadStepCopySaved);
  if (!CopyFileA(savedPath, GetWorkingMDBPath(), false, false)) RaiseFileOpError();
  // The copy is the program's own working database: writable whatever the mode of the saved file.
  std::error_code ec;
  fs::SetReadOnly(fs::ToHostPath(GetWorkingMDBPath()), false, ec);
  if (ec) throw fs::FsError(ec);
  OpenWorkingDatabase();
}

void LoadFromSchema(std::optional<CMarkerLocks>& locks, RecordsetPtr& rs) {
  WriteStatus("Loading clashes from project schema ...");
  const std::string project = GetCurrentProjectNo();
  const std::string schema = GetProjectSchemaName(project);
  const std::string mdbPath = GetWorkingMDBPath();

  // A write-back that an earlier run left unfinished is put right before the tables are read.
  RecoverInterruptedWriteBacks(project);
  StoreStep(kLoadStepCheckLocks);
  // Built in the caller's optional so that LoadClashes can still release the locks when a later
  // step raises.
  locks.emplace(project);
  const bool allowOpenLocked = GetAllowOpenLockedProject();
  const bool takeOwnLocks = locks->Check(LoadLockTable(allowOpenLocked));
  // Read-only mode follows the option: going on past a lock sets it with the option off and clears
  // it with the option on.
  if (locks->WentOnWithoutUnlocking()) SetReadOnlyMode(!allowOpenLocked);
  if (takeOwnLocks) {
    StoreStep(kLoadStepTakeLocks);
    locks->Take();
  }

  CreateMDB(mdbPath, 0, "", false);
  {
    // The dump file lives for this block only: it is deleted after the last import, or when an
    // import raises.
    const LookupDump lookups(schema);
    for (const char* table : kPdsTables) {
      const bool fromDump = !lookups.File().empty() && IsLookupTable(table);
      // The site table may be missing; a dump that holds it shows that it is there.
      if (!fromDump && table == std::string_view(kSiteTable) && !GetCRIS().IsTableExists(schema, table, false))
        continue;
      StoreStep(std::string(kLoadStepImport) + table);
      DBImport2Access(schema, std::string("SELECT * FROM ") + table + ";", mdbPath, "",
                      fromDump ? lookups.File() : std::string());
    }
  }
  // The locks cover the reading of the schema; the steps below work on the local copy. If this
  // release raises, LoadClashes tries it again quietly.
  if (locks->Held()) {
    StoreStep(kLoadStepReleaseLocks);
    locks->Release();
  }

  StoreStep(kLoadStepPrepare);
  WriteStatus("Preparing clash data ...");
  SetDBPassword(mdbPath);
  CheckIfMaxDBSizeIsReached("", false);
  OpenWorkingDatabase();
  if (!IsMDBTableExists(kSiteTable, "", WorkingMDBConn()))
    Execute("CREATE TABLE pdtable_119 (model_index_no INT, site_id VARCHAR(255));");
  StoreStep(kLoadStepStandardIndexes);
  CreateStIndex();

  StoreStep(kLoadStepCheckClashes);
  // Both checks run before the cleanup, so withdrawn rows count too: a clash with one current and
  // one withdrawn row is still reported as double.
  rs = MDBRead("SELECT COUNT(*) FROM [pdtable_132];", WorkingMDBConn(), ado::adLockOptimistic, false);
  if (rs->Value(0).ToLong() == 0)
    throw OwnError(
        "", "No clashes in PDS-Project '" + project + "' found.\r\nPlease run PDS Interference Checker at first");
  ResetRecordset(rs, false);
  rs = MDBRead(
      "SELECT unique_clash_id FROM [pdtable_132] GROUP BY unique_clash_id "
      "HAVING(((Count(pdtable_132.unique_clash_id))>1));",
      WorkingMDBConn(), ado::adLockOptimistic, false);
  if (!rs->Eof())
    throw OwnError("", "Double clashes in PDS-Project '%0%' found.%1%Please run PDS Interference Checker again",
                   {project, "\r\n"});
  ResetRecordset(rs, false);

  StoreStep(kLoadStepCleanUp);
  // The order of the statements decides which row survives. In pdtable_133, rows of one clash with
  // sequence and system number 1/43, 2/41 and 2/42 lose 1/43 to the first statement and 2/41 to
  // the next, leaving 2/42; with the two swapped, 1/43 would remain. pdtable_135 is reduced the
  // same way, by review date and then by system number.
  for (const char* sql : kCleanUp) Execute(sql);
}

}  // namespace

void LoadClashes() {
  std::optional<CMarkerLocks> locks;
  RecordsetPtr rs;
  std::optional<Error> failure;
  try {
    WorkingMDBConn() = std::make_shared<ado::Connection>();
    const std::string savedPath = GetProjectDefinitionFile();
    if (!TrimSpaces(savedPath).empty()) LoadFromFile(savedPath);
    else LoadFromSchema(locks, rs);
    WriteStatus("Clashes loaded successfully");
  } catch (...) {
    // Captured at once, because the cleanup below must run first and FreeClashes may raise an
    // error of its own.
    failure = CurrentError();
  }
  ResetRecordset(rs, false);
  // Writes nothing after a regular release, since the held flags are already cleared; after a
  // failure it frees what Take got hold of.
  if (locks) locks->ReleaseQuietly();
  if (!failure) return;
  try {
    FreeClashes();
  } catch (...) {}
  throw failure->Rethrown("LoadClashes");
}

void DBImport2Access(const std::string& schema, const std::string& sql, const std::string& mdbPath,
                     const std::string& targetTable, const std::string& dump) {
  // The handler of this try comes from QM_RETHROW below, which puts the procedure name in front of
  // the error's source.
  try {
    WriteStatus("Importing data ('" + sql + "') from schema '" + schema + "' ...");
    if (dump.empty()) GetCRIS().DBImport2Access(schema, sql, mdbPath, targetTable, false);
    else GetCRIS().RISDumpImport2Access(dump, schema, sql, mdbPath, targetTable, false);
    WriteStatus("Data imported successfully");
  }
  QM_RETHROW("DBImport2Access")
}

}  // namespace qm
