// risunlod -m w -o DUMP -f SPECFILE
// risunlod -m w -o DUMP -s SCHEMA table all|NAME...
// Writes tables of a schema into a RIS dump. The request (the file's one line, or the
// words after -s) reads:
//   SCHEMA table [with [var] data] all | NAME [where "CONDITION"] ...
//          [view all|NAME...] [index all|NAME...] [grant all|NAME...]
// "var" asks for the variable layout, else the fixed one; without "with data" only the table
// definitions are written. A condition is one read-only SQL expression on the table's rows; a
// sub-select inside it may read that table or nothing (constants) and only picks rows.
#include <cctype>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>

#include "platform/ris/Dump.h"
#include "platform/runtime/HelpRequest.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Text.h"
#include "standins/ris/common/Tool.h"

using namespace qm::ristool;
namespace ris = qm::ris;

namespace {

// Words separated by blanks; a double-quoted part is one word without its quotes.
std::vector<std::string> Tokens(const std::string& text) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) ++i;
    if (i >= text.size()) break;
    if (text[i] == '"') {
      size_t e = text.find('"', i + 1);
      if (e == std::string::npos) throw RisError("RIS_E_SYNTAX_ERROR", "Unpaired double quote in the unload request");
      std::string word(1, '"');  // marked as quoted
      word.append(text, i + 1, e - i - 1);
      out.push_back(std::move(word));
      i = e + 1;
    } else {
      size_t b = i;
      while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '\r' && text[i] != '\n') ++i;
      out.push_back(text.substr(b, i - b));
    }
  }
  return out;
}

struct UnloadRequest {
  std::string schema;
  bool data = false, variable = false;
  bool allTables = false;
  std::vector<std::pair<std::string, std::string>> tables;  // name, condition
  bool views = false, allViews = false;
  std::vector<std::string> viewNames;
  bool allIndexes = false, allGrants = false;
  std::vector<std::string> indexTables, grantTables;
};

UnloadRequest ParseRequest(const std::vector<std::string>& t) {
  UnloadRequest s;
  size_t i = 0;
  auto word = [&](size_t k) { return k < t.size() ? LCase(t[k]) : std::string(); };
  if (t.empty()) throw RisError("RIS_E_SYNTAX_ERROR", "Empty unload request");
  s.schema = t[i++];
  CheckName(s.schema, "Schema");
  if (word(i) != "table")
    throw RisError("RIS_E_SYNTAX_ERROR", "The unload request needs \"table\" after the schema name");
  ++i;
  if (word(i) == "with") {
    ++i;
    if (word(i) == "var") s.variable = true, ++i;
    if (word(i) != "data") throw RisError("RIS_E_SYNTAX_ERROR", "\"with\" must be followed by \"data\"");
    ++i;
    s.data = true;
  }
  auto keyword = [](const std::string& w) { return w == "view" || w == "index" || w == "grant"; };
  while (i < t.size() && !keyword(word(i))) {
    if (word(i) == "all") {
      s.allTables = true;
      ++i;
      continue;
    }
    std::string name = t[i++];
    CheckName(name, "Table");
    std::string cond;
    if (word(i) == "where") {
      ++i;
      if (i >= t.size() || t[i].empty() || t[i][0] != '"')
        throw RisError("RIS_E_SYNTAX_ERROR", "\"where\" must be followed by a condition in double quotes");
      cond = t[i++].substr(1);
    }
    s.tables.emplace_back(name, cond);
  }
  while (i < t.size()) {
    std::string k = word(i++);
    std::vector<std::string> names;
    bool all = false;
    while (i < t.size() && !keyword(word(i))) {
      if (word(i) == "all") all = true;
      else {
        CheckName(t[i], k == "view" ? "View" : "Table");
        names.push_back(t[i]);
      }
      ++i;
    }
    if (k == "view") s.views = true, s.allViews = all, s.viewNames = names;
    else if (k == "index") s.allIndexes = all, s.indexTables = names;
    else if (k == "grant") s.allGrants = all, s.grantTables = names;
    else throw RisError("RIS_E_SYNTAX_ERROR", "Unexpected word \"" + k + "\" in the unload request");
  }
  return s;
}

