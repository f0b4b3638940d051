/*
 * Carries out Jet statements on a session: jet::Translate turns the text into a plan, and
 * Session::Execute acts on the plan's kind. Plans that touch another database file hold an
 * Attachment while they run, and those made of several steps run inside a Savepoint, so that a
 * failure undoes them together. Column changes that are done by copying the table go through
 * Rebuild. PreparedStatement takes the same route through the translator once and then runs the
 * compiled statement with new values.
 */
#include "platform/ado/Session.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "platform/ado/Connection.h"
#include "platform/ado/JetSql.h"
#include "platform/ado/ServerProvider.h"
#include "platform/ado/SessionInternal.h"
#include "platform/fs/Path.h"
#include "platform/runtime/Date.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Like.h"
#include "platform/runtime/Number.h"
#include "platform/runtime/Text.h"

namespace qm::ado::detail {

namespace {

struct ColInfo {
  std::string name, type, dflt;
  bool notNull = false;
  int pk = 0;
};

// A table that does not exist yields an empty list and no error, so callers resolve the name with
// FindTable first.
std::vector<ColInfo> TableColumns(sqlite3* db, const std::string& schema, const std::string& table) {
  std::vector<ColInfo> cols;
  Stmt st(db, "PRAGMA " + schema + ".table_info(" + jet::QuoteIdent(table) + ")");
  while (st.Step()) {
    ColInfo c;
    c.name = reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 1));
    auto t = sqlite3_column_text(st.get(), 2);
    c.type = t ? reinterpret_cast<const char*>(t) : "";
    c.notNull = sqlite3_column_int(st.get(), 3) != 0;
    auto d = sqlite3_column_text(st.get(), 4);
    c.dflt = d ? reinterpret_cast<const char*>(d) : "";
    c.pk = sqlite3_column_int(st.get(), 5);
    cols.push_back(std::move(c));
  }
  return cols;
}

// A counter is a declared INTEGER that is the whole primary key, the form SQLite treats as the row
// id. With a key of two columns pks is 2, and neither is a counter; a key declared "INT" is not
// one either.
bool IsCounter(const ColInfo& c, const std::vector<ColInfo>& all) {
  if (c.pk != 1 || UCase(c.type) != "INTEGER") return false;
  int pks = 0;
  for (auto& x : all) pks += x.pk ? 1 : 0;
  return pks == 1;
}

std::string ColumnSql(const ColInfo& c, const std::vector<ColInfo>& all) {
  std::string s = jet::QuoteIdent(c.name) + " ";
  // The counter's declaration is complete in itself, so the null and default clauses below are
  // skipped for it.
  if (IsCounter(c, all)) return s + "INTEGER PRIMARY KEY AUTOINCREMENT";
  s += c.type;
  // table_info does not report collations, so text columns get theirs back from their type;
  // without it a rebuilt table would compare text by case. A VARCHAR(50) that is required and
  // defaults to 'x' becomes "VARCHAR(50) COLLATE NOCASE NOT NULL DEFAULT 'x'".
  if (IsTextType(ColumnTypeOf(c.type).type)) s += " COLLATE NOCASE";
  if (c.notNull) s += " NOT NULL";
  if (!c.dflt.empty()) s += " DEFAULT " + c.dflt;
  return s;
}

// The table's real name (Jet names are matched without case).
std::string FindTable(sqlite3* db, const std::string& schema, const std::string& table) {
  // A schema name cannot be a bound value, so it is pasted in; callers pass "main" or the result
  // of Attachment::Schema. NOCASE folds the 26 ASCII letters, so other letters must match exactly.
  Stmt st(db, "SELECT name FROM " + schema + ".sqlite_master WHERE type = 'table' AND name = ? COLLATE NOCASE");
  st.Bind(1, Variant(table));
  if (!st.Step())
    Raise(kErrNoSuchTable, "The database engine cannot find the input table or query '" + table +
                               "'. Make sure it exists and that its name is spelled correctly.");
  return reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 0));
}

