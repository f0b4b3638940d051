/*
 * Runs SQL on a SQLite handle and turns the results into typed Variants. Stmt compiles and steps a
 * statement, and its failures go through Session::RaiseDb, which rewords SQLite's message as a
 * provider error. ReadAll describes the result columns first, because CellOf needs their declared
 * types to convert values, and afterwards types the undeclared columns from the cells it has read.
 * One statement observer, shared by the whole process, is given the text passed to Stmt before it
 * is compiled.
 */
#include "platform/ado/Session.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <sys/mman.h>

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

namespace qm::ado {

void Raise(int32_t number, std::string description) {
  throw Error(number, std::string(kProviderSource), std::move(description));
}

// Matches the word before the first "(" or space, so "VARCHAR(50)" gives base "VARCHAR" and n =
// 50, hence {adVarWChar, 50}. The number is used for text and binary types; "NUMERIC(10,2)" still
// has size 19.
ColumnType ColumnTypeOf(std::string_view declIn) {
  std::string d = UCase(declIn);
  std::string base = d.substr(0, d.find_first_of("( "));
  int n = -1;
  if (auto p = d.find('('); p != std::string::npos) n = std::atoi(d.c_str() + p + 1);
  // SQLite gives no declaration for an expression, and adEmpty is the mark by which ReadAll knows
  // to derive the type from the values.
  if (base.empty()) return {adEmpty, 0};
  if (base == "VARCHAR" || base == "CHAR" || base == "NVARCHAR" || base == "NCHAR" || base == "TEXT" ||
      base == "CHARACTER")
    return {adVarWChar, n > 0 ? n : 255};
  if (base == "LONGTEXT" || base == "MEMO" || base == "CLOB") return {adLongVarWChar, 536870910};
  if (base == "INT" || base == "INTEGER" || base == "LONG" || base == "MEDIUMINT") return {adInteger, 4};
  if (base == "BIGINT") return {adBigInt, 8};
  if (base == "SMALLINT" || base == "SHORT") return {adSmallInt, 2};
  if (base == "TINYINT" || base == "BYTE") return {adUnsignedTinyInt, 1};
  if (base == "DOUBLE" || base == "FLOAT") return {adDouble, 8};
  if (base == "REAL" || base == "SINGLE") return {adSingle, 4};
  if (base == "BIT" || base == "BOOLEAN" || base == "YESNO") return {adBoolean, 2};
  if (base == "DATETIME" || base == "DATE" || base == "TIMESTAMP" || base == "TIME") return {adDate, 8};
  if (base == "CURRENCY" || base == "MONEY") return {adCurrency, 8};
  if (base == "DECIMAL" || base == "NUMERIC") return {adNumeric, 19};
  if (base == "GUID") return {adGUID, 16};
  if (base == "VARBINARY" || base == "BINARY") return {adVarBinary, n > 0 ? n : 510};
  if (base == "LONGBINARY" || base == "BLOB") return {adLongVarBinary, 1073741823};
  // Fallback for declarations whose first word is unknown: "UNSIGNED INT" has base "UNSIGNED" but
  // contains "INT". The order matters, because a text holding both "INT" and "CHAR" becomes
  // adInteger.
  if (d.find("INT") != std::string::npos) return {adInteger, 4};
  if (d.find("CHAR") != std::string::npos || d.find("TEXT") != std::string::npos) return {adVarWChar, 255};
  return {adEmpty, 0};
}

namespace detail {

std::filesystem::path HostPath(std::string_view windowsPath) {
  // One leading slash marks a host path, so "/data/a.mdb" is kept. Two slashes, as in
  // "//server/share", are the start of a network path and go through the conversion.
  if (!windowsPath.empty() && windowsPath[0] == '/' && (windowsPath.size() < 2 || windowsPath[1] != '/'))
    return std::filesystem::path(std::string(windowsPath));
  return fs::ToHostPath(windowsPath);
}

// --- statements --------------------------------------------------------------------------------

namespace {
std::function<void(std::string_view)>& StatementObserver() {
  static std::function<void(std::string_view)> observer;
  return observer;
}
}  // namespace

Stmt::Stmt(sqlite3* db, std::string_view sql) : db_(db) {
  // Called before compiling, so a text that SQLite then rejects is reported as well. Statements
  // run directly through sqlite3_exec or sqlite3_prepare_v2 do not pass here.
  if (StatementObserver()) StatementObserver()(sql);
  // The length is passed because a string_view need not end in a NUL. SQLite compiles just the
  // first statement of the text, and the tail is not asked for.
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &s_, nullptr) != SQLITE_OK) {
    sqlite3_finalize(s_);
    s_ = nullptr;
    // RaiseDb belongs to Session, so a temporary one borrows the handle. The handle must be taken
    // away again before the exception leaves, or ~Session would close the connection that the
    // caller still uses.
    Session tmp;
    tmp.db = db;
    try {
      tmp.RaiseDb();
    } catch (...) {
      tmp.db = nullptr;
      throw;
    }
  }
}