bool IsWordByte(char c) {
  const auto u = static_cast<unsigned char>(c);
  return std::isalnum(u) || c == '_' || c == '$' || u >= 0x80;
}

// The shape of a condition that stands alone between parentheses: outside quotes no ";", no
// comment and no compound select, and its parentheses pair up within it, so that nothing of it
// can close the parentheses around it and go on after them.
bool IsOneExpression(std::string_view cond) {
  int depth = 0;
  size_t i = 0;
  while (i < cond.size()) {
    const char c = cond[i];
    if (c == '\'' || c == '"' || c == '`' || c == '[') {
      const char close = c == '[' ? ']' : c;
      size_t j = i + 1;
      while (true) {
        j = cond.find(close, j);
        if (j == std::string_view::npos) return false;
        if (close == ']' || j + 1 >= cond.size() || cond[j + 1] != close) break;
        j += 2;  // a doubled quote stands for itself
      }
      i = j + 1;
    } else if (c == ';' || cond.substr(i, 2) == "--" || cond.substr(i, 2) == "/*") {
      return false;
    } else if (c == '(' || c == ')') {
      depth += c == '(' ? 1 : -1;
      if (depth < 0) return false;
      ++i;
    } else if (IsWordByte(c)) {
      size_t e = i;
      while (e < cond.size() && IsWordByte(cond[e])) ++e;
      const std::string word = LCase(std::string(cond.substr(i, e - i)));
      if (word == "union" || word == "intersect" || word == "except") return false;
      i = e;
    } else {
      ++i;
    }
  }
  return depth == 0;
}

std::string OneLine(std::string s) {
  for (char& c : s)
    if (c == '\r' || c == '\n' || c == '\t') c = ' ';
  return s;
}

// The value of column i into `v`, whose text keeps its room from row to row.
void ReadValue(sqlite3_stmt* st, int i, ris::Value& v) {
  char buf[64];
  std::string_view text;
  switch (sqlite3_column_type(st, i)) {
    case SQLITE_NULL: v.reset(); return;
    case SQLITE_INTEGER:
      text = std::string_view(
          buf, static_cast<size_t>(std::to_chars(buf, buf + sizeof buf, sqlite3_column_int64(st, i)).ptr - buf));
      break;
    case SQLITE_FLOAT:
      text = std::string_view(
          buf, static_cast<size_t>(std::to_chars(buf, buf + sizeof buf, sqlite3_column_double(st, i)).ptr - buf));
      break;
    default: {
      const char* p = reinterpret_cast<const char*>(sqlite3_column_blob(st, i));
      text = std::string_view(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(st, i)));
    }
  }
  if (!v) v.emplace();
  v->assign(text);
}

std::vector<std::string> SqlOf(Db& db, const std::string& type, const std::string& table) {
  std::vector<std::string> out;
  sqlite3_stmt* st = nullptr;
  std::string sql = "SELECT sql FROM sqlite_master WHERE type = ? AND sql IS NOT NULL" +
                    std::string(table.empty() ? "" : " AND lower(tbl_name) = lower(?)") + " ORDER BY rowid";
  if (sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &st, nullptr) != SQLITE_OK) ThrowSqlite(db.get());
  sqlite3_bind_text(st, 1, type.c_str(), -1, SQLITE_TRANSIENT);
  if (!table.empty()) sqlite3_bind_text(st, 2, table.c_str(), -1, SQLITE_TRANSIENT);
  while (sqlite3_step(st) == SQLITE_ROW)
    out.push_back(OneLine(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))));
  sqlite3_finalize(st);
  return out;
}

struct Unloader {
  Db& db;
  Output& out;
  long rowsOf = 0;

