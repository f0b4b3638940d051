// The base clash table, row for row against a small hand-built project, and the step of the project
// load that builds or upgrades the derived tables.
#include "clashstore/BaseClashTable.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "clashstore/TableNames.h"
#include "clashstore/modClashBase.h"
#include "tests/clashstore/WorkingTables.h"
#include "tests/support/Raised.h"

namespace qm {
namespace {

// A local time 5:30 hours ahead of UTC while the test runs.
class ZoneAhead {
 public:
  // The old value is copied before setenv runs, because that call may invalidate the pointer
  // getenv returned. POSIX counts the offset westwards, so the minus sign in the zone text puts
  // local time ahead: 00:00:00 UTC reads 05:30:00.
  ZoneAhead() {
    const char* tz = std::getenv("TZ");
    if (tz) old_ = tz;
    had_ = tz != nullptr;
    ::setenv("TZ", "QMT-5:30", 1);
    ::tzset();
  }
  // Puts back the value found at construction, or removes TZ if there was none. Without the second
  // tzset the C library could keep using the test's zone in later tests of the same process.
  ~ZoneAhead() {
    if (had_) ::setenv("TZ", old_.c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
  }

 private:
  std::string old_;
  // Keeps an unset TZ apart from one set to an empty text; old_ is empty in both cases.
  bool had_ = false;
};

// Fixture with five clashes between four models. The rows have gaps that the expected texts rely
// on: codes without a definition, models without a site, an area without a name and clashes
// without a review or an intersection. A change to a seed row therefore changes the expected
// results of several tests.
class BaseClashTable : public test::WorkingTablesTest {
 protected:
  void SetUp() override {
    WorkingTablesTest::SetUp();
    // Type 5 and model status 9 are used by the rows below but have no entry here. The apostrophe
    // in the third type has to reach the table unchanged, as clash 4 shows.
    test::WriteFile(root_ / "prog" / "Quellmgr.ini",
                    "[ClashTypesDefinition]\r\n1=Hard\r\n2=Soft\r\n3=Clear'ance\r\n"
                    "[ModelStatusDefinition]\r\n1=Active\r\n2=Frozen\r\n");
    Sql("INSERT INTO pdtable_111 VALUES (1, 'Piping')");
    Sql("INSERT INTO pdtable_111 VALUES (2, 'equipment')");
    Sql("INSERT INTO pdtable_111 VALUES (4, 'Interference')");
    Sql("INSERT INTO pdtable_112 (discipline_indx_no, area_index_no, area_name) VALUES (1, 10, 'P1')");
    Sql("INSERT INTO pdtable_112 (discipline_indx_no, area_index_no, area_name) VALUES (2, 20, 'E1')");
    // Area 30 belongs to discipline 4 and names the action areas. Area number 99, used by clashes
    // 1 and 2, has no row and comes out as "Project".
    Sql("INSERT INTO pdtable_112 (discipline_indx_no, area_index_no, area_name) VALUES (4, 30, 'IA1')");
    Model(1, 10, 100, "P-100", "1");
    Model(2, 20, 200, "e-200", "2");
    Model(2, 20, 201, "E-201", "9");
    Model(1, 11, 101, "p-101", "NULL");  // area without a pdtable_112 row
    // Only models 100 and 200 get a site; 101 and 201 are expected as "No SiteID".
    Sql("INSERT INTO pdtable_119 VALUES (100, 'SiteA')");
    Sql("INSERT INTO pdtable_119 VALUES (200, 'siteb')");
    // The two descriptions are joined by a hyphen, giving PIPE-6" here. An empty or NULL second
    // text, as in the next two rows, leaves the first one alone without a hyphen.
    Comp(1000, 100, "'PIPE'", "'6\"'");
    Comp(2000, 200, "'PUMP'", "''");
    Comp(2001, 201, "'TANK'", "NULL");
    Comp(1001, 101, "'ELBOW/90'", "'B'");
    //    id, status, type, comp a, model a, disc a, comp b, model b, disc b, action disc, area, area b
    Clash(1, 2, 1, 1000, 100, 1, 2000, 200, 2, 1, 30, 99);
    Clash(2, 2, 2, 2001, 201, 2, 1001, 101, 1, 2, 99, 30);
    Clash(3, 1, 5, 1000, 100, 1, 2001, 201, 2, 4, 30, 30);
    Clash(4, 2, 3, 1001, 101, 1, 2000, 200, 2, 1, 30, 30);
    Clash(5, 2, 1, 2000, 200, 2, 1000, 100, 1, 2, 30, 30);
    // The date is in seconds since 1970 UTC and is shown in local time. 86400 is 1970-01-02
    // 00:00:00 UTC, so 05:30:00 in the zone of the test; the date 0 of the next review comes out
    // as NULL. Clash 4 gets no review.
    Review(1, 86400, 2, "'real'");
    Review(2, 0, 1, "NULL");
    Review(3, 1700000000, 3, "'not approved'");
    Review(5, 1700000000, 3, "'it''s, false'");
    Sql("CREATE TABLE intersection (unique_clash_id INT, min_x DOUBLE, max_x DOUBLE, min_y DOUBLE, max_y DOUBLE, "
        "min_z DOUBLE, max_z DOUBLE)");
    Sql("INSERT INTO intersection VALUES (1, 1, 2, 1, 2, 1, 2)");
    // A missing bound leaves that coordinate NULL: x has neither bound and z only the lower one,
    // while y gives (3 + 4) / 2 = 3.5. Clash 3 has no row in this table and gets NULL for all
    // three.
    Sql("INSERT INTO intersection VALUES (2, NULL, NULL, 3, 4, -1, NULL)");
    // Midpoints are rounded to four decimals, halves away from zero: x is 1.00003 and becomes 1, y
    // 1.00005 becomes 1.0001 and z -1.00005 becomes -1.0001.
    Sql("INSERT INTO intersection VALUES (4, 1.00002, 1.00004, 1.00005, 1.00005, -1.00005, -1.00005)");
    Sql("INSERT INTO intersection VALUES (5, 0, 0.00002, 10, 20, -3, 3)");
  }