// Undoes what ran since its construction unless Commit was reached. A savepoint, unlike BEGIN,
// also works inside a transaction that is already open.
class Savepoint {
 public:
  explicit Savepoint(Session& s) : s_(s) { s_.Exec("SAVEPOINT qm_stmt"); }
  ~Savepoint() {
    if (!done_) {
      // ROLLBACK TO undoes the changes but leaves the savepoint on the stack, so RELEASE must
      // follow. sqlite3_exec reports errors by code; Exec would throw out of a destructor that may
      // be running because of another exception.
      sqlite3_exec(s_.db, "ROLLBACK TO qm_stmt", nullptr, nullptr, nullptr);
      sqlite3_exec(s_.db, "RELEASE qm_stmt", nullptr, nullptr, nullptr);
    }
  }
  void Commit() {
    s_.Exec("RELEASE qm_stmt");
    // Set after the release, so that a release that throws is still rolled back by the destructor.
    done_ = true;
  }

 private:
  Session& s_;
  bool done_ = false;
};

// Keeps another database file attached under jet::kExternalSchema for its own lifetime. Execute
// declares it before any Savepoint, so a rollback is finished before the file is detached.
class Attachment {
 public:
  Attachment(Session& s, const std::string& windowsPath) : s_(s) {
    // Without an external file nothing is attached and Schema() answers "main", which lets callers
    // use one path for both cases.
    if (windowsPath.empty()) return;
    auto host = HostPath(windowsPath);
    // Tested beforehand because ATTACH may create a missing file as a new, empty database instead
    // of failing.
    if (!std::filesystem::is_regular_file(host)) Raise(kErrProvider, "Could not find file '" + windowsPath + "'.");
    std::string uri = "ATTACH DATABASE " + jet::QuoteText(host.string()) + " AS " + jet::kExternalSchema;
    if (int rc = sqlite3_exec(s_.db, uri.c_str(), nullptr, nullptr, nullptr); rc != SQLITE_OK)
      RaiseUnusableDatabase(rc, windowsPath);
    attached_ = true;
    // The destructor does not run for an object whose constructor throws, so the checks from here
    // on that refuse the file detach it themselves before raising.
    try {
      CheckOwnDatabase(s_.db, jet::kExternalSchema, windowsPath);
    } catch (...) {
      Detach();
      throw;
    }
    // With synchronous off SQLite does not wait for the disk, trading durability after a power
    // loss for speed.
    if (IsScratchDatabase(host)) s_.Exec(std::string("PRAGMA ") + jet::kExternalSchema + ".synchronous = OFF");
    // A negative cache_size is an amount in KiB; a positive one would count pages.
    s_.Exec(std::string("PRAGMA ") + jet::kExternalSchema + ".cache_size = -" + std::to_string(kPageCacheKiB));
    // A database with a password is reachable only through a connection that gives it; a file
    // the owner may not write is written by no statement.
    sqlite3_stmt* st = nullptr;
    std::string q =
        std::string("SELECT 1 FROM ") + jet::kExternalSchema + ".\"" + kMetaTable + "\" WHERE name = 'PasswordHash'";
    // Prepared directly and not through Stmt: a file without the metadata table fails to compile
    // here, and that has to mean "no password" and not an error.
    bool locked = sqlite3_prepare_v2(s_.db, q.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW;
    // Finalized before the Detach calls below, since SQLite refuses to detach a database that a
    // statement is still reading.
    sqlite3_finalize(st);
    if (locked) {
      Detach();
      Raise(kErrBadPassword, "Not a valid password.");
    }
    if (!OwnerWritable(host)) {
      Detach();
      Raise(kErrReadOnly, "Cannot update. Database or object is read-only.");
    }
  }
  ~Attachment() { Detach(); }
  void Detach() {
    if (attached_)
      sqlite3_exec(s_.db, (std::string("DETACH DATABASE ") + jet::kExternalSchema).c_str(), nullptr, nullptr, nullptr);
    // Clearing the flag makes a second call harmless, as when the destructor runs after an
    // explicit Detach.
    attached_ = false;
  }
  std::string Schema() const { return attached_ ? jet::kExternalSchema : "main"; }

 private:
  Session& s_;
  bool attached_ = false;
};

struct SelectColumn {
  std::string name, decl;
};

// Names and declarations of the columns of a translated SELECT (types of expressions from their
// first non-null values).
std::vector<SelectColumn> SelectColumns(Session& s, const std::string& sql, bool wantTypes) {
  // Compiling is enough for names and declarations; rows are stepped just when wantTypes is set
  // and some column has no declared type.
  Stmt st(s.db, sql);
  int n = sqlite3_column_count(st.get());
  std::vector<SelectColumn> cols(static_cast<size_t>(n));
  // Indexes of the columns whose type is still unknown.
  std::vector<int> open;
  for (int i = 0; i < n; ++i) {
    const char* nm = sqlite3_column_name(st.get(), i);
    cols[static_cast<size_t>(i)].name = nm ? nm : "";
    if (!sqlite3_column_origin_name(st.get(), i) && IsUnnamedExpression(st.get(), cols[static_cast<size_t>(i)].name))
      cols[static_cast<size_t>(i)].name = "Expr" + std::to_string(1000 + i);
    const char* d = sqlite3_column_decltype(st.get(), i);
    std::string decl = d ? d : "";
    // A counter of the source table is copied as an ordinary whole-number column: IsCounter
    // accepts "INTEGER" but not "INT".
    if (UCase(decl) == "INTEGER") decl = "INT";
    if (!decl.empty() && IsTextType(ColumnTypeOf(decl).type)) decl += " COLLATE NOCASE";
    cols[static_cast<size_t>(i)].decl = decl;
    if (decl.empty()) open.push_back(i);
  }
  // Ends as soon as each column has a type, the rows run out or kSelectIntoTypeRows rows were
  // read, so a column of nulls cannot force a scan of the whole result.
  for (int rowsSeen = 0; wantTypes && !open.empty() && rowsSeen < kSelectIntoTypeRows && st.Step(); ++rowsSeen) {
    for (auto it = open.begin(); it != open.end();) {
      std::string decl;
      switch (sqlite3_column_type(st.get(), *it)) {
        case SQLITE_INTEGER: decl = "INT"; break;
        case SQLITE_FLOAT: decl = "DOUBLE"; break;
        case SQLITE_TEXT: decl = "VARCHAR(255) COLLATE NOCASE"; break;
        case SQLITE_BLOB: decl = "LONGBINARY"; break;
        default: break;
      }
      // A null says nothing about the type, so the column stays open for the next row: NULL, NULL,
      // 2.5 settles on DOUBLE at the third. A column still open at the end keeps an empty
      // declaration and is created without a type.
      if (decl.empty()) {
        ++it;
        continue;
      }
      cols[static_cast<size_t>(*it)].decl = decl;
      it = open.erase(it);
    }
  }
  return cols;
}

}  // namespace