  // The statement that reads the table's rows. The condition stands between parentheses; one that
  // reads another table or the catalogue, or that is more than one expression, is refused.
  sqlite3_stmt* PrepareRows(const std::string& name, const std::string& cond) {
    const std::string from = "SELECT * FROM \"" + name + "\"";
    sqlite3_stmt* st = nullptr;
    if (qm::TrimSpaces(cond).empty()) {
      if (sqlite3_prepare_v2(db.get(), from.c_str(), -1, &st, nullptr) != SQLITE_OK)
        ThrowSqlite(db.get(), "Table " + name);
      return st;
    }
    const bool shape = IsOneExpression(cond);
    const std::string wrapped = from + " WHERE (" + cond + ")";
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v2(db.get(), wrapped.c_str(), -1, &st, &tail);
    if (rc == SQLITE_OK && shape && qm::TrimSpaces(tail ? tail : "").empty()) return st;
    sqlite3_finalize(st);
    const std::string message = sqlite3_errmsg(db.get());
    bool auth = rc != SQLITE_OK && sqlite3_errcode(db.get()) == SQLITE_AUTH;
    // The condition as it stands tells a read of another table, or an expression that goes on
    // (ORDER BY, LIMIT ...), from a plain mistake.
    sqlite3_stmt* bare = nullptr;
    const int bareRc = sqlite3_prepare_v2(db.get(), (from + " WHERE " + cond).c_str(), -1, &bare, nullptr);
    auth = auth || (bareRc != SQLITE_OK && sqlite3_errcode(db.get()) == SQLITE_AUTH);
    sqlite3_finalize(bare);
    if (auth)
      throw RisError("RIS_E_SYNTAX_ERROR", "Table " + name + ": the condition may read only the rows of this table");
    if (!shape || rc == SQLITE_OK || bareRc == SQLITE_OK)
      throw RisError("RIS_E_SYNTAX_ERROR", "Table " + name + ": the condition must be one expression");
    throw RisError(CodeFor(message), "Table " + name + ": " + message);
  }

