// The current user's permissions, resolved through the identity stand-in: users and groups from the
// site's directory file and the operating system, computer and domain from site.ini.
#include <grp.h>
#include <pwd.h>

#include <fstream>

#include "core/INIFileModule.h"
#include "localisation/MessageModule.h"
#include "platform/runtime/Pump.h"
#include "platform/runtime/Text.h"
#include "tests/privileges/PrivilegeTestSupport.h"
#include "tests/support/Raised.h"

namespace qm::test {
namespace {

// The copy into a std::string matters, since getpwuid returns static storage that a later call may
// overwrite.
std::string Me() { return ::getpwuid(::geteuid())->pw_name; }
// The group comes from the account entry and not from the effective group of the process.
std::string MyPrimaryGroup() { return ::getgrgid(::getpwuid(::geteuid())->pw_gid)->gr_name; }

// Gives "all" when no restriction set is loaded, otherwise the granted columns in number order,
// each followed by a blank, as in "r2 r5 ". An empty text therefore means that nothing is granted,
// the opposite of "all".
std::string Granted() {
  if (!gMyPermissions) return "all";
  std::string s;
  for (int16_t n = 0; n < kPermissionCount; ++n)
    if (IsPermissionGranted(n)) s += GetPermissionColumnName(n) + " ";
  return s;
}

// The identity source of the system, counting how often the user is asked and failing on demand.
class ScriptedSource : public identity::Source {
 public:
  explicit ScriptedSource(int* asked, bool fail) : asked_(asked), fail_(fail) {}
  std::string UserName() override {
    // Counted before the failure, so a failed attempt is counted as well.
    ++*asked_;
    if (fail_)
      throw Error(-2147023541, "WScript.Network",
                  "The specified domain either does not exist or could not be contacted.");
    return Source::UserName();
  }