// Rebuilds `table` with its columns changed by `change`; data copied by the expressions it gives.
static void Rebuild(Session& s, const std::string& tableIn, const jet::Plan& p) {
  // The name in its stored spelling is needed below, because the lookups in sqlite_master and
  // sqlite_sequence compare it with case.
  std::string table = FindTable(s.db, "main", tableIn);
  auto cols = TableColumns(s.db, "main", table);
  // defs describes the new table; targets and sources are parallel lists, one giving the columns
  // to fill and the other the expressions to fill them from.
  std::vector<std::string> defs, targets, sources;
  bool found = false;
  for (auto& c : cols) {
    bool same = EqualsNoCase(c.name, p.column);
    found |= same;
    // Leaving the column out of the three lists is the whole of the drop; the copy then does not
    // carry it over.
    if (same && p.kind == jet::Plan::Kind::DropColumn) continue;
    if (same && p.kind == jet::Plan::Kind::AlterColumn) {
      defs.push_back(jet::QuoteIdent(c.name) + " " + p.columnDecl);
      targets.push_back(jet::QuoteIdent(c.name));
      bool toText = IsTextType(ColumnTypeOf(p.columnDecl).type);
      // Values that turn into text are converted by qm_text; others are copied as they are and
      // take on the affinity of the new column.
      sources.push_back(toText ? "qm_text(" + jet::QuoteIdent(c.name) + ")" : jet::QuoteIdent(c.name));
      continue;
    }
    // SQLite allows one AUTOINCREMENT column per table, so a second counter is refused here with a
    // readable message.
    if (p.kind == jet::Plan::Kind::AddCounter && IsCounter(c, cols))
      Raise(kErrProvider, "Table '" + table + "' already has an AutoNumber field.");
    defs.push_back(ColumnSql(c, cols));
    targets.push_back(jet::QuoteIdent(c.name));
    sources.push_back(jet::QuoteIdent(c.name));
  }
  if (p.kind == jet::Plan::Kind::AddCounter) {
    if (found) Raise(kErrProvider, "Field '" + p.column + "' already exists in table '" + table + "'.");
    // Added to defs but not to targets: the copy gives no value for it, so SQLite numbers the rows
    // itself. As the copy reads in row id order, three existing rows get 1, 2 and 3.
    defs.push_back(jet::QuoteIdent(p.column) + " INTEGER PRIMARY KEY AUTOINCREMENT");
  } else if (!found) {
    Raise(kErrProvider, "Field '" + p.column + "' does not exist in table '" + table + "'.");
  }
  // Indexes to restore; one on a dropped column makes the drop fail, as in Jet.
  std::vector<std::string> indexes;
  {
    // Read now because DROP TABLE removes the indexes with the table. Indexes without SQL text are
    // those SQLite makes for a constraint; they come from the table definition and cannot be
    // created by a statement.
    Stmt st(s.db, "SELECT name, sql FROM sqlite_master WHERE type = 'index' AND tbl_name = ? AND sql IS NOT NULL");
    st.Bind(1, Variant(table));
    while (st.Step()) {
      std::string name = reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 0));
      if (p.kind == jet::Plan::Kind::DropColumn) {
        Stmt ic(s.db, "PRAGMA index_info(" + jet::QuoteIdent(name) + ")");
        while (ic.Step())
          if (EqualsNoCase(reinterpret_cast<const char*>(sqlite3_column_text(ic.get(), 2)), p.column))
            Raise(kErrProvider, "Cannot delete a field that is part of an index ('" + name + "').");
      }
      indexes.push_back(reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 1)));
    }
  }
  // The highest number the counter has given out. Dropping the table loses it, and the copy sets
  // it to the highest row still present: with 9 and 10 deleted out of ten rows the next number
  // would be 9, not 11.
  std::string seq;
  {
    // sqlite_sequence exists once a table with AUTOINCREMENT has been created; before that, a
    // query on it would raise.
    Stmt st(s.db, "SELECT name FROM sqlite_master WHERE name = 'sqlite_sequence'");
    if (st.Step()) {
      Stmt q(s.db, "SELECT seq FROM sqlite_sequence WHERE name = ?");
      q.Bind(1, Variant(table));
      if (q.Step()) seq = std::to_string(sqlite3_column_int64(q.get(), 0));
    }
  }
  // The checks above have raised by now if they were going to, so the savepoint covers just the
  // steps that change the database.
  Savepoint sp(s);
  std::string tmp = "__qm_rebuild";
  std::string create = "CREATE TABLE " + jet::QuoteIdent(tmp) + " (";
  for (size_t k = 0; k < defs.size(); ++k) create += (k ? ", " : "") + defs[k];
  s.Exec(create + ")");
  std::string t, src;
  for (size_t k = 0; k < targets.size(); ++k) {
    t += (k ? ", " : "") + targets[k];
    src += (k ? ", " : "") + sources[k];
  }
  if (!targets.empty())
    s.Exec("INSERT INTO " + jet::QuoteIdent(tmp) + " (" + t + ") SELECT " + src + " FROM " + jet::QuoteIdent(table) +
           " ORDER BY rowid");
  // The old table has to go first to free its name for the rename.
  s.Exec("DROP TABLE " + jet::QuoteIdent(table));
  s.Exec("ALTER TABLE " + jet::QuoteIdent(tmp) + " RENAME TO " + jet::QuoteIdent(table));
  // Run after the rename, since the stored SQL names the table. If a unique index no longer fits
  // the converted values, this raises and the savepoint restores the old table.
  for (auto& ix : indexes) s.Exec(ix);
  // A new counter starts its own numbering, so an older value is not put back over it.
  if (!seq.empty() && p.kind != jet::Plan::Kind::AddCounter) {
    Stmt st(s.db, "SELECT name FROM sqlite_master WHERE name = 'sqlite_sequence'");
    bool hasSeq = st.Step();
    if (hasSeq) {
      // The copy has left a row under this name and sqlite_sequence has no unique key, so a plain
      // insert would add a second one.
      s.Exec("DELETE FROM sqlite_sequence WHERE name = " + jet::QuoteText(table));
      // The condition writes the value just if the new table still has a counter; dropping or
      // altering the counter column leaves nothing to number.
      s.Exec("INSERT INTO sqlite_sequence (name, seq) SELECT " + jet::QuoteText(table) + ", " + seq +
             " WHERE EXISTS (SELECT 1 FROM sqlite_master WHERE name = " + jet::QuoteText(table) +
             " AND sql LIKE '%AUTOINCREMENT%')");
    }
  }
  sp.Commit();
}

