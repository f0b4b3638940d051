// rislod -m w -i DUMP -l LOG -b BAD -c N -s SCHEMA [clear|new] table with data LIST
//        view all index LIST grant LIST
// Loads the tables of a RIS dump into a schema. LIST is "all" or table names. Modes: "clear"
// empties an existing table first, "new" refuses a table that exists, no mode appends. A missing
// table is created from the dump. Rows that cannot be stored go to the bad file as they stood in
// the dump; the load goes on. Every N rows are committed. The bad file is always written (empty
// when no row was rejected). A load holds the schema's load lock for its whole run; a schema that
// another load holds is refused.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <regex>

#include "platform/ris/Dump.h"
#include "platform/ris/SchemaLoad.h"
#include "platform/runtime/HelpRequest.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Text.h"
#include "standins/ris/common/Tool.h"
#include "standins/ris/rislod/CharWidth.h"

using namespace qm::ristool;
namespace ris = qm::ris;

namespace {

// Reads a dump item by item and stores its tables, views, indexes and grants in one schema.
// ParseArgs turns the command line into Args, and Loader::Run opens the schema at the first item
// that needs it, then passes tables to LoadTable and statements to Statement. Each row goes
// through Bind and is either stored or handed to Reject, which writes the bad file and the log.
// After Run, main must call Finish, or Abort after an exception, because both put the database
// file back to its normal journal mode.
struct Args {
  std::string dump, log, bad, schema, mode;
  long commit = 25;
  bool allTables = false, allIndexes = false, allGrants = false, views = false;
  std::vector<std::string> tables, indexTables, grantTables;
};

Args ParseArgs(int argc, char** argv) {
  Args a;
  std::vector<std::string> rest;
  bool afterSchema = false;
  for (int i = 1; i < argc; ++i) {
    std::string s = argv[i];
    // After -s and its value each argument is a word of the load request, even one that looks like
    // an option.
    if (afterSchema) {
      rest.push_back(s);
      continue;
    }
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) throw RisError("RIS_E_SYNTAX_ERROR", "Option " + s + " needs a value");
      return argv[++i];
    };
    // The value of -m is read over and has no effect on the load.
    if (s == "-m") next();
    else if (s == "-i") a.dump = next();
    else if (s == "-l") a.log = next();
    else if (s == "-b") a.bad = next();
    else if (s == "-c") {
      std::string v = next();
      // IsNumberText alone would let "2.5", "1e3" or "-4" through, so the characters of such forms
      // are refused too.
      if (!ris::IsNumberText(v) || v.find_first_of(".eE-") != std::string::npos)
        throw RisError("RIS_E_SYNTAX_ERROR", "The commit interval must be a whole number");
      // An interval of 0 becomes 1; LoadTable divides by it (loaded % commit).
      a.commit = std::max(1L, std::stol(v));
    } else if (s == "-s") {
      a.schema = next();
      afterSchema = true;
    } else {
      rest.push_back(s);
    }
  }
  size_t i = 0;
  // Gives an empty text past the end, so the tests below need no bounds check.
  auto w = [&](size_t k) { return k < rest.size() ? LCase(rest[k]) : std::string(); };
  if (w(i) == "clear" || w(i) == "new") a.mode = w(i++);
  if (i < rest.size()) {
    if (w(i) != "table" || w(i + 1) != "with" || w(i + 2) != "data")
      throw RisError("RIS_E_SYNTAX_ERROR", "Expected \"table with data\" after the schema and mode");
    i += 3;
  } else {
    // With no words after the schema and mode, all tables are loaded, but no views, indexes or
    // grants.
    a.allTables = true;
  }
  // Names belong to the last keyword before them. "table with data all index emp grant all" sets
  // allTables, puts emp into indexTables and sets allGrants. For views the keyword itself switches
  // them on.
  std::string part = "table";
  for (; i < rest.size(); ++i) {
    std::string k = w(i);
    if (k == "view" || k == "index" || k == "grant") {
      part = k;
      if (k == "view") a.views = true;
      continue;
    }
    bool all = k == "all";
    if (!all) CheckName(rest[i], "Table");
    if (part == "table") all ? void(a.allTables = true) : a.tables.push_back(rest[i]);
    else if (part == "index") all ? void(a.allIndexes = true) : a.indexTables.push_back(rest[i]);
    else if (part == "grant") all ? void(a.allGrants = true) : a.grantTables.push_back(rest[i]);
  }
  return a;
}

