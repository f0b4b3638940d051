#pragma once
#include <gtest/gtest.h>

#include <cctype>
#include <deque>
#include <string>
#include <vector>

#include "clashstore/LoadClashes.h"
#include "clashstore/ProjectDefinition.h"
#include "clashstore/StoreSteps.h"
#include "clashstore/OpenProject.h"
#include "core/IdentityModule.h"
#include "core/AppState.h"
#include "core/INIFileModule.h"
#include "database/CRIS.h"
#include "database/GlobalCRIS.h"
#include "platform/runtime/Text.h"
#include "privileges/PrivilegeMgrModule.h"
#include "tests/clashstore/StoreTestSupport.h"
#include "tests/database/RisFixture.h"
#include "tests/support/DemoProject.h"

// A small demo project, a message box that answers from a script, and readers of the PDS rows.
namespace qm::test {

inline sitetool::DemoOptions SmallLoadDemo() {
  sitetool::DemoOptions o;
  o.clashes = 12;
  o.areas = 2;
  o.models = 1;
  o.history = 3;
  return o;
}

class LoadTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    demo_ = &DemoProjectFixture(SmallLoadDemo());
    ui::SetMessageBoxHandler([this](const ui::MessageBoxRequest& r) {
      boxes_.push_back(r);
      if (answers_.empty()) return 0;
      int a = answers_.front();
      answers_.pop_front();
      return a;
    });
    gMyPermissions.reset();
    SetUserIniFile(Win(root_) + "\\user.ini");
  }
  void TearDown() override {
    SetStoreStepObserver({});
    FreeClashes();
    ReleaseCRIS();
    gMyPermissions.reset();
    StoreTest::TearDown();
  }

  void Define() { SetProjectDefinition(demo_->controlFile, demo_->projectNo); }
  // A statement on the project schema, as another program would send it.
  void PdsSql(const std::string& sql) {
    CRIS other;
    other.DBWrite(demo_->schema, sql);
  }
  std::vector<std::string> PdsRows(const std::string& sql) const { return risfix::Rows(LCase(demo_->schema), sql); }
  // "owner|status" of the project marker ("NULL" for no owner).
  std::string ProjectLock() const {
    auto rows = PdsRows(
        "SELECT COALESCE(lock_owner, 'NULL') || '|' || lock_status FROM pdtable_102 WHERE type_of_rdb_data = 99");
    return rows.empty() ? "" : OwnRunShown(rows.front());
  }
  // The distinct "owner|status" of the interference-area markers.
  std::string AreaLocks() const {
    auto rows = PdsRows(
        "SELECT DISTINCT COALESCE(area_lock_owner, 'NULL') || '|' || area_lock_status FROM pdtable_112 "
        "WHERE interference_mode = 1 ORDER BY 1");
    std::string s;
    for (const auto& r : rows) s += (s.empty() ? "" : ",") + OwnRunShown(r);
    return s;
  }
  // The owner text of the locks of a run of this user, whichever run: "QM_", three letters of the
  // user name and "<run>" for the four that tell runs apart.
  static std::string Own() { return OwnPrefix() + "<run>"; }
  // "owner|status" with an owner text of a run of this user shown as Own().
  static std::string OwnRunShown(const std::string& lock) {
    const std::string prefix = OwnPrefix();
    const size_t bar = lock.find('|');
    if (bar != prefix.size() + 4 || lock.rfind(prefix, 0) != 0) return lock;
    for (size_t k = prefix.size(); k < bar; ++k)
      if (!std::isdigit(static_cast<unsigned char>(lock[k])) && !std::isupper(static_cast<unsigned char>(lock[k])))
        return lock;
    return Own() + lock.substr(bar);
  }
  static std::string OwnPrefix() { return "QM_" + GetCurrentUserName().substr(0, 3); }
  void SetAllowOpenLocked(const std::string& value) {
    ASSERT_NE(WriteIniValue(GetUserIniFile(), "Options", "AllowOpenLockedProject", value), 0);
  }

  const sitetool::DemoProject* demo_ = nullptr;
  std::deque<int> answers_;
};

}  // namespace qm::test
