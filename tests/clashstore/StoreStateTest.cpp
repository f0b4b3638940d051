// The state of the open project and the two operations that forget it.
#include <gtest/gtest.h>

#include "clashstore/TableNames.h"
#include "clashstore/modClashBase.h"
#include "clashstore/modDBBase.h"
#include "core/AppState.h"
#include "core/FileOperationModule.h"
#include "core/Options.h"
#include "database/DB_BASE.h"
#include "platform/fs/FileLock.h"
#include "platform/runtime/Error.h"
#include "tests/clashstore/StoreTestSupport.h"
#include "tests/support/Raised.h"

namespace qm {
namespace {

// Checks the state of the open project: that it starts empty, and what ClearProjectDefinition and
// FreeClashes each reset or leave alone. Load fills the state and opens a working database, one of
// the two operations runs, and ExpectNoProject tests the part that both must clear. Two further
// tests cover the fixed table names and the database password setting.
class StoreState : public test::StoreTest {
 protected:
  // A defined and loaded project: records, flags, an open working database.
  void Load() {
    SetProjectInfo({"P1", "a", "b"});
    SetProjFileInfo({"SRV", "\\\\SRV\\proj"});
    SetProjectDefinitionFile("C:\\saved.mdb");
    SetProjectSchemaExists(true);
    SetReadOnlyMode(true);
    working_ = test::Win(root_ / "runtmp" / "work.mdb");
    SetWorkingMDBPath(working_);
    // A failed assertion leaves only Load, not the test that called it.
    ASSERT_TRUE(CreateMDB(working_, 5, "", false));
    WorkingMDBConn() = Connect2MDB(working_, "");
  }

  void ExpectNoProject() {
    // A cleared project number reads as this word, while the other texts become empty.
    EXPECT_EQ(GetCurrentProjectNo(), "NO_PROJECT");
    EXPECT_EQ(GetProjFileInfo().ProjAddr, "");
    EXPECT_EQ(GetProjFileInfo().ProjFile, "");
    EXPECT_EQ(GetProjectDefinitionFile(), "");
    EXPECT_EQ(GetWorkingMDBPath(), "");
    EXPECT_FALSE(IsProjectSchemaExists());
    EXPECT_FALSE(IsReadOnlyMode());
  }

  std::string working_;
};

TEST_F(StoreState, StartsEmptyAndFreeingNothingFailsNot) {
  ExpectNoProject();
  EXPECT_FALSE(IsClashDataModified());
  EXPECT_FALSE(ClashRecordset());
  EXPECT_NO_THROW(FreeClashes());
  ExpectNoProject();
  // The connection variable is never left unset once a user has come by.
  ASSERT_TRUE(WorkingMDBConn() == nullptr || WorkingMDBConn()->State() == ado::adStateClosed);
  EXPECT_EQ(GetWorkingMDBConn()->State(), ado::adStateClosed);
}

TEST_F(StoreState, ClearProjectDefinitionForgetsTheDefinitionButNotTheFile) {
  Load();
  SetClashDataModified(true);
  ClashTableOptions.Area = "A1";
  ClearProjectDefinition();
  ExpectNoProject();
  EXPECT_TRUE(test::sfs::exists(root_ / "runtmp" / "work.mdb"));
  EXPECT_EQ(WorkingMDBConn()->State(), ado::adStateOpen);
  EXPECT_TRUE(IsClashDataModified());
  EXPECT_EQ(ClashTableOptions.Area, "A1");
  // ClearProjectDefinition leaves the shared connection open, so the test has to close it itself.
  CloseMDBConnection(WorkingMDBConn(), false);
}

TEST_F(StoreState, FreeClashesClosesDeletesAndClearsButKeepsTheModifiedFlag) {
  Load();
  SetClashDataModified(true);
  FreeClashes();
  ExpectNoProject();
  EXPECT_FALSE(test::sfs::exists(root_ / "runtmp" / "work.mdb"));
  EXPECT_TRUE(WorkingMDBConn() == nullptr || WorkingMDBConn()->State() == ado::adStateClosed);
  // The flag outlives the data it describes; the caller has to reset it.
  EXPECT_TRUE(IsClashDataModified());
  SetClashDataModified(false);
  EXPECT_FALSE(IsClashDataModified());
}

TEST_F(StoreState, FreeClashesIgnoresAWorkingFileThatCannotBeDeleted) {
  Load();
  {
    // Another writer holds the file: the delete fails, the definition is cleared all the same.
    fs::WriterLock busy(root_ / "runtmp" / "work.mdb");
    EXPECT_NO_THROW(FreeClashes());
    ExpectNoProject();
    // The failed delete is not raised but can still be read from GetFileOpError.
    EXPECT_EQ(GetFileOpError().ErrNumber, 70);
  }
  EXPECT_TRUE(test::sfs::exists(root_ / "runtmp" / "work.mdb"));
}

TEST_F(StoreState, TableNamesDoNotDependOnAProject) {
  auto expectNames = [] {
    EXPECT_EQ(GetDGNSettingsTableName(), "dgn_settings");
    EXPECT_EQ(GetProjFileSettingsTableName(), "proj_file_settings");
    EXPECT_EQ(GetIntersectionTableName(), "intersection");
    EXPECT_EQ(GetLinkageTableName(), "linkages");
    EXPECT_EQ(GetBaseClashTableName(), "base_clash_table");
    EXPECT_EQ(GetClashTableName(), "clashes");
  };
  // Checked before a project is loaded, while it is open and after it is freed.
  expectNames();
  Load();
  expectNames();
  FreeClashes();
  expectNames();
}

TEST_F(StoreState, DatabasePasswordSetting) {
  const std::string def = GetWorkingDBPassword();
  EXPECT_EQ(def.size(), 10u);
  SetPasswordSetting("  other;pw  ");
  // Blanks around the value are dropped, but the semicolon inside it does not start a comment.
  EXPECT_EQ(GetWorkingDBPassword(), "other;pw");
  SetPasswordSetting("");
  // An empty setting counts as no setting and brings back the default.
  EXPECT_EQ(GetWorkingDBPassword(), def);
  // A bracket would end the password inside the statement that sets it.
  SetPasswordSetting("ab]c");
  // The bad password is written without complaint; the error comes when it is read.
  Error e = test::Failure([] { GetWorkingDBPassword(); });
  EXPECT_EQ(e.Number(), 1);
  EXPECT_EQ(e.Description(),
            "Database password in '%0%' is not valid|||" + test::Win(root_ / "prog") + "\\Quellmgr.ini");
  // The message names the settings file but must not reveal the password.
  EXPECT_EQ(e.Description().find("ab]c"), std::string::npos);
}

}  // namespace
}  // namespace qm
