/*
 * Tests the helpers for Access databases: creating and opening files, reading and writing, looking
 * up tables and columns, and changing indexes, autonumbers and passwords. Each test creates its
 * own database in a scratch folder. Many helpers take a path and a connection; with an empty path
 * they use the open connection, and with an empty connection they open the file by its path. The
 * connection is passed by reference, because closing also empties the caller's variable. Status
 * texts go through one global sink, which StatusLog takes over for the length of a test.
 */
#include "database/DB_BASE.h"

#include <gtest/gtest.h>

#include "core/RegistryModule.h"
#include "platform/runtime/Error.h"
#include "tests/support/TestEnv.h"

namespace qm {
namespace {

// Returns the path of a new, empty database without a password. A failure to create it is
// recorded, but the path is returned all the same and the test goes on.
std::string NewMdb(const std::string& name = "w.mdb") {
  std::string path = (qm::test::MakeScratchDir("db") / name).string();
  EXPECT_TRUE(CreateMDB(path, 5, "", false));
  return path;
}

// Runs one statement and returns the number of affected rows, which MDBWrite hands back through
// its last argument.
int32_t Write(ConnectionPtr& c, const std::string& sql) {
  int32_t n = 0;
  MDBWrite(sql, c, n);
  return n;
}

// Collects status texts while it lives. The sink holds a pointer to this object, so the destructor
// must replace it before the lines are gone.
struct StatusLog {
  std::vector<std::string> lines;
  StatusLog() {
    SetDBStatusSink([this](std::string_view s) { lines.emplace_back(s); });
  }
  ~StatusLog() { SetDBStatusSink({}); }
};

TEST(DB_BASE, ConnectReadWriteAndErrorSources) {
  std::string path = NewMdb();
  auto c = Connect2MDB(path, "");
  EXPECT_EQ(c->ConnectionString(),
            "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + path + ";Jet OLEDB:Database Password=;");
  Write(c, "CREATE TABLE t (id LONG, s TEXT(10))");
  for (int i = 1; i <= 6; ++i) Write(c, "INSERT INTO t VALUES (" + std::to_string(i) + ", 'x')");
  // Ids 2 to 6 match, so five of the six rows are changed.
  EXPECT_EQ(Write(c, "UPDATE t SET s = 'y' WHERE id > 1"), 5);
  // The last argument asks for a recordset that outlives its connection: all six rows must still
  // be readable after the close below.
  auto rs = MDBRead("SELECT * FROM t ORDER BY id", c, ado::adLockOptimistic, true);
  CloseMDBConnection(c, false);
  EXPECT_EQ(c, nullptr);
  EXPECT_EQ(rs->RecordCount(), 6);
  EXPECT_EQ(rs->Value("s").ToText(), "x");
  c = Connect2MDB(path, "");
  try {
    MDBRead("SELECT * FROM missing", c, ado::adLockOptimistic, false);
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(e.Source(), "MDBRead: " + std::string(ado::kProviderSource));
  }
  int32_t n = 7;
  EXPECT_THROW(MDBWrite("DELETE FROM missing", c, n), Error);
  // An empty connection must end in an Error that names MDBWrite, like a failing statement.
  ConnectionPtr none;
  try {
    MDBWrite("DELETE FROM t", none, n);
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(e.Source().rfind("MDBWrite: ", 0), 0u);
  }
}

TEST(DB_BASE, PasswordProtectedDatabase) {
  std::string path = (qm::test::MakeScratchDir("db") / "p.mdb").string();
  // The semicolon would end the value in a connection string, so opening the file below shows that
  // the password is quoted properly.
  ASSERT_TRUE(CreateMDB(path, 5, "pa;ss", false));
  auto ok = Connect2MDB(path, "pa;ss");
  EXPECT_EQ(ok->State(), ado::adStateOpen);
  try {
    Connect2MDB(path, "wrong");
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), ado::kErrBadPassword);
    // Connect2MDB joins the sources with a colon and no space, unlike the other helpers here.
    EXPECT_EQ(e.Source(), "Connect2MDB:" + std::string(ado::kProviderSource));
  }
  ConnectionPtr closed;
  EXPECT_FALSE(IsMDBTableExists("MSysQmProperties", path, closed));  // by path: no password, no access
  EXPECT_TRUE(IsMDBTableExists("msysqmproperties", "", ok));
}

TEST(DB_BASE, CloseResetAndValues) {
  ConnectionPtr c;
  CloseMDBConnection(c, true);  // empty variable: nothing
  c = std::make_shared<ado::Connection>();
  CloseMDBConnection(c, false);  // never opened: emptied
  EXPECT_EQ(c, nullptr);
  std::string path = NewMdb("proj.mdb");
  // A lock file next to the database that nothing removes, so a close that waits for the unlock
  // has to run into its time limit.
  qm::test::WriteFile(std::filesystem::path(path).parent_path() / "proj.ldb", "held");
  int32_t old = gMDBUnlockWaitLimit;
  // The limit is lowered to 300 ms to keep the test short and put back after the close, as other
  // tests share this global.
  gMDBUnlockWaitLimit = 300;
  c = Connect2MDB(path, "");
  auto start = std::chrono::steady_clock::now();
  CloseMDBConnection(c, true);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  gMDBUnlockWaitLimit = old;
  // The lower bound leaves 50 ms for timer tolerance below the limit of 300.
  EXPECT_GE(ms, 250);
  EXPECT_LT(ms, 60000);  // ends at its limit, not never

  RecordsetPtr rs;
  // With true the variable gets a new closed recordset; with false, at the end of the test, it is
  // emptied.
  ResetRecordset(rs, true);
  ASSERT_NE(rs, nullptr);
  EXPECT_EQ(rs->State(), ado::adStateClosed);
  c = Connect2MDB(path, "");
  rs = MDBRead("SELECT 1 AS a, NULL AS b, '' AS c, 0 AS d", c, ado::adLockOptimistic, false);
  // A Null is turned into an empty value, while an empty text and a zero keep theirs.
  EXPECT_TRUE(GetDBvalue(rs->Fields("b")).IsEmpty());
  EXPECT_EQ(GetDBvalue(rs->Fields("c")).ToText(), "");
  EXPECT_EQ(GetDBvalue(rs->Fields("d")).ToLong(), 0);
  // The query gives one row, so this steps past the end and reading a field must raise.
  rs->MoveNext();
  try {
    GetDBvalue(rs->Fields("a"));
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), ado::kErrNoCurrentRecord);
    EXPECT_EQ(e.Source().rfind("GetDBvalue: ", 0), 0u);
  }
  ResetRecordset(rs, false);
  EXPECT_EQ(rs, nullptr);
}

