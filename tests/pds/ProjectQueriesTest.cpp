/*
 * Checks the lookups of a project's directory, seed files and clash discipline against a schema
 * pd_T1 that ProjectDb creates. The statement counts of ProjectDb show whether an answer came from
 * a cache or from a new query, and Sql changes rows underneath the caches. Directory and seed file
 * entries ignore letter case and also keep the finding that there is no row, while errors in
 * converting the path are not kept. The last test covers blank and malformed project names,
 * including those given to the locking functions.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "core/FileOperations.h"
#include "database/CRIS.h"
#include "pds/PDSModelModule.h"
#include "pds/PDSProjectModule.h"
#include "pds/ProjectDb.h"
#include "tests/pds/PdsFixture.h"
#include "tests/support/Raised.h"
#include "tests/support/TestEnv.h"

namespace qm {
namespace {

namespace sfs = std::filesystem;

// Project T1 with its directory on SRV; every statement is counted at the seam.
struct ProjectDb {
  CRIS admin;
  int reads = 0, writes = 0;
  std::function<void()> stage;  // runs before the next statement (may raise), then is dropped
  ProjectDb(const std::string& extraRows = "") {
    gIsFileExistsATimeoutMs = 1000;
    pdsfix::ProjectServer();
    // The schema is built before the hook goes in, so setting it up cannot add to the counts.
    pdsfix::ProjectSchema(admin, "T1", extraRows);
    pds::SetProjectDbHook([this](pds::DbStatement kind, const std::string&, const std::string&) {
      // Counted before the stage runs, so a statement that the stage makes fail is counted too.
      ++(kind == pds::DbStatement::Read ? reads : writes);
      if (stage) {
        // The stage is taken out before it is called because it may throw. Cleared afterwards, it
        // would still be there and would fail the next statement as well.
        auto s = std::move(stage);
        stage = nullptr;
        s();
      }
    });
  }
  // The hook holds a pointer to this object, so it has to go before the object does.
  ~ProjectDb() { pds::SetProjectDbHook({}); }
  void Sql(const std::string& sql) { admin.DBWrite("pd_T1", sql); }
};

// For tests that need only the returned path; the three output values are dropped.
std::string Dir(const std::string& project) {
  std::string a, p, f;
  return GetProjectDirectory(project, a, p, f);
}

TEST(ProjectQueries, DirectoryAndSeedFilesAreKeptPerProjectWithoutRegardToCase) {
  ProjectDb db;
  sfs::path dir = pdsfix::ServerFolder("T1");
  test::WriteFile(dir / "mdlsdz.dgn", "QMDGN 1\r\n");
  std::string a, p, f;
  EXPECT_EQ(GetProjectDirectory("T1", a, p, f), "\\\\SRV\\pds\\T1\\");
  EXPECT_EQ(a, "SRV");
  EXPECT_EQ(p, "D:\\pds\\T1\\");
  EXPECT_EQ(f, "proj.dgn");
  EXPECT_EQ(Dir("t1"), "\\\\SRV\\pds\\T1\\");
  EXPECT_EQ(GetModelSeedFile("T1", true), "\\\\SRV\\pds\\T1\\mdlsdz.dgn");
  // The model seed file is derived from the kept directory entry, so all calls so far share one
  // read.
  EXPECT_EQ(db.reads, 1);

  // The seed file has its own read and entry; the check decides only on the returned path.
  EXPECT_EQ(GetProjectDGNFile("t1", false), "\\\\SRV\\pds\\T1\\proj.dgn");
  Error e = test::Failure([] { GetProjectDGNFile("T1", true); });
  EXPECT_EQ(e.Description(), "Project seed file '%0%' doesn't exist|||\\\\SRV\\pds\\T1\\proj.dgn");
  EXPECT_EQ(e.Source(), "GetProjectDGNFile");
  EXPECT_EQ(db.reads, 2);
  test::WriteFile(dir / "proj.dgn", "QMDGN 1\r\n");
  // The file has appeared since the failing call and is found without another read: the path comes
  // from the cache, but the disk is checked on each call that asks for it.
  EXPECT_EQ(GetProjectDGNFile("T1", true), "\\\\SRV\\pds\\T1\\proj.dgn");

  sfs::remove(dir / "mdlsdz.dgn");
  EXPECT_EQ(test::Failure([] { GetModelSeedFile("T1", true); }).Description(),
            "Model seed file: '%0%' doesn't exist|||\\\\SRV\\pds\\T1\\mdlsdz.dgn");
  EXPECT_EQ(GetModelSeedFile("T1", false), "\\\\SRV\\pds\\T1\\mdlsdz.dgn");
  EXPECT_EQ(db.reads, 2);
}

TEST(ProjectQueries, MissingDirectoryNamesTheServerPathAndFailsFromTheCache) {
  ProjectDb db;
  // The second round repeats the calls to show that the failure itself is answered from the cache:
  // four calls, one read.
  for (int i = 0; i < 2; ++i) {
    Error e = test::Failure([] { Dir("T1"); });
    EXPECT_EQ(e.Description(), "Project directory '%0%' doesn't exist|||D:\\pds\\T1\\");
    EXPECT_EQ(e.Source(), "GetProjectDirectory");
    Error m = test::Failure([] { GetModelSeedFile("T1", false); });
    EXPECT_EQ(m.Source(), "GetModelSeedFile: GetProjectDirectory");
  }
  EXPECT_EQ(db.reads, 1);
}

TEST(ProjectQueries, NoProjectRowFailsAndKeepsFailingFromTheCache) {
  ProjectDb db;
  db.Sql("DELETE FROM pdtable_102 WHERE type_of_rdb_data = 99;");
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(test::Failure([] { Dir("T1"); }).Description(), "Project directory not defined");
    EXPECT_EQ(test::Failure([] { GetProjectDGNFile("T1", false); }).Description(), "Project seed file not defined");
  }
  // Directory and seed file are read separately, so the four calls make two reads, one for each
  // entry.
  EXPECT_EQ(db.reads, 2);
}

TEST(ProjectQueries, UnconvertibleServerPathRaisesTheConversionErrorAndIsNotKept) {
  ProjectDb db;
  db.Sql("UPDATE pdtable_102 SET network_address = 'OFF' WHERE type_of_rdb_data = 99;");
  for (int i = 0; i < 2; ++i) {
    Error e = test::Failure([] { Dir("T1"); });
    EXPECT_EQ(e.Description(), "Directory '%0%' on server '%1%' not existing or not accessible|||D:\\pds\\T1\\|||OFF");
    EXPECT_EQ(e.Source(), "GetProjectDirectory: LocalPath2UNC");
    // Not the bare file name either, although rdb_file_spec is set.
    EXPECT_EQ(test::Failure([] { GetProjectDGNFile("T1", false); }).Source(), "GetProjectDGNFile: LocalPath2UNC");
  }
  // Each of the four calls has asked again, so a server that comes back is noticed at the next
  // call.
  EXPECT_EQ(db.reads, 4);

  // Takes effect at once, since the failed conversions left no entry behind.
  db.Sql("UPDATE pdtable_102 SET network_address = NULL WHERE type_of_rdb_data = 99;");
  EXPECT_EQ(test::Failure([] { Dir("T1"); }).Description(), "Server name not defined");
}

TEST(ClashDiscipline, OneProjectKeptExactlyUntilReload) {
  ProjectDb db;
  EXPECT_EQ(GetClashDisciplineNo("T1", false), 3);
  EXPECT_EQ(GetClashDisciplineNo("T1", false), 3);
  EXPECT_EQ(db.reads, 1);
  db.Sql("UPDATE pdtable_102 SET rdb_file_spec = NULL WHERE type_of_rdb_data = 451;");
  // The row is already Null, but without the reload flag the kept 3 is returned.
  EXPECT_EQ(GetClashDisciplineNo("T1", false), 3);
  EXPECT_EQ(GetClashDisciplineNo("T1", true), 0);  // Null
  db.Sql("DELETE FROM pdtable_102 WHERE type_of_rdb_data = 451;");
  EXPECT_EQ(GetClashDisciplineNo("T1", true), -1);  // no row
  EXPECT_EQ(GetClashDisciplineNo("T1", false), -1);
  // One read for the first call and one for each of the two reloads; -1 for "no row" is kept like
  // a number.
  EXPECT_EQ(db.reads, 3);
  // Another letter case is another project for this cache.
  EXPECT_EQ(GetClashDisciplineNo("t1", false), -1);
  EXPECT_EQ(db.reads, 4);
}

TEST(ClashDiscipline, AFailedQueryIsAskedAgain) {
  ProjectDb db;
  db.stage = [] { throw OwnError("RIS", "RIS tools failing"); };
  Error e = test::Failure([] { GetClashDisciplineNo("T1", false); });
  EXPECT_EQ(e.Description(), "RIS tools failing");
  EXPECT_EQ(e.Source(), "GetClashDisciplineNo: RIS");
  EXPECT_EQ(GetClashDisciplineNo("T1", false), 3);
  // The failed statement and its repetition.
  EXPECT_EQ(db.reads, 2);

  // A value that is no number fails the conversion.
  db.Sql("UPDATE pdtable_102 SET rdb_file_spec = 'abc' WHERE type_of_rdb_data = 451;");
  EXPECT_EQ(test::Failure([] { GetClashDisciplineNo("T1", true); }).Number(), 13);
  db.Sql("UPDATE pdtable_102 SET rdb_file_spec = '7' WHERE type_of_rdb_data = 451;");
  // The failed reload has also dropped the 3 kept before, so this call reads the new 7 even
  // without the reload flag.
  EXPECT_EQ(GetClashDisciplineNo("T1", false), 7);
}

TEST(ProjectQueries, BlankProjectFailsBeforeAnyQueryAndBadNamesInTheDatabaseLayer) {
  ProjectDb db;
  std::string a, p, f;
  // Both the empty string and strings of blanks count as no project number, for reading and
  // locking calls alike.
  const std::function<void()> calls[] = {
      [&] { GetProjectDirectory(" ", a, p, f); },
      [] { GetProjectDGNFile("", false); },
      [] { GetModelSeedFile(" ", false); },
      [] { GetClashDisciplineNo("  ", true); },
      [&] { IsProjectLocked("", a, p); },
      [] { ProjectLockA(" ", "QM_x"); },
      [] { ProjectUnlockA(""); },
      [&] { IsIntAreaLocked(" ", a, p); },
      [] { IntAreaLock("", "QM_x"); },
      [] { IntAreaUnlock(" "); },
      [] { AreaUnlockA("", 1); },
  };
  for (const auto& call : calls) {
    Error e = test::Failure(call);
    EXPECT_EQ(e.Number(), 1);
    EXPECT_EQ(e.Description(), "Project number not defined");
  }
  EXPECT_EQ(db.reads + db.writes, 0);
  // The name is not trimmed: the blanks at both ends become part of the schema name.
  EXPECT_EQ(GetProjectSchemaName(" a b "), "pd_ a b ");

  // "x y" is not blank, so it passes the first check and is refused in DBRead, whose text names
  // the schema.
  Error e = test::Failure([&] { GetProjectDirectory("x y", a, p, f); });
  EXPECT_NE(e.Description().find("pd_x y"), std::string::npos);
  EXPECT_EQ(e.Source().rfind("GetProjectDirectory: CRIS::DBRead", 0), 0u);
  e = test::Failure([] { ProjectLockA("x;y", "QM_a"); });
  EXPECT_NE(e.Description().find("pd_x;y"), std::string::npos);
}

}  // namespace
}  // namespace qm