namespace {

// Whether `column` of `table` holds whole numbers, looked up once per column and schema version
// (versionRead: the version was checked for this statement already).
bool IsWholeColumn(Session& s, const std::string& table, const std::string& column, bool& versionRead) {
  // The flag belongs to the caller's statement: the two version queries run at its first column,
  // and its further columns go straight to the map.
  if (!versionRead) {
    versionRead = true;
    std::pair<int64_t, int64_t> v{-2, -2};
    Stmt main(s.db, "PRAGMA main.schema_version");
    if (main.Step()) v.first = sqlite3_column_int64(main.get(), 0);
    Stmt temp(s.db, "PRAGMA temp.schema_version");
    if (temp.Step()) v.second = sqlite3_column_int64(temp.get(), 0);
    // SQLite changes schema_version whenever the schema changes, so a different pair makes the
    // cached answers stale and they are dropped together. The temporary schema has its own number
    // and must be compared too.
    if (v != s.wholeColumns.version) {
      s.wholeColumns.whole.clear();
      s.wholeColumns.version = v;
    }
  }
  // The line break separates the two names, so that "ab" with "c" and "a" with "bc" stay different
  // keys; lower case follows the case-blind matching of names.
  std::string key = table + "\n" + column;
  for (auto& ch : key) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  if (auto it = s.wholeColumns.whole.find(key); it != s.wholeColumns.whole.end()) return it->second;
  sqlite3_stmt* st = nullptr;
  bool whole = false;
  // Prepared directly and not through Stmt, so that a failure here leaves the answer at false and
  // raises nothing.
  if (sqlite3_prepare_v2(s.db, "SELECT type FROM pragma_table_info(?) WHERE name = ? COLLATE NOCASE", -1, &st,
                         nullptr) == SQLITE_OK) {
    sqlite3_bind_text(st, 1, table.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, column.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(st) == SQLITE_ROW) {
      DataType t = ColumnTypeOf(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))).type;
      whole = t == adInteger || t == adSmallInt || t == adTinyInt || t == adUnsignedTinyInt || t == adBigInt;
    }
  }
  sqlite3_finalize(st);
  // A column that was not found is remembered as false as well, which spares the lookup next time;
  // creating it changes the schema version and clears the entry.
  s.wholeColumns.whole[key] = whole;
  return whole;
}

}  // namespace

