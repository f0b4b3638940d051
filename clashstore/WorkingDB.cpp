#include "clashstore/WorkingDB.h"

#include <cstdint>
#include <string>

#include "clashstore/modDBBase.h"
#include "core/FileOperations.h"
#include "core/ProcessModule.h"
#include "database/DB_BASE.h"
#include "database/GlobalCRIS.h"
#include "localisation/MessageModule.h"
#include "platform/ado/Catalog.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Number.h"
#include "platform/runtime/Text.h"

namespace qm {
namespace {

constexpr std::string_view kJetProvider = "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=";

constexpr int64_t kMaxDBSizeBytes = int64_t{1} << 31;
constexpr int32_t kWarningPercent = 80;

// A size in KB of 1000 bytes as the messages show it (single precision, 7 significant digits).
std::string KBText(double bytes) { return CStrSingle(static_cast<float>(bytes / 1000.0)); }

// Index statements on a connection as one transaction, where none is open on it already: one
// commit for the whole series instead of one for every index and its statistics. What was made
// stays, whatever way the series ends (a failed index is its statement's own failure).
class IndexSeries {
 public:
  explicit IndexSeries(const ado::ConnectionPtr& conn) : conn_(conn) {
    try {
      if (conn_ && conn_->State() == ado::adStateOpen) {
        conn_->BeginTrans();
        own_ = true;
      }
    } catch (...) {}
  }
  ~IndexSeries() {
    if (!own_) return;
    try {
      conn_->CommitTrans();
    } catch (...) {
      try {
        conn_->RollbackTrans();
      } catch (...) {}
    }
  }
  IndexSeries(const IndexSeries&) = delete;
  IndexSeries& operator=(const IndexSeries&) = delete;

 private:
  ado::ConnectionPtr conn_;
  bool own_ = false;
};

}  // namespace

ado::RecordsetPtr PDSDBRead(const std::string& schema, const std::string& sql) {
  return GetCRIS().DBRead(schema, sql, ado::adLockOptimistic);
}

void PDSDBWrite(const std::string& schema, const std::string& sql) { GetCRIS().DBWrite(schema, sql); }

void SetDBPassword(std::string_view mdbPath) {
  ado::ConnectionPtr conn;
  try {
    conn = std::make_shared<ado::Connection>();
    conn->SetMode(ado::adModeShareExclusive);
    conn->Open(std::string(kJetProvider) + ado::ConnectionStringQuote(mdbPath) + ";", "", "", ado::adOptionUnspecified);
    conn->Execute("ALTER DATABASE PASSWORD [" + GetWorkingDBPassword() + "] NULL;", nullptr, ado::adOptionUnspecified);
  } catch (...) {
    Error e = CurrentError();
    CloseMDBConnection(conn, false);
    throw e.Rethrown("SetDBPassword");
  }
  CloseMDBConnection(conn, false);
}

void CreateStIndex() {
  try {
    const bool notUnique = false;
    const IndexSeries series(GetWorkingMDBConn());
    for (const StandardIndex& ix : kStandardIndexes) {
      if (ix.column) MDBCreateIndex(ix.table, ix.column, "", GetWorkingMDBConn(), notUnique);
      else CreateIndex4AllColumns(ix.table, "", GetWorkingMDBConn());
    }
  }
  QM_RETHROW("CreateStIndex")
}

void CreateIndex4AllColumns(std::string_view tableName, std::string_view mdbPath, ado::ConnectionPtr& conn) {
  try {
    ado::Catalog cat;
    if (conn && conn->State() == ado::adStateOpen) cat.SetActiveConnection(conn);
    if (!cat.HasActiveConnection()) {
      if (!IsFileExists(mdbPath, kExistsFile)) return;
      cat.SetActiveConnection(std::string(kJetProvider) + ado::ConnectionStringQuote(mdbPath) + ";");
    }
    const auto tables = cat.Tables();
    // The statements run on conn even when the columns came from the file; a missing or closed
    // conn makes each of them fail with the connection's error.
    ado::ConnectionPtr run = conn ? conn : std::make_shared<ado::Connection>();
    const IndexSeries series(run);
    for (const auto& table : tables) {
      if (table.name != tableName) {
        DoEventsIfInput();
        continue;
      }
      for (const auto& col : table.columns) {
        try {
          run->Execute("DROP INDEX " + col.name + " ON " + table.name + ";");
        } catch (...) {}
        try {
          run->Execute("CREATE INDEX [" + col.name + "] ON [" + table.name + "] ([" + col.name + "]);");
        } catch (...) {
          WriteStatus("Creating index failed: " + CurrentError().Description());
        }
      }
      break;
    }
  } catch (...) {}
}

float GetMaxDBSize() { return static_cast<float>(kMaxDBSizeBytes); }

void CheckIfMaxDBSizeIsReached(std::string_view mdbPath, bool showWarning) {
  try {
    const std::string path = TrimSpaces(mdbPath).empty() ? GetWorkingMDBPath() : std::string(mdbPath);
    const int64_t size = GetFileSizeBytes(path);
    if (size >= kMaxDBSizeBytes)
      throw OwnError(kAppTitle, "Quellmark database '%0%' has reached maximal allowed file size %1% KB",
                     {path, KBText(static_cast<double>(kMaxDBSizeBytes))});
    // More than 80 percent of the limit, compared in whole numbers.
    if (showWarning && int64_t{100} * size > int64_t{kWarningPercent} * kMaxDBSizeBytes) {
      ShowMessage(
          MessageTemplate("%0% percent (%1% KB) of maximal allowed Quellmark database file size '%2%' has been "
                          "reached.%3%Please save all changes to file to compress the database (File->Save "
                          "changes) and reload clashes from this file (File->Load clashes from file)",
                          {std::to_string(kWarningPercent),
                           KBText(static_cast<double>(kMaxDBSizeBytes) * kWarningPercent / 100.0), path, "\r\n"}),
          16);
    }
  }
  QM_RETHROW("CheckIfMaxDBSizeIsReached")
}

}  // namespace qm
