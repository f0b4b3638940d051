#include <gtest/gtest.h>

#include <functional>

#include "database/DBServerAdmin.h"
#include "platform/ado/ServerStandIn.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Text.h"
#include "tests/support/Raised.h"

namespace qm {
namespace {

using qm::test::Failure;

using Names = std::vector<std::string>;
using ado::ScriptedServer;
using namespace dbserver;

constexpr int32_t kErrSyntax = -2147217900;  // 80040E14

// An Oracle and a SQL Server stand-in, each with one administrator login.
class UserAdmin : public ::testing::Test {
 protected:
  std::shared_ptr<ScriptedServer> ora = std::make_shared<ScriptedServer>(ScriptedServer::Dialect::Oracle);
  std::shared_ptr<ScriptedServer> sql = std::make_shared<ScriptedServer>(ScriptedServer::Dialect::SQLServer);
  // Members are built in declaration order and destroyed in reverse, so the servers above must
  // stay declared before the providers that take them.
  ado::ScopedServerProvider oraReg{ScriptedServer::kOracleProvider, ora};
  ado::ScopedServerProvider sqlReg{ScriptedServer::kSQLServerDriver, sql};

  void SetUp() override {
    ora->AddLogin("system", "manager");
    sql->AddLogin("sa", "pa;ss");  // ";" must not break the connection string
  }

