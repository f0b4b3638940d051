#include "platform/ado/Session.h"

#include <QByteArray>
#include <QList>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <sys/mman.h>
#include <sys/stat.h>

#include "platform/ado/Connection.h"
#include "platform/ado/JetSql.h"
#include "platform/ado/ServerProvider.h"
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

ColumnType ColumnTypeOf(std::string_view declIn) {
  std::string d = UCase(declIn);
  std::string base = d.substr(0, d.find_first_of("( "));
  int n = -1;
  if (auto p = d.find('('); p != std::string::npos) n = std::atoi(d.c_str() + p + 1);
  if (base.empty()) return {adEmpty, 0};
  if (base == "VARCHAR" || base == "CHAR" || base == "NVARCHAR" || base == "NCHAR" || base == "TEXT" || base == "CHARACTER")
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
  if (d.find("INT") != std::string::npos) return {adInteger, 4};
  if (d.find("CHAR") != std::string::npos || d.find("TEXT") != std::string::npos) return {adVarWChar, 255};
  return {adEmpty, 0};
}

namespace detail {
namespace {

bool IsTextType(DataType t) { return t == adVarWChar || t == adLongVarWChar; }

std::string ValueText(sqlite3_value* v) {
  switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER: return std::to_string(sqlite3_value_int64(v));
    case SQLITE_FLOAT: return CStr(sqlite3_value_double(v));
    case SQLITE_NULL: return {};
    default: return std::string(reinterpret_cast<const char*>(sqlite3_value_text(v)), sqlite3_value_bytes(v));
  }
}

void ResultText(sqlite3_context* c, const std::string& s) {
  sqlite3_result_text(c, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}

bool AnyNull(int n, sqlite3_value** a) {
  for (int i = 0; i < n; ++i)
    if (sqlite3_value_type(a[i]) == SQLITE_NULL) return true;
  return false;
}

double Num(sqlite3_value* v) {
  if (sqlite3_value_type(v) == SQLITE_TEXT) return Val(ValueText(v));
  return sqlite3_value_double(v);
}

// "&": NULL only when every operand is NULL; NULL operands count as "".
void FnCat(sqlite3_context* c, int n, sqlite3_value** a) {
  std::string s;
  bool any = false;
  for (int i = 0; i < n; ++i) {
    if (sqlite3_value_type(a[i]) == SQLITE_NULL) continue;
    any = true;
    s += ValueText(a[i]);
  }
  if (!any) sqlite3_result_null(c);
  else ResultText(c, s);
}

void FnCase(sqlite3_context* c, int, sqlite3_value** a) {
  if (sqlite3_value_type(a[0]) == SQLITE_NULL) return sqlite3_result_null(c);
  bool upper = sqlite3_user_data(c) != nullptr;
  ResultText(c, upper ? UCase(ValueText(a[0])) : LCase(ValueText(a[0])));
}

void FnText(sqlite3_context* c, int, sqlite3_value** a) {
  if (sqlite3_value_type(a[0]) == SQLITE_NULL) return sqlite3_result_null(c);
  ResultText(c, ValueText(a[0]));
}

void FnRight(sqlite3_context* c, int n, sqlite3_value** a) {
  if (AnyNull(n, a)) return sqlite3_result_null(c);
  std::string s = ValueText(a[0]);
  int64_t k = sqlite3_value_int64(a[1]);
  // count characters from the end (UTF-8)
  size_t pos = s.size();
  while (k > 0 && pos > 0) {
    --pos;
    while (pos > 0 && (static_cast<unsigned char>(s[pos]) & 0xC0) == 0x80) --pos;
    --k;
  }
  ResultText(c, s.substr(pos));
}

// |v| with `decimals` places, rounded as Format rounds: on the value's 15 significant decimal digits,
// a half away from zero (so 10000.499999999998, which is 10000.5 in 15 digits, gives 10001).
std::string RoundedDecimals(double v, int decimals) {
  if (!std::isfinite(v)) return std::to_string(v);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.14e", v);  // d.dddddddddddddde+XX
  std::string digits;
  for (const char* p = buf; *p && *p != 'e'; ++p)
    if (*p != '.') digits += *p;
  int exp10 = std::atoi(std::strchr(buf, 'e') + 1);
  // digits are d1 d2 ... d15, value = 0.d1d2... * 10^(exp10 + 1)
  int intDigits = exp10 + 1;
  int keep = intDigits + decimals;  // digits that stay
  if (keep < 0) {
    digits = "0";
    intDigits = 1;
  } else if (keep < static_cast<int>(digits.size())) {
    bool up = digits[static_cast<size_t>(keep)] >= '5';
    digits.resize(static_cast<size_t>(keep));
    if (up) {
      int i = keep - 1;
      for (; i >= 0 && digits[static_cast<size_t>(i)] == '9'; --i) digits[static_cast<size_t>(i)] = '0';
      if (i >= 0) ++digits[static_cast<size_t>(i)];
      else { digits.insert(digits.begin(), '1'); ++intDigits; }
    }
  }
  // Place the point.
  while (static_cast<int>(digits.size()) < intDigits + decimals) digits += '0';
  std::string intPart, frac;
  if (intDigits <= 0) {
    intPart = "0";
    frac = std::string(static_cast<size_t>(-intDigits), '0') + digits;
  } else {
    intPart = digits.substr(0, static_cast<size_t>(intDigits));
    frac = digits.substr(static_cast<size_t>(intDigits));
  }
  frac.resize(static_cast<size_t>(decimals), '0');
  size_t nz = intPart.find_first_not_of('0');
  intPart = nz == std::string::npos ? "0" : intPart.substr(nz);
  return decimals > 0 ? intPart + "." + frac : intPart;
}

void FnFormat(sqlite3_context* c, int, sqlite3_value** a) {
  if (sqlite3_value_type(a[0]) == SQLITE_NULL) return sqlite3_result_null(c);
  std::string f = ValueText(a[1]);
  if (f.empty()) return ResultText(c, ValueText(a[0]));
  if (f.find_first_of("ymdhnsYMDHNS") != std::string::npos) return ResultText(c, FormatDate(Num(a[0]), f));
  // number patterns "0", "0.00", "#,##0.0", "#": decimals after "."; thousands with ","
  double v = Num(a[0]);
  size_t dot = f.find('.');
  int decimals = 0;
  if (dot != std::string::npos)
    for (size_t i = dot + 1; i < f.size() && (f[i] == '0' || f[i] == '#'); ++i) ++decimals;
  std::string s = RoundedDecimals(std::fabs(v), decimals);
  const bool zero = s.find_first_not_of("0.") == std::string::npos;
  if (f.find(',') != std::string::npos) {
    size_t intEnd = s.find('.');
    if (intEnd == std::string::npos) intEnd = s.size();
    for (int i = static_cast<int>(intEnd) - 3; i > 0; i -= 3) s.insert(static_cast<size_t>(i), ",");
  }
  if (f.find('0') == std::string::npos && s.rfind("0", 0) == 0 && (s.size() == 1 || s[1] == '.')) s.erase(0, 1);
  if (v < 0 && !zero) s = "-" + s;
  ResultText(c, s);
}

void FnClng(sqlite3_context* c, int n, sqlite3_value** a) {
  if (AnyNull(n, a)) return sqlite3_result_null(c);
  sqlite3_result_int64(c, static_cast<int64_t>(RoundHalfEven(Num(a[0]))));
}
void FnInt(sqlite3_context* c, int n, sqlite3_value** a) {
  if (AnyNull(n, a)) return sqlite3_result_null(c);
  double v = Num(a[0]);
  double r = sqlite3_user_data(c) ? std::floor(v) : std::trunc(v);
  if (sqlite3_value_type(a[0]) == SQLITE_INTEGER) sqlite3_result_int64(c, sqlite3_value_int64(a[0]));
  else sqlite3_result_double(c, r);
}
// A value stored into a whole-number column: numbers rounded half to even, anything else kept.
void FnWhole(sqlite3_context* c, int, sqlite3_value** a) {
  if (sqlite3_value_numeric_type(a[0]) == SQLITE_FLOAT) sqlite3_result_int64(c, static_cast<int64_t>(RoundHalfEven(sqlite3_value_double(a[0]))));
  else sqlite3_result_value(c, a[0]);
}
void FnVal(sqlite3_context* c, int, sqlite3_value** a) {
  if (sqlite3_value_type(a[0]) == SQLITE_NULL) return sqlite3_result_null(c);
  try {
    sqlite3_result_double(c, Val(ValueText(a[0])));
  } catch (const Error& e) {
    sqlite3_result_error(c, e.Description().c_str(), -1);
  }
}
void FnIntDiv(sqlite3_context* c, int n, sqlite3_value** a) {
  if (AnyNull(n, a)) return sqlite3_result_null(c);
  int64_t x = static_cast<int64_t>(RoundHalfEven(Num(a[0]))), y = static_cast<int64_t>(RoundHalfEven(Num(a[1])));
  if (y == 0) return sqlite3_result_error(c, "Division by zero", -1);
  sqlite3_result_int64(c, sqlite3_user_data(c) ? x % y : x / y);
}
void FnNow(sqlite3_context* c, int, sqlite3_value**) {
  double now = Now();
  intptr_t what = reinterpret_cast<intptr_t>(sqlite3_user_data(c));
  sqlite3_result_double(c, what == 0 ? now : what == 1 ? std::floor(now) : now - std::floor(now));
}
void FnLike(sqlite3_context* c, int n, sqlite3_value** a) {
  if (AnyNull(2, a)) return sqlite3_result_null(c);
  (void)n;
  std::string pat = ValueText(a[0]);
  if (sqlite3_user_data(c))  // filters of recordsets also take "%" for "*"
    for (auto& ch : pat)
      if (ch == '%') ch = '*';
  try {
    sqlite3_result_int(c, LikeNoCase(ValueText(a[1]), pat) ? 1 : 0);
  } catch (const Error& e) {
    sqlite3_result_error(c, e.Description().c_str(), -1);
  }
}

void Fn(sqlite3* db, const char* name, int args, void (*f)(sqlite3_context*, int, sqlite3_value**), void* data = nullptr,
        bool deterministic = true) {
  sqlite3_create_function_v2(db, name, args, SQLITE_UTF8 | (deterministic ? SQLITE_DETERMINISTIC : 0), data, f, nullptr,
                             nullptr, nullptr);
}

// --- password hash: PBKDF2-HMAC-SHA256 ---------------------------------------------------------
constexpr int kPbkdf2Rounds = 20000;

QByteArray Pbkdf2(const QByteArray& password, const QByteArray& salt, int rounds) {
  QMessageAuthenticationCode mac(QCryptographicHash::Sha256, password);
  mac.addData(salt);
  mac.addData(QByteArray("\x00\x00\x00\x01", 4));
  QByteArray u = mac.result();
  QByteArray t = u;
  for (int i = 1; i < rounds; ++i) {
    mac.reset();
    mac.addData(u);
    u = mac.result();
    for (int k = 0; k < t.size(); ++k) t[k] = static_cast<char>(t[k] ^ u[k]);
  }
  return t;
}

bool MetaValue(sqlite3* db, const char* name, std::string& value) {
  sqlite3_stmt* st = nullptr;
  std::string sql = std::string("SELECT value FROM \"") + kMetaTable + "\" WHERE name = ?";
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    sqlite3_finalize(st);
    return false;
  }
  sqlite3_bind_text(st, 1, name, -1, SQLITE_STATIC);
  bool found = sqlite3_step(st) == SQLITE_ROW;
  if (found) value = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  sqlite3_finalize(st);
  return found;
}

// "pbkdf2-sha256$rounds$salt-hex$hash-hex" as StorePasswordHash writes it. Another round count is
// not ours: a file could name billions of rounds and hold the opening for minutes.
bool IsOwnPasswordHash(const std::string& stored) {
  auto parts = QByteArray::fromStdString(stored).split('$');
  auto hex = [](const QByteArray& h, int size) {
    return h.size() == size && std::all_of(h.begin(), h.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
  };
  return parts.size() == 4 && parts[0] == "pbkdf2-sha256" && parts[1] == QByteArray::number(kPbkdf2Rounds) &&
         hex(parts[2], 32) && hex(parts[3], 64);
}

// The stored password hash; raises "not a valid database" for one this program did not write.
bool StoredPasswordHash(sqlite3* db, const std::string& source, std::string& stored) {
  if (!MetaValue(db, "PasswordHash", stored)) return false;
  if (!IsOwnPasswordHash(stored)) Raise(kErrProvider, "'" + source + "' is not a valid database.");
  return true;
}

bool PasswordMatches(const std::string& stored, std::string_view password) {
  if (!IsOwnPasswordHash(stored)) return false;
  auto parts = QByteArray::fromStdString(stored).split('$');
  int rounds = kPbkdf2Rounds;
  QByteArray want = QByteArray::fromHex(parts[3]);
  QByteArray got = Pbkdf2(QByteArray(password.data(), static_cast<int>(password.size())), QByteArray::fromHex(parts[2]), rounds);
  if (got.size() != want.size()) return false;
  unsigned char diff = 0;
  for (int i = 0; i < got.size(); ++i) diff |= static_cast<unsigned char>(got[i] ^ want[i]);
  return diff == 0;
}

bool OwnerWritable(const std::filesystem::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && (st.st_mode & S_IWUSR);
}


}  // namespace

void StorePasswordHash(sqlite3* db, std::string_view password) {
  std::string create = std::string("CREATE TABLE IF NOT EXISTS \"") + kMetaTable + "\" (name TEXT PRIMARY KEY, value TEXT)";
  sqlite3_exec(db, create.c_str(), nullptr, nullptr, nullptr);
  if (password.empty()) {
    std::string del = std::string("DELETE FROM \"") + kMetaTable + "\" WHERE name = 'PasswordHash'";
    sqlite3_exec(db, del.c_str(), nullptr, nullptr, nullptr);
    return;
  }
  QByteArray salt(16, 0);
  QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(salt.data()), 4);
  QByteArray hash = Pbkdf2(QByteArray(password.data(), static_cast<int>(password.size())), salt, kPbkdf2Rounds);
  std::string value = "pbkdf2-sha256$" + std::to_string(kPbkdf2Rounds) + "$" + salt.toHex().toStdString() + "$" +
                      hash.toHex().toStdString();
  Stmt st(db, std::string("INSERT OR REPLACE INTO \"") + kMetaTable + "\" (name, value) VALUES ('PasswordHash', ?)");
  st.Bind(1, Variant(value));
  st.Step();
}

