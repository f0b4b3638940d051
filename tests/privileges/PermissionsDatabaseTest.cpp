// The permissions database: its state, creation, layout upkeep, the one-time upgrade and the edit
// transaction.
#include "core/FileOperations.h"
#include "platform/ado/Catalog.h"
#include "tests/privileges/PrivilegeTestSupport.h"
#include "tests/support/Raised.h"

namespace qm::test {
namespace {

using PermissionsDatabase = PrivilegeTest;

// The form Layout produces: columns as name:type, with the size added for texts, then a bar and
// the indexes. Here the primary key named ID covers domain and name together, so a name may occur
// once per domain.
const char* const kUserLayout =
    "domain:202:255 name:202:255 r0:11 r1:11 r2:11 r3:11 r4:11 r5:11 r6:11 r7:11 r8:11 r9:11 r10:11 | ID pk "
    "domain,name";

// The catalogue's view of a table: columns with type (and size of texts), then its indexes.
std::string Layout(ConnectionPtr& c, const std::string& table) {
  ado::Catalog cat;
  cat.SetActiveConnection(c);
  ado::CatalogTable t = cat.Table(table);
  std::string s;
  for (auto& col : t.columns)
    s += col.name + ":" + std::to_string(col.type) +
         (col.type == ado::adVarWChar ? ":" + std::to_string(col.definedSize) : "") + " ";
  s += "|";
  for (auto& ix : t.indexes) {
    s += " " + ix.name + (ix.primaryKey ? " pk " : " ");
    // Keeps the columns in index order, with a comma before each but the first.
    for (size_t k = 0; k < ix.columns.size(); ++k) s += (k ? "," : "") + ix.columns[k];
  }
  return s;
}

TEST_F(PermissionsDatabase, SetStoresCountAndPathOrClearsEverything) {
  // The blanks around the path are stored as given; a path counts as missing only when it is blank
  // throughout.
  PrivilegePermissionsSet(11, "  " + SubFolderDB() + " ");
  EXPECT_EQ(PermissionCount, 11);
  EXPECT_EQ(PrivilegeDBFile, "  " + SubFolderDB() + " ");
  struct Case {
    int16_t count;
    std::string path, message;
  } cases[] = {{0, SubFolderDB(), "No permissions defined"},
               {-3, SubFolderDB(), "No permissions defined"},
               {11, "   ", "Privileges database not defined"}};
  for (const Case& c : cases) {
    // Each case starts from a valid setting with an open connection, so the failing call has
    // something to clear: the count, the path and the connection.
    PrivilegePermissionsSet(11, SubFolderDB());
    PrivilegeMgrInit();
    ASSERT_TRUE(gPrivilegeConn);
    gMyPermissions.reset();
    Error e = Failure([&] { PrivilegePermissionsSet(c.count, c.path); });
    EXPECT_EQ(e.Number(), 1);
    EXPECT_EQ(e.Source(), "PrivilegePermissionsSet");
    EXPECT_EQ(e.Description(), c.message);
    EXPECT_EQ(PermissionCount, 0);
    EXPECT_EQ(PrivilegeDBFile, "");
    EXPECT_FALSE(gPrivilegeConn);
    // Nothing is granted after the failure.
    ASSERT_TRUE(gMyPermissions);
    EXPECT_TRUE(gMyPermissions->empty());
    EXPECT_NE(Log().find(c.message), std::string::npos);
  }
  // Opening before a successful set.
  for (bool forEdit : {false, true}) {
    // The last failure left the count at 0, so opening is refused in both modes before any file is
    // touched.
    Error e = Failure([&] { PrivilegeDBInit(forEdit); });
    EXPECT_EQ(e.Source(), "PrivilegeDBInit");
    EXPECT_EQ(e.Description(), "No permissions defined");
  }
}

TEST_F(PermissionsDatabase, ReadOpenCreatesAnEmptyDatabaseEditOpenItsTables) {
  std::string path = UseProjectDatabase();
  // Takes away the empty folder, so the read open has to make the folder as well as the file.
  std::filesystem::remove(ShareHost() / "Quellmark");
  ConnectionPtr c = PrivilegeDBInit(false);
  EXPECT_TRUE(std::filesystem::exists(fs::ToHostPath(path)));
  EXPECT_FALSE(IsMDBTableExists("user", "", c));
  EXPECT_FALSE(IsMDBTableExists("upgrade", "", c));
  CloseMDBConnection(c, false);

  // Keeps its connection in gPrivilegeConn with a transaction open; the new tables last only
  // because of the commit below.
  PrivilegeMgrInit();
  ASSERT_TRUE(gPrivilegeConn);
  EXPECT_EQ(Layout(gPrivilegeConn, "user"), kUserLayout);
  EXPECT_EQ(Layout(gPrivilegeConn, "group"), kUserLayout);
  EXPECT_EQ(Layout(gPrivilegeConn, "upgrade"), "id:3 |");
  // A row added with no grant reads back false, not NULL.
  Exec(gPrivilegeConn, "INSERT INTO [user] ([domain], [name]) VALUES('CORP', 'jdoe');");
  EXPECT_EQ(Rows(gPrivilegeConn, "SELECT [r0], [r10] FROM [user]"), "False|False");
  PrivilegeCommitTrans();
  PrivilegeDBClose();
  c = PrivilegeDBInit(false);
  EXPECT_EQ(Rows(c, "SELECT [domain], [name], [r5] FROM [user]"), "CORP|jdoe|False");
}

TEST_F(PermissionsDatabase, CloseWithoutCommitLeavesTheFileAsItWas) {
  UseProjectDatabase();
  PrivilegeMgrInit();
  PrivilegeCommitTrans();  // the tables are there; the connection stays open without a transaction
  // This transaction holds nothing but the insert. Closing rolls it back, while the tables
  // committed before stay, so the count below finds an empty table and not a missing one.
  PrivilegeBeginTrans();
  Exec(gPrivilegeConn, "INSERT INTO [group] ([domain], [name], [r1]) VALUES('CORP', 'Leads', TRUE);");
  PrivilegeDBClose();
  EXPECT_FALSE(gPrivilegeConn);
  ConnectionPtr c = PrivilegeDBInit(false);
  EXPECT_EQ(Rows(c, "SELECT COUNT(*) FROM [group]"), "0");
  // Closing again, or with no connection at all, is harmless.
  PrivilegeDBClose();
  PrivilegeDBClose();
  for (auto op : {&PrivilegeCommitTrans, &PrivilegeRollbackTrans, &PrivilegeBeginTrans}) {
    // A call through a function pointer has no default argument, so the missing connection is
    // passed explicitly.
    Error e = Failure([&] { op(nullptr); });
    EXPECT_EQ(e.Number(), 1);
    EXPECT_EQ(e.Description(), "Permissions database is not available");
  }
  EXPECT_EQ(Failure([] { PrivilegeCommitTrans(nullptr); }).Source(), "PrivilegeCommitTrans");
  // A commit without an open transaction is the engine's error.
  PrivilegeMgrInit();
  PrivilegeCommitTrans();
  Error e = Failure([] { PrivilegeCommitTrans(); });
  // The module's own errors carry number 1; another number shows that the engine's error was
  // passed on.
  EXPECT_NE(e.Number(), 1);
  EXPECT_EQ(e.Source().rfind("PrivilegeCommitTrans", 0), 0u);
}

TEST_F(PermissionsDatabase, OlderLayoutIsUpgradedOnceInOneEditOpen) {
  std::string path = UseProjectDatabase();
  {
    ConnectionPtr c = OpenFile(path);
    for (const char* t : {"user", "group"}) {
      std::string table = t;
      // The older layout has a counter column, fewer permissions and ordinary indexes. The upgrade
      // must drop the counter and both indexes, because the layout expected below lists none of
      // them.
      Exec(c, "CREATE TABLE [" + table +
                  "] ([id] COUNTER, [domain] VARCHAR(255), [name] VARCHAR(255), [r0] BIT, [r1] BIT, [r2] BIT)");
      Exec(c, "CREATE INDEX byname ON [" + table + "] ([name])");
      Exec(c, "CREATE UNIQUE INDEX both ON [" + table + "] ([domain], [name])");
      Exec(c, "INSERT INTO [" + table + "] ([domain], [name], [r1]) VALUES ('CORP', 'keep', TRUE)");
      // This row has no permission set and the next has them set to FALSE; both count as rows
      // without any permission and are removed, which makes the 2 in the log line.
      Exec(c, "INSERT INTO [" + table + "] ([domain], [name]) VALUES ('CORP', 'none')");
      Exec(c, "INSERT INTO [" + table + "] ([domain], [name], [r0], [r1]) VALUES ('CORP', 'nothing', FALSE, FALSE)");
    }
    // A database made for fewer permissions: opening it for reading adds nothing.
    CloseMDBConnection(c, false);
    c = PrivilegeDBInit(false);
    EXPECT_FALSE(IsMDBColumnExists("user", "r3", "", c));
    CloseMDBConnection(c, false);
  }
  PrivilegeMgrInit();
  PrivilegeCommitTrans();
  PrivilegeDBClose();
  ConnectionPtr c = OpenFile(path);
  for (const char* t : {"user", "group"}) {
    std::string table = t;
    // An upgraded table calls its key PrimaryKey, while a newly created one calls it ID, so
    // kUserLayout cannot be used here.
    EXPECT_EQ(Layout(c, table),
              "domain:202:255 name:202:255 r0:11 r1:11 r2:11 r3:11 r4:11 r5:11 r6:11 r7:11 r8:11 r9:11 r10:11 | "
              "PrimaryKey pk domain,name");
    EXPECT_EQ(Rows(c, "SELECT [domain], [name], [r1], [r3] FROM [" + table + "]"), "CORP|keep|True|False");
    EXPECT_NE(Log().find("table '" + table + "' upgraded: 2 row(s) without any permission removed"), std::string::npos);
  }
  // The upgrade table marks the work as done; while it exists, the later edit open leaves the key
  // and the rows as they are.
  EXPECT_TRUE(IsMDBTableExists("upgrade", "", c));
  CloseMDBConnection(c, false);
  // A second edit open changes nothing.
  auto before = ReadFile(fs::ToHostPath(path));
  PrivilegeMgrInit();
  PrivilegeCommitTrans();
  PrivilegeDBClose();
  c = OpenFile(path);
  EXPECT_EQ(Layout(c, "user"),
            "domain:202:255 name:202:255 r0:11 r1:11 r2:11 r3:11 r4:11 r5:11 r6:11 r7:11 r8:11 r9:11 r10:11 | "
            "PrimaryKey pk domain,name");
  EXPECT_EQ(Rows(c, "SELECT [name] FROM [user] UNION ALL SELECT [name] FROM [group]"), "keep\nkeep");
}

TEST_F(PermissionsDatabase, MissingColumnsAreAddedOnlyInEditMode) {
  std::string path = UseProjectDatabase();
  {
    ConnectionPtr c = OpenFile(path);
    for (const char* t : {"user", "group"})
      Exec(c,
           std::string("CREATE TABLE [") + t +
               "] ([domain] VARCHAR(255), [name] VARCHAR(255), [r0] BIT, CONSTRAINT ID PRIMARY KEY([domain], [name]))");
    // Marks the file as already upgraded, so the edit open adds the missing columns but does not
    // rebuild the key, which keeps its name ID.
    Exec(c, "CREATE TABLE [upgrade] (id COUNTER)");
    Exec(c, "INSERT INTO [user] ([domain], [name], [r0]) VALUES ('CORP', 'jdoe', TRUE)");
  }
  PrivilegeMgrInit();
  EXPECT_EQ(Layout(gPrivilegeConn, "group"), kUserLayout);
  // The row that was there keeps its r0, and the added column reads False for it instead of NULL.
  EXPECT_EQ(Rows(gPrivilegeConn, "SELECT [r0], [r7] FROM [user]"), "True|False");
}

TEST_F(PermissionsDatabase, FailingUpkeepRollsBackAndReadOnlyFileIsRefused) {
  std::string path = UseProjectDatabase();
  {
    // A table of the older layout whose rows cannot be keyed: the upgrade fails half-way.
    ConnectionPtr c = OpenFile(path);
    Exec(c, "CREATE TABLE [user] ([domain] VARCHAR(255), [name] VARCHAR(255), [r0] BIT)");
    Exec(c, "INSERT INTO [user] ([domain], [name], [r0]) VALUES ('CORP', 'jdoe', TRUE)");
    // Differs from the row above only in case, which the key on domain and name treats as a
    // duplicate.
    Exec(c, "INSERT INTO [user] ([domain], [name], [r0]) VALUES ('CORP', 'JDOE', TRUE)");
  }
  Error e = Failure([] { PrivilegeDBInit(true); });
  EXPECT_EQ(e.Source().rfind("PrivilegeDBInit: ", 0), 0u) << e.Source();
  e = Failure([] { PrivilegeMgrInit(); });
  EXPECT_EQ(e.Source().rfind("PrivilegeMgrInit: PrivilegeDBInit: ", 0), 0u) << e.Source();
  EXPECT_FALSE(gPrivilegeConn);
  ConnectionPtr c = OpenFile(path);
  // The new group table, the added columns and the removal of rows share one transaction, so after
  // the failure the file must show none of them and both rows must still be there.
  EXPECT_FALSE(IsMDBTableExists("group", "", c));
  EXPECT_FALSE(IsMDBColumnExists("user", "r1", "", c));
  EXPECT_EQ(Rows(c, "SELECT COUNT(*) FROM [user]"), "2");
  CloseMDBConnection(c, false);

  // A read-only database is never made writable by an edit open.
  std::filesystem::permissions(
      fs::ToHostPath(path),
      std::filesystem::perms::owner_write | std::filesystem::perms::group_write | std::filesystem::perms::others_write,
      std::filesystem::perm_options::remove);
  // The edit open checks that the file is writable and gives up; the file still being read-only
  // afterwards shows that it did not change the attribute.
  e = Failure([] { PrivilegeMgrInit(); });
  EXPECT_EQ(e.Number(), 1);
  EXPECT_EQ(e.Source(), "PrivilegeMgrInit: PrivilegeDBInit");
  EXPECT_EQ(e.Description(), "Privilege database '%0%' is not writable|||" + path);
  EXPECT_TRUE(IsFileReadOnly(path));
  // Reading it still works.
  c = PrivilegeDBInit(false);
  EXPECT_EQ(Rows(c, "SELECT COUNT(*) FROM [user]"), "2");
}

TEST_F(PermissionsDatabase, FolderOrFileThatCannotBeCreated) {
  PrivilegePermissionsSet(11, SubFolderDB());
  MakeShareReadOnly();
  // The folder does not exist yet and cannot be made on the read-only share, so the error comes
  // from the folder step, before a database is attempted.
  Error e = Failure([] { PrivilegeDBInit(false); });
  EXPECT_EQ(e.Source().rfind("PrivilegeDBInit: CreateFolderA", 0), 0u) << e.Source();
  MakeShareWritable();
  // A folder where the file should be: the database cannot be created.
  std::filesystem::create_directories(fs::ToHostPath(SubFolderDB()));
  e = Failure([] { PrivilegeDBInit(false); });
  EXPECT_EQ(e.Source(), "PrivilegeDBInit");
  // What follows the bars is left unchecked; the comparison covers just the fixed beginning.
  EXPECT_EQ(e.Description().rfind("Creating privileges database '%0%' failed|||", 0), 0u) << e.Description();
}

}  // namespace
}  // namespace qm::test
