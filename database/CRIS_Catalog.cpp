// The schema catalogue of the database access class: tables and columns of a schema, read from a
// RIS catalogue unload or from the server connection, with their caches.
#include "core/FileOperationModule.h"
#include "core/FileOperations.h"
#include "core/Folders.h"
#include "database/CRIS.h"
#include "platform/fs/Path.h"
#include "platform/ris/Names.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Text.h"

namespace qm {
namespace {

// The length-one constructor is needed: a plain "\0" literal would convert to an empty string, and
// the cached table names would then be joined with nothing between them.
const std::string kNul(1, '\0');

// Swallows every exception because it runs from a destructor, where one escaping during unwinding
// would end the process. An empty path means the read never got as far as naming its files.
void DeleteQuietly(const std::string& path) {
  try {
    if (!path.empty()) DeleteFileA(path, false);
  } catch (...) {}
}

// The unload and console files of one catalogue read, deleted however the read ends.
struct CatalogFiles {
  std::string unload, console;
  // The holder is declared outside the try block of its users, so their catch block has built its
  // error before this runs. Clearing the file error state keeps a failed delete here from
  // surfacing in a later, unrelated file operation.
  ~CatalogFiles() {
    DeleteQuietly(unload);
    DeleteQuietly(console);
    ClearFileOpError();
  }
};

}  // namespace

std::vector<std::string> CRIS::DBGetTables(const std::string& Schema, bool Refresh) {
  if (GetDBConType() == 0) return RISGetTables(Schema, Refresh);
  return ADOGetTables(Schema, Refresh);
}

// WithTypes has an effect for RIS only; the server branch drops it.
std::vector<std::string> CRIS::DBGetCols(const std::string& Schema, const std::string& Table, bool WithTypes,
                                         bool Refresh) {
  if (GetDBConType() == 0) return RISGetCols(Schema, Table, WithTypes, Refresh);
  return ADOGetCols(Schema, Table, Refresh);
}

// A failed read raises under this method's name, so false means that the list was read and lacks
// the name.
bool CRIS::IsTableExists(const std::string& Schema, const std::string& Table, bool Refresh) {
  try {
    return risread::ListHoldsName(DBGetTables(Schema, Refresh), Table);
  } catch (...) {
    throw CurrentError().Rethrown("CRIS::IsTableExists");
  }
}

// Asks for the columns without types, so that Column is compared with bare names. With RIS, a
// table the schema lacks raises an error in RISGetCols instead of giving false here.
bool CRIS::IsColumnExists(const std::string& Schema, const std::string& Table, const std::string& Column,
                          bool Refresh) {
  try {
    return risread::ListHoldsName(DBGetCols(Schema, Table, false, Refresh), Column);
  } catch (...) {
    throw CurrentError().Rethrown("CRIS::IsColumnExists");
  }
}

// Both output names are set before the tool starts, so the caller's CatalogFiles can delete the
// files even when this throws. Nothing is cached here; that is left to the callers.
std::string CRIS::RISCatalogUnload(const std::string& Schema, const std::string& tablePart, std::string& unloadFile,
                                   std::string& consoleFile) {
  std::string dir = GetTempDir();
  unloadFile = dir + GetTempNameA();
  consoleFile = dir + GetTempNameA();
  // With no file under this name before the run, one found afterwards must come from the tool.
  DeleteFileA(unloadFile, false);
  const int32_t code = ExecRISTool(
      AddQuotes(GetRISPath() + "risunlod.exe") + " -m w -o " + AddQuotes(unloadFile) + " -s " + Schema + tablePart,
      consoleFile);
  // The order matters: first a failed run that left no error box, then the text of a box, and last
  // a missing unload file, which would otherwise hide the more exact reasons.
  CheckRISToolExit("risunlod", code, consoleFile);
  std::string err = RISGetError(consoleFile);
  if (!err.empty()) throw Error(kErrOwn, "", err);
  if (!IsFileExistsA(unloadFile)) throw OwnError("", "risunlod in '%0%' not found", {GetRISPath()});
  std::string text = ReadFile2String(unloadFile);
  // Reading reports failure through the shared file error state, so that is raised before the text
  // is used.
  RaiseFileOpError();
  return text;
}

// Answers from TableCache_ unless Refresh is set, otherwise unloads the whole schema's
// definitions. The names sit in one text under "k_" plus the schema: for PLANT with tables A and
// B, the key k_PLANT holds A, a NUL and B.
std::vector<std::string> CRIS::RISGetTables(const std::string& Schema, bool Refresh) {
  CatalogFiles files;
  try {
    if (IsBlank(Schema)) throw OwnError("", "Schema name not defined");
    // The schema stands unquoted on the tool's command line.
    ris::CheckIdentifier(Schema, "Schema", "");
    const std::string key = "k_" + Schema;
    if (!Refresh) {
      auto hit = TableCache_.find(key);
      if (hit != TableCache_.end()) {
        std::vector<std::string> names = risread::SplitTexts(hit->second, kNul);
        // A hit whose first name is blank counts as no hit, and the tool runs again.
        if (names.empty() || !IsBlank(names[0])) return names;
      }
    }
    std::vector<std::string> names =
        risread::ReadUnloadTableNames(RISCatalogUnload(Schema, " table all", files.unload, files.console));
    // Reached only after a successful read, so a failed refresh leaves the earlier entry in place.
    TableCache_[key] = risread::JoinTexts(names, kNul);
    return names;
  } catch (...) {
    throw CurrentError().Rethrown("CRIS::RISGetTables");
  }
}

std::vector<std::string> CRIS::RISGetCols(const std::string& Schema, const std::string& Table, bool WithTypes,
                                          bool Refresh) {
  CatalogFiles files;
  try {
    if (IsBlank(Schema)) throw OwnError("", "Schema name not defined");
    ris::CheckIdentifier(Schema, "Schema", "");
    // The table name also goes unquoted onto the command line.
    ris::CheckIdentifier(Table, "Table", "");
    std::vector<std::string> defs;
    if (!Refresh) {
      // The key joins schema and table, for example k_PLANT|PIPE, in the case the caller used.
      auto hit = ColumnCache_.find("k_" + Schema + "|" + Table);
      if (hit != ColumnCache_.end()) defs = risread::SplitTexts(hit->second, ", ");
    }
    if (defs.empty() || IsBlank(defs[0]))
      defs = risread::ReadUnloadColumns(RISCatalogUnload(Schema, " table " + Table, files.unload, files.console),
                                        Schema, Table, ColumnCache_);
    // The same test as before the unload, but a blank result now comes from a fresh read, so it is
    // reported as a missing table.
    if (defs.empty() || IsBlank(defs[0]))
      throw OwnError("", "Table: '%0%' not in schema: '%1%' exists", {Table, Schema});
    // Cached texts carry the types, so one entry serves both kinds of call; the cut works on local
    // copies. Without types, "TAG_NO char(20)" becomes "TAG_NO".
    for (std::string& d : defs) {
      if (!WithTypes && d.find(' ') != std::string::npos) d = d.substr(0, d.find(' '));
      d = std::string(TrimSpaces(d));
    }
    // An entry that began with a space is cut to nothing above, so the first one can be blank here
    // although it passed the earlier test.
    if (IsBlank(defs[0])) defs.clear();
    return defs;
  } catch (...) {
    throw CurrentError().Rethrown("CRIS::RISGetCols");
  }
}

std::vector<std::string> CRIS::ADOGetTables(const std::string& Schema, bool Refresh) {
  return AdoCatalog_.ADOGetTables(Conn_.get(), GetDBConType(), Schema, Refresh);
}

std::vector<std::string> CRIS::ADOGetCols(const std::string& Schema, const std::string& Table, bool Refresh) {
  return AdoCatalog_.ADOGetCols(Conn_.get(), GetDBConType(), Schema, Table, Refresh);
}

}  // namespace qm
