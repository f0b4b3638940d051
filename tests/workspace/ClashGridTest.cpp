/*
 * Checks the grid's rules in two layers. The first tests call free functions that take plain
 * values and return a column setup, a caption, a sort text, a query, a layout or a width decision,
 * so they need neither window nor database. The GridFilterTest cases then send composed filter
 * texts through a keyset recordset over a generated 40-row table and count the rows twice, by the
 * recordset and by the SQL form of the same filter. The stored-width test also changes the decimal
 * separator in the registry and sets the point again at its end.
 */
#include "workspace/ClashGrid.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/RegionalFormat.h"
#include "core/RegistryModule.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "tests/support/ClashTable.h"
#include "tests/support/Raised.h"
#include "tests/support/TestEnv.h"

using namespace qm;

TEST(ClashGridSetup, ColumnsBySetUpRulesAndStoredLayout) {
  struct Case {
    std::string name;
    bool readOnly;
    std::string order, filter;
    bool locked, dropDown, bold, fetchStyle;
    // -1 stands for no usable stored order.
    int expectedOrder;
    bool restore;
  } cases[] = {
      {"action_discipline", false, "3", "Pip*", false, true, false, true, 3, true},
      {"action_discipline", true, "", "", true, true, false, true, -1, false},
      {"recent_review_date", false, "0", "", true, false, false, false, 0, false},
      {"discipline_structure", false, " 26 ", "", true, true, true, false, 26, false},
      {"model_structure", false, "27", "  ", true, true, true, false, -1, false},  // out of range, blank filter
      {"discipline_a", false, "-1", "x", true, true, false, true, -1, true},
      {"status", false, "abc", "Approved", true, true, false, false, -1, false},  // status filter never restored
      {"clash_id", false, "1", "12", true, true, false, false, 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " " + c.order);
    // The 27 is the column count, so stored orders run from 0 to 26. " 26 " is accepted with its
    // blanks, while "27", "-1" and "abc" give -1.
    ColumnSetup s = SetupColumn(c.name, c.readOnly, c.order, c.filter, 27);
    EXPECT_EQ(s.locked, c.locked);
    // Editing from a list goes with an unlocked cell. The separate dropDown flag stays on for
    // locked columns.
    EXPECT_EQ(s.editDropDown, !c.locked);
    EXPECT_EQ(s.dropDown, c.dropDown);
    EXPECT_EQ(s.bold, c.bold);
    EXPECT_EQ(s.fetchStyle, c.fetchStyle);
    EXPECT_EQ(s.order, c.expectedOrder);
    EXPECT_EQ(s.restoreFilter, c.restore);
    // The text is compared only for a restored filter; for the blank and status cases the test
    // asks no more than that restoreFilter is false.
    if (c.restore) EXPECT_EQ(s.filterText, c.filter);
  }
}

// The text is compared as it stands, without trimming or case folding; a text that matches no name
// gives -1.
TEST(ClashGridSetup, DisciplineColoursMatchTheWholeTextCaseSensitively) {
  EXPECT_EQ(DisciplineColour("Piping"), 49152);
  EXPECT_EQ(DisciplineColour("Equipment"), 16711680);
  EXPECT_EQ(DisciplineColour("Structural"), 255);
  EXPECT_EQ(DisciplineColour("piping"), -1);
  EXPECT_EQ(DisciplineColour("Piping "), -1);
}

TEST(ClashGridCounts, CaptionShowsTheFilteredPartOnlyWhenItDiffers) {
  EXPECT_EQ(ClashCountCaption(0, 0, 0, 0), "Total: 0 clashes (approved: 0; unapproved: 0)");
  EXPECT_EQ(ClashCountCaption(100, 20, 100, 20), "Total: 100 clashes (approved: 20; unapproved: 80)");
  // The arguments are total, approved, filtered total and filtered approved. The unapproved counts
  // are differences: 100 - 20 = 80 and 30 - 5 = 25.
  EXPECT_EQ(ClashCountCaption(100, 20, 30, 5),
            "Total: 100 clashes (approved: 20; unapproved: 80); Filtered: 30 clashes (approved: 5; unapproved: 25)");
  // Counts that do not add up give 0, not a negative number.
  EXPECT_EQ(ClashCountCaption(3, 5, 2, 4),
            "Total: 3 clashes (approved: 5; unapproved: 0); Filtered: 2 clashes (approved: 4; unapproved: 0)");
}

