/*
 * Checks the text work around a SELECT and a schema unload: strings go in, and strings or name
 * lists are compared with literals, so no data file is opened. ParseSQL yields the table and the
 * condition; RewriteSelect takes a statement with its table name and puts a data file in the
 * table's place. RISUnloadSpec builds the argument text of an unload, and the catalogue readers
 * take table names and columns back out of unload text. The tests share no state and may run in
 * any order.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "database/DumpToText.h"
#include "database/RISRead.h"
#include "platform/runtime/Error.h"
#include "tests/support/TestEnv.h"

namespace qm {
namespace {

using namespace risread;
using Names = std::vector<std::string>;

// The table is the text up to the next blank or semicolon, so "t1, t2" gives "t1," and brackets
// stay. The UCASE and double-quote cases expect an empty condition although the statement has a
// WHERE, so an empty result does not prove that there was none.
TEST(ExtractParseSQL, TableAndWhereClause) {
  struct Case {
    const char* sql;
    const char* table;
    const char* where;
  } cases[] = {
      {"select * from pdtable_133;", "pdtable_133", ""},
      {"SELECT * FROM pdtable_133 WHERE clash_id > 10 ORDER BY clash_id", "pdtable_133", "clash_id > 10"},
      {"SELECT * FROM t WHERE a = 1 GROUP BY b HAVING COUNT(*) > 1", "t", "a = 1"},
      {"SELECT * FROM t WHERE UCASE(name) = 'A'", "t", ""},
      {"SELECT * FROM t WHERE name = \"x\"", "t", ""},
      {"SELECT * FROM t", "t", ""},
      {"SELECT * FROM [pdtable_133]", "[pdtable_133]", ""},
      {"SELECT * FROM t1, t2", "t1,", ""},
      {"SELECT  *  FROM  t  WHERE  x = 1;", "t", "x = 1"},
      // whole words: these columns are no keywords
      {"SELECT valid_from FROM t WHERE sort_order = 2 AND wherever = 1", "t", "sort_order = 2 AND wherever = 1"},
      {"SELECT * FROM t WHERE grouping = 1 ORDER BY a", "t", "grouping = 1"},
      // keywords and ";" inside a literal end nothing
      {"SELECT * FROM t WHERE note = 'a;b'", "t", "note = 'a;b'"},
      {"SELECT * FROM t WHERE note = 'order by x' ORDER BY a", "t", "note = 'order by x'"},
      {"SELECT * FROM t WHERE a = 'group' AND b = 'it''s having; fun';", "t",
       "a = 'group' AND b = 'it''s having; fun'"},
      {"SELECT 'from x' AS c FROM t WHERE 'where' = c", "t", "'where' = c"},
      {"select id from m", "m", ""},
  };
  for (const Case& c : cases) {
    // Both outputs start non-empty, so a case that expects "" shows that ParseSQL cleared the old
    // value.
    std::string table = "x", where = "y";
    ParseSQL(c.sql, table, where);
    EXPECT_EQ(table, c.table) << c.sql;
    EXPECT_EQ(where, c.where) << c.sql;
  }
  // Two blanks after FROM pass in the cases above, while the four here count as no table name.
  for (const char* bad : {"SELECT 1", "SELECT * FROM    t", "SELECT * FROMt"}) {
    std::string table = "x", where = "y";
    try {
      ParseSQL(bad, table, where);
      ADD_FAILURE() << bad;
    } catch (const Error& e) {
      EXPECT_EQ(e.Description(), "Table name not found in SQL statement");
      EXPECT_EQ(e.Source(), "CRIS::ParseSQL");
    }
    // "x" and "y" must both be gone: the outputs are cleared even when the call throws.
    EXPECT_EQ(table + where, "");
  }
  std::string t, w;
  EXPECT_THROW(ParseSQL("  ", t, w), Error);
}

TEST(ExtractParseSQL, RewriteReadsTheDataFile) {
  const std::string f = "C:\\TEMP\\radA1B2C\\radD3E4F.txt";
  // The old table name becomes the alias, in brackets, so references such as t.a still resolve
  // once the file stands in the FROM clause.
  EXPECT_EQ(RewriteSelect("SELECT clash_id, status FROM pdtable_133 WHERE status = 0", "pdtable_133", f),
            "SELECT clash_id, status FROM " + f + " AS [pdtable_133] WHERE status = 0");
  EXPECT_EQ(RewriteSelect("select * from pdtable_133;", "pdtable_133", f), "select * from " + f + " AS [pdtable_133];");
  // The table's name before the FROM stays.
  EXPECT_EQ(RewriteSelect("SELECT t.a FROM t", "t", f), "SELECT t.a FROM " + f + " AS [t]");
  // The name as a whole name: not the letters of FROM, nor the start of a longer name.
  EXPECT_EQ(RewriteSelect("select id from m", "m", f), "select id from " + f + " AS [m]");
  EXPECT_EQ(RewriteSelect("select o from o", "o", f), "select o from " + f + " AS [o]");
  EXPECT_EQ(RewriteSelect("SELECT * FROM tab WHERE x = 1", "tab", f), "SELECT * FROM " + f + " AS [tab] WHERE x = 1");
  EXPECT_EQ(RewriteSelect("SELECT 'from t' FROM t", "t", f), "SELECT 'from t' FROM " + f + " AS [t]");
}

TEST(ExtractParseSQL, UnloadSpecification) {
  Names one{"pdtable_131"}, two{"a", " b "}, blankFirst{" ", "b"}, conds{"", "x = 1"}, empty{""};
  // Without a table list the conditions are ignored and "all" is written.
  EXPECT_EQ(RISUnloadSpec("pd_1", nullptr, &conds, 1, false), "pd_1 table with data all");
  EXPECT_EQ(RISUnloadSpec("pd_1", nullptr, nullptr, 1, true), "pd_1 table with data all view all index all grant all");
  EXPECT_EQ(RISUnloadSpec("pd_1", &one, &empty, 1, false), "pd_1 table with data pdtable_131");
  // Conditions pair with names by position: a has the empty one and gets no where, b gets "x = 1".
  // The 0 turns "data" into "var data"; 1 and 7 both give plain "data".
  EXPECT_EQ(RISUnloadSpec("pd_1", &two, &conds, 0, false), "pd_1 table with var data a b where \" x = 1 \"");
  // A blank name is skipped together with its own condition, so b still gets the second one.
  EXPECT_EQ(RISUnloadSpec("pd_1", &blankFirst, &conds, 1, false), "pd_1 table with data b where \" x = 1 \"");
  EXPECT_EQ(RISUnloadSpec("pd_1", &two, &conds, 1, true),
            "pd_1 table with data a b where \" x = 1 \" view all index a  b  grant a  b ");
  EXPECT_EQ(RISUnloadSpec("pd_1", &two, nullptr, 7, false), "pd_1 table with data a  b ");
  Names single{"x = 1"};
  // A condition list shorter than the table list is allowed: b is written without a where.
  EXPECT_EQ(RISUnloadSpec("s", &two, &single, 1, false), "s table with data a where \" x = 1 \" b");
}

TEST(ExtractParseSQL, CatalogueUnloadReaders) {
  const std::string unload =
      "create schema pd_1\r\ncreate table pdtable_131 (a int, b char(10))\r\ncreate table Pdtable_132 (c double)\r\n"
      "create table empty ( )\r\ncreate table pdtable_131 (a int, b char(10), z smallint)\r\n";
  EXPECT_EQ(ReadUnloadTableNames(unload), (Names{"pdtable_131", "Pdtable_132", "empty", "pdtable_131"}));
  TextCache cache;
  // The table is defined twice and the later definition wins, hence the third column.
  EXPECT_EQ(ReadUnloadColumns(unload, "pd_1", "pdtable_131", cache), (Names{"a int", "b char(10)", "z smallint"}));
  EXPECT_EQ(cache.size(), 2u);
  // One read also caches a table that was not asked for, under the upper-cased schema and table
  // name.
  EXPECT_EQ(cache["K_PD_1|PDTABLE_132"], "c double");
  EXPECT_TRUE(ReadUnloadColumns(unload, "pd_1", "pdtable_132", cache).empty());  // exact case only
  EXPECT_TRUE(ReadUnloadTableNames("nothing").empty());

  EXPECT_TRUE(ListHoldsName({"Pdtable_131", "b"}, "PDTABLE_131"));
  EXPECT_FALSE(ListHoldsName({"pdtable_131"}, "pdtable_13"));
  EXPECT_FALSE(ListHoldsName({"pdtable_131"}, "dtable_131"));
  EXPECT_FALSE(ListHoldsName({"a"}, " a"));
  EXPECT_FALSE(ListHoldsName({}, "a"));
  // One semicolon at the end goes with the blanks after it; the blank before it stays.
  EXPECT_EQ(WithoutTrailingSemicolon("SELECT ';' FROM t ; "), "SELECT ';' FROM t ");
  EXPECT_EQ(WithoutTrailingSemicolon("SELECT a;b"), "SELECT a;b");
}

}  // namespace
}  // namespace qm
