// The privilege manager's queries and changes, inside the edit transaction.
#include "tests/privileges/PrivilegeTestSupport.h"
#include "tests/support/Raised.h"

namespace qm::test {
namespace {

// Gives each test a project database and an open edit session on gPrivilegeConn, which the
// Privilege calls work on without being handed a connection.
class DataOperations : public PrivilegeTest {
 protected:
  // The order matters: the database has to be chosen before PrivilegeMgrInit opens the edit
  // session on it.
  void SetUp() override {
    PrivilegeTest::SetUp();
    path = UseProjectDatabase();
    PrivilegeMgrInit();
  }
  // All rows of a recordset, the cursor moved from its first row.
  static std::string All(RecordsetPtr rs) {
    // Returns early because an empty recordset has no first row to move to, and pop_back on an
    // empty string is undefined.
    if (rs->RecordCount() == 0) return "";
    rs->MoveFirst();
    // The -1 takes all rows. Each one ends in a newline, so the last newline is dropped to make
    // expected values easy to write.
    std::string s = rs->GetString(-1, "|", "\n", "NULL");
    s.pop_back();
    return s;
  }
  // Shows a sample of the permission columns, sorted by name so that the result does not depend on
  // the order of insertion.
  std::string Table(const std::string& table) {
    return Rows(gPrivilegeConn,
                "SELECT [domain], [name], [r0], [r2], [r5], [r10] FROM [" + table + "] ORDER BY [name]");
  }
  // Kept for the test that opens the same file by hand and expects its path in the error text.
  std::string path;
};

TEST_F(DataOperations, AddSetAndRemoveMatchWithoutCase) {
  PrivilegeAddObject2DB("User", "CORP", "JDoe");
  PrivilegeAddObject2DB("user", "corp", "jdoe");  // already there
  // The second add neither makes another row nor changes the letter case of the first.
  EXPECT_EQ(Table("user"), "CORP|JDoe|False|False|False|False");
  PrivilegeSet("USER", "corp", "jdoe", "options", true);
  // Options is column r2, the second of the four flags shown.
  EXPECT_EQ(Table("user"), "CORP|JDoe|False|True|False|False");
  // A group not yet in its table is added with its letter case, then set.
  PrivilegeSet("group", "Corp", "Piping Leads", "ALL PERMISSIONS", true);
  // Clears r5 alone; the other flags set by "ALL PERMISSIONS" stay True.
  PrivilegeSet("group", "CORP", "piping leads", "Clean history of all clashes in PDS", false);
  EXPECT_EQ(Table("group"), "Corp|Piping Leads|True|True|False|True");
  PrivilegeSet("user", "corp", "jdoe", "All permissions", false);
  EXPECT_EQ(Table("user"), "CORP|JDoe|False|False|False|False");
  // Quotes are data.
  PrivilegeSet("user", "CORP", "O'Neil [x]", "Approval Filter", true);
  EXPECT_EQ(Rows(gPrivilegeConn, "SELECT [name], [r8] FROM [user] WHERE [name] <> 'JDoe'"), "O'Neil [x]|True");
  PrivilegeRemoveObject4DB("user", "corp", "o'neil [x]");
  // Removing an object that is not there is no error.
  PrivilegeRemoveObject4DB("user", "corp", "nobody");
  PrivilegeRemoveObject4DB("USER", "cOrP", "JDOE");
  EXPECT_EQ(Table("user"), "");
  // Everything stays inside the edit transaction until it is committed.
  PrivilegeDBClose();
  ConnectionPtr c = PrivilegeDBInit(false);
  // Looks at the group table because "Piping Leads" was still in it when the session closed. The
  // user table was already empty and would prove nothing.
  EXPECT_EQ(Rows(c, "SELECT COUNT(*) FROM [group]"), "0");
  CloseMDBConnection(c, false);
  // Closing ended the session, so a new one is needed before the next change.
  PrivilegeMgrInit();
  PrivilegeSet("group", "CORP", "Leads", "Options", true);
  PrivilegeCommitTrans();
  PrivilegeDBClose();
  c = PrivilegeDBInit(false);
  EXPECT_EQ(Rows(c, "SELECT [name], [r2] FROM [group]"), "Leads|True");
}

TEST_F(DataOperations, Queries) {
  PrivilegeSet("user", "CORP", "jdoe", "Options", true);
  PrivilegeSet("group", "CORP", "jdoe", "Options", true);
  // This is the spelling the permission list holds, as checked further down; a name that is not in
  // the list raises an error.
  PrivilegeSet("group", "ws7", "Admins", "Administator mode", true);
  PrivilegeAddObject2DB("user", "ws7", "local");

  RecordsetPtr rs = PrivilegeGetPermissionsByObject("user", "corp", "JDOE");
  // "All permissions" comes first, followed by the 11 single permissions, so column rN is field N
  // + 1: Options is r2 and field 3, the last one r10 and field 11.
  ASSERT_EQ(rs->FieldCount(), 12u);
  EXPECT_EQ(rs->Fields(0).Name(), "All permissions");
  EXPECT_EQ(rs->Fields(3).Name(), "Options");
  EXPECT_EQ(rs->Fields(11).Name(), "Unlock project/area marker file(s)");
  EXPECT_EQ(All(rs), "False|False|False|True|False|False|False|False|False|False|False|False");
  // An unknown object gives an empty recordset, not an error.
  EXPECT_EQ(PrivilegeGetPermissionsByObject("group", "CORP", "nobody")->RecordCount(), 0);
  // With Options alone "All permissions" read False; adding this permission turns it True,
  // although no others were set for this user.
  PrivilegeSet("user", "CORP", "jdoe", "Envelope Builder and Interference Checker", true);
  EXPECT_EQ(PrivilegeGetPermissionsByObject("user", "corp", "JDOE")->Value("All permissions").ToText(), "True");

  EXPECT_EQ(All(PrivilegeGetObjectsByPermission("options")), "user|CORP|jdoe\ngroup|CORP|jdoe");
  // Empty arguments mean no filter. Rows of the two tables come mixed, not one table after the
  // other.
  EXPECT_EQ(All(PrivilegeGetAllObjects4DB("", "")),
            "user|CORP|jdoe\ngroup|CORP|jdoe\ngroup|ws7|Admins\nuser|ws7|local");
  // A type made only of blanks counts as empty, and the domain matches without case.
  EXPECT_EQ(All(PrivilegeGetAllObjects4DB("   ", "WS7")), "group|ws7|Admins\nuser|ws7|local");
  EXPECT_EQ(All(PrivilegeGetAllObjects4DB("USER", "")), "user|CORP|jdoe\nuser|ws7|local");
  EXPECT_EQ(All(PrivilegeGetAllObjects4DB("group", "corp")), "group|CORP|jdoe");

  rs = PrivilegeGetAllPermissions4DB();
  // "All permissions" is not in this list, which is why it has one entry fewer than the 12 fields
  // above.
  EXPECT_EQ(rs->RecordCount(), 11);
  EXPECT_EQ(rs->Fields(0).Type(), ado::adVarWChar);
  EXPECT_EQ(rs->Value("permission_name").ToText(), "Administator mode");
  rs->MoveLast();
  EXPECT_EQ(rs->Value("permission_name").ToText(), "Unlock project/area marker file(s)");

  EXPECT_EQ(GetPermissionNoByName("options"), "r2");
  EXPECT_EQ(GetPermissionNoByName("UNLOCK project/area marker file(s)"), "r10");
}

TEST_F(DataOperations, ErrorsCarryTheOperationsName) {
  // A description is the message template, then "|||", then the value for %0%. The source names
  // the operation, and a failure in the name lookup adds ": GetPermissionNoByName". Arguments of
  // blanks alone count as not defined, but a trailing blank is kept: "Options " and "User " are
  // simply unknown names.
  struct Case {
    std::function<void()> call;
    std::string source, description;
  } cases[] = {
      {[] { PrivilegeAddObject2DB("computer", "CORP", "x"); }, "PrivilegeAddObject2DB",
       "Unknown object type '%0%'|||computer"},
      {[] { PrivilegeAddObject2DB("user", "  ", "x"); }, "PrivilegeAddObject2DB", "Object domain name not defined"},
      {[] { PrivilegeRemoveObject4DB("group", "CORP", " "); }, "PrivilegeRemoveObject4DB", "Object name not defined"},
      {[] { PrivilegeSet("user", "CORP", "x", "  ", true); }, "PrivilegeSet", "Permission name not defined"},
      {[] { PrivilegeSet("user", "CORP", "x", "Options ", true); }, "PrivilegeSet: GetPermissionNoByName",
       "Permission number for permission name '%0%' not exists|||Options "},
      {[] { PrivilegeGetAllObjects4DB("computer", ""); }, "PrivilegeGetAllObjects4DB",
       "Unknown object type '%0%'|||computer"},
      {[] { PrivilegeGetObjectsByPermission("Optionen"); }, "PrivilegeGetObjectsByPermission: GetPermissionNoByName",
       "Permission number for permission name '%0%' not exists|||Optionen"},
      {[] { PrivilegeGetPermissionsByObject("User ", "CORP", "x"); }, "PrivilegeGetPermissionsByObject",
       "Unknown object type '%0%'|||User "},
  };
  for (auto& c : cases) {
    Error e = Failure(c.call);
    EXPECT_EQ(e.Number(), 1) << c.description;
    EXPECT_EQ(e.Source(), c.source);
    EXPECT_EQ(e.Description(), c.description);
  }
  // Without the edit connection.
  PrivilegeDBClose();
  // Queries and changes report the same error once the session is closed, even though their
  // arguments are valid.
  for (auto& call : std::vector<std::function<void()>>{[] { PrivilegeGetAllPermissions4DB(); },
                                                       [] { PrivilegeGetAllObjects4DB("", ""); },
                                                       [] { PrivilegeSet("user", "CORP", "x", "Options", true); },
                                                       [] { PrivilegeAddObject2DB("user", "CORP", "x"); }}) {
    Error e = Failure(call);
    EXPECT_EQ(e.Description(), "Permissions database is not available");
  }
}

TEST_F(DataOperations, ChangesNeedAWritableDatabase) {
  PrivilegeAddObject2DB("user", "CORP", "jdoe");
  // Without the commit the row would be lost on closing, and the final check would find an empty
  // table.
  PrivilegeCommitTrans();
  PrivilegeDBClose();
  // An edit connection that cannot write: the write test fails before any change.
  gPrivilegeConn = std::make_shared<ado::Connection>();
  // The mode has to be set before Open; ADO does not let it change on an open connection.
  gPrivilegeConn->SetMode(ado::adModeRead);
  gPrivilegeConn->Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + path + ";");
  // Covers the three kinds of change; each has to fail with the database's path in its message.
  for (auto& call : std::vector<std::function<void()>>{[] { PrivilegeAddObject2DB("user", "CORP", "x"); },
                                                       [] { PrivilegeRemoveObject4DB("user", "CORP", "jdoe"); },
                                                       [] { PrivilegeSet("user", "CORP", "jdoe", "Options", true); }}) {
    Error e = Failure(call);
    EXPECT_EQ(e.Description(), "Privilege database '%0%' is not writable|||" + path);
  }
  // The row is neither removed nor altered, r2 is still False, and no row for "x" was added.
  EXPECT_EQ(Table("user"), "CORP|jdoe|False|False|False|False");
}

}  // namespace
}  // namespace qm::test
