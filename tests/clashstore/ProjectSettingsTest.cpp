// The settings tables of the working database: written from the control file and the model seed
// file of the demo project, read back, and read from saved project databases.
#include "clashstore/ProjectSettings.h"

#include <gtest/gtest.h>

#include <string>

#include "clashstore/ProjectDefinition.h"
#include "clashstore/modDBBase.h"
#include "core/AppState.h"
#include "database/GlobalCRIS.h"
#include "pds/ModelSeedUnits.h"
#include "platform/fs/Path.h"
#include "platform/runtime/Error.h"
#include "standins/microstation/dgnfile/DesignFile.h"
#include "tests/clashstore/SavedDatabase.h"
#include "tests/clashstore/SeedFileUnits.h"
#include "tests/clashstore/StoreTestSupport.h"
#include "tests/support/DemoProject.h"
#include "tests/support/Raised.h"

namespace qm {
namespace {

using test::Exec;
using test::Rows;
using test::SavedDatabase;
using test::Win;

std::string Units() {
  return GetMasterUnits() + "|" + std::to_string(GetSubPerMast()) + "|" + std::to_string(GetUorPerSub());
}

class ProjectSettings : public test::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // The design-file query answers from the seed file as MicroStation would.
    SetDGNSettingsReader([this](std::string& m, std::string& s, int32_t& spm, int32_t& ups, const std::string& file) {
      ++queries_;
      test::ReadUnitsOfSeedFile(m, s, spm, ups, file);
    });
  }
  void TearDown() override {
    SetDGNSettingsReader({});
    FreeClashes();
    ReleaseCRIS();
    StoreTest::TearDown();
  }

  // Defines the project and opens a new, empty working database, as the loader leaves it.
  void Define(const std::string& input, const std::string& number) {
    FreeClashes();
    SetProjectDefinition(input, number);
    ASSERT_TRUE(CreateMDB(GetWorkingMDBPath(), 5, "", false));
    WorkingMDBConn() = Connect2MDB(GetWorkingMDBPath(), "");
  }
  // Opens a saved project database as the working database, as the loader copies it.
  void OpenSaved(const SavedDatabase& s, const std::string& name) {
    const std::string path = s.Write(Win(root_ / name));
    FreeClashes();
    SetProjectDefinition(path, "");
    WorkingMDBConn() = Connect2MDB(path, GetWorkingDBPassword());
  }

  int queries_ = 0;
};

TEST_F(ProjectSettings, DemoProjectTablesWrittenAndReadBack) {
  sitetool::DemoOptions o;
  o.clashes = 20;
  const auto& demo = test::DemoProjectFixture(o);
  Define(demo.controlFile, demo.projectNo);
  const dgn::DesignFile seed = dgn::Read(demo.projectDirHost / "mdlsdz.dgn");
  ASSERT_GT(seed.SubPerMast(), 1);
  ASSERT_GT(seed.UorPerSub(), 1);

  for (int round = 0; round < 2; ++round) {
    SaveProjFileSettings2MDB();
    SaveDGNSettings2MDB();
  }
  EXPECT_EQ(queries_, 1);
  EXPECT_EQ(Rows(WorkingMDBConn(), "SELECT proj_addr, proj_file FROM proj_file_settings"),
            demo.server + "|" + demo.projFileFolder);
  EXPECT_EQ(Rows(WorkingMDBConn(), "SELECT * FROM dgn_settings"), seed.MasterUnits() + "|" + seed.SubUnits() + "|" +
                                                                      std::to_string(seed.SubPerMast()) + "|" +
                                                                      std::to_string(seed.UorPerSub()));
  EXPECT_EQ(Units(),
            seed.MasterUnits() + "|" + std::to_string(seed.SubPerMast()) + "|" + std::to_string(seed.UorPerSub()));

  // What was written opens again as a saved project database of the same project.
  const std::string saved = GetWorkingMDBPath();
  Exec(WorkingMDBConn(), "CREATE TABLE pdtable_101 (project_no VARCHAR(20))");
  Exec(WorkingMDBConn(), "INSERT INTO pdtable_101 VALUES ('" + demo.projectNo + "')");
  Exec(WorkingMDBConn(), "CREATE TABLE base_clash_table (clash_id INT)");
  CloseMDBConnection(WorkingMDBConn(), false);
  ProjFileInfo info = GetProjFile4MDB(saved);
  EXPECT_EQ(info.ProjAddr + "|" + info.ProjFile, demo.server + "|" + demo.projFileFolder);
}