bool Listed(bool all, const std::vector<std::string>& names, const std::string& t) {
  if (all) return true;
  for (const auto& n : names)
    if (LCase(n) == LCase(t)) return true;
  return false;
}

// A quote inside id is not doubled, so a name has to pass CheckName before it comes here.
std::string Q(const std::string& id) { return "\"" + id + "\""; }

// Column types go into CREATE TABLE unquoted, so only one word with one or two optional numbers is
// let through: "decimal(10,2)" matches, "double precision" does not.
const std::regex kType(R"(^[A-Za-z_][A-Za-z0-9_]*(\(\s*\d+\s*(,\s*\d+\s*)?\))?$)");

// The table's word after "on" in an index statement, or after "on" in a grant.
std::string WordAfter(const std::string& low, const std::string& orig, const std::string& key) {
  // For "create index ix on emp (name)" the key " on " gives "emp" and the key "index " gives
  // "ix". The position comes from low and is used in orig, so both must be the same text apart
  // from case.
  size_t at = low.find(key);
  if (at == std::string::npos) return {};
  size_t b = at + key.size();
  size_t e = orig.find_first_of(" (", b);
  return orig.substr(b, e == std::string::npos ? std::string::npos : e - b);
}

// The rislod faults of the test's fault file (see Tool.h): "stop TABLE K" and "reject TABLE K".
struct RowFault {
  Fault fault;
  std::string table;
  long row = -1;
};

std::vector<RowFault> ReadRowFaults(const std::string& what) {
  std::vector<RowFault> out;
  for (const Fault& f : ReadFaults("rislod")) {
    if (f.what != what || f.args.size() != 2) continue;
    // A fault line whose row is not a number is passed over, and the other lines still count.
    try {
      out.push_back({f, f.args[0], std::stol(f.args[1])});
    } catch (const std::exception&) {}
  }
  return out;
}

// A column's declared type with what the load asks of it for every value, read once.
struct ColumnType {
  explicit ColumnType(std::string t)
      : type(std::move(t)),
        numeric(ris::IsNumericType(type)),
        integer(ris::IsIntegerType(type)),
        width(ris::DeclaredCharWidth(type)) {}
  // Must stay the first member: members are initialized in the order of their declaration, and the
  // others are worked out from it after t has been moved away.
  std::string type;
  bool numeric, integer;
  std::optional<size_t> width;
};

class Loader {
 public:
  Loader(const Args& a, Output& out, std::ofstream& bad, std::ofstream& log) : a_(a), out_(out), bad_(bad), log_(log) {}

  void Run(ris::DumpReader& reader) {
    ris::DumpReader::Item item;
    bool haveSchema = false;
    while (reader.Next(item)) {
      switch (item.kind) {
        case ris::DumpReader::Item::Schema:
          // Only the first schema line opens a schema. Tables that follow later schema lines go
          // into the same target.
          if (!haveSchema) OpenSchema(item), haveSchema = true;
          break;
        case ris::DumpReader::Item::Table:
          if (!haveSchema) OpenSchema(item), haveSchema = true;
          if (Listed(a_.allTables, a_.tables, item.name)) LoadTable(reader, item);
          break;
        case ris::DumpReader::Item::Statement:
          // Statements before the schema is open are passed over, as there is no database yet to
          // run them on.
          if (haveSchema) Statement(item.line);
          break;
        case ris::DumpReader::Item::EndSchema: break;
      }
    }
    if (!haveSchema)
      throw RisError("RIS_E_NO_SCHEMA", a_.schema.empty() ? "The dump holds no schema line and no -s schema was given"
                                                          : "The dump holds no schema line and no table");
  }

