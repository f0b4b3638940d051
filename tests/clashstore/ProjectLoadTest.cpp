// Opening a project end to end: from the demo project's control file and from a saved project
// database, with the log, the permissions and the working databases of consecutive loads.
#include "clashstore/ProjectLoad.h"

#include <gtest/gtest.h>

#include <string>

#include "clashstore/TableNames.h"
#include "clashstore/OpenProject.h"
#include "core/AppState.h"
#include "core/LOGModule.h"
#include "database/CRIS.h"
#include "database/DB_BASE.h"
#include "database/GlobalCRIS.h"
#include "pds/ModelSeedUnits.h"
#include "platform/fs/Path.h"
#include "privileges/PrivilegeMgrModule.h"
#include "tests/clashstore/SeedFileUnits.h"
#include "tests/clashstore/StoreTestSupport.h"
#include "tests/support/DemoProject.h"
#include "tests/support/Raised.h"

namespace qm {
namespace {

using test::Rows;
using test::Win;

class ProjectLoad : public test::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    sitetool::DemoOptions o;
    o.clashes = 20;
    demo_ = &test::DemoProjectFixture(o);
    SetProgramFolder(demo_->programFolder);
    SetUserIniFile(Win(root_ / "jdoe.ini"));
    SetDGNSettingsReader(test::ReadUnitsOfSeedFile);
  }
  void TearDown() override {
    SetDGNSettingsReader({});
    FreeClashes();
    PrivilegeMyPermissionReset();
    ReleaseCRIS();
    StoreTest::TearDown();
  }

  std::string LogText() { return test::ReadFile(fs::ToHostPath(GetLOGFilePath())); }
  std::string Count(const std::string& table) { return Rows(WorkingMDBConn(), "SELECT COUNT(*) FROM [" + table + "]"); }
  std::string PdsCount(const std::string& sql) {
    CRIS access;
    auto rs = access.DBRead(demo_->schema, sql, ado::adLockOptimistic);
    return rs->Value(size_t{0}).ToText();
  }

  // One row per clash stays of a history table; rows without a clash id all stay.
  std::string Latest(const std::string& table) {
    return std::to_string(std::stoi(PdsCount("SELECT COUNT(DISTINCT unique_clash_id) FROM " + table)) +
                          std::stoi(PdsCount("SELECT COUNT(*) FROM " + table + " WHERE unique_clash_id IS NULL")));
  }

  const sitetool::DemoProject* demo_ = nullptr;
};

TEST_F(ProjectLoad, FromTheControlFileEveryTableIsBuiltAndTheLogFollowsTheProject) {
  InitLOGFile("", "", "");  // the run's start-up log
  WriteLOG("before the load");
  InitClashes(demo_->controlFile, demo_->projectNo);
  const std::string first = GetWorkingMDBPath();
  ASSERT_TRUE(test::sfs::exists(fs::ToHostPath(first)));
  EXPECT_EQ(GetProjectDefinitionFile(), "");

  for (const char* t : {"pdtable_101", "pdtable_111", "pdtable_112", "pdtable_113", "pdtable_116", "pdtable_117",
                        "pdtable_119", "pdtable_131"})
    EXPECT_EQ(Count(t), PdsCount(std::string("SELECT COUNT(*) FROM ") + t)) << t;
  const std::string clashes = PdsCount("SELECT COUNT(*) FROM pdtable_132 WHERE if_approval_status <> 99");
  EXPECT_EQ(Count("pdtable_132"), clashes);
  // The clash boxes became the intersection table and are not kept beside it.
  EXPECT_EQ(Rows(WorkingMDBConn(), "SELECT COUNT(*) FROM intersection WHERE unique_clash_id IS NOT NULL"),
            Latest("pdtable_133"));
  EXPECT_FALSE(IsMDBTableExists("pdtable_133", "", WorkingMDBConn()));
  // The reviews live on in the base clash table.
  EXPECT_FALSE(IsMDBTableExists("pdtable_135", "", WorkingMDBConn()));
  EXPECT_EQ(Count("pdtable_134"),
            PdsCount("SELECT COUNT(*) FROM pdtable_134 WHERE comp_table_number <> 0 AND comp_row_number <> 0"));
  EXPECT_EQ(Count(GetDGNSettingsTableName()), "1");
  EXPECT_EQ(Count(GetProjFileSettingsTableName()), "1");
  EXPECT_EQ(Count(GetLinkageTableName()), clashes);
  EXPECT_EQ(Count(GetBaseClashTableName()), clashes);
  for (const char* f : {"Discipline", "Area", "Model", "Model status", "Component", "SiteID", "Clash type"})
    EXPECT_EQ(Count(std::string("AdvancedFilter_") + f), "0") << f;

  // The run's log moved to a file named after the project, what it held kept.
  const std::string log = GetLOGFilePath();
  EXPECT_EQ(log.substr(log.size() - demo_->projectNo.size() - 5), "_" + demo_->projectNo + ".log");
  std::string text = LogText();
  EXPECT_NE(text.find("before the load"), std::string::npos);
  EXPECT_NE(text.find("Loading project '" + demo_->projectNo + "' ('" + demo_->controlFile + "') ..."),
            std::string::npos);
  EXPECT_NE(text.find("Base clash table created successfully (" + clashes + " clashes found)"), std::string::npos);
  EXPECT_TRUE(IsPermissionGranted(10));  // no permissions database: nobody is restricted

  // A second load deletes the first working database and begins a new log with its header.
  InitClashes(demo_->controlFile, demo_->projectNo);
  EXPECT_FALSE(test::sfs::exists(fs::ToHostPath(first)));
  EXPECT_NE(GetWorkingMDBPath(), first);
  text = LogText();
  EXPECT_EQ(text.find("before the load"), std::string::npos);
  EXPECT_NE(text.find("Loading project '" + demo_->projectNo + "'"), std::string::npos);
  EXPECT_EQ(Count(GetBaseClashTableName()), clashes);
}

