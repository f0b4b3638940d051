// The program's own marker locks on a demo project: taken only where they are free or its own,
// owned by one run of the program, and cleared only by that run.
#include "clashstore/MarkerLocks.h"

#include <gtest/gtest.h>

#include <set>

#include "database/GlobalCRIS.h"
#include "pds/PDSProjectModule.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Text.h"
#include "tests/clashstore/StoreTestSupport.h"
#include "tests/support/DemoProject.h"
#include "tests/support/Raised.h"

namespace qm {
namespace {

class MarkerLocks : public test::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    sitetool::DemoOptions o;
    o.project = "ML1";
    o.clashes = 5;
    project_ = test::DemoProjectFixture(o).projectNo;
    ProjectUnlockA(project_);
    IntAreaUnlock(project_);
  }
  void TearDown() override {
    gCRIS.reset();
    StoreTest::TearDown();
  }
  std::string ProjectOwner() {
    std::string owner, date;
    return IsProjectLocked(project_, owner, date) ? owner : "";
  }
  std::string AreaOwner() {
    std::string owner, date;
    return IsIntAreaLocked(project_, owner, date) ? owner : "";
  }

  std::string project_;
};

// Another user's lock set between the check and the take is refused with its owner, not replaced.
TEST_F(MarkerLocks, TakeRefusesALockSetAfterTheCheck) {
  struct Case {
    bool project, areas;
    const char* refusal;
  };
  for (const Case& c : {Case{true, false, "Project marker file is locked by 'QM_other' since "},
                        Case{false, true, "Some of area marker files are locked by 'QM_other' since "}}) {
    SCOPED_TRACE(c.refusal);
    {
      CMarkerLocks mine(project_);
      EXPECT_TRUE(mine.Check(WriteLockTable()));
      if (c.project) ProjectLockA(project_, "QM_other");
      if (c.areas) IntAreaLock(project_, "QM_other");
      const Error e = test::Failure([&] { mine.Take(); });
      EXPECT_EQ(test::Shown(e).rfind(c.refusal, 0), 0u) << test::Shown(e);
      if (c.project) EXPECT_EQ(ProjectOwner(), "QM_other");
      else EXPECT_EQ(ProjectOwner().rfind("QM_", 0), 0u);
      EXPECT_EQ(AreaOwner(), c.areas ? "QM_other" : "");
      mine.Release();
      EXPECT_FALSE(mine.Held());
    }
    EXPECT_EQ(ProjectOwner(), c.project ? "QM_other" : "");
    EXPECT_EQ(AreaOwner(), c.areas ? "QM_other" : "");
    EXPECT_TRUE(boxes_.empty());
    ProjectUnlockA(project_);
    IntAreaUnlock(project_);
  }
}

// Two runs of one user on one computer are two owners: the second neither takes nor clears the
// first one's locks.
TEST_F(MarkerLocks, TwoRunsOfOneUserAreTwoOwners) {
  CMarkerLocks first(project_);
  first.Check(WriteLockTable());
  first.Take();
  const std::string owner = ProjectOwner();
  EXPECT_EQ(AreaOwner(), owner);
  {
    CMarkerLocks second(project_);
    const Error e = test::Failure([&] { second.Take(); });
    EXPECT_NE(test::Shown(e).find("'" + owner + "'"), std::string::npos) << test::Shown(e);
    second.AdoptOwnLocks();
    second.Release();
  }
  EXPECT_EQ(ProjectOwner(), owner);
  EXPECT_EQ(AreaOwner(), owner);
  first.Release();
  EXPECT_EQ(ProjectOwner() + AreaOwner(), "");
}

// The owner text fits the owner columns (10 characters), keeps "QM_" and the start of the user
// name, and tells the runs of one user apart.
TEST_F(MarkerLocks, OwnerTextIsOneRunWithinTheColumnWidth) {
  const RunOwner a = StartRunOwner(), b = StartRunOwner();
  EXPECT_NE(a.lockOwner, b.lockOwner);
  EXPECT_EQ(a.process, b.process);
  for (const std::string& text :
       {a.lockOwner, RunLockOwnerText("averylongname", "WS01", 1, 2), RunLockOwnerText("\xC3\xA9mile", "WS01", 1, 2)}) {
    EXPECT_EQ(text.rfind("QM_", 0), 0u) << text;
    size_t chars = 0;
    for (size_t pos = 0; pos < text.size(); ++chars) NextCodePoint(text, pos);
    EXPECT_LE(chars, 10u) << text;
  }
  EXPECT_EQ(RunLockOwnerText("averylongname", "WS01", 1, 2).substr(0, 6), "QM_ave");
  EXPECT_EQ(RunLockOwnerText("jdoe", "WS01", 1, 2), RunLockOwnerText("jdoe", "WS01", 1, 2));
  std::set<std::string> runs;
  for (int process = 1; process <= 50; ++process)
    for (int64_t start : {0, 1, 1000000}) runs.insert(RunLockOwnerText("jdoe", "WS01", process, start));
  EXPECT_EQ(runs.size(), 150u);
}

}  // namespace
}  // namespace qm
