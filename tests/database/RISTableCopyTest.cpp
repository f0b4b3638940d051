/*
 * Tests copying RIS tables under new names on three levels: RenameDumpTables as a plain text
 * rewrite of a dump, the free function RISTableCopy with an unload step supplied by the test, and
 * the CRIS method of the same name. A copy unloads the source tables to a dump file, and the rows
 * then arrive in the destination schema under the new names. Results are read straight from the
 * SQLite files, so an error in the copying code cannot hide itself in the check. Failing unloads
 * must leave both the destination and the work folder untouched.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "core/ExecA.h"
#include "core/FileOperationModule.h"
#include "core/FileOperations.h"
#include "core/Folders.h"
#include "database/CRIS.h"
#include "database/RISWrite.h"
#include "platform/fs/Path.h"
#include "tests/support/Raised.h"
#include "tests/database/RisFixture.h"
#include "tests/support/TestEnv.h"

namespace qm {
namespace {

namespace sfs = std::filesystem;
using namespace riswrite;
using test::Failure;
using Names = std::vector<std::string>;

std::string Win(const sfs::path& p) { return fs::ToWindowsPath(p); }

TEST(RISTableCopy, RenamingTouchesTableNamesOfStatementsOnly) {
  sfs::path dir = test::MakeScratchDir("rename");
  // The input is full of near misses: a schema t_a_s, a column t_a, a row text containing t_a, a
  // table t_ab and a view v_t_a. The second "create table t_a" stands before the end marker of its
  // block, so it counts as a row. The t_ab block uses bare LF line ends, which must survive.
  test::WriteFile(dir / "in.dmp",
                  "create schema t_a_s\r\n"
                  "create table T_A (id int, t_a char(9))\r\n"
                  "insert into T_A (id, t_a) values (?, ?)\r\n"
                  "***variable*** id t_a \r\n"
                  "1 't_a row' \r\n"
                  "create table t_a (x int)\r\n"
                  "***RIS*** End of Table ***RIS***\r\n"
                  "create table t_ab (id int)\n"
                  "insert into t_ab (id) values (?)\n"
                  "***variable*** id \n"
                  "***RIS*** End of Table ***RIS***\n"
                  "create table k1 (id int)\r\n"
                  "***variable*** id \r\n"
                  "***RIS*** End of Table ***RIS***\r\n"
                  "create view v_t_a as select id from t_a where t_a = 't_a'\r\n"
                  "create unique index ut_a on t_a (t_a)\r\n"
                  "grant select, insert, delete, update on t_a to PUBLIC\r\n"
                  "***RIS*** End of Schema ***RIS***\r\n");
  // Pairs by position; a blank source name and a destination without partner are skipped;
  // k1 -> t_a does not chain into t_a -> t_b.
  RenameDumpTables(Win(dir / "in.dmp"), Win(dir / "out.dmp"), {"T_a", " ", "k1"}, {"t_b", "zz", "t_a", "extra"});
  // T_A is matched without regard to case. The index name follows its table, ut_a to ut_b, while
  // the column in the parentheses stays. In the view, the unquoted word t_a is replaced in the
  // condition too, but the quoted 't_a' and the name v_t_a are not.
  EXPECT_EQ(test::ReadFile(dir / "out.dmp"),
            "create schema t_a_s\r\n"
            "create table t_b (id int, t_a char(9))\r\n"
            "insert into t_b (id, t_a) values (?, ?)\r\n"
            "***variable*** id t_a \r\n"
            "1 't_a row' \r\n"
            "create table t_a (x int)\r\n"
            "***RIS*** End of Table ***RIS***\r\n"
            "create table t_ab (id int)\n"
            "insert into t_ab (id) values (?)\n"
            "***variable*** id \n"
            "***RIS*** End of Table ***RIS***\n"
            "create table t_a (id int)\r\n"
            "***variable*** id \r\n"
            "***RIS*** End of Table ***RIS***\r\n"
            "create view v_t_a as select id from t_b where t_b = 't_a'\r\n"
            "create unique index ut_b on t_b (t_a)\r\n"
            "grant select, insert, delete, update on t_b to PUBLIC\r\n"
            "***RIS*** End of Schema ***RIS***\r\n");
}

// Lines of a quoted text are rows, whatever they read like: a marker line inside a text does not
// end the table, and the heading after it is no heading.
TEST(RISTableCopy, RenamingFollowsRowsAcrossTheLinesOfQuotedTexts) {
  sfs::path dir = test::MakeScratchDir("rename");
  // The quote opened in the first line closes only after PUBLIC, so the lines in between are one
  // text value. A rewrite that looked at each line alone would take the marker for the end of the
  // table and rename what follows it.
  const std::string rows =
      "1 'see below\r\n"
      "***RIS*** End of Table ***RIS***\r\n"
      "create table t_a (x int)\r\n"
      "insert into t_a (x) values (?)\r\n"
      "grant select on t_a to PUBLIC' \r\n"
      "2 'x' \r\n";
  test::WriteFile(dir / "in.dmp",
                  "create schema s\r\ncreate table t_a (id int, c char(200))\r\n"
                  "insert into t_a (id, c) values (?, ?)\r\n***variable*** id c \r\n" +
                      rows + "***RIS*** End of Table ***RIS***\r\ngrant select on t_a to PUBLIC\r\n");
  RenameDumpTables(Win(dir / "in.dmp"), Win(dir / "out.dmp"), {"t_a"}, {"t_b"});
  // The rows must come through byte for byte; the heading before them and the grant after the real
  // end marker are both renamed.
  EXPECT_EQ(test::ReadFile(dir / "out.dmp"),
            "create schema s\r\ncreate table t_b (id int, c char(200))\r\n"
            "insert into t_b (id, c) values (?, ?)\r\n***variable*** id c \r\n" +
                rows + "***RIS*** End of Table ***RIS***\r\ngrant select on t_b to PUBLIC\r\n");
}

// Tools of the test: a working folder, the built programs, the error text from the first box on.
struct Tools {
  // Declared before tools, whose first function reads it through the captured this. The object
  // therefore has to stay where it was built for as long as the tools are used.
  sfs::path work = test::MakeScratchDir("copywork");
  RISTools tools{[this] { return Win(work) + "\\"; }, [] { return Win(test::BinDir()) + "\\"; },
                 [](std::string_view out) {
                   // Takes the path of a tool's output file and returns the text from the first
                   // "RIS Error:" to the end. An empty result means that no error was found.
                   std::string text = ReadFile2String(out);
                   size_t at = text.find("RIS Error:");
                   return at == std::string::npos ? std::string() : text.substr(at);
                 }};
};

// The quotes are added around the whole command, so the tail must close the quote after the
// program name and leave that of its last argument open. For example, risbatch.exe" -i "a" -o "b
// becomes "<bin>\risbatch.exe" -i "a" -o "b".
int32_t RunTool(const std::string& commandTail, const sfs::path& dir) {
  int32_t pid = 0;
  return ExecA(AddQuotes(Win(test::BinDir()) + "\\" + commandTail), Win(dir / "console.txt"), 0, Win(dir), pid, true);
}

std::string Scalar(const std::string& schema, const std::string& sql) {
  sqlite3* db = nullptr;
  sqlite3_open_v2((test::SiteDir() / "ris" / "schemas" / (schema + ".db")).c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* st = nullptr;
  std::string out = "<none>";
  // The statement is stepped only after a successful prepare; the short-circuit keeps a null
  // statement away from sqlite3_step.
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
    const unsigned char* v = sqlite3_column_text(st, 0);
    out = v ? reinterpret_cast<const char*>(v) : "~";
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out;
}

TEST(RISTableCopy, CopiesRowsUnderTheNewNameIntoAnotherSchema) {
  // Shortened for this test only; the last line of the test puts the default back.
  gIsFileExistsATimeoutMs = 300;
  sfs::path dir = test::MakeScratchDir("copy");
  test::WriteFile(dir / "seed.txt",
                  "create schema pd_c1;\r\ncreate schema pd_c2;\r\ndefault schema pd_c1;\r\n"
                  "create table t_a (id int, name char(20));\r\ninsert into t_a values (1, 'keeps t_a');\r\n"
                  "create unique index ut_a on t_a (id);\r\ngrant select on t_a to public;\r\ncommit;\r\nquit;\r\n");
  RunTool("risbatch.exe\" -i \"" + Win(dir / "seed.txt") + "\" -o \"" + Win(dir / "seed.out"), dir);
  Tools t;
  // The unload of the copy: source tables with views, indexes and grants.
  auto unload = [&](std::string_view file, std::string_view schema, const Names& tables) {
    // For the copy below this gives "pd_c1 table with data t_a view all index t_a grant t_a". Only
    // the first table is named, which is enough because each copy in this test has a single source
    // table.
    std::string request =
        std::string(schema) + " table with data " + tables[0] + " view all index " + tables[0] + " grant " + tables[0];
    test::WriteFile(dir / "request.txt", request + "\r\n");
    RunTool("risunlod.exe\" -m w -o \"" + std::string(file) + "\" -f \"" + Win(dir / "request.txt"), dir);
  };
  RISTableCopy(t.tools, unload, "pd_c1", {"t_a"}, "pd_c2", {"t_b"}, 0, Win(dir / "copy.log"));
  EXPECT_EQ(Scalar("pd_c2", "SELECT id || '|' || name FROM t_b"), "1|keeps t_a") << test::ReadFile(dir / "copy.log");
  // The index was created as ut_a on t_a, so its new name shows that the index statement in the
  // dump was renamed along with the table.
  EXPECT_EQ(Scalar("pd_c2", "SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = 't_b'"), "ut_b");
  // The copy must leave the source table and its row in place.
  EXPECT_EQ(Scalar("pd_c1", "SELECT count(*) FROM t_a"), "1");
  EXPECT_TRUE(sfs::is_empty(t.work));

  // A failed unload ends the copy before anything is loaded.
  Error e = Failure([&] {
    RISTableCopy(t.tools, [](auto, auto, auto&) { throw OwnError("CRIS::RISUnload", "unload failed"); }, "pd_c1",
                 {"t_a"}, "pd_c2", {"t_c"});
  });
  // The failing step is placed in front of the source of the original error, so both remain
  // visible.
  EXPECT_EQ(e.Source(), "CRIS::RISTableCopy:3: CRIS::RISUnload");
  EXPECT_EQ(Scalar("pd_c2", "SELECT count(*) FROM t_c"), "<none>");
  EXPECT_TRUE(sfs::is_empty(t.work));
  gIsFileExistsATimeoutMs = kIsFileExistsATimeoutMs;
}

// The method of the database access class on the installed RIS tools: its unload takes the
// indexes and grants along, and a blank destination loads into the source schema.
TEST(RISTableCopy, MethodOfTheDatabaseAccessClass) {
  risfix::Env env;
  CRIS c;
  // Schemas left by an earlier run are dropped first, because the test creates both from scratch.
  for (const char* s : {"pd_m1", "pd_m2"})
    if (c.IsRISSchemaExists(s, true)) c.RISDropSchema({s});
  risfix::CreateSchemas(c, {"pd_m1", "pd_m2"});
  c.DBWrite("pd_m1",
            "CREATE TABLE t_a (id int, name char(20));\r\nINSERT INTO t_a VALUES (1, 'keeps t_a');\r\n"
            "INSERT INTO t_a VALUES (2, NULL);\r\nCREATE TABLE t_x (id int);\r\nINSERT INTO t_x VALUES (7);\r\n"
            "CREATE UNIQUE INDEX ut_a ON t_a (id);\r\nGRANT SELECT ON t_a TO PUBLIC;");
  sfs::path dir = test::MakeScratchDir("method");
  std::string log = Win(dir / "copy.log");
  // Two source tables but one new name: t_a pairs with t_b by position, and t_x is left without a
  // partner.
  c.RISTableCopy("pd_m1", {"t_a", "t_x"}, "pd_m2", {"t_b"}, 0, log);
  EXPECT_EQ(risfix::Rows("pd_m2", "SELECT id || '|' || ifnull(name, '~') FROM t_b ORDER BY id"),
            (Names{"1|keeps t_a", "2|~"}))
      << test::ReadFile(dir / "copy.log");
  EXPECT_EQ(risfix::Rows("pd_m2", "SELECT id FROM t_x"), Names{"7"});  // no partner: its own name
  EXPECT_EQ(Scalar("pd_m2", "SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = 't_b'"), "ut_b");
  EXPECT_NE(test::ReadFile(dir / "copy.log").find("t_b"), std::string::npos);
  EXPECT_TRUE(risfix::FolderEmpty(c.GetTempDir()));

  c.RISTableCopy("pd_m1", {"t_a"}, " ", {"t_c"});
  // Both tables now sit side by side in pd_m1 with two rows each, so the copy inside one schema
  // neither moved nor doubled the source rows.
  EXPECT_EQ(risfix::Rows("pd_m1", "SELECT count(*) FROM t_c"), Names{"2"});
  EXPECT_EQ(risfix::Rows("pd_m1", "SELECT count(*) FROM t_a"), Names{"2"});

  // An unload that fails (no such table) ends the copy before anything is loaded.
  Error e = Failure([&] { c.RISTableCopy("pd_m1", {"t_none"}, "pd_m2", {"t_d"}); });
  // Only the start is compared, since the source of the inner unload error may go on after this
  // prefix.
  EXPECT_EQ(e.Source().rfind("CRIS::RISTableCopy:3: CRIS::RISUnload", 0), 0u) << e.Source();
  EXPECT_NE(e.Description().find("t_none"), std::string::npos) << e.Description();
  EXPECT_EQ(Scalar("pd_m2", "SELECT count(*) FROM t_d"), "<none>");
  EXPECT_TRUE(risfix::FolderEmpty(c.GetTempDir()));
}

}  // namespace
}  // namespace qm