  // Called at the end of the tests, after the failing calls, so it also shows that an error leaves
  // no session open.
  void ExpectClosed() {
    EXPECT_EQ(ora->LiveSessions(), 0);
    EXPECT_EQ(sql->LiveSessions(), 0);
  }
};

// Lists the six statements for one user in the order they must run. The password comes in already
// quoted, because it appears twice: in "create user" and again in "grant connect".
Names OracleCreateStatements(const std::string& name, const std::string& quotedPassword) {
  return {"create user " + name + " identified by " + quotedPassword,
          "grant create database link, create sequence, alter session, create synonym, create table, create view to " +
              name,
          "grant connect to " + name + " identified by " + quotedPassword,
          "alter user " + name + " default tablespace USERS",
          "alter user " + name + " temporary tablespace TEMP",
          "alter user " + name + " quota unlimited on USERS"};
}

TEST_F(UserAdmin, OracleCreateDropAndTest) {
  ORACreateUser("ORCL", "system", "manager", {"pd_p1", "pd_p2"}, {"pw1", "it's"}, "USERS", "TEMP");
  Names expected = OracleCreateStatements("pd_p1", "\"pw1\"");
  for (auto& s : OracleCreateStatements("pd_p2", "\"it's\"")) expected.push_back(s);
  // One commit closes the whole list, not one per user: 6 + 6 + 1 = 13 statements. The single
  // quote in "it's" needs no doubling inside double quotes.
  expected.push_back("commit");
  EXPECT_EQ(ora->Statements(), expected);
  EXPECT_EQ(ora->ConnectionStrings(), Names{"Provider=MSDAORA.1;Data Source=ORCL;User Id=system;Password=manager;"});

  ora->ClearLog();
  // The rule gives only the start of the statement, which goes on with "cascade". The failed drop
  // of pd_p1 does not end the call: pd_p2 is still dropped and the commit still runs.
  ora->Fail("drop user pd_p1", -2147217865, "ORA-01918: user 'PD_P1' does not exist");
  ORADropUser("ORCL", "system", "manager", {"pd_p1", "pd_p2"});
  EXPECT_EQ(ora->Statements(), (Names{"drop user pd_p1 cascade", "drop user pd_p2 cascade", "commit"}));

  ora->ClearLog();
  ora->On("SELECT 1 FROM dba_users", [](const ScriptedServer::Call& c, ado::ServerRows& rows, int64_t&) {
    rows.columns = {{"1", ado::adNumeric, 19}};
    // The row is returned only for the upper-case literal, so the lookup of "pd_p2" succeeds only
    // if the name was converted first.
    if (c.sql.find("'PD_P2'") != std::string::npos) rows.rows.push_back({ado::Variant(1)});
    return true;
  });
  EXPECT_TRUE(IsORAUserExists("ORCL", "system", "manager", "pd_p2"));
  EXPECT_FALSE(IsORAUserExists("ORCL", "system", "manager", "pd_p1"));
  EXPECT_EQ(ora->Statements()[0], "SELECT 1 FROM dba_users WHERE(username = 'PD_P2')");
  ExpectClosed();
}

TEST_F(UserAdmin, SqlServerCreateWithLoginFallbackDropAndTest) {
  // pd_a: CREATE LOGIN unknown to the server (80040E14) -> sp_addlogin; pd_b: login exists already.
  sql->Fail("CREATE LOGIN pd_a ", kErrSyntax,
            "[Microsoft][ODBC SQL Server Driver][SQL Server]Incorrect syntax near 'LOGIN'.");
  // The number differs by one from kErrSyntax, so sp_addlogin is not tried. The existing login is
  // accepted and pd_b goes straight on to sp_adduser.
  sql->Fail("CREATE LOGIN pd_b ", -2147217900 + 1,
            "[Microsoft][ODBC SQL Server Driver][SQL Server]The server principal 'pd_b' already exists.");
  SQLCreateUser("SRV", "pdsdb", "sa", "pa;ss", {"pd_a", "pd_b"}, {"o'k", "pw"});
  // pd_a takes four statements because of the fallback, pd_b three. The password o'k is written as
  // 'o''k' in both the CREATE LOGIN and the sp_addlogin text.
  EXPECT_EQ(sql->Statements(),
            (Names{"CREATE LOGIN pd_a WITH PASSWORD = 'o''k', DEFAULT_DATABASE = pdsdb, CHECK_POLICY = OFF;",
                   "EXEC sp_addlogin 'pd_a','o''k','pdsdb'", "EXEC sp_adduser pd_a", "GRANT ALL TO pd_a",
                   "CREATE LOGIN pd_b WITH PASSWORD = 'pw', DEFAULT_DATABASE = pdsdb, CHECK_POLICY = OFF;",
                   "EXEC sp_adduser pd_b", "GRANT ALL TO pd_b"}));
  // The password holds a ";", which would end the Pwd value early, so it is put in double quotes.
  EXPECT_EQ(sql->ConnectionStrings(), Names{"Driver={SQL Server};Server=SRV;Database=pdsdb;Uid=sa;Pwd=\"pa;ss\";"});

  // A failing sp_addlogin ends the method.
  sql->ClearLog();
  sql->Fail("EXEC sp_addlogin", -2147217873,
            "[Microsoft][ODBC SQL Server Driver][SQL Server]Login 'pd_a' already exists.");
  Error e = Failure([] { SQLCreateUser("SRV", "pdsdb", "sa", "pa;ss", {"pd_a", "pd_b"}, {"x", "y"}); });
  EXPECT_EQ(e.Number(), -2147217873);
  EXPECT_EQ(e.Source(), "CRIS::SQLCreateUser:4: Microsoft OLE DB Provider for ODBC Drivers");
  // The earlier CREATE LOGIN failure still applies, so the log holds that statement and the failed
  // sp_addlogin. pd_b is never reached.
  EXPECT_EQ(sql->Statements().size(), 2u);

  sql->ClearLog();
  // A user missing from the database does not stop the removal of the login: sp_droplogin pd_a
  // still follows, then both statements for pd_b.
  sql->Fail("EXEC sp_dropuser pd_a", -2147217900, "[SQL Server]The user does not exist.");
  SQLDropUser("SRV", "pdsdb", "sa", "pa;ss", {"pd_a", "pd_b"});
  EXPECT_EQ(sql->Statements(), (Names{"EXEC sp_dropuser pd_a", "EXEC sp_droplogin pd_a", "EXEC sp_dropuser pd_b",
                                      "EXEC sp_droplogin pd_b"}));

  sql->ClearLog();
  sql->On("SELECT 1 FROM sysusers", [](const ScriptedServer::Call& c, ado::ServerRows& rows, int64_t&) {
    rows.columns = {{"1", ado::adInteger, 4}};
    if (c.sql.find("'PD_B'") != std::string::npos) rows.rows.push_back({ado::Variant(1)});
    return true;
  });
  // Both sides of the comparison are in upper case, the column through Upper(name) and "Pd_b" as
  // 'PD_B', so the case of the argument does not matter.
  EXPECT_TRUE(IsSQLUserExists("SRV", "pdsdb", "sa", "pa;ss", "Pd_b"));
  EXPECT_FALSE(IsSQLUserExists("SRV", "pdsdb", "sa", "pa;ss", "pd_a"));
  EXPECT_EQ(sql->Statements()[0], "SELECT 1 FROM sysusers WHERE(Upper(name) = 'PD_B');");
  ExpectClosed();
}

TEST_F(UserAdmin, EmptyListsCountMismatchAndFailures) {
  ORACreateUser("ORCL", "system", "manager", {}, {}, "USERS", "TEMP");
  ORADropUser("ORCL", "system", "manager", {});
  SQLCreateUser("SRV", "pdsdb", "sa", "pa;ss", {}, {});
  SQLDropUser("SRV", "pdsdb", "sa", "pa;ss", {});
  // With empty lists, Oracle still gets one commit from the create and one from the drop, while
  // SQL Server gets no statement at all.
  EXPECT_EQ(ora->Statements(), (Names{"commit", "commit"}));
  EXPECT_TRUE(sql->Statements().empty());

  // Counts that differ: the connection opened, nothing ran.
  ora->ClearLog();
  sql->ClearLog();
  Error e = Failure([] { ORACreateUser("ORCL", "system", "manager", {"a", "b"}, {"x"}, "USERS", "TEMP"); });
  EXPECT_EQ(e.Number(), 1);
  EXPECT_EQ(e.Description(), "User count does not match password count");
  EXPECT_EQ(e.Source(), "CRIS::ORACreateUser:2");
  e = Failure([] { SQLCreateUser("SRV", "pdsdb", "sa", "pa;ss", {"a"}, {}); });
  EXPECT_EQ(e.Description(), "User count does not match password count");
  EXPECT_EQ(e.Source(), "CRIS::SQLCreateUser:2");
  // One connection string from each server: the counts are compared only after the connection is
  // open, which is why the source says step 2.
  EXPECT_EQ(ora->ConnectionStrings().size() + sql->ConnectionStrings().size(), 2u);
  EXPECT_TRUE(ora->Statements().empty());
  EXPECT_TRUE(sql->Statements().empty());

  // A wrong administrator password: the provider's error, no statement.
  e = Failure([] { ORADropUser("ORCL", "system", "wrong", {"a"}); });
  // Step 1 is the connection itself, so a refused login is reported before any drop is tried.
  EXPECT_EQ(e.Source(), "CRIS::ORADropUser:1: Microsoft OLE DB Provider for Oracle");
  EXPECT_NE(e.Description().find("ORA-01017"), std::string::npos);
  EXPECT_TRUE(ora->Statements().empty());

  // The first failing statement ends creation; the tests raise instead of answering false;
  // a failing commit fails the drop.
  ora->Fail("grant connect", -2147217900, "ORA-01031: insufficient privileges");
  e = Failure([] { ORACreateUser("ORCL", "system", "manager", {"a", "b"}, {"x", "y"}, "USERS", "TEMP"); });
  EXPECT_EQ(e.Source(), "CRIS::ORACreateUser:6: Microsoft OLE DB Provider for Oracle");
  // The three are "create user a", the privilege grant and the failing "grant connect". User b is
  // not started and no commit is sent.
  EXPECT_EQ(ora->Statements().size(), 3u);
  ora->Fail("SELECT", -2147217865, "ORA-00942: table or view does not exist");
  e = Failure([] { IsORAUserExists("ORCL", "system", "manager", "a"); });
  EXPECT_EQ(e.Source(), "CRIS::IsORAUserExists:2: Microsoft OLE DB Provider for Oracle");
  // A failed drop is passed over, but a failed commit is raised, since without it the call cannot
  // report the drops as done.
  ora->Fail("commit", -2147467259, "ORA-03113: end-of-file on communication channel");
  e = Failure([] { ORADropUser("ORCL", "system", "manager", {"a"}); });
  EXPECT_EQ(e.Source(), "CRIS::ORADropUser:3: Microsoft OLE DB Provider for Oracle");
  ExpectClosed();
}

// Several cases put a valid name before the bad one. An empty statement log then shows that the
// whole list is checked before the first user is touched, so no call stops halfway through its
// list.
TEST_F(UserAdmin, HostileNamesAndPasswordsAreRefusedBeforeAnyStatement) {
  const std::string hostile = "x'; drop user system cascade; --";
  struct Case {
    const char* what;
    std::function<void()> call;
    std::string refused;
  };
  const std::vector<Case> cases = {
      {"oracle create, second name",
       [&] {
         ORACreateUser("ORCL", "system", "manager", {"ok", hostile}, {"a", "b"}, "USERS", "TEMP");
       },
       hostile},
      {"oracle tablespace", [&] { ORACreateUser("ORCL", "system", "manager", {"ok"}, {"a"}, "USERS;drop", "TEMP"); },
       "USERS;drop"},
      {"oracle drop",
       [&] {
         ORADropUser("ORCL", "system", "manager", {"ok", hostile});
       },
       hostile},
      {"sql create",
       [&] {
         SQLCreateUser("SRV", "pdsdb", "sa", "pa;ss", {"ok", hostile}, {"a", "b"});
       },
       hostile},
      {"sql database", [&] { SQLCreateUser("SRV", "pdsdb;x", "sa", "pa;ss", {"ok"}, {"a"}); }, "pdsdb;x"},
      {"sql drop", [&] { SQLDropUser("SRV", "pdsdb", "sa", "pa;ss", {hostile}); }, hostile},
  };
  for (const auto& c : cases) {
    // Both logs are emptied for each case, so the check for no statements covers this call alone.
    ora->ClearLog();
    sql->ClearLog();
    Error e = Failure(c.call);
    EXPECT_EQ(e.Number(), 1) << c.what;
    EXPECT_EQ(e.Description(), MessageTemplate("Invalid name '%0%'", {c.refused})) << c.what;
    EXPECT_TRUE(ora->Statements().empty() && sql->Statements().empty()) << c.what;
  }

  // An Oracle password can hold anything but a double quote or a line break; it is never shown.
  Error e = Failure([] { ORACreateUser("ORCL", "system", "manager", {"ok"}, {"se\"cret"}, "USERS", "TEMP"); });
  EXPECT_EQ(e.Number(), 1);
  // The refusal must not repeat the password, unlike the name errors above, which quote the
  // refused text.
  EXPECT_EQ(e.Description().find("se\"cret"), std::string::npos);
  EXPECT_TRUE(ora->Statements().empty());

  // In the tests the name is a quoted literal.
  ora->Answer("SELECT", {{{"1", ado::adInteger, 4}}, {}});
  // The lookup does not refuse such a name. It doubles the quote, so x'; becomes X''; inside the
  // literal, and the answer without rows gives false.
  EXPECT_FALSE(IsORAUserExists("ORCL", "system", "manager", hostile));
  EXPECT_EQ(ora->Statements().back(), "SELECT 1 FROM dba_users WHERE(username = 'X''; DROP USER SYSTEM CASCADE; --')");
  ExpectClosed();
}

}  // namespace
}  // namespace qm