bool Stmt::Step() {
  int rc = sqlite3_step(s_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // The handle is borrowed in the same way as in the constructor. RaiseDb does not return, so this
  // path ends in a throw and not in a missing result.
  Session tmp;
  tmp.db = db_;
  try {
    tmp.RaiseDb();
  } catch (...) {
    tmp.db = nullptr;
    throw;
  }
}

// The index i counts from 1, as SQLite numbers its markers.
void Stmt::Bind(int i, const Variant& v) {
  switch (v.GetKind()) {
    case Variant::Kind::Empty:
    case Variant::Kind::Null: sqlite3_bind_null(s_, i); break;
    case Variant::Kind::Bool:
    case Variant::Kind::Long: sqlite3_bind_int64(s_, i, v.RawLong()); break;
    case Variant::Kind::Double:
    case Variant::Kind::Date: sqlite3_bind_double(s_, i, v.RawDouble()); break;
    case Variant::Kind::Text:
      // SQLITE_TRANSIENT makes SQLite copy the bytes during the call; callers such as FindTable
      // pass a temporary Variant that is gone before the statement is stepped.
      sqlite3_bind_text(s_, i, v.RawText().data(), static_cast<int>(v.RawText().size()), SQLITE_TRANSIENT);
      break;
    case Variant::Kind::Binary:
      sqlite3_bind_blob(s_, i, v.RawText().data(), static_cast<int>(v.RawText().size()), SQLITE_TRANSIENT);
      break;
  }
}

Session::~Session() {
  // The v2 form postpones the real closing while statements are still open on the handle, so a
  // Stmt that outlives the Session can still be finalized.
  if (db) sqlite3_close_v2(db);
}

void Session::RaiseDb(std::string_view context) const {
  // Code and message describe the latest call on the handle, and the message buffer belongs to
  // SQLite, so both are copied before anything else can replace them.
  int code = sqlite3_extended_errcode(db);
  std::string msg = sqlite3_errmsg(db);
  // Tests for a prefix and hands back the rest: "no such table: Orders" gives "Orders". Without a
  // match the output string is left alone, so the tests can share one variable.
  auto after = [&](const char* prefix, std::string& out) {
    if (msg.rfind(prefix, 0) != 0) return false;
    out = msg.substr(std::strlen(prefix));
    return true;
  };
  std::string name;
  if (after("no such table: ", name)) {
    // A table of an attached file is reported with its schema in front; the schema is an internal
    // name, so just the part after the dot is shown.
    if (auto dot = name.find('.'); dot != std::string::npos && name.rfind(jet::kExternalSchema, 0) == 0)
      name = name.substr(dot + 1);
    Raise(kErrNoSuchTable, "The database engine cannot find the input table or query '" + name +
                               "'. Make sure it exists and that its name is spelled correctly.");
  }
  if (after("no such column: ", name))
    Raise(kErrNoValue, "No value given for one or more required parameters (unknown name '" + name + "').");
  // The extended code is needed here: the plain SQLITE_CONSTRAINT would not tell a duplicate key
  // from a forbidden null.
  if (code == SQLITE_CONSTRAINT_UNIQUE || code == SQLITE_CONSTRAINT_PRIMARYKEY)
    Raise(
        kErrProvider,
        "The changes you requested to the table were not successful because they would create duplicate values in the "
        "index, primary key, or relationship.");
  if (code == SQLITE_CONSTRAINT_NOTNULL && after("NOT NULL constraint failed: ", name))
    Raise(kErrProvider, "The field '" + name + "' cannot contain a Null value.");
  // The low byte is the primary code, which covers the extended variants too: SQLITE_BUSY_SNAPSHOT
  // is 517, and 517 & 0xff is 5, SQLITE_BUSY.
  if ((code & 0xff) == SQLITE_READONLY) Raise(kErrReadOnly, "Cannot update. Database or object is read-only.");
  if ((code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_LOCKED)
    Raise(kErrProvider, "Could not update; currently locked by another session on this machine.");
  // The suffix " already exists" has 15 characters, so "Orders already exists" (21) leaves the
  // first 6, "Orders". SQLite repeats the name as written in the statement, hence the quotes
  // removed below.
  if (after("table ", name) && name.size() > 15 && name.substr(name.size() - 15) == " already exists") {
    name = name.substr(0, name.size() - 15);
    if (name.size() > 2 && name.front() == '"') name = name.substr(1, name.size() - 2);
    Raise(kErrProvider, "Table '" + name + "' already exists.");
  }
  if (msg.find("syntax error") != std::string::npos || msg.find("incomplete input") != std::string::npos)
    Raise(kErrSyntax, "Syntax error in SQL statement (" + msg + ").");
  // The context appears in this last case alone; the errors recognised above have their own
  // wording.
  Raise(kErrProvider, context.empty() ? msg : std::string(context) + ": " + msg);
}

void Session::Exec(std::string_view sql) {
  Stmt st(db, sql);
  while (st.Step()) {}
}

namespace {

// The storage class of the single value decides first, since SQLite can hold different classes in
// one column; the column type then adjusts the result. With adEmpty, values come back as Long,
// Double, Text, Binary or Null, the kinds ReadAll looks for.
Variant CellOf(sqlite3_stmt* st, int i, DataType type) {
  switch (sqlite3_column_type(st, i)) {
    case SQLITE_NULL: return Variant::Null();
    case SQLITE_INTEGER: {
      int64_t v = sqlite3_column_int64(st, i);
      if (type == adBoolean) return Variant(v != 0);
      // A date without a time of day may be stored as a whole number, so 45000 must become a Date
      // here and not a Long.
      if (type == adDate) return Variant::Date(static_cast<double>(v));
      if (type == adDouble || type == adSingle || type == adCurrency || type == adNumeric)
        return Variant(static_cast<double>(v));
      if (IsTextType(type)) return Variant(std::to_string(v));
      return Variant(v);
    }
    case SQLITE_FLOAT: {
      double v = sqlite3_column_double(st, i);
      if (type == adDate) return Variant::Date(v);
      if (type == adBoolean) return Variant(v != 0);
      // A computed value stored in a whole-number column keeps its fraction in SQLite; Jet
      // stores it rounded.
      if (type == adInteger || type == adSmallInt || type == adTinyInt || type == adUnsignedTinyInt || type == adBigInt)
        return Variant(static_cast<int64_t>(RoundHalfEven(v)));
      return Variant(v);
    }
    case SQLITE_TEXT: {
      // The bytes as they are: a text need not be copied to end in a NUL.
      const void* bytes = sqlite3_column_blob(st, i);
      // The pointer is null for a text of length zero, which is why an empty literal stands in for
      // it.
      return Variant(std::string_view(bytes ? static_cast<const char*>(bytes) : "",
                                      static_cast<size_t>(sqlite3_column_bytes(st, i))));
    }
    default:
      return Variant::Binary(std::string(static_cast<const char*>(sqlite3_column_blob(st, i)),
                                         static_cast<size_t>(sqlite3_column_bytes(st, i))));
  }
}

// Large row stores are filled in one go: huge pages spare a page fault for every 4 KiB.
void AdviseHugePages(void* data, size_t bytes) {
  // Huge pages are 2 MiB, and stores below 8 MiB are left alone. The start is rounded up and the
  // end down, so the advice covers whole huge pages inside the buffer: 9 MiB starting at 3 MiB
  // gives the range from 4 to 12 MiB. It is a hint, so the result is not checked.
  constexpr uintptr_t kHuge = uintptr_t{2} << 20;
  if (bytes < 4 * kHuge) return;
  uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kHuge - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace

// An expression without an alias: SQLite names it by its text; Jet calls it "Expr1000" ...
bool IsUnnamedExpression(sqlite3_stmt* st, const std::string& name) {
  // A name without such characters is taken as a real name at once. "SUM(Qty)" goes on to the
  // search for its quoted form after "AS " in the statement, which tells a chosen alias from
  // SQLite's own naming.
  if (std::strpbrk(name.c_str(), "()\"'+*/|") == nullptr) return false;
  const char* sql = sqlite3_sql(st);
  return !sql || std::strstr(sql, ("AS " + jet::QuoteIdent(name)).c_str()) == nullptr;
}

void Session::ReadAll(sqlite3_stmt* st, Rows& rows, size_t expectedRows) {
  int n = sqlite3_column_count(st);
  // Pages that the rows do not fill are never touched, so room for too many costs nothing.
  if (expectedRows) {
    rows.cells.reserve(rows.cells.size() + expectedRows * static_cast<size_t>(n));
    AdviseHugePages(rows.cells.data(), rows.cells.capacity() * sizeof(Variant));
  }
  rows.columns.resize(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    auto& c = rows.columns[static_cast<size_t>(i)];
    const char* nm = sqlite3_column_name(st, i);
    const char* origin = sqlite3_column_origin_name(st, i);
    c.name = nm ? nm : "";
    // The number comes from the position, not from a count of unnamed columns: an unnamed third
    // column (i = 2) is "Expr1002".
    if (!origin && IsUnnamedExpression(st, c.name)) c.name = "Expr" + std::to_string(1000 + i);
    const char* decl = sqlite3_column_decltype(st, i);
    ColumnType t = ColumnTypeOf(decl ? decl : "");
    c.type = t.type;
    c.size = t.size;
    const char* tbl = sqlite3_column_table_name(st, i);
    const char* dbn = sqlite3_column_database_name(st, i);
    // Base names are recorded for tables of the main database; columns from temporary or attached
    // tables keep them empty, like expressions.
    if (tbl && origin && dbn && std::strcmp(dbn, "main") == 0) {
      c.baseTable = tbl;
      c.baseColumn = origin;
    }
  }
  Stmt holder;
  // Cells are appended behind what the vector already holds, so the index of this result's first
  // cell is kept for the type pass below.
  size_t base = rows.cells.size();
  for (;;) {
    int rc = sqlite3_step(st);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) RaiseDb();
    for (int i = 0; i < n; ++i) rows.cells.push_back(CellOf(st, i, rows.columns[static_cast<size_t>(i)].type));
    ++rows.count;
  }
  // Expression columns take their type from their values.
  for (int i = 0; i < n; ++i) {
    auto& c = rows.columns[static_cast<size_t>(i)];
    if (c.type != adEmpty) continue;
    bool text = false, real = false, integer = false, big = false, blob = false;
    size_t longest = 0;
    for (size_t r = 0; r < rows.count; ++r) {
      const Variant& v = rows.cells[base + r * static_cast<size_t>(n) + static_cast<size_t>(i)];
      switch (v.GetKind()) {
        case Variant::Kind::Text:
          text = true;
          longest = std::max(longest, v.RawText().size());
          break;
        case Variant::Kind::Double: real = true; break;
        case Variant::Kind::Long:
          integer = true;
          // One value outside 32 bits, such as 3000000000, makes the whole column adBigInt.
          big |= v.RawLong() > INT32_MAX || v.RawLong() < INT32_MIN;
          break;
        case Variant::Kind::Binary: blob = true; break;
        default: break;
      }
    }
    // The widest kind wins, in the order text, binary, real, integer: a column with 1, 2.5 and "x"
    // becomes text. The cells keep their own kinds. A column with no rows or just nulls ends as
    // adVarWChar of 255.
    if (text) {
      c.type = longest > 255 ? adLongVarWChar : adVarWChar;
      c.size = longest > 255 ? 536870910 : 255;
    } else if (blob) {
      c.type = adLongVarBinary;
      c.size = 1073741823;
    } else if (real) {
      c.type = adDouble;
      c.size = 8;
    } else if (integer) {
      c.type = big ? adBigInt : adInteger;
      c.size = big ? 8 : 4;
    } else {
      c.type = adVarWChar;
      c.size = 255;
    }
  }
}

}  // namespace detail

// Replaces the previous observer; an empty function turns the reporting off, as Stmt tests it
// before the call.
void SetStatementObserver(std::function<void(std::string_view sql)> observer) {
  detail::StatementObserver() = std::move(observer);
}

}  // namespace qm::ado