  void Table(ris::DumpWriter& w, const std::string& name, const std::string& cond, const UnloadRequest& s) {
    std::vector<ris::Column> cols;
    for (const auto& c : TableColumns(db, name)) cols.push_back({c.name, c.type, c.name + " " + c.type});
    long count = 0;
    w.Table(name, cols, s.variable ? ris::Layout::Variable : ris::Layout::Fixed,
            [&](const ris::DumpWriter::RowSink& sink) {
              if (!s.data) return;
              // The condition reads this table's rows and nothing else: no other table, no catalogue.
              db.ReadOnly(true, name);
              sqlite3_stmt* st = nullptr;
              try {
                st = PrepareRows(name, cond);
              } catch (...) {
                db.ReadOnly(false);
                throw;
              }
              int rc;
              count = 0;
              try {
                ris::Row row(static_cast<size_t>(sqlite3_column_count(st)));
                while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
                  for (size_t i = 0; i < row.size(); ++i) ReadValue(st, static_cast<int>(i), row[i]);
                  sink(row);  // raises for a value no dump can carry
                  ++count;
                }
              } catch (...) {
                sqlite3_finalize(st);
                db.ReadOnly(false);
                throw;
              }
              sqlite3_finalize(st);
              db.ReadOnly(false);
              if (rc != SQLITE_DONE) ThrowSqlite(db.get(), "Table " + name);
            });
    out.Line("Table " + name + ": " + (s.data ? std::to_string(count) + " row(s) unloaded." : "definition unloaded."));
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (qm::IsHelpRequest(argc, argv)) {
    std::printf(
        "usage: risunlod -m w -o DUMP -f REQUESTFILE\n"
        "       risunlod -m w -o DUMP -s SCHEMA table [with [var] data] all|NAME [where \"CONDITION\"] ...\n"
        "                [view all|NAME...] [index all|NAME...] [grant all|NAME...]\n"
        "Writes tables of a schema into a RIS dump. Exit code 1 after an error.\n");
    return 0;
  }
  std::string dump, requestFile;
  std::vector<std::string> words;
  bool fromArgs = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (fromArgs) words.push_back(a);
    else if (a == "-m" && i + 1 < argc) ++i;
    else if (a == "-o" && i + 1 < argc) dump = argv[++i];
    else if (a == "-f" && i + 1 < argc) requestFile = argv[++i];
    else if (a == "-s") fromArgs = true;
    else words.push_back(a);
  }
  Output out;
  out.Line("risunlod: RIS unload utility");
  int rc = 0;
  if (StartFault("risunlod", out, rc)) return out.Flush() ? rc : 1;
  std::filesystem::path dumpHost;
  bool wrote = false;
  try {
    if (dump.empty()) throw RisError("RIS_E_NO_OUTPUT", "No dump file given (-o FILE)");
    if (!requestFile.empty()) {
      std::ifstream in(HostPath(requestFile), std::ios::binary);
      if (!in) throw RisError("RIS_E_OPEN_INPUT", "The unload request " + requestFile + " cannot be read");
      words = Tokens(qm::Cp1252ToUtf8(std::string(std::istreambuf_iterator<char>(in), {})));
    } else if (!fromArgs) {
      throw RisError("RIS_E_SYNTAX_ERROR", "Give -f SPECFILE or -s SCHEMA table ...");
    } else {
      // On the command line the word after "where" is the condition, with or without its quotes.
      for (size_t k = 1; k < words.size(); ++k) {
        if (LCase(words[k - 1]) != "where") continue;
        std::string& w = words[k];
        if (w.size() >= 2 && w.front() == '"' && w.back() == '"') w = w.substr(1, w.size() - 2);
        w.insert(w.begin(), '"');
      }
    }
    UnloadRequest s = ParseRequest(words);
    Db db(s.schema);
    std::vector<std::pair<std::string, std::string>> tables = s.tables;
    if (s.allTables)
      for (const auto& t : Tables(db)) tables.emplace_back(t, "");
    for (const auto& t : tables)
      if (!TableExists(db, t.first))
        throw RisError("RIS_E_UNKNOWN_RELATION", "Table " + t.first + " does not exist in schema " + s.schema);

    dumpHost = HostPath(dump);
    qm::fs::WriterLock lock(dumpHost, qm::fs::WriterLock::Open::Truncate);
    wrote = true;
    std::ofstream file(dumpHost, std::ios::binary | std::ios::trunc);
    if (!file) throw RisError("RIS_E_OPEN_OUTPUT", "The dump file " + dump + " cannot be written");
    ris::DumpWriter w(file);
    w.Line("create schema " + LCase(s.schema));
    Unloader u{db, out};
    for (const auto& t : tables) u.Table(w, t.first, t.second, s);
    if (s.views) {
      for (const auto& v : SqlOf(db, "view", "")) {
        bool take = s.allViews;
        std::vector<std::string> vw = Tokens(LCase(v));
        for (const auto& n : s.viewNames) take = take || (vw.size() > 2 && vw[2] == LCase(n));
        if (take) w.Line(v);
      }
    }
    auto listed = [&](bool all, const std::vector<std::string>& names, const std::string& t) {
      if (all) return true;
      for (const auto& n : names)
        if (LCase(n) == LCase(t)) return true;
      return false;
    };
    for (const auto& t : tables)
      if (listed(s.allIndexes, s.indexTables, t.first))
        for (const auto& i : SqlOf(db, "index", t.first)) w.Line(i);
    for (const auto& t : tables)
      if (listed(s.allGrants, s.grantTables, t.first))
        for (const auto& [priv, grantee] : Grants(db, t.first))
          w.Line("grant " + priv + " on " + t.first + " to " + grantee);
    w.EndSchema();
    file.flush();
    if (!file) throw RisError("RIS_E_WRITE_OUTPUT", "The dump file " + dump + " cannot be written");
    out.Line("Unload of schema " + LCase(s.schema) + " finished: " + std::to_string(tables.size()) + " table(s).");
  } catch (const RisError& e) {
    out.Error(e.code, e.what());
    rc = 1;
  } catch (const ris::BadValue& e) {
    out.Error("RIS_E_INVALID_VALUE", e.what());
    rc = 1;
  } catch (const std::exception& e) {
    out.Error("RIS_E_INTERNAL", e.what());
    rc = 1;
  }
  if (rc && wrote) {
    std::error_code ec;
    std::filesystem::remove(dumpHost, ec);
  }
  if (!out.Flush()) rc = 1;
  return rc;
}