void RegisterFunctions(sqlite3* db) {
  // A misspelt name must fail, not turn into a text literal.
  sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
  static int upper = 1;
  Fn(db, "qm_cat", -1, FnCat);
  Fn(db, "qm_ucase", 1, FnCase, &upper);
  Fn(db, "qm_lcase", 1, FnCase);
  Fn(db, "qm_text", 1, FnText);
  Fn(db, "qm_right", 2, FnRight);
  Fn(db, "qm_format", 2, FnFormat);
  Fn(db, "qm_clng", 1, FnClng);
  Fn(db, "qm_int", 1, FnInt, &upper);
  Fn(db, "qm_fix", 1, FnInt);
  Fn(db, "qm_val", 1, FnVal);
  Fn(db, "qm_whole", 1, FnWhole);
  Fn(db, "qm_intdiv", 2, FnIntDiv);
  Fn(db, "qm_mod", 2, FnIntDiv, &upper);
  Fn(db, "qm_now", 0, FnNow, reinterpret_cast<void*>(0), false);
  Fn(db, "qm_date", 0, FnNow, reinterpret_cast<void*>(1), false);
  Fn(db, "qm_time", 0, FnNow, reinterpret_cast<void*>(2), false);
  Fn(db, "like", 2, FnLike);
  Fn(db, "like", 3, FnLike);
}

