// Reading through the database access class: DBRead, the table extraction into text tables, the
// RIS unload, the Access imports and dump reads (the schema catalogue is in CRIS_Catalog.cpp).
#include <algorithm>
#include <fstream>

#include "core/ExecA.h"
#include "core/FileOperationModule.h"
#include "core/FileOperations.h"
#include "core/Folders.h"
#include "database/CRIS.h"
#include "database/DB_BASE.h"
#include "database/DumpToText.h"
#include "database/RISWrite.h"
#include "platform/fs/AtomicFile.h"
#include "platform/fs/Path.h"
#include "platform/ris/Dump.h"
#include "platform/ris/Names.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Text.h"

namespace qm {
namespace {

// The COM code E_FAIL as a signed 32-bit number: 2147500037 - 4294967296 = -2147467259. Reraised
// compares Error::Number() with it.
constexpr int32_t kErrMdac = -2147467259;  // 80004005

const std::string kNul(1, '\0');

// The error raised again by `procedure`; the provider's unspecified error gets the MDAC hint.
Error Reraised(const Error& e, std::string_view procedure, int step) {
  // The procedure and step are added first, so both results carry them; the MDAC case then builds
  // a new Error with the same number and source and a longer description.
  Error r = e.Rethrown(procedure, step);
  if (r.Number() != kErrMdac) return r;
  return Error(r.Number(), r.Source(),
               r.Description() + "\r\nPlease correct install Microsoft Data Access Components (MDAC)");
}

// A connection of the text driver on the folder of a data file.
ado::ConnectionPtr OpenTextDriver(const std::string& loadFile) {
  auto conn = std::make_shared<ado::Connection>();
  // The text driver treats a folder as the database and the files in it as tables. That is why DBQ
  // gets the folder, while the data file itself is named in the SELECT.
  conn->Open("Driver={Microsoft Text Driver (*.txt; *.csv)};DBQ=" + GetFileFolder(loadFile) + ";", "", "",
             ado::adOptionUnspecified);
  return conn;
}

// The import statement of the Access imports. The target table stands in brackets and the
// database as a literal, so neither can end its part of the statement.
std::string ImportStatement(const std::string& table, const std::string& mdb, std::string select, bool insert) {
  if (table.find_first_of("[]\r\n") != std::string::npos)
    throw OwnError("", "Table name '%0%' is not allowed", {table});
  // The select becomes a subquery in parentheses, where a ';' would end the statement too early.
  // "SELECT * FROM x AS [T];" goes in as "(SELECT * FROM x AS [T])". The test looks at the very
  // last character alone.
  if (!select.empty() && select.back() == ';') select.pop_back();
  // INSERT INTO needs a target table that exists already; SELECT INTO below creates it.
  if (insert) return "INSERT INTO [" + table + "] IN " + SQLString(mdb) + " SELECT * FROM (" + select + ");";
  return "SELECT * INTO [" + table + "] IN " + SQLString(mdb) + " FROM (" + select + ");";
}

// rfind with position 0 can match at the start only, so this is a prefix test that ignores case.
// "select a" passes, " select a" with a leading blank does not.
bool IsSelect(const std::string& sql) { return UCase(sql).rfind("SELECT", 0) == 0; }

// Used in catch blocks and in a destructor, where a second exception would replace the first error
// or end the program. Callers may pass a path that was not assigned yet: an empty one is skipped.
void DeleteQuietly(const std::string& path) {
  try {
    if (!path.empty()) DeleteFileA(path, false);
  } catch (...) {}
}

// What a read through the text driver leaves to clean up, however it ends (errors ignored): its
// connection, the switched separators and the text table's two files.
struct TextRead {
  CRIS& owner;
  ado::ConnectionPtr text;
  std::string load, ini;
  // Set after SetLanguageSettings has returned, so a switch that threw is not restored.
  bool switched = false;
  explicit TextRead(CRIS& c) : owner(c) {}
  // A copy would restore the separators and delete the files a second time.
  TextRead(const TextRead&) = delete;
  TextRead& operator=(const TextRead&) = delete;
  void SwitchSeparators() {
    owner.SetLanguageSettings();
    switched = true;
  }
  // The connection is kept in the member as well as returned, so the destructor closes it even if
  // the caller fails right afterwards.
  ado::ConnectionPtr Open() { return text = OpenTextDriver(load); }
  // The connection is closed before the files are deleted, because the driver may still hold the
  // data file open. Members that were not filled are still empty and leave nothing to delete.
  ~TextRead() {
    CloseMDBConnection(text, false);
    try {
      if (switched) owner.RestoreLanguageSettings();
    } catch (...) {}
    DeleteQuietly(load);
    DeleteQuietly(ini);
  }
};

// A file directly in the temporary folder: a dump read and removed again, which need not reach
// the disk. Any other file (a backup dump ...) is copied and synced.
bool IsTemporaryFile(const std::string& file, const std::string& tempDir) {
  // tempDir must end in a separator. With "C:\T\" the file "C:\T\ab12" gives true, but
  // "C:\T\sub\ab12" gives false because of the separator after position 5, and "C:\T\" itself is
  // not longer than the folder.
  return !tempDir.empty() && file.size() > tempDir.size() && StartsWithNoCase(file, tempDir) &&
         file.find_first_of("\\/", tempDir.size()) == std::string::npos;
}

// A client-side static recordset on its first row.
ado::RecordsetPtr OpenStatic(const std::string& sql, const ado::ConnectionPtr& conn, int32_t lockType) {
  auto rs = std::make_shared<ado::Recordset>();
  // Must be set before Open. A client cursor holds the rows in this process, which gives a real
  // RecordCount and lets callers detach the recordset from its connection.
  rs->SetCursorLocation(ado::adUseClient);
  rs->Open(sql, conn, ado::adOpenStatic, lockType, ado::adCmdText);
  // MoveFirst raises an error on a recordset without rows, so an empty result is returned as it
  // is.
  if (rs->RecordCount() != 0 && !rs->Bof()) rs->MoveFirst();
  return rs;
}

}  // namespace

// --- reading ---

ado::RecordsetPtr CRIS::DBRead(const std::string& Schema, const std::string& SQL, int32_t LockType) {
  // Connection type 0 goes through a temporary text table and returns a detached recordset; the
  // other types query Conn_ and return a recordset still tied to it. Conn_ is not handed to
  // `read`, so the cleanup on leaving does not close it.
  TextRead read(*this);
  // Set before each stage, so the error raised again tells where it happened: 3 is the extraction,
  // 7 the opening of the recordset.
  int step = 0;
  try {
    step = 2;
    int32_t kind = GetDBConType();
    if (kind == 0 && IsBlank(Schema)) throw OwnError("", "Schema name not defined");
    if (IsBlank(SQL)) throw OwnError("", "SQL statement not defined");
    if (kind == 0 && !IsSelect(SQL)) throw OwnError("", "Only SELECT queries can be processed '%0%'", {SQL});
    std::string sql = SQL;
    ado::ConnectionPtr conn;
    if (kind == 0) {
      step = 3;
      // Goes in as the caller's SELECT and comes back as a statement on the text file, so `sql`
      // must not be replaced by SQL after this.
      Extract2File(Schema, sql, read.load, read.ini);
      read.SwitchSeparators();
      conn = read.Open();
    } else {
      step = 4;
      if (!Conn_) throw OwnError("", "Database connection not open");
      risread::SwitchSchema(*Conn_, kind, Schema);
      // Only the closing ";" goes: one inside a value stays.
      sql = risread::WithoutTrailingSemicolon(SQL);
      conn = Conn_;
    }
    step = 7;
    ado::RecordsetPtr rs = OpenStatic(sql, conn, LockType);
    // The recordset has to be detached before the return: the destructor of `read` then closes the
    // connection and deletes the file the rows came from.
    if (kind == 0) rs->SetActiveConnection(nullptr);
    return rs;
  } catch (...) {
    throw Reraised(CurrentError(), "CRIS::DBRead", step);
  }
}

void CRIS::ADOUnloadAndParse(const std::string& Schema, const std::string& SQL, std::string& LoadFileName,
                             std::string& SchemaFileName, bool Replace32768With0) {
  // Cleared before the checks, so a caller that catches an error here does not find names from an
  // earlier call.
  LoadFileName.clear();
  SchemaFileName.clear();
  std::string dir;
  try {
    if (!Conn_) throw OwnError("", "Database connection not open");
    dir = GetTempDir();
  } catch (...) {
    Error e = CurrentError().Rethrown("CRIS::ADOUnloadAndParse");
    std::string d = e.Description();
    std::erase(d, '\n');
    throw Error(e.Number(), e.Source(), d);
  }
  // Stands outside the try, so errors of the unload itself leave as risread raised them, without
  // this method's name.
  risread::ADOUnloadAndParse(*Conn_, GetDBConType(), dir, Schema, SQL, LoadFileName, SchemaFileName, Replace32768With0);
}

// --- extraction into text tables ---

void CRIS::ParseSQL(const std::string& SQL, std::string& Table, std::string& WhereClause) {
  risread::ParseSQL(SQL, Table, WhereClause);
}

void CRIS::RISDumpParse(const std::string& DumpFileName, const std::string& Schema, const std::string& Table,
                        std::string& LoadFileName, std::string& SchemaFileName, bool Replace32768With0) {
  // The folder is passed as a callable, so GetTempDir runs when risread asks for it and not on
  // each call of this method.
  risread::RISDumpParse(DumpFileName, Schema, Table, LoadFileName, SchemaFileName, Replace32768With0,
                        [this] { return GetTempDir(); });
}

// SQL is both input and output: on success it holds the rewritten statement, and the two files
// belong to the caller, who must delete them. The results are assigned at the very end, so after a
// failed stage SQL is still the caller's text, both file names are empty and the files are gone.
void CRIS::Extract2File(const std::string& Schema, std::string& SQL, std::string& LoadFileName,
                        std::string& SchemaFileName, std::string* OutputTableName, bool Replace32768With0,
                        const std::optional<std::string>& DumpFileName) {
  // ownDump is filled only when this method makes the dump itself. A dump passed in by the caller
  // stays out of it and is therefore not deleted.
  std::string ownDump, load, ini, table;
  int step = 0;
  try {
    step = 1;
    if (IsBlank(SQL)) throw OwnError("", "SQL statement not defined");
    step = 2;
    std::string dir = GetTempDir();
    // The rewritten statement names the data file by its path, unquoted.
    if (dir.find_first_of(" .~") != std::string::npos)
      throw OwnError("",
                     "TEMP directory '%0%' is not correct. The path must not contain any of the following "
                     "characters: ' ', '.', '~'",
                     {dir});
    step = 3;
    std::string where;
    ParseSQL(SQL, table, where);
    // A condition over several lines cannot go into the unload's one-line request: the
    // whole table is unloaded and the rewritten statement applies it.
    if (where.find_first_of("\r\n") != std::string::npos) where.clear();
    std::string rewritten;
    if (GetDBConType() == 0) {
      step = 4;
      std::string dump;
      if (DumpFileName) {
        dump = *DumpFileName;
      } else {
        // ownDump gets its name before the unload starts, so the catch block can remove a
        // half-written dump.
        dump = ownDump = dir + GetTempNameA();
        RISUnload(ownDump, Schema, std::vector<std::string>{table}, std::vector<std::string>{where}, "", 1, false,
                  false);
      }
      step = 5;
      RISDumpParse(dump, Schema, table, load, ini, Replace32768With0);
      step = 6;
      // The dump holds plain table rows, so the caller's own statement, with its column list and
      // condition, is kept and pointed at the text file.
      rewritten = risread::RewriteSelect(SQL, table, load);
    } else {
      step = 7;
      ADOUnloadAndParse(Schema, SQL, load, ini, Replace32768With0);
      // Here the server has already run the whole statement and the text table holds its result,
      // so all rows are taken. With load "C:\T\ab12" and table "T1" this gives "SELECT * FROM
      // C:\T\ab12 AS [T1];".
      rewritten = "SELECT * FROM " + load + " AS [" + table + "];";
    }
    DeleteQuietly(ownDump);
    SQL = rewritten;
    LoadFileName = load;
    SchemaFileName = ini;
    if (OutputTableName) *OutputTableName = table;
  } catch (...) {
    // The error is taken before the cleanup, which runs further code that may throw and catch.
    Error e = CurrentError();
    DeleteQuietly(ownDump);
    DeleteQuietly(load);
    DeleteQuietly(ini);
    LoadFileName.clear();
    SchemaFileName.clear();
    if (OutputTableName) OutputTableName->clear();
    throw e.Rethrown("CRIS::Extract2File", step);
  }
}

// --- RIS unload ---

void CRIS::RISUnload(const std::string& FileName, const std::string& Schema,
                     const std::optional<std::vector<std::string>>& TABLES,
                     const std::optional<std::vector<std::string>>& Conditions, const std::string& NewDefaultSchemaName,
                     int32_t RisUnloadFormat, bool ReplaceCreateSchemaWithDefaultSchema,
                     bool UnloadViewsIndexesGrants) {
  // These stay empty until step 4, so after an earlier failure the cleanup has no temporary file
  // to delete.
  std::string output, request, dump;
  int step = 0;
  try {
    step = 1;
    if (IsBlank(Schema)) throw OwnError("", "Schema name not defined");
    // Everything below goes into the tool's one-line request or the dump's schema line:
    // names are plain RIS names, a condition stays inside its double quotes and on its line.
    ris::CheckIdentifier(Schema, "Schema", "");
    if (TABLES)
      for (const std::string& t : *TABLES)
        if (!IsBlank(t)) ris::CheckIdentifier(TrimSpaces(t), "Table", "");
    if (Conditions)
      for (const std::string& c : *Conditions)
        if (c.find_first_of("\"\r\n") != std::string::npos)
          throw OwnError("", "Condition '%0%' is not allowed (no double quote or line break)", {c});
    if (!IsBlank(NewDefaultSchemaName)) ris::CheckIdentifier(TrimSpaces(NewDefaultSchemaName), "Schema", "");
    step = 2;
    // With "C:\T\a.dmp" the last backslash is at index 4 and the folder becomes "C:\T\". Without a
    // backslash npos + 1 wraps to 0 and the folder is empty.
    std::string folder(TrimSpaces(FileName.substr(0, FileName.rfind('\\') + 1)));
    if (FileName.rfind('\\') == std::string::npos) folder.clear();
    if (!IsFileExists(folder, kExistsFolder)) throw OwnError("", "Directory: '%0%' not exists", {folder});
    step = 3;
    // A null pointer tells RISUnloadSpec that no list was given, which differs from an empty list.
    std::string line = risread::RISUnloadSpec(Schema, TABLES ? &*TABLES : nullptr, Conditions ? &*Conditions : nullptr,
                                              RisUnloadFormat, UnloadViewsIndexesGrants);
    step = 4;
    std::string dir = GetTempDir();
    output = dir + GetTempNameA();
    request = dir + GetTempNameA();
    dump = dir + GetTempNameA();
    // Old files go first, so that the checks on existence and size below judge what this run has
    // written.
    DeleteFileA(output, false);
    DeleteFileA(dump, false);
    DeleteFileA(FileName, false);
    step = 5;
    ris::WritePrivateFile(fs::ToHostPath(request).string(), Utf8ToCp1252(line) + "\r\n");
    step = 6;
    // The tool gets its request by -f and writes the rows to the dump by -o; what it prints is
    // captured in `output`, the file the following checks read.
    CheckRISToolExit("risunlod",
                     ExecRISTool(AddQuotes(GetRISPath() + "risunlod.exe") + " -m w -o " + AddQuotes(dump) + " -f " +
                                     AddQuotes(request),
                                 output),
                     output);
    step = 7;
    if (!IsFileExistsA(output)) throw OwnError("", "risunlod in '%0%' not found", {GetRISPath()});
    step = 8;
    // An empty capture is reported like a missing one: a tool that ran is expected to have printed
    // something.
    if (GetFileSize(output) == 0) throw OwnError("", "risunlod in '%0%' not found", {GetRISPath()});
    step = 9;
    // The printed text is searched as well as the exit checked, so a run that passed
    // CheckRISToolExit can still fail here.
    std::string err = RISGetError(output);
    if (!err.empty()) throw Error(kErrOwn, "", err);
    step = 10;
    // Drops an error left by earlier file operations, so that RaiseFileOpError below speaks of the
    // copy.
    ClearFileOpError();
    // An empty dump has no heading to edit and takes the plain move or copy below, even when a new
    // schema name was given.
    if (GetFileSize(dump) > 0 && (!IsBlank(NewDefaultSchemaName) || ReplaceCreateSchemaWithDefaultSchema)) {
      // Only the heading changes: rows that read like a schema line stay, and so do line ends.
      std::string line =
          "default schema " +
          Utf8ToCp1252(IsBlank(NewDefaultSchemaName) ? Schema : std::string(TrimSpaces(NewDefaultSchemaName)));
      // Limits the change to the first schema heading; later ones are copied unchanged.
      bool done = false;
      riswrite::CopyDumpEditingHeadings(dump, FileName, [&](riswrite::DumpLine kind, std::string& heading) {
        if (kind != riswrite::DumpLine::Schema || done) return;
        heading = line;
        done = true;
      });
    } else if (!(IsTemporaryFile(FileName, GetTempDir()) &&
                 fs::RenameToNewName(fs::ToHostPath(dump), fs::ToHostPath(FileName))) &&
               !CopyFileA(dump, FileName, false, false, true)) {
      // Reached when the copy failed. A temporary target is renamed first, which saves the copy;
      // if the rename fails, the same condition goes on to CopyFileA.
      RaiseFileOpError();
    }
  } catch (...) {
    Error e = CurrentError();
    // The target is removed whichever step failed, so no partial dump is left under FileName.
    DeleteQuietly(FileName);
    DeleteQuietly(output);
    DeleteQuietly(request);
    DeleteQuietly(dump);
    ClearFileOpError();
    throw e.Rethrown("CRIS::RISUnload", step);
  }
  // After a successful rename the dump is no longer under this name; DeleteQuietly ignores that.
  DeleteQuietly(output);
  DeleteQuietly(request);
  DeleteQuietly(dump);
}

// --- imports into Access and dump reads ---

namespace {

// The two Access imports: the table's text table, then the import statement on the text driver.
// A dump given is read instead of the schema; then the separators are switched whatever the kind.
void ImportToAccess(CRIS& c, std::string_view procedure, const std::optional<std::string>& dump,
                    const std::string& Schema, const std::string& SQL, const std::string& MDBFile,
                    const std::string& OutputTable, bool InsertIntoExistingTable) {
  // Declared outside the try, so the connection, separators and files are cleaned up after the
  // error has been raised again, or after the import is done.
  TextRead read(c);
  int step = 0;
  try {
    step = 1;
    if (!dump && !IsFileExists(MDBFile, kExistsFile)) throw OwnError("", "Access database '%0%' not exists", {MDBFile});
    step = 2;
    std::string sql = SQL, table;
    c.Extract2File(Schema, sql, read.load, read.ini, &table, false, dump);
    step = 3;
    // An empty OutputTable means that the Access table gets the name of the source table, which
    // Extract2File found in the statement.
    const std::string& target = OutputTable.empty() ? table : OutputTable;
    if (dump || c.GetDBConType() == 0) {
      step = 4;
      // Has to come before Open, as in DBRead, so that the driver starts with the switched
      // separators.
      read.SwitchSeparators();
    }
    step = 5;
    read.Open();
    step = 6;
    // Runs on the text driver's connection; the Access file is reached through the IN clause and
    // needs no connection of its own. No recordset comes back, so the text files can go as soon as
    // this returns.
    read.text->Execute(ImportStatement(target, MDBFile, sql, InsertIntoExistingTable), nullptr,
                       ado::adOptionUnspecified);
  } catch (...) {
    throw Reraised(CurrentError(), procedure, step);
  }
}

}  // namespace

void CRIS::DBImport2Access(const std::string& Schema, const std::string& SQL, const std::string& MDBFile,
                           const std::string& OutputTable, bool InsertIntoExistingTable) {
  ImportToAccess(*this, "CRIS::DBImport2Access", std::nullopt, Schema, SQL, MDBFile, OutputTable,
                 InsertIntoExistingTable);
}

void CRIS::RISDumpImport2Access(const std::string& FileName, const std::string& Schema, const std::string& SQL,
                                const std::string& MDBFile, const std::string& OutputTable,
                                bool InsertIntoExistingTable) {
  // Passing FileName fills the optional, which makes ImportToAccess use the given dump.
  ImportToAccess(*this, "CRIS::RISDumpImport2Access", FileName, Schema, SQL, MDBFile, OutputTable,
                 InsertIntoExistingTable);
}

// Works like DBRead for type 0, but takes the rows from an existing dump. That dump is kept:
// Extract2File deletes only dumps it made itself.
ado::RecordsetPtr CRIS::RISDumpRead(const std::string& FileName, const std::string& Schema, const std::string& SQL) {
  TextRead read(*this);
  int step = 0;
  try {
    step = 1;
    if (IsBlank(Schema)) throw OwnError("", "Schema name not defined");
    step = 2;
    if (IsBlank(SQL)) throw OwnError("", "SQL statement not defined");
    step = 3;
    if (!IsSelect(SQL)) throw OwnError("", "Only SELECT queries can be processed '%0%'", {SQL});
    step = 4;
    std::string sql = SQL;
    Extract2File(Schema, sql, read.load, read.ini, nullptr, false, FileName);
    step = 5;
    read.SwitchSeparators();
    step = 6;
    // Batch locking keeps changes in the recordset itself, which suits one that is about to lose
    // its connection.
    ado::RecordsetPtr rs = OpenStatic(sql, read.Open(), ado::adLockBatchOptimistic);
    rs->SetActiveConnection(nullptr);
    return rs;
  } catch (...) {
    throw Reraised(CurrentError(), "CRIS::RISDumpRead", step);
  }
}

int32_t CRIS::CountRows(const std::string& Schema, const std::string& Table) {
  // at() finds the entry because the map is keyed by the names as the caller wrote them, not as
  // the dump spells them, and a table that is not found has already thrown.
  return CountRows(Schema, std::vector<std::string>{Table}).at(Table);
}

// Type 0 unloads the tables into one dump and counts the rows while reading it; the other types
// send one COUNT(*) per table through DBRead.
std::map<std::string, int32_t> CRIS::CountRows(const std::string& Schema, const std::vector<std::string>& Tables) {
  std::map<std::string, int32_t> counts;
  if (GetDBConType() != 0) {
    for (const std::string& table : Tables) {
      ado::RecordsetPtr rs = DBRead(Schema, "SELECT COUNT(*) FROM " + table + ";", ado::adLockOptimistic);
      // No row or a NULL counts as 0. size_t{0} picks the column by position; a bare 0 could also
      // be taken for a null pointer.
      counts[table] =
          rs->Eof() || rs->Value(size_t{0}).IsNull() ? 0 : static_cast<int32_t>(rs->Value(size_t{0}).ToLong());
      rs->Close();
    }
    return counts;
  }
  std::string dump;
  int step = 0;
  try {
    step = 1;
    // Checked before the unload, because RISUnload lets blank names pass.
    for (const std::string& table : Tables)
      if (IsBlank(table)) throw OwnError("", "Table name not defined");
    dump = GetTempDir() + GetTempNameA();
    step = 2;
    // One unload for all of them: one tool run, and counts of one moment.
    RISUnload(dump, Schema, Tables, std::nullopt, "", 0, false, false);
    step = 3;
    std::ifstream in(fs::ToHostPath(dump), std::ios::binary);
    if (!in) throw OwnError("", "RIS dump file '%0%' not found", {dump});
    ris::DumpReader reader(in);
    ris::DumpReader::Item item;
    ris::Row row;
    std::string raw;
    while (reader.Next(item)) {
      if (item.kind != ris::DumpReader::Item::Table) continue;
      // Names are compared without case. A name that already has a count is passed over, so a
      // second section of the same table does not overwrite the first count.
      const auto wanted = std::find_if(Tables.begin(), Tables.end(), [&](const std::string& t) {
        return EqualsNoCase(item.name, t) && !counts.count(t);
      });
      if (wanted == Tables.end()) continue;
      // A table without rows is still entered with 0, which keeps it apart from a table missing in
      // the dump, reported below.
      int32_t n = 0;
      while (reader.NextRow(row, raw)) ++n;
      counts[*wanted] = n;
    }
    for (const std::string& table : Tables)
      if (!counts.count(table)) throw OwnError("", "Table '%0%' not found in RIS dump file '%1%'", {table, dump});
    // Windows does not delete a file that is open in this way, so the stream is closed first. On
    // an error, leaving the try block has already destroyed the stream.
    in.close();
    DeleteQuietly(dump);
    return counts;
  } catch (...) {
    // A dump that cannot be read counts nothing.
    std::string unreadable;
    // Throws the current exception again just to sort it by type. For other types `unreadable`
    // stays empty, and CurrentError below still sees the original exception.
    try {
      throw;
    } catch (const ris::BadRow& e) {
      unreadable = e.what();
    } catch (const ris::BadDump& e) {
      unreadable = e.what();
    } catch (...) {}
    if (!unreadable.empty()) {
      DeleteQuietly(dump);
      // The source is built by hand, for example "CRIS::CountRows:3" when the reader fails on a
      // row.
      throw Error(kErrOwn, "CRIS::CountRows:" + std::to_string(step), "RIS dump file cannot be read: " + unreadable);
    }
    Error e = CurrentError();
    DeleteQuietly(dump);
    throw e.Rethrown("CRIS::CountRows", step);
  }
}

}  // namespace qm
