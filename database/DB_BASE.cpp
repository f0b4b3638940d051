/*
 * Opens, queries and closes Access databases through ADO and changes their schema through ADOX
 * catalogues. The schema functions take both a path and a connection: BindCatalog uses the
 * connection when it is open and otherwise opens the file itself. Errors are handled in two ways:
 * the functions for connections and queries mostly raise again with their own name added, while
 * most schema functions turn a failure into false, an empty list or nothing. The one piece of
 * shared state that callers can set is the status sink, which takes the progress lines.
 */
#include "database/DB_BASE.h"

#include <chrono>
#include <random>
#include <thread>

#include "core/FileOperationModule.h"
#include "core/RegistryModule.h"
#include "localisation/MessageModule.h"
#include "platform/fs/Path.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Like.h"
#include "platform/runtime/Number.h"
#include "platform/runtime/Pump.h"
#include "platform/runtime/Text.h"

namespace qm {
namespace {

std::function<void(std::string_view)>& StatusSink() {
  // Built on first use, so a sink can be set even while other static objects are still being
  // initialised.
  static std::function<void(std::string_view)> sink;
  return sink;
}

void Status(std::string_view text) {
  if (StatusSink()) StatusSink()(text);
  else WriteStatus(std::string(text));
}

constexpr std::string_view kJetProvider = "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=";

// The catalogue of a call: the caller's open connection, else the file opened without password.
ado::Catalog BindCatalog(std::string_view MDBPath, const ConnectionPtr& Conn, std::string_view extra = {}) {
  ado::Catalog cat;
  if (Conn && Conn->State() == ado::adStateOpen) cat.SetActiveConnection(Conn);
  // Reached with a null or closed connection. The file is then opened for this catalogue alone,
  // and the caller's Conn stays as it was.
  if (!cat.HasActiveConnection())
    cat.SetActiveConnection(std::string(kJetProvider) + ado::ConnectionStringQuote(MDBPath) + ";" + std::string(extra));
  return cat;
}

}  // namespace

void SetDBStatusSink(std::function<void(std::string_view)> sink) { StatusSink() = std::move(sink); }

ConnectionPtr Connect2MDB(std::string_view MDBPath, std::string_view Password) {
  try {
    auto conn = std::make_shared<ado::Connection>();
    conn->Open(std::string(kJetProvider) + ado::ConnectionStringQuote(MDBPath) +
                   ";Jet OLEDB:Database Password=" + ado::ConnectionStringQuote(Password) + ";",
               "", "", ado::adOptionUnspecified);
    return conn;
  } catch (...) {
    throw CurrentError().RethrownColon("Connect2MDB");
  }
}

RecordsetPtr MDBRead(std::string_view SQL, ConnectionPtr& Conn, int32_t LockType, bool Disconnect) {
  RecordsetPtr rs;
  try {
    rs = std::make_shared<ado::Recordset>();
    // A client-side cursor holds the rows in memory, which is what lets the recordset live on
    // after it is cut off from its connection below.
    rs->SetCursorLocation(ado::adUseClient);
    rs->Open(SQL, Conn, ado::adOpenStatic, LockType, ado::adCmdText);
    if (Disconnect) rs->SetActiveConnection(nullptr);
    return rs;
  } catch (...) {
    // The error is taken before the cleanup, since closing the recordset can raise and handle an
    // error of its own.
    Error e = CurrentError();
    ResetRecordset(rs, false);
    throw e.Rethrown("MDBRead");
  }
}

RecordsetPtr MDBWrite(std::string_view SQL, ConnectionPtr& Conn, int32_t& RecordsAffected) {
  try {
    // A null pointer gets the same error that ADO gives for a closed object; a connection that
    // exists but is closed is left to Execute.
    if (!Conn) ado::Raise(ado::kErrObjectClosed, "Operation is not allowed when the object is closed.");
    return Conn->Execute(SQL, &RecordsAffected, ado::adOptionUnspecified);
  } catch (...) {
    throw CurrentError().Rethrown("MDBWrite");
  }
}

// Closes and empties the caller's pointer and, on request, waits until the engine's lock file is
// gone. No error gets out, so a caller cannot tell a wait that ran out from one that succeeded.
void CloseMDBConnection(ConnectionPtr& Conn, bool WaitForUnlock) {
  try {
    if (!Conn) return;
    // Read now, because the path is needed after the connection has been released.
    std::string cs = Conn->ConnectionString();
    if (Conn->State() == ado::adStateOpen) Conn->Close();
    Conn.reset();
    if (!WaitForUnlock) return;
    size_t at = LCase(cs).find("data source=");
    if (at == std::string::npos) return;
    // "data source=" has 12 characters, so in "Data Source=C:\a.mdb;" the path starts 12 after the
    // match. It ends at the next semicolon; without one there is no wait.
    size_t from = at + 12;
    size_t semi = cs.find(';', from);
    if (semi == std::string::npos || semi == from) return;
    std::string path = cs.substr(from, semi - from);
    if (TrimSpaces(path).empty()) return;
    // Jet keeps its lock file beside the database under the same base name: a.mdb has a.ldb.
    std::string lock = GetFileFolder(path) + GetFileBaseName(path) + ".ldb";
    // The counter adds up the pauses and not the time passed: a limit of 60000 gives at most 600
    // pauses of 100 ms, and the time spent in Pump comes on top.
    for (int32_t counter = 0; counter < gMDBUnlockWaitLimit; counter += 100) {
      std::error_code ec;
      if (!std::filesystem::exists(fs::ToHostPath(lock), ec)) break;
      Pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  } catch (...) {}
}

// Lets go of the recordset even when closing it fails, and accepts a null pointer. With CreateNew
// the caller gets a fresh, unopened recordset back.
void ResetRecordset(RecordsetPtr& RS, bool CreateNew) {
  try {
    if (RS) {
      if (RS->State() == ado::adStateOpen) RS->Close();
    }
  } catch (...) {}
  RS.reset();
  if (CreateNew) RS = std::make_shared<ado::Recordset>();
}

ado::Variant GetDBvalue(const ado::Variant& Value) { return Value.IsNull() ? ado::Variant() : Value; }

ado::Variant GetDBvalue(const ado::Field& Value) {
  try {
    return GetDBvalue(Value.Value());
  } catch (...) {
    throw CurrentError().Rethrown("GetDBvalue");
  }
}

bool IsAdoDataTypeString(int16_t DataType) {
  for (int16_t code : {8, 129, 201, 203, 200, 202, 130, 72})
    if (DataType == code) return true;
  return false;
}

// Doubles each single quote, so O'Brien becomes O''Brien. It adds no surrounding quotes.
std::string SQLEscape(std::string_view Text) {
  std::string s;
  s.reserve(Text.size() + 2);
  for (char c : Text) {
    if (c == '\'') s += '\'';
    s += c;
  }
  return s;
}

// Only adds the outer quotes; text that may hold a quote must go through SQLString, which escapes
// first and makes 'O''Brien'.
std::string SQLQuote(std::string_view Text) { return "'" + std::string(Text) + "'"; }
std::string SQLString(std::string_view Text) { return SQLQuote(SQLEscape(Text)); }

// --- schema operations ---------------------------------------------------------------------------

namespace {

// The walk of the catalogue's tables, pumping after each table that does not match.
bool FindMDBTable(std::string_view TableName, std::string_view MDBPath, ConnectionPtr& Conn) {
  ado::Catalog cat = BindCatalog(MDBPath, Conn);
  std::string want = LCase(TableName);
  for (auto& t : cat.Tables()) {
    if (LCase(t.name) == want) return true;
    Pump();
  }
  return false;
}

}  // namespace

// False means either that the table is missing or that the catalogue could not be read. Use
// MDBTableExists where the two must be told apart.
bool IsMDBTableExists(std::string_view TableName, std::string_view MDBPath, ConnectionPtr& Conn) {
  try {
    return FindMDBTable(TableName, MDBPath, Conn);
  } catch (...) {}
  return false;
}

bool MDBTableExists(std::string_view TableName, ConnectionPtr& Conn) {
  try {
    if (!Conn || Conn->State() != ado::adStateOpen)
      ado::Raise(ado::kErrObjectClosed, "Operation is not allowed when the object is closed.");
    return FindMDBTable(TableName, "", Conn);
  } catch (...) {
    throw CurrentError().Rethrown("MDBTableExists");
  }
}

bool IsMDBColumnExists(std::string_view TableName, std::string_view ColumnName, std::string_view MDBPath,
                       ConnectionPtr& Conn) {
  try {
    ado::Catalog cat = BindCatalog(MDBPath, Conn);
    if (!IsMDBTableExists(TableName, MDBPath, Conn)) return false;
    std::string want = LCase(ColumnName);
    for (auto& c : cat.Table(TableName).columns)
      if (LCase(c.name) == want) return true;
  } catch (...) {}
  return false;
}

// Dropping a table that does not exist passes silently, which IsMDBWritable counts on.
void MDBDropTable(std::string_view TableName, std::string_view MDBPath, ConnectionPtr& Conn) {
  try {
    ado::Catalog cat = BindCatalog(MDBPath, Conn);
    cat.DeleteTable(TableName);
  } catch (...) {}
}

// When BeginTrans raises, own_ stays false, and Commit and the destructor then do nothing. The
// work is left to a transaction that is already open.
MDBTransaction::MDBTransaction(const ConnectionPtr& Conn) : conn_(Conn) {
  try {
    conn_->BeginTrans();
    own_ = true;
  } catch (...) {}
}

MDBTransaction::~MDBTransaction() {
  if (!own_) return;
  try {
    conn_->RollbackTrans();
  } catch (...) {}
}

void MDBTransaction::Commit() {
  if (!own_) return;
  conn_->CommitTrans();  // a failed commit is rolled back when the object goes
  // Cleared only after CommitTrans has returned, so the destructor still rolls back when it
  // raises.
  own_ = false;
}

// Creates a one-column index that bears the column's name and replaces an index of that name. The
// transaction object lives inside the try, so a failure rolls back, and the old index returns,
// before the handler reports it.
bool MDBCreateIndex(std::string_view TableName, std::string_view ColumnName, std::string_view MDBPath,
                    ConnectionPtr& Conn, const bool& PrimaryUnique) {
  Status("Creating index on table: '" + std::string(TableName) + "' column: '" + std::string(ColumnName) + "'...");
  try {
    ado::Catalog cat = BindCatalog(MDBPath, Conn);
    // The old index goes only together with the creation of the new one.
    MDBTransaction transaction(cat.ActiveConnection());
    for (auto& ix : cat.Table(TableName).indexes)
      if (EqualsNoCase(ix.name, ColumnName)) {
        cat.DeleteIndex(TableName, ix.name);
        // The walk must stop here, because the deletion changes the list it runs over.
        break;
      }
    ado::CatalogIndex ix;
    ix.name = std::string(ColumnName);
    ix.columns = {std::string(ColumnName)};
    // One flag sets both: the index is either a unique primary key or a plain index that allows
    // duplicates.
    ix.primaryKey = PrimaryUnique;
    ix.unique = PrimaryUnique;
    ix.clustered = false;
    ix.indexNulls = ado::adIndexNullsAllow;
    cat.AppendIndex(TableName, ix);
    transaction.Commit();
  } catch (...) {
    Status("Creating index failed: " + CurrentError().Description());
    return false;
  }
  Status("Index created successfully");
  return true;
}

std::vector<std::string> GetMDBColumnNames(std::string_view TableName, std::string_view MDBPath, ConnectionPtr& Conn) {
  std::vector<std::string> names;
  try {
    std::string table(TableName);
    ado::Catalog cat;
    if (Conn && Conn->State() == ado::adStateOpen) cat.SetActiveConnection(Conn);
    if (!cat.HasActiveConnection()) {
      std::string extra;
      std::string lower = LCase(MDBPath);
      if (lower.size() >= 4 && lower.substr(lower.size() - 4) == ".xls") {
        extra = "Extended Properties=\"Excel 8.0;HDR=YES\"";
        // Excel's provider lists a worksheet with a trailing "$", so "Sheet1" is looked up as
        // "Sheet1$". With an open connection this step is skipped and the name is used as passed.
        table += "$";
      }
      cat = BindCatalog(MDBPath, nullptr, extra);
    }
    for (auto& c : cat.Table(table).columns) names.push_back(c.name);
  } catch (...) {
    // Drops the names gathered so far, so that a partial list never passes for a full one.
    names.clear();
  }
  return names;
}

std::vector<std::string> MDBGetTables(std::string_view MDBPath, ConnectionPtr& Conn) {
  // Starts with one blank slot that the first table fills. Another slot is added only when the
  // last one holds a name, so a front still blank after the walk means that no name was found.
  std::vector<std::string> names(1);
  try {
    ado::Catalog cat;
    if (Conn && Conn->State() == ado::adStateOpen) cat.SetActiveConnection(Conn);
    if (!cat.HasActiveConnection())
      cat = BindCatalog(MDBPath, nullptr,
                        Like(LCase(MDBPath), "*.xls") ? "Extended Properties=\"Excel 8.0;HDR=YES\"" : "");
    for (auto& t : cat.Tables()) {
      if (t.name.rfind("MSys", 0) != 0) {
        if (!names.back().empty()) names.emplace_back();
        std::string name;
        for (char c : t.name)
          if (c != '$') name += c;
        names.back() = name;
      }
      Pump();
    }
    if (names.front().empty()) names.clear();
  } catch (...) {
    names.clear();
  }
  return names;
}

bool CreateMDB(std::string_view MDBPath, uint8_t EngineType, std::string_view Password, bool ShowStatus) {
  if (ShowStatus) Status("Creating new Access database: '" + std::string(MDBPath) + "'...");
  try {
    // Zero asks for a choice by the Access versions in the registry. The loop does not stop at a
    // hit, so the highest version found decides: 8 alone gives engine type 4, 8 and 10 give 5, and
    // none gives 5.
    if (EngineType == 0) {
      for (int v = 5; v <= 11; ++v)
        if (IsRegKeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Office\\" + std::to_string(v) + ".0\\Access", ""))
          EngineType = v < 9 ? 4 : 5;
      if (EngineType == 0) EngineType = 5;
    }
    std::string pw;
    if (!TrimSpaces(Password).empty()) pw = "Jet OLEDB:Database Password=" + ado::ConnectionStringQuote(Password) + ";";
    ado::Catalog cat;
    cat.Create("Provider=Microsoft.Jet.OLEDB.4.0; Data Source=" + ado::ConnectionStringQuote(MDBPath) + ";" + pw +
               "Jet OLEDB:Engine Type=" + std::to_string(EngineType) + ";");
  } catch (...) {
    if (ShowStatus) Status("Creating Access database failed: " + CurrentError().Description());
    return false;
  }
  if (ShowStatus) Status(std::string("Access ") + (EngineType == 5 ? "2000" : "97") + " database created successfully");
  return true;
}

// Finds out by trying: it creates a table with a random name and deletes it again. Any failure on
// the way counts as not writable.
bool IsMDBWritable(std::string_view MDBPath, ConnectionPtr& Conn) {
  static std::mt19937 gen(std::random_device{}());
  double r = std::uniform_real_distribution<double>(0.0, 1.0)(gen);
  // Scales r to a number from 11111111 up to 100000000. An r of 0.5 gives 55555555.5, which
  // half-even rounding turns into "_tmp55555556".
  std::string name = "_tmp" + std::to_string(static_cast<int64_t>(RoundHalfEven(r * 88888889.0 + 11111111.0)));
  MDBDropTable(name, MDBPath, Conn);
  try {
    ado::Catalog cat = BindCatalog(MDBPath, Conn);
    ado::CatalogTable t;
    t.name = name;
    t.columns.push_back({"test0", ado::adVarWChar, 0, false});
    cat.AppendTable(t);
    cat.DeleteTable(name);
    return true;
  } catch (...) {
    return false;
  }
}

void SetAutoNumberColumnStartID(std::string_view TableName, std::string_view ColumnName, int32_t StartID,
                                std::string_view MDBPath, ConnectionPtr& Conn) {
  try {
    ado::Catalog cat = BindCatalog(MDBPath, Conn);
    cat.SetColumnProperty(TableName, ColumnName, "Seed", ado::Variant(StartID));
  } catch (...) {
    throw CurrentError().Rethrown("SetAutoNumberColumnStartID");
  }
}

}  // namespace qm
