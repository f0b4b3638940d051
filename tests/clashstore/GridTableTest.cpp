// The grid table: columns, component split, design-volume columns, area, volume and advanced filter,
// and the save of its review columns into base_clash_table.
#include "clashstore/GridTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "clashstore/AdvancedFilterLink.h"
#include "clashstore/AdvancedFilters.h"
#include "core/AppState.h"
#include "platform/runtime/Error.h"
#include "tests/clashstore/GridFixture.h"
#include "tests/support/Raised.h"

namespace qm {
namespace {

using test::Columns;
using test::Exec;
using test::Rows;

// Builds the grid table "clashes" from a small base_clash_table under varying options and compares
// columns, rows and indexes with expected values. Each test fills the base tables, sets the global
// ClashTableOptions and calls CreateClashTable, mostly through Build. A rebuild first saves the
// review columns of the existing grid table into base_clash_table, so repeated builds within a
// test are linked by that state. The advanced filter is scripted by the base fixture, and its call
// counters show which way a condition took.
class GridTable : public test::GridTest {
 protected:
  // An empty easting centre sets all three centres to "0", even if the other two were given, so a
  // test that wants a centre must set the easting one. The record is taken by value, and the
  // caller's options stay as they were.
  void Build(ClashTableOptionsRecord o) {
    if (o.EastingCenter.empty()) o.EastingCenter = o.NorthingCenter = o.ElevationCenter = "0";
    ClashTableOptions = o;
    CreateClashTable();
  }
  std::string Ids() { return Rows(WorkingMDBConn(), "SELECT clash_id FROM clashes ORDER BY clash_id"); }
};

// The expected column order is held in three blocks, because the component columns of side a and
// side b go between them and vary in number. Unlike in base_clash_table, the three structure
// columns come right after the review date instead of last.
const std::vector<std::string> kHead = {"clash_id",
                                        "type",
                                        "status",
                                        "action",
                                        "review_comment",
                                        "recent_review_date",
                                        "discipline_structure",
                                        "model_structure",
                                        "site_id_structure",
                                        "site_id_a",
                                        "discipline_a",
                                        "area_a",
                                        "model_a",
                                        "model_status_a"};
const std::vector<std::string> kMiddle = {"action_area_a", "site_id_b", "discipline_b",
                                          "area_b",        "model_b",   "model_status_b"};
const std::vector<std::string> kTail = {"action_area_b", "action_discipline", "easting", "northing", "elevation"};

// Side a's component columns follow the first block, side b's the second, and extra columns go at
// the very end.
std::vector<std::string> Expected(const std::vector<std::string>& a, const std::vector<std::string>& b,
                                  const std::vector<std::string>& extra = {}) {
  std::vector<std::string> v = kHead;
  v.insert(v.end(), a.begin(), a.end());
  v.insert(v.end(), kMiddle.begin(), kMiddle.end());
  v.insert(v.end(), b.begin(), b.end());
  v.insert(v.end(), kTail.begin(), kTail.end());
  v.insert(v.end(), extra.begin(), extra.end());
  return v;
}

TEST_F(GridTable, WithoutSeparatorTheWholeDescriptionsStayAndEveryRowIsThere) {
  SixClashes();
  for (const std::string sep : {"", "#"}) {  // "#" occurs in no description: the same table
    ClashTableOptionsRecord o;
    o.CompSeparator = sep;
    Build(o);
    EXPECT_EQ(Columns("clashes"), Expected({"comp_a"}, {"comp_b"})) << sep;
    EXPECT_EQ(Ids(), "1\n2\n3\n4\n5\n6");
    // Clash 1 keeps its separators within one column, and the NULL component of clash 2 stays NULL
    // instead of becoming an empty text.
    EXPECT_EQ(Rows(WorkingMDBConn(), "SELECT comp_a, comp_b FROM clashes WHERE clash_id IN (1, 2)"),
              "P/1/2|E1\nX|NULL");
    auto ix = test::Indexes(WorkingMDBConn())["clashes"];
    ASSERT_EQ(ix.size(), 1u);
    EXPECT_EQ(ix["clash_id"], std::vector<std::string>{"clash_id"});
    ado::Catalog cat;
    cat.SetActiveConnection(WorkingMDBConn());
    // Without a split the one index on clash_id is a plain one; the split table in the next test
    // has a primary key as well.
    EXPECT_FALSE(cat.Table("clashes").indexes[0].primaryKey);
  }
  EXPECT_EQ(subQueryCalls_, 0);
  auto lines = LogLines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines.back(), "Clash table created successfully");
}

TEST_F(GridTable, SeparatorSplitsEveryPartIntoItsOwnColumn) {
  SixClashes();
  ClashTableOptionsRecord o;
  o.CompSeparator = "/";
  Build(o);
  // The longest description holds two separators: three part columns per side.
  EXPECT_EQ(Columns("clashes"), Expected({"comp_a_0", "comp_a_1", "comp_a_2"}, {"comp_b_0", "comp_b_1", "comp_b_2"}));
  EXPECT_EQ(Rows(WorkingMDBConn(),
                 "SELECT clash_id, comp_a_0, comp_a_1, comp_a_2, comp_b_0, comp_b_1, comp_b_2 FROM clashes "
                 "ORDER BY clash_id"),
            "1|P|1|2|E1|NULL|NULL\n"
            "2|X|NULL|NULL|NULL|NULL|NULL\n"
            "3|A|B|NULL|C|D|NULL\n"
            "4|X|NULL|NULL|E1|NULL|NULL\n"
            "5|X|NULL|NULL|E1|NULL|NULL\n"
            "6|A|B|NULL|E1|NULL|NULL");
  ado::Catalog cat;
  cat.SetActiveConnection(WorkingMDBConn());
  // Each index sets the flag of its own kind, true if it covers clash_id alone. Both flags must
  // end up true, so the split table carries a primary key and a plain index on the same column.
  bool primary = false, plain = false;
  for (auto& ix : cat.Table("clashes").indexes)
    (ix.primaryKey ? primary : plain) = ix.columns == std::vector<std::string>{"clash_id"};
  EXPECT_TRUE(primary);
  EXPECT_TRUE(plain);
  // The other columns are copied unchanged.
  EXPECT_EQ(Rows(WorkingMDBConn(),
                 "SELECT status, action, review_comment, model_structure, easting FROM clashes "
                 "WHERE clash_id = 4"),
            "Approved|Approve Real Clash|old|N - M|100");
}

TEST_F(GridTable, SeparatorOfSeveralCharactersAndOverlaps) {
  // Counted with overlaps, "--" occurs at offsets 1, 4 and 5, which gives the columns comp_a_0 to
  // comp_a_3. The cut goes on behind each match: "a", then "b", then "-c" from offset 6, so the
  // fourth column stays NULL.
  Base({Row(1, "'Unapproved'", "'Unapprove Clash'", "NULL", "'a--b---c'", "'x'", "'P'", "'P'", "1, 1, 1")},
       {"'a--b---c', NULL"});
  ClashTableOptionsRecord o;
  o.CompSeparator = "--";
  Build(o);
  // "---" holds "--" twice (overlapping) as counted, so three part columns; the split finds two parts
  // at the first match and one after it.
  EXPECT_EQ(Rows(WorkingMDBConn(), "SELECT comp_a_0, comp_a_1, comp_a_2, comp_a_3 FROM clashes"), "a|b|-c|NULL");
}

// Letters outside ASCII, in the texts and as the separator, and an empty part between two separators.
TEST_F(GridTable, SeparatorSplitsByLettersNotBytes) {
  // The separator is the degree sign, two bytes in UTF-8. The text holds it three times, twice in
  // a row, so it splits into four parts with an empty third one.
  const std::string deg = "\xC2\xB0", text = "\xC3\x98 20" + deg + "E-4" + deg + deg + "LR";
  Base({Row(1, "'Unapproved'", "'Unapprove Clash'", "NULL", "'" + text + "'", "'x" + deg + "y'", "'P'", "'P'",
            "1, 1, 1"),
        Row(2, "'Unapproved'", "'Unapprove Clash'", "NULL", "'" + deg + "'", "'\xC3\x9F'", "'P'", "'P'", "1, 1, 1")},
       {"'" + text + "', NULL"});
  ClashTableOptionsRecord o;
  o.CompSeparator = deg;
  Build(o);
  // An empty part is an empty text, while a column past the last part is NULL. Clash 2 shows both:
  // its lone separator gives two empty parts and then two NULLs.
  EXPECT_EQ(Rows(WorkingMDBConn(),
                 "SELECT comp_a_0, comp_a_1, comp_a_2, comp_a_3, comp_b_0, comp_b_1 FROM clashes ORDER BY "
                 "clash_id"),
            "\xC3\x98 20|E-4||LR|x|y\n||NULL|NULL|\xC3\x9F|NULL");
}

// Separators that can and cannot overlap themselves, of one and of several letters, against
// descriptions with empty parts, NULLs and more separators than the project's longest description:
// the part columns are counted as GetSubStringCount counts and each holds its part of the split.
TEST_F(GridTable, SplitMatchesTheCountAndTheCutOfEveryDescription) {
  using Text = std::optional<std::string>;
  const std::string deg = "\xC2\xB0";
  const std::vector<std::pair<Text, Text>> components = {
      {"P-1/2", "x y"}, {"aaaa", std::nullopt},
      {"abababa", ""},  {"\xC3\x98 20" + deg + "E" + deg + deg + "LR", std::nullopt},
      {"--a---", "-"},  {std::nullopt, "z"}};
  // Mirrors how primary and secondary text form one description: a NULL primary counts as empty,
  // and "-" is added only before a secondary that is neither NULL nor empty. So {NULL, "z"}
  // becomes "-z", and {"abababa", ""} stays "abababa".
  auto description = [](const std::pair<Text, Text>& c) -> std::string {
    return c.first.value_or("") + (c.second && !c.second->empty() ? "-" + *c.second : "");
  };
  std::vector<Text> texts;
  for (const auto& c : components) texts.push_back(description(c));
  texts.push_back(std::nullopt);
  texts.push_back("");
  texts.push_back("1/2/3/4/5/6-7-8-9-0 aaaaaa");  // in no component: cut no further than the longest
  // Turns a text into an SQL literal, with NULL unquoted and single quotes doubled.
  auto literal = [](const Text& t) {
    if (!t) return std::string("NULL");
    std::string q = "'";
    for (char ch : *t) q += ch == '\'' ? std::string("''") : std::string(1, ch);
    return q + "'";
  };
  std::vector<std::string> rows, comps;
  // Side b takes the texts in reverse order, so each text is tried on both sides and a mix-up of
  // the sides shows. With nine texts, row 1 pairs the first with the ninth, and only row 5 has the
  // same text twice.
  for (size_t i = 0; i < texts.size(); ++i)
    rows.push_back(Row(static_cast<int>(i + 1), "'Unapproved'", "'Unapprove Clash'", "NULL", literal(texts[i]),
                       literal(texts[texts.size() - 1 - i]), "'P'", "'P'", "1, 1, 1"));
  for (const auto& c : components) comps.push_back(literal(c.first) + ", " + literal(c.second));
  Base(rows, comps);

  for (const std::string& sep :
       std::vector<std::string>{"-", "--", "---", "/", "a", "aa", "aba", " ", deg, deg + deg, "#", "P-1/2-x y"}) {
    // The highest separator number comes from the components, not from the clash texts, and k
    // separators mean part columns 0 to k. For "aa" the component "aaaa" counts three overlapping
    // matches, hence four columns, although cutting it yields just three empty parts.
    int k = 0;
    for (const auto& c : components) k = std::max<int>(k, GetSubStringCount(description(c), sep));
    ClashTableOptionsRecord o;
    o.CompSeparator = sep;
    Build(o);
    // A separator found in no component, such as "#", must leave the unsplit columns.
    if (k == 0) {
      EXPECT_EQ(Columns("clashes"), Expected({"comp_a"}, {"comp_b"})) << sep;
      continue;
    }
    std::vector<std::string> a, b;
    std::string list;
    for (int i = 0; i <= k; ++i) {
      a.push_back("comp_a_" + std::to_string(i));
      b.push_back("comp_b_" + std::to_string(i));
      // The columns are selected in pairs, a_0, b_0, a_1, b_1 and so on; the expected text below
      // is put together in the same order.
      list += (i ? ", " : "") + a.back() + ", " + b.back();
    }
    EXPECT_EQ(Columns("clashes"), Expected(a, b)) << sep;
    std::string expected;
    for (size_t r = 0; r < texts.size(); ++r) {
      std::vector<Text> parts[2];
      for (int side = 0; side < 2; ++side) {
        const Text& t = side == 0 ? texts[r] : texts[texts.size() - 1 - r];
        // A start of npos means the text is used up, and its remaining columns are NULL. A
        // separator at the very end leaves start at the text's length, which still gives one empty
        // part.
        size_t start = 0;
        for (int i = 0; i <= k; ++i) {
          if (!t || start == std::string::npos) {
            parts[side].push_back(std::nullopt);
            continue;
          }
          const size_t at = t->find(sep, start);
          // The last column also ends at the next separator and does not take the rest. For "/"
          // there are two columns, so "1/2/3/4..." gives "1" and "2", and what follows is left
          // out.
          parts[side].push_back(t->substr(start, at == std::string::npos ? std::string::npos : at - start));
          start = at == std::string::npos ? at : at + sep.size();
        }
      }
      for (int i = 0; i <= k; ++i)
        for (int side = 0; side < 2; ++side)
          expected += std::string(i || side ? "|" : "") + parts[side][static_cast<size_t>(i)].value_or("NULL");
      expected += r + 1 < texts.size() ? "\n" : "";
    }
    EXPECT_EQ(Rows(WorkingMDBConn(), "SELECT " + list + " FROM clashes ORDER BY clash_id"), expected) << sep;
  }
}

TEST_F(GridTable, DesignVolumeColumnsOnlyWithACentre) {
  SixClashes();
  ClashTableOptionsRecord o;
  o.EastingCenter = "0";
  o.NorthingCenter = "0";
  o.ElevationCenter = "0";
  // Centres of zero shift nothing, so no design-volume columns are added.
  Build(o);
  EXPECT_EQ(Columns("clashes").back(), "elevation");
  for (const std::string sep : {"", "/"}) {
    o.CompSeparator = sep;
    o.EastingCenter = "100";
    o.NorthingCenter = "-100";
    o.ElevationCenter = "0.5";
    Build(o);
    auto cols = Columns("clashes");
    ASSERT_GE(cols.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(cols.end() - 3, cols.end()),
              (std::vector<std::string>{"easting_dvcs", "northing_dvcs", "elevation_dvcs"}));
    // The centre is added to each coordinate: 10 + 100 = 110, 20 - 100 = -80 and 30 + 0.5 = 30.5.
    // The missing coordinates of clash 3 stay NULL.
    EXPECT_EQ(Rows(WorkingMDBConn(),
                   "SELECT easting_dvcs, northing_dvcs, elevation_dvcs FROM clashes WHERE clash_id "
                   "IN (1, 3) ORDER BY clash_id"),
              "110|-80|30.5\nNULL|NULL|NULL");
  }
}

TEST_F(GridTable, ActionAreaInAnyLetterCaseAndNoVolumeBounds) {
  SixClashes();
  ClashTableOptionsRecord o;
  o.Area = "AREA1";
  o.EastingLow = "1000";  // never stored with an area; ignored here as well
  Build(o);
  // A match on either side is enough: clash 1 has the area on both sides, clash 3 on side b alone.
  EXPECT_EQ(Ids(), "1\n3");
  o.Area = "area2";
  Build(o);
  EXPECT_EQ(Ids(), "2\n4\n5");
  o.Area = "Nowhere";
  Build(o);
  // An area that no clash has gives an empty grid table, not an unfiltered one.
  EXPECT_EQ(Ids(), "");
}

TEST_F(GridTable, VolumeBoundsInDesignVolumeCoordinates) {
  SixClashes();
  // Bounds are given in design-volume coordinates, so the centre is subtracted before they are
  // compared with the stored ones. Both ends are included: northing 5 to 20 keeps clash 2 at 5 and
  // clash 1 at 20. Clash 3, without coordinates, passes every bound.
  struct Case {
    std::vector<std::string> bounds;  // EastingLow, EastingHigh, NorthingLow, NorthingHigh, ElevationLow, ElevationHigh
    std::string centre;               // easting centre
    std::string ids;
  } cases[] = {
      // Only EastingLow 10 with centre 4: easting >= 6; clash 3 has no coordinates and stays.
      {{"10", "", "", "", "", ""}, "4", "1\n3\n4\n6"},
      {{"", "", "", "", "", ""}, "4", "1\n2\n3\n4\n5\n6"},  // no bound: nothing removed
      {{"", "9", "", "", "", ""}, "0", "2\n3\n5\n6"},
      {{"", "", "5", "20", "", ""}, "0", "1\n2\n3\n6"},
      {{"", "", "", "", "6.5", "  "}, "0", "1\n3\n4\n5"},
      {{"", "", "", "", "", "-1E+3"}, "0", "3"},  // exponent form from the options
      {{"x", "", "", "", "", "5"}, "0", "2\n3"},  // a bound that is no number tests nothing
  };
  for (const auto& c : cases) {
    ClashTableOptionsRecord o;
    o.EastingLow = c.bounds[0];
    o.EastingHigh = c.bounds[1];
    o.NorthingLow = c.bounds[2];
    o.NorthingHigh = c.bounds[3];
    o.ElevationLow = c.bounds[4];
    o.ElevationHigh = c.bounds[5];
    o.EastingCenter = c.centre;
    o.NorthingCenter = o.ElevationCenter = "0";
    ClashTableOptions = o;
    CreateClashTable();
    EXPECT_EQ(Ids(), c.ids) << c.bounds[0] << "," << c.bounds[1] << "," << c.bounds[4] << "," << c.bounds[5];
  }
}

TEST_F(GridTable, AdvancedFilterAsTextBelowTheSwitchAndAsSubQueryFromIt) {
  SixClashes();
  // The sub-query selects clashes 4 and 5 and the padded text 1 and 2, so the result alone tells
  // which condition was used.
  subQuery_ = "clash_id IN(SELECT clash_id FROM base_clash_table WHERE status = 'Approved')";
  ClashTableOptionsRecord o;
  // One character below the limit the condition is still used as text; from the limit itself on
  // the sub-query replaces it.
  o.AdvancedFilter = test::Padded(kAdvancedFilterTableLength - 1);
  Build(o);
  EXPECT_EQ(Ids(), "1\n2");
  EXPECT_EQ(subQueryCalls_, 0);
  o.AdvancedFilter = test::Padded(kAdvancedFilterTableLength);
  Build(o);
  EXPECT_EQ(Ids(), "4\n5");
  EXPECT_EQ(subQueryCalls_, 1);
  // A filter of blanks alone counts as no filter.
  o.AdvancedFilter = "   ";
  Build(o);
  EXPECT_EQ(Ids(), "1\n2\n3\n4\n5\n6");
  // The advanced filter, then the area on what passed it.
  o.AdvancedFilter = "[status] = 'Unapproved'";
  // The filter leaves clashes 1, 2, 3 and 6, and the area then keeps 1 and 3.
  o.Area = "area1";
  Build(o);
  EXPECT_EQ(Ids(), "1\n3");
}

TEST_F(GridTable, ReviewColumnsSurviveARebuild) {
  SixClashes();
  ClashTableOptionsRecord o;
  // Leaves clash 5 out of the grid table, so that the save is also tested with a base row that has
  // no grid row.
  o.AdvancedFilter = "clash_id <> 5";
  Build(o);
  // Besides the review columns this changes model_a, which the save must not carry over: after the
  // rebuild it is M1 and M4 again.
  Exec(WorkingMDBConn(),
       "UPDATE clashes SET status = 'Approved', [action] = 'Approve False Clash', review_comment = "
       "'done', recent_review_date = #3/3/2004 2:05:09 PM#, action_discipline = 'Civil', "
       "model_a = 'changed' WHERE clash_id IN (1, 4)");
  // Changed in the base table alone; the save during the rebuild must leave this row untouched.
  Exec(WorkingMDBConn(), "UPDATE base_clash_table SET review_comment = 'base only' WHERE clash_id = 5");
  o.AdvancedFilter = "";
  Build(o);
  EXPECT_EQ(Rows(WorkingMDBConn(),
                 "SELECT clash_id, status, action, review_comment, action_discipline, model_a FROM "
                 "clashes WHERE clash_id IN (1, 4, 5) ORDER BY clash_id"),
            "1|Approved|Approve False Clash|done|Civil|M1\n"
            "4|Approved|Approve False Clash|done|Civil|M4\n"
            "5|Approved|Approve False Clash|base only|Piping|M5");
  // The review date must reach the base table exact to the second.
  EXPECT_EQ(Rows(WorkingMDBConn(),
                 "SELECT COUNT(*) FROM base_clash_table WHERE recent_review_date = #3/3/2004 "
                 "2:05:09 PM#"),
            "2");
}

TEST_F(GridTable, SaveWithoutGridTableOrConnectionChangesNothing) {
  SixClashes();
  SaveClashTable();
  // Clashes 1, 2 and 5 have a NULL comment from the start. The empty comment of clash 6 is not
  // NULL and does not count.
  EXPECT_EQ(Rows(WorkingMDBConn(), "SELECT COUNT(*) FROM base_clash_table WHERE review_comment IS NULL"), "3");
  CloseMDBConnection(WorkingMDBConn(), false);
  SaveClashTable();  // the existence test answers false on a closed connection
}

TEST_F(GridTable, FailuresNameTheBuilder) {
  // No pdtable_134 while counting the separators: the table is gone, no success line.
  Exec(WorkingMDBConn(), "CREATE TABLE base_clash_table (clash_id INT)");
  ClashTableOptionsRecord o;
  o.CompSeparator = "/";
  ClashTableOptions = o;
  // Remembers where the log stands, so that just the lines of the failing build are examined.
  const size_t before = LogLines().size();
  Error e = test::Failure([] { CreateClashTable(); });
  // rfind with position 0 can match only at the start, so this tests for a prefix and leaves the
  // rest of the source chain open.
  EXPECT_EQ(e.Source().rfind("CreateClashTable", 0), 0u) << e.Source();
  auto lines = LinesSince(before);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "Creating clash table ...");
  EXPECT_NE(lines.back(), "Clash table created successfully");
  EXPECT_FALSE(IsMDBTableExists("clashes", "", WorkingMDBConn()));

  // A failing save keeps the old table: the save is named in the chain.
  Exec(WorkingMDBConn(), "CREATE TABLE clashes (clash_id INT, status VARCHAR(20))");
  // This grid table lacks most review columns, so saving it fails. The save has to run before the
  // old table is dropped, or the reviews in it would be lost with a failed build.
  Error s = test::Failure([] { CreateClashTable(); });
  EXPECT_EQ(s.Source().rfind("CreateClashTable: SaveClashTable", 0), 0u) << s.Source();
  EXPECT_TRUE(IsMDBTableExists("clashes", "", WorkingMDBConn()));
}

TEST_F(GridTable, WithoutReplacementsTheLinkReachesTheFilterTables) {
  SixClashes();
  SetAdvancedFilterOperations({});
  // With the scripted operations removed, the link reads the real filter tables, so these must
  // exist before it is called.
  CreateAdvancedFilterTables();
  EXPECT_EQ(LinkedGetAdvancedFilter3(), GetAdvancedFilter3());
}

}  // namespace
}  // namespace qm
