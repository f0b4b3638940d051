#pragma once
// A demo project loaded into its working database, a per-user options file of the test's own, and
// the status front end with a record of each call.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "clashstore/ClashQueries.h"
#include "clashstore/ProjectLoad.h"
#include "clashstore/OpenProject.h"
#include "core/AppState.h"
#include "core/LOGModule.h"
#include "core/Options.h"
#include "database/GlobalCRIS.h"
#include "pds/ModelSeedUnits.h"
#include "privileges/PrivilegeMgrModule.h"
#include "tests/clashstore/OpenDemo.h"
#include "tests/clashstore/SeedFileUnits.h"
#include "tests/clashstore/StoreTestSupport.h"
#include "tests/support/DemoProject.h"
#include "workspace/ApprovalFilter.h"
#include "workspace/ClashStatus.h"
#include "workspace/WorkspaceForms.h"

namespace qm::test {

struct StatusCallSeen {
  std::string filter;
  int32_t action = 0;
  bool allowDialog = false, showMessage = true;
};

class ApprovalDb : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    RegisterWorkspaceForms();
    sitetool::DemoOptions o;
    o.clashes = clashes_;
    demo_ = &DemoProjectFixture(o);
    OpenDemoProject(*demo_, Win(root_ / "jdoe.ini"));
  }
  void TearDown() override {
    CloseDemoProject();
    StoreTest::TearDown();
  }

  // The status front end, each call recorded.
  ClashStatusCall Status() {
    return [this](const std::string& filter, int32_t action, int32_t& count, bool allowDialog, bool showMessage) {
      calls_.push_back({filter, action, allowDialog, showMessage});
      return SetClashStatus(filter, action, count, allowDialog, showMessage);
    };
  }

  // Every clash unapproved again.
  void ResetReviews() {
    Exec(WorkingMDBConn(), "UPDATE clashes SET status = 'Unapproved', action = 'Unapprove Clash'");
  }
  // The ids of a query's first column, as a set.
  std::set<std::string> Ids(const std::string& sql) {
    std::set<std::string> ids;
    const std::string rows = Rows(WorkingMDBConn(), sql);
    size_t start = 0;
    while (start < rows.size()) {
      size_t end = rows.find('\n', start);
      if (end == std::string::npos) end = rows.size();
      ids.insert(rows.substr(start, end - start));
      start = end + 1;
    }
    return ids;
  }
  std::set<std::string> Changed(const std::string& action = "Approve Real Clash") {
    return Ids("SELECT clash_id FROM clashes WHERE action = " + SQLString(action));
  }
  // The totals reported since the log held `before` lines (the log follows the project once it is open).
  std::vector<std::string> Totals(size_t before) {
    std::vector<std::string> out;
    const std::vector<std::string> all = RunLogLines(fs::ToHostPath(GetLOGFilePath()));
    for (size_t i = before; i < all.size(); ++i)
      if (all[i].find("total clashes approved") != std::string::npos) out.push_back(all[i]);
    return out;
  }
  size_t LogSize() { return RunLogLines(fs::ToHostPath(GetLOGFilePath())).size(); }

  int clashes_ = 60;
  const sitetool::DemoProject* demo_ = nullptr;
  std::vector<StatusCallSeen> calls_;
};

}  // namespace qm::test