TEST_F(ProjectSettings, QuotesAreStoredUnchangedAndOneRowStays) {
  SavedDatabase s;
  s.number = "Q1";
  OpenSaved(s, "q.mdb");
  SetProjFileInfo({"SRV'1", "\\\\SRV'1\\it's"});
  SaveProjFileSettings2MDB();
  SaveProjFileSettings2MDB();
  EXPECT_EQ(Rows(WorkingMDBConn(), "SELECT * FROM proj_file_settings"), "SRV'1|\\\\SRV'1\\it's");
}

TEST_F(ProjectSettings, UnitsCannotBeReadAndTheTableStaysEmpty) {
  SavedDatabase s;
  s.number = "U1";
  s.units = "'m', 'mm', 1000, 10";
  OpenSaved(s, "u.mdb");
  EXPECT_EQ(Units(), "m|1000|10");
  // No seed file for U1: the writer fails after emptying the table, and the kept values are gone.
  Error e = test::Failure([] { SaveDGNSettings2MDB(); });
  EXPECT_EQ(e.Source().rfind("SaveDGNSettings2MDB: GetModelDGNSettings", 0), 0u) << e.Source();
  EXPECT_EQ(Rows(WorkingMDBConn(), "SELECT COUNT(*) FROM dgn_settings"), "0");
  EXPECT_EQ(Units(), "|-1|-1");
}

TEST_F(ProjectSettings, ReadersOfSavedDatabases) {
  struct Case {
    const char* name;
    SavedDatabase db;
    std::string units;  // "" : the read fails
  };
  auto with = [](const char* number, std::optional<std::string> units, bool table) {
    SavedDatabase s;
    s.number = number;
    s.units = units;
    s.unitsTable = table;
    return s;
  };
  const Case cases[] = {
      {"values", with("A1", "' m', 'mm', 304, 8", true), " m|304|8"},
      {"NULLs", with("A2", "NULL, NULL, NULL, NULL", true), "|0|0"},
      {"empty table", with("A3", std::nullopt, true), "|-1|-1"},
      {"no table", with("A4", std::nullopt, false), ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenSaved(c.db, "r" + std::to_string(++n) + ".mdb");
    if (c.units.empty()) {
      // Every call reads again and fails again: nothing is kept from a failed read.
      for (int i = 0; i < 2; ++i) {
        Error e = test::Failure([] { GetSubPerMast(); });
        EXPECT_EQ(e.Source().rfind("GetSubPerMast: MDBRead", 0), 0u) << e.Source();
      }
      EXPECT_THROW(GetMasterUnits(), Error);
      EXPECT_THROW(GetUorPerSub(), Error);
    } else {
      EXPECT_EQ(Units(), c.units);
      // Kept: a change of the table is not seen while the database stays open.
      Exec(WorkingMDBConn(), "DELETE FROM dgn_settings");
      EXPECT_EQ(Units(), c.units);
    }
  }
}

TEST_F(ProjectSettings, AnotherSavedDatabaseOfTheSameProjectGivesItsOwnUnits) {
  SavedDatabase a;
  a.units = "'m', 'mm', 1000, 10";
  OpenSaved(a, "a.mdb");
  EXPECT_EQ(Units(), "m|1000|10");
  SavedDatabase b;
  b.units = "'ft', 'in', 12, 2540";
  OpenSaved(b, "b.mdb");
  EXPECT_EQ(GetCurrentProjectNo(), "DEMO");
  EXPECT_EQ(Units(), "ft|12|2540");
}

TEST_F(ProjectSettings, NoWorkingDatabaseOpen) {
  FreeClashes();
  for (int i = 0; i < 2; ++i) EXPECT_THROW(GetMasterUnits(), Error);
  EXPECT_THROW(SaveProjFileSettings2MDB(), Error);
}

}  // namespace
}  // namespace qm