void RegisterFilterLike(sqlite3* db) {
  static int percent = 1;
  Fn(db, "like", 2, FnLike, &percent);
  Fn(db, "like", 3, FnLike, &percent);
}

std::filesystem::path HostPath(std::string_view windowsPath) {
  if (!windowsPath.empty() && windowsPath[0] == '/' && (windowsPath.size() < 2 || windowsPath[1] != '/'))
    return std::filesystem::path(std::string(windowsPath));
  return fs::ToHostPath(windowsPath);
}

// --- statements --------------------------------------------------------------------------------

Stmt::Stmt(sqlite3* db, std::string_view sql) : db_(db) {
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &s_, nullptr) != SQLITE_OK) {
    sqlite3_finalize(s_);
    s_ = nullptr;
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
  Session tmp;
  tmp.db = db_;
  try {
    tmp.RaiseDb();
  } catch (...) {
    tmp.db = nullptr;
    throw;
  }
}

void Stmt::Bind(int i, const Variant& v) {
  switch (v.GetKind()) {
    case Variant::Kind::Empty:
    case Variant::Kind::Null: sqlite3_bind_null(s_, i); break;
    case Variant::Kind::Bool:
    case Variant::Kind::Long: sqlite3_bind_int64(s_, i, v.RawLong()); break;
    case Variant::Kind::Double:
    case Variant::Kind::Date: sqlite3_bind_double(s_, i, v.RawDouble()); break;
    case Variant::Kind::Text: sqlite3_bind_text(s_, i, v.RawText().data(), static_cast<int>(v.RawText().size()), SQLITE_TRANSIENT); break;
    case Variant::Kind::Binary: sqlite3_bind_blob(s_, i, v.RawText().data(), static_cast<int>(v.RawText().size()), SQLITE_TRANSIENT); break;
  }
}