TEST(ClashGridSort, HeaderClicksToggleAndGroupingSortsInOrder) {
  std::string sort;
  sort = HeaderClickSort(sort, "area_a");
  EXPECT_EQ(sort, "area_a ASC");
  sort = HeaderClickSort(sort, "area_a");
  EXPECT_EQ(sort, "area_a DESC");
  sort = HeaderClickSort(sort, "area_a");
  EXPECT_EQ(sort, "area_a ASC");
  // A grouping sort is not "area_a ASC", so the click starts a new ascending sort on the clicked
  // column alone instead of toggling.
  EXPECT_EQ(HeaderClickSort("[discipline_a], [area_a]", "area_a"), "area_a ASC");
  EXPECT_EQ(GroupingSort({"discipline_a", "area_a"}), "[discipline_a], [area_a]");
  EXPECT_EQ(GroupingSort({}), "");
}

TEST(ClashGridValueList, QueriesByColumnAndFocus) {
  // This column takes its choices from the table of discipline names, so the grid's table and its
  // filter do not appear in the query.
  EXPECT_EQ(ValueListQuery("action_discipline", "action_discipline", "clashes", "x = 1", false, "clashes"),
            "SELECT DISTINCT [discipline_name] FROM [pdtable_111];");
  // With the fifth argument true the list is limited to the rows that pass the filter. NULL and
  // zero-length values share the single entry 'NULL'.
  EXPECT_EQ(ValueListQuery("area_a", "area_a", "clashes", "status LIKE 'A*'", true, "clashes"),
            "SELECT DISTINCT IIF([area_a] IS NULL OR LEN([area_a])=0, 'NULL', [area_a]) AS [area_a] FROM [clashes] "
            "WHERE (status LIKE 'A*');");
  // Opened from a cell, or with a blank filter: no WHERE.
  EXPECT_EQ(ValueListQuery("area_a", "area_a", "clashes", "status LIKE 'A*'", false, "clashes"),
            "SELECT DISTINCT IIF([area_a] IS NULL OR LEN([area_a])=0, 'NULL', [area_a]) AS [area_a] FROM [clashes];");
  // This column also offers patterns made from both discipline columns, such as *Piping*, and
  // UNION drops the duplicates. The blank filter leaves out the WHERE although the focus argument
  // is true.
  EXPECT_EQ(
      ValueListQuery("discipline_structure", "discipline_structure", "clashes", "", true, "clashes"),
      "SELECT DISTINCT '*' & discipline_a & '*' FROM [clashes] UNION SELECT DISTINCT '*' & discipline_b & '*' "
      "FROM [clashes]  UNION SELECT DISTINCT IIF([discipline_structure] IS NULL OR LEN([discipline_structure])=0, "
      "'NULL', [discipline_structure]) AS [discipline_structure] FROM [clashes];");
  // The first argument is the second of the last fill, the other the present one. Equal values
  // keep the list; -1 or a different second fills it again.
  EXPECT_TRUE(ValueListFillDue(-1, 100));
  EXPECT_FALSE(ValueListFillDue(100, 100));
  EXPECT_TRUE(ValueListFillDue(100, 101));
}

TEST(ClashGridLayout, MinimumSizesAndTheEventWindow) {
  LayoutInput in;
  in.width = 8000;
  in.height = 3000;
  in.frameWidth = 120;
  in.frameHeight = 450;
  in.toolbarHeight = 420;
  in.logHeight = 1500;
  LayoutResult r = ComputeLayout(in);
  // 8000 x 3000 is raised to the least size, and the grid is computed from the raised values:
  // width 10000 - 120 - 210 = 9670, height 7200 - 420 - 950 = 5830.
  EXPECT_EQ(r.width, 10000);
  EXPECT_EQ(r.height, 7200);
  EXPECT_EQ(r.gridTop, 420);
  EXPECT_EQ(r.gridLeft, 105);
  EXPECT_EQ(r.gridWidth, 10000 - 120 - 210);
  EXPECT_FALSE(r.logVisible);
  EXPECT_EQ(r.gridHeight, 7200 - 420 - 950);

  in.eventWindow = true;
  in.width = 12000;
  in.height = 9000;
  r = ComputeLayout(in);
  EXPECT_EQ(r.width, 12000);
  EXPECT_TRUE(r.logVisible);
  // The log is placed from the bottom up: 9000 - 450 - 1500 - 105 = 6945. The grid ends 105 above
  // it, which leaves 6945 - 420 - 105 = 6420 for its height.
  EXPECT_EQ(r.logTop, 9000 - 450 - 1500 - 105);
  EXPECT_EQ(r.logLeft, 105);
  EXPECT_EQ(r.logWidth, 12000 - 120 - 210);
  EXPECT_EQ(r.gridHeight, r.logTop - 420 - 105);
}

