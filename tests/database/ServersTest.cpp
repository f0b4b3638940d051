/*
 * Tests the server and database lists of dbserver::ServerLists, and the connection strings,
 * against servers that exist only in memory. DmoStandIn takes the place of SQL-DMO, while the
 * SqlDatabases fixture registers a ScriptedServer that answers sp_databases. The tests change the
 * scripted answer between two calls, which tells a remembered list from a fresh one. The lists
 * belong to one ServerLists object: an empty answer is remembered, and so is a server list cut
 * short by an error, but a database query that raises is not.
 */
#include <gtest/gtest.h>

#include "database/DBServerAdmin.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "platform/ado/ServerStandIn.h"
#include "platform/ado/SqlDmo.h"
#include "platform/runtime/Error.h"

namespace qm {
namespace {

using Names = std::vector<std::string>;
using ado::ScriptedServer;
using ado::Variant;

// SQL-DMO stand-in: a fixed list of names; counts how often the object is created.
struct DmoStandIn {
  struct List : sqldmo::NameList {
    std::vector<Variant> items;
    // Items are counted from 1, so 0 matches no item and means that nothing fails.
    int failAt = 0;
    int32_t Count() override { return static_cast<int32_t>(items.size()); }
    Variant Item(int32_t i) override {
      if (i == failAt) throw Error(-2147023174, "SQLDMO", "[SQL-DMO]The RPC server is unavailable.");
      return items.at(static_cast<size_t>(i - 1));
    }
  };
  struct App : sqldmo::Application {
    std::shared_ptr<List> list;
    std::shared_ptr<sqldmo::NameList> ListAvailableSQLServers() override { return list; }
  };
  std::shared_ptr<List> list = std::make_shared<List>();
  int created = 0;
  sqldmo::ApplicationFactory previous;

