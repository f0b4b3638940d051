/*
 * Runs the user administration and server lists of CRIS against two scripted servers registered
 * under the Oracle and SQL Server provider names. The object is first bound to the Oracle script,
 * while the later calls bring their own server and login. The scripts' statement log and session
 * counts, with a query counter, show what ran, and the closing checks compare the object with its
 * first settings.
 */
#include <gtest/gtest.h>

#include "database/CRIS.h"
#include "platform/ado/ServerStandIn.h"
#include "platform/runtime/Error.h"

namespace qm {
namespace {

using Names = std::vector<std::string>;
using ado::ScriptedServer;

// The class's user administration and server lists run on connections of their own: the
// selected back end, its connection and its names stay as they were.
TEST(CRISServers, AdministrationLeavesTheObjectsConnectionAlone) {
  auto ora = std::make_shared<ScriptedServer>(ScriptedServer::Dialect::Oracle);
  auto sql = std::make_shared<ScriptedServer>(ScriptedServer::Dialect::SQLServer);
  ado::ScopedServerProvider oraReg(ScriptedServer::kOracleProvider, ora);
  ado::ScopedServerProvider sqlReg(ScriptedServer::kSQLServerDriver, sql);
  ora->AddLogin("system", "manager");
  ora->AddLogin("pds", "pw");
  sql->AddLogin("sa", "secret");
  int databaseQueries = 0;
  sql->On("sp_databases", [&](const ScriptedServer::Call&, ado::ServerRows& rows, int64_t&) {
    ++databaseQueries;
    rows.columns = {{"DATABASE_NAME", ado::adVarWChar, 128}};
    // One of the three names is NULL; the lists expected below hold just pds and master, so that
    // row has to be dropped.
    rows.rows = {{ado::Variant("pds")}, {ado::Variant::Null()}, {ado::Variant("master")}};
    return true;
  });
  sql->On("SELECT 1 FROM sysusers", [](const ScriptedServer::Call& c, ado::ServerRows& rows, int64_t&) {
    rows.columns = {{"1", ado::adInteger, 4}};
    // A row comes back only if the statement quotes the name in upper case, so pd_p1 is found once
    // it is upper-cased, while pd_p2 gets an empty result.
    if (c.sql.find("'PD_P1'") != std::string::npos) rows.rows.push_back({ado::Variant(1)});
    return true;
  });

  CRIS c;
  c.SetUseOra("ORCL", "pds", "pw");
  // Without this the count of 7 below could include statements logged before ORACreateUser.
  ora->ClearLog();
  c.ORACreateUser("ORCL", "system", "manager", {"pd_p1"}, {"pw1"}, "USERS", "TEMP");
  EXPECT_EQ(ora->Statements().size(), 7u);
  EXPECT_EQ(ora->Statements().back(), "commit");
  c.ORADropUser("ORCL", "system", "manager", {"pd_p1"});
  EXPECT_TRUE(c.IsSQLUserExists("SRV", "pds", "sa", "secret", "pd_p1"));
  EXPECT_FALSE(c.IsSQLUserExists("SRV", "pds", "sa", "secret", "pd_p2"));
  c.SQLCreateUser("SRV", "pds", "sa", "secret", {"pd_p2"}, {"x'y"});
  c.SQLDropUser("SRV", "pds", "sa", "secret", {"pd_p2"});

  // A hostile name is refused before anything runs; the count check comes before any statement.
  ora->ClearLog();
  try {
    c.ORACreateUser("ORCL", "system", "manager", {"x'; drop user system; --"}, {"pw"}, "USERS", "TEMP");
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.Source().rfind("CRIS::ORACreateUser", 0), 0u) << e.Source();
  }
  EXPECT_THROW(c.SQLCreateUser("SRV", "pds", "sa", "secret", {"a", "b"}, {"pw"}), Error);
  EXPECT_TRUE(ora->Statements().empty());

  EXPECT_EQ(c.GetSQLServerDatabases("SRV", "sa", "secret"), (Names{"pds", "master"}));
  EXPECT_EQ(c.GetSQLServerDatabases("SRV", "sa", "secret"), (Names{"pds", "master"}));
  EXPECT_EQ(databaseQueries, 1) << "kept per object";
  // A new object starts without a list, so the query runs again and the counter goes from 1 to 2.
  EXPECT_EQ(CRIS().GetSQLServerDatabases("SRV", "sa", "secret").size(), 2u);
  EXPECT_EQ(databaseQueries, 2);
  EXPECT_TRUE(c.GetTNSNames().empty()) << "no Oracle home registered";

  EXPECT_EQ(c.GetDBConType(), 1);
  EXPECT_EQ(c.GetDBServerName(), "ORCL");
  EXPECT_EQ(c.GetDBUserName(), "pds");
  // A session left open by ORACreateUser or ORADropUser would raise this above 1.
  EXPECT_EQ(ora->LiveSessions(), 1) << "only the object's own connection is open";
  EXPECT_EQ(sql->LiveSessions(), 0);
}

}  // namespace
}  // namespace qm
