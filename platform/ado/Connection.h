#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ado/Ado.h"
#include "platform/ado/Variant.h"

namespace qm::ado {

class Recordset;
namespace detail {
struct Session;
}

// An ADO connection to a database the system calls an Access database: a SQLite file reached
// through a Jet provider connection string, an ".xls" workbook (xlsx content) opened with the
// Excel extended properties, or a folder of text files read through the text driver.
//
// Connection strings: "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=<file>;
// [Jet OLEDB:Database Password=<pw>;][Extended Properties="Excel 8.0;HDR=YES";][Mode=Read;]" and
// "Driver={Microsoft Text Driver (*.txt; *.csv)};DBQ=<folder>;". Values may be enclosed in double
// quotes (doubled inside), single quotes or braces. Paths are Windows path texts.
//
// Text files: an empty field is NULL. In the delimited layouts a field written "" (nothing else
// between the delimiters) is the empty text and " alone (before the delimiter) is one quote; a
// field that starts with an odd number of quotes is enclosed and may hold line breaks (for up to
// 64 KiB), one that starts with an even number is unenclosed with every quote doubled. A
// fixed-width field cannot tell the empty text from NULL: a field of blanks is NULL.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection();
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void Open(std::string_view connectionString, std::string_view user = {}, std::string_view password = {},
            int32_t options = adOptionUnspecified);
  void Close();
  int32_t State() const;
  const std::string& ConnectionString() const { return connectionString_; }
  // adModeShareExclusive keeps every other connection out of the file while this one is open
  // (needed to change the database password); adModeRead opens it read-only.
  int32_t Mode() const { return mode_; }
  void SetMode(int32_t mode);
  void SetConnectionString(std::string_view s);

  // Runs one Jet statement. `recordsAffected` receives the rows a data statement touched (-1 for
  // queries and schema statements). Queries return an open recordset, others a closed one.
  std::shared_ptr<Recordset> Execute(std::string_view sql, int32_t* recordsAffected = nullptr,
                                     int32_t options = adOptionUnspecified);

  // A schema rowset as an open, read-only recordset:
  // - adSchemaTables: TABLE_CATALOG, TABLE_SCHEMA, TABLE_NAME, TABLE_TYPE ("TABLE", "VIEW" or
  //   "SYSTEM TABLE");
  // - adSchemaColumns: TABLE_CATALOG, TABLE_SCHEMA, TABLE_NAME, COLUMN_NAME, ORDINAL_POSITION
  //   (from 1), IS_NULLABLE, DATA_TYPE (DataType), CHARACTER_MAXIMUM_LENGTH (Null but for texts).
  // `restrictions` hold values for the first columns in this order; Empty, Null or a missing one
  // restricts nothing, texts compare without case. Database files have no catalogue or schema
  // (Null); server connections ask the server. Other rowsets raise 3251.
  std::shared_ptr<Recordset> OpenSchema(int32_t schema, const std::vector<Variant>& restrictions = {});

  void BeginTrans();
  void CommitTrans();
  void RollbackTrans();

  // Kept for the program's sake: SQLite transactions are always serializable, which is stricter
  // than any level a caller asks for (4096 read committed ...).
  int32_t IsolationLevel() const { return isolationLevel_; }
  void SetIsolationLevel(int32_t level) { isolationLevel_ = level; }

  int32_t CommandTimeout() const { return commandTimeout_; }
  void SetCommandTimeout(int32_t seconds) { commandTimeout_ = seconds; }

  // The engine behind an open connection (used by Recordset and Catalog).
  std::shared_ptr<detail::Session> Session() const;

 private:
  std::string connectionString_;
  int32_t commandTimeout_ = 30;
  int32_t isolationLevel_ = 4096;
  int32_t mode_ = adModeUnknown;
  std::shared_ptr<detail::Session> session_;
};

using ConnectionPtr = std::shared_ptr<Connection>;

// Parses "key=value;..." (keys compared without case). Returns the value of `key`, or empty.
std::string ConnectionStringValue(std::string_view connectionString, std::string_view key);
// A value quoted for a connection string when it holds ";", quotes, braces or outer blanks.
std::string ConnectionStringQuote(std::string_view value);

// The run's own temporary folder (a host path; empty: none), which the run made and removes at its
// end. Its databases are scratch that nothing opens after the machine stops, so their commits are
// not synced to the disk; a killed program still loses nothing it committed.
void SetScratchFolder(const std::filesystem::path& folder);
bool IsScratchDatabase(const std::filesystem::path& file);

// SELECT .. INTO gives a computed column the type of its first value that is not Null among the
// rows it reads first, at most this many.
constexpr int kSelectIntoTypeRows = 1000;

// Told the text of every statement the engine prepares (tests count what an operation reads);
// none by default.
void SetStatementObserver(std::function<void(std::string_view sql)> observer);

}  // namespace qm::ado
