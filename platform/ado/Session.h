#pragma once
// The engine behind a Connection: one SQLite handle and the execution of translated Jet
// statements. Internal to platform/ado.
#include <sqlite3.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ado/Ado.h"
#include "platform/ado/Variant.h"

namespace qm::ado {
class ServerSession;
}

namespace qm::ado::detail {

struct ColumnMeta {
  std::string name;
  DataType type = adEmpty;
  int32_t size = 0;
  std::string baseTable;  // table and column the value comes from (empty for expressions)
  std::string baseColumn;
};

struct Rows {
  std::vector<ColumnMeta> columns;
  std::vector<Variant> cells;  // row-major
  size_t count = 0;
};

// A prepared SQLite statement, finalized on destruction.
class Stmt {
 public:
  Stmt() = default;
  Stmt(sqlite3* db, std::string_view sql);
  ~Stmt() { sqlite3_finalize(s_); }
  Stmt(Stmt&& o) noexcept : s_(o.s_), db_(o.db_) { o.s_ = nullptr; }
  Stmt& operator=(Stmt&& o) noexcept {
    std::swap(s_, o.s_);
    std::swap(db_, o.db_);
    return *this;
  }
  sqlite3_stmt* get() const { return s_; }
  bool Step();  // true: a row
  void Bind(int i, const Variant& v);

 private:
  sqlite3_stmt* s_ = nullptr;
  sqlite3* db_ = nullptr;
};

enum class Kind { Jet, Text, Excel };

struct Session {
  sqlite3* db = nullptr;
  Kind kind = Kind::Jet;
  std::filesystem::path file;    // database file (Jet, Excel)
  std::filesystem::path folder;  // text driver folder
  bool readOnly = false;
  bool exclusive = false;  // opened with adModeShareExclusive
  int transactionLevel = 0;
  // Set when the connection string names a registered database server (ServerProvider.h); its
  // statements then go to the server instead of SQLite.
  std::shared_ptr<ServerSession> server;
  // Whether a column holds whole numbers, by "table\ncolumn" in lower case, for the schema versions
  // (main and temp) it was read at.
  struct {
    std::pair<int64_t, int64_t> version{-1, -1};
    std::map<std::string, bool> whole;
  } wholeColumns;

  ~Session();

  // Runs one Jet statement; fills `rows` for queries (when given) and returns true for them.
  bool Execute(std::string_view jetSql, int64_t* affected, Rows* rows);
  // Runs translated SQL and reads every row; room is made for `expectedRows` rows at once.
  void ReadAll(sqlite3_stmt* st, Rows& rows, size_t expectedRows = 0);
  // A schema rowset (Connection::OpenSchema).
  void OpenSchema(int32_t schema, const std::vector<Variant>& restrictions, Rows& rows);
  // Runs SQLite statements that return no rows.
  void Exec(std::string_view sql);

  [[noreturn]] void RaiseDb(std::string_view context = {}) const;
};

// A data statement of the dialect (INSERT, UPDATE, DELETE) with "?" markers, translated and
// prepared once and run with one value per marker each time. Holds the engine while it lives.
class PreparedStatement {
 public:
  PreparedStatement(std::shared_ptr<Session> session, std::string_view jetSql);
  // Rows the statement changed.
  int64_t Run(const std::vector<Variant>& values);
  const std::shared_ptr<Session>& Engine() const { return session_; }
  const std::string& Text() const { return text_; }

 private:
  std::shared_ptr<Session> session_;
  std::string text_;
  Stmt stmt_;
  int parameters_ = 0;
};

// Registers the dialect's functions (qm_cat, qm_ucase, like ...) on a handle.
void RegisterFunctions(sqlite3* db);
// The "like" of recordset filters, which also takes "%" for "*".
void RegisterFilterLike(sqlite3* db);

// A Windows path text of the system as a host path (a text that already is a host path stays).
std::filesystem::path HostPath(std::string_view windowsPath);

// Opens the engine for a connection string; raises provider errors.
std::shared_ptr<Session> OpenSession(std::string_view connectionString, std::string_view password,
                                     int32_t mode = adModeUnknown);

// Private metadata of our database files.
inline constexpr const char* kMetaTable = "MSysQmProperties";
// Writes the password's salted hash (empty password: removes it).
void StorePasswordHash(sqlite3* db, std::string_view password);

// The text driver: loads the text file `path` (host) into table `table` of `db`, as the
// "Schema.ini" beside it describes it; returns the number of rows.
// The table is a virtual one over the file's bytes, dropped like any other; the module must be
// registered on the handle first.
void RegisterTextModule(sqlite3* db);
size_t LoadTextTable(sqlite3* db, const std::filesystem::path& path, const std::string& table);
// Spreadsheet tables: loads every worksheet of the workbook (xlsx content) as table "<name>$".
void LoadWorkbook(sqlite3* db, const std::filesystem::path& path, bool header);

}  // namespace qm::ado::detail
