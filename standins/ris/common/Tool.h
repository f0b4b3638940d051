#pragma once
#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fs/FileLock.h"
#include "platform/runtime/Text.h"

// What the four RIS tools share: the schemas of the site, the console output with its error
// boxes, and SQLite access.
//
// Site layout: <site>/ris/schemas/<schema>.db, one SQLite file per schema (names in lower case),
// and the schema file <site>/ris/schemas/SCHEMAS, one line per schema:
//   name<TAB>database type<TAB>database name<TAB>remote address<TAB>user
// Passwords are never kept.
namespace qm::ristool {

// A failure that the tool reports as an error box and that ends its work.
struct RisError : std::runtime_error {
  RisError(std::string code, const std::string& message) : std::runtime_error(message), code(std::move(code)) {}
  std::string code;
};

std::filesystem::path SchemasDir();
std::filesystem::path SchemaFile();

struct SchemaEntry {
  std::string name, dbType, dbName, remote, user;
};
std::vector<SchemaEntry> ListSchemas();
bool SchemaExists(std::string_view name);
// Adds the entry and creates its database file; RIS_E_SCHEMA_EXISTS when it is there already.
void CreateSchema(const SchemaEntry& entry);
// Removes the entry and its database; without force a schema that holds tables is refused.
void DropSchema(std::string_view name, bool force);

// An open schema database. Attaching other files and loading extensions are refused.
class Db {
 public:
  explicit Db(std::string_view schema);
  ~Db();
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;
  sqlite3* get() const { return db_; }
  void Exec(const std::string& sql);  // throws RisError
  // Lifts the guard for the clean-up's rebuild of the file (VACUUM attaches internally).
  void AllowMaintenance() { sqlite3_set_authorizer(db_, nullptr, nullptr); }
  // Only reading (SELECT) is allowed while set; with onlyTable, only reading that table.
  void ReadOnly(bool on, std::string_view onlyTable = {});
  bool IsReadOnly() const { return readOnly_; }
  const std::string& OnlyTable() const { return onlyTable_; }

 private:
  sqlite3* db_ = nullptr;
  bool readOnly_ = false;
  std::string onlyTable_;
};

// Table names (no internal tables), views and the columns of a table as declared.
std::vector<std::string> Tables(Db& db);
std::vector<std::string> Views(Db& db);
bool TableExists(Db& db, std::string_view table);
struct DeclaredColumn {
  std::string name, type;
};
std::vector<DeclaredColumn> TableColumns(Db& db, std::string_view table);
// Grants kept beside the tables (SQLite has none): privileges and grantee per table.
void AddGrant(Db& db, std::string_view table, std::string_view privileges, std::string_view grantee);
std::vector<std::pair<std::string, std::string>> Grants(Db& db, std::string_view table);
inline constexpr std::string_view kGrantTable = "ris_grants__";

// The RIS error code for a SQLite failure message.
std::string CodeFor(std::string_view sqliteMessage);
// Raises RisError for a failed SQLite call.
[[noreturn]] void ThrowSqlite(sqlite3* db, std::string_view what = {});

// The tool's console output: gathered in memory and written at the end. A named output file is
// held under the writer lock for the whole run; standard output redirected to a file is held so
// by the command interpreter.
class Output {
 public:
  // file: a host path, or empty for standard output.
  explicit Output(const std::filesystem::path& file = {});
  void Line(std::string_view text);  // adds CR LF
  void Error(std::string_view code, std::string_view message);
  bool HadError() const { return errors_ > 0; }
  // Writes the text. On a failed write the output is cut back to what it held before, a line goes
  // to standard error and false is returned: the tool then ends with a non-zero exit code.
  [[nodiscard]] bool Flush();

 private:
  std::filesystem::path file_;
  std::unique_ptr<fs::WriterLock> lock_;
  std::string text_;
  int errors_ = 0;
};

// Fault injection for tests: the file "faults" in the site's ris/ folder, read at start (absent
// otherwise). One fault a line, "TOOL WHAT [ARGUMENTS]":
//   TOOL fail                  the tool ends at once with an error box and exit code 1
//   TOOL box                   the tool prints an error box and ends with exit code 0, doing nothing
//   TOOL pause                 the tool pauses at its start (Pause)
//   rislod stop TABLE K        rislod ends abruptly once K rows of TABLE were stored
//   rislod pause TABLE K       rislod commits and pauses once K rows of TABLE were stored
//   rislod reject TABLE K      rislod rejects row K of TABLE (from 1) into the bad file
//   risbatch fail-statement N  statement N of the run fails
// A fault fires once: its line is removed from the file when it fires.
struct Fault {
  std::string what;
  std::vector<std::string> args;
  std::string line;
};
std::vector<Fault> ReadFaults(std::string_view tool);
void FaultFired(const Fault& fault);
// Carries out a "fail" or "box" fault of the tool: true when the tool must end now with `rc`. A
// "pause" fault pauses there.
bool StartFault(std::string_view tool, Output& out, int& rc);

// A paused tool writes its process id into PausedFile(tool) and waits to be killed, as a tool the
// program waits for would be when the program is killed meanwhile. After kPauseLimitSeconds it ends
// abruptly (exit code 9) without finishing its work.
inline constexpr int kPauseLimitSeconds = 60;
std::filesystem::path PausedFile(std::string_view tool);  // <site>/ris/paused-<tool>
[[noreturn]] void Pause(std::string_view tool);

// A path argument as the command interpreter passes it (a Windows text) as a host path.
std::filesystem::path HostPath(std::string_view windowsText);

// Checks a schema, table or user name; RIS_E_INVALID_NAME otherwise.
void CheckName(std::string_view name, std::string_view what);

using qm::LCase;

}  // namespace qm::ristool
