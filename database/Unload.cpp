/*
 * Analyses SELECT statements, writes unload requests, reads the catalogue text that comes back,
 * and exports server results as text tables. ParseSQL takes table and condition out of a
 * statement, RISUnloadSpec words a request from such parts, and RewriteSelect points the statement
 * at a data file. The two statement functions search an upper-case copy beside a mask of quoted
 * bytes, so keywords inside literals do not count. ADOUnloadAndParse is the way for Oracle and SQL
 * Server: it switches the schema, runs the statement and leaves a tab-delimited file with its
 * Schema.ini.
 */
#include "database/RISRead.h"

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "core/FileOperationModule.h"
#include "core/FileOperations.h"
#include "database/DBServerAdmin.h"
#include "database/DB_BASE.h"
#include "database/DumpToText.h"
#include "platform/ado/Recordset.h"
#include "platform/fs/Path.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Like.h"
#include "platform/runtime/Pump.h"
#include "platform/runtime/Text.h"

namespace qm::risread {
namespace {

// Bytes from 0x80 up count as letters, so a name with an accented character is not split in the
// middle.
bool IsWordChar(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return std::isalnum(u) || c == '_' || u >= 0x80;
}

// Marks the bytes inside single-quoted literals (the quotes included; '' inside a literal
// closes and opens it again, which marks the same bytes).
std::vector<bool> QuotedMask(const std::string& s) {
  // An unclosed quote marks everything up to the end of the text.
  std::vector<bool> mask(s.size());
  bool inside = false;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\'') {
      mask[i] = true;
      inside = !inside;
    } else {
      mask[i] = inside;
    }
  }
  return mask;
}

// First position at or after `from` where `word` (upper case) stands as a whole word in `upper`,
// outside quoted literals.
size_t FindWord(const std::string& upper, const std::vector<bool>& quoted, std::string_view word, size_t from = 0) {
  // `upper` and `quoted` must come from the same text, since one position is used in both. After a
  // miss the search moves on by one byte: in "VALID_FROM X FROM T" the first FROM fails on the "_"
  // before it and the second one is returned.
  for (size_t p = upper.find(word, from); p != std::string::npos; p = upper.find(word, p + 1)) {
    bool before = p == 0 || !IsWordChar(upper[p - 1]);
    bool after = p + word.size() >= upper.size() || !IsWordChar(upper[p + word.size()]);
    if (before && after && !quoted[p]) return p;
  }
  return std::string::npos;
}

// First `c` at or after `from` outside quoted literals.
size_t FindOutside(const std::string& s, const std::vector<bool>& quoted, char c, size_t from) {
  for (size_t p = s.find(c, from); p != std::string::npos; p = s.find(c, p + 1))
    if (!quoted[p]) return p;
  return std::string::npos;
}

// The FROM that names the table: a whole word followed by a blank.
size_t FindFrom(const std::string& upper, const std::vector<bool>& quoted) {
  // A FROM that ends the text or is followed by a line break or tab is passed over.
  for (size_t p = FindWord(upper, quoted, "FROM"); p != std::string::npos; p = FindWord(upper, quoted, "FROM", p + 1))
    if (p + 4 < upper.size() && upper[p + 4] == ' ') return p;
  return std::string::npos;
}

std::string Trimmed(std::string_view s) { return std::string(TrimSpaces(s)); }

// Number 75 goes with the "Path/File access error" text of Visual Basic.
[[noreturn]] void FileError(std::string_view what, std::string_view path) {
  throw Error(75, std::string(kAppTitle),
              "Path/File access error (" + std::string(what) + " '" + std::string(path) + "')");
}

}  // namespace

// Keys that differ only in case are one entry, so a later write under another spelling replaces
// the earlier value.
bool NoCaseLess::operator()(const std::string& a, const std::string& b) const { return LCase(a) < LCase(b); }