Session::~Session() {
  if (db) sqlite3_close_v2(db);
}

void Session::RaiseDb(std::string_view context) const {
  int code = sqlite3_extended_errcode(db);
  std::string msg = sqlite3_errmsg(db);
  auto after = [&](const char* prefix, std::string& out) {
    if (msg.rfind(prefix, 0) != 0) return false;
    out = msg.substr(std::strlen(prefix));
    return true;
  };
  std::string name;
  if (after("no such table: ", name)) {
    if (auto dot = name.find('.'); dot != std::string::npos && name.rfind(jet::kExternalSchema, 0) == 0) name = name.substr(dot + 1);
    Raise(kErrNoSuchTable, "The database engine cannot find the input table or query '" + name +
                               "'. Make sure it exists and that its name is spelled correctly.");
  }
  if (after("no such column: ", name)) Raise(kErrNoValue, "No value given for one or more required parameters (unknown name '" + name + "').");
  if (code == SQLITE_CONSTRAINT_UNIQUE || code == SQLITE_CONSTRAINT_PRIMARYKEY)
    Raise(kErrProvider,
          "The changes you requested to the table were not successful because they would create duplicate values in the "
          "index, primary key, or relationship.");
  if (code == SQLITE_CONSTRAINT_NOTNULL && after("NOT NULL constraint failed: ", name))
    Raise(kErrProvider, "The field '" + name + "' cannot contain a Null value.");
  if ((code & 0xff) == SQLITE_READONLY) Raise(kErrReadOnly, "Cannot update. Database or object is read-only.");
  if ((code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_LOCKED)
    Raise(kErrProvider, "Could not update; currently locked by another session on this machine.");
  if (after("table ", name) && name.size() > 15 && name.substr(name.size() - 15) == " already exists") {
    name = name.substr(0, name.size() - 15);
    if (name.size() > 2 && name.front() == '"') name = name.substr(1, name.size() - 2);
    Raise(kErrProvider, "Table '" + name + "' already exists.");
  }
  if (msg.find("syntax error") != std::string::npos || msg.find("incomplete input") != std::string::npos)
    Raise(kErrSyntax, "Syntax error in SQL statement (" + msg + ").");
  Raise(kErrProvider, context.empty() ? msg : std::string(context) + ": " + msg);
}

void Session::Exec(std::string_view sql) {
  Stmt st(db, sql);
  while (st.Step()) {
  }
}

namespace {

Variant CellOf(sqlite3_stmt* st, int i, DataType type) {
  switch (sqlite3_column_type(st, i)) {
    case SQLITE_NULL: return Variant::Null();
    case SQLITE_INTEGER: {
      int64_t v = sqlite3_column_int64(st, i);
      if (type == adBoolean) return Variant(v != 0);
      if (type == adDate) return Variant::Date(static_cast<double>(v));
      if (type == adDouble || type == adSingle || type == adCurrency || type == adNumeric) return Variant(static_cast<double>(v));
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
      return Variant(std::string_view(bytes ? static_cast<const char*>(bytes) : "", static_cast<size_t>(sqlite3_column_bytes(st, i))));
    }
    default:
      return Variant::Binary(std::string(static_cast<const char*>(sqlite3_column_blob(st, i)),
                                         static_cast<size_t>(sqlite3_column_bytes(st, i))));
  }
}

// Large row stores are filled in one go: huge pages spare a page fault for every 4 KiB.
void AdviseHugePages(void* data, size_t bytes) {
  constexpr uintptr_t kHuge = uintptr_t{2} << 20;
  if (bytes < 4 * kHuge) return;
  uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kHuge - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// An expression without an alias: SQLite names it by its text; Jet calls it "Expr1000" ...
bool IsUnnamedExpression(sqlite3_stmt* st, const std::string& name) {
  if (std::strpbrk(name.c_str(), "()\"'+*/|") == nullptr) return false;
  const char* sql = sqlite3_sql(st);
  return !sql || std::strstr(sql, ("AS " + jet::QuoteIdent(name)).c_str()) == nullptr;
}

}  // namespace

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
    if (!origin && IsUnnamedExpression(st, c.name)) c.name = "Expr" + std::to_string(1000 + i);
    const char* decl = sqlite3_column_decltype(st, i);
    ColumnType t = ColumnTypeOf(decl ? decl : "");
    c.type = t.type;
    c.size = t.size;
    const char* tbl = sqlite3_column_table_name(st, i);
    const char* dbn = sqlite3_column_database_name(st, i);
    if (tbl && origin && dbn && std::strcmp(dbn, "main") == 0) {
      c.baseTable = tbl;
      c.baseColumn = origin;
    }
  }
  Stmt holder;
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
        case Variant::Kind::Text: text = true; longest = std::max(longest, v.RawText().size()); break;
        case Variant::Kind::Double: real = true; break;
        case Variant::Kind::Long:
          integer = true;
          big |= v.RawLong() > INT32_MAX || v.RawLong() < INT32_MIN;
          break;
        case Variant::Kind::Binary: blob = true; break;
        default: break;
      }
    }
    if (text) { c.type = longest > 255 ? adLongVarWChar : adVarWChar; c.size = longest > 255 ? 536870910 : 255; }
    else if (blob) { c.type = adLongVarBinary; c.size = 1073741823; }
    else if (real) { c.type = adDouble; c.size = 8; }
    else if (integer) { c.type = big ? adBigInt : adInteger; c.size = big ? 8 : 4; }
    else { c.type = adVarWChar; c.size = 255; }
  }
}

