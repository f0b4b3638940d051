/*
 * Writes small Access databases, dumps them with RISDumpCreate and compares the file text or the
 * raised error. A Fixture fills the database through its own connection and closes it;
 * RISDumpCreate then gets paths and names, not the connection. The tests cover the exact bytes of
 * a good dump, the removal of the target file on failure, and names or values that are refused.
 */
#include <gtest/gtest.h>

#include <functional>

#include "core/RegistryModule.h"
#include "database/DB_BASE.h"
#include "database/RISWrite.h"
#include "platform/fs/Path.h"
#include "platform/runtime/Error.h"
#include "tests/database/DumpSamples.h"
#include "tests/support/Raised.h"
#include "tests/support/TestEnv.h"

namespace qm {
namespace {

using riswrite::RISDumpCreate;
using Names = std::vector<std::string>;

using test::Failure;

// A scratch folder (Windows text, ending in "\") with an Access database holding the tables.
struct Fixture {
  // The initializers build on each other in declaration order: dir gives win, and win gives mdb
  // and dump. Moving a member above the one it uses would read it before it is set.
  std::filesystem::path dir = test::MakeScratchDir("dumpcreate");
  std::string win = fs::ToWindowsPath(dir) + "\\";
  std::string mdb = win + "w.mdb";
  std::string dump = win + "out.dmp";
  ConnectionPtr conn;

