// A review session on the working database: grid, decisions on a selection, counts, save to a
// file, and the saved file opened as the next working database.
#include <gtest/gtest.h>

#include <string>

#include "clashstore/ClashQueries.h"
#include "clashstore/SaveToFile.h"
#include "clashstore/StatusUpdate.h"
#include "core/FileOperations.h"
#include "tests/clashstore/GridFixture.h"

namespace qm {
namespace {

using test::Rows;

class ReviewSession : public test::GridTest {
 protected:
  struct Counts {
    int32_t total, totalApproved, grid, approved;
    bool operator==(const Counts&) const = default;
  };
  Counts Now() {
    return {GetTotalClashCount(), GetTotalApprovedClashCount(), GetClashCount(), GetApprovedClashCount()};
  }
  std::string Grid() { return Rows(WorkingMDBConn(), "SELECT * FROM clashes ORDER BY clash_id"); }
};

TEST_F(ReviewSession, SavedFileGivesTheSameGridAndCounts) {
  SixClashes();
  Option("Options", "CompSeparator", "/");
  Option("VolumeFilter", "EastingLow", "0");
  literal_ = "clash_id <> 2";
  ClashRecordset() = GetClashes();
  ASSERT_EQ(ClashRecordset()->RecordCount(), 4);  // 2 by the advanced filter, 3 and 5 by the volume

  int32_t count = 0;
  SetClashStatusA("clash_id IN (1, 6)", "real one", 1, 2, count);
  EXPECT_EQ(count, 2);
  SetClashStatusA("clash_id IN (4)", "", 3, 1, count);
  EXPECT_EQ(count, 1);
  ClashRecordset()->SetFilter("status = 'Approved' OR review_comment = NULL");
  const Counts before = Now();
  EXPECT_EQ(before, (Counts{6, 3, 3, 2}));  // approved: 1 and 6 in the grid, 5 outside it; 4 lost its comment
  const std::string grid = Grid();

  const std::string saved = test::Win(root_ / "DEMO_clashes.mdb");
  SaveClashes2File(saved);

  // The loader's copy of the saved file becomes the working database of the next load.
  ResetRecordset(ClashRecordset(), false);
  CloseMDBConnection(WorkingMDBConn(), false);
  const std::string next = test::Win(root_ / "work2.mdb");
  ASSERT_TRUE(CopyFileA(saved, next));
  SetWorkingMDBPath(next);
  WorkingMDBConn() = Connect2MDB(next, GetWorkingDBPassword());
  ClashTableOptions = {};

  ClashRecordset() = GetClashes();
  EXPECT_EQ(Grid(), grid);
  ClashRecordset()->SetFilter("status = 'Approved' OR review_comment = NULL");
  EXPECT_EQ(Now(), before);
  EXPECT_EQ(Rows(WorkingMDBConn(),
                 "SELECT clash_id, status, action, review_comment FROM base_clash_table WHERE "
                 "clash_id IN (1, 3, 4, 6) ORDER BY clash_id"),
            "1|Approved|Approve Real Clash|real one\n3|Unapproved|Unapprove Clash|seen\n"
            "4|Unapproved|Unapprove Clash|NULL\n6|Approved|Approve Real Clash|real one");
}

}  // namespace
}  // namespace qm
