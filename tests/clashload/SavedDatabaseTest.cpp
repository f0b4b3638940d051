// Loading a saved project database: a copy opened as it is, without PDS and without a RIS tool.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "clashstore/LoadClashes.h"
#include "clashstore/ProjectDefinition.h"
#include "clashstore/modDBBase.h"
#include "core/FileOperations.h"
#include "database/GlobalCRIS.h"
#include "pds/ProjectDb.h"
#include "tests/clashstore/SavedDatabase.h"
#include "tests/clashstore/StoreTestSupport.h"
#include "tests/support/Raised.h"

namespace qm {
namespace {

// Each test starts with a saved database as the project definition, no database access object and
// a counter on PDS statements.
class SavedLoad : public test::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    saved_ = test::SavedDatabase().Write(test::Win(root_ / "saved.mdb"));
    ConnectionPtr c = Connect2MDB(saved_, GetWorkingDBPassword());
    // This row lets a test recognise the content of this file in the working database.
    test::Exec(c, "INSERT INTO base_clash_table VALUES (7, 'approved')");
    CloseMDBConnection(c, false);
    SetProjectDefinition(saved_, "");
    // Drops an access object left from earlier, so that a non-null gCRIS after the load can only
    // come from the load.
    ReleaseCRIS();
    // The hook captures this fixture, so TearDown must remove it before the object goes away.
    pds::SetProjectDbHook([this](pds::DbStatement, const std::string&, const std::string&) { ++pdsStatements_; });
  }
  void TearDown() override {
    pds::SetProjectDbHook({});
    FreeClashes();
    ReleaseCRIS();
    StoreTest::TearDown();
  }
  std::string saved_;
  int pdsStatements_ = 0;
};

TEST_F(SavedLoad, CopyIsOpenedUnchangedWithoutPds) {
  const auto host = fs::ToHostPath(saved_);
  // Content and write time are both kept: the time would also show a rewrite with identical bytes.
  const std::string bytes = test::ReadFile(host);
  const auto mtime = std::filesystem::last_write_time(host);
  const size_t before = LogLines().size();

  LoadClashes();

  // The whole list is compared, so one extra log line from the load fails the test.
  EXPECT_EQ(LinesSince(before), (std::vector<std::string>{"Loading clashes from file: '" + saved_ + "' ...",
                                                          "Clashes loaded successfully"}));
  EXPECT_EQ(gCRIS, nullptr) << "no database access object, so no RIS tool";
  EXPECT_EQ(pdsStatements_, 0);
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(test::Rows(WorkingMDBConn(), "SELECT clash_id, status FROM base_clash_table"), "7|approved");
  // The row above was read through the working connection; a path other than the saved file shows
  // that it came from a copy.
  EXPECT_NE(GetWorkingMDBPath(), saved_);
  EXPECT_TRUE(IsFileExists(GetWorkingMDBPath()));
  EXPECT_EQ(test::ReadFile(host), bytes);
  EXPECT_EQ(std::filesystem::last_write_time(host), mtime);
  EXPECT_FALSE(IsReadOnlyMode());
  EXPECT_EQ(GetProjectDefinitionFile(), saved_);
}

TEST_F(SavedLoad, MissingSavedDatabaseFails) {
  // Removed only after SetUp has named it in the definition, so the load itself meets the missing
  // file.
  std::filesystem::remove(fs::ToHostPath(saved_));
  Error e = test::Failure([] { LoadClashes(); });
  EXPECT_EQ(e.Description(), MessageTemplate("File '%0%' not exists", {saved_}));
  EXPECT_EQ(e.Source().rfind("LoadClashes", 0), 0u);
  // The failed load clears the definition too, so another load needs SetProjectDefinition again.
  EXPECT_EQ(GetProjectDefinitionFile(), "");
  EXPECT_EQ(GetWorkingMDBPath(), "");
  EXPECT_EQ(gCRIS, nullptr);
}

}  // namespace
}  // namespace qm