namespace {

struct ColInfo {
  std::string name, type, dflt;
  bool notNull = false;
  int pk = 0;
};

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

bool IsCounter(const ColInfo& c, const std::vector<ColInfo>& all) {
  if (c.pk != 1 || UCase(c.type) != "INTEGER") return false;
  int pks = 0;
  for (auto& x : all) pks += x.pk ? 1 : 0;
  return pks == 1;
}

std::string ColumnSql(const ColInfo& c, const std::vector<ColInfo>& all) {
  std::string s = jet::QuoteIdent(c.name) + " ";
  if (IsCounter(c, all)) return s + "INTEGER PRIMARY KEY AUTOINCREMENT";
  s += c.type;
  if (IsTextType(ColumnTypeOf(c.type).type)) s += " COLLATE NOCASE";
  if (c.notNull) s += " NOT NULL";
  if (!c.dflt.empty()) s += " DEFAULT " + c.dflt;
  return s;
}

// The table's real name (Jet names are matched without case).
std::string FindTable(sqlite3* db, const std::string& schema, const std::string& table) {
  Stmt st(db, "SELECT name FROM " + schema + ".sqlite_master WHERE type = 'table' AND name = ? COLLATE NOCASE");
  st.Bind(1, Variant(table));
  if (!st.Step())
    Raise(kErrNoSuchTable, "The database engine cannot find the input table or query '" + table +
                               "'. Make sure it exists and that its name is spelled correctly.");
  return reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 0));
}

class Savepoint {
 public:
  explicit Savepoint(Session& s) : s_(s) { s_.Exec("SAVEPOINT qm_stmt"); }
  ~Savepoint() {
    if (!done_) {
      sqlite3_exec(s_.db, "ROLLBACK TO qm_stmt", nullptr, nullptr, nullptr);
      sqlite3_exec(s_.db, "RELEASE qm_stmt", nullptr, nullptr, nullptr);
    }
  }
  void Commit() {
    s_.Exec("RELEASE qm_stmt");
    done_ = true;
  }

 private:
  Session& s_;
  bool done_ = false;
};

