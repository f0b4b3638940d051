#include "platform/ado/Catalog.h"

#include <algorithm>
#include <sys/stat.h>

#include "platform/ado/JetSql.h"
#include "platform/ado/Session.h"
#include "platform/runtime/Text.h"

namespace qm::ado {
namespace {

[[noreturn]] void NotFound() {
  Raise(kErrNotFoundInCollection,
        "Item cannot be found in the collection corresponding to the requested name or ordinal.");
}

// Names go into statements in brackets: refuse what Jet refuses in a name, so that no name can
// change what a statement does.
const std::string& CheckName(const std::string& name) {
  // The limit counts bytes: 64 pass, 65 are refused. The loop reads them as unsigned so that UTF-8
  // bytes above 127 are not taken for control characters. A closing bracket would end the quoted
  // name early.
  bool bad = name.empty() || name.size() > 64 || name.front() == ' ';
  for (unsigned char ch : name) bad |= ch < 32 || ch == '.' || ch == '!' || ch == '`' || ch == '[' || ch == ']';
  if (bad)
    Raise(kErrSyntax, "'" + name +
                          "' is not a valid name. Make sure that it does not include invalid characters or "
                          "punctuation and that it is not too long.");
  // The argument itself comes back, so a caller that passes a temporary must use the result within
  // the same expression.
  return name;
}

// SQLite gives a null pointer for an SQL NULL, which std::string must not receive; it becomes
// empty text here.
std::string Text(sqlite3_stmt* st, int i) {
  auto t = sqlite3_column_text(st, i);
  return t ? reinterpret_cast<const char*>(t) : "";
}

// AutoNumber wins over the type. Text sizes outside 1 to 255 become 255: 50 gives TEXT(50), while
// 0 and 300 both give TEXT(255). Binary sizes are replaced only when not positive. Types without a
// case, such as adBigInt, raise 3001.
std::string JetType(const CatalogColumn& c) {
  if (c.autoIncrement) return "COUNTER";
  switch (c.type) {
    case adVarWChar:
    case adWChar:
    case adVarChar:
    case adChar:
    case adBSTR: return "TEXT(" + std::to_string(c.definedSize > 0 && c.definedSize <= 255 ? c.definedSize : 255) + ")";
    case adLongVarWChar:
    case adLongVarChar: return "MEMO";
    case adInteger: return "LONG";
    case adSmallInt: return "SHORT";
    case adUnsignedTinyInt:
    case adTinyInt: return "BYTE";
    case adDouble: return "DOUBLE";
    case adSingle: return "SINGLE";
    case adBoolean: return "YESNO";
    case adDate: return "DATETIME";
    case adCurrency: return "CURRENCY";
    case adNumeric:
    case adDecimal: return "DECIMAL";
    case adGUID: return "GUID";
    case adVarBinary:
    case adBinary: return "BINARY(" + std::to_string(c.definedSize > 0 ? c.definedSize : 255) + ")";
    case adLongVarBinary: return "LONGBINARY";
    default: Raise(kErrArguments, "Type is invalid for column '" + c.name + "'.");
  }
}

// In an ordinary SQLite table a column is the rowid itself when it is declared exactly INTEGER and
// is the whole primary key. Counting the key columns rules out a composite key, where an INTEGER
// member is a plain column.
bool IsAutoNumber(sqlite3* db, const std::string& table, const std::string& column) {
  detail::Stmt st(db, "PRAGMA table_info(" + jet::QuoteIdent(table) + ")");
  int pks = 0;
  bool hit = false;
  while (st.Step()) {
    int pk = sqlite3_column_int(st.get(), 5);
    pks += pk ? 1 : 0;
    if (pk && EqualsNoCase(Text(st.get(), 1), column) && UCase(Text(st.get(), 2)) == "INTEGER") hit = true;
  }
  return hit && pks == 1;
}

}  // namespace

void Catalog::SetActiveConnection(const ConnectionPtr& c) { connection_ = c; }

// The member changes only after Open has returned, so a connection string that fails leaves the
// earlier connection in place.
void Catalog::SetActiveConnection(std::string_view cs) {
  auto c = std::make_shared<Connection>();
  c->Open(cs);
  connection_ = c;
}

// A caller may close the connection it shares, so the state is asked each time instead of being
// remembered.
bool Catalog::HasActiveConnection() const { return connection_ && connection_->State() == adStateOpen; }

// Raises 3704 while nothing is open, so code after this call may use connection_ without a null
// check. The returned pointer also keeps the engine alive while the caller holds it.
std::shared_ptr<detail::Session> Catalog::Session() const {
  if (!HasActiveConnection()) Raise(kErrObjectClosed, "Operation is not allowed when the object is closed.");
  return connection_->Session();
}

std::vector<CatalogTable> Catalog::Tables() {
  auto s = Session();
  std::vector<CatalogTable> out;
  {
    // Comparing with substr takes the underscores literally; in LIKE each one would match any
    // character.
    detail::Stmt st(s->db,
                    "SELECT name FROM sqlite_master WHERE type = 'table' AND substr(name, 1, 7) <> 'sqlite_' AND "
                    "substr(name, 1, 5) <> '__qm_'");
    while (st.Step()) {
      CatalogTable t;
      t.name = Text(st.get(), 0);
      // Hidden for text sessions only; in another kind of database a table with this prefix is
      // listed.
      if (s->kind == detail::Kind::Text && t.name.rfind("qm_text_", 0) == 0) continue;
      if (StartsWithNoCase(t.name, "MSys")) t.type = "SYSTEM TABLE";
      out.push_back(std::move(t));
    }
  }
  std::sort(out.begin(), out.end(),
            [](const CatalogTable& a, const CatalogTable& b) { return LCase(a.name) < LCase(b.name); });
  for (auto& t : out) {
    detail::Stmt st(s->db, "PRAGMA table_info(" + jet::QuoteIdent(t.name) + ")");
    int pks = 0;
    while (st.Step()) {
      CatalogColumn c;
      c.name = Text(st.get(), 1);
      std::string decl = Text(st.get(), 2);
      ColumnType ct = ColumnTypeOf(decl);
      // A declaration that yields no type is shown as text of size 255.
      c.type = ct.type == adEmpty ? adVarWChar : ct.type;
      c.definedSize = ct.type == adEmpty ? 255 : ct.size;
      // Field 5 is the column's position in the primary key, from 1, or 0 outside it. The first
      // column of a composite key also has 1, so the flag is provisional until the key columns are
      // counted.
      c.autoIncrement = sqlite3_column_int(st.get(), 5) == 1 && UCase(decl) == "INTEGER";
      pks += sqlite3_column_int(st.get(), 5) ? 1 : 0;
      t.columns.push_back(std::move(c));
    }
    // With the key (a INTEGER, b TEXT) the loop has flagged a, yet SQLite does not number it, so
    // the flag is taken back.
    if (pks > 1)
      for (auto& c : t.columns) c.autoIncrement = false;
    detail::Stmt il(s->db, "PRAGMA index_list(" + jet::QuoteIdent(t.name) + ")");
    while (il.Step()) {
      CatalogIndex ix;
      std::string sqliteName = Text(il.get(), 1);
      bool primary = false;
      // When the stored name does not split into a table's own index name, it is shown as it is,
      // and the origin in field 3 tells whether the index came from a PRIMARY KEY clause.
      if (!jet::SplitIndexName(sqliteName, t.name, ix.name, primary)) {
        ix.name = sqliteName;
        primary = Text(il.get(), 3) == "pk";
      }
      ix.primaryKey = primary;
      ix.unique = sqlite3_column_int(il.get(), 2) != 0;
      ix.indexNulls = primary ? adIndexNullsDisallow : adIndexNullsAllow;
      // The lookup needs the name SQLite knows, not the one shown in ix.name.
      detail::Stmt ii(s->db, "PRAGMA index_info(" + jet::QuoteIdent(sqliteName) + ")");
      while (ii.Step()) ix.columns.push_back(Text(ii.get(), 2));
      t.indexes.push_back(std::move(ix));
    }
    std::reverse(t.indexes.begin(), t.indexes.end());  // creation order
  }
  return out;
}

// Reads the whole catalogue and returns a copy of the match, so later changes to the database do
// not show in it.
CatalogTable Catalog::Table(std::string_view name) {
  for (auto& t : Tables())
    if (EqualsNoCase(t.name, name)) return t;
  NotFound();
}

// Names and types are checked while the text is built, so a bad one raises before anything is
// created. A counter Id and a text Name of 50 give CREATE TABLE [T] ([Id] COUNTER, [Name]
// TEXT(50)). Indexes follow as statements of their own because they need the table to exist.
void Catalog::AppendTable(const CatalogTable& table) {
  if (table.columns.empty()) Raise(kErrProvider, "Table '" + table.name + "' has no fields.");
  std::string sql = "CREATE TABLE [" + CheckName(table.name) + "] (";
  for (size_t k = 0; k < table.columns.size(); ++k)
    sql += (k ? ", [" : "[") + CheckName(table.columns[k].name) + "] " + JetType(table.columns[k]);
  // Called only for its check, since connection_ may be null.
  Session();
  connection_->Execute(sql + ")");
  for (auto& ix : table.indexes) AppendIndex(table.name, ix);
}

void Catalog::DeleteTable(std::string_view name) {
  Session();
  CatalogTable t = Table(name);  // 3265 when missing
  connection_->Execute("DROP TABLE [" + CheckName(t.name) + "]");
}

void Catalog::AppendIndex(std::string_view table, const CatalogIndex& ix) {
  Session();
  if (ix.columns.empty()) Raise(kErrProvider, "Index '" + ix.name + "' has no fields.");
  // A primary index is made UNIQUE even when its unique flag is off.
  std::string sql = std::string("CREATE ") + (ix.unique || ix.primaryKey ? "UNIQUE " : "") + "INDEX [" +
                    CheckName(ix.name) + "] ON [" + CheckName(std::string(table)) + "] (";
  for (size_t k = 0; k < ix.columns.size(); ++k) sql += (k ? ", [" : "[") + CheckName(ix.columns[k]) + "]";
  sql += ")";
  if (ix.primaryKey) sql += " WITH PRIMARY";
  connection_->Execute(sql);
}

void Catalog::DeleteIndex(std::string_view table, std::string_view index) {
  Session();
  connection_->Execute("DROP INDEX [" + CheckName(std::string(index)) + "] ON [" + CheckName(std::string(table)) + "]");
}

namespace {

struct CounterState {
  std::string table;
  int64_t seq = 0;    // sqlite_sequence value (0 when none)
  int64_t maxId = 0;  // highest value in the column
};

// Finds the counter of an AutoNumber column, or raises: 3265 when the table or column is missing,
// a provider error when the column exists but does not number itself.
CounterState Counter(sqlite3* db, std::string_view tableIn, std::string_view column) {
  CounterState cs;
  {
    detail::Stmt st(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name = ? COLLATE NOCASE");
    st.Bind(1, Variant(tableIn));
    if (!st.Step()) NotFound();
    // The stored spelling is kept because the sqlite_sequence lookup below compares names with
    // case.
    cs.table = Text(st.get(), 0);
  }
  if (!IsAutoNumber(db, cs.table, std::string(column))) {
    detail::Stmt st(db, "SELECT 1 FROM pragma_table_info(?) WHERE name = ? COLLATE NOCASE");
    st.Bind(1, Variant(cs.table));
    st.Bind(2, Variant(column));
    if (!st.Step()) NotFound();
    Raise(kErrProvider, "Column '" + std::string(column) + "' of table '" + cs.table + "' is no AutoNumber column.");
  }
  // An AutoNumber column is the rowid, so its highest value is found without the column's name; an
  // empty table gives 0.
  detail::Stmt mx(db, "SELECT coalesce(max(rowid), 0) FROM " + jet::QuoteIdent(cs.table));
  mx.Step();
  cs.maxId = sqlite3_column_int64(mx.get(), 0);
  detail::Stmt sq(db, "SELECT seq FROM sqlite_sequence WHERE name = ?");
  sq.Bind(1, Variant(cs.table));
  if (sq.Step()) cs.seq = sqlite3_column_int64(sq.get(), 0);
  return cs;
}

}  // namespace

Variant Catalog::ColumnProperty(std::string_view table, std::string_view column, std::string_view property) {
  auto s = Session();
  if (EqualsNoCase(property, "AutoIncrement")) {
    // The loop's range is a member of the returned table, which keeps that temporary alive until
    // the loop ends.
    for (auto& c : Table(table).columns)
      if (EqualsNoCase(c.name, column)) return Variant(c.autoIncrement);
    NotFound();
  }
  if (EqualsNoCase(property, "Seed")) {
    CounterState cs = Counter(s->db, table, column);
    // The larger of the two counts: with seq 10 and a highest remaining value of 7 after
    // deletions, the next number is 11.
    return Variant(static_cast<int64_t>(std::max(cs.seq, cs.maxId) + 1));
  }
  if (EqualsNoCase(property, "Increment")) {
    // Called only for its errors; the step is 1 for any AutoNumber column.
    Counter(s->db, table, column);
    return Variant(1);
  }
  NotFound();
}

void Catalog::SetColumnProperty(std::string_view table, std::string_view column, std::string_view property,
                                const Variant& value) {
  auto s = Session();
  if (!EqualsNoCase(property, "Seed"))
    Raise(kErrNotSupported, "Property '" + std::string(property) + "' cannot be set.");
  if (s->readOnly) Raise(kErrReadOnly, "Cannot update. Database or object is read-only.");
  CounterState cs = Counter(s->db, table, column);
  int64_t seed = value.ToLong();
  if (seed < 1) Raise(kErrArguments, "Seed must be a positive number.");
  // Only values still in the table block a seed. With a highest value of 7, 7 is refused and 8
  // accepted, even if the counter had already reached 10.
  if (seed <= cs.maxId)
    Raise(kErrProvider, "Seed " + std::to_string(seed) + " of column '" + std::string(column) +
                            "' would repeat values the table already holds (highest " + std::to_string(cs.maxId) +
                            ").");
  // The table may have no counter row yet, so the row is replaced instead of updated. It holds the
  // last number used: seed 100 is stored as 99.
  s->Exec("DELETE FROM sqlite_sequence WHERE name = " + jet::QuoteText(cs.table));
  s->Exec("INSERT INTO sqlite_sequence (name, seq) VALUES (" + jet::QuoteText(cs.table) + ", " +
          std::to_string(seed - 1) + ")");
}

void Catalog::Create(std::string_view cs) {
  std::string source = ConnectionStringValue(cs, "Data Source");
  if (source.empty()) Raise(kErrProvider, "Could not find file ''.");
  std::string engine = ConnectionStringValue(cs, "Jet OLEDB:Engine Type");
  // A missing engine type means 5; text that is no number becomes 0 and is refused below.
  int engineType = engine.empty() ? 5 : std::atoi(engine.c_str());
  if (engineType != 4 && engineType != 5)
    Raise(kErrArguments, "Engine type " + engine + " is not supported; use 4 (Jet 3.x) or 5 (Jet 4.x).");
  auto host = detail::HostPath(source);
  std::error_code ec;
  if (std::filesystem::exists(host, ec)) Raise(kErrExists, "Database already exists.");
  auto folder = host.parent_path();
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    Raise(kErrProvider, "'" + source + "' is not a valid path.");
  if (!(st.st_mode & S_IWUSR)) Raise(kErrReadOnly, "Cannot create '" + source + "': the folder is read-only.");
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(host.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_EXCLUSIVE, nullptr) !=
      SQLITE_OK) {
    // The message belongs to the handle, so it is copied before the close. A failed open can still
    // leave a handle that must be closed.
    std::string msg = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close_v2(db);
    Raise(kErrProvider, "Could not create '" + source + "' (" + msg + ").");
  }
  std::string create = std::string("CREATE TABLE \"") + detail::kMetaTable + "\" (name TEXT PRIMARY KEY, value TEXT)";
  std::string engineRow = std::string("INSERT INTO \"") + detail::kMetaTable +
                          "\" (name, value) VALUES ('EngineType', '" + std::to_string(engineType) + "')";
  bool ok = sqlite3_exec(db, create.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK &&
            sqlite3_exec(db, engineRow.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  std::string password = ConnectionStringValue(cs, "Jet OLEDB:Database Password");
  if (ok && !password.empty()) detail::StorePasswordHash(db, password);
  sqlite3_close_v2(db);
  if (!ok) {
    // Removes the half-made file, which would make the next attempt fail with "Database already
    // exists". An error from the removal is dropped in ec.
    std::filesystem::remove(host, ec);
    Raise(kErrProvider, "Could not create '" + source + "'.");
  }
  auto c = std::make_shared<Connection>();
  // Only the source and password are carried over from the caller's string. Quoting keeps a path
  // or password that holds a semicolon in one piece.
  std::string open = "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + ConnectionStringQuote(source) + ";";
  if (!password.empty()) open += "Jet OLEDB:Database Password=" + ConnectionStringQuote(password) + ";";
  c->Open(open);
  connection_ = c;
}

}  // namespace qm::ado
