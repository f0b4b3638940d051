#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/ado/Connection.h"
#include "platform/automation/Automation.h"
#include "tests/support/TestEnv.h"

namespace qm::test {

// The report dialog's surroundings: the spreadsheet application installed (every instance made is
// kept to see that it was ended), project P1, user "jdoe", a run log for status lines.
class ExcelReportsTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A Windows path "<fresh folder>\<name>".
  std::string NewFile(const std::string& name);
  // True when every instance made so far has been ended (its members give 462).
  bool AllInstancesEnded() const;
  size_t InstancesMade() const { return made_.size(); }
  std::vector<std::string> StatusLines() const;

 private:
  std::unique_ptr<ScopedEnv> user_;
  std::filesystem::path log_;
  std::vector<automation::ObjectPtr> made_;
};

// The working database of the open project: "clashes" with the grid table's columns, rows given
// as (clash id, discipline, area, status), the connection put into the open project.
class WorkingDatabase {
 public:
  struct Row {
    int id;
    std::string discipline, area, status;
  };
  explicit WorkingDatabase(const std::vector<Row>& rows);
  ~WorkingDatabase();
  void Sql(const std::string& sql);
  bool HasTable(const std::string& name);
  // Filters the grid recordset as the main window's filter would.
  void FilterGrid(const std::string& criteria);

  std::string file;
  ado::ConnectionPtr conn;
};

}  // namespace qm::test