TEST(ClashGridLayout, StoredWidths) {
  double w = -1;
  EXPECT_EQ(StoredWidthAction("", 5000, w), WidthAction::None);
  EXPECT_EQ(StoredWidthAction("wide", 5000, w), WidthAction::None);
  // A stored width that reaches the limit of 5000 is not applied; the column is sized
  // automatically.
  EXPECT_EQ(StoredWidthAction("5000", 5000, w), WidthAction::AutoSize);
  EXPECT_EQ(StoredWidthAction(" 1234.5 ", 5000, w), WidthAction::Set);
  EXPECT_EQ(w, 1234.5);
  EXPECT_EQ(WidthText(1234.5), "1234.5");
  EXPECT_EQ(WidthText(1440), "1440");
  // The user's decimal separator, both ways; a width stored in the US format still reads.
  ASSERT_TRUE(SetRegValue(HKEY_CURRENT_USER, kInternationalKey, "sDecimal", std::string_view(",")));
  EXPECT_EQ(WidthText(1234.5), "1234,5");
  EXPECT_EQ(StoredWidthAction("1234,5", 5000, w), WidthAction::Set);
  EXPECT_DOUBLE_EQ(w, 1234.5);
  EXPECT_EQ(StoredWidthAction("1234.5", 5000, w), WidthAction::Set);
  EXPECT_DOUBLE_EQ(w, 1234.5);
  // The registry value does not end with this test's scope, so the point is set again by hand.
  ASSERT_TRUE(SetRegValue(HKEY_CURRENT_USER, kInternationalKey, "sDecimal", std::string_view(".")));
}

namespace {

// The clash table of a working database with a keyset recordset over it, as the grid has it.
struct GridFilterTest : ::testing::Test {
  // Both updates run before the recordset is opened, so its rows already hold the special values
  // of clashes 7 and 8.
  GridFilterTest() {
    file = (qm::test::MakeScratchDir("filter") / "work.mdb").string();
    qm::test::WriteGeneratedClashTable(file, 40);
    conn = std::make_shared<ado::Connection>();
    conn->Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + file + ";");
    // The doubled quote stores one: O'Brien #1 [x]_y. The text mixes the quote, #, brackets and
    // underscore, which have a meaning in filters or LIKE patterns.
    conn->Execute("UPDATE clashes SET comp_a = 'O''Brien #1 [x]_y' WHERE clash_id = 7");
    // A zero-length text, to set against NULL in the "NULL" case below.
    conn->Execute("UPDATE clashes SET area_a = '' WHERE clash_id = 8");
    rs = std::make_shared<ado::Recordset>();
    rs->SetCursorLocation(ado::adUseServer);
    rs->Open("SELECT * FROM [clashes];", conn, ado::adOpenKeyset, ado::adLockOptimistic);
  }
  ~GridFilterTest() override {
    // The recordset goes first because it works over the connection.
    rs->Close();
    conn->Close();
  }
  // Makes one cell per field, in field order, so the clauses follow the table and not the order of
  // the texts. A name that is no field is dropped without notice. The type travels along because a
  // number is compared as #12# and a text with LIKE.
  std::vector<FilterCell> Cells(std::vector<std::pair<std::string, std::string>> texts) {
    std::vector<FilterCell> cells;
    for (size_t i = 0; i < rs->FieldCount(); ++i) {
      FilterCell c{rs->Fields(i).Name(), "", rs->Fields(i).Type()};
      for (auto& [n, t] : texts)
        if (n == c.name) c.text = t;
      cells.push_back(c);
    }
    return cells;
  }
  // Rows passing the filter's SQL form, counted by the database.
  int64_t SqlCount() {
    const std::string f = rs->FilterSql();
    // An empty filter must leave out the whole WHERE, since "WHERE ()" is not valid SQL.
    auto r = conn->Execute("SELECT COUNT(*) FROM [clashes]" + (f.empty() ? std::string() : " WHERE (" + f + ")") + ";");
    return std::stoll(r->Value(size_t{0}).ToText());
  }
  std::string file;
  ado::ConnectionPtr conn;
  ado::RecordsetPtr rs;
};

}  // namespace

