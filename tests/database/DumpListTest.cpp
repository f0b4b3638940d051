/*
 * Tests the listing of schemas and tables from RIS dump files, which scans the text for its
 * "create schema", "default schema" and "create table" words. One dump is produced by
 * RISDumpCreate, the others are written by hand through DumpFile to fix single cases. The file is
 * read in blocks of gDumpBlockSize bytes, a global that BlockSize lowers for one test to check
 * that the block edges do not change the result.
 */
#include <gtest/gtest.h>

#include <functional>

#include "database/DB_BASE.h"
#include "database/RISWrite.h"
#include "platform/fs/Path.h"
#include "platform/runtime/Error.h"
#include "tests/support/Raised.h"
#include "tests/support/TestEnv.h"

namespace qm {
namespace {

using namespace riswrite;
using Names = std::vector<std::string>;

// Writes the given bytes unchanged to a dump file in its own scratch folder. The path is built
// from dir, so dir has to stay declared before it.
struct DumpFile {
  std::filesystem::path dir = test::MakeScratchDir("dumplist");
  std::string path = fs::ToWindowsPath(dir) + "\\d.dmp";
  explicit DumpFile(const std::string& bytes) { test::WriteFile(dir / "d.dmp", bytes); }
};

using test::Failure;

// Sets the global block size and puts the default back on leaving the scope, also when a check
// ends the test early.
struct BlockSize {
  explicit BlockSize(size_t n) { gDumpBlockSize = n; }
  ~BlockSize() { gDumpBlockSize = kDumpBlockSize; }
};

TEST(DumpList, DumpWrittenByTheSystemListsItsSchemaAndTables) {
  auto dir = test::MakeScratchDir("dumplistmdb");
  std::string win = fs::ToWindowsPath(dir) + "\\";
  ASSERT_TRUE(CreateMDB(win + "w.mdb", 5, "", false));
  auto c = Connect2MDB(win + "w.mdb", "");
  int32_t n = 0;
  MDBWrite("CREATE TABLE pdtable_132 (id INT, s TEXT(10))", c, n);
  MDBWrite("CREATE TABLE pdtable_135 (id INT)", c, n);
  // The value holds the words "create table", so the scan takes the text behind them, up to the
  // next blank, as a name: x' with its quote appears between the two real tables.
  MDBWrite("INSERT INTO pdtable_132 VALUES (1, 'create table x')", c, n);
  // Closed before the dump is made, because RISDumpCreate gets the database by path and not by
  // this connection.
  CloseMDBConnection(c, false);
  RISDumpCreate(win + "d.dmp", "pd_abc", win + "w.mdb", {"pdtable_132", "pdtable_135"});
  EXPECT_EQ(RISDumpGetSchemas(win + "d.dmp"), Names{"pd_abc"});
  // A keyword inside a quoted value is found like a real one.
  EXPECT_EQ(RISDumpGetTables(win + "d.dmp"), (Names{"pd_abc|pdtable_132", "pd_abc|x'", "pd_abc|pdtable_135"}));
}

TEST(DumpList, Cases) {
  // One dump text with the expected lists. tablesFail marks texts that have a table but no schema
  // line, where listing the tables raises; a file with neither just gives empty lists.
  struct Case {
    std::string name, text;
    Names schemas, tables;
    bool tablesFail = false;
  } cases[] = {
      {"no schema line", "create table t (a int)\r\n", {}, {}, true},
      {"no tables", "default schema s1\r\n***RIS*** End of Schema ***RIS***\r\n", {"s1"}, {}},
      {"empty file", "", {}, {}},
      {"twice", "default schema s1\r\ndefault schema s1\r\ncreate table t (a int)\r\n", {"s1", "s1"}, {"s1|t"}},
      {"case matters", "Default Schema s1\ncreate table t (a int)\n", {}, {}, true},
      {"last line without break", "default schema s_end", {"s_end"}, {}},
      {"create before default", "default schema d1\ncreate schema c1 on x\ncreate table t (a int)\n", {"c1"}, {"c1|t"}},
      {"all tables under the first schema",
       "create schema a1 x\ncreate table t1 (a int)\ncreate schema b1 y\ncreate table t2 (a int)\n",
       {"a1", "b1"},
       {"a1|t1", "a1|t2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DumpFile d(c.text);
    // A "create schema" line wins over "default schema", as only c1 is listed for the text with
    // both. A repeated schema is listed twice.
    EXPECT_EQ(RISDumpGetSchemas(d.path), c.schemas);
    if (c.tablesFail) {
      Error e = Failure([&] { RISDumpGetTables(d.path); });
      EXPECT_EQ(e.Description(), "Schema name not found in dump file: '%0%'|||" + d.path);
      EXPECT_EQ(e.Source(), "CRIS::RISDumpGetTables");
    } else {
      // Each entry is schema|table with the first schema of the file, so t2 is listed under a1
      // although it follows the line for b1.
      EXPECT_EQ(RISDumpGetTables(d.path), c.tables);
    }
  }
}

TEST(DumpList, SmallBlocksGiveTheSameResult) {
  std::string text = "default schema pd_big\r\n";
  Names tables;
  // Each table takes 123 bytes, or 125 from table_10 on, so its lines shift against the blocks of
  // 100. The line for table_3, for example, starts at byte 392 and is cut by the edge at 400.
  for (int i = 0; i < 40; ++i) {
    std::string t = "table_" + std::to_string(i);
    text += "create table " + t + " (a int)\r\ninsert into " + t + " (a) values (?)\r\n***variable*** a \r\n1 \r\n" +
            "***RIS*** End of Table ***RIS***\r\n";
    tables.push_back("pd_big|" + t);
  }
  DumpFile d(text + "***RIS*** End of Schema ***RIS***\r\n");
  // Set after the file is written, so it affects the two listings only.
  BlockSize small(100);
  EXPECT_EQ(RISDumpGetSchemas(d.path), Names{"pd_big"});
  EXPECT_EQ(RISDumpGetTables(d.path), tables);
}

TEST(DumpList, MissingFile) {
  std::string path = fs::ToWindowsPath(test::MakeScratchDir("dumplistnone")) + "\\none.dmp";
  // Both listings name the missing file, but their texts differ: this one has a colon after "file"
  // and the other has none.
  Error s = Failure([&] { RISDumpGetSchemas(path); });
  EXPECT_EQ(s.Description(), "RIS dump file: '%0%' not found|||" + path);
  EXPECT_EQ(s.Source(), "CRIS::RISDumpGetSchemas");
  Error t = Failure([&] { RISDumpGetTables(path); });
  EXPECT_EQ(t.Description(), "RIS dump file '%0%' not found|||" + path);
  EXPECT_EQ(t.Source(), "CRIS::RISDumpGetTables");
}

}  // namespace
}  // namespace qm
