#pragma once
#include <optional>
#include <string>

#include "clashstore/TableNames.h"
#include "clashstore/modDBBase.h"
#include "database/DB_BASE.h"
#include "tests/clashstore/StoreTestSupport.h"

// Saved project databases holding just what one test needs.
namespace qm::test {

struct SavedDatabase {
  std::optional<std::string> number = "DEMO";  // pdtable_101.project_no; nullopt: NULL
  bool numberRow = true;                       // pdtable_101 has a row
  bool baseTable = true;                       // base_clash_table exists
  std::optional<std::string> addr = "PDSSRV";  // proj_file_settings; nullopt: no row
  std::string file = "\\\\PDSSRV\\proj";
  // dgn_settings: no table when unset; an empty list of values gives an empty table.
  std::optional<std::string> units;  // "'m', 'mm', 1000, 10" or "NULL, NULL, NULL, NULL"
  bool unitsTable = false;
  std::optional<std::string> password;  // nullopt: the password setting

  // Writes the database at path (Windows text) and returns the path.
  std::string Write(const std::string& path) const {
    const std::string pw = password ? *password : GetWorkingDBPassword();
    EXPECT_TRUE(CreateMDB(path, 5, pw, false));
    ConnectionPtr c = Connect2MDB(path, pw);
    Exec(c, "CREATE TABLE pdtable_101 (project_no VARCHAR(20), proj_name VARCHAR(40))");
    if (numberRow) Exec(c, "INSERT INTO pdtable_101 VALUES (" + (number ? SQLString(*number) : "NULL") + ", 'x')");
    if (baseTable) Exec(c, "CREATE TABLE " + GetBaseClashTableName() + " (clash_id INT, status VARCHAR(20))");
    Exec(c, "CREATE TABLE proj_file_settings (proj_addr VARCHAR(255), proj_file VARCHAR(255))");
    if (addr) Exec(c, "INSERT INTO proj_file_settings VALUES (" + SQLString(*addr) + ", " + SQLString(file) + ")");
    if (unitsTable || units) {
      Exec(c,
           "CREATE TABLE dgn_settings (master_units VARCHAR(2), sub_units VARCHAR(2), sub_per_mast INT, "
           "uor_per_sub INT)");
      if (units) Exec(c, "INSERT INTO dgn_settings VALUES (" + *units + ")");
    }
    CloseMDBConnection(c, false);
    return path;
  }
};

}  // namespace qm::test