  DmoStandIn() {
    previous = sqldmo::SetApplicationFactory([this] {
      ++created;
      auto app = std::make_shared<App>();
      app->list = list;
      return app;
    });
  }
  ~DmoStandIn() { sqldmo::SetApplicationFactory(previous); }
};

TEST(Servers, RegisteredSQLServersAskedOncePerOwner) {
  dbserver::ServerLists without;
  EXPECT_TRUE(without.GetRegisteredSQLServers().empty()) << "SQL-DMO not installed";

  DmoStandIn dmo;
  dmo.list->items = {Variant("SRV1"), Variant("SRV2\\INST")};
  EXPECT_TRUE(without.GetRegisteredSQLServers().empty()) << "the empty list stays for that owner";
  EXPECT_EQ(dmo.created, 0);

  dbserver::ServerLists lists;
  EXPECT_EQ(lists.GetRegisteredSQLServers(), (Names{"SRV1", "SRV2\\INST"}));
  dmo.list->items.push_back(Variant("SRV3"));
  // SRV3 is already in the shared list, so getting two names proves that the first answer was
  // kept. A new owner sees all three and raises the creation count to 2.
  EXPECT_EQ(lists.GetRegisteredSQLServers(), (Names{"SRV1", "SRV2\\INST"}));
  EXPECT_EQ(dmo.created, 1);
  EXPECT_EQ(dbserver::ServerLists().GetRegisteredSQLServers().size(), 3u);
  EXPECT_EQ(dmo.created, 2);

  // A failure part-way keeps what was found, and nothing is asked again.
  dmo.list->failAt = 2;
  dbserver::ServerLists partial;
  // The first item is read and the second raises, which leaves one name. Once the failure is
  // switched off the same owner still returns that one name.
  EXPECT_EQ(partial.GetRegisteredSQLServers(), Names{"SRV1"});
  dmo.list->failAt = 0;
  EXPECT_EQ(partial.GetRegisteredSQLServers(), Names{"SRV1"});
}

TEST(Servers, ConnectionStringsQuoteOnlyWhatWouldBreakThem) {
  EXPECT_EQ(OracleConnectionString("ORCL", "scott", "tiger"),
            "Provider=MSDAORA.1;Data Source=ORCL;User Id=scott;Password=tiger;");
  EXPECT_EQ(SQLServerConnectionString("SRV", "pdsdb", "sa", "pw"),
            "Driver={SQL Server};Server=SRV;Database=pdsdb;Uid=sa;Pwd=pw;");
  // A user name made of blanks selects the trusted login and drops the password; the empty
  // database name stays in the string as an empty value.
  EXPECT_EQ(SQLServerConnectionString("SRV", "", "   ", "pw"),
            "Driver={SQL Server};Server=SRV;Database=;Trusted_Connection=True;");
  // A password that tries to add an attribute stays one value.
  std::string cs = OracleConnectionString("ORCL", "scott", "x;Data Source=EVIL");
  // Read back through the parser: the semicolon inside the password must not start a new
  // attribute, so Data Source keeps the value given for it.
  EXPECT_EQ(ado::ConnectionStringValue(cs, "Password"), "x;Data Source=EVIL");
  EXPECT_EQ(ado::ConnectionStringValue(cs, "Data Source"), "ORCL");
}

TEST(Servers, ServerConnectionsOpenOnlyThroughARegisteredProvider) {
  for (const std::string& cs :
       {OracleConnectionString("ORCL", "scott", "tiger"), SQLServerConnectionString("SRV", "db", "sa", "pw")}) {
    ado::Connection c;
    EXPECT_THROW(c.Open(cs), Error) << cs;
    // A failed Open must leave the connection closed, not half open.
    EXPECT_EQ(c.State(), ado::adStateClosed);
  }
  auto oracle = std::make_shared<ScriptedServer>(ScriptedServer::Dialect::Oracle);
  {
    // The registration lasts as long as this object. After the block the same connection string is
    // refused again.
    ado::ScopedServerProvider reg(ScriptedServer::kOracleProvider, oracle);
    auto c = std::make_shared<ado::Connection>();
    c->Open(OracleConnectionString("ORCL", "scott", "tiger"));
    // The scripted answer has to be in place before Execute. It is keyed on "SELECT" and still
    // answers the lower-case statement, which is recorded as it was written.
    oracle->Answer("SELECT", {{{"N", ado::adInteger, 4}}, {{Variant(7)}}});
    auto rs = c->Execute("select n from t");
    EXPECT_EQ(rs->Value(size_t{0}).ToLong(), 7);
    EXPECT_EQ(oracle->Statements(), Names{"select n from t"});
  }
  ado::Connection after;
  EXPECT_THROW(after.Open(OracleConnectionString("ORCL", "scott", "tiger")), Error) << "registration ended";
}

class SqlDatabases : public ::testing::Test {
 protected:
  std::shared_ptr<ScriptedServer> server = std::make_shared<ScriptedServer>(ScriptedServer::Dialect::SQLServer);
  // Must stay behind server, which it is initialised with.
  ado::ScopedServerProvider registration{ScriptedServer::kSQLServerDriver, server};
  std::vector<Names> databases{{"master", "pds"}};  // per server answer

