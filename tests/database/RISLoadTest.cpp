/*
 * Runs CRIS::RISLoad on hand-written dump files and checks the outcome in two places: the rows
 * that reach the schema's SQLite file and the text of the load log. Batch prepares schemas and
 * tables through risbatch, DumpFile puts a dump into a scratch folder, Tools supplies the CRIS
 * object that loads it, and Rows reads the result back without going through CRIS. The tests that
 * load rows use schema names of their own, so none of them counts rows left by another. Successful
 * and failed loads alike are expected to leave the CRIS work folder empty.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>

#include "core/ExecA.h"
#include "core/FileOperationModule.h"
#include "core/FileOperations.h"
#include "core/LOGModule.h"
#include "database/CRIS.h"
#include "platform/fs/Path.h"
#include "platform/runtime/Error.h"
#include "tests/support/Raised.h"
#include "tests/support/TestEnv.h"

namespace qm {
namespace {

namespace sfs = std::filesystem;
using Names = std::vector<std::string>;

using test::Failure;

std::string Win(const sfs::path& p) { return fs::ToWindowsPath(p); }

// A missing tool output is given up quickly.
struct ShortWaits {
  // The timeout is a global, so it has to be put back for whatever runs next; the destructor
  // restores the default constant, not the value found here.
  ShortWaits() { gIsFileExistsATimeoutMs = 300; }
  ~ShortWaits() { gIsFileExistsATimeoutMs = kIsFileExistsATimeoutMs; }
};

// The database access object on the built RIS tools.
struct Tools {
  // Declared before cris, so the short timeout already holds while the CRIS object is built and
  // still holds while it is destroyed.
  ShortWaits waits;
  CRIS cris;
  Tools() { cris.SetUseRIS(Win(test::BinDir())); }
  bool WorkEmpty() { return sfs::is_empty(fs::ToHostPath(cris.GetTempDir())); }
};

// Runs risbatch on the statements (schemas and tables of the test).
void Batch(const std::string& statements) {
  // The statements must end with a complete line, because the commit and quit lines are appended
  // directly behind them.
  sfs::path dir = test::MakeScratchDir("batch");
  test::WriteFile(dir / "in.txt", statements + "commit;\r\nquit;\r\n");
  int32_t pid = 0;
  ExecA(AddQuotes(Win(test::BinDir()) + "\\risbatch.exe") + " -i " + AddQuotes(Win(dir / "in.txt")) + " -o " +
            AddQuotes(Win(dir / "out.txt")),
        "", 0, Win(dir), pid, true);
  // A fatal assertion inside a helper leaves only the helper: after a failed batch the calling
  // test still runs on.
  ASSERT_EQ(test::ReadFile(dir / "out.txt").find("RIS Error:"), std::string::npos) << test::ReadFile(dir / "out.txt");
}

// Rows of a schema's table, "|" between values, NULL as ~.
Names Rows(const std::string& schema, const std::string& sql) {
  // A schema file that cannot be opened, or a statement that cannot be prepared, gives an empty
  // list. A count(*) on an existing table gives one row, even if it is "0", so an empty result for
  // it means the table is not there.
  Names out;
  sqlite3* db = nullptr;
  sqlite3_open_v2((test::SiteDir() / "ris" / "schemas" / (schema + ".db")).c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::string r;
      for (int i = 0; i < sqlite3_column_count(st); ++i) {
        // SQLite returns a null pointer for NULL, which must be caught before the std::string is
        // built; an empty text stays distinct from "~".
        const unsigned char* v = sqlite3_column_text(st, i);
        r += (i ? "|" : "") + std::string(v ? reinterpret_cast<const char*>(v) : "~");
      }
      out.push_back(r);
    }
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out;
}

// Builds one table block of a dump, from the create line to the end marker. The rows must bring
// their own line ends; empty rows give a table without data.
std::string Table(const std::string& name, const std::string& rows) {
  return "create table " + name + " (id int, name char(5))\r\ninsert into " + name +
         " (id, name) values (?, ?)\r\n***variable*** id name \r\n" + rows + "***RIS*** End of Table ***RIS***\r\n";
}

// Members are initialised in the order they are declared, so dir must stay first: path and log are
// built from it. Both are Windows paths for RISLoad, while the test itself reads and writes
// through dir.
struct DumpFile {
  sfs::path dir = test::MakeScratchDir("load");
  std::string path = Win(dir) + "\\d.dmp";
  std::string log = Win(dir) + "\\load.log";
  explicit DumpFile(const std::string& text) { test::WriteFile(dir / "d.dmp", text); }
  std::string Log() const { return test::ReadFile(dir / "load.log"); }
};

TEST(RISLoad, ClearLoadReportsRejectedRowsAndLoadsTheOthers) {
  Batch(
      "create schema pd_l1;\r\ndefault schema pd_l1;\r\ncreate table t1 (id int, name char(5));\r\n"
      "insert into t1 values (99, 'old');\r\n");
  Tools t;
  // Row 2 is too long for char(5), row 3 has no number where one belongs.
  std::string bad2 = "2 'toolong' ", bad3 = "'x' 'a' ";
  DumpFile d("default schema pd_l1\r\n" + Table("t1", "1 'O''B' \r\n" + bad2 + "\r\n" + bad3 + "\r\n4   \r\n") +
             "***RIS*** End of Schema ***RIS***\r\n");
  // Leaves an old log in place, to show that the load replaces a named output file instead of
  // adding to it.
  test::WriteFile(d.dir / "load.log", "from an earlier run\r\n");
  t.cris.RISLoad(d.path, std::nullopt, 0, "", d.log);
  // Row 99 is gone because mode 0 clears the table first. The doubled quote of row 1 arrives as
  // one, and row 4, which ends after its number, gets NULL for the name.
  EXPECT_EQ(Rows("pd_l1", "SELECT id, name FROM t1 ORDER BY id"), (Names{"1|O'B", "4|~"}));
  std::string log = d.Log();
  EXPECT_EQ(log.find("earlier run"), std::string::npos);
  // The heading lines are 120 characters wide: 50 + 21 + 49 here and 50 + 19 + 51 for the end
  // line.
  std::string begin = std::string(50, '*') + "Begin of RIS bad file" + std::string(49, '*');
  std::string end = std::string(50, '*') + "End of RIS bad file" + std::string(51, '*');
  EXPECT_EQ(begin.size(), 120u);
  EXPECT_EQ(end.size(), 120u);
  size_t at = log.find(begin);
  ASSERT_NE(at, std::string::npos) << log;
  // Compares up to the end of the log, so nothing may follow the block. The rejected rows must
  // appear unchanged, trailing blank included, in dump order and with an empty line before the end
  // line.
  EXPECT_EQ(log.substr(at), begin + "\r\n" + bad2 + "\r\n" + bad3 + "\r\n\r\n" + end + "\r\n");
  EXPECT_TRUE(t.WorkEmpty());
}

TEST(RISLoad, RejectedRowsWithoutOutputFileStillLoadTheRest) {
  Batch("create schema pd_l2;\r\n");
  Tools t;
  DumpFile d("default schema pd_l2\r\n" + Table("t1", "1 'a' \r\n2 'toolong' \r\n") +
             "***RIS*** End of Schema ***RIS***\r\n");
  // Has to run before the load, since the rejected row is later looked up in the file that
  // GetLOGFilePath names.
  InitLOGFile("RIS load test", "risload", "");
  t.cris.RISLoad(d.path);
  EXPECT_EQ(Rows("pd_l2", "SELECT id FROM t1"), Names{"1"});
  // Nobody named an output file: the rejected row is in the run's log.
  EXPECT_NE(test::ReadFile(fs::ToHostPath(GetLOGFilePath())).find("2 'toolong' "), std::string::npos);
  EXPECT_TRUE(t.WorkEmpty());
}

TEST(RISLoad, SchemaLineRewriteTouchesOnlyTheHeading) {
  Batch("create schema pd_l3;\r\ncreate schema pd_l3b;\r\n");
  Tools t;
  // A row that looks like a schema line, in a later block, with a lone CR and LF-only line ends.
  std::string rows;
  // Thirty rows put some distance between the heading and the row that imitates it.
  for (int i = 1; i <= 30; ++i) rows += std::to_string(i) + " 'r" + std::to_string(i) + "' \n";
  rows += "31 'default schema x\rcreate schema y' \n";
  std::string name =
      "create table t1 (id int, name char(40))\ninsert into t1 (id, name) values (?, ?)\n***variable*** id name \n";
  DumpFile d("default schema pd_l3\n" + name + rows +
             "***RIS*** End of Table ***RIS***\n***RIS*** End of Schema ***RIS***\n");
  // The new schema name is passed with blanks around it and must still lead to pd_l3b.
  t.cris.RISLoad(d.path, Names{"t1"}, 0, "  pd_l3b  ", d.log);
  EXPECT_EQ(Rows("pd_l3b", "SELECT count(*) FROM t1"), Names{"31"}) << d.Log();
  EXPECT_EQ(Rows("pd_l3b", "SELECT name FROM t1 WHERE id = 31"), Names{"default schema x\rcreate schema y"});
  // Empty, not "0": t1 was never created in the schema that the dump itself names.
  EXPECT_TRUE(Rows("pd_l3", "SELECT count(*) FROM t1").empty());

  // A "create schema" line names an existing schema: the load goes there.
  DumpFile c("CREATE SCHEMA pd_l3 on database (sqlite)\r\n" + Table("t2", "5 'e' \r\n") +
             "***RIS*** End of Schema ***RIS***\r\n");
  t.cris.RISLoad(c.path);
  EXPECT_EQ(Rows("pd_l3", "SELECT id, name FROM t2"), Names{"5|e"});
}

TEST(RISLoad, Modes) {
  Batch(
      "create schema pd_l4;\r\ndefault schema pd_l4;\r\ncreate table t1 (id int, name char(5));\r\n"
      "insert into t1 values (7, 'old');\r\n");
  Tools t;
  DumpFile d("default schema pd_l4\r\n" + Table("t1", "1 'a' \r\n") + "***RIS*** End of Schema ***RIS***\r\n");
  t.cris.RISLoad(d.path, std::nullopt, 2);  // append
  // Row 7 was there before and row 1 comes from the dump; the clear that follows leaves only row
  // 1.
  EXPECT_EQ(Rows("pd_l4", "SELECT id FROM t1 ORDER BY id"), (Names{"1", "7"}));
  t.cris.RISLoad(d.path, std::nullopt, 0);  // clear
  EXPECT_EQ(Rows("pd_l4", "SELECT id FROM t1"), Names{"1"});
  Error e = Failure([&] { t.cris.RISLoad(d.path, std::nullopt, 1, "", d.log); });  // new: the table exists
  EXPECT_NE(e.Description().find("RIS_E_DUP_RELATION"), std::string::npos) << e.Description();
  EXPECT_EQ(e.Source(), "CRIS::RISLoad:13");
  EXPECT_NE(d.Log().find("RIS Error:"), std::string::npos);  // a named output file stays
  EXPECT_TRUE(t.WorkEmpty());
}

TEST(RISLoad, Failures) {
  Tools t;
  sfs::path dir = test::MakeScratchDir("loadfail");
  std::string end = "***RIS*** End of Schema ***RIS***\r\n";
  struct Case {
    // An empty dump text means that no file is written and the path points to none.dmp; "-" means
    // that a file of zero length is written.
    std::string name, dump, newSchema;
    Names tables;
    std::string description;
  } cases[] = {
      {"no dump", "", "", {}, "RIS dump file: '%0%' not exists|||" + Win(dir) + "\\none.dmp"},
      {"empty dump", "-", "", {}, "Schema name not found"},
      {"empty dump, new schema", "-", "pd_x", {}, "Schema name not found"},
      {"no schema line, new schema", Table("t1", "") + end, "pd_x", {}, "Schema name not found"},
      {"schema line not first", Table("t1", "") + "default schema pd_x\r\n" + end, "", {}, "Schema name not found"},
      {"unknown schema", "default schema pd_nowhere\r\n" + Table("t1", "") + end, "", {}, "RIS_E_UNKNOWN_SCHEMA"},
      {"table name", "default schema pd_x\r\n" + end, "", {"t1 view all"}, "|||Table|||t1 view all"},
      {"schema name", "default schema pd_x\r\n" + end, "pd_x; drop", {}, "|||Schema|||pd_x; drop"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = Win(dir) + "\\none.dmp";
    if (!c.dump.empty()) {
      path = Win(dir) + "\\d.dmp";
      test::WriteFile(dir / "d.dmp", c.dump == "-" ? "" : c.dump);
    }
    // A case without tables passes no list at all, which is different from passing an empty one.
    std::optional<Names> tables;
    if (!c.tables.empty()) tables = c.tables;
    Error e = Failure([&] { t.cris.RISLoad(path, tables, 0, c.newSchema); });
    EXPECT_EQ(e.Number(), 1);
    EXPECT_NE(e.Description().find(c.description), std::string::npos) << e.Description();
    // With start position 0, rfind works as a "starts with" test. The number after the colon is
    // left open, as the cases need not fail at the same step.
    EXPECT_EQ(e.Source().rfind("CRIS::RISLoad:", 0), 0u) << e.Source();
    EXPECT_TRUE(t.WorkEmpty());
  }
}

}  // namespace
}  // namespace qm
