// The clash boxes and the element linkages derived from the copied PDS clash tables.
#include "clashstore/IntersectionTables.h"

#include <gtest/gtest.h>

#include "tests/clashstore/WorkingTables.h"
#include "tests/support/Raised.h"

namespace qm {
namespace {

class IntersectionTables : public test::WorkingTablesTest {
 protected:
  // One pdtable_133 row whose x, y and z ranges are all a = [alo, ahi] and b = [blo, bhi].
  void Box(int clash, int alo, int ahi, int blo, int bhi) {
    const std::string a = std::to_string(alo), A = std::to_string(ahi), b = std::to_string(blo),
                      B = std::to_string(bhi);
    Sql("INSERT INTO pdtable_133 VALUES (" + std::to_string(clash) + ", " + std::to_string(clash) + ", 1, " + a + ", " +
        a + ", " + a + ", " + A + ", " + A + ", " + A + ", " + b + ", " + b + ", " + b + ", " + B + ", " + B + ", " +
        B + ")");
  }
};

TEST_F(IntersectionTables, BoxesOfOverlappingTouchingNestedAndDisjointRanges) {
  Units("'m', 'mm', 10, 10");   // D = 100
  Box(1, 120, 180, 150, 200);   // overlapping
  Box(2, 150, 200, 120, 180);   // the same, sides swapped
  Box(3, 100, 200, 200, 300);   // touching
  Box(4, 100, 400, 150, 250);   // b inside a
  Box(5, 150, 250, 100, 400);   // a inside b
  Box(6, 100, 200, 300, 400);   // disjoint
  Box(7, -350, -120, -200, 5);  // negative coordinates
  CreateIntersectionTable();
  EXPECT_EQ(Query("SELECT unique_clash_id, min_x, max_x, min_y, max_z FROM intersection ORDER BY unique_clash_id"),
            "1|1.5|1.8|1.5|1.8\n2|1.5|1.8|1.5|1.8\n3|2|2|2|2\n4|1.5|2.5|1.5|2.5\n5|1.5|2.5|1.5|2.5\n"
            "6|NULL|NULL|NULL|NULL\n7|-2|-1.2|-2|-1.2");
  auto idx = test::Indexes(WorkingMDBConn());
  ASSERT_TRUE(idx["intersection"].count("unique_clash_id"));
  EXPECT_EQ(LogLines().back(), "Intersection table created successfully");

  // Rebuilt from scratch on a second run.
  Sql("DELETE FROM pdtable_133 WHERE unique_clash_id > 1");
  CreateIntersectionTable();
  EXPECT_EQ(Query("SELECT COUNT(*) FROM intersection"), "1");
}

TEST_F(IntersectionTables, UnitsThatCannotGiveMasterUnitsAreRefused) {
  Box(1, 120, 180, 150, 200);
  for (const char* units :
       {"", "NULL, NULL, NULL, NULL", "'m', 'mm', 0, 10", "'m', 'mm', -1, -1", "'m', 'mm', 65536, 65536"}) {
    SCOPED_TRACE(units);
    Units(units);
    Error e = test::Failure([] { CreateIntersectionTable(); });
    EXPECT_EQ(e.Number(), 1);
    EXPECT_EQ(e.Description(), MessageTemplate("Working units of project '%0%' not defined", {"DEMO"}));
    EXPECT_EQ(e.Source(), "CreateIntersectionTable");
  }
  // Without dgn_settings at all the read fails and passes its error on.
  Sql("DROP TABLE dgn_settings");
  ForgetDGNSettings();
  EXPECT_EQ(test::Failure([] { CreateIntersectionTable(); }).Source().rfind("CreateIntersectionTable: ", 0), 0u);
}

TEST_F(IntersectionTables, LinkageTextsForEveryComponentClass) {
  Sql("INSERT INTO pdtable_113 (discipline_indx_no, model_index_no, partition_no) VALUES (1, 10, 1)");
  Sql("INSERT INTO pdtable_113 (discipline_indx_no, model_index_no, partition_no) VALUES (1, 11, 0)");
  Sql("INSERT INTO pdtable_113 (discipline_indx_no, model_index_no, partition_no) VALUES (1, 12, NULL)");
  struct Comp {
    int id, table, row, model;
    const char* linkage;
  };
  const Comp comps[] = {
      {1, 5, 524288 + 12, 10, "0 5 12 8"},
      {2, 5, -1, 11, "0 5 4294967295 0"},
      {3, 3, -524288, 10, "0 3 4293918720 8"},
      {4, 8, 7, 11, "0 8 7 0"},
      {5, 5, 7, 12, "0 5  "},  // NULL partition: Jet's "&" takes NULL as empty
      {6, 5, 7, 99, "0 5  "},  // model without a pdtable_113 row
      {7, 21, 7, 10, "-32768 21 7 0"},
      {8, 22, -7, 10, "0 22 -7 0"},
      {9, 36, 7, 10, "4171 36 7 0"},
      {10, 91, 7, 10, "4171 91 7 0"},
      {11, 92, 7, 10, "4171 92 7 0"},
      {12, 5, 0, 10, "NULL"},  // row 0 of tables 3 to 8
      {13, 2, 7, 10, "NULL"},  // another table
      {14, 9, 7, 10, "NULL"},
  };
  for (const Comp& c : comps)
    Sql("INSERT INTO pdtable_134 (unique_comp_id, comp_table_number, comp_row_number, model_index_no) VALUES (" +
        std::to_string(c.id) + ", " + std::to_string(c.table) + ", " + std::to_string(c.row) + ", " +
        std::to_string(c.model) + ")");
  Sql("INSERT INTO pdtable_132 (unique_clash_id, comp_a_unique_id, comp_b_unique_id) VALUES (100, 1, 7)");
  Sql("INSERT INTO pdtable_132 (unique_clash_id, comp_a_unique_id, comp_b_unique_id) VALUES (101, 2, 77)");

  CreateLinkageTable();
  for (const Comp& c : comps)
    EXPECT_EQ(Query("SELECT linkage FROM pdtable_134 WHERE unique_comp_id = " + std::to_string(c.id)), c.linkage)
        << "component " << c.id;
  EXPECT_EQ(Query("SELECT partition_no FROM pdtable_134 WHERE unique_comp_id IN (1, 2, 5, 6) ORDER BY unique_comp_id"),
            "1\n0\nNULL\nNULL");
  EXPECT_EQ(Query("SELECT unique_clash_id, linkage_a, linkage_b FROM linkages ORDER BY unique_clash_id"),
            "100|0 5 12 8|-32768 21 7 0\n101|0 5 4294967295 0|NULL");

  // A second run adds no column twice; a component id used in two models gives two rows.
  Sql("INSERT INTO pdtable_134 (unique_comp_id, comp_table_number, comp_row_number, model_index_no) VALUES "
      "(7, 22, 3, 11)");
  CreateLinkageTable();
  EXPECT_EQ(Query("SELECT COUNT(*) FROM linkages WHERE unique_clash_id = 100"), "2");
  int linkageColumns = 0;
  for (const std::string& c : GetMDBColumnNames("pdtable_134", "", WorkingMDBConn()))
    linkageColumns += c == "linkage" || c == "partition_no";
  EXPECT_EQ(linkageColumns, 2);
  EXPECT_EQ(LogLines().back(), "Linkages table created successfully");
}

}  // namespace
}  // namespace qm