bool Session::Execute(std::string_view jetSql, int64_t* affected, Rows* rows) {
  // A server session has no SQLite statement to run, so nothing below applies to it.
  if (server) return ExecuteOnServer(*server, jetSql, adCmdText, affected, rows);
  std::vector<std::string> loaded;
  size_t loadedRows = 0;
  jet::Options opt;
  opt.countUnused = affected == nullptr;
  if (kind == Kind::Text) {
    opt.resolveTable = [&](const std::string& name) -> std::string {
      // A name with none of these characters is not a file name, so nothing is loaded and the
      // answer is empty.
      if (name.find_first_of("\\/.#:") == std::string::npos) return {};
      std::string fileName = name;
      // "#" may stand for the dot: "orders#csv" becomes "orders.csv". A name that already has a
      // dot keeps its "#".
      if (fileName.find('.') == std::string::npos)
        for (auto& ch : fileName)
          if (ch == '#') ch = '.';
      // A separator or a drive colon means the name carries its own path, as in "C:\data\a.csv"; a
      // bare "orders.csv" is taken from the session's folder.
      bool absolute = fileName.find_first_of("\\/") != std::string::npos || fileName.find(':') != std::string::npos;
      std::filesystem::path host = absolute ? HostPath(fileName) : folder / fileName;
      std::string table = "qm_text_" + std::to_string(loaded.size() + 1);
      // The row count is summed over the files and later serves ReadAll as the number of rows to
      // make room for.
      loadedRows += LoadTextTable(db, host, table);
      loaded.push_back(table);
      return table;
    };
  }
  // Drops the loaded tables however the function is left. It is declared before the translation,
  // so tables are also removed when a later part of the statement fails to translate, and its
  // statements are finalized by then because they live in inner scopes.
  struct Drop {
    Session& s;
    std::vector<std::string>& t;
    ~Drop() {
      for (auto& n : t)
        sqlite3_exec(s.db, ("DROP TABLE IF EXISTS " + jet::QuoteIdent(n)).c_str(), nullptr, nullptr, nullptr);
    }
  } dropLoaded{*this, loaded};

  // Looked up once per column and schema version: a statement per row must not read the catalogue
  // again for every column it sets.
  bool versionRead = false;
  opt.isWholeColumn = [this, &versionRead](const std::string& table, const std::string& column) {
    return IsWholeColumn(*this, table, column, versionRead);
  };
  jet::Plan p = jet::Translate(jetSql, opt);
  // This entry point has no values to bind, so a statement with open markers is refused instead of
  // running with nulls.
  if (p.parameters > 0) Raise(kErrNoValue, "No value given for one or more required parameters.");
  // Queries leave the count at -1; the other kinds below overwrite it on success.
  if (affected) *affected = -1;
  using K = jet::Plan::Kind;
  switch (p.kind) {
    case K::Query: {
      Stmt st(db, p.sql);
      if (rows) ReadAll(st.get(), *rows, loadedRows);
      else
        while (st.Step()) {}
      return true;
    }
    case K::Exec: {
      Attachment att(*this, p.externalFile);
      // One SQLite statement is atomic by itself; a savepoint is needed once further statements
      // depend on the first.
      if (p.follow.empty()) {
        Exec(p.sql);
      } else {
        Savepoint sp(*this);
        Exec(p.sql);
        for (auto& f : p.follow) Exec(f);
        sp.Commit();
      }
      // sqlite3_changes keeps the count of the last data statement, so after a CREATE or DROP it
      // would return an old number; such statements report 0.
      bool dml = p.isUpdateOrDelete || UCase(p.sql.substr(0, 6)) == "INSERT";
      if (affected) *affected = dml ? sqlite3_changes(db) : 0;
      return false;
    }
    case K::SelectInto:
    case K::InsertSelect: {
      Attachment att(*this, p.externalFile);
      std::string schema = att.Schema();
      // Types are wanted just for SELECT INTO, which has to declare the columns of a new table; an
      // insert uses those of the existing one.
      auto cols = SelectColumns(*this, p.sql, p.kind == K::SelectInto);
      std::string target = schema + "." + jet::QuoteIdent(p.table);
      std::string names;
      if (p.kind == K::SelectInto) {
        std::string create = "CREATE TABLE " + target + " (";
        for (size_t k = 0; k < cols.size(); ++k) {
          create += (k ? ", " : "") + jet::QuoteIdent(cols[k].name) + (cols[k].decl.empty() ? "" : " " + cols[k].decl);
          names += (k ? ", " : "") + jet::QuoteIdent(cols[k].name);
        }
        // Creating and filling belong together: if the insert fails, the new table disappears as
        // well.
        Savepoint sp(*this);
        Exec(create + ")");
        Exec("INSERT INTO " + target + " (" + names + ") " + p.sql);
        int64_t n = sqlite3_changes(db);
        sp.Commit();
        if (affected) *affected = n;
        return false;
      }
      std::string real = FindTable(db, schema, p.table);
      auto targetCols = TableColumns(db, schema, real);
      // Columns are matched by name, not by place: selecting "qty, id" into a table declared (Id,
      // Qty) builds the list (Qty, Id), so the values reach the right columns. An unknown name
      // stops before anything is written.
      for (size_t k = 0; k < cols.size(); ++k) {
        auto it = std::find_if(targetCols.begin(), targetCols.end(),
                               [&](const ColInfo& c) { return EqualsNoCase(c.name, cols[k].name); });
        if (it == targetCols.end())
          Raise(kErrProvider, "The INSERT INTO statement contains the following unknown field name: '" + cols[k].name +
                                  "'. Make sure you have typed the name correctly, and try the operation again.");
        names += (k ? ", " : "") + jet::QuoteIdent(it->name);
      }
      Exec("INSERT INTO " + schema + "." + jet::QuoteIdent(real) + " (" + names + ") " + p.sql);
      if (affected) *affected = sqlite3_changes(db);
      return false;
    }
    case K::SetPassword: {
      std::string stored;
      bool has = StoredPasswordHash(db, file.string(), stored);
      // If an old password is given, one must be stored and match it; if none is given, none may
      // be stored. So a first password needs no old one, and a later change cannot leave it out.
      if (p.oldPassword ? !has || !PasswordMatches(stored, *p.oldPassword) : has)
        Raise(kErrBadPassword, "Not a valid password.");
      if (!exclusive) Raise(kErrProvider, "Cannot change password on a shared open database.");
      if (readOnly) Raise(kErrReadOnly, "Cannot update. Database or object is read-only.");
      // Reached after the checks for exclusive and writable access; a missing new password removes
      // the stored one.
      StorePasswordHash(db, p.newPassword ? *p.newPassword : std::string());
      if (affected) *affected = 0;
      return false;
    }
    case K::AddCounter:
    case K::AlterColumn:
    case K::DropColumn:
      Rebuild(*this, p.table, p);
      if (affected) *affected = 0;
      return false;
    case K::AddIndex: {
      std::string table = FindTable(db, "main", p.table);
      // A primary key is an index whose name starts with "pk:", so finding one on the table means
      // that a second is refused.
      if (p.primary) {
        Stmt st(db,
                "SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = ? AND substr(name, 1, 3) = 'pk:'");
        st.Bind(1, Variant(table));
        if (st.Step()) Raise(kErrProvider, "Primary key already exists.");
        // SQLite lets nulls into a unique index, so the rule against them is tested on the
        // existing rows: columns A and B give "A IS NULL OR B IS NULL".
        std::string cond;
        for (size_t k = 0; k < p.columns.size(); ++k)
          cond += (k ? " OR " : "") + jet::QuoteIdent(p.columns[k]) + " IS NULL";
        Stmt nul(db, "SELECT 1 FROM " + jet::QuoteIdent(table) + " WHERE " + cond + " LIMIT 1");
        if (nul.Step()) Raise(kErrProvider, "Index or primary key cannot contain a Null value.");
      }
      std::string sql = std::string("CREATE ") + (p.unique ? "UNIQUE " : "") + "INDEX " +
                        jet::QuoteIdent(jet::IndexName(table, p.indexName, p.primary)) + " ON " +
                        jet::QuoteIdent(table) + " (";
      for (size_t k = 0; k < p.columns.size(); ++k) sql += (k ? ", " : "") + jet::QuoteIdent(p.columns[k]);
      // Both spellings are tested, plain and primary, so that one index name cannot be used twice
      // on a table in the two forms.
      Stmt exists(db, "SELECT 1 FROM sqlite_master WHERE type = 'index' AND (name = ? OR name = ?) COLLATE NOCASE");
      exists.Bind(1, Variant(jet::IndexName(table, p.indexName, false)));
      exists.Bind(2, Variant(jet::IndexName(table, p.indexName, true)));
      if (exists.Step()) Raise(kErrProvider, "Index '" + p.indexName + "' already exists.");
      Exec(sql + ")");
      // Jet keeps statistics of its indexes; without them SQLite may look rows up through a far
      // less selective index of the same table. A sample is enough.
      Exec("PRAGMA analysis_limit = 1000");
      // ANALYZE also takes the name of an index, which limits the work to the one just created.
      Exec("ANALYZE " + jet::QuoteIdent(jet::IndexName(table, p.indexName, p.primary)));
      if (affected) *affected = 0;
      return false;
    }
    case K::DropIndex: {
      std::string table = FindTable(db, "main", p.table);
      // The statement does not say whether the index is a primary one, so either form of the name
      // is accepted.
      Stmt st(db, "SELECT name FROM sqlite_master WHERE type = 'index' AND (name = ? OR name = ?) COLLATE NOCASE");
      st.Bind(1, Variant(jet::IndexName(table, p.indexName, false)));
      st.Bind(2, Variant(jet::IndexName(table, p.indexName, true)));
      if (!st.Step()) Raise(kErrProvider, "Cannot find index '" + p.indexName + "' on table '" + table + "'.");
      std::string name = reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 0));
      // The move assignment swaps, so the temporary takes the old statement and finalizes it at
      // once. The name was copied before; with the query still open on sqlite_master, SQLite would
      // refuse the DROP as locked.
      st = Stmt();
      Exec("DROP INDEX " + jet::QuoteIdent(name));
      if (affected) *affected = 0;
      return false;
    }
  }
  return false;
}

