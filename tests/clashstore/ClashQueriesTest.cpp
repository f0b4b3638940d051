// The grid recordset and its rebuild decision, the counts, the clash range and the grid filter.
#include "clashstore/ClashQueries.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clashstore/GridTable.h"
#include "platform/runtime/Error.h"
#include "tests/clashstore/GridFixture.h"
#include "tests/support/Raised.h"

namespace qm {
namespace {

using test::Exec;
using test::Rows;

// Fixture that drives GetClashes and reads its decision to rebuild from the log, as a built and a
// reused table can look the same in the recordset.
class ClashQueries : public test::GridTest {
 protected:
  // GetClashes as the main window calls it: the old recordset goes first.
  std::vector<std::string> Load() {
    // The log length is taken after the reset and before the call, so the returned lines belong to
    // this one request.
    ResetRecordset(ClashRecordset(), false);
    const size_t before = LogLines().size();
    ClashRecordset() = GetClashes();
    return LinesSince(before);
  }
  // Compares whole log lines, so a line that merely contains the text does not count.
  bool Built(const std::vector<std::string>& lines) {
    return std::find(lines.begin(), lines.end(), "Clash table created successfully") != lines.end();
  }
};

TEST_F(ClashQueries, RebuildsOnlyWhenAnOptionChangedAndAlwaysLogsThem) {
  SixClashes();
  const std::vector<std::string> expected = {
      "Loading clash table ...", "Components separator not defined",
      "Easting center: 0; northing center: 0; elevation center: 0",
      "Easting low: ; northing low: ; elevation low: ; easting high: ; northing high: ; elevation high: ",
      "Advanced filter not defined"};
  auto first = Load();
  ASSERT_GE(first.size(), 6u);
  // The five option lines come first and in this order, whether or not a build follows. The lines
  // of the build and the final count come after them.
  EXPECT_EQ(std::vector<std::string>(first.begin(), first.begin() + 5), expected);
  EXPECT_TRUE(Built(first));
  EXPECT_EQ(first.back(), "Clash table loaded successfully (6 clashes)");
  EXPECT_TRUE(ClashRecordset()->IsKeyset());
  EXPECT_EQ(ClashRecordset()->CachedRows(), 0u);  // rows are read on demand

  // A row only the grid table has shows that nothing was rebuilt.
  Exec(WorkingMDBConn(), "INSERT INTO clashes (clash_id, status) VALUES (99, 'Unapproved')");
  auto second = Load();
  std::vector<std::string> again = expected;
  again.push_back("Clash table loaded successfully (7 clashes)");
  // The whole list is compared, so a single build line would fail here. The seventh clash is the
  // row added by hand.
  EXPECT_EQ(second, again);

  // A missing table is rebuilt with the same options.
  ResetRecordset(ClashRecordset(), false);
  Exec(WorkingMDBConn(), "DROP TABLE clashes");
  EXPECT_TRUE(Built(Load()));
  // Six again: the row added by hand existed only in the dropped table.
  EXPECT_EQ(ClashRecordset()->RecordCount(), 6);

  // Each option is a change.
  Option("Options", "CompSeparator", "/");
  auto lines = Load();
  EXPECT_EQ(lines[1], "Components separator: '/'");
  EXPECT_TRUE(Built(lines));
  EXPECT_EQ(ClashTableOptions.CompSeparator, "/");
  // The separator was stored by the previous load, so the same value is no change any more.
  EXPECT_FALSE(Built(Load()));
  // The option is entered with a decimal comma, but it is logged and stored with a point.
  Option("DVCS", "EastingCenter", "12,5");
  lines = Load();
  EXPECT_EQ(lines[2], "Easting center: 12.5; northing center: 0; elevation center: 0");
  EXPECT_TRUE(Built(lines));
  EXPECT_EQ(ClashTableOptions.EastingCenter, "12.5");
  literal_ = "clash_id > 2";
  lines = Load();
  EXPECT_EQ(lines[4], "Advanced filter: 'clash_id > 2'");
  EXPECT_TRUE(Built(lines));
  // Of the clashes 1 to 6 the filter leaves 3, 4, 5 and 6.
  EXPECT_EQ(ClashRecordset()->RecordCount(), 4);
  EXPECT_EQ(fillCalls_, 0);
}

TEST_F(ClashQueries, ActionAreaReplacesTheBounds) {
  SixClashes();
  Option("VolumeFilter", "EastingLow", "12,5");
  Option("VolumeFilter", "ElevationHigh", "100");
  auto lines = Load();
  EXPECT_EQ(lines[3],
            "Easting low: 12.5; northing low: ; elevation low: ; easting high: ; northing high: ; "
            "elevation high: 100");
  EXPECT_EQ(ClashTableOptions.EastingLow, "12.5");
  EXPECT_EQ(ClashRecordset()->RecordCount(), 2);  // clashes 3 (no coordinates) and 4

  // The bounds stay in the options while an area is set. They are neither logged nor applied, and
  // their stored copies are emptied.
  Option("VolumeFilter", "Area", "area1");
  lines = Load();
  EXPECT_EQ(lines[3], "Action area: 'area1'");
  EXPECT_EQ(lines[4], "Advanced filter not defined");
  EXPECT_TRUE(Built(lines));
  EXPECT_EQ(ClashTableOptions.EastingLow, "");
  EXPECT_EQ(ClashTableOptions.ElevationHigh, "");
  EXPECT_EQ(ClashRecordset()->RecordCount(), 2);  // clashes 1 and 3

  // Without the area the bounds from the options count again. The row count is 2 in all three
  // loads, so it is the build line and the stored values that show the change.
  Option("VolumeFilter", "Area", "");
  lines = Load();
  EXPECT_TRUE(Built(lines));
  EXPECT_EQ(ClashRecordset()->RecordCount(), 2);
  EXPECT_EQ(ClashTableOptions.ElevationHigh, "100");
}

// Filters shorter than kAdvancedFilterTableLength are used as they are; from that length on the
// filter tables are filled and a subquery on them takes the filter's place. The two loads below
// sit on either side of that limit.
TEST_F(ClashQueries, LongAdvancedFilterRefillsTheTablesOnlyWhenItChanges) {
  SixClashes();
  subQuery_ = "clash_id IN(4, 5)";
  literal_ = test::Padded(kAdvancedFilterTableLength - 1);
  Load();
  EXPECT_EQ(fillCalls_, 0);
  EXPECT_EQ(ClashRecordset()->RecordCount(), 2);
  literal_ = test::Padded(kAdvancedFilterTableLength);
  Load();
  EXPECT_EQ(fillCalls_, 1);
  EXPECT_EQ(ClashRecordset()->RecordCount(), 2);
  EXPECT_EQ(Rows(WorkingMDBConn(), "SELECT clash_id FROM clashes"), "4\n5");
  // Another separator with the same long filter: rebuilt, not refilled.
  Option("Options", "CompSeparator", "/");
  EXPECT_TRUE(Built(Load()));
  EXPECT_EQ(fillCalls_, 1);
  // Two builds used the subquery, the one that filled the tables and the one for the new
  // separator. The load after that builds nothing.
  EXPECT_EQ(subQueryCalls_, 2);
  EXPECT_FALSE(Built(Load()));
  EXPECT_EQ(fillCalls_, 1);
}

TEST_F(ClashQueries, AFailedRebuildIsNotTakenForABuiltTable) {
  SixClashes();
  Load();
  ResetRecordset(ClashRecordset(), false);
  // The review columns cannot be saved: the old table stays, the error names the chain.
  Exec(WorkingMDBConn(), "ALTER TABLE base_clash_table DROP COLUMN action_discipline");
  Option("Options", "CompSeparator", "/");
  Error e = test::Failure([] { GetClashes(); });
  // rfind with position 0 tests whether the source starts with this chain, so deeper steps may
  // follow it.
  EXPECT_EQ(e.Source().rfind("GetClashes: CreateClashTable: SaveClashTable", 0), 0u) << e.Source();
  EXPECT_TRUE(IsMDBTableExists("clashes", "", WorkingMDBConn()));
  Exec(WorkingMDBConn(), "ALTER TABLE base_clash_table ADD COLUMN action_discipline VARCHAR(255)");
  // The next request builds the table with the separator although it exists.
  EXPECT_TRUE(Built(Load()));
  EXPECT_EQ(test::Columns("clashes")[14], "comp_a_0");
}

TEST_F(ClashQueries, CountsFollowTheGridFilter) {
  SixClashes();
  literal_ = "clash_id <> 6";
  Load();
  EXPECT_EQ(GetTotalClashCount(), 6);
  // The literal filter keeps clash 6 out of the grid, while the total is taken from the base table
  // and still has it.
  EXPECT_EQ(GetClashCount(), 5);
  EXPECT_EQ(GetApprovedClashCount(), 2);
  EXPECT_EQ(GetTotalApprovedClashCount(), 2);
  // Conditions joined by OR count as one condition beside the status.
  ClashRecordset()->SetFilter("clash_id = 1 OR clash_id = 4");
  EXPECT_EQ(GetClashCount(), 2);
  EXPECT_EQ(GetApprovedClashCount(), 1);
  // Approved in base_clash_table, unapproved in the grid: not counted; approved outside the grid:
  // counted from base_clash_table; approved in both: once.
  Exec(WorkingMDBConn(), "UPDATE clashes SET status = 'Unapproved' WHERE clash_id = 5");
  Exec(WorkingMDBConn(), "UPDATE base_clash_table SET status = 'APPROVED' WHERE clash_id = 6");
  // Clash 5 drops out and clash 6 comes in, so the total stays 2. The upper case status of clash 6
  // shows that case does not matter.
  EXPECT_EQ(GetTotalApprovedClashCount(), 2);
  ClashRecordset()->SetFilter("");
  EXPECT_EQ(GetClashCount(), 5);
}

TEST_F(ClashQueries, TotalCountOncePerLoadAndNoFailureKept) {
  SixClashes();
  EXPECT_EQ(GetTotalClashCount(), 6);
  Exec(WorkingMDBConn(), "DELETE FROM base_clash_table WHERE clash_id > 4");
  EXPECT_EQ(GetTotalClashCount(), 6);  // the same load: no query
  // Another load of the same project has a new working database.
  SetWorkingMDBPath(path_ + ".2");
  EXPECT_EQ(GetTotalClashCount(), 4);
  // A failed query raises and is not kept.
  Exec(WorkingMDBConn(), "SELECT * INTO moved FROM base_clash_table");
  Exec(WorkingMDBConn(), "DROP TABLE base_clash_table");
  // Another project forces a new query. Without it the kept count would be returned and the
  // missing table would go unnoticed.
  SetProjectInfo({"OTHER", "", ""});
  Error e = test::Failure([] { GetTotalClashCount(); });
  EXPECT_EQ(e.Source().rfind("GetTotalClashCount", 0), 0u);
  Exec(WorkingMDBConn(), "SELECT * INTO base_clash_table FROM moved");
  // The project and path are the same as in the failed call, so a kept failure would show up here
  // in place of 4.
  EXPECT_EQ(GetTotalClashCount(), 4);
}

TEST_F(ClashQueries, ClashRange) {
  SixClashes();
  // Every value starts at 1, which none of the expected results contain, so an output left
  // unwritten would show.
  double v[6] = {1, 1, 1, 1, 1, 1};
  GetClashRange(v[0], v[1], v[2], v[3], v[4], v[5]);
  EXPECT_EQ(std::vector<double>(v, v + 6), (std::vector<double>{-4, 100, 5, 100, 5, 100}));
  Exec(WorkingMDBConn(), "UPDATE base_clash_table SET easting = NULL, northing = NULL, elevation = NULL");
  GetClashRange(v[0], v[1], v[2], v[3], v[4], v[5]);
  EXPECT_EQ(std::vector<double>(v, v + 6), std::vector<double>(6, 0.0));
  Exec(WorkingMDBConn(), "DELETE FROM base_clash_table");
  // The call before left zeros, so a 7 is put in to show that an empty table writes 0 and does not
  // just leave the value alone.
  v[0] = 7;
  GetClashRange(v[0], v[1], v[2], v[3], v[4], v[5]);
  EXPECT_EQ(std::vector<double>(v, v + 6), std::vector<double>(6, 0.0));
  Exec(WorkingMDBConn(), "DROP TABLE base_clash_table");
  v[0] = 7;
  Error e = test::Failure([&] { GetClashRange(v[0], v[1], v[2], v[3], v[4], v[5]); });
  EXPECT_EQ(e.Source().rfind("GetClashRange", 0), 0u);
  // The outputs are set to 0 even when the query fails, before the error reaches the caller.
  EXPECT_EQ(v[0], 0);
}

TEST_F(ClashQueries, GridFilterSelectsWhatTheRecordsetShows) {
  SixClashes();
  EXPECT_EQ(GetGridFilter(), "");  // no grid recordset
  Exec(WorkingMDBConn(),
       "UPDATE base_clash_table SET review_comment = 'see #12# here', recent_review_date = "
       "#3/3/2004 2:05:09 PM# WHERE clash_id = 4");
  Load();
  EXPECT_EQ(GetGridFilter(), "");  // no filter
  // Each filter in the recordset's syntax with the number of rows it shows. The translated SQL has
  // to select as many. "= NULL" finds empty fields in the recordset but no row in SQL, and a
  // number between # signs has to lose them, while a real date and the #12# inside a quoted text
  // must stay as they are.
  struct Case {
    std::string filter;
    int64_t rows;
  } cases[] = {
      {"review_comment = 'see #12# here'", 1},
      {"recent_review_date = #3/3/2004 2:05:09 PM#", 1},
      {"status = 'Unapproved' AND review_comment = NULL", 2},
      {"clash_id = #12#", 0},
      {"clash_id = #4#", 1},
      {"review_comment <> NULL AND (clash_id = 3 OR clash_id = 4)", 2},
      {"comp_a LIKE 'A/*'", 2},
  };
  for (const auto& c : cases) {
    ClashRecordset()->SetFilter(c.filter);
    // Checks the recordset itself first; if that count were off, comparing the SQL with it would
    // say nothing.
    ASSERT_EQ(ClashRecordset()->RecordCount(), c.rows) << c.filter;
    const std::string sql = GetGridFilter();
    EXPECT_EQ(Rows(WorkingMDBConn(), "SELECT COUNT(*) FROM clashes WHERE " + sql), std::to_string(c.rows))
        << c.filter << " -> " << sql;
    EXPECT_EQ(GetClashCount(), c.rows) << sql;
  }
  ClashRecordset()->SetFilter("status = 'Unapproved' AND review_comment = NULL");
  EXPECT_EQ(GetGridFilter(), "status = 'Unapproved' AND review_comment IS NULL");
  ClashRecordset()->SetFilter("clash_id = #12#");
  EXPECT_EQ(GetGridFilter(), "clash_id = 12");
  ClashRecordset()->Close();
  // A closed recordset gives an empty filter, although one was set on it before.
  EXPECT_EQ(GetGridFilter(), "");
}

}  // namespace
}  // namespace qm