 private:
  void OpenSchema(const ris::DumpReader::Item& item) {
    // A schema given with -s wins over the one named in the dump.
    std::string target = a_.schema.empty() ? item.name : a_.schema;
    if (target.empty()) throw RisError("RIS_E_NO_SCHEMA", "No schema to load into");
    CheckName(target, "Schema");
    // One load of a schema at a time, held until this process ends.
    loadLock_ = std::make_unique<ris::SchemaLoadLock>(target);
    // The lock is checked before the schema is looked up or created, so two loads cannot both find
    // it missing and create it.
    if (!loadLock_->Held())
      throw RisError("RIS_E_SCHEMA_BUSY", "Schema " + LCase(target) + " is being loaded by another process");
    if (!SchemaExists(target)) {
      // A missing schema is created only when the dump itself creates it under the same name. A
      // dump that creates "pay", loaded with -s test, ends here if test does not exist.
      if (!(item.kind == ris::DumpReader::Item::Schema && item.createSchema && LCase(item.name) == LCase(target)))
        throw RisError("RIS_E_UNKNOWN_SCHEMA", "Schema " + target + " does not exist");
      CreateSchema({target, "sqlite", target, "", ""});
      out_.Line("Schema " + LCase(target) + " created.");
    }
    // No transaction is open yet, which matters for the next step: SQLite cannot switch to or from
    // a write-ahead log inside one.
    db_ = std::make_unique<Db>(target);
    // The load commits every few rows. A write-ahead log with normal syncing makes such a commit
    // cheap and keeps it when the loader is killed; the file stays whole even when the machine
    // stops. The file goes back to its rollback journal when the load ends (Finish).
    sqlite3_exec(db_->get(), "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
    sqlite3_exec(db_->get(), "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr);
    // Pages that many commits write again are copied back into the file now and then, not every
    // thousand pages.
    sqlite3_exec(db_->get(), "PRAGMA wal_autocheckpoint = 16384", nullptr, nullptr, nullptr);
    schema_ = LCase(target);
    out_.Line("Loading into schema " + schema_ + ".");
  }

  void LoadTable(ris::DumpReader& reader, const ris::DumpReader::Item& item) {
    const std::string& t = item.name;
    CheckName(t, "Table");
    // All names and types are checked before the first change, because they become part of the SQL
    // text.
    for (const auto& c : item.columns) {
      CheckName(c.name, "Column");
      if (!std::regex_match(c.type, kType))
        throw RisError("RIS_E_INVALID_TYPE",
                       "Column " + c.name + " of table " + t + ": type '" + c.type + "' is not allowed");
    }
    bool exists = TableExists(*db_, t);
    if (exists && a_.mode == "new") {
      out_.Error("RIS_E_DUP_RELATION",
                 "Table " + t + " exists already in schema " + schema_ + " (mode new); the table is skipped");
      // The rows are read over so that the reader stands at the next item when Run goes on.
      SkipRows(reader);
      return;
    }
    // Creating or clearing the table shares a transaction with the first rows. A load killed
    // before its first commit therefore leaves the old rows in place.
    Begin();
    long deleted = 0;
    if (!exists) {
      std::string sql = "CREATE TABLE " + Q(t) + " (";
      for (size_t i = 0; i < item.columns.size(); ++i)
        sql += (i ? ", " : "") + Q(item.columns[i].name) + " " + item.columns[i].type;
      db_->Exec(sql + ")");
      out_.Line("Table " + t + " created.");
    } else if (a_.mode == "clear") {
      db_->Exec("DELETE FROM " + Q(t));
      deleted = sqlite3_changes(db_->get());
    }
    // The types of the table as it stands decide how values are stored.
    std::vector<DeclaredColumn> have = TableColumns(*db_, t);
    std::vector<ColumnType> types;
    std::string sql = "INSERT INTO " + Q(t) + " (", marks;
    for (size_t i = 0; i < item.columns.size(); ++i) {
      // The dump's type is only the starting value; the type declared in the table replaces it. A
      // char(20) column loaded into a table that declares char(10) is held to 10 characters.
      std::string type = item.columns[i].type;
      bool found = false;
      for (const auto& h : have)
        if (LCase(h.name) == LCase(item.columns[i].name)) type = h.type, found = true;
      if (!found) {
        out_.Error("RIS_E_UNKNOWN_COLUMN",
                   "Table " + t + " has no column " + item.columns[i].name + "; the table is skipped");
        SkipRows(reader);
        return;
      }
      // types follows the order of the dump's columns, which is also the order of the "?" marks,
      // so Bind can use one index for both.
      types.push_back(ColumnType(type));
      sql += (i ? ", " : "") + Q(item.columns[i].name);
      marks += i ? ", ?" : "?";
    }
    sql += ") VALUES (" + marks + ")";
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_->get(), sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
      ThrowSqlite(db_->get(), "Table " + t);
    // Finalizes the statement on each way out, also when a commit below throws.
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> guard(st, sqlite3_finalize);
    long loaded = 0, rejected = 0, read = 0;
    ris::Row row;
    std::string raw;
    while (true) {
      // Counts each row of the dump, rejected ones too, so "reject TABLE K" means row K of the
      // dump. stop and pause go by loaded, the rows stored so far.
      ++read;
      try {
        if (!reader.NextRow(row, raw)) break;
      } catch (const ris::BadRow& b) {
        // The reader throws when it cannot take a row apart, so the row's text comes from the
        // exception and not from raw.
        Reject(b.raw, t, b.what());
        ++rejected;
        continue;
      }
      if (const RowFault* f = Find(rejects_, t, read)) {
        FaultFired(f->fault);
        Reject(raw, t, "row rejected as the test's fault file asks");
        ++rejected;
        continue;
      }
      std::string why;
      if (!Bind(st, row, types, why)) {
        Reject(raw, t, why);
        ++rejected;
        continue;
      }
      int rc = sqlite3_step(st);
      // The statement must be reset before Bind can set values for the next row. rc still holds
      // the result of the step.
      sqlite3_reset(st);
      // A row that breaks a constraint, such as a duplicate key, undoes only its own INSERT; rows
      // stored earlier in the transaction stay.
      if (rc != SQLITE_DONE) {
        Reject(raw, t, sqlite3_errmsg(db_->get()));
        ++rejected;
        continue;
      }
      ++loaded;
      if (const RowFault* f = Find(stops_, t, loaded)) {
        // The regular commit comes further down and would not be reached. With an interval of 25,
        // a stop at row 30 keeps 25 rows, and a stop at row 50 keeps all 50.
        if (loaded % a_.commit == 0) db_->Exec("COMMIT");
        FaultFired(f->fault);
        // Ends without destructors, so the open transaction is never committed and buffered output
        // is lost, much as when the process is killed.
        std::_Exit(9);
      }
      if (const RowFault* f = Find(pauses_, t, loaded)) {
        // Commits whatever the interval says, so the rows up to K are in the database while the
        // tool waits. Pause does not return.
        db_->Exec("COMMIT");
        db_->Exec("BEGIN");
        FaultFired(f->fault);
        Pause("rislod");
      }
      if (loaded % a_.commit == 0) {
        db_->Exec("COMMIT");
        // A new transaction opens at once, so the COMMIT after the loop has one to end even when
        // the last row fell on the interval.
        db_->Exec("BEGIN");
      }
    }
    db_->Exec("COMMIT");
    inTx_ = false;
    std::string line =
        "Table " + t + ": " + std::to_string(loaded) + " row(s) loaded, " + std::to_string(rejected) + " rejected";
    if (a_.mode == "clear" && exists) line += ", " + std::to_string(deleted) + " old row(s) deleted";
    out_.Line(line + ".");
    log_ << line << ".\r\n";
  }

  static bool Bind(sqlite3_stmt* st, const ris::Row& row, const std::vector<ColumnType>& types, std::string& why) {
    for (size_t i = 0; i < types.size(); ++i) {
      int k = static_cast<int>(i) + 1;
      // A row with fewer values than columns gets NULL for the rest.
      const ris::Value& v = i < row.size() ? row[i] : ris::Value{};
      if (!v) {
        sqlite3_bind_null(st, k);
      } else if (types[i].numeric) {
        if (!ris::IsNumberText(*v)) {
          why = "value '" + ris::Excerpt(*v) + "' is not a number";
          return false;
        }
        // Judged by spelling, not by value: "12.0" and "1e3" are refused for an integer column,
        // while "12" is stored as an integer in a decimal one too.
        bool integral = v->find_first_of(".eE") == std::string::npos;
        if (types[i].integer && !integral) {
          why = "value '" + ris::Excerpt(*v) + "' is not a whole number";
          return false;
        }
        if (integral) {
          // A whole number beyond 64 bits makes stoll throw, and only that row is rejected.
          try {
            sqlite3_bind_int64(st, k, std::stoll(*v));
          } catch (const std::exception&) {
            why = "value '" + ris::Excerpt(*v) + "' is out of range";
            return false;
          }
        } else {
          sqlite3_bind_double(st, k, std::stod(*v));
        }
      } else {
        if (!qm::ristool::FitsDeclaredWidth(types[i].width, types[i].type, *v, why)) return false;
        // v is a temporary that ends with this pass of the loop, before sqlite3_step runs, so
        // SQLite has to make its own copy of the text.
        sqlite3_bind_text(st, k, v->data(), static_cast<int>(v->size()), SQLITE_TRANSIENT);
      }
    }
    return true;
  }

  static const RowFault* Find(const std::vector<RowFault>& faults, const std::string& table, long row) {
    for (const RowFault& f : faults)
      if (f.row == row && LCase(f.table) == LCase(table)) return &f;
    return nullptr;
  }

  void Reject(const std::string& raw, const std::string& table, const std::string& why) {
    // Writing to a stream that was never opened has no effect, so a run without -b or -l needs no
    // test here.
    bad_ << raw << "\r\n";
    log_ << "Table " << table << ": row rejected: " << why << "\r\n";
  }

  void SkipRows(ris::DumpReader& reader) {
    ris::Row r;
    std::string raw;
    while (true) {
      // The handler sits inside the loop so that a bad row does not end the skipping before the
      // table's last row.
      try {
        if (!reader.NextRow(r, raw)) return;
      } catch (const ris::BadRow&) {}
    }
  }

  void Begin() {
    // SQLite refuses BEGIN inside a transaction, so one that is still open is carried on.
    if (!inTx_) db_->Exec("BEGIN");
    inTx_ = true;
  }

  void Statement(const std::string& line) {
    std::string low = LCase(std::string(qm::TrimSpaces(line)));
    // The line goes to Exec as a whole, and a ";" could start a second statement. The test comes
    // before the filters, so it also ends the load for a statement that was not asked for, or when
    // the ";" stands inside quotes.
    if (line.find(';') != std::string::npos)
      throw RisError("RIS_E_SYNTAX_ERROR", "A dump statement must not hold ';': " + line);
    if (low.rfind("create view ", 0) == 0) {
      if (!a_.views) return;
      std::string name = WordAfter(low, std::string(qm::TrimSpaces(line)), "create view ");
      CheckName(name, "View");
      // A view that exists already is left as it is, so the same dump can be loaded again.
      for (const auto& v : Views(*db_))
        if (LCase(v) == LCase(name)) return;
      try {
        db_->Exec(std::string(qm::TrimSpaces(line)));
        out_.Line("View " + name + " created.");
      } catch (const RisError& e) {
        out_.Error("RIS_E_CREATE_VIEW", "View " + name + " cannot be created: " + e.what());
      }
    } else if (low.rfind("create index ", 0) == 0 || low.rfind("create unique index ", 0) == 0) {
      std::string orig(qm::TrimSpaces(line));
      std::string table = WordAfter(low, orig, " on ");
      if (!Listed(a_.allIndexes, a_.indexTables, table)) return;
      std::string name = WordAfter(low, orig, "index ");
      CheckName(name, "Index");
      sqlite3_stmt* st = nullptr;
      sqlite3_prepare_v2(db_->get(), "SELECT 1 FROM sqlite_master WHERE type = 'index' AND lower(name) = lower(?)", -1,
                         &st, nullptr);
      sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
      bool has = sqlite3_step(st) == SQLITE_ROW;
      sqlite3_finalize(st);
      // An index of that name is kept, whatever table and columns it has.
      if (has) return;
      try {
        db_->Exec(orig);
        out_.Line("Index " + name + " created.");
      } catch (const RisError& e) {
        // An index can fail on the loaded data, for example a unique one on duplicate values. The
        // tables stay and the load goes on.
        out_.Error("RIS_E_CREATE_INDEX", "Index " + name + " on table " + table + " cannot be created: " + e.what());
      }
    } else if (low.rfind("grant ", 0) == 0) {
      std::string orig(qm::TrimSpaces(line));
      size_t on = low.find(" on "), to = low.rfind(" to ");
      // A grant that cannot be taken apart is passed over without a message, while risbatch
      // reports a syntax error.
      if (on == std::string::npos || to == std::string::npos || to < on) return;
      std::string table(qm::TrimSpaces(orig.substr(on + 4, to - on - 4)));
      std::string grantee(qm::TrimSpaces(orig.substr(to + 4)));
      if (!Listed(a_.allGrants, a_.grantTables, table) || !TableExists(*db_, table)) return;
      std::string priv(qm::TrimSpaces(orig.substr(6, on - 6)));
      // Loading a dump again must not double its grants. The privileges have to match letter for
      // letter, the grantee without regard to case.
      for (const auto& g : Grants(*db_, table))
        if (g.first == priv && LCase(g.second) == LCase(grantee)) return;
      AddGrant(*db_, table, priv, grantee);
    }
  }

 public:
  void Abort() {
    // Only the rows since the last commit are undone; earlier ones stay in the table. The rollback
    // has to come before Finish, as the journal mode cannot change inside a transaction.
    if (db_ && inTx_) sqlite3_exec(db_->get(), "ROLLBACK", nullptr, nullptr, nullptr);
    inTx_ = false;
    Finish();
  }

  // Writes the log into the file and goes back to the rollback journal, so that the file alone
  // holds every row again. When another connection holds the file the log stays beside it; SQLite
  // reads it from there.
  void Finish() {
    if (db_) sqlite3_exec(db_->get(), "PRAGMA journal_mode = DELETE", nullptr, nullptr, nullptr);
  }

 private:
  // Refers to a local of main's try block that is gone when a handler runs, so Abort and Finish
  // must not read it.
  const Args& a_;
  Output& out_;
  std::ofstream& bad_;
  std::ofstream& log_;
  // Declared before db_ and so destroyed after it: the lock is given up only when the database is
  // closed.
  std::unique_ptr<ris::SchemaLoadLock> loadLock_;
  std::unique_ptr<Db> db_;
  std::string schema_;
  bool inTx_ = false;
  std::vector<RowFault> stops_ = ReadRowFaults("stop");
  std::vector<RowFault> rejects_ = ReadRowFaults("reject");
  std::vector<RowFault> pauses_ = ReadRowFaults("pause");
};

}  // namespace

int main(int argc, char** argv) {
  if (qm::IsHelpRequest(argc, argv)) {
    std::printf(
        "usage: rislod -m w -i DUMP [-l LOG] [-b BAD] [-c N] [-s SCHEMA [clear|new]\n"
        "              [table with data all|NAME...] [view all] [index all|NAME...] [grant all|NAME...]]\n"
        "Loads a RIS dump into a schema; rejected rows go to BAD. Exit code 1 after an error.\n");
    return 0;
  }
  Output out;
  out.Line("rislod: RIS load utility");
  int rc = 0;
  if (StartFault("rislod", out, rc)) return out.Flush() ? rc : 1;
  std::unique_ptr<qm::fs::WriterLock> badLock, logLock;
  std::ofstream bad, log;
  std::unique_ptr<Loader> loader;
  try {
    Args a = ParseArgs(argc, argv);
    if (a.dump.empty()) throw RisError("RIS_E_NO_INPUT", "No dump file given (-i FILE)");
    if (!a.bad.empty()) {
      // The lock is taken before the stream opens the file.
      badLock = std::make_unique<qm::fs::WriterLock>(HostPath(a.bad), qm::fs::WriterLock::Open::Truncate);
      bad.open(HostPath(a.bad), std::ios::binary | std::ios::trunc);
    }
    if (!a.log.empty()) {
      logLock = std::make_unique<qm::fs::WriterLock>(HostPath(a.log), qm::fs::WriterLock::Open::Truncate);
      log.open(HostPath(a.log), std::ios::binary | std::ios::trunc);
    }
    // The bad file and the log are opened first, so they exist, empty, even when the dump cannot
    // be read.
    std::ifstream in(HostPath(a.dump), std::ios::binary);
    if (!in) throw RisError("RIS_E_OPEN_INPUT", "The dump file " + a.dump + " cannot be read");
    ris::DumpReader reader(in);
    loader = std::make_unique<Loader>(a, out, bad, log);
    loader->Run(reader);
    loader->Finish();
    // By now the rows are committed. A failed write here gives an error box and exit code 1, but
    // the loaded rows stay.
    if ((bad.is_open() && !bad.flush()) || (log.is_open() && !log.flush()))
      throw RisError("RIS_E_WRITE_OUTPUT", "The bad-row file or the log cannot be written");
    out.Line("Load finished.");
  } catch (const RisError& e) {
    if (loader) loader->Abort();
    out.Error(e.code, e.what());
    rc = 1;
  } catch (const ris::BadDump& e) {
    if (loader) loader->Abort();
    out.Error("RIS_E_BAD_DUMP", e.what());
    rc = 1;
  } catch (const std::exception& e) {
    if (loader) loader->Abort();
    out.Error("RIS_E_INTERNAL", e.what());
    rc = 1;
  }
  // The streams are closed before their locks are released, so the last buffered text is written
  // while the files are still held.
  bad.close();
  log.close();
  badLock.reset();
  logLock.reset();
  if (!out.Flush()) rc = 1;
  return rc;
}