 private:
  // Belongs to the test and must outlive this source, which is handed over to the identity module.
  int* asked_;
  bool fail_;
};

class MyPermissions : public PrivilegeTest {
 protected:
  void SetUp() override {
    PrivilegeTest::SetUp();
    siteIni = fs::ToWindowsPath(SiteDir() / "site.ini");
    path = UseProjectDatabase();
  }
  // The user logs on to domain CORP, whose directory gives them two groups.
  void LogOnToCorp() {
    WriteIniValue(siteIni, "Computer", "Name", "WS7");
    WriteIniValue(siteIni, "Computer", "Domain", "CORP");
    // Groups are separated by semicolons; the apostrophe in the second name tests the quoting in
    // the permission query.
    WriteFile(SiteDir() / "directory.ini", "[CORP]\r\n" + Me() + "=Engineers;O'Brien's Team\r\n");
  }
  // Tables of the current layout (made by an edit open) and the rows given.
  void Grant(const std::vector<std::string>& inserts) {
    // Opens the database for editing and starts a transaction, so the rows must be committed
    // before the close, which would otherwise discard them.
    PrivilegeMgrInit();
    for (auto& sql : inserts) Exec(gPrivilegeConn, sql);
    PrivilegeCommitTrans();
    PrivilegeDBClose();
  }
  // The database path in Windows form; direct access to the file goes through fs::ToHostPath.
  std::string siteIni, path;
};

// Goes through the states in which nobody is entered: no tables, a user table without a group
// table even though it holds a row, and both tables without rows. Each leaves the user
// unrestricted.
TEST_F(MyPermissions, NobodyEnteredGrantsEverything) {
  PrivilegeMyPermissionInit();
  EXPECT_EQ(Granted(), "all");
  ConnectionPtr c = OpenFile(path);
  EXPECT_FALSE(IsMDBTableExists("user", "", c));
  Exec(c, "CREATE TABLE [user] ([domain] VARCHAR(255), [name] VARCHAR(255), [r0] BIT)");
  Exec(c, "INSERT INTO [user] VALUES ('CORP', 'x', TRUE)");
  PrivilegeMyPermissionInit();  // no table group
  EXPECT_EQ(Granted(), "all");
  // Takes the row for x away with the table; kept, it would count as somebody entered once Grant
  // has made the group table.
  Exec(c, "DROP TABLE [user]");
  CloseMDBConnection(c, false);
  Grant({});  // both tables, no row
  PrivilegeMyPermissionInit();
  EXPECT_EQ(Granted(), "all");
  EXPECT_EQ(gMyIdentity.Domain, "");  // not asked
}

TEST_F(MyPermissions, DomainUserAndGroupRows) {
  LogOnToCorp();
  std::string me = Me();
  // Of these six rows three apply. The user row r2 and the group rows r5 and r9 match whatever
  // their case; r3 has another domain, r7 names the computer instead of the domain, and r8 a group
  // the user is not in.
  Grant({"INSERT INTO [user] ([domain], [name], [r2]) VALUES ('corp', '" + UCase(me) + "', TRUE)",
         "INSERT INTO [user] ([domain], [name], [r3]) VALUES ('OTHER', '" + me + "', TRUE)",
         "INSERT INTO [group] ([domain], [name], [r5]) VALUES ('CORP', 'ENGINEERS', TRUE)",
         "INSERT INTO [group] ([domain], [name], [r9]) VALUES ('Corp', 'o''brien''s team', TRUE)",
         "INSERT INTO [group] ([domain], [name], [r7]) VALUES ('WS7', 'Engineers', TRUE)",
         "INSERT INTO [group] ([domain], [name], [r8]) VALUES ('CORP', 'Nobody''s group', TRUE)"});
  PrivilegeMyPermissionInit();
  EXPECT_EQ(Granted(), "r2 r5 r9 ");
  EXPECT_EQ(gMyIdentity.Domain, "CORP");
  EXPECT_EQ(gMyIdentity.UserName, me);
  // The groups are lower-cased, quoted and joined by commas, with the apostrophes inside a name
  // doubled so that the text can stand in SQL.
  EXPECT_EQ(gMyIdentity.GroupList, "'engineers','o''brien''s team'");
}

TEST_F(MyPermissions, LocalLogonUsesTheComputerAndTheSystemsGroups) {
  // Only the computer is named here and no domain, so the user counts as logged on locally and WS7
  // takes the place of the domain. The row for WORKGROUP therefore grants nothing.
  WriteIniValue(siteIni, "Computer", "Name", "WS7");
  // LOGONSERVER names another machine, which a user can set; the logon domain decides.
  ScopedEnv logonServer("LOGONSERVER", "\\\\DC01");
  Grant({"INSERT INTO [group] ([domain], [name], [r1]) VALUES ('ws7', '" + MyPrimaryGroup() + "', TRUE)",
         "INSERT INTO [group] ([domain], [name], [r6]) VALUES ('WORKGROUP', '" + MyPrimaryGroup() + "', TRUE)",
         "INSERT INTO [user] ([domain], [name], [r4]) VALUES ('WS7', '" + Me() + "', TRUE)"});
  PrivilegeMyPermissionInit();
  EXPECT_EQ(gMyIdentity.Domain, "WS7");
  EXPECT_EQ(Granted(), "r1 r4 ");
}

TEST_F(MyPermissions, RowsForOthersOnlyAndColumnsMissingFromUser) {
  LogOnToCorp();
  // Replaces the entry written by LogOnToCorp: the user is still listed in the directory, but with
  // an empty group list.
  WriteFile(SiteDir() / "directory.ini", "[CORP]\r\n" + Me() + "=\r\n");  // no groups
  Grant({"INSERT INTO [user] ([domain], [name], [r0]) VALUES ('CORP', 'someone else', TRUE)",
         "INSERT INTO [group] ([domain], [name], [r0]) VALUES ('CORP', 'Engineers', TRUE)"});
  PrivilegeMyPermissionInit();
  // As soon as somebody is entered, a user without a matching row gets nothing, in contrast to the
  // empty tables, which grant everything.
  EXPECT_EQ(Granted(), "");
  EXPECT_EQ(gMyIdentity.GroupList, "");
  // A permission whose column is missing from user is never granted while anybody is entered.
  ConnectionPtr c = OpenFile(path);
  Exec(c, "INSERT INTO [user] ([domain], [name], [r3], [r4]) VALUES ('CORP', '" + Me() + "', TRUE, TRUE)");
  // The row had r3 set to TRUE, but with the column gone r4 is what remains.
  Exec(c, "ALTER TABLE [user] DROP COLUMN [r3]");
  CloseMDBConnection(c, false);
  PrivilegeMyPermissionInit();
  EXPECT_EQ(Granted(), "r4 ");
}

TEST_F(MyPermissions, IdentityIsAskedOncePerRun) {
  LogOnToCorp();
  int asked = 0;
  identity::SetSource(std::make_unique<ScriptedSource>(&asked, false));
  // Without the reset an identity cached earlier could answer and the counting source would not be
  // asked.
  ResetIdentityCache();
  Grant({"INSERT INTO [group] ([domain], [name], [r5]) VALUES ('CORP', 'Engineers', TRUE)"});
  PrivilegeMyPermissionInit();
  EXPECT_EQ(Granted(), "r5 ");
  // The directory now gives other groups. That r5 stays granted shows that the groups are kept
  // along with the name, not read again.
  WriteFile(SiteDir() / "directory.ini", "[CORP]\r\n" + Me() + "=Others\r\n");
  PrivilegeMyPermissionInit();
  EXPECT_EQ(Granted(), "r5 ");
  EXPECT_EQ(asked, 1);
}

TEST_F(MyPermissions, FailuresGrantNothing) {
  LogOnToCorp();
  struct Case {
    std::string what;
    std::function<void()> make;
    std::string sourceStart;
    // Tells whether the failure comes after the identity was resolved. The broken table fails in
    // the query, which already needs the user and groups; the other cases fail before.
    bool identityResolved;
  } cases[] = {
      {"a file that is no database", [&] { WriteFile(fs::ToHostPath(path), "not a database at all\n"); },
       "PrivilegeMyPermissionInit: PrivilegeDBInit: Connect2MDB", false},
      {"an empty file", [&] { WriteFile(fs::ToHostPath(path), ""); },
       "PrivilegeMyPermissionInit: PrivilegeDBInit: Connect2MDB", false},
      {"a table whose columns break the query",
       [&] {
         // The user table has a row but neither domain nor name, so somebody counts as entered and
         // the query runs into the missing columns.
         ConnectionPtr c = OpenFile(path);
         Exec(c, "CREATE TABLE [user] ([login] VARCHAR(255), [r0] BIT)");
         Exec(c, "CREATE TABLE [group] ([domain] VARCHAR(255), [name] VARCHAR(255), [r0] BIT)");
         Exec(c, "INSERT INTO [user] VALUES ('x', TRUE)");
       },
       "PrivilegeMyPermissionInit: MDBRead", true},
      {"an identity that cannot be resolved",
       [&] {
         Grant({"INSERT INTO [user] ([domain], [name], [r0]) VALUES ('CORP', 'x', TRUE)"});
         // Static because the installed source keeps this address after the lambda has returned.
         static int asked = 0;
         identity::SetSource(std::make_unique<ScriptedSource>(&asked, true));
       },
       "PrivilegeMyPermissionInit: GetMyUserName", false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts without a database file, without an identity and with the standard source,
    // so that nothing from the case before decides the result.
    std::filesystem::remove(fs::ToHostPath(path));
    gMyIdentity = {};
    ResetIdentityCache();
    identity::SetSource(nullptr);
    c.make();
    // Starts from "everything granted", so the empty set found afterwards must have been put there
    // by the failing call itself.
    gMyPermissions.reset();
    Error e = Failure([] { PrivilegeMyPermissionInit(); });
    // The source lists the methods from the outermost inwards; rfind with position 0 checks that
    // it begins with the expected chain.
    EXPECT_EQ(e.Source().rfind(c.sourceStart, 0), 0u) << e.Source();
    ASSERT_TRUE(gMyPermissions);
    EXPECT_EQ(Granted(), "");
    std::string text = e.Description();
    // A description may still be a pattern with its values after |||, so the log is searched for
    // the formatted text.
    EXPECT_NE(Log().find(FormatMessageText(text, false, false)), std::string::npos);
    // The identity is filled completely or not at all.
    EXPECT_EQ(gMyIdentity.Domain, c.identityResolved ? "CORP" : "");
    EXPECT_EQ(gMyIdentity.UserName, c.identityResolved ? Me() : "");
  }
  // A reset grants everything again; so does the next successful resolution.
  PrivilegeMyPermissionReset();
  EXPECT_EQ(Granted(), "all");
}

TEST_F(MyPermissions, DatabaseHeldByAnotherWorkstationGrantsNothing) {
  Grant({"INSERT INTO [user] ([domain], [name], [r0]) VALUES ('CORP', 'x', TRUE)"});
  // Holds the file exclusively until the end of the test, as another workstation would.
  auto other = std::make_shared<ado::Connection>();
  other->SetMode(ado::adModeShareExclusive);
  other->Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + path + ";");
  // Shortens the wait for the lock so that the test does not sit out the normal time; it is
  // restored right after the call.
  ado::gLockWaitMs = 200;
  Error e = Failure([] { PrivilegeMyPermissionInit(); });
  ado::gLockWaitMs = ado::kLockWaitMs;
  EXPECT_EQ(e.Source().rfind("PrivilegeMyPermissionInit: PrivilegeDBInit", 0), 0u) << e.Source();
  EXPECT_EQ(e.Description(), "Could not use '" + path + "'; file already in use.");
  EXPECT_EQ(Granted(), "");
}

// The database opens, then its catalogue cannot be read (the file is damaged meanwhile): that is a
// failure, never "nobody entered".
TEST_F(MyPermissions, ACatalogueThatCannotBeReadGrantsNothing) {
  LogOnToCorp();
  Grant({"INSERT INTO [user] ([domain], [name], [r2]) VALUES ('CORP', '" + Me() + "', TRUE)"});
  bool damaged = false;
  // The handler runs while the call pumps messages and damages the file once. Opening it for both
  // reading and writing keeps its length, so the first 100 bytes are overwritten in place.
  SetPumpHandler([&] {
    if (damaged) return;
    damaged = true;
    std::fstream f(fs::ToHostPath(path), std::ios::in | std::ios::out | std::ios::binary);
    f.write(std::string(100, 'x').data(), 100);
  });
  Error e = Failure([] { PrivilegeMyPermissionInit(); });
  // The handler refers to local variables and must be removed before they go out of scope.
  SetPumpHandler({});
  // Makes sure that the handler ran, since otherwise the error could not come from the damage.
  EXPECT_TRUE(damaged);
  EXPECT_EQ(e.Source().rfind("PrivilegeMyPermissionInit", 0), 0u) << e.Source();
  EXPECT_EQ(e.Description(), "file is not a database");
  EXPECT_EQ(Granted(), "");
}

TEST_F(MyPermissions, NotSetUpGrantsNothing) {
  // Sets a valid path and count, then clears the count alone, because PrivilegePermissionsSet
  // would refuse a count of 0 and clear the path as well.
  PrivilegePermissionsSet(11, path);
  PermissionCount = 0;
  Error e = Failure([] { PrivilegeMyPermissionInit(); });
  EXPECT_EQ(e.Source(), "PrivilegeMyPermissionInit");
  EXPECT_EQ(e.Description(), "No permissions defined");
  EXPECT_EQ(Granted(), "");
}

TEST_F(MyPermissions, MissingDatabaseOnAReadOnlyShareGrantsEverything) {
  // With the folder gone and the share read-only, neither the folder nor the database can be made.
  // PrivilegeDBInit alone raises an error in that state; here it counts as nobody entered and
  // leaves a log line.
  std::filesystem::remove_all(ShareHost() / "Quellmark");
  MakeShareReadOnly();
  PrivilegePermissionsSet(11, GetPermissionDBFileName(""));
  PrivilegeMyPermissionInit();
  MakeShareWritable();
  EXPECT_EQ(Granted(), "all");
  EXPECT_NE(Log().find("Permissions database '" + SubFolderDB() + "' cannot be created"), std::string::npos) << Log();
}

}  // namespace
}  // namespace qm::test
