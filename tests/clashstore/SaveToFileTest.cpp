// Saving the working database to a saved project database, and the table list it copies.
#include "clashstore/SaveToFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "clashstore/GridTable.h"
#include "clashstore/StatusUpdate.h"
#include "core/Globals.h"
#include "platform/runtime/Error.h"
#include "tests/clashstore/GridFixture.h"
#include "tests/support/Raised.h"

namespace qm {
namespace {

using test::Exec;
using test::Rows;

// Each test works on the fixture's own working database, and saves land under root_, so the saved
// file and the working database can be compared side by side.
class SaveToFile : public test::GridTest {
 protected:
  // Builds a working database with the six tables that the table list in the first test spells
  // out: three are made by hand here, the others come from SixClashes and CreateClashTable. A
  // table added here must be added to that list too.
  void Project() {
    SixClashes();
    Exec(WorkingMDBConn(), "CREATE TABLE pdtable_101 (project_no VARCHAR(20))");
    Exec(WorkingMDBConn(), "INSERT INTO pdtable_101 VALUES ('DEMO')");
    Exec(WorkingMDBConn(), "CREATE TABLE proj_file_settings (proj_addr VARCHAR(255), proj_file VARCHAR(255))");
    // The C++ literal halves the backslashes, so the stored folder is \\PDSSRV\proj.
    Exec(WorkingMDBConn(), "INSERT INTO proj_file_settings VALUES ('PDSSRV', '\\\\PDSSRV\\proj')");
    Exec(WorkingMDBConn(),
         "CREATE TABLE dgn_settings (master_units VARCHAR(2), sub_units VARCHAR(2), sub_per_mast "
         "INT, uor_per_sub INT)");
    Exec(WorkingMDBConn(), "INSERT INTO dgn_settings VALUES ('m', 'mm', 1000, 10)");
    ClashTableOptions.EastingCenter = ClashTableOptions.NorthingCenter = ClashTableOptions.ElevationCenter = "0";
    ClashTableOptions.CompSeparator = "/";
    CreateClashTable();
  }
  // Files the runs left in the run's temporary folder.
  size_t TempFiles() {
    // Looks only at the top level of runtmp and skips subfolders, so 0 means that no file was left
    // directly in it.
    size_t n = 0;
    for (auto& e : test::sfs::directory_iterator(root_ / "runtmp")) n += e.is_regular_file() ? 1 : 0;
    return n;
  }
};

TEST_F(SaveToFile, EveryTableWithTheLatestReviewsUnderThePassword) {
  Project();
  int32_t count = 0;
  // The apostrophe has to survive both the update statement and the copy; it is read back from the
  // saved file below.
  SetClashStatusA("clash_id = 1", "it's done", 1, 1, count);
  ASSERT_EQ(count, 1);
  const std::string target = test::Win(root_ / "saved.mdb");
  // The target already exists and is no database, so the save has to replace it and cannot open
  // and extend it.
  test::WriteFile(root_ / "saved.mdb", "an old file");
  const size_t before = LogLines().size();
  SaveClashes2File(target);
  auto lines = LinesSince(before);
  // With fewer than two lines, front and back would be the same entry and the checks below would
  // mean little.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines.front().rfind("Writing changes to file '" + target + "' by user '", 0), 0u);
  EXPECT_EQ(lines.back(), "Changes written successfully");
  EXPECT_EQ(TempFiles(), 0u);

  // The saved file must carry the working database's password, so opening it without one has to
  // fail.
  EXPECT_THROW(Connect2MDB(target, ""), Error);
  ConnectionPtr saved = Connect2MDB(target, GetWorkingDBPassword());
  EXPECT_EQ(MDBGetTables("", saved), MDBGetTables("", WorkingMDBConn()));
  // The comparison above would also pass if both lists lacked the same table; the spelled-out list
  // rules that out.
  EXPECT_EQ(MDBGetTables("", saved), (std::vector<std::string>{"base_clash_table", "clashes", "dgn_settings",
                                                               "pdtable_101", "pdtable_134", "proj_file_settings"}));
  EXPECT_EQ(Rows(saved, "SELECT status, action, review_comment FROM base_clash_table WHERE clash_id = 1"),
            "Approved|Approve Real Clash|it's done");
  // Sorted by the first column, because the copy need not keep the row order.
  for (const char* t : {"base_clash_table", "clashes", "dgn_settings"})
    EXPECT_EQ(Rows(saved, std::string("SELECT * FROM ") + t + " ORDER BY 1"),
              Rows(WorkingMDBConn(), std::string("SELECT * FROM ") + t + " ORDER BY 1"))
        << t;
  // Rows gives values without column names, so the names are compared separately.
  EXPECT_EQ(GetMDBColumnNames("clashes", "", saved), GetMDBColumnNames("clashes", "", WorkingMDBConn()));
  EXPECT_TRUE(test::Indexes(saved).empty());
  CloseMDBConnection(saved, false);

  // Saved again over itself: the working database stays open and the file is replaced.
  SetClashStatusA("clash_id = 2", "", 2, 0, count);
  SaveClashes2File(target);
  saved = Connect2MDB(target, GetWorkingDBPassword());
  EXPECT_EQ(Rows(saved, "SELECT status FROM base_clash_table WHERE clash_id = 2"), "Approved");
  CloseMDBConnection(saved, false);
  EXPECT_EQ(WorkingMDBConn()->State(), ado::adStateOpen);
}

TEST_F(SaveToFile, AQuoteInTheTemporaryFolder) {
  Project();
  test::sfs::create_directories(root_ / "run'tmp");
  // Temporary files now go to this folder instead of runtmp, so TempFiles would not see them and
  // the folder itself is checked at the end. A quote in the path would end an SQL text early if a
  // statement took it unescaped.
  gTempDir = test::Win(root_ / "run'tmp") + "\\";
  const std::string target = test::Win(root_ / "saved.mdb");
  SaveClashes2File(target);
  ConnectionPtr saved = Connect2MDB(target, GetWorkingDBPassword());
  EXPECT_EQ(Rows(saved, "SELECT COUNT(*) FROM clashes"), "6");
  CloseMDBConnection(saved, false);
  EXPECT_TRUE(test::sfs::is_empty(root_ / "run'tmp"));
}

TEST_F(SaveToFile, FailuresLeaveTheTargetAndNoTemporaryFile) {
  Project();
  const size_t before = LogLines().size();
  Error e = test::Failure([&] { SaveClashes2File(test::Win(root_ / "missing" / "saved.mdb")); });
  EXPECT_EQ(e.Source().rfind("SaveClashes2File", 0), 0u) << e.Source();
  EXPECT_EQ(TempFiles(), 0u);
  auto lines = LinesSince(before);
  // Only the success line must be absent; the line announcing the write may already be in the log.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Changes written successfully"), 0);

  // The grid table cannot be saved: nothing is copied, the target stays.
  test::WriteFile(root_ / "saved.mdb", "old");
  // Without this column the save already fails in SaveClashTable, as the error's source shows,
  // before the target is replaced.
  Exec(WorkingMDBConn(), "ALTER TABLE base_clash_table DROP COLUMN action_discipline");
  Error s = test::Failure([&] { SaveClashes2File(test::Win(root_ / "saved.mdb")); });
  EXPECT_EQ(s.Source().rfind("SaveClashes2File: SaveClashTable", 0), 0u) << s.Source();
  EXPECT_EQ(test::ReadFile(root_ / "saved.mdb"), "old");
  EXPECT_EQ(TempFiles(), 0u);
  // Third failure: with the working database closed the save must raise, and the target still
  // holds its old text.
  CloseMDBConnection(WorkingMDBConn(), false);
  EXPECT_THROW(SaveClashes2File(test::Win(root_ / "saved.mdb")), Error);
  EXPECT_EQ(test::ReadFile(root_ / "saved.mdb"), "old");
}

TEST_F(SaveToFile, TableList) {
  Exec(WorkingMDBConn(), "CREATE TABLE [Sheet1$] (a INT)");
  Exec(WorkingMDBConn(), "CREATE TABLE MSysOwn (a INT)");
  Exec(WorkingMDBConn(), "CREATE TABLE msys_lower (a INT)");  // only "MSys" with its case is the engine's
  // The trailing $ is dropped and MSysOwn is left out. The order ignores case: by character code,
  // S (83) would come before m (109) and Sheet1 would be first.
  EXPECT_EQ(MDBGetTables("", WorkingMDBConn()), (std::vector<std::string>{"msys_lower", "Sheet1"}));
  // By path when the connection is closed; a missing or unreadable file gives none.
  CloseMDBConnection(WorkingMDBConn(), false);
  ConnectionPtr none;
  const std::string plain = test::Win(root_ / "plain.mdb");
  ASSERT_TRUE(CreateMDB(plain, 5, "", false));
  ConnectionPtr c = Connect2MDB(plain, "");
  Exec(c, "CREATE TABLE t1 (a INT)");
  CloseMDBConnection(c, false);
  EXPECT_EQ(MDBGetTables(plain, none), std::vector<std::string>{"t1"});
  EXPECT_TRUE(MDBGetTables(test::Win(root_ / "missing.mdb"), none).empty());
  // This is the fixture's password-protected working database; a failed open gives an empty list,
  // not an error.
  EXPECT_TRUE(MDBGetTables(path_, none).empty());  // needs its password
  // A readable database without tables gives the same empty list, so a caller cannot tell it from
  // a file that failed to open.
  const std::string empty = test::Win(root_ / "empty.mdb");
  ASSERT_TRUE(CreateMDB(empty, 5, "", false));
  EXPECT_TRUE(MDBGetTables(empty, none).empty());
}

}  // namespace
}  // namespace qm