void ParseSQL(std::string_view SQL, std::string& Table, std::string& WhereClause) {
  // Both results are emptied before SQL is read, so SQL must not be a view of either string.
  Table.clear();
  WhereClause.clear();
  try {
    if (TrimSpaces(SQL).empty()) throw OwnError("", "SQL statement not defined");
    const std::string sql(SQL);
    const std::string upper = UCase(sql);
    const std::vector<bool> quoted = QuotedMask(upper);
    size_t p = FindFrom(upper, quoted);
    if (p == std::string::npos) throw OwnError("", "Table name not found in SQL statement");
    // Starts behind the first character of the name. In "select * from T where a=1" FROM stands at
    // 9, the search starts at 15 and stops there, and the cut from 13 to 15 gives " T", trimmed to
    // "T". A second blank after FROM is skipped in the same way.
    size_t e = sql.find(' ', p + 6);
    if (e == std::string::npos) e = sql.find(';', p + 5);
    if (e == std::string::npos) e = sql.size();
    std::string table = p + 4 < e ? Trimmed(std::string_view(sql).substr(p + 4, e - p - 4)) : "";
    if (table.empty()) throw OwnError("", "Table name not found in SQL statement");
    std::string where;
    if (size_t w = FindWord(upper, quoted, "WHERE"); w != std::string::npos) {
      size_t s = w + 5;
      // The clauses are tried in the order SQL demands, so the first one found is the one that
      // ends the condition. "where a=1 group by b order by c" gives "a=1". Only when none is there
      // does a semicolon outside quotes, or the end of the text, close it.
      size_t end = FindWord(upper, quoted, "GROUP", s);
      if (end == std::string::npos) end = FindWord(upper, quoted, "HAVING", s);
      if (end == std::string::npos) end = FindWord(upper, quoted, "ORDER", s);
      if (end == std::string::npos) end = FindOutside(sql, quoted, ';', s);
      if (end == std::string::npos) end = sql.size();
      where = Trimmed(std::string_view(sql).substr(s, end - s));
      // Unlike the keywords, these are looked for as plain substrings, so a column name or literal
      // containing UCASE empties the condition too.
      std::string uw = UCase(where);
      if (uw.find("UCASE") != std::string::npos || uw.find("LCASE") != std::string::npos ||
          where.find('"') != std::string::npos)
        where.clear();
    }
    // Handed over only when both parts are complete; the handler below makes sure a failure leaves
    // both empty.
    Table = std::move(table);
    WhereClause = std::move(where);
  } catch (...) {
    Table.clear();
    WhereClause.clear();
    throw CurrentError().Rethrown("CRIS::ParseSQL");
  }
}

std::string RewriteSelect(std::string_view SQL, std::string_view Table, std::string_view LoadFileName) {
  const std::string sql(SQL);
  const std::string upper = UCase(sql);
  const std::vector<bool> quoted = QuotedMask(upper);
  size_t p = FindFrom(upper, quoted);
  // Falls back to any FROM, such as one followed by a line break, and without one searches the
  // whole statement.
  if (p == std::string::npos) p = upper.find("FROM");
  // The table name after FROM, as a whole name: never letters of FROM itself or of a longer name.
  size_t from = p == std::string::npos ? 0 : p + 4;
  // An empty name would match everywhere and has no first or last character to test.
  if (Table.empty()) return sql;
  // The comparison respects case, and only the first match is replaced. "select T.a from T where
  // T.a=1" becomes "select T.a from FILE AS [T] where T.a=1", where the alias keeps the other
  // references to T valid.
  for (size_t t = sql.find(Table, from); t != std::string::npos; t = sql.find(Table, t + 1)) {
    // A name that itself begins with a non-word character, such as a bracket, needs no boundary in
    // front; the test behind the name works alike.
    bool before = t == 0 || !IsWordChar(sql[t - 1]) || !IsWordChar(Table.front());
    size_t end = t + Table.size();
    bool after = end >= sql.size() || !IsWordChar(sql[end]) || !IsWordChar(Table.back());
    if (before && after && !quoted[t])
      return sql.substr(0, t) + std::string(LoadFileName) + " AS [" + std::string(Table) + "]" + sql.substr(end);
  }
  return sql;
}