class Attachment {
 public:
  Attachment(Session& s, const std::string& windowsPath) : s_(s) {
    if (windowsPath.empty()) return;
    auto host = HostPath(windowsPath);
    if (!std::filesystem::is_regular_file(host)) Raise(kErrProvider, "Could not find file '" + windowsPath + "'.");
    std::string uri = "ATTACH DATABASE " + jet::QuoteText(host.string()) + " AS " + jet::kExternalSchema;
    s_.Exec(uri);
    attached_ = true;
    // A database with a password is reachable only through a connection that gives it; a file
    // the owner may not write is written by no statement.
    sqlite3_stmt* st = nullptr;
    std::string q = std::string("SELECT 1 FROM ") + jet::kExternalSchema + ".\"" + kMetaTable + "\" WHERE name = 'PasswordHash'";
    bool locked = sqlite3_prepare_v2(s_.db, q.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW;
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
    if (attached_) sqlite3_exec(s_.db, (std::string("DETACH DATABASE ") + jet::kExternalSchema).c_str(), nullptr, nullptr, nullptr);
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
  Stmt st(s.db, sql);
  int n = sqlite3_column_count(st.get());
  std::vector<SelectColumn> cols(static_cast<size_t>(n));
  std::vector<int> open;
  for (int i = 0; i < n; ++i) {
    const char* nm = sqlite3_column_name(st.get(), i);
    cols[static_cast<size_t>(i)].name = nm ? nm : "";
    if (!sqlite3_column_origin_name(st.get(), i) && IsUnnamedExpression(st.get(), cols[static_cast<size_t>(i)].name))
      cols[static_cast<size_t>(i)].name = "Expr" + std::to_string(1000 + i);
    const char* d = sqlite3_column_decltype(st.get(), i);
    std::string decl = d ? d : "";
    if (UCase(decl) == "INTEGER") decl = "INT";
    if (!decl.empty() && IsTextType(ColumnTypeOf(decl).type)) decl += " COLLATE NOCASE";
    cols[static_cast<size_t>(i)].decl = decl;
    if (decl.empty()) open.push_back(i);
  }
  for (int rowsSeen = 0; wantTypes && !open.empty() && rowsSeen < 1000 && st.Step(); ++rowsSeen) {
    for (auto it = open.begin(); it != open.end();) {
      std::string decl;
      switch (sqlite3_column_type(st.get(), *it)) {
        case SQLITE_INTEGER: decl = "INT"; break;
        case SQLITE_FLOAT: decl = "DOUBLE"; break;
        case SQLITE_TEXT: decl = "VARCHAR(255) COLLATE NOCASE"; break;
        case SQLITE_BLOB: decl = "LONGBINARY"; break;
        default: break;
      }
      if (decl.empty()) { ++it; continue; }
      cols[static_cast<size_t>(*it)].decl = decl;
      it = open.erase(it);
    }
  }
  return cols;
}

}  // namespace

// Rebuilds `table` with its columns changed by `change`; data copied by the expressions it gives.
static void Rebuild(Session& s, const std::string& tableIn, const jet::Plan& p) {
  std::string table = FindTable(s.db, "main", tableIn);
  auto cols = TableColumns(s.db, "main", table);
  std::vector<std::string> defs, targets, sources;
  bool found = false;
  for (auto& c : cols) {
    bool same = EqualsNoCase(c.name, p.column);
    found |= same;
    if (same && p.kind == jet::Plan::Kind::DropColumn) continue;
    if (same && p.kind == jet::Plan::Kind::AlterColumn) {
      defs.push_back(jet::QuoteIdent(c.name) + " " + p.columnDecl);
      targets.push_back(jet::QuoteIdent(c.name));
      bool toText = IsTextType(ColumnTypeOf(p.columnDecl).type);
      sources.push_back(toText ? "qm_text(" + jet::QuoteIdent(c.name) + ")" : jet::QuoteIdent(c.name));
      continue;
    }
    if (p.kind == jet::Plan::Kind::AddCounter && IsCounter(c, cols))
      Raise(kErrProvider, "Table '" + table + "' already has an AutoNumber field.");
    defs.push_back(ColumnSql(c, cols));
    targets.push_back(jet::QuoteIdent(c.name));
    sources.push_back(jet::QuoteIdent(c.name));
  }
  if (p.kind == jet::Plan::Kind::AddCounter) {
    if (found) Raise(kErrProvider, "Field '" + p.column + "' already exists in table '" + table + "'.");
    defs.push_back(jet::QuoteIdent(p.column) + " INTEGER PRIMARY KEY AUTOINCREMENT");
  } else if (!found) {
    Raise(kErrProvider, "Field '" + p.column + "' does not exist in table '" + table + "'.");
  }
  // Indexes to restore; one on a dropped column makes the drop fail, as in Jet.
  std::vector<std::string> indexes;
  {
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
  std::string seq;
  {
    Stmt st(s.db, "SELECT name FROM sqlite_master WHERE name = 'sqlite_sequence'");
    if (st.Step()) {
      Stmt q(s.db, "SELECT seq FROM sqlite_sequence WHERE name = ?");
      q.Bind(1, Variant(table));
      if (q.Step()) seq = std::to_string(sqlite3_column_int64(q.get(), 0));
    }
  }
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
    s.Exec("INSERT INTO " + jet::QuoteIdent(tmp) + " (" + t + ") SELECT " + src + " FROM " + jet::QuoteIdent(table) + " ORDER BY rowid");
  s.Exec("DROP TABLE " + jet::QuoteIdent(table));
  s.Exec("ALTER TABLE " + jet::QuoteIdent(tmp) + " RENAME TO " + jet::QuoteIdent(table));
  for (auto& ix : indexes) s.Exec(ix);
  if (!seq.empty() && p.kind != jet::Plan::Kind::AddCounter) {
    Stmt st(s.db, "SELECT name FROM sqlite_master WHERE name = 'sqlite_sequence'");
    bool hasSeq = st.Step();
    if (hasSeq) {
      s.Exec("DELETE FROM sqlite_sequence WHERE name = " + jet::QuoteText(table));
      s.Exec("INSERT INTO sqlite_sequence (name, seq) SELECT " + jet::QuoteText(table) + ", " + seq +
             " WHERE EXISTS (SELECT 1 FROM sqlite_master WHERE name = " + jet::QuoteText(table) + " AND sql LIKE '%AUTOINCREMENT%')");
    }
  }
  sp.Commit();
}

bool Session::Execute(std::string_view jetSql, int64_t* affected, Rows* rows) {
  if (server) return ExecuteOnServer(*server, jetSql, adCmdText, affected, rows);
  std::vector<std::string> loaded;
  size_t loadedRows = 0;
  jet::Options opt;
  if (kind == Kind::Text) {
    opt.resolveTable = [&](const std::string& name) -> std::string {
      if (name.find_first_of("\\/.#:") == std::string::npos) return {};
      std::string fileName = name;
      if (fileName.find('.') == std::string::npos)
        for (auto& ch : fileName)
          if (ch == '#') ch = '.';
      bool absolute = fileName.find_first_of("\\/") != std::string::npos || fileName.find(':') != std::string::npos;
      std::filesystem::path host = absolute ? HostPath(fileName) : folder / fileName;
      std::string table = "qm_text_" + std::to_string(loaded.size() + 1);
      loadedRows += LoadTextTable(db, host, table);
      loaded.push_back(table);
      return table;
    };
  }
  struct Drop {
    Session& s;
    std::vector<std::string>& t;
    ~Drop() {
      for (auto& n : t) sqlite3_exec(s.db, ("DROP TABLE IF EXISTS " + jet::QuoteIdent(n)).c_str(), nullptr, nullptr, nullptr);
    }
  } dropLoaded{*this, loaded};

  opt.isWholeColumn = [this](const std::string& table, const std::string& column) {
    sqlite3_stmt* st = nullptr;
    bool whole = false;
    if (sqlite3_prepare_v2(db, "SELECT type FROM pragma_table_info(?) WHERE name = ? COLLATE NOCASE", -1, &st, nullptr) == SQLITE_OK) {
      sqlite3_bind_text(st, 1, table.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(st, 2, column.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(st) == SQLITE_ROW) {
        DataType t = ColumnTypeOf(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))).type;
        whole = t == adInteger || t == adSmallInt || t == adTinyInt || t == adUnsignedTinyInt || t == adBigInt;
      }
    }
    sqlite3_finalize(st);
    return whole;
  };
  jet::Plan p = jet::Translate(jetSql, opt);
  if (affected) *affected = -1;
  using K = jet::Plan::Kind;
  switch (p.kind) {
    case K::Query: {
      Stmt st(db, p.sql);
      if (rows) ReadAll(st.get(), *rows, loadedRows);
      else while (st.Step()) {}
      return true;
    }
    case K::Exec: {
      Attachment att(*this, p.externalFile);
      if (p.follow.empty()) {
        Exec(p.sql);
      } else {
        Savepoint sp(*this);
        Exec(p.sql);
        for (auto& f : p.follow) Exec(f);
        sp.Commit();
      }
      bool dml = p.isUpdateOrDelete || UCase(p.sql.substr(0, 6)) == "INSERT";
      if (affected) *affected = dml ? sqlite3_changes(db) : 0;
      return false;
    }
    case K::SelectInto:
    case K::InsertSelect: {
      Attachment att(*this, p.externalFile);
      std::string schema = att.Schema();
      auto cols = SelectColumns(*this, p.sql, p.kind == K::SelectInto);
      std::string target = schema + "." + jet::QuoteIdent(p.table);
      std::string names;
      if (p.kind == K::SelectInto) {
        std::string create = "CREATE TABLE " + target + " (";
        for (size_t k = 0; k < cols.size(); ++k) {
          create += (k ? ", " : "") + jet::QuoteIdent(cols[k].name) + (cols[k].decl.empty() ? "" : " " + cols[k].decl);
          names += (k ? ", " : "") + jet::QuoteIdent(cols[k].name);
        }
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
      for (size_t k = 0; k < cols.size(); ++k) {
        auto it = std::find_if(targetCols.begin(), targetCols.end(), [&](const ColInfo& c) { return EqualsNoCase(c.name, cols[k].name); });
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
      if (p.oldPassword ? !has || !PasswordMatches(stored, *p.oldPassword) : has) Raise(kErrBadPassword, "Not a valid password.");
      if (!exclusive) Raise(kErrProvider, "Cannot change password on a shared open database.");
      if (readOnly) Raise(kErrReadOnly, "Cannot update. Database or object is read-only.");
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
      if (p.primary) {
        Stmt st(db, "SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = ? AND substr(name, 1, 3) = 'pk:'");
        st.Bind(1, Variant(table));
        if (st.Step()) Raise(kErrProvider, "Primary key already exists.");
        std::string cond;
        for (size_t k = 0; k < p.columns.size(); ++k) cond += (k ? " OR " : "") + jet::QuoteIdent(p.columns[k]) + " IS NULL";
        Stmt nul(db, "SELECT 1 FROM " + jet::QuoteIdent(table) + " WHERE " + cond + " LIMIT 1");
        if (nul.Step()) Raise(kErrProvider, "Index or primary key cannot contain a Null value.");
      }
      std::string sql = std::string("CREATE ") + (p.unique ? "UNIQUE " : "") + "INDEX " +
                        jet::QuoteIdent(jet::IndexName(table, p.indexName, p.primary)) + " ON " + jet::QuoteIdent(table) + " (";
      for (size_t k = 0; k < p.columns.size(); ++k) sql += (k ? ", " : "") + jet::QuoteIdent(p.columns[k]);
      Stmt exists(db, "SELECT 1 FROM sqlite_master WHERE type = 'index' AND (name = ? OR name = ?) COLLATE NOCASE");
      exists.Bind(1, Variant(jet::IndexName(table, p.indexName, false)));
      exists.Bind(2, Variant(jet::IndexName(table, p.indexName, true)));
      if (exists.Step()) Raise(kErrProvider, "Index '" + p.indexName + "' already exists.");
      Exec(sql + ")");
      if (affected) *affected = 0;
      return false;
    }
    case K::DropIndex: {
      std::string table = FindTable(db, "main", p.table);
      Stmt st(db, "SELECT name FROM sqlite_master WHERE type = 'index' AND (name = ? OR name = ?) COLLATE NOCASE");
      st.Bind(1, Variant(jet::IndexName(table, p.indexName, false)));
      st.Bind(2, Variant(jet::IndexName(table, p.indexName, true)));
      if (!st.Step()) Raise(kErrProvider, "Cannot find index '" + p.indexName + "' on table '" + table + "'.");
      std::string name = reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 0));
      st = Stmt();
      Exec("DROP INDEX " + jet::QuoteIdent(name));
      if (affected) *affected = 0;
      return false;
    }
  }
  return false;
}

// --- opening -----------------------------------------------------------------------------------

std::shared_ptr<Session> OpenSession(std::string_view cs, std::string_view passwordArg, int32_t openMode) {
  auto s = std::make_shared<Session>();
  if ((s->server = OpenServerSession(cs))) return s;
  std::string driver = ConnectionStringValue(cs, "Driver");
  std::string provider = ConnectionStringValue(cs, "Provider");
  if (!driver.empty()) {
    if (LCase(driver).find("text driver") == std::string::npos)
      Raise(kErrProvider, "Data source name not found and no default driver specified ('" + driver + "').");
    std::string dbq = ConnectionStringValue(cs, "DBQ");
    if (dbq.empty()) dbq = ConnectionStringValue(cs, "DefaultDir");
    s->kind = Kind::Text;
    s->folder = HostPath(dbq);
    if (!std::filesystem::is_directory(s->folder)) Raise(kErrProvider, "'" + dbq + "' is not a valid path.");
    if (sqlite3_open_v2(":memory:", &s->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
      Raise(kErrProvider, "Out of memory");
    RegisterTextModule(s->db);
  } else {
    if (!provider.empty() && LCase(provider).rfind("microsoft.jet.oledb", 0) != 0 && LCase(provider).rfind("microsoft.ace.oledb", 0) != 0)
      Raise(kErrProvider, "Provider cannot be found. It may not be properly installed ('" + provider + "').");
    std::string source = ConnectionStringValue(cs, "Data Source");
    if (source.empty()) Raise(kErrProvider, "Could not find file ''.");
    s->file = HostPath(source);
    std::string ext = ConnectionStringValue(cs, "Extended Properties");
    std::string mode = LCase(ConnectionStringValue(cs, "Mode"));
    if (!std::filesystem::is_regular_file(s->file)) Raise(kErrProvider, "Could not find file '" + source + "'.");
    if (LCase(ext).find("excel") != std::string::npos) {
      s->kind = Kind::Excel;
      bool header = LCase(ext).find("hdr=no") == std::string::npos;
      if (sqlite3_open_v2(":memory:", &s->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
        Raise(kErrProvider, "Out of memory");
      RegisterFunctions(s->db);
      LoadWorkbook(s->db, s->file, header);
      s->readOnly = true;
      return s;
    }
    s->readOnly = mode == "read" || mode == "1" || openMode == adModeRead || !OwnerWritable(s->file);
    int flags = (s->readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(s->file.c_str(), &s->db, flags, nullptr) != SQLITE_OK) {
      std::string msg = s->db ? sqlite3_errmsg(s->db) : "out of memory";
      Raise(kErrProvider, "Could not open file '" + source + "' (" + msg + ").");
    }
    sqlite3_busy_timeout(s->db, 5000);
    // Not a database file at all?
    if (sqlite3_exec(s->db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) != SQLITE_OK)
      Raise(kErrProvider, "Unrecognized database format '" + source + "'.");
    std::string password = ConnectionStringValue(cs, "Jet OLEDB:Database Password");
    if (password.empty()) password = std::string(passwordArg);
    std::string stored;
    if (StoredPasswordHash(s->db, source, stored) && !PasswordMatches(stored, password))
      Raise(kErrBadPassword, "Not a valid password.");
    sqlite3_exec(s->db, "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr);
    if (openMode == adModeShareExclusive) {
      sqlite3_busy_timeout(s->db, 0);
      sqlite3_exec(s->db, "PRAGMA locking_mode = EXCLUSIVE", nullptr, nullptr, nullptr);
      if (sqlite3_exec(s->db, s->readOnly ? "SELECT count(*) FROM sqlite_master" : "BEGIN EXCLUSIVE; COMMIT", nullptr, nullptr,
                       nullptr) != SQLITE_OK)
        Raise(kErrProvider, "Could not use '" + source + "'; file already in use.");
      sqlite3_busy_timeout(s->db, 5000);
      s->exclusive = true;
    }
  }
  RegisterFunctions(s->db);
  return s;
}

}  // namespace detail
}  // namespace qm::ado