  void SetUp() override {
    server->AddServer("SRV1");
    server->AddServer("SRV2");
    server->AddLogin("sa", "secret");
    server->AddLogin("pds", "pw");
    server->AllowTrusted(true);
    // The handler reads the answer field when it is called, not when it is installed, so a test
    // can change the field at any time before its next query.
    server->On("sp_databases", [this](const ScriptedServer::Call& call, ado::ServerRows& rows, int64_t&) {
      EXPECT_EQ(call.commandType, ado::adCmdStoredProc);
      rows.columns = {{"DATABASE_NAME", ado::adVarWChar, 128},
                      {"DATABASE_SIZE", ado::adInteger, 4},
                      {"REMARKS", ado::adVarWChar, 254}};
      // The text "<null>" stands for a database NULL, which a plain list of strings could not
      // express.
      for (const auto& n : answer)
        rows.rows.push_back({n == "<null>" ? Variant::Null() : Variant(n), Variant(1024), Variant::Null()});
      return true;
    });
  }
  // Two NULLs and a blank name surround the real ones, so five rows come down to "master" and
  // "pds_p1".
  Names answer{"master", "<null>", "  ", "pds_p1", "<null>"};
};

TEST_F(SqlDatabases, NullAndBlankNamesSkippedAndLoginForms) {
  dbserver::ServerLists lists;
  EXPECT_EQ(lists.GetSQLServerDatabases("SRV1", "sa", "secret"), (Names{"master", "pds_p1"}));
  EXPECT_EQ(lists.GetSQLServerDatabases("SRV1", "", "ignored"), (Names{"master", "pds_p1"}));
  EXPECT_EQ(lists.GetSQLServerDatabases("SRV1", "  ", "ignored"), (Names{"master", "pds_p1"}));
  // Three calls made three connections. The two blank user names give the same string but do not
  // share a remembered list, because one is empty and the other consists of blanks.
  EXPECT_EQ(server->ConnectionStrings(), (Names{"Driver={SQL Server};Server=SRV1;Uid=sa;Pwd=secret;",
                                                "Driver={SQL Server};Server=SRV1;Trusted_Connection=True;",
                                                "Driver={SQL Server};Server=SRV1;Trusted_Connection=True;"}));
  EXPECT_EQ(server->Statements(), (Names{"sp_databases", "sp_databases", "sp_databases"}));
  EXPECT_EQ(server->LiveSessions(), 0);

  // No databases visible: the empty list, kept like any other answer.
  answer = {"<null>"};
  EXPECT_TRUE(lists.GetSQLServerDatabases("SRV2", "pds", "pw").empty());
  answer = {"late"};
  // "late" would appear here if the server were asked again.
  EXPECT_TRUE(lists.GetSQLServerDatabases("SRV2", "pds", "pw").empty());
}

TEST_F(SqlDatabases, CachedPerServerUserAndPassword) {
  dbserver::ServerLists lists;
  const Names first{"master", "pds_p1"};
  EXPECT_EQ(lists.GetSQLServerDatabases("SRV1", "sa", "secret"), first);
  answer = {"changed"};
  EXPECT_EQ(lists.GetSQLServerDatabases("SRV1", "sa", "secret"), first) << "no new connection";
  EXPECT_EQ(lists.GetSQLServerDatabases("srv1", "SA", "secret"), first) << "names compare without case";
  // Neither the repeated call nor the one with the other case of server and user has opened a
  // second connection.
  EXPECT_EQ(server->ConnectionStrings().size(), 1u);

  // Another password, user or server is a new query; a password differing in case too.
  EXPECT_THROW(lists.GetSQLServerDatabases("SRV1", "sa", "SECRET"), Error);
  EXPECT_EQ(lists.GetSQLServerDatabases("SRV1", "pds", "pw"), Names{"changed"});
  EXPECT_EQ(lists.GetSQLServerDatabases("SRV2", "sa", "secret"), Names{"changed"});
  // The first login, the refused password, the other user and the other server: an attempt that
  // fails is recorded as well.
  EXPECT_EQ(server->ConnectionStrings().size(), 4u);
  EXPECT_EQ(dbserver::ServerLists().GetSQLServerDatabases("SRV1", "sa", "secret"), Names{"changed"}) << "per owner";
}

TEST_F(SqlDatabases, FailuresRaiseCloseAndAreNotKept) {
  dbserver::ServerLists lists;
  try {
    lists.GetSQLServerDatabases("NOWHERE", "sa", "secret");
    FAIL() << "unreachable server";
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), ado::kErrProvider);
    // The row number in the source tells the steps apart: 2 when the connection cannot be opened,
    // 3 further down when the procedure is refused.
    EXPECT_EQ(e.Source(), "CRIS::GetSQLServerDatabases (row 2): Microsoft OLE DB Provider for ODBC Drivers");
    EXPECT_NE(e.Description().find("does not exist"), std::string::npos);
  }
  // Now that the server exists, the same owner and the same arguments must succeed, which they
  // could not if the error had been remembered.
  server->AddServer("NOWHERE");
  EXPECT_EQ(lists.GetSQLServerDatabases("NOWHERE", "sa", "secret").size(), 2u) << "the failure was not kept";

  // The procedure refused: the session is closed again.
  server->Fail("sp_databases", -2147217900,
               "[Microsoft][ODBC SQL Server Driver][SQL Server]EXECUTE permission denied.");
  dbserver::ServerLists other;
  try {
    other.GetSQLServerDatabases("SRV2", "pds", "pw");
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), -2147217900);
    EXPECT_EQ(e.Source(), "CRIS::GetSQLServerDatabases (row 3): Microsoft OLE DB Provider for ODBC Drivers");
  }
  // The refused procedure ran on an open session, so this shows that the connection is closed on
  // the error path too.
  EXPECT_EQ(server->LiveSessions(), 0);
}

}  // namespace
}  // namespace qm
