#pragma once
#include <string>

#include "clashstore/ProjectSettings.h"
#include "clashstore/OpenProject.h"
#include "core/AppState.h"
#include "database/DB_BASE.h"
#include "standins/pds/project/PdsTables.h"
#include "tests/clashstore/StoreTestSupport.h"

// A working database open in WorkingMDBConn() with empty copies of the PDS tables (the column types
// the import gives the RIS types), for tests that fill just the rows they need.
namespace qm::test {

class WorkingTablesTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    SetProjectInfo(ProjectInfo{"DEMO", "", ""});
    ForgetDGNSettings();
    path_ = Win(root_ / "work.mdb");
    ASSERT_TRUE(CreateMDB(path_, 5, "", false));
    WorkingMDBConn() = Connect2MDB(path_, "");
    for (const char* t : {"pdtable_111", "pdtable_112", "pdtable_113", "pdtable_119", "pdtable_132", "pdtable_133",
                          "pdtable_134", "pdtable_135"})
      CreatePdsTable(t);
  }
  void TearDown() override {
    CloseMDBConnection(WorkingMDBConn(), false);
    ForgetDGNSettings();
    SetProjectInfo(ProjectInfo{});
    StoreTest::TearDown();
  }

  void CreatePdsTable(const std::string& name) {
    std::string cols(pdsproject::Table(name).columns);
    auto replace = [&](const std::string& from, const std::string& to) {
      for (size_t p = 0; (p = cols.find(from, p)) != std::string::npos; p += to.size())
        cols.replace(p, from.size(), to);
    };
    replace("smallint", "SMALLINT");
    replace("integer", "INT");
    replace("double", "DOUBLE");
    replace("char(", "VARCHAR(");
    Exec(WorkingMDBConn(), "CREATE TABLE " + name + " (" + cols + ")");
  }

  // dgn_settings with one row ("'m', 'mm', 1000, 10"), or empty when values is "".
  void Units(const std::string& values) {
    if (!IsMDBTableExists("dgn_settings", "", WorkingMDBConn()))
      Exec(WorkingMDBConn(),
           "CREATE TABLE dgn_settings (master_units VARCHAR(2), sub_units VARCHAR(2), "
           "sub_per_mast INT, uor_per_sub INT)");
    Exec(WorkingMDBConn(), "DELETE FROM dgn_settings");
    if (!values.empty()) Exec(WorkingMDBConn(), "INSERT INTO dgn_settings VALUES (" + values + ")");
    ForgetDGNSettings();
  }

  void Sql(const std::string& sql) { Exec(WorkingMDBConn(), sql); }
  std::string Query(const std::string& sql) { return Rows(WorkingMDBConn(), sql); }

  std::string path_;
};

}  // namespace qm::test