TEST_F(ProjectLoad, ASavedDatabaseIsUpgradedNotRebuilt) {
  InitClashes(demo_->controlFile, demo_->projectNo);
  // An older saved database: no action column, the reviews it is made from, and a linkages table
  // a rebuild would fill again.
  test::Exec(WorkingMDBConn(), "CREATE TABLE pdtable_135 (unique_clash_id INT, action SMALLINT)");
  test::Exec(WorkingMDBConn(),
             "INSERT INTO pdtable_135 SELECT clash_id AS unique_clash_id, IIF(action = 'Approve Real Clash', 2, "
             "IIF(action = 'Approve False Clash', 3, 0)) AS action FROM base_clash_table");
  test::Exec(WorkingMDBConn(), "DROP INDEX action ON base_clash_table");
  test::Exec(WorkingMDBConn(), "ALTER TABLE base_clash_table DROP COLUMN action");
  test::Exec(WorkingMDBConn(), "DELETE FROM linkages");
  test::Exec(WorkingMDBConn(), "DELETE FROM dgn_settings");
  const std::string working = GetWorkingMDBPath();
  CloseMDBConnection(WorkingMDBConn(), false);
  const std::string saved = Win(root_ / "saved.MDB");
  test::sfs::copy_file(fs::ToHostPath(working), fs::ToHostPath(saved));

  InitClashes(saved, "");
  EXPECT_EQ(GetProjectDefinitionFile(), saved);
  EXPECT_EQ(Count("linkages"), "0");
  EXPECT_EQ(Count("dgn_settings"), "0");
  EXPECT_EQ(Rows(WorkingMDBConn(), "SELECT COUNT(*) FROM base_clash_table WHERE action IS NULL"), "0");
  EXPECT_EQ(Rows(WorkingMDBConn(),
                 "SELECT COUNT(*) FROM base_clash_table AS b INNER JOIN pdtable_135 AS r ON b.clash_id = "
                 "r.unique_clash_id WHERE r.action = 2 AND b.action <> 'Approve Real Clash'"),
            "0");

  // Loading the same saved database again gives a new working database and deletes the last one.
  const std::string before = GetWorkingMDBPath();
  InitClashes(saved, "");
  EXPECT_NE(GetWorkingMDBPath(), before);
  EXPECT_FALSE(test::sfs::exists(fs::ToHostPath(before)));
  EXPECT_TRUE(test::sfs::exists(fs::ToHostPath(saved)));
}

TEST_F(ProjectLoad, AnUnreadablePermissionsDatabaseGrantsNothingButTheLoadGoesOn) {
  const std::string db = GetPermissionDBFileName(demo_->controlFile);
  test::sfs::create_directories(fs::ToHostPath(db).parent_path());
  test::WriteFile(fs::ToHostPath(db), "this is no database");
  InitClashes(demo_->controlFile, demo_->projectNo);
  EXPECT_EQ(WorkingMDBConn()->State(), ado::adStateOpen);
  EXPECT_FALSE(IsPermissionGranted(0));
  EXPECT_FALSE(IsPermissionGranted(10));
  EXPECT_NE(
      LogText().find("Permissions of project '" + demo_->projectNo + "' could not be read, no permission is granted"),
      std::string::npos);
  test::sfs::remove(fs::ToHostPath(db));
}

TEST_F(ProjectLoad, AFailedStepRaisesWithItsName) {
  SetDGNSettingsReader([](std::string&, std::string&, int32_t&, int32_t&, const std::string&) {
    throw OwnError("", "MicroStation not found or not correct installed");
  });
  Error e = test::Failure([&] { InitClashes(demo_->controlFile, demo_->projectNo); });
  EXPECT_EQ(e.Source().rfind("InitClashes: SaveDGNSettings2MDB", 0), 0u) << e.Source();
  // The main window closes the project then: no working database is left.
  const std::string working = GetWorkingMDBPath();
  FreeClashes();
  EXPECT_FALSE(test::sfs::exists(fs::ToHostPath(working)));

  EXPECT_EQ(test::Failure([&] { InitClashes(Win(root_ / "missing.mdb"), ""); }).Source().rfind("InitClashes: ", 0), 0u);
}

}  // namespace
}  // namespace qm
