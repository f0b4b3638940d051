// The database password, the standard indexes and the size guard of the clash store's databases.
#include "clashstore/WorkingDB.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "clashstore/modDBBase.h"
#include "database/DB_BASE.h"
#include "platform/runtime/Error.h"
#include "tests/clashstore/StoreTestSupport.h"
#include "tests/support/Raised.h"

namespace qm {
namespace {

using test::Exec;
using test::Win;

// Index name -> its columns, per table, as the catalogue shows them.

class WorkingDB : public test::StoreTest {
 protected:
  // Makes a new database file under the test's root folder and returns its path in the form Win
  // gives. With the default password the file is open to a connection with "". The check inside is
  // EXPECT_TRUE because ASSERT_TRUE cannot be used in a function that returns a value, so after a
  // failed creation the test still goes on with the path.
  std::string NewDatabase(const std::string& name, const std::string& password = "") {
    std::string path = Win(root_ / name);
    EXPECT_TRUE(CreateMDB(path, 5, password, false));
    return path;
  }
};

TEST_F(WorkingDB, PasswordIsSetOnceAndOnlyOnAFreeFile) {
  const std::string path = NewDatabase("w.mdb");
  SetDBPassword(path);
  // The old empty password must stop working. Without this check the test would also pass if
  // SetDBPassword left the file open to everyone.
  EXPECT_THROW(Connect2MDB(path, ""), Error);
  auto c = Connect2MDB(path, GetWorkingDBPassword());
  EXPECT_EQ(c->State(), ado::adStateOpen);
  CloseMDBConnection(c, false);

  // A second time the database has a password: the engine refuses, the password stays.
  Error again = test::Failure([&] { SetDBPassword(path); });
  EXPECT_EQ(again.Number(), ado::kErrBadPassword);
  // rfind with start position 0 can match only at the beginning, so this tests for a prefix and
  // leaves the rest of the source text open.
  EXPECT_EQ(again.Source().rfind("SetDBPassword", 0), 0u);
  c = Connect2MDB(path, GetWorkingDBPassword());
  CloseMDBConnection(c, false);

  // Missing: refused, nothing is made.
  const std::string missing = Win(root_ / "missing.mdb");
  EXPECT_EQ(test::Failure([&] { SetDBPassword(missing); }).Source().rfind("SetDBPassword", 0), 0u);
  // A refusal alone is not enough: an engine that creates files on opening could leave an empty
  // missing.mdb behind.
  EXPECT_FALSE(test::sfs::exists(root_ / "missing.mdb"));
}

TEST_F(WorkingDB, PasswordFollowsTheSetting) {
  SetPasswordSetting("Other#Pw12");
  const std::string path = NewDatabase("w.mdb");
  SetDBPassword(path);
  // The setting changes before the next connection. The file keeps the password that was in force
  // when SetDBPassword ran, so GetWorkingDBPassword no longer opens it and only the literal text
  // does.
  SetPasswordSetting("");
  EXPECT_THROW(Connect2MDB(path, GetWorkingDBPassword()), Error);
  auto c = Connect2MDB(path, "Other#Pw12");
  CloseMDBConnection(c, false);
  // The file holds no clear text of the password.
  EXPECT_EQ(test::ReadFile(root_ / "w.mdb").find("Other#Pw12"), std::string::npos);
}

// The PDS tables as the loader copies them, with the columns the indexes name; pdtable_119 empty.
void CopiedProject(ConnectionPtr& c) {
  Exec(c, "CREATE TABLE pdtable_101 (project_no VARCHAR(20))");
  Exec(c, "CREATE TABLE pdtable_111 (discipline_indx_no SMALLINT, discipline_name VARCHAR(20))");
  Exec(c, "CREATE TABLE pdtable_112 (discipline_indx_no SMALLINT, area_index_no SMALLINT, area_name VARCHAR(20))");
  Exec(c,
       "CREATE TABLE pdtable_113 (discipline_indx_no SMALLINT, area_index_no SMALLINT, model_index_no INT, "
       "partition_no SMALLINT, model_no VARCHAR(20), model_type SMALLINT, model_file_spec VARCHAR(20))");
  Exec(c, "CREATE TABLE pdtable_116 (sub_project_ndx_no SMALLINT, sub_project_name VARCHAR(20))");
  Exec(c, "CREATE TABLE pdtable_117 (area_index_no SMALLINT, sub_project_ndx_no SMALLINT)");
  Exec(c, "CREATE TABLE pdtable_119 (model_index_no INT, site_id SMALLINT)");
  // This table shares two column names with indexed tables, yet the expected map has no entry for
  // it. An index made by column name alone, without regard to the table, would fail the
  // comparison.
  Exec(c, "CREATE TABLE pdtable_131 (discipline_indx_no SMALLINT, area_index_no SMALLINT, completion_date INT)");
  Exec(c,
       "CREATE TABLE pdtable_132 (unique_clash_id INT, area_index_no SMALLINT, area_index_no_b SMALLINT, "
       "if_approval_status SMALLINT)");
  Exec(c, "CREATE TABLE pdtable_133 (system_unique_no INT, unique_clash_id INT, unique_sequence_no INT)");
  Exec(c,
       "CREATE TABLE pdtable_134 (unique_comp_id INT, comp_table_number SMALLINT, comp_row_number INT, "
       "model_index_no INT)");
  Exec(c, "CREATE TABLE pdtable_135 (system_unique_no INT, unique_clash_id INT, review_date INT, action SMALLINT)");
  // One row each here and in pdtable_132, so that indexes are built on filled tables as well as on
  // empty ones.
  Exec(c, "INSERT INTO pdtable_113 VALUES (1, 1, 1, 1, 'm1', 1, 'm1.dgn')");
  Exec(c, "INSERT INTO pdtable_132 VALUES (1, 1, 2, 1)");
}

TEST_F(WorkingDB, StandardIndexesTwiceGiveTheSameIndexes) {
  const std::string path = NewDatabase("work.mdb");
  SetWorkingMDBPath(path);
  WorkingMDBConn() = Connect2MDB(path, "");
  CopiedProject(WorkingMDBConn());
  // An index of another definition under a standard name is replaced.
  Exec(WorkingMDBConn(), "CREATE INDEX [site_id] ON [pdtable_119] ([model_index_no])");
  Exec(WorkingMDBConn(), "CREATE INDEX [unique_clash_id] ON [pdtable_132] ([area_index_no_b])");

  CreateStIndex();
  test::IndexMap first = test::Indexes(WorkingMDBConn());
  auto one = [](const std::string& c) { return std::vector<std::string>{c}; };
  // Ten tables with 18 indexes in all, each on the single column it is named after. Tables without
  // an index, such as pdtable_101, must not appear as keys at all.
  std::map<std::string, std::map<std::string, std::vector<std::string>>> want = {
      {"pdtable_111", {{"discipline_indx_no", one("discipline_indx_no")}}},
      {"pdtable_112", {{"discipline_indx_no", one("discipline_indx_no")}, {"area_index_no", one("area_index_no")}}},
      {"pdtable_113",
       {{"discipline_indx_no", one("discipline_indx_no")},
        {"area_index_no", one("area_index_no")},
        {"model_index_no", one("model_index_no")},
        {"partition_no", one("partition_no")},
        {"model_no", one("model_no")},
        {"model_type", one("model_type")}}},
      {"pdtable_116", {{"sub_project_ndx_no", one("sub_project_ndx_no")}}},
      {"pdtable_117", {{"area_index_no", one("area_index_no")}, {"sub_project_ndx_no", one("sub_project_ndx_no")}}},
      {"pdtable_119", {{"model_index_no", one("model_index_no")}, {"site_id", one("site_id")}}},
      // The clash tables: the keys rows are looked up by (columns the copy lacks get none).
      {"pdtable_132", {{"unique_clash_id", one("unique_clash_id")}}},
      {"pdtable_133", {{"unique_clash_id", one("unique_clash_id")}}},
      {"pdtable_134", {{"unique_comp_id", one("unique_comp_id")}}},
      {"pdtable_135", {{"unique_clash_id", one("unique_clash_id")}}},
  };
  // The comparison covers the columns as well as the names. A site_id index still on
  // model_index_no would have the right name and fail here.
  EXPECT_EQ(first, want);

  // The second run finds every standard name already taken and must end with the same map, neither
  // failing nor adding indexes.
  CreateStIndex();
  EXPECT_EQ(test::Indexes(WorkingMDBConn()), first);
  FreeClashes();
}

TEST_F(WorkingDB, AMissingTableCostsItsIndexesOnly) {
  const std::string path = NewDatabase("work.mdb");
  WorkingMDBConn() = Connect2MDB(path, "");
  CopiedProject(WorkingMDBConn());
  Exec(WorkingMDBConn(), "DROP TABLE pdtable_116");
  // The number of log lines so far is the mark from which LinesSince returns only what the next
  // call logs.
  size_t before = LogLines().size();
  EXPECT_NO_THROW(CreateStIndex());
  auto lines = LinesSince(before);
  ASSERT_GE(lines.size(), 2u);
  // Of the 18 standard indexes only the one on pdtable_116 is lost, which leaves 17.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Index created successfully"), 17);
  auto at =
      std::find(lines.begin(), lines.end(), "Creating index on table: 'pdtable_116' column: 'sub_project_ndx_no'...");
  // Both assertions stop the test before at[1] could read past the end. The failure line must
  // directly follow the line that announces its index, or a reader of the log could not tell which
  // one failed.
  ASSERT_NE(at, lines.end());
  ASSERT_NE(at + 1, lines.end());
  EXPECT_EQ(at[1].rfind("Creating index failed: ", 0), 0u);
  EXPECT_EQ(test::Indexes(WorkingMDBConn())["pdtable_117"].size(), 2u);
  CloseMDBConnection(WorkingMDBConn(), false);
}

TEST_F(WorkingDB, IndexesForAllColumnsOfOneTable) {
  const std::string path = NewDatabase("t.mdb");
  auto c = Connect2MDB(path, "");
  // The column name with a space makes an index only if the statement puts it in brackets.
  Exec(c, "CREATE TABLE Clash (a INT, [b c] VARCHAR(5), d SMALLINT)");
  Exec(c, "CREATE TABLE other (a INT)");

  // Other letter case: nothing.
  CreateIndex4AllColumns("clash", "", c);
  EXPECT_TRUE(test::Indexes(c)["Clash"].empty());

  // The columns read from the file, the statements run on the connection.
  CreateIndex4AllColumns("Clash", path, c);
  auto ix = test::Indexes(c);
  EXPECT_EQ(ix["Clash"].size(), 3u);
  EXPECT_EQ(ix["Clash"]["b c"], std::vector<std::string>{"b c"});
  EXPECT_TRUE(ix["other"].empty());

  // Again: the same indexes, the one named after a column replaced.
  Exec(c, "DROP INDEX d ON Clash");
  // The name d is free again after the drop and now goes to an index on column a. The next call
  // has to replace it, not take the name as proof that the index exists.
  Exec(c, "CREATE INDEX [d] ON [Clash] ([a])");
  // With an empty path the columns come from the open connection.
  CreateIndex4AllColumns("Clash", "", c);
  auto again = test::Indexes(c);
  EXPECT_EQ(again["Clash"].size(), 3u);
  EXPECT_EQ(again["Clash"]["d"], std::vector<std::string>{"d"});

  // Neither an open connection nor a file: nothing, silently.
  ConnectionPtr none;
  size_t before = LogLines().size();
  EXPECT_NO_THROW(CreateIndex4AllColumns("Clash", Win(root_ / "nothing.mdb"), none));
  EXPECT_TRUE(LinesSince(before).empty());
  // Columns from the file but no connection to run on: one failure line per column.
  EXPECT_NO_THROW(CreateIndex4AllColumns("other", path, none));
  // The same mark still serves, because the call before logged nothing. Table other has the single
  // column a, hence exactly one line.
  auto lines = LinesSince(before);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("Creating index failed: ", 0), 0u);
  CloseMDBConnection(c, false);
}

class SizeGuard : public test::StoreTest {
 protected:
  // Creates the file empty and then stretches it to the given length, since resize_file needs an
  // existing file. No data is written, so sizes near 2 GB stay cheap where the file system
  // supports sparse files. The result is no real database; only its length matters here.
  std::string Sparse(const std::string& name, uintmax_t size) {
    test::sfs::path p = root_ / name;
    test::WriteFile(p, "");
    test::sfs::resize_file(p, size);
    return Win(p);
  }
};

TEST_F(SizeGuard, WarnsAbove80PercentAndFailsAtTheLimit) {
  // The shift is done in uintmax_t, as 2^31 does not fit a 32-bit int. The products with 70 and 85
  // below need the wider type too.
  constexpr uintmax_t kLimit = uintmax_t{1} << 31;
  EXPECT_EQ(GetMaxDBSize(), 2147483648.0f);

  // 70 percent: silent.
  EXPECT_NO_THROW(CheckIfMaxDBSizeIsReached(Sparse("a.mdb", kLimit * 70 / 100), true));
  EXPECT_TRUE(boxes_.empty());

  // 85 percent: the warning box, no error; without asking for it nothing.
  const std::string p85 = Sparse("b.mdb", kLimit * 85 / 100);
  EXPECT_NO_THROW(CheckIfMaxDBSizeIsReached(p85, false));
  EXPECT_TRUE(boxes_.empty());
  EXPECT_NO_THROW(CheckIfMaxDBSizeIsReached(p85, true));
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].style & 0xF0, 16);
  // The figure is the threshold, not the size of the file, and a KB is 1000 bytes: 80 percent of
  // 2147483648 is 1717986918.4 bytes, rounded to 1717987 KB.
  EXPECT_EQ(boxes_[0].prompt,
            "80 percent (1717987 KB) of maximal allowed Quellmark database file size '" + p85 +
                "' has been reached.\r\nPlease save all changes to file to compress the database (File->Save changes) "
                "and reload clashes from this file (File->Load clashes from file)");

  // One byte below the limit still passes; exactly 2^31 fails without a box.
  boxes_.clear();
  // A float cannot hold 2^31 - 1 and rounds it to 2^31. A guard that compared sizes as float would
  // therefore refuse this file.
  EXPECT_NO_THROW(CheckIfMaxDBSizeIsReached(Sparse("c.mdb", kLimit - 1), false));
  const std::string full = Sparse("d.mdb", kLimit);
  Error e = test::Failure([&] { CheckIfMaxDBSizeIsReached(full, true); });
  EXPECT_EQ(e.Number(), 1);
  EXPECT_EQ(e.Source(), "CheckIfMaxDBSizeIsReached");
  // The description carries the unfilled template followed by its arguments, separated by "|||".
  // The limit is 2147483648 / 1000, rounded up from 2147483.648 to 2147484.
  EXPECT_EQ(e.Description(),
            "Quellmark database '%0%' has reached maximal allowed file size %1% KB|||" + full + "|||2147484");
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(SizeGuard, BlankPathMeansTheWorkingDatabaseAndMissingIsEmpty) {
  EXPECT_NO_THROW(CheckIfMaxDBSizeIsReached("  ", true));  // no working database: size 0
  // The working file is exactly at the limit, so the error below can only come from the blank path
  // having been replaced by this one.
  SetWorkingMDBPath(Sparse("work.mdb", uintmax_t{1} << 31));
  Error e = test::Failure([] { CheckIfMaxDBSizeIsReached("", false); });
  EXPECT_NE(e.Description().find("work.mdb"), std::string::npos);
  EXPECT_NO_THROW(CheckIfMaxDBSizeIsReached(Win(root_ / "none.mdb"), true));
  EXPECT_TRUE(boxes_.empty());
}

}  // namespace
}  // namespace qm
