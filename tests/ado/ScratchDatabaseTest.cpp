// Databases in the run's own temporary folder commit without syncing; every other one as before.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "platform/ado/Session.h"
#include "tests/ado/AdoTestSupport.h"

namespace qm::ado::test {
namespace {

namespace sfs = std::filesystem;

int Synchronous(const ConnectionPtr& c) {
  sqlite3_stmt* st = nullptr;
  int v = -1;
  if (sqlite3_prepare_v2(c->Session()->db, "PRAGMA synchronous", -1, &st, nullptr) == SQLITE_OK &&
      sqlite3_step(st) == SQLITE_ROW)
    v = sqlite3_column_int(st, 0);
  sqlite3_finalize(st);
  return v;
}

std::string NewDatabaseIn(const sfs::path& dir) {
  sfs::create_directories(dir);
  const std::string path = (dir / "x.mdb").string();
  Catalog().Create("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + path + ";");
  return path;
}

TEST(ScratchDatabases, OnlyFilesInsideTheRunFolderSkipTheSync) {
  const sfs::path root = qm::test::MakeScratchDir("scratch");
  SetScratchFolder(root / "run");
  struct Case {
    const char* where;
    int synchronous;  // 0 off, 1 normal
  };
  for (const Case& c : {Case{"run", 0}, Case{"run/sub", 0}, Case{"run2", 1}, Case{"other", 1}}) {
    SCOPED_TRACE(c.where);
    const std::string path = NewDatabaseIn(root / c.where);
    auto conn = OpenDatabase(path);
    EXPECT_EQ(Synchronous(conn), c.synchronous);
    // Rows written go where they belong, into the file named by IN as well.
    Exec(conn, "CREATE TABLE t (n LONG)");
    Exec(conn, "INSERT INTO t VALUES (1)");
    const std::string copy = NewDatabaseIn(root / c.where / "copy");
    EXPECT_EQ(Exec(conn, "SELECT * INTO [t] IN '" + copy + "' FROM [t];"), 1);
    conn->Close();
    EXPECT_EQ(Rows(OpenDatabase(copy), "SELECT n FROM t"), "1");
    EXPECT_EQ(IsScratchDatabase(path), c.synchronous == 0);
  }
  EXPECT_FALSE(IsScratchDatabase(root / "run"));  // the folder itself is no database in it
  SetScratchFolder({});
  EXPECT_FALSE(IsScratchDatabase(root / "run" / "x.mdb"));
  EXPECT_EQ(Synchronous(OpenDatabase((root / "run" / "x.mdb").string())), 1);
}

}  // namespace
}  // namespace qm::ado::test
