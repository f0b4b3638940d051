/*
 * Keeps a list of schemas in one tab-separated text file with an SQLite database per schema beside
 * it, and gives the tools built on it a guarded connection, catalogue and grant queries, buffered
 * output and test faults. Creating and dropping a schema both run as a callback of UpdateEntries,
 * so the list and the database files change under one lock. A Db opens only a schema that is
 * listed and has its database file. SQLite failures are turned into RIS codes from their message
 * text. Output gathers its text in memory and writes nothing until Flush.
 */
#include "standins/ris/common/Tool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/fs/AtomicFile.h"
#include "platform/fs/Path.h"
#include "platform/fs/Site.h"
#include "platform/ris/Names.h"
#include "platform/ris/SchemaLoad.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Text.h"

namespace qm::ristool {

void CheckName(std::string_view name, std::string_view what) {
  if (!ris::IsIdentifier(name))
    throw RisError("RIS_E_INVALID_NAME",
                   std::string(what) + " name '" + std::string(name) +
                       "' is not a valid identifier (letters, digits and '_', starting with a letter or '_')");
}

std::filesystem::path SchemasDir() { return ris::SchemasFolder(); }
std::filesystem::path SchemaFile() { return SchemasDir() / "SCHEMAS"; }

namespace {

// Lower case here matches the case-blind name comparisons elsewhere: "Plant" and "PLANT" are one
// schema and share plant.db.
std::filesystem::path DbPath(std::string_view schema) { return SchemasDir() / (LCase(schema) + ".db"); }

// The database file with the journal, log and shared-memory files SQLite keeps beside it: a log
// left beside a new file of the same name would be read into it.
void RemoveDbFiles(std::string_view schema) {
  // With an error_code, remove does not throw, and an absent file is no error, so all four names
  // are tried: plant.db, plant.db-journal, plant.db-wal and plant.db-shm.
  std::error_code ec;
  for (const char* tail : {"", "-journal", "-wal", "-shm"})
    std::filesystem::remove(std::filesystem::path(DbPath(schema)) += tail, ec);
}

// Takes no lock: the file is replaced by a rename, so a reader sees the old list or the new one. A
// file that does not exist gives an empty list, since the first getline fails.
std::vector<SchemaEntry> ReadEntries() {
  std::vector<SchemaEntry> out;
  std::ifstream in(SchemaFile(), std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> f;
    std::stringstream ss(line);
    std::string part;
    while (std::getline(ss, part, '\t')) f.push_back(part);
    // Pads a short line with empty fields and drops extra ones, so the five indexes below exist:
    // "p", tab, "q" becomes p, q and three empty strings.
    f.resize(5);
    if (!ris::IsIdentifier(f[0])) continue;
    out.push_back({f[0], f[1], f[2], f[3], f[4]});
  }
  return out;
}

// Tabs and line ends separate fields and entries in the schema file; a value holding one would
// shift the columns or start a new entry when read back.
std::string Clean(std::string_view s) {
  std::string r;
  for (char c : s) r += (c == '\t' || c == '\r' || c == '\n') ? ' ' : c;
  return r;
}

// Rewrites the schema file under its lock: a new file renamed over the old one.
template <typename F>
void UpdateEntries(F change) {
  // The folder must exist before the lock file can be made in it. The lock is held until this
  // function returns, so the entries read below cannot be changed meanwhile by another tool that
  // updates through here.
  std::filesystem::create_directories(SchemasDir());
  fs::WriterLock lock(SchemasDir() / "SCHEMAS.lock");
  std::vector<SchemaEntry> entries = ReadEntries();
  // An exception from the callback leaves the schema file as it was, because the new text is built
  // and written only afterwards.
  change(entries);
  std::string text = "# RIS schema file: name, database type, database name, remote address, user\r\n";
  for (const auto& e : entries)
    text += Clean(e.name) + "\t" + Clean(e.dbType) + "\t" + Clean(e.dbName) + "\t" + Clean(e.remote) + "\t" +
            Clean(e.user) + "\r\n";
  if (!fs::ReplaceFileAtomically(SchemaFile(), text, 0644))
    throw RisError("RIS_E_WRITE_SCHEMA_FILE", "The schema file cannot be written");
}

// SQLite calls this while it compiles a statement, with the Db given at registration as self. A
// denial makes the prepare fail with "not authorized", which CodeFor turns into RIS_E_NOT_ALLOWED.
// Attaching is refused in both modes, which keeps a statement inside its own schema's database.
int Authorize(void* self, int action, const char* arg1, const char*, const char*, const char*) {
  auto* db = static_cast<Db*>(self);
  switch (action) {
    case SQLITE_ATTACH:
    case SQLITE_DETACH: return SQLITE_DENY;
    case SQLITE_PRAGMA:
      // Writing the schema table by hand corrupts the database.
      if (arg1 && LCase(arg1) == "writable_schema") return SQLITE_DENY;
      // This covers table_info too, so TableColumns must run while the connection is not
      // read-only.
      return db->IsReadOnly() ? SQLITE_DENY : SQLITE_OK;
    case SQLITE_READ:
      // The limit to one table holds only in read-only mode with a table named. SQLite's own
      // catalogue then counts as another table, so Tables and Views are refused as well.
      if (db->IsReadOnly() && !db->OnlyTable().empty() && (!arg1 || LCase(arg1) != LCase(db->OnlyTable())))
        return SQLITE_DENY;
      return SQLITE_OK;
    case SQLITE_SELECT:
    case SQLITE_FUNCTION: return SQLITE_OK;
    default: return db->IsReadOnly() ? SQLITE_DENY : SQLITE_OK;
  }
}

}  // namespace

std::vector<SchemaEntry> ListSchemas() { return ReadEntries(); }

bool SchemaExists(std::string_view name) {
  for (const auto& e : ReadEntries())
    if (LCase(e.name) == LCase(name)) return true;
  return false;
}

void CreateSchema(const SchemaEntry& entry) {
  CheckName(entry.name, "Schema");
  UpdateEntries([&](std::vector<SchemaEntry>& entries) {
    for (const auto& e : entries)
      if (LCase(e.name) == LCase(entry.name))
        throw RisError("RIS_E_SCHEMA_EXISTS", "Schema " + LCase(entry.name) + " already exists");
    // Comes after the duplicate check, so only files left by a schema no longer listed are
    // removed, never those of a live one.
    RemoveDbFiles(entry.name);
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(DbPath(entry.name).c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // SQLite writes no database page until something is stored; setting the version forces that
    // first write, so a place that cannot be written shows up here and not at first use.
    if (rc == SQLITE_OK) rc = sqlite3_exec(db, "PRAGMA user_version = 1", nullptr, nullptr, nullptr);
    // A failed open can still hand back a handle that needs closing, and closing null does
    // nothing.
    sqlite3_close(db);
    if (rc != SQLITE_OK)
      throw RisError("RIS_E_CREATE_SCHEMA", "The database of schema " + entry.name + " cannot be made");
    SchemaEntry e = entry;
    e.name = LCase(entry.name);
    entries.push_back(e);
  });
}

void DropSchema(std::string_view name, bool force) {
  CheckName(name, "Schema");
  UpdateEntries([&](std::vector<SchemaEntry>& entries) {
    auto it = entries.begin();
    for (; it != entries.end(); ++it)
      if (LCase(it->name) == LCase(name)) break;
    if (it == entries.end()) throw RisError("RIS_E_UNKNOWN_SCHEMA", "Schema " + std::string(name) + " does not exist");
    // Without force the database is opened to look for tables; views and the grant table do not
    // count. The inner block closes the connection before the files are removed. With force it is
    // not opened at all, so a listed schema whose database file is gone can still be dropped.
    if (!force) {
      Db db(name);
      if (!Tables(db).empty())
        throw RisError("RIS_E_SCHEMA_NOT_EMPTY",
                       "Schema " + std::string(name) + " holds tables; use DROP SCHEMA ... FORCE");
    }
    entries.erase(it);
    RemoveDbFiles(name);
  });
}

Db::Db(std::string_view schema) {
  CheckName(schema, "Schema");
  if (!SchemaExists(schema) || !std::filesystem::exists(DbPath(schema)))
    throw RisError("RIS_E_UNKNOWN_SCHEMA", "Schema " + std::string(schema) + " does not exist");
  // One thread uses the connection: no locking around each call.
  if (sqlite3_open_v2(DbPath(schema).c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
      SQLITE_OK) {
    // The message belongs to the handle, so it is copied before the close. The destructor does not
    // run when a constructor throws, which is why the handle is closed here.
    std::string m = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    db_ = nullptr;
    throw RisError("RIS_E_OPEN_SCHEMA", "Schema " + std::string(schema) + " cannot be opened: " + m);
  }
  // Waits up to 60 seconds for another connection's lock before a statement fails as busy.
  sqlite3_busy_timeout(db_, 60000);
  sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  // SQLite keeps this pointer, so the object must stay at its address while the connection is
  // open.
  sqlite3_set_authorizer(db_, Authorize, this);
}

Db::~Db() { sqlite3_close(db_); }

void Db::Exec(const std::string& sql) {
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) ThrowSqlite(db_);
}

// The authorizer looks at these fields when a statement is compiled, so a change counts for
// statements prepared after it.
void Db::ReadOnly(bool on, std::string_view onlyTable) {
  readOnly_ = on;
  onlyTable_ = on ? std::string(onlyTable) : std::string();
}

namespace {

// In LIKE an underscore matches any character, hence the escape: only names that really start with
// "sqlite_" are left out. The type goes into the SQL as it stands, so callers pass fixed words.
std::vector<std::string> Names(Db& db, const char* type) {
  std::vector<std::string> out;
  sqlite3_stmt* st = nullptr;
  std::string sql = std::string("SELECT name FROM sqlite_master WHERE type = '") + type +
                    "' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' AND name <> '" + std::string(kGrantTable) +
                    "' ORDER BY rowid";
  if (sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &st, nullptr) != SQLITE_OK) ThrowSqlite(db.get());
  while (sqlite3_step(st) == SQLITE_ROW) out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
  sqlite3_finalize(st);
  return out;
}

// Doubles inner quotes so that any name stays one identifier: a"b becomes "a""b".
std::string Q(std::string_view id) {
  std::string r = "\"";
  for (char c : id) {
    r += c;
    if (c == '"') r += '"';
  }
  return r + "\"";
}

}  // namespace

std::vector<std::string> Tables(Db& db) { return Names(db, "table"); }
std::vector<std::string> Views(Db& db) { return Names(db, "view"); }

bool TableExists(Db& db, std::string_view table) {
  for (const auto& t : Tables(db))
    if (LCase(t) == LCase(table)) return true;
  return false;
}

// An unknown table gives an empty list, not an error, because table_info then returns no rows.
std::vector<DeclaredColumn> TableColumns(Db& db, std::string_view table) {
  std::vector<DeclaredColumn> out;
  sqlite3_stmt* st = nullptr;
  std::string sql = "PRAGMA table_info(" + Q(table) + ")";
  if (sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &st, nullptr) != SQLITE_OK) ThrowSqlite(db.get());
  while (sqlite3_step(st) == SQLITE_ROW) {
    const char* type = reinterpret_cast<const char*>(sqlite3_column_text(st, 2));
    std::string t = type ? type : "";
    // Keeps a type to one word: "DOUBLE PRECISION" is returned as double_precision, and a column
    // declared without a type as char(240).
    for (char& c : t)
      if (c == ' ') c = '_';
    out.push_back({reinterpret_cast<const char*>(sqlite3_column_text(st, 1)), t.empty() ? "char(240)" : LCase(t)});
  }
  sqlite3_finalize(st);
  return out;
}