PreparedStatement::PreparedStatement(std::shared_ptr<Session> session, std::string_view jetSql)
    : session_(std::move(session)), text_(jetSql) {
  // Server sessions have no SQLite handle to prepare on, and text tables live just for the length
  // of one Execute call.
  if (session_->server || session_->kind == Kind::Text)
    Raise(kErrNotSupported, "Prepared statements are not supported by this provider.");
  jet::Options opt;
  // Captured by reference, which holds because the options are used within this constructor.
  bool versionRead = false;
  opt.isWholeColumn = [this, &versionRead](const std::string& table, const std::string& column) {
    return IsWholeColumn(*session_, table, column, versionRead);
  };
  const jet::Plan p = jet::Translate(jetSql, opt);
  const bool data = p.isUpdateOrDelete || UCase(p.sql.substr(0, 6)) == "INSERT";
  // Run steps a single statement with no Savepoint or Attachment around it, so plans with
  // follow-up statements or an external file are turned away.
  if (p.kind != jet::Plan::Kind::Exec || !data || !p.follow.empty() || !p.externalFile.empty())
    Raise(kErrNotSupported, "Only INSERT INTO ... VALUES, UPDATE and DELETE statements of this database can be "
                            "prepared.");
  // Compiled once and kept. stmt_ is declared after session_ and so destroyed before it, which
  // finalizes the statement while the engine is still held.
  stmt_ = Stmt(session_->db, p.sql);
  parameters_ = p.parameters;
}

int64_t PreparedStatement::Run(const std::vector<Variant>& values) {
  if (values.size() < static_cast<size_t>(parameters_))
    Raise(kErrNoValue, "No value given for one or more required parameters.");
  // The count has to match exactly. SQLite keeps earlier bindings across a reset, so a short list
  // would silently reuse values of the previous run.
  if (values.size() > static_cast<size_t>(parameters_))
    Raise(kErrArguments,
          "Arguments are of the wrong type, are out of acceptable range, or are in conflict with one another.");
  // Reset also after a failed run, so that the next one starts afresh.
  struct Reset {
    sqlite3_stmt* st;
    ~Reset() { sqlite3_reset(st); }
  } reset{stmt_.get()};
  // SQLite numbers its markers from 1, so values[0] goes to marker 1.
  for (size_t i = 0; i < values.size(); ++i) stmt_.Bind(static_cast<int>(i) + 1, values[i]);
  while (stmt_.Step()) {}
  // The count is read before the reset object is destroyed on return; an UPDATE or DELETE that
  // matches no row gives 0.
  return sqlite3_changes(session_->db);
}

}  // namespace qm::ado::detail