  // The status goes into the statement as it is, so a caller can pass a number or NULL. The model
  // number is put in quotes here and must not contain one itself.
  void Model(int disc, int area, int model, const std::string& no, const std::string& status) {
    Sql("INSERT INTO pdtable_113 (discipline_indx_no, area_index_no, model_index_no, model_no, model_status) VALUES (" +
        std::to_string(disc) + ", " + std::to_string(area) + ", " + std::to_string(model) + ", '" + no + "', " +
        status + ")");
  }
  // Both descriptions are complete SQL literals: the caller brings the quotes, which is what lets
  // it pass NULL as well as an empty text.
  void Comp(int id, int model, const std::string& primary, const std::string& secondary) {
    Sql("INSERT INTO pdtable_134 (unique_comp_id, comp_table_number, comp_row_number, model_index_no, "
        "primary_descript, secondary_descript) VALUES (" +
        std::to_string(id) + ", 5, 1, " + std::to_string(model) + ", " + primary + ", " + secondary + ")");
  }
  // The parameters are grouped by side (component, model, discipline of a, then of b), but the
  // table wants them in pairs: both components, both models, both disciplines. The INSERT names no
  // columns, so the order of the values below has to match the table's own order.
  void Clash(int id, int status, int type, int ca, int ma, int da, int cb, int mb, int db, int action, int area,
             int areaB) {
    Sql("INSERT INTO pdtable_132 VALUES (" + std::to_string(id) + ", " + std::to_string(status) + ", " +
        std::to_string(type) + ", " + std::to_string(ca) + ", " + std::to_string(cb) + ", " + std::to_string(ma) +
        ", " + std::to_string(mb) + ", " + std::to_string(da) + ", " + std::to_string(db) + ", " +
        std::to_string(action) + ", " + std::to_string(area) + ", " + std::to_string(areaB) + ", 0)");
  }
  // The clash id also serves as system_unique_no, so two reviews of one clash share that number
  // too. The comment is an SQL literal with its own quotes, or NULL.
  void Review(int clash, int date, int action, const std::string& comment) {
    Sql("INSERT INTO pdtable_135 (system_unique_no, unique_clash_id, review_date, action, review_comment) VALUES (" +
        std::to_string(clash) + ", " + std::to_string(clash) + ", " + std::to_string(date) + ", " +
        std::to_string(action) + ", " + comment + ")");
  }