TEST(DB_BASE, TextTypesAndQuoting) {
  for (int16_t t : {8, 72, 129, 130, 200, 201, 202, 203}) EXPECT_TRUE(IsAdoDataTypeString(t)) << t;
  for (int16_t t : {11, 7, 205, 3, 0}) EXPECT_FALSE(IsAdoDataTypeString(t)) << t;
  EXPECT_EQ(SQLString(""), "''");
  // Each of the two quotes is doubled to make four, and one more pair encloses the text.
  EXPECT_EQ(SQLString("a''b"), "'a''''b'");
  EXPECT_EQ(SQLString("O'Neil \"x\" #*%"), "'O''Neil \"x\" #*%'");
  // SQLEscape only doubles the quotes; SQLQuote adds the enclosing pair.
  EXPECT_EQ(SQLEscape("it's"), "it''s");
  EXPECT_EQ(SQLQuote("x"), "'x'");
}

TEST(DB_BASE, TablesColumnsAndDrops) {
  std::string path = NewMdb();
  auto c = Connect2MDB(path, "");
  Write(c, "CREATE TABLE clashes (a LONG, b TEXT(5), c DOUBLE)");
  ConnectionPtr closed;
  EXPECT_TRUE(IsMDBTableExists("CLASHES", "", c));
  // The connection is empty here, so the helper must open the file by its path.
  EXPECT_TRUE(IsMDBTableExists("clashes", path, closed));
  EXPECT_FALSE(IsMDBTableExists("other", "", c));
  // The check that raises: the same answers on an open connection; without one it raises.
  EXPECT_TRUE(MDBTableExists("CLASHES", c));
  EXPECT_FALSE(MDBTableExists("other", c));
  // This check takes no path, so without a connection it cannot answer and raises instead of
  // returning false.
  EXPECT_THROW(MDBTableExists("clashes", closed), Error);
  EXPECT_TRUE(IsMDBColumnExists("clashes", "B", "", c));
  EXPECT_FALSE(IsMDBColumnExists("clashes", "z", "", c));
  // A missing table, or a database file that does not exist as below, gives false or an empty
  // list, not an error.
  EXPECT_FALSE(IsMDBColumnExists("none", "a", "", c));
  EXPECT_EQ(GetMDBColumnNames("clashes", "", c), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(GetMDBColumnNames("none", "", c).empty());
  EXPECT_TRUE(GetMDBColumnNames("x", "/no/such.mdb", closed).empty());
  // Dropping a table that is not there is no failure; the next call finds its table whatever the
  // case.
  MDBDropTable("none", "", c);
  MDBDropTable("Clashes", "", c);
  EXPECT_FALSE(IsMDBTableExists("clashes", "", c));
}

TEST(DB_BASE, CreateIndexReplacesAndKeepsTheOldOneOnFailure) {
  StatusLog log;
  std::string path = NewMdb();
  auto c = Connect2MDB(path, "");
  Write(c, "CREATE TABLE t (id LONG, v LONG)");
  // Both rows get id 1 but different values in v, so a primary key can be built on v and not on
  // id.
  Write(c, "INSERT INTO t VALUES (1, 1)");
  Write(c, "INSERT INTO t VALUES (1, 2)");
  bool no = false, yes = true;
  EXPECT_TRUE(MDBCreateIndex("t", "id", "", c, no));
  // The second call replaces the index of the same name; the count of 1 below shows that none was
  // added beside it.
  EXPECT_TRUE(MDBCreateIndex("t", "id", "", c, no));
  ado::Catalog cat;
  cat.SetActiveConnection(c);
  ASSERT_EQ(cat.Table("t").indexes.size(), 1u);
  // Asks for a primary key on id, which the duplicate values forbid. The plain index from before
  // must still be there afterwards.
  EXPECT_FALSE(MDBCreateIndex("t", "id", "", c, yes));
  EXPECT_EQ(log.lines.front(), "Creating index on table: 't' column: 'id'...");
  EXPECT_EQ(log.lines[1], "Index created successfully");
  EXPECT_EQ(log.lines.back().rfind("Creating index failed: The changes you requested", 0), 0u) << log.lines.back();
  auto ix = cat.Table("t").indexes;
  ASSERT_EQ(ix.size(), 1u);
  EXPECT_EQ(ix[0].name, "id");
  EXPECT_FALSE(ix[0].unique);
  // The same request succeeds on v. The new index stands second, after id.
  EXPECT_TRUE(MDBCreateIndex("t", "v", "", c, yes));
  EXPECT_TRUE(cat.Table("t").indexes[1].primaryKey);
}

TEST(DB_BASE, CreateMdbEngineTypeFromInstalledAccess) {
  StatusLog log;
  auto dir = qm::test::MakeScratchDir("create");
  std::string a = (dir / "a.mdb").string();
  // With engine type 0 the format follows the Access installations found in the registry; with
  // none registered it is Access 2000.
  EXPECT_TRUE(CreateMDB(a, 0, "", true));
  EXPECT_EQ(log.lines.back(), "Access 2000 database created successfully");
  // The file exists already, so creating it again must fail.
  EXPECT_FALSE(CreateMDB(a, 0, "", true));
  EXPECT_EQ(log.lines.back().rfind("Creating Access database failed: ", 0), 0u);
  ASSERT_TRUE(CreateRegKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Office\\8.0\\Access"));
  EXPECT_TRUE(CreateMDB((dir / "b.mdb").string(), 0, "", true));
  EXPECT_EQ(log.lines.back(), "Access 97 database created successfully");
  // The 8.0 key is still present, so this shows that the newer installation decides the format.
  ASSERT_TRUE(CreateRegKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Office\\10.0\\Access"));
  EXPECT_TRUE(CreateMDB((dir / "c.mdb").string(), 0, "", true));
  EXPECT_EQ(log.lines.back(), "Access 2000 database created successfully");
  // Engine type 3 is refused, and below a folder that does not exist is a plain false as well, not
  // an error.
  EXPECT_FALSE(CreateMDB((dir / "d.mdb").string(), 3, "", false));
  EXPECT_FALSE(CreateMDB((dir / "missing" / "e.mdb").string(), 5, "", false));
}

TEST(DB_BASE, WritableTestAndAutoNumberStart) {
  std::string path = NewMdb();
  auto c = Connect2MDB(path, "");
  EXPECT_TRUE(IsMDBWritable("", c));
  ado::Catalog cat;
  cat.SetActiveConnection(c);
  // The writable test may change the database for its check but must leave no table of its own.
  EXPECT_EQ(cat.Tables().size(), 1u);  // only the private properties table
  Write(c, "CREATE TABLE [_temp_table] (v LONG)");
  Write(c, "ALTER TABLE [_temp_table] ADD COLUMN [ID] COUNTER;");
  // Set while the table is still empty, so the first inserted row must get exactly 100.
  SetAutoNumberColumnStartID("_temp_table", "ID", 100, "", c);
  Write(c, "INSERT INTO [_temp_table] (v) VALUES (5)");
  auto rs = MDBRead("SELECT ID FROM [_temp_table]", c, ado::adLockOptimistic, false);
  EXPECT_EQ(rs->Value(0).ToLong(), 100);
  try {
    // v is an ordinary number column, so it has no start value to set and the call raises.
    SetAutoNumberColumnStartID("_temp_table", "v", 7, "", c);
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(e.Source().rfind("SetAutoNumberColumnStartID: ", 0), 0u);
  }
  CloseMDBConnection(c, false);
  // The connection is closed before the write permission goes, so the check below has to open the
  // file anew by its path.
  std::filesystem::permissions(path, std::filesystem::perms::owner_write, std::filesystem::perm_options::remove);
  ConnectionPtr closed;
  EXPECT_FALSE(IsMDBWritable(path, closed));
}

}  // namespace
}  // namespace qm