  // Runs the statements in order, so a CREATE TABLE must come before the INSERTs into it.
  explicit Fixture(std::initializer_list<std::string> statements) {
    EXPECT_TRUE(CreateMDB(mdb, 5, "", false));
    conn = Connect2MDB(mdb, "");
    for (const auto& s : statements) {
      int32_t n = 0;
      MDBWrite(s, conn, n);
    }
    CloseMDBConnection(conn, false);
  }
  std::string Dump() const { return test::ReadFile(dir / "out.dmp"); }
  bool DumpExists() const { return std::filesystem::exists(dir / "out.dmp"); }
};

// A text column is dumped one character shorter than declared: TEXT(21) here is char(20) in the
// expected dump.
const std::initializer_list<std::string> kT1 = {
    "CREATE TABLE t1 (id INT, name TEXT(21), x DOUBLE)",
    "INSERT INTO t1 VALUES (1, 'ab', 2.5)",
    "INSERT INTO t1 VALUES (2, NULL, NULL)",
};

TEST(RISDumpCreate, TenLineDumpByteForByteWhateverTheDecimalSymbol) {
  // A comma as the user's decimal symbol must not reach the dump.
  ASSERT_TRUE(SetRegValue(HKEY_CURRENT_USER, "Control Panel\\International", "sDecimal", ",", ""));
  Fixture f(kT1);
  // The last argument is left out here, and the dump ends with index and grant lines although the
  // fixture creates no index. The next test passes false and gets neither.
  RISDumpCreate(f.dump, "pd_demo", f.mdb, {"t1"});
  EXPECT_EQ(f.Dump(), test::kTenLineDump);
}

TEST(RISDumpCreate, TypesQuotesNullsConditionsAndTableOrder) {
  Fixture f({
      "CREATE TABLE a (s TEXT(255), m MEMO, n TEXT(50), k SMALLINT, b LONG)",
      "INSERT INTO a VALUES ('O''Brien', '', ' lead and trail ', 7, 123456)",
      "INSERT INTO a VALUES (NULL, 'two\r\nlines', 'z', NULL, NULL)",
      "CREATE TABLE e (id INT)",
  });
  // Conditions go with tables by position: "id > 0" filters e and "k = 7" filters a, which drops
  // the second row of a. Tables are written in the order of this list, not of their creation, and
  // e gets its headings and end marker without having a row. TEXT(255) and MEMO are both capped at
  // char(240).
  RISDumpCreate(f.dump, "pd_x", f.mdb, {"e", "a"}, Names{"id > 0", "k = 7"}, false);
  EXPECT_EQ(f.Dump(),
            "default schema pd_x\r\n"
            "create table e (id int)\r\n"
            "insert into e (id) values (?)\r\n"
            "***variable*** id \r\n"
            "***RIS*** End of Table ***RIS***\r\n"
            "create table a (s char(240), m char(240), n char(49), k smallint, b int)\r\n"
            "insert into a (s, m, n, k, b) values (?, ?, ?, ?, ?)\r\n"
            "***variable*** s m n k b \r\n"
            "'O''Brien' '' ' lead and trail ' 7 123456 \r\n"
            "***RIS*** End of Table ***RIS***\r\n"
            "***RIS*** End of Schema ***RIS***\r\n");

  // Without conditions every row; a line break inside a text stays inside its quotes.
  RISDumpCreate(f.dump, "pd_x", f.mdb, {"a"}, std::nullopt, false);
  // A NULL is written as two blanks, so the row starts with two for s. After 'z' come five: one
  // that closes the value and two for each of the NULLs k and b.
  EXPECT_NE(f.Dump().find("\r\n  'two\r\nlines' 'z'     \r\n"), std::string::npos) << f.Dump();

  // No tables: the schema line and the end-of-schema marker only.
  RISDumpCreate(f.dump, "pd_x", f.mdb, {});
  EXPECT_EQ(f.Dump(), "default schema pd_x\r\n***RIS*** End of Schema ***RIS***\r\n");
}

TEST(RISDumpCreate, FailuresLeaveNoFile) {
  Fixture f(kT1);
  // An empty description or source means that the exact text is not compared; the prefix of the
  // source is still checked.
  struct Case {
    std::string name, file, schema, mdb;
    Names tables;
    std::optional<Names> conditions;
    std::string description, source;
  };
  std::string missingDir = f.win + "nodir\\";
  // The checks stop at different depths: the folder, database and schema cases fail on the
  // arguments, while the blank name and the short condition list stand behind a valid first table.
  // Unlike RISUnloadSpec, RISDumpCreate does not accept fewer conditions than tables.
  std::vector<Case> cases = {
      {"folder",
       missingDir + "x.dmp",
       "pd",
       f.mdb,
       {"t1"},
       {},
       "Directory: '%0%' not exists|||" + missingDir,
       "RISDumpCreate:1"},
      {"no backslash", "x.dmp", "pd", f.mdb, {"t1"}, {}, "Directory: '%0%' not exists|||", "RISDumpCreate:1"},
      {"mdb",
       f.dump,
       "pd",
       f.win + "none.mdb",
       {"t1"},
       {},
       "Access Database: '%0%' not exists|||" + f.win + "none.mdb",
       "RISDumpCreate:2"},
      {"schema", f.dump, "  ", f.mdb, {"t1"}, {}, "Schema name not defined", "RISDumpCreate:3"},
      {"blank table after one written",
       f.dump,
       "pd",
       f.mdb,
       {"t1", " ", "t1"},
       {},
       "Table name not defined",
       "RISDumpCreate:6"},
      {"missing table", f.dump, "pd", f.mdb, {"nosuch"}, {}, "", ""},
      {"empty condition", f.dump, "pd", f.mdb, {"t1"}, Names{""}, "", ""},
      {"short condition list", f.dump, "pd", f.mdb, {"t1", "t1"}, Names{"id = 1"}, "Subscript out of range", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An earlier dump is put in place first, so the check below shows that a failure removes the
    // old file too and does not merely avoid making a new one.
    test::WriteFile(f.dir / "out.dmp", "old");
    Error e = Failure([&] { RISDumpCreate(c.file, c.schema, c.mdb, c.tables, c.conditions); });
    if (!c.description.empty()) {
      EXPECT_EQ(e.Description(), c.description);
    }
    if (!c.source.empty()) {
      EXPECT_EQ(e.Source(), c.source);
    }
    EXPECT_EQ(e.Source().rfind("RISDumpCreate", 0), 0u) << e.Source();
    // The folder cases name another target, so out.dmp says nothing about them.
    if (c.file == f.dump) {
      EXPECT_FALSE(f.DumpExists());
    }
  }
}

TEST(RISDumpCreate, RefusesWhatTheDumpCannotCarry) {
  // The marker is refused even in the middle of a text. The bytes in table u are the UTF-8 form of
  // a snowman, a character outside the Western ANSI code page.
  Fixture f({
      "CREATE TABLE m (id INT, s TEXT(80))",
      "INSERT INTO m VALUES (1, 'x ***RIS*** End of Table ***RIS***')",
      "CREATE TABLE u (id INT, s TEXT(80))",
      "INSERT INTO u VALUES (1, 'snow \xE2\x98\x83')",
      "CREATE TABLE [bad name] (id INT)",
      "CREATE TABLE c ([bad col] INT)",
  });
  struct Case {
    std::string table, fragment;
  } cases[] = {
      {"m", "end-of-table marker"},
      {"u", "cannot carry"},
      {"bad name", "|||Table|||bad name"},
      {"c", "|||Column|||bad col"},
      {"t]; DROP TABLE m; --", "is not allowed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    // The table name goes in as it stands, so the last case checks that a name with a bracket and
    // a second statement is rejected rather than run.
    Error e = Failure([&] { RISDumpCreate(f.dump, "pd", f.mdb, {c.table}); });
    EXPECT_EQ(e.Number(), 1);
    EXPECT_NE(e.Description().find(c.fragment), std::string::npos) << e.Description();
    EXPECT_FALSE(f.DumpExists());
  }
  EXPECT_NE(Failure([&] { RISDumpCreate(f.dump, "pd x", f.mdb, {"m"}); }).Description().find("|||Schema|||pd x"),
            std::string::npos);
}

}  // namespace
}  // namespace qm
