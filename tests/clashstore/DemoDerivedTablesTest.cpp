// The derived tables built from the demo project's PDS tables copied into a working database.
#include <gtest/gtest.h>

#include <string>

#include "clashstore/BaseClashTable.h"
#include "clashstore/ProjectSettings.h"
#include "clashstore/OpenProject.h"
#include "core/AppState.h"
#include "database/CRIS.h"
#include "database/DB_BASE.h"
#include "database/GlobalCRIS.h"
#include "standins/microstation/dgnfile/DesignFile.h"
#include "tests/clashstore/StoreTestSupport.h"
#include "tests/support/DemoProject.h"

namespace qm {
namespace {

// Copies eight PDS tables of the demo project into a working database, adds the drawing units of
// the project's seed file and has the clash tables derived from both. The results are checked
// against the demo's own counts and against queries on the copied tables, so no expected number is
// written by hand. Connection, unit settings, project info and RIS connection are shared state,
// which the fixture resets after the test.
class DemoDerivedTables : public test::StoreTest {
 protected:
  void TearDown() override {
    CloseMDBConnection(WorkingMDBConn(), false);
    ForgetDGNSettings();
    SetProjectInfo(ProjectInfo{});
    ReleaseCRIS();
    StoreTest::TearDown();
  }
};

TEST_F(DemoDerivedTables, EveryClashGetsItsRowsAndCodesTheirTexts) {
  sitetool::DemoOptions o;
  o.clashes = 20;
  o.history = 1;  // one box and one review per clash, as the loader leaves them
  const auto& demo = test::DemoProjectFixture(o);
  SetProgramFolder(demo.programFolder);
  SetProjectInfo(ProjectInfo{demo.projectNo, "", ""});
  const std::string path = test::Win(root_ / "work.mdb");
  ASSERT_TRUE(CreateMDB(path, 5, "", false));
  CRIS access;
  for (const char* t : {"pdtable_111", "pdtable_112", "pdtable_113", "pdtable_119", "pdtable_132", "pdtable_133",
                        "pdtable_134", "pdtable_135"})
    access.DBImport2Access(demo.schema, std::string("SELECT * FROM ") + t, path);
  WorkingMDBConn() = Connect2MDB(path, "");
  // The units are read from the seed file itself, so the boxes are converted with the factors the
  // demo's drawings are set up with.
  const dgn::DesignFile seed = dgn::Read(demo.projectDirHost / "mdlsdz.dgn");
  test::Exec(WorkingMDBConn(),
             "CREATE TABLE dgn_settings (master_units VARCHAR(2), sub_units VARCHAR(2), "
             "sub_per_mast INT, uor_per_sub INT)");
  test::Exec(WorkingMDBConn(), "INSERT INTO dgn_settings VALUES ('m', 'mm', " + std::to_string(seed.SubPerMast()) +
                                   ", " + std::to_string(seed.UorPerSub()) + ")");
  // Settings kept from an earlier read would hide the row just inserted, so they are dropped
  // before the tables are built.
  ForgetDGNSettings();

  InitClashTables(true);
  const std::string n = std::to_string(demo.clashes);
  EXPECT_EQ(test::Rows(WorkingMDBConn(), "SELECT COUNT(*) FROM base_clash_table"), n);
  // Boxes are counted against the clash records, while the base table and the linkages are counted
  // against the clashes.
  EXPECT_EQ(test::Rows(WorkingMDBConn(), "SELECT COUNT(*) FROM intersection"), std::to_string(demo.clashRecords));
  EXPECT_EQ(test::Rows(WorkingMDBConn(), "SELECT COUNT(*) FROM linkages"), n);
  // The demo's boxes overlap exactly where the clashes are: every clash has a centre.
  EXPECT_EQ(test::Rows(WorkingMDBConn(),
                       "SELECT COUNT(*) FROM base_clash_table WHERE easting IS NULL OR northing IS "
                       "NULL OR elevation IS NULL"),
            "0");
  // Clash types 1-5 and model statuses 0-4: all but the last code of each have a text.
  EXPECT_EQ(test::Rows(WorkingMDBConn(), "SELECT COUNT(*) FROM base_clash_table WHERE type IS NULL"),
            test::Rows(WorkingMDBConn(), "SELECT COUNT(*) FROM pdtable_132 WHERE recent_clash_type = 5"));
  // The two kinds of code differ when no text exists: a clash type becomes NULL, but a model
  // status keeps its number as text. Status 4 must therefore appear as '4' exactly as often as the
  // join over the models of side a finds it.
  EXPECT_EQ(test::Rows(WorkingMDBConn(), "SELECT COUNT(*) FROM base_clash_table WHERE model_status_a = '4'"),
            test::Rows(WorkingMDBConn(),
                       "SELECT COUNT(*) FROM pdtable_132 AS c INNER JOIN pdtable_113 AS m ON "
                       "c.model_index_no_a = m.model_index_no WHERE m.model_status = 4"));
  // Statuses 0 to 3 do have texts, so none of these digits may be left over.
  EXPECT_EQ(test::Rows(WorkingMDBConn(),
                       "SELECT COUNT(*) FROM base_clash_table WHERE model_status_a IN('0', '1', "
                       "'2', '3')"),
            "0");
  // The success line has to be the last one logged, so nothing may be logged after it.
  EXPECT_EQ(LogLines().back(), "Advanced filter tables created successfully");
}

}  // namespace
}  // namespace qm