TEST_F(GridFilterTest, ClauseTableThroughTheRecordset) {
  // A star at the end opens the end only: Pip* becomes 'Pip%'. A star at the start opens both
  // ends: *ping becomes '%ping%'. A lone star between blanks is no filter, while ** becomes '%%',
  // which passes the 40 rows.
  struct Case {
    std::vector<std::pair<std::string, std::string>> texts;
    std::string filter;
    int64_t rows;
  } cases[] = {
      {{}, "", 40},
      {{{"discipline_a", "Pip"}}, "discipline_a LIKE 'Pip'", 0},  // exact
      {{{"discipline_a", "Piping"}}, "discipline_a LIKE 'Piping'", 10},
      {{{"discipline_a", "Pip*"}}, "discipline_a LIKE 'Pip%'", 10},
      {{{"discipline_a", "*ping"}}, "discipline_a LIKE '%ping%'", 10},
      {{{"discipline_a", "*ip*"}, {"discipline_b", "*Equip"}},
       "discipline_a LIKE '%ip%' AND discipline_b LIKE '%Equip%'",
       8},
      {{{"discipline_a", " * "}}, "", 40},
      {{{"discipline_a", "**"}}, "discipline_a LIKE '%%'", 40},
      {{{"action", "null"}}, "action = NULL", 32},
      {{{"area_a", "NULL"}}, "area_a = NULL", 0},  // the empty text is not NULL
      {{{"clash_id", "12"}}, "clash_id = #12#", 1},
      {{{"comp_a", "O'Brien*"}}, "comp_a LIKE 'O''Brien%'", 1},
      {{{"comp_a", "*#1 [x]_y"}}, "comp_a LIKE '%#1 [x]_y%'", 1},
      {{{"comp_a", "*[x]?y"}}, "comp_a LIKE '%[x]?y%'", 0},
      {{{"comp_a", "x'; DROP TABLE clashes; --"}}, "comp_a LIKE 'x''; DROP TABLE clashes; --'", 0},
      {{{"comp_a", std::string(5000, 'a') + "*"}}, "comp_a LIKE '" + std::string(5000, 'a') + "%'", 0},
  };
  for (const auto& c : cases) {
    // The trace is cut because the last case carries 5000 characters.
    SCOPED_TRACE(c.filter.substr(0, 80));
    const std::string f = ComposeGridFilter(Cells(c.texts));
    EXPECT_EQ(f, c.filter);
    rs->SetFilter(f);
    EXPECT_EQ(rs->RecordCount(), c.rows);
    // The recordset and the database must agree on the count, so the filter means the same in both
    // forms.
    EXPECT_EQ(SqlCount(), c.rows);
  }
}

TEST_F(GridFilterTest, TextsNotOfTheFieldsTypeAreRefusedAndTheOldFilterStays) {
  rs->SetFilter(ComposeGridFilter(Cells({{"discipline_a", "Piping"}})));
  // "1# OR clash_id = #2" would close the number literal and add a second condition if it were
  // only pasted between the # signs.
  for (std::string t : {"abc", "12*", "1# OR clash_id = #2", "#", "1'"}) {
    SCOPED_TRACE(t);
    Error e = qm::test::Failure([&] { rs->SetFilter(ComposeGridFilter(Cells({{"clash_id", t}}))); });
    // 3001 is ADO's error number for an unsuitable argument.
    EXPECT_EQ(e.Number(), 3001);
    // The failed SetFilter must leave the earlier text, its 10 rows and its SQL form in force.
    EXPECT_EQ(rs->Filter(), "discipline_a LIKE 'Piping'");
    EXPECT_EQ(rs->RecordCount(), 10);
    EXPECT_EQ(SqlCount(), 10);
  }
  EXPECT_EQ(conn->Execute("SELECT COUNT(*) FROM clashes;")->Value(size_t{0}).ToText(), "40");
}