  // Selects the columns by name in a fixed order and sorts by clash id, so the result can be
  // compared as one text. The date goes through Format, where nn stands for minutes because mm is
  // the month.
  std::string Table() {
    return Query(
        "SELECT clash_id, type, status, action, review_comment, Format(recent_review_date, 'yyyy-mm-dd hh:nn:ss'), "
        "site_id_a, discipline_a, area_a, model_a, model_status_a, comp_a, site_id_b, discipline_b, area_b, model_b, "
        "model_status_b, comp_b, action_discipline, action_area_a, action_area_b, easting, northing, elevation, "
        "discipline_structure, model_structure, site_id_structure FROM base_clash_table ORDER BY clash_id");
  }
};

TEST_F(BaseClashTable, RowForRowAgainstTheHandBuiltProject) {
  // Must be in place before the table is built, since the review dates turn into local time during
  // the build.
  ZoneAhead zone;
  CreateBaseClashTable();
  // The three structure texts join both sides with the text that sorts later, ignoring case, in
  // front. Clash 1 has Piping on side a and clash 2 has it on side b, yet both give "Piping -
  // equipment", so swapped sides fall into one group. Case does not count: "p-101 - E-201" and
  // "siteb - SiteA". An undefined type becomes NULL, while an undefined model status keeps its
  // number, here 9.
  EXPECT_EQ(Table(),
            "1|Hard|Approved|Approve Real Clash|real|1970-01-02 05:30:00|SiteA|Piping|P1|P-100|Active|PIPE-6\"|siteb|"
            "equipment|E1|e-200|Frozen|PUMP|Piping|IA1|Project|1.5|1.5|1.5|Piping - equipment|P-100 - e-200|"
            "siteb - SiteA\n"
            "2|Soft|Approved|Unapprove Clash|NULL|NULL|No SiteID|equipment|E1|E-201|9|TANK|No SiteID|Piping|NULL|"
            "p-101|NULL|ELBOW/90-B|equipment|Project|IA1|NULL|3.5|NULL|Piping - equipment|p-101 - E-201|"
            "No SiteID - No SiteID\n"
            "3|NULL|Unapproved|Unapprove Clash|not approved|2023-11-15 03:43:20|SiteA|Piping|P1|P-100|Active|PIPE-6\"|"
            "No SiteID|equipment|E1|E-201|9|TANK|Interference|IA1|IA1|NULL|NULL|NULL|Piping - equipment|"
            "P-100 - E-201|SiteA - No SiteID\n"
            "4|Clear'ance|Approved|Unapprove Clash|NULL|NULL|No SiteID|Piping|NULL|p-101|NULL|ELBOW/90-B|siteb|"
            "equipment|E1|e-200|Frozen|PUMP|Piping|IA1|IA1|1|1.0001|-1.0001|Piping - equipment|p-101 - e-200|"
            "siteb - No SiteID\n"
            "5|Hard|Approved|Approve False Clash|it's, false|2023-11-15 03:43:20|siteb|equipment|E1|e-200|Frozen|PUMP|"
            "SiteA|Piping|P1|P-100|Active|PIPE-6\"|equipment|IA1|IA1|0|15|0|Piping - equipment|P-100 - e-200|"
            "siteb - SiteA");
  // Column order, the primary key and an index of every column.
  const auto columns = GetMDBColumnNames("base_clash_table", "", WorkingMDBConn());
  // An ASSERT, because the fixed positions read below would lie outside a shorter list.
  ASSERT_EQ(columns.size(), 27u);
  EXPECT_EQ(columns[0], "clash_id");
  EXPECT_EQ(columns[23], "elevation");
  EXPECT_EQ(columns[26], "site_id_structure");
  auto idx = test::Indexes(WorkingMDBConn())["base_clash_table"];
  for (const std::string& c : columns) EXPECT_TRUE(idx.count(c)) << c;
  EXPECT_EQ(LogLines().back(), "Base clash table created successfully (5 clashes found)");
  // Clash 1 is already in the table, so the primary key has to refuse a second row with that id.
  EXPECT_THROW(Sql("INSERT INTO base_clash_table (clash_id) VALUES (1)"), Error);
}

// With no type section at all the types stay as numbers, unlike a section that merely lacks a
// code, which gives NULL. A model status without an entry keeps its number either way: 1 stays 1
// here while 2 becomes Frozen.
TEST_F(BaseClashTable, CodesWithoutASectionStayDecimalTexts) {
  test::WriteFile(root_ / "prog" / "Quellmgr.ini", "[ModelStatusDefinition]\r\n2=Frozen\r\n");
  CreateBaseClashTable();
  EXPECT_EQ(Query("SELECT type, model_status_a, model_status_b FROM base_clash_table ORDER BY clash_id"),
            "1|1|Frozen\n2|9|NULL\n5|1|9\n3|NULL|Frozen\n1|Frozen|1");
}

// The code updates ran one after the other: a status text that reads like a later code took that
// code's text too.
TEST_F(BaseClashTable, StatusCodesApplyInTheirOrder) {
  // The entries apply one after the other. Status 1 becomes "2" by the first and then Frozen by
  // the second. The third entry looks for 3, which no model has, so its text "1" never appears.
  test::WriteFile(root_ / "prog" / "Quellmgr.ini",
                  "[ClashTypesDefinition]\r\n5=Five\r\n[ModelStatusDefinition]\r\n1=2\r\n2=Frozen\r\n3=1\r\n");
  CreateBaseClashTable();
  EXPECT_EQ(Query("SELECT type, model_status_a, model_status_b FROM base_clash_table ORDER BY clash_id"),
            "NULL|Frozen|Frozen\nNULL|9|NULL\nFive|Frozen|9\nNULL|NULL|Frozen\nNULL|Frozen|Frozen");
  // The changed columns keep their types: texts compared without case, and a date.
  EXPECT_EQ(Query("SELECT COUNT(*) FROM base_clash_table WHERE model_status_b = 'FROZEN' OR [type] = 'five'"), "4");
  EXPECT_EQ(Query("SELECT Format(recent_review_date, 'yyyy') FROM base_clash_table WHERE clash_id = 3"), "2023");
}

TEST_F(BaseClashTable, DuplicatedClashesFailAndALookupTableIsNamed) {
  const std::string doubled = MessageTemplate(
      "Double clashes in PDS-Project '%0%' found.%1%Please run PDS Interference Checker again", {"DEMO", "\r\n"});
  // Two reviews of one clash.
  Review(4, 5, 1, "NULL");
  // Clash 4 had no review in the fixture, so it takes both inserts to give it two. The joined
  // result would then hold clash id 4 twice.
  Review(4, 6, 1, "NULL");
  Error e = test::Failure([] { CreateBaseClashTable(); });
  EXPECT_EQ(e.Number(), 1);
  EXPECT_EQ(e.Description(), doubled);
  EXPECT_EQ(e.Source(), "CreateBaseClashTable");
  // The failed build leaves the table behind; the next call has to cope with one that exists.
  EXPECT_TRUE(IsMDBTableExists("base_clash_table", "", WorkingMDBConn()));
  // Removes the doubled reviews, so that the failures below come from the lookup tables alone.
  Sql("DELETE FROM pdtable_135 WHERE unique_clash_id = 4");

  // A lookup table holding a key twice is named before the error.
  struct Lookup {
    const char* insert;
    const char* line;
    const char* undo;
  };
  const Lookup lookups[] = {
      {"INSERT INTO pdtable_119 VALUES (200, 'other')",
       "Table 'pdtable_119' holds more than one row for model_index_no = 200",
       "DELETE FROM pdtable_119 WHERE site_id = 'other'"},
      {"INSERT INTO pdtable_134 (unique_comp_id, model_index_no, primary_descript) VALUES (2001, 201, 'TANK2')",
       "Table 'pdtable_134' holds more than one row for unique_comp_id, model_index_no = 2001, 201",
       "DELETE FROM pdtable_134 WHERE primary_descript = 'TANK2'"},
      {"INSERT INTO pdtable_112 (discipline_indx_no, area_index_no, area_name) VALUES (4, 30, 'IA1 again')",
       "Table 'pdtable_112' holds more than one row for area_index_no = 30",
       "DELETE FROM pdtable_112 WHERE area_name = 'IA1 again'"},
  };
  for (const Lookup& l : lookups) {
    Sql(l.insert);
    EXPECT_EQ(test::Failure([] { CreateBaseClashTable(); }).Description(), doubled);
    // The error text is the same for each cause, so only the last log line tells which table and
    // key to look at. A key of two columns is written as two names and two values.
    EXPECT_EQ(LogLines().back(), l.line);
    // Without the undo the next case would start with two doubled tables and its log line could
    // name the wrong one.
    Sql(l.undo);
  }

  // A NULL clash id fails the same way.
  Sql("INSERT INTO pdtable_132 (unique_clash_id) VALUES (NULL)");
  EXPECT_EQ(test::Failure([] { CreateBaseClashTable(); }).Description(), doubled);
}

TEST_F(BaseClashTable, InitClashTablesRebuildsOrUpgrades) {
  // Both options get a value first, so that the checks after the call can tell a reset from
  // options that were empty anyway.
  ClashTableOptions.AdvancedFilter = "x";
  ClashTableOptions.EastingCenter = "0";
  Units("'m', 'mm', 10, 10");
  // The hand-made table goes, so the intersections have to be computed from the component ranges
  // inserted next.
  Sql("DROP TABLE intersection");
  Sql("INSERT INTO pdtable_133 (system_unique_no, unique_clash_id, unique_sequence_no, comp_a_range_x_lo, "
      "comp_a_range_x_hi, comp_b_range_x_lo, comp_b_range_x_hi) VALUES (1, 1, 1, 120, 180, 150, 200)");
  InitClashTables(true);
  EXPECT_EQ(ClashTableOptions.AdvancedFilter, "");
  EXPECT_EQ(ClashTableOptions.EastingCenter, "");
  // The x ranges 120 to 180 and 150 to 200 overlap from 150 to 180. The middle is 165, which the
  // units set above turn into 1.65.
  EXPECT_EQ(Query("SELECT easting FROM base_clash_table WHERE clash_id = 1"), "1.65");
  EXPECT_EQ(Query("SELECT COUNT(*) FROM linkages"), "5");
  EXPECT_EQ(Query("SELECT COUNT(*) FROM [AdvancedFilter_Clash type]"), "0");

  // A saved database of an older version: the action column is added and filled from the reviews.
  Sql("DROP INDEX action ON base_clash_table");
  Sql("ALTER TABLE base_clash_table DROP COLUMN action");
  // A grid table made from two columns only, so it lacks the action column just like the base
  // table.
  Sql("SELECT clash_id, status INTO clashes FROM base_clash_table");
  InitClashTables(false);
  // Both tables get the column. The text follows the review's action here: clash 3 reads "Approve
  // False Clash" although it is unapproved and a full build gives it "Unapprove Clash". Clash 4
  // has no review and gets "Unapprove Clash".
  for (const char* t : {"base_clash_table", "clashes"})
    EXPECT_EQ(Query(std::string("SELECT clash_id, action FROM ") + t + " ORDER BY clash_id"),
              "1|Approve Real Clash\n2|Unapprove Clash\n3|Approve False Clash\n4|Unapprove Clash\n"
              "5|Approve False Clash")
        << t;
  // One that has it is not changed; one without a grid table only gets its base table upgraded.
  Sql("UPDATE clashes SET action = 'kept'");
  // Passing false must not build derived tables again, so a dropped one has to stay away.
  Sql("DROP TABLE linkages");
  InitClashTables(false);
  EXPECT_EQ(Query("SELECT DISTINCT action FROM clashes"), "kept");
  EXPECT_FALSE(IsMDBTableExists("linkages", "", WorkingMDBConn()));
  Sql("DROP TABLE clashes");
  Sql("ALTER TABLE base_clash_table DROP COLUMN action");
  InitClashTables(false);
  EXPECT_EQ(Query("SELECT action FROM base_clash_table WHERE clash_id = 1"), "Approve Real Clash");

  // A failing builder ends the sequence with the step's name in the source.
  Units("");
  // With the units emptied the intersection step fails, and its name follows that of the caller in
  // the source.
  Error e = test::Failure([] { InitClashTables(true); });
  EXPECT_EQ(e.Source(), "InitClashTables: CreateIntersectionTable");
}

}  // namespace
}  // namespace qm
