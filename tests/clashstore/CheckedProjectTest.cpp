// A project checked by the PDS servers after its models changed, then opened by the clash store.
#include <gtest/gtest.h>

#include "batchcheck/ControlFiles.h"
#include "clashstore/ProjectLoad.h"
#include "clashstore/OpenProject.h"
#include "clashstore/modDBBase.h"
#include "core/AppState.h"
#include "core/LOGModule.h"
#include "pds/PDSProjectModule.h"
#include "database/GlobalCRIS.h"
#include "platform/fs/Path.h"
#include "privileges/PrivilegeMgrModule.h"
#include "tests/clashstore/SeedFileUnits.h"
#include "tests/clashstore/StoreTestSupport.h"
#include "tests/support/DemoEdits.h"
#include "tests/support/DemoProject.h"

namespace qm {
namespace {

// Fixture for a whole run: a demo project is changed and checked by the servers, then opened by
// the clash store. SetUp points global settings at the demo project, and TearDown has to undo them
// so that later tests do not see them.
class CheckedProject : public test::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    sitetool::DemoOptions o;
    o.project = "CK1";
    o.clashes = 40;
    demo_ = &test::DemoProjectFixture(o);
    SetProgramFolder(demo_->programFolder);
    SetUserIniFile(test::Win(root_ / "jdoe.ini"));
    SetDGNSettingsReader(test::ReadUnitsOfSeedFile);
  }
  // The store's own state is released before the base class cleans up, so StoreTest::TearDown
  // comes last.
  void TearDown() override {
    SetDGNSettingsReader({});
    FreeClashes();
    PrivilegeMyPermissionReset();
    ReleaseCRIS();
    StoreTest::TearDown();
  }
  // Writes the bytes under the test's folder and returns the Windows form of the path, which is
  // what the server call is given.
  std::string ControlFile(const std::string& name, const std::string& bytes) {
    const std::string file = test::Win(root_ / name);
    WriteControlFile(file, bytes);
    return file;
  }
  // Points at the project that DemoProjectFixture hands out by reference; this class does not own
  // or free it.
  const sitetool::DemoProject* demo_ = nullptr;
};

TEST_F(CheckedProject, TheOpeningShowsTheNewClashAndDropsTheRetiredOne) {
  const std::string schema = demo_->schema;
  const auto models = test::DemoModels(schema);
  const auto live = test::LiveClashes(schema);
  // Guards the fixed indexes 3 and 4 used below.
  ASSERT_GT(live.size(), 6u);
  // Two edits that cancel out in the total: one element is moved onto a component of clash 3 of
  // the list, which adds a clash, and the sides of clash 4 are moved apart, which ends one.
  ASSERT_NE(test::MoveFreeElementOnto(models, live[3].a).first, 0);
  ASSERT_TRUE(test::MoveElementApart(models, live[4].modelB, live[4].b));
  // Read before the check runs, because the new clash is expected to take the next number after
  // the highest one: 40 would give 41.
  const long long newId =
      test::RowNumbers(test::SchemaQuery(schema, "SELECT MAX(unique_clash_id) FROM pdtable_132")[0])[0] + 1;

  EnvelopeRequest all;
  all.isArea = true;
  all.disciplineIndexNo = 1;
  all.areaIndexNo = 1;
  all.areaName = test::SchemaQuery(schema, "SELECT area_name FROM pdtable_112 WHERE area_index_no = 1")[0];
  all.projectNo = demo_->projectNo;
  all.computerName = "WS01";
  // The envelopes are rebuilt first, since the interference check that follows has to work with
  // the moved elements.
  auto [rc, log] =
      test::RunPdsServer("pdbldsrv", "ALL.blg", ControlFile("env", BuildEnvelopeControlRecord(all)), demo_->projectNo);
  ASSERT_EQ(rc, 0) << log;
  std::tie(rc, log) = test::RunPdsServer(
      "pdchksrv", "CK1.ilg", ControlFile("CK1", BuildInterferenceProjectRecord(demo_->projectNo)), demo_->projectNo);
  ASSERT_EQ(rc, 0) << log;
  // One clash more and one less, so the total equals the count taken before the edits.
  EXPECT_NE(log.find("Total interferences = " + std::to_string(live.size()) + "\n"), std::string::npos) << log;

  InitClashes(demo_->controlFile, demo_->projectNo);
  // Opening the project must not bring up a message box.
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(test::Rows(WorkingMDBConn(), "SELECT COUNT(*) FROM base_clash_table"), std::to_string(live.size()));
  EXPECT_EQ(
      test::Rows(WorkingMDBConn(), "SELECT COUNT(*) FROM base_clash_table WHERE clash_id = " + std::to_string(newId)),
      "1");
  EXPECT_EQ(test::Rows(WorkingMDBConn(),
                       "SELECT COUNT(*) FROM base_clash_table WHERE clash_id = " + std::to_string(live[4].id)),
            "0");
  // The clash whose component was hit by the moved element keeps its id and stays beside the new
  // one.
  EXPECT_EQ(test::Rows(WorkingMDBConn(),
                       "SELECT COUNT(*) FROM base_clash_table WHERE clash_id = " + std::to_string(live[3].id)),
            "1");
}

}  // namespace
}  // namespace qm
