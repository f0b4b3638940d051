/*
 * Implements the SQL functions that translated Jet statements call inside SQLite, and registers
 * them on a connection. Arguments are read through ValueText and Num, which apply the runtime's
 * text and number rules, and results go back through the sqlite3_result calls. Several functions
 * serve two or three SQL names, and the user data pointer given at registration selects the
 * behaviour. RegisterFilterLike replaces the "like" function with a variant for recordset filters,
 * so on the same connection it must run after RegisterFunctions.
 */
#include "platform/ado/Session.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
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

// Integers are converted as 64-bit values, because a detour through double would lose digits above
// 2^53. NULL becomes "", so callers that must return NULL test for it first.
std::string ValueText(sqlite3_value* v) {
  switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER: return std::to_string(sqlite3_value_int64(v));
    case SQLITE_FLOAT: return CStr(sqlite3_value_double(v));
    case SQLITE_NULL: return {};
    default: return std::string(reinterpret_cast<const char*>(sqlite3_value_text(v)), sqlite3_value_bytes(v));
  }
}

void ResultText(sqlite3_context* c, const std::string& s) {
  // SQLITE_TRANSIENT makes SQLite take its own copy, which is needed because s is often a
  // temporary that ends with the call.
  sqlite3_result_text(c, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}

bool AnyNull(int n, sqlite3_value** a) {
  for (int i = 0; i < n; ++i)
    if (sqlite3_value_type(a[i]) == SQLITE_NULL) return true;
  return false;
}

double Num(sqlite3_value* v) {
  // Text is read by the runtime's Val, not by SQLite's own conversion. NULL gives 0.
  if (sqlite3_value_type(v) == SQLITE_TEXT) return Val(ValueText(v));
  return sqlite3_value_double(v);
}

// "&": NULL only when every operand is NULL; NULL operands count as "".
void FnCat(sqlite3_context* c, int n, sqlite3_value** a) {
  std::string s;
  // Tells an empty result from a NULL one: 'a' & NULL gives "a", NULL & '' gives "", and NULL &
  // NULL gives NULL.
  bool any = false;
  for (int i = 0; i < n; ++i) {
    const int type = sqlite3_value_type(a[i]);
    if (type == SQLITE_NULL) continue;
    any = true;
    // Texts are appended in place: this runs for every row of the bulk statements.
    if (type == SQLITE_TEXT)
      s.append(reinterpret_cast<const char*>(sqlite3_value_text(a[i])), static_cast<size_t>(sqlite3_value_bytes(a[i])));
    else s += ValueText(a[i]);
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
  // Each round steps back over UTF-8 continuation bytes (10xxxxxx) to the start of a character.
  // For "aé" and 1, pos goes from 3 to 2 to 1 and the result is "é". A count of 0 or less gives
  // "", one beyond the length the whole text.
  while (k > 0 && pos > 0) {
    --pos;
    while (pos > 0 && (static_cast<unsigned char>(s[pos]) & 0xC0) == 0x80) --pos;
    --k;
  }
  ResultText(c, s.substr(pos));
}

void FnFormat(sqlite3_context* c, int, sqlite3_value** a) {
  if (sqlite3_value_type(a[0]) == SQLITE_NULL) return sqlite3_result_null(c);
  std::string f = ValueText(a[1]);
  if (f.empty()) return ResultText(c, ValueText(a[0]));
  // Any date or time letter makes the whole pattern a date format, so this test must come before
  // the number patterns.
  if (f.find_first_of("ymdhnsYMDHNS") != std::string::npos) return ResultText(c, FormatDate(Num(a[0]), f));
  // number patterns "0", "0.00", "#,##0.0", "#": decimals after "."; thousands with ","
  double v = Num(a[0]);
  size_t dot = f.find('.');
  int decimals = 0;
  if (dot != std::string::npos)
    for (size_t i = dot + 1; i < f.size() && (f[i] == '0' || f[i] == '#'); ++i) ++decimals;
  // The digits are made from the absolute value so that grouping never meets a minus sign. -1234.5
  // with "#,##0.0" goes from "1234.5" to "1,234.5" to "-1,234.5".
  std::string s = FormatDecimals(std::fabs(v), decimals);
  const bool zero = s.find_first_not_of("0.") == std::string::npos;
  if (f.find(',') != std::string::npos) {
    size_t intEnd = s.find('.');
    if (intEnd == std::string::npos) intEnd = s.size();
    for (int i = static_cast<int>(intEnd) - 3; i > 0; i -= 3) s.insert(static_cast<size_t>(i), ",");
  }
  // A pattern without any "0" shows no leading zero: 0.5 with "#.##" gives ".50", and 0 with "#"
  // gives an empty text.
  if (f.find('0') == std::string::npos && s.rfind("0", 0) == 0 && (s.size() == 1 || s[1] == '.')) s.erase(0, 1);
  // A negative value whose shown digits are all zero gets no sign, so -0.004 with "0.00" is
  // "0.00".
  if (v < 0 && !zero) s = "-" + s;
  ResultText(c, s);
}

void FnClng(sqlite3_context* c, int n, sqlite3_value** a) {
  if (AnyNull(n, a)) return sqlite3_result_null(c);
  // Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
  sqlite3_result_int64(c, static_cast<int64_t>(RoundHalfEven(Num(a[0]))));
}
void FnInt(sqlite3_context* c, int n, sqlite3_value** a) {
  if (AnyNull(n, a)) return sqlite3_result_null(c);
  double v = Num(a[0]);
  // Serves qm_int with floor and qm_fix with trunc: -2.5 gives -3 and -2. Integers are passed back
  // unchanged below, which keeps their type and all their digits.
  double r = sqlite3_user_data(c) ? std::floor(v) : std::trunc(v);
  if (sqlite3_value_type(a[0]) == SQLITE_INTEGER) sqlite3_result_int64(c, sqlite3_value_int64(a[0]));
  else sqlite3_result_double(c, r);
}
// A value stored into a whole-number column: numbers rounded half to even, anything else kept.
void FnWhole(sqlite3_context* c, int, sqlite3_value** a) {
  // The numeric type also covers text that reads as a number, so '2.5' is rounded to 2 as well,
  // while 'abc' and NULL are kept.
  if (sqlite3_value_numeric_type(a[0]) == SQLITE_FLOAT)
    sqlite3_result_int64(c, static_cast<int64_t>(RoundHalfEven(sqlite3_value_double(a[0]))));
  else sqlite3_result_value(c, a[0]);
}
void FnVal(sqlite3_context* c, int, sqlite3_value** a) {
  if (sqlite3_value_type(a[0]) == SQLITE_NULL) return sqlite3_result_null(c);
  // A C++ exception must not unwind through SQLite's C code, so an Error from Val becomes an error
  // of the statement.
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
  // The whole part of the value is the day and the fraction the time of day. The clock is read
  // once, so both parts come from the same moment.
  sqlite3_result_double(c, what == 0 ? now : what == 1 ? std::floor(now) : now - std::floor(now));
}
void FnLike(sqlite3_context* c, int n, sqlite3_value** a) {
  // SQLite turns "x LIKE p" into like(p, x), so the pattern is the first argument. The escape
  // character of the three-argument form is not used.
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

// qm_splitpart(text, separator, i): part i (from 0) of text cut at every exact match of separator;
// NULL for a NULL text and beyond the last part. Lets one statement split a column into part columns.
void FnSplitPart(sqlite3_context* c, int, sqlite3_value** a) {
  if (AnyNull(3, a)) return sqlite3_result_null(c);
  const std::string text = ValueText(a[0]), sep = ValueText(a[1]);
  sqlite3_int64 i = sqlite3_value_int64(a[2]);
  if (i < 0) return sqlite3_result_null(c);
  size_t start = 0;
  // Each round moves start past one separator. For 'a;b;c', ';' and 1, start becomes 2, the next
  // separator is at 3 and the result is "b". An empty separator finds no match, so part 0 is the
  // whole text and later parts are NULL.
  for (; i > 0; --i) {
    const size_t at = sep.empty() ? std::string::npos : text.find(sep, start);
    if (at == std::string::npos) return sqlite3_result_null(c);
    start = at + sep.size();
  }
  const size_t end = sep.empty() ? std::string::npos : text.find(sep, start);
  ResultText(c, text.substr(start, end == std::string::npos ? std::string::npos : end - start));
}

// The deterministic flag promises SQLite equal results for equal arguments, which the clock
// functions cannot give. No destructor is registered, so data must be a static object or a plain
// number.
void Fn(sqlite3* db, const char* name, int args, void (*f)(sqlite3_context*, int, sqlite3_value**),
        void* data = nullptr, bool deterministic = true) {
  sqlite3_create_function_v2(db, name, args, SQLITE_UTF8 | (deterministic ? SQLITE_DETERMINISTIC : 0), data, f, nullptr,
                             nullptr, nullptr);
}

}  // namespace

void RegisterFunctions(sqlite3* db) {
  // A misspelt name must fail, not turn into a text literal.
  sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
  // Only the address matters: a non-null pointer selects the upper-case, floor and remainder
  // variants. It is static because SQLite keeps it as long as the connection.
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
  Fn(db, "qm_splitpart", 3, FnSplitPart);
  // The numbers 0, 1 and 2 are passed in place of pointers and must match the cases in FnNow.
  Fn(db, "qm_now", 0, FnNow, reinterpret_cast<void*>(0), false);
  Fn(db, "qm_date", 0, FnNow, reinterpret_cast<void*>(1), false);
  Fn(db, "qm_time", 0, FnNow, reinterpret_cast<void*>(2), false);
  // Replaces the function behind SQLite's LIKE operator on this connection, so plain LIKE in any
  // statement follows the runtime's Like rules.
  Fn(db, "like", 2, FnLike);
  Fn(db, "like", 3, FnLike);
}

void RegisterFilterLike(sqlite3* db) {
  static int percent = 1;
  Fn(db, "like", 2, FnLike, &percent);
  Fn(db, "like", 3, FnLike, &percent);
}

}  // namespace qm::ado::detail