// Each call adds a row, so the same grant made twice is listed twice. The table name is stored in
// lower case, which lets Grants match it however it was typed.
void AddGrant(Db& db, std::string_view table, std::string_view privileges, std::string_view grantee) {
  db.Exec("CREATE TABLE IF NOT EXISTS " + std::string(kGrantTable) +
          " (table_name TEXT, privileges TEXT, grantee TEXT)");
  sqlite3_stmt* st = nullptr;
  std::string sql = "INSERT INTO " + std::string(kGrantTable) + " VALUES (lower(?), ?, ?)";
  if (sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &st, nullptr) != SQLITE_OK) ThrowSqlite(db.get());
  // A string_view need not end in a zero byte, so its length is passed along.
  sqlite3_bind_text(st, 1, table.data(), static_cast<int>(table.size()), SQLITE_TRANSIENT);
  sqlite3_bind_text(st, 2, privileges.data(), static_cast<int>(privileges.size()), SQLITE_TRANSIENT);
  sqlite3_bind_text(st, 3, grantee.data(), static_cast<int>(grantee.size()), SQLITE_TRANSIENT);
  int rc = sqlite3_step(st);
  sqlite3_finalize(st);
  if (rc != SQLITE_DONE) ThrowSqlite(db.get());
}

std::vector<std::pair<std::string, std::string>> Grants(Db& db, std::string_view table) {
  std::vector<std::pair<std::string, std::string>> out;
  sqlite3_stmt* st = nullptr;
  std::string sql =
      "SELECT privileges, grantee FROM " + std::string(kGrantTable) + " WHERE table_name = lower(?) ORDER BY rowid";
  if (sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return out;  // no grants yet
  sqlite3_bind_text(st, 1, table.data(), static_cast<int>(table.size()), SQLITE_TRANSIENT);
  while (sqlite3_step(st) == SQLITE_ROW)
    out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                     reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
  sqlite3_finalize(st);
  return out;
}

// The first match wins, so order matters: "UNIQUE constraint failed: t.a" also contains
// "constraint" and must meet the narrower test first to become RIS_E_DUP_VALUE.
std::string CodeFor(std::string_view m) {
  std::string s = LCase(m);
  if (s.find("no such column") != std::string::npos || s.find("has no column") != std::string::npos)
    return "RIS_E_UNKNOWN_COLUMN";
  if (s.find("no such table") != std::string::npos || s.find("no such view") != std::string::npos)
    return "RIS_E_UNKNOWN_RELATION";
  if (s.find("already exists") != std::string::npos) return "RIS_E_DUP_RELATION";
  if (s.find("syntax error") != std::string::npos || s.find("incomplete input") != std::string::npos)
    return "RIS_E_SYNTAX_ERROR";
  if (s.find("unique constraint") != std::string::npos) return "RIS_E_DUP_VALUE";
  if (s.find("constraint") != std::string::npos) return "RIS_E_CONSTRAINT";
  if (s.find("not authorized") != std::string::npos) return "RIS_E_NOT_ALLOWED";
  return "RIS_E_DATABASE_ERROR";
}

// Reads the connection's latest error, so call it before anything else uses that connection.
void ThrowSqlite(sqlite3* db, std::string_view what) {
  std::string m = db ? sqlite3_errmsg(db) : "unknown error";
  throw RisError(CodeFor(m), what.empty() ? m : std::string(what) + ": " + m);
}

Output::Output(const std::filesystem::path& file) : file_(file) {
  // Standard output redirected to a file is locked by the command interpreter for the run.
  if (!file_.empty()) lock_ = std::make_unique<fs::WriterLock>(file_, fs::WriterLock::Open::Truncate);
}

void Output::Line(std::string_view text) {
  text_ += text;
  text_ += "\r\n";
}

void Output::Error(std::string_view code, std::string_view message) {
  ++errors_;
  text_ += ris::ErrorBox(code, message);
}

bool Output::Flush() {
  // Text is gathered as UTF-8 and converted in one go; the error offsets below therefore count
  // converted bytes.
  std::string bytes = Utf8ToCp1252(text_);
  text_.clear();
  // An output file is flushed once, at the end: its lock is given up below, and without a lock the
  // text goes to standard output.
  int fd = !file_.empty() && lock_ ? lock_->fd() : 1;
  // Where this run's text starts: standard output may be a file others wrote before (">>").
  struct stat st {};
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  off_t start = 0;
  // A file opened for appending may report offset 0 before its first write, so its size is used:
  // with 120 bytes already there, a failed write is cut back to 120. A failed lseek gives -1,
  // which the check before the cut rules out.
  if (regular) start = (::fcntl(fd, F_GETFL) & O_APPEND) ? st.st_size : ::lseek(fd, 0, SEEK_CUR);
  int e = fs::WriteAll(fd, bytes);
  // EINVAL means the file does not support syncing, which is not a lost write.
  if (e == 0 && regular && ::fsync(fd) != 0 && errno != EINVAL) e = errno;
  if (e != 0) {
    // A cut output could read as success: leave none, so the caller sees the failure.
    if (regular && start >= 0 && ::ftruncate(fd, start) != 0)
      std::fprintf(stderr, "%s: the output cannot be cut back: %s\n", program_invocation_short_name,
                   std::strerror(errno));
    std::fprintf(stderr, "%s: the output cannot be written: %s\n", program_invocation_short_name, std::strerror(e));
  }
  lock_.reset();
  return e == 0;
}

std::filesystem::path HostPath(std::string_view windowsText) { return fs::ToHostPath(windowsText); }

namespace {

std::filesystem::path FaultFile() { return site::Root() / "ris" / "faults"; }

std::vector<std::string> FaultLines() {
  std::vector<std::string> lines;
  std::ifstream in(FaultFile(), std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

}  // namespace

// A line is a tool name, a fault and optional arguments, parted by blanks; one with fewer than two
// words is skipped. The raw line is kept because FaultFired finds the entry by it.
std::vector<Fault> ReadFaults(std::string_view tool) {
  std::vector<Fault> out;
  for (const std::string& line : FaultLines()) {
    std::istringstream words(line);
    std::string name;
    Fault f;
    if (!(words >> name >> f.what) || LCase(name) != LCase(tool)) continue;
    for (std::string w; words >> w;) f.args.push_back(w);
    f.line = line;
    out.push_back(std::move(f));
  }
  return out;
}

// Drops only the first equal line, so a fault listed twice fires twice. The other lines keep their
// order, and the file goes when none is left.
void FaultFired(const Fault& fault) {
  std::vector<std::string> lines = FaultLines();
  std::string rest;
  bool dropped = false;
  for (const std::string& l : lines) {
    if (!dropped && l == fault.line) {
      dropped = true;
      continue;
    }
    if (!l.empty()) rest += l + "\n";
  }
  std::error_code ec;
  if (rest.empty()) std::filesystem::remove(FaultFile(), ec);
  else fs::ReplaceFileAtomically(FaultFile(), rest, 0600);
}

std::filesystem::path PausedFile(std::string_view tool) { return site::Root() / "ris" / ("paused-" + LCase(tool)); }

// Does not return: it leaves its process id in the file, sleeps in tenths of a second up to the
// limit, then exits with 9 without running destructors or flushing output.
void Pause(std::string_view tool) {
  fs::ReplaceFileAtomically(PausedFile(tool), std::to_string(::getpid()) + "\n", 0600);
  for (int waited = 0; waited < kPauseLimitSeconds * 10; ++waited) ::usleep(100000);
  std::_Exit(9);
}

// True tells the caller to stop with rc. At most one "fail" or "box" is used up per call, and
// other faults stay in the file for whoever reads them.
bool StartFault(std::string_view tool, Output& out, int& rc) {
  for (const Fault& f : ReadFaults(tool)) {
    if (f.what == "pause" && f.args.empty()) {
      // Must come before the pause, which never comes back to strike the line out.
      FaultFired(f);
      Pause(tool);
    }
    if (f.what != "fail" && f.what != "box") continue;
    FaultFired(f);
    out.Error("RIS_E_INJECTED_FAULT", std::string(tool) + " failed as the test's fault file asks");
    // Both kinds write the error box; "box" still reports success through rc, so only the output
    // shows the failure.
    rc = f.what == "fail" ? 1 : 0;
    return true;
  }
  return false;
}

}  // namespace qm::ristool
