#include <gtest/gtest.h>

#include "database/RISRead.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "platform/ado/ServerStandIn.h"
#include "platform/runtime/Error.h"
#include "tests/support/TestEnv.h"

namespace qm {
namespace {

using namespace risread;
using ado::ScriptedServer;
using ado::ServerRows;
using ado::Variant;
using Names = std::vector<std::string>;

ServerRows NameRows(const char* column, std::vector<Variant> names) {
  ServerRows r;
  r.columns.push_back({column, ado::adVarWChar, 128});
  for (auto& n : names) r.rows.push_back({n});
  return r;
}

struct Server {
  std::shared_ptr<ScriptedServer> server;
  ado::ScopedServerProvider reg;
  ado::ConnectionPtr conn = std::make_shared<ado::Connection>();
  explicit Server(ScriptedServer::Dialect d)
      : server(std::make_shared<ScriptedServer>(d)),
        reg(d == ScriptedServer::Dialect::Oracle ? ScriptedServer::kOracleProvider : ScriptedServer::kSQLServerDriver,
            server) {
    conn->Open(d == ScriptedServer::Dialect::Oracle ? "Provider=MSDAORA.1;Data Source=ORA;User Id=u;Password=p;"
                                                    : "Driver={SQL Server};Server=SQL;Database=d;Uid=u;Pwd=p;");
  }
};

TEST(CatalogADO, TablesCachedPerSchemaWithoutCase) {
  Server s(ScriptedServer::Dialect::Oracle);
  s.server->Answer("SELECT TABLE_NAME FROM ALL_TABLES", NameRows("TABLE_NAME", {Variant("PROJ"), Variant("RI05_T01"),
                                                                               Variant("ri05_t01"), Variant::Null()}));
  ADOCatalog cat;
  EXPECT_EQ(cat.ADOGetTables(s.conn.get(), 1, "pd_1", false), (Names{"proj", "ri05_t01"}));
  EXPECT_EQ(s.server->Statements().back(), "SELECT TABLE_NAME FROM ALL_TABLES WHERE OWNER = 'pd_1'");
  s.server->ClearLog();
  EXPECT_EQ(cat.ADOGetTables(s.conn.get(), 1, "PD_1", false), (Names{"proj", "ri05_t01"}));
  EXPECT_TRUE(s.server->Statements().empty());
  // Refresh reads again and replaces the entry.
  s.server->Answer("SELECT TABLE_NAME FROM ALL_TABLES", NameRows("TABLE_NAME", {Variant("NEW")}));
  EXPECT_EQ(cat.ADOGetTables(s.conn.get(), 1, "pd_1", true), Names{"new"});
  EXPECT_EQ(cat.ADOGetTables(s.conn.get(), 1, "pd_1", false), Names{"new"});
  // A schema without tables is cached as empty.
  s.server->Answer("SELECT TABLE_NAME FROM ALL_TABLES", NameRows("TABLE_NAME", {}));
  s.server->ClearLog();
  EXPECT_TRUE(cat.ADOGetTables(s.conn.get(), 1, "empty", false).empty());
  EXPECT_TRUE(cat.ADOGetTables(s.conn.get(), 1, "EMPTY", false).empty());
  EXPECT_EQ(s.server->Statements().size(), 1u);
}

TEST(CatalogADO, ColumnsOnSQLServerAndClosedConnection) {
  Server s(ScriptedServer::Dialect::SQLServer);
  s.server->Answer("SELECT COLUMN_NAME", NameRows("COLUMN_NAME", {Variant("Clash_Id"), Variant("Status")}));
  ADOCatalog cat;
  EXPECT_EQ(cat.ADOGetCols(s.conn.get(), 2, "pd_1", "clashes", false), (Names{"clash_id", "status"}));
  EXPECT_EQ(s.server->Statements(),
            (Names{"REVERT", "SELECT COLUMN_NAME FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_SCHEMA = 'pd_1' AND "
                             "TABLE_NAME = 'clashes' ORDER BY ORDINAL_POSITION"}));
  // A name with a quote stays a literal.
  cat.ADOGetCols(s.conn.get(), 2, "", "x' OR '1'='1", false);
  EXPECT_EQ(s.server->Statements().back(),
            "SELECT COLUMN_NAME FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_NAME = 'x'' OR ''1''=''1' ORDER BY ORDINAL_POSITION");

  s.conn->Close();
  ADOCatalog fresh;
  try {
    fresh.ADOGetTables(s.conn.get(), 2, "pd_1", false);
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(e.Source().rfind("CRIS::ADOGetTables: ", 0), 0u) << e.Source();
  }
  s.conn->Open("Driver={SQL Server};Server=SQL;Database=d;Uid=u;Pwd=p;");
  s.server->Answer("SELECT TABLE_NAME", NameRows("TABLE_NAME", {Variant("T")}));
  EXPECT_EQ(fresh.ADOGetTables(s.conn.get(), 2, "pd_1", false), Names{"t"}) << "the failure cached nothing";
}

TEST(CatalogADO, ExportWritesTabDelimitedTextTable) {
  Server s(ScriptedServer::Dialect::SQLServer);
  ServerRows rows;
  rows.columns = {{"Clash_Id", ado::adInteger, 4}, {"Txt", ado::adVarWChar, 300}, {"Code", ado::adVarWChar, 254},
                  {"G", ado::adGUID, 16}, {"X", ado::adDouble, 8}};
  rows.rows = {{Variant(int64_t{1}), Variant("say \"hi\"; now"), Variant::Null(), Variant("{0}"), Variant(2.5)},
               {Variant(int64_t{2}), Variant("b"), Variant("c"), Variant::Null(), Variant::Null()}};
  s.server->Answer("SELECT", rows);
  std::string work = test::MakeScratchDir("exp").string() + "/";
  std::string load, ini;
  ADOUnloadAndParse(*s.conn, 2, work, "pd_1", "SELECT * FROM t WHERE a = ';';", load, ini, false);
  EXPECT_EQ(s.server->Statements(),
            (Names{"REVERT", "EXECUTE AS LOGIN = 'pd_1'", "SELECT * FROM t WHERE a = ';'"}));
  EXPECT_EQ(test::ReadFile(load), "1\tsay \"\"hi\"\"; now\t\t{0}\t2.5\r\n2\tb\tc\t\t\r\n");
  EXPECT_EQ(ini, work + "Schema.ini");
  EXPECT_EQ(test::ReadFile(ini), "[" + std::filesystem::path(load).filename().string() +
                                     "]\r\nColNameHeader=False\r\nFormat=TabDelimited\r\nCharacterSet=ANSI\r\n"
                                     "Col1=clash_id long\r\nCol2=txt char width 240\r\nCol3=code char width 254\r\n"
                                     "Col4=g char width 38\r\nCol5=x double\r\n");

  // Oracle: the schema is a checked identifier; a failure leaves nothing behind.
  Server o(ScriptedServer::Dialect::Oracle);
  std::string work2 = test::MakeScratchDir("exp2").string() + "/";
  EXPECT_THROW(ADOUnloadAndParse(*o.conn, 1, work2, "x; DROP USER y", "SELECT 1 FROM dual", load, ini, false), Error);
  EXPECT_TRUE(o.server->Statements().empty());
  o.server->Fail("SELECT", -2147217900, "ORA-00942: table or view does not exist\nline 2");
  try {
    ADOUnloadAndParse(*o.conn, 1, work2, "", "SELECT * FROM nope", load, ini, false);
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), -2147217900);
    EXPECT_EQ(e.Description(), "ORA-00942: table or view does not existline 2");
    EXPECT_EQ(e.Source().rfind("CRIS::ADOUnloadAndParse", 0), 0u);
  }
  EXPECT_EQ(load + ini, "");
  EXPECT_TRUE(std::filesystem::is_empty(work2));
}

}  // namespace
}  // namespace qm