std::string RISUnloadSpec(std::string_view Schema, const std::vector<std::string>* TABLES,
                          const std::vector<std::string>* Conditions, int32_t RisUnloadFormat,
                          bool UnloadViewsIndexesGrants) {
  // `part` may carry conditions, while `list` holds bare names, which is what the index and grant
  // clauses take.
  std::string part, list;
  if (!TABLES) {
    part = list = "all";
  } else if (!Conditions) {
    part = list = JoinTexts(*TABLES, " ");
  } else {
    list = JoinTexts(*TABLES, " ");
    // Tables A and B with the conditions "x=1" and "" give: A where " x=1 " B. A condition list
    // shorter than the table list leaves the remaining tables unrestricted.
    for (size_t i = 0; i < TABLES->size(); ++i) {
      if (!TrimSpaces(part).empty()) part += " ";
      part += Trimmed((*TABLES)[i]);
      if (i < Conditions->size() && !TrimSpaces((*Conditions)[i]).empty())
        part += " where \" " + Trimmed((*Conditions)[i]) + " \"";
    }
  }
  // Format 0 asks for "var data", any other format for plain "data".
  std::string request = std::string(Schema) + " table with " + (RisUnloadFormat == 0 ? "var " : "") + "data " + part;
  if (UnloadViewsIndexesGrants) request += " view all index " + list + " grant " + list;
  return request;
}

std::vector<std::string> ReadUnloadTableNames(std::string_view text) {
  std::vector<std::string> names;
  for (size_t p = text.find("create table "); p != std::string_view::npos; p = text.find("create table ", p)) {
    // 13 is the length of "create table "; the name runs from there to the next blank.
    p += 13;
    size_t e = text.find(' ', p);
    std::string name = Trimmed(text.substr(p, e == std::string_view::npos ? std::string_view::npos : e - p));
    if (!name.empty()) names.push_back(std::move(name));
  }
  return names;
}

std::vector<std::string> ReadUnloadColumns(std::string_view text, std::string_view schema, std::string_view table,
                                           TextCache& columnCache) {
  std::vector<std::string> result;
  for (size_t p = text.find("create table "); p != std::string_view::npos; p = text.find("create table ", p)) {
    p += 13;
    size_t e = text.find(' ', p);
    std::string name = Trimmed(text.substr(p, e == std::string_view::npos ? std::string_view::npos : e - p));
    if (name.empty()) continue;
    // The definition must stand on the statement's own line; CR LF is preferred as its end, then a
    // lone LF, then the end of the text.
    size_t end = text.find("\r\n", p);
    if (end == std::string_view::npos) end = text.find('\n', p);
    if (end == std::string_view::npos) end = text.size();
    size_t open = text.find(" (", p);
    // The bracket was found on a later line or has nothing behind it, so this statement offers no
    // columns.
    if (open == std::string_view::npos || open + 2 >= end) continue;
    // Leaves out the last character of the line, the closing bracket: "create table t (a int, b
    // char(5))" yields "a int, b char(5)".
    std::string cols = Trimmed(text.substr(open + 2, end - 1 - (open + 2)));
    if (cols.empty()) continue;
    // Every table read is cached, not just the one asked for, so one unload can answer later
    // questions about the others.
    columnCache["k_" + std::string(schema) + "|" + name] = cols;
    // Splitting at comma and blank keeps a type such as "decimal(8,2)" whole, as its comma has no
    // blank behind it.
    if (name == table) result = SplitTexts(cols, ", ");
  }
  return result;
}

bool ListHoldsName(const std::vector<std::string>& list, std::string_view name) {
  // Zero bytes fence each entry, so "ab" is not found within "abc".
  const std::string nul(1, '\0');
  std::string hay = LCase(nul + JoinTexts(list, nul) + nul);
  return hay.find(nul + LCase(name) + nul) != std::string::npos;
}

std::string JoinTexts(const std::vector<std::string>& list, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < list.size(); ++i) {
    if (i) out += sep;
    out += list[i];
  }
  return out;
}

