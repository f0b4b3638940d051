#pragma once
#include <string>

#include "clashstore/AdvancedFilters.h"
#include "core/AppState.h"
#include "tests/clashstore/WorkingTables.h"

// A working database with the seven empty advanced filter tables, and a per-user options file of
// the test's own (ini_).
namespace qm::test {

class FilterTablesTest : public WorkingTablesTest {
 protected:
  void SetUp() override {
    WorkingTablesTest::SetUp();
    ini_ = Win(root_ / "jdoe.ini");
    SetUserIniFile(ini_);
    CreateAdvancedFilterTables();
  }

  std::string ini_;
};

}  // namespace qm::test
