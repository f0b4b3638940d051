// The filter tables filled from options-file sections of a hundred thousand hidden values.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/INIFileModule.h"
#include "platform/ado/Connection.h"
#include "tests/clashstore/FilterTables.h"
#include "tests/support/Raised.h"

namespace qm {
namespace {

// Fills the filter tables from large and from changed options sections and compares the tables
// with the keys written. The first test checks content, the number of prepared statements and
// replacement on a second fill; the other makes a fill fail and expects the earlier content
// everywhere. Options must be written before FillAdvancedFilterTables, which takes its values from
// them.
class AdvancedFilterFill : public test::FilterTablesTest {};

TEST_F(AdvancedFilterFill, ASectionOfAHundredThousandKeysFillsItsTableWithExactlyThoseKeys) {
  std::vector<std::string> texts;
  // Every seventh key carries an apostrophe, so quoting is tested too: 0 gives PIPE-0-O'Brien,
  // while 99999 leaves remainder 4 and stays PIPE-99999.
  for (int i = 0; i < 100'000; ++i) texts.push_back("PIPE-" + std::to_string(i) + (i % 7 ? "" : "-O'Brien"));
  texts.push_back(" padded ");  // a key that needs the encoded form
  texts.push_back("NOT DEFINED");
  std::vector<profile::KeyValue> entries;
  for (const std::string& key : IniKeysFromTexts(texts)) entries.push_back({key, "0"});
  ASSERT_NE(WriteIniValues(ini_, "AdvancedFilterComponent", entries), 0);
  ASSERT_NE(WriteIniValue(ini_, "AdvancedFilterArea", "A1", "0"), 0);

  // The statements prepared do not grow with the number of keys.
  size_t prepared = 0;
  // Counts statements for this one fill only; the observer is removed before the queries below.
  ado::SetStatementObserver([&](std::string_view) { ++prepared; });
  FillAdvancedFilterTables("");
  ado::SetStatementObserver({});
  EXPECT_LT(prepared, 200u);

  // 100,000 pipes and two extra keys make 100002; the equal distinct count rules out duplicates.
  EXPECT_EQ(Query("SELECT COUNT(*), COUNT(DISTINCT name) FROM [AdvancedFilter_Component]"), "100002|100002");
  EXPECT_EQ(Query("SELECT name FROM [AdvancedFilter_Component] WHERE name IN ('PIPE-0-O''Brien', 'PIPE-99999', "
                  "' padded ', 'NOT DEFINED') ORDER BY name"),
            " padded \nNOT DEFINED\nPIPE-0-O'Brien\nPIPE-99999");
  EXPECT_EQ(Query("SELECT name FROM [AdvancedFilter_Area]"), "A1");

  // Filled again from a smaller section: the old keys are gone.
  ASSERT_NE(WriteIniValue(ini_, "AdvancedFilterComponent", std::nullopt, std::nullopt), 0);
  ASSERT_NE(WriteIniValue(ini_, "AdvancedFilterComponent", "C1", "0"), 0);
  FillAdvancedFilterTables("");
  EXPECT_EQ(Query("SELECT name FROM [AdvancedFilter_Component]"), "C1");
}

TEST_F(AdvancedFilterFill, AFailedFillLeavesEveryTableAsItWas) {
  ASSERT_NE(WriteIniValue(ini_, "AdvancedFilterDiscipline", "P", "0"), 0);
  ASSERT_NE(WriteIniValue(ini_, "AdvancedFilterSiteID", "S1", "0"), 0);
  FillAdvancedFilterTables("");
  ASSERT_NE(WriteIniValue(ini_, "AdvancedFilterDiscipline", "Q", "0"), 0);
  ASSERT_NE(WriteIniValue(ini_, "AdvancedFilterSiteID", "S2", "0"), 0);
  // Both sections have new values by now, so a table refilled before the failure would show Q or
  // S2 below.
  Sql("DROP TABLE [AdvancedFilter_Component]");
  EXPECT_EQ(test::Failure([] { FillAdvancedFilterTables(""); }).Source().rfind("FillAdvancedFilterTables", 0), 0u);
  EXPECT_EQ(Query("SELECT name FROM [AdvancedFilter_Discipline]"), "P");
  EXPECT_EQ(Query("SELECT name FROM [AdvancedFilter_SiteID]"), "S1");
  // No transaction was left open.
  EXPECT_NO_THROW(WorkingMDBConn()->BeginTrans());
  EXPECT_NO_THROW(WorkingMDBConn()->CommitTrans());
}

}  // namespace
}  // namespace qm
