/*
 * Helpers the demo tests share: one starts a built program and waits for its exit code, the others
 * read a schema's SQLite file directly. Rows turns each result row into one line of text, and
 * TableRows and Value build on it, so tests compare strings instead of typed columns. SQL errors
 * come back as text in the result too, and so show up in a failed comparison.
 */
#include "tests/site/DemoSupport.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>

#include "platform/process/Process.h"
#include "platform/fs/Site.h"
#include "tests/support/TestEnv.h"

namespace demotest {

int RunProgram(const std::string& program, const std::vector<std::string>& args, const std::filesystem::path& console) {
  // Appends, so several runs can collect their output in one file; an empty path discards it.
  int fd = ::open(console.empty() ? "/dev/null" : console.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  qm::process::StartInfo si;
  si.program = qm::test::BinDir() / program;
  si.args = args;
  // Output and errors share one descriptor and land in the file in the order written.
  si.stdio = {qm::process::kNullDevice, fd, fd};
  qm::process::Pid pid = qm::process::Start(si);
  ::close(fd);
  return qm::process::Wait(pid);
}

std::vector<std::string> Rows(const std::filesystem::path& dbPath, const std::string& sql) {
  std::vector<std::string> out;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(dbPath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    // SQLite may hand out a handle even when opening fails, and it still has to be closed.
    sqlite3_close(db);
    return {"cannot open " + dbPath.string()};
  }
  sqlite3_stmt* st = nullptr;
  // The query becomes a subquery, so it must be a single SELECT without a closing semicolon.
  if (sqlite3_prepare_v2(db, ("SELECT * FROM (" + sql + ")").c_str(), -1, &st, nullptr) != SQLITE_OK) {
    out.push_back(std::string("error: ") + sqlite3_errmsg(db));
  } else {
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::string r;
      for (int i = 0; i < sqlite3_column_count(st); ++i) {
        if (i) r += "|";
        switch (sqlite3_column_type(st, i)) {
          case SQLITE_NULL: r += "NULL"; break;
          case SQLITE_INTEGER: r += std::to_string(sqlite3_column_int64(st, i)); break;
          case SQLITE_FLOAT: {
            char buf[32];
            // to_chars ignores the locale and writes the shortest text that reads back to the same
            // value. The f marks the type: 2.0 becomes f2, the integer 2 stays 2.
            auto res = std::to_chars(buf, buf + sizeof buf, sqlite3_column_double(st, i));
            r += 'f';
            r.append(buf, res.ptr);
            break;
          }
          default:
            r += '\'';
            r += reinterpret_cast<const char*>(sqlite3_column_text(st, i));
            r += '\'';
        }
      }
      out.push_back(r);
    }
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out;
}

std::vector<std::string> TableRows(const std::filesystem::path& db, const std::string& table) {
  std::vector<std::string> rows = Rows(db, "SELECT * FROM " + table);
  std::sort(rows.begin(), rows.end());
  return rows;
}

std::string Value(const std::filesystem::path& db, const std::string& sql) {
  std::vector<std::string> r = Rows(db, sql);
  if (r.empty()) return "";
  std::string v = r.front();
  // Strips the quotes Rows adds to text, so 'SRV2' gives SRV2 while numbers pass unchanged.
  if (v.size() >= 2 && v.front() == '\'' && v.back() == '\'') v = v.substr(1, v.size() - 2);
  return v;
}

std::filesystem::path SchemaDb(const std::string& schema) {
  std::string s = schema;
  // Schema files have lower-case names, so PD_Demo leads to pd_demo.db.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return qm::site::Root() / "ris" / "schemas" / (s + ".db");
}

}  // namespace demotest
