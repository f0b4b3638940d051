// The standard indexes on the PDS tables of the demo project copied into a working database.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "clashstore/WorkingDB.h"
#include "clashstore/OpenProject.h"
#include "database/DB_BASE.h"
#include "database/CRIS.h"
#include "tests/clashstore/StoreTestSupport.h"
#include "tests/support/DemoProject.h"

namespace qm {
namespace {

// Copies twelve PDS tables of a demo project with twenty clashes into an empty working database,
// creates the standard indexes twice and compares the database's indexes after each run. The
// expected counts fix which tables get indexes and on which columns. Clash data is freed before
// the base class tears down.
class CopiedProject : public test::StoreTest {
 protected:
  void TearDown() override {
    FreeClashes();
    StoreTest::TearDown();
  }
};

TEST_F(CopiedProject, StandardIndexesTwiceLeaveTheSameIndexes) {
  sitetool::DemoOptions o;
  o.clashes = 20;
  const auto& demo = test::DemoProjectFixture(o);
  const std::string path = test::Win(root_ / "work.mdb");
  ASSERT_TRUE(CreateMDB(path, 5, "", false));
  SetWorkingMDBPath(path);
  CRIS access;
  for (const char* t : {"pdtable_101", "pdtable_111", "pdtable_112", "pdtable_113", "pdtable_116", "pdtable_117",
                        "pdtable_119", "pdtable_131", "pdtable_132", "pdtable_133", "pdtable_134", "pdtable_135"})
    access.DBImport2Access(demo.schema, std::string("SELECT * FROM ") + t, path);
  WorkingMDBConn() = Connect2MDB(path, "");
  // Needed for the size check further down: five single-column indexes prove that some columns
  // stay unindexed just when the table has more than five columns.
  const auto columns132 = GetMDBColumnNames("pdtable_132", "", WorkingMDBConn());

  CreateStIndex();
  test::IndexMap first = test::Indexes(WorkingMDBConn());
  // Asked with count() because operator[] would add an empty entry to the map, and the comparison
  // after the second run would then fail.
  EXPECT_EQ(first.count("pdtable_101"), 0u);
  EXPECT_EQ(first.count("pdtable_131"), 0u);
  EXPECT_EQ(first["pdtable_113"].size(), 6u);
  EXPECT_EQ(first["pdtable_119"].size(), 2u);
  // The clash tables are indexed on the keys rows are looked up by, not on every column.
  EXPECT_EQ(first["pdtable_135"].size(), 1u);
  EXPECT_EQ(first["pdtable_135"]["unique_clash_id"], std::vector<std::string>{"unique_clash_id"});
  EXPECT_EQ(first["pdtable_134"].size(), 1u);
  EXPECT_EQ(first["pdtable_133"].size(), 1u);
  const std::vector<std::string> keys132 = {"unique_clash_id", "comp_a_unique_id", "comp_b_unique_id",
                                            "discipline_index_a", "discipline_index_b"};
  ASSERT_LT(keys132.size(), columns132.size());
  ASSERT_EQ(first["pdtable_132"].size(), keys132.size());
  for (const auto& c : keys132) EXPECT_EQ(first["pdtable_132"][c], std::vector<std::string>{c});

  CreateStIndex();
  // Comparing the whole map catches an index that was doubled, lost or changed on any table,
  // including those not checked above.
  EXPECT_EQ(test::Indexes(WorkingMDBConn()), first);
}

}  // namespace
}  // namespace qm