// A separator at the end yields a last empty entry: "a, " split at ", " gives "a" and "". `sep`
// must not be empty, or the loop would not advance.
std::vector<std::string> SplitTexts(std::string_view text, std::string_view sep) {
  std::vector<std::string> out;
  if (text.empty()) return out;
  size_t p = 0;
  for (size_t q; (q = text.find(sep, p)) != std::string_view::npos; p = q + sep.size())
    out.emplace_back(text.substr(p, q - p));
  out.emplace_back(text.substr(p));
  return out;
}

void SwitchSchema(ado::Connection& conn, int32_t kind, std::string_view Schema) {
  if (kind == 1) {
    // A blank schema leaves the Oracle session where it is.
    if (TrimSpaces(Schema).empty()) return;
    // A schema name cannot be passed as a quoted literal in this statement, so it is checked
    // before being joined in.
    CheckServerIdentifier(Schema);
    conn.Execute("ALTER SESSION SET CURRENT_SCHEMA = " + std::string(Schema), nullptr, ado::adOptionUnspecified);
  } else if (kind == 2) {
    // Impersonations nest in SQL Server, so the previous one is undone first; otherwise the new
    // login would be taken on from within the old one. A blank schema stops here, back in the
    // earlier context.
    conn.Execute("REVERT", nullptr, ado::adOptionUnspecified);
    if (!TrimSpaces(Schema).empty())
      conn.Execute("EXECUTE AS LOGIN = " + SQLString(Schema), nullptr, ado::adOptionUnspecified);
  }
}

std::string WithoutTrailingSemicolon(std::string_view SQL) {
  std::string s(SQL);
  size_t last = s.find_last_not_of(" \t\r\n");
  // Erases from the semicolon to the end, so blanks behind it go too: "select 1; " becomes "select
  // 1". Text without a final semicolon keeps its blanks.
  if (last != std::string::npos && s[last] == ';') s.erase(last);
  return s;
}

namespace {

// Gives the column type for Schema.ini. Types not listed become text: a defined size of 50 gives
// "char width 50", one of 255 or more gives "char width 240".
std::string ExportType(const ado::Field& f) {
  switch (static_cast<int>(f.Type())) {
    case ado::adSmallInt:
    case ado::adTinyInt:
    case ado::adUnsignedTinyInt:
    case 18: return "short";
    case ado::adInteger:
    case 19:
    case ado::adBigInt:
    case 21:
    case ado::adNumeric: return "long";
    case ado::adSingle:
    case ado::adDouble:
    case ado::adDecimal:
    case 139: return "double";
    case ado::adGUID: return "char width 38";
    default: {
      int32_t size = f.DefinedSize();
      return "char width " + std::to_string(size >= 255 ? 240 : size);
    }
  }
}

std::string ReplaceAllText(std::string s, std::string_view find, std::string_view with) {
  // Goes on behind the inserted text, so a replacement containing `find` is not replaced again.
  // `find` must not be empty.
  for (size_t p = s.find(find); p != std::string::npos; p = s.find(find, p + with.size()))
    s.replace(p, find.size(), with);
  return s;
}

// One non-NULL value in the text table's form: "" alone is the empty text, " alone one quote, a
// value with a line break is enclosed in quotes; inner quotes are doubled.
void AppendTextField(std::string& out, const std::string& text) {
  if (text.empty()) {
    out += "\"\"";
    return;
  }
  if (text == "\"") {
    out += '"';
    return;
  }
  // Only line breaks call for enclosing quotes: a"b is written as a""b without any around it.
  bool enclose = text.find_first_of("\r\n") != std::string::npos;
  if (enclose) out += '"';
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  if (enclose) out += '"';
}

}  // namespace

