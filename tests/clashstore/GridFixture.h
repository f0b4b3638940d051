#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clashstore/AdvancedFilterLink.h"
#include "clashstore/TableNames.h"
#include "clashstore/modClashBase.h"
#include "clashstore/modDBBase.h"
#include "core/AppState.h"
#include "core/INIFileModule.h"
#include "database/DB_BASE.h"
#include "tests/clashstore/StoreTestSupport.h"

// A working database with a small base_clash_table (the columns and order of the derived table),
// the components of pdtable_134 and a per-user options file for the project "DEMO". The advanced
// filter operations are scripted: literal_ is the condition of the options, subQuery_ the one over
// the filter tables; calls are counted.
namespace qm::test {

// One clash row of base_clash_table, in the table's column order (NULL where written so).
struct BaseClash {
  std::string values;
};

class GridTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    ini_ = Win(root_ / "user.ini");
    WriteFile(root_ / "user.ini", "");
    SetUserIniFile(ini_);
    SetProjectInfo({"DEMO", "Demo project", ""});
    ClashTableOptions = {};
    path_ = Win(root_ / "work.mdb");
    ASSERT_TRUE(CreateMDB(path_, 5, GetWorkingDBPassword(), false));
    SetWorkingMDBPath(path_);
    WorkingMDBConn() = Connect2MDB(path_, GetWorkingDBPassword());
    AdvancedFilterOperations ops;
    ops.literalFilter = [this](const std::string&, const std::string&) {
      ++literalCalls_;
      return literal_;
    };
    ops.subQueryFilter = [this] {
      ++subQueryCalls_;
      return subQuery_;
    };
    ops.fillTables = [this](const std::string&) { ++fillCalls_; };
    SetAdvancedFilterOperations(ops);
  }
  void TearDown() override {
    SetAdvancedFilterOperations({});
    ResetRecordset(ClashRecordset(), false);
    CloseMDBConnection(WorkingMDBConn(), false);
    SetWorkingMDBPath("");
    SetProjectInfo({});
    ClashTableOptions = {};
    StoreTest::TearDown();
  }

  // base_clash_table with the given rows and pdtable_134 with the given components
  // ("primary, secondary" value lists).
  void Base(const std::vector<std::string>& rows, const std::vector<std::string>& components) {
    Exec(WorkingMDBConn(),
         "CREATE TABLE base_clash_table (clash_id INT, type VARCHAR(255), status VARCHAR(255), [action] VARCHAR(255), "
         "review_comment VARCHAR(255), recent_review_date DATETIME, site_id_a VARCHAR(255), discipline_a "
         "VARCHAR(255), area_a VARCHAR(255), model_a VARCHAR(255), model_status_a VARCHAR(255), comp_a VARCHAR(255), "
         "site_id_b VARCHAR(255), discipline_b VARCHAR(255), area_b VARCHAR(255), model_b VARCHAR(255), "
         "model_status_b VARCHAR(255), comp_b VARCHAR(255), action_discipline VARCHAR(255), action_area_a "
         "VARCHAR(255), action_area_b VARCHAR(255), easting DOUBLE, northing DOUBLE, elevation DOUBLE, "
         "discipline_structure VARCHAR(255), model_structure VARCHAR(255), site_id_structure VARCHAR(255))");
    Exec(WorkingMDBConn(), "ALTER TABLE base_clash_table ADD PRIMARY KEY (clash_id)");
    for (const auto& r : rows) Exec(WorkingMDBConn(), "INSERT INTO base_clash_table VALUES (" + r + ")");
    Exec(WorkingMDBConn(),
         "CREATE TABLE pdtable_134 (unique_comp_id INT, model_index_no INT, primary_descript "
         "VARCHAR(40), secondary_descript VARCHAR(40))");
    int id = 1;
    for (const auto& c : components)
      Exec(WorkingMDBConn(), "INSERT INTO pdtable_134 VALUES (" + std::to_string(id++) + ", 1, " + c + ")");
  }

  // A clash row: id, status, action, comment, component a and b, action areas, coordinates.
  static std::string Row(int id, const std::string& status, const std::string& action, const std::string& comment,
                         const std::string& compA, const std::string& compB, const std::string& areaA,
                         const std::string& areaB, const std::string& xyz) {
    const std::string i = std::to_string(id);
    return i + ", 'Hard', " + status + ", " + action + ", " + comment + ", NULL, 'S1', 'Piping', 'A" + i + "', 'M" + i +
           "', 'Active', " + compA + ", 'S2', 'Equipment', 'B" + i + "', 'N" + i + "', 'Active', " + compB +
           ", 'Piping', " + areaA + ", " + areaB + ", " + xyz + ", 'Piping - Equipment', 'N - M', 'S2 - S1'";
  }

  // The usual six clashes: 1 "P/1/2" (two separators), 2 a NULL component b, 3 NULL coordinates,
  // 4 approved real with a comment, 5 approved false, 6 unapproved with an empty comment.
  void SixClashes() {
    Base({Row(1, "'Unapproved'", "'Unapprove Clash'", "NULL", "'P/1/2'", "'E1'", "'Area1'", "'Area1'", "10, 20, 30"),
          Row(2, "'Unapproved'", "'Unapprove Clash'", "NULL", "'X'", "NULL", "'AREA2'", "'Project'", "5, 5, 5"),
          Row(3, "'Unapproved'", "'Unapprove Clash'", "'seen'", "'A/B'", "'C/D'", "'Project'", "'area1'",
              "NULL, NULL, NULL"),
          Row(4, "'Approved'", "'Approve Real Clash'", "'old'", "'X'", "'E1'", "'Area2'", "'Area2'", "100, 100, 100"),
          Row(5, "'Approved'", "'Approve False Clash'", "NULL", "'X'", "'E1'", "'Area2'", "'Area2'", "-4, 50, 7"),
          Row(6, "'Unapproved'", "'Unapprove Clash'", "''", "'A/B'", "'E1'", "'Project'", "'Project'", "6, 6, 6")},
         {"'P/1', '2'", "'P/1/2', NULL", "'E1', ''", "'X', NULL", "'A/B', NULL", "'C/D', NULL"});
  }

  // Sets an option of the user's options file; section "Options", "VolumeFilter" or "DVCS" (the
  // project number is appended).
  void Option(const std::string& section, const std::string& key, const std::string& value) {
    ASSERT_NE(WriteIniValue(ini_, section + "DEMO", key, value), 0);
  }

  std::string ini_, path_;
  std::string literal_, subQuery_;
  int literalCalls_ = 0, subQueryCalls_ = 0, fillCalls_ = 0;
};

// The condition "clash_id <= 2" padded with blanks to the given length.
inline std::string Padded(size_t length) {
  std::string s = "clash_id <= 2";
  s.append(length - s.size(), ' ');
  return s;
}

// The column names of a table in order.
inline std::vector<std::string> Columns(const std::string& table) {
  return GetMDBColumnNames(table, "", WorkingMDBConn());
}

}  // namespace qm::test
