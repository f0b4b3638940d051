#pragma once
// A demo PDS project opened for a write-back: the project state, a working database holding
// pdtable_111 and an empty base_clash_table, and the backup folder in the test's own state folder.
#include <cstdlib>
#include <string>

#include "clashstore/StoreSteps.h"
#include "clashstore/OpenProject.h"
#include "core/AppState.h"
#include "core/Options.h"
#include "database/DB_BASE.h"
#include "database/GlobalCRIS.h"
#include "pds/PDSProjectModule.h"
#include "tests/clashstore/StoreTestSupport.h"
#include "tests/support/DemoProject.h"

namespace qm::test {

class WriteBackFixture : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    setenv("XDG_STATE_HOME", (root_ / "state").c_str(), 1);
  }
  void TearDown() override {
    SetStoreStepObserver({});
    CloseMDBConnection(WorkingMDBConn(), false);
    gCRIS.reset();
    SetProjectSchemaExists(false);
    SetProjectInfo({});
    StoreTest::TearDown();
  }

  // A demo project of its own (30 clashes) as the open project, with its working database.
  void OpenDemoProject(const std::string& project) {
    sitetool::DemoOptions o;
    o.project = project;
    o.clashes = 30;
    demo_ = &DemoProjectFixture(o);
    ProjectInfo info;
    info.ProjectNo = demo_->projectNo;
    SetProjectInfo(info);
    SetProjectSchemaExists(true);
    const std::string path = Win(root_ / "work.mdb");
    ASSERT_TRUE(CreateMDB(path, 5, "", false));
    SetWorkingMDBPath(path);
    GetCRIS().DBImport2Access(demo_->schema, "SELECT * FROM pdtable_111", path);
    WorkingMDBConn() = Connect2MDB(path, "");
    Exec(WorkingMDBConn(),
         "CREATE TABLE base_clash_table (clash_id INT, status VARCHAR(255), action VARCHAR(255), review_comment "
         "VARCHAR(255), recent_review_date DATETIME, action_discipline VARCHAR(255))");
  }

  // Neither the project marker nor an area marker is locked.
  bool LocksFree() {
    std::string owner, date;
    return !IsProjectLocked(demo_->projectNo, owner, date) && !IsIntAreaLocked(demo_->projectNo, owner, date);
  }

  const sitetool::DemoProject* demo_ = nullptr;
};

}  // namespace qm::test