void ADOUnloadAndParse(ado::Connection& conn, int32_t kind, const std::string& workDir, std::string_view Schema,
                       std::string_view SQL, std::string& LoadFileName, std::string& SchemaFileName,
                       bool Replace32768With0) {
  std::string load, ini;
  std::ofstream out;
  RecordsetPtr rs;
  try {
    if (TrimSpaces(SQL).empty()) throw OwnError("", "SQL statement not defined");
    SwitchSchema(conn, kind, Schema);
    std::string sql = WithoutTrailingSemicolon(SQL);
    rs = std::make_shared<ado::Recordset>();
    // A client-side static cursor knows its row count, which is tested below.
    rs->SetCursorLocation(ado::adUseClient);
    rs->Open(sql, conn.shared_from_this(), ado::adOpenStatic, ado::adLockOptimistic, ado::adCmdText);
    load = workDir + GetTempBaseName() + ".txt";
    out.open(fs::ToHostPath(load), std::ios::binary | std::ios::trunc);
    if (!out) FileError("create", load);
    // MoveFirst fails on an empty recordset. With no rows the text file is still created, empty,
    // and Schema.ini still lists the columns.
    if (rs->RecordCount() != 0) {
      rs->MoveFirst();
      std::string block;
      for (size_t row = 1; !rs->Eof(); rs->MoveNext(), ++row) {
        bool loneQuoteLast = false;
        for (size_t i = 0; i < rs->FieldCount(); ++i) {
          if (i) block += '\t';
          ado::Variant v = rs->Fields(i).Value();
          // Reset for each field, so that after the loop it speaks for the last one only.
          loneQuoteLast = false;
          // NULL writes nothing between its tabs, whereas an empty text writes a pair of quotes;
          // that is how the two stay distinct in the file.
          if (v.IsNull() || v.IsEmpty()) continue;
          std::string text = Utf8ToCp1252(v.ToText());
          if (Replace32768With0) text = ReplaceAllText(std::move(text), "-32768", "0");
          AppendTextField(block, text);
          loneQuoteLast = text == "\"";
        }
        // A lone quote at the end of a line would open a quoted field; a trailing tab (an unlisted
        // field the reader skips) keeps it a quote.
        if (loneQuoteLast) block += '\t';
        block += "\r\n";
        // Writing every 10000 rows bounds the memory used for text and lets the program pump; the
        // remainder follows after the loop.
        if (row % 10000 == 0) {
          out.write(block.data(), static_cast<std::streamsize>(block.size()));
          if (!out) FileError("write", load);
          block.clear();
          Pump();
        }
      }
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
      if (!out) FileError("write", load);
    }
    // The data must be out before the stream is used again for Schema.ini, and a failed flush
    // shows only here.
    out.close();
    if (!out) FileError("write", load);
    // The name is fixed, so a further export into the same folder replaces this section file.
    ini = workDir + "Schema.ini";
    std::string text =
        "[" + GetFileName(load) + "]\r\nColNameHeader=False\r\nFormat=TabDelimited\r\nCharacterSet=ANSI\r\n";
    for (size_t i = 0; i < rs->FieldCount(); ++i) {
      ado::Field f = rs->Fields(i);
      // Columns are listed in recordset order, the order in which the rows were written.
      text += "Col" + std::to_string(i + 1) + "=" + Utf8ToCp1252(LCase(f.Name())) + " " + ExportType(f) + "\r\n";
    }
    out.open(fs::ToHostPath(ini), std::ios::binary | std::ios::trunc);
    if (!out) FileError("create", ini);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    if (!out) FileError("write", ini);
    ResetRecordset(rs, false);
    // The caller's paths are set last, once both files are complete.
    LoadFileName = load;
    SchemaFileName = ini;
  } catch (...) {
    // Fetched before the cleanup so that the steps below cannot disturb it.
    Error e = CurrentError();
    // Windows does not delete a file that this stream still holds open.
    if (out.is_open()) out.close();
    ResetRecordset(rs, false);
    DeleteFileA(ini, false);
    DeleteFileA(load, false);
    LoadFileName.clear();
    SchemaFileName.clear();
    std::string d = e.Description();
    // Line feeds are taken out of the description; the error number stays as it was.
    std::erase(d, '\n');
    throw Error(e.Number(), e.Rethrown("CRIS::ADOUnloadAndParse").Source(), d);
  }
}

}  // namespace qm::risread
