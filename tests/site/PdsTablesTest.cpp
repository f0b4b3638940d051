#include <gtest/gtest.h>
#include <sqlite3.h>

#include "standins/pds/project/ClashRows.h"
#include "standins/pds/project/PdsTables.h"

namespace pp = qm::pdsproject;

TEST(PdsTables, LinkageNumbersOfEveryComponentTable) {
  struct Case {
    int table;
    int64_t row;
    int partition;
    std::vector<int64_t> want;
  };
  for (const Case& c : std::vector<Case>{{5, 524288 + 12, 1, {0, 5, 12, 8}},
                                         {5, -1, 0, {0, 5, 4294967295LL, 0}},
                                         {3, -5, 2, {0, 3, 4294967291LL - 1048576, 16}},
                                         {8, 7, 0, {0, 8, 7, 0}},
                                         {21, 7, 3, {-32768, 21, 7, 0}},
                                         {22, 7, 3, {0, 22, 7, 0}},
                                         {36, 7, 1, {4171, 36, 7, 0}},
                                         {91, 7, 0, {4171, 91, 7, 0}},
                                         {92, 0, 0, {4171, 92, 0, 0}},
                                         {3, 0, 1, {}},
                                         {0, 12, 0, {}},
                                         {9, 12, 0, {}}})
    EXPECT_EQ(pp::LinkageNumbers(c.table, c.row, c.partition), c.want) << c.table << " " << c.row;
}

TEST(PdsTables, ComponentOfLinkageReadsBackWhatLinkageNumbersGives) {
  struct Case {
    int table;
    int64_t row;
    int partition;
  };
  for (const Case& c : std::vector<Case>{{5, 524288 + 12, 1},
                                         {5, -1, 0},
                                         {3, -5, 2},
                                         {3, -100000, 3},
                                         {8, 7, 0},
                                         {4, 524288LL * 3 + 400000, 3},
                                         {21, 7, 3},
                                         {22, 7, 3},
                                         {36, 7, 1},
                                         {91, 99999, 0},
                                         {92, 0, 0}}) {
    auto back = pp::ComponentOfLinkage(pp::LinkageNumbers(c.table, c.row, c.partition));
    ASSERT_TRUE(back.has_value()) << c.table << " " << c.row;
    EXPECT_EQ(*back, (pp::ComponentRef{c.table, c.row})) << c.table << " " << c.row;
  }
  for (const std::vector<int64_t>& odd : std::vector<std::vector<int64_t>>{
           {}, {0, 5, 12}, {0, 9, 12, 0}, {1, 5, 12, 8}, {0, 5, 12, 7}, {0, 21, 7, 0}, {4171, 22, 7, 0}, {0, 3, 0, 0}})
    EXPECT_FALSE(pp::ComponentOfLinkage(odd).has_value()) << odd.size();
}

TEST(PdsTables, ClashRowWriterKeepsNullsEmptyTextsAndColumnOrder) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  EXPECT_EQ(pp::ProjectTables().size(), 16u);
  for (const auto& t : pp::ProjectTables())
    ASSERT_EQ(sqlite3_exec(db, pp::CreateStatement(t).c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << t.name;
  {
    pp::ClashRowWriter w(db);
    w.Write(pp::CheckRow{4, 13, 1767225600});
    pp::ClashRow c;
    c.uniqueClashId = 9;
    c.ifApprovalStatus = 2;
    c.areaIndexNo = 13;
    c.areaIndexNoB = 14;
    w.Write(c);
    pp::ClashRecordRow r;
    r.systemUniqueNo = 1;
    r.uniqueClashId = 9;
    r.compA = {1, 2, 3, 4, 5, 6};
    r.compB = {-7, -8, -9, 10, 11, 12};
    w.Write(r);
    pp::ComponentRow k;
    k.uniqueCompId = 17;
    k.primaryDescript = "PIPE 6\"/P-1, 'x'";
    k.secondaryDescript = "";
    w.Write(k);
    pp::ReviewRow v;
    v.reviewComment = std::nullopt;
    w.Write(v);
    EXPECT_TRUE(w.SetStatus(9, 99));
    EXPECT_FALSE(w.SetStatus(10, 1));
  }
  auto one = [&](const char* sql) {
    sqlite3_stmt* st = nullptr;
    std::string out;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
      const unsigned char* t = sqlite3_column_text(st, 0);
      out = t ? reinterpret_cast<const char*>(t) : "NULL";
    }
    sqlite3_finalize(st);
    return out;
  };
  EXPECT_EQ(one("SELECT area_index_no || ',' || completion_date FROM pdtable_131"), "13,1767225600");
  EXPECT_EQ(one("SELECT area_index_no || ',' || area_index_no_b || ',' || if_approval_status FROM pdtable_132"),
            "13,14,99");
  EXPECT_EQ(one("SELECT comp_a_range_z_hi || ',' || comp_b_range_x_lo || ',' || comp_b_range_z_hi FROM pdtable_133"),
            "6,-7,12");
  EXPECT_EQ(one("SELECT primary_descript FROM pdtable_134"), "PIPE 6\"/P-1, 'x'");
  EXPECT_EQ(one("SELECT typeof(secondary_descript) || typeof(model_index_no) FROM pdtable_134"), "textinteger");
  EXPECT_EQ(one("SELECT review_comment FROM pdtable_135"), "NULL");
  {
    // Its statement is finalised before the close below.
    pp::RowInserter t(db, pp::Table("pdtable_111"));
    EXPECT_THROW(t.Insert({int64_t{1}}), std::invalid_argument);
  }
  EXPECT_THROW(pp::Table("pdtable_999"), std::out_of_range);
  EXPECT_EQ(sqlite3_close(db), SQLITE_OK);
}
