/*
 * Tests the catalogue cache and the export of query results against a scripted ADO server that
 * logs every statement it gets. Tables and columns are asked for through ADOCatalog, and the log
 * tells whether an answer came from the server or from the cache. ADOUnloadAndParse is checked by
 * the statements it sends, by the bytes of its data file and Schema.ini, and by reading them back
 * through the text driver. The second argument selects the server kind, 1 for Oracle and 2 for SQL
 * Server, and must match the connection.
 */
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

// A scripted server with an open connection to it. The order of the members matters: the provider
// is registered before the constructor body opens the connection, and on destruction the
// connection goes first, then the registration.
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

// pd_1 holds PROJ, RI05_T01, ri05_t01 and a view V1; pd_2 holds OTHER.
void AddTables(ScriptedServer& server) {
  server.AddTable({"PD_1", "PROJ", "TABLE", {{"Clash_Id", ado::adInteger, 4}, {"Status", ado::adVarWChar, 20}}});
  server.AddTable({"PD_1", "RI05_T01", "TABLE", {}});
  server.AddTable({"PD_1", "ri05_t01", "TABLE", {}});
  server.AddTable({"PD_1", "V1", "VIEW", {{"A", ado::adInteger, 4}}});
  server.AddTable({"PD_2", "OTHER", "TABLE", {{"Status", ado::adVarWChar, 20}}});
}

TEST(CatalogADO, TablesCachedPerSchemaWithoutCase) {
  Server s(ScriptedServer::Dialect::Oracle);
  AddTables(*s.server);
  ADOCatalog cat;
  // Names come back in lower case, so RI05_T01 and ri05_t01 merge into one entry; the view V1 is
  // left out.
  EXPECT_EQ(cat.ADOGetTables(s.conn.get(), 1, "pd_1", false), (Names{"proj", "ri05_t01"}));
  EXPECT_EQ(s.server->Statements(), Names{"OPENSCHEMA 20, , pd_1, , TABLE"});
  s.server->ClearLog();
  // The same schema in other case must find the cached entry, as the empty log below shows.
  EXPECT_EQ(cat.ADOGetTables(s.conn.get(), 1, "PD_1", false), (Names{"proj", "ri05_t01"}));
  EXPECT_TRUE(s.server->Statements().empty());
  // A blank schema lists every schema's tables.
  EXPECT_EQ(cat.ADOGetTables(s.conn.get(), 1, " ", false), (Names{"proj", "ri05_t01", "other"}));
  // Refresh reads again and replaces the entry.
  s.server->AddTable({"PD_1", "NEW", "TABLE", {}});
  // The refresh flag reads again although an entry exists, and the call after it, without the
  // flag, sees the replaced list.
  EXPECT_EQ(cat.ADOGetTables(s.conn.get(), 1, "pd_1", true), (Names{"proj", "ri05_t01", "new"}));
  EXPECT_EQ(cat.ADOGetTables(s.conn.get(), 1, "pd_1", false), (Names{"proj", "ri05_t01", "new"}));
  // A schema without tables is cached as empty; Null names are skipped.
  s.server->On("OPENSCHEMA 20, , empty", [](const ScriptedServer::Call&, ServerRows& r, int64_t&) {
    // The third value is the table name, here Null, so this row yields no table.
    r.rows.push_back({Variant::Null(), Variant("EMPTY"), Variant::Null(), Variant("TABLE")});
    return true;
  });
  s.server->ClearLog();
  EXPECT_TRUE(cat.ADOGetTables(s.conn.get(), 1, "empty", false).empty());
  EXPECT_TRUE(cat.ADOGetTables(s.conn.get(), 1, "EMPTY", false).empty());
  // Two calls, one statement: the empty list counts as a cached answer, not as a missing one.
  EXPECT_EQ(s.server->Statements().size(), 1u);
}

TEST(CatalogADO, ColumnsOnSQLServerAndClosedConnection) {
  Server s(ScriptedServer::Dialect::SQLServer);
  AddTables(*s.server);
  ADOCatalog cat;
  EXPECT_EQ(cat.ADOGetCols(s.conn.get(), 2, "pd_1", "proj", false), (Names{"clash_id", "status"}));
  // On SQL Server REVERT goes out before the catalogue is read, so an identity taken on earlier
  // does not limit the answer.
  EXPECT_EQ(s.server->Statements(), (Names{"REVERT", "OPENSCHEMA 4, , pd_1, proj"}));
  // A blank schema: the columns of every table of that name; a name with a quote is only a value.
  EXPECT_EQ(cat.ADOGetCols(s.conn.get(), 2, "", "x' OR '1'='1", false), Names{});
  s.server->AddTable({"PD_3", "PROJ", "TABLE", {{"Extra", ado::adInteger, 4}}});
  // PROJ now exists in PD_1 and PD_3. Their columns are joined into one list, those of PD_1 first.
  EXPECT_EQ(cat.ADOGetCols(s.conn.get(), 2, "", "PROJ", false), (Names{"clash_id", "status", "extra"}));

  s.conn->Close();
  // A new catalogue, because the old one could answer from its cache without touching the closed
  // connection.
  ADOCatalog fresh;
  // The same closed connection is tried through both methods; each must put its own name in front
  // of the error source.
  for (int which = 0; which < 2; ++which) {
    try {
      if (which == 0) fresh.ADOGetTables(s.conn.get(), 2, "pd_1", false);
      else fresh.ADOGetCols(s.conn.get(), 2, "pd_1", "proj", false);
      ADD_FAILURE();
    } catch (const Error& e) {
      EXPECT_EQ(e.Number(), ado::kErrObjectClosed);
      EXPECT_EQ(e.Source().rfind(which == 0 ? "CRIS::ADOGetTables: " : "CRIS::ADOGetCols: ", 0), 0u) << e.Source();
    }
  }
  s.conn->Open("Driver={SQL Server};Server=SQL;Database=d;Uid=u;Pwd=p;");
  EXPECT_EQ(fresh.ADOGetTables(s.conn.get(), 2, "pd_1", false), (Names{"proj", "ri05_t01"}))
      << "the failure cached nothing";
  // A failing catalogue read comes back with the provider's error.
  s.server->Fail("OPENSCHEMA 4", -2147217900, "no such schema");
  try {
    // pd_9 was not asked for before, so the call has to reach the server, where the prepared
    // failure waits.
    fresh.ADOGetCols(s.conn.get(), 2, "pd_9", "t", false);
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), -2147217900);
    EXPECT_EQ(e.Source(), "CRIS::ADOGetCols: Microsoft OLE DB Provider for ODBC Drivers");
  }
}

TEST(CatalogADO, ExportWritesTabDelimitedTextTable) {
  Server s(ScriptedServer::Dialect::SQLServer);
  ServerRows rows;
  // The columns cover the type mapping: a text width of 300 is declared as 240 while 254 is kept,
  // a GUID becomes 38 characters of text, and integer and double become long and double.
  rows.columns = {{"Clash_Id", ado::adInteger, 4},
                  {"Txt", ado::adVarWChar, 300},
                  {"Code", ado::adVarWChar, 254},
                  {"G", ado::adGUID, 16},
                  {"X", ado::adDouble, 8}};
  rows.rows = {{Variant(int64_t{1}), Variant("say \"hi\"; now"), Variant::Null(), Variant("{0}"), Variant(2.5)},
               {Variant(int64_t{2}), Variant("b"), Variant("c"), Variant::Null(), Variant::Null()}};
  s.server->Answer("SELECT", rows);
  // The trailing slash is needed, since file names are appended directly to this folder name.
  std::string work = test::MakeScratchDir("exp").string() + "/";
  std::string load, ini;
  ADOUnloadAndParse(*s.conn, 2, work, "pd_1", "SELECT * FROM t WHERE a = ';';", load, ini, false);
  // The schema is taken on as a login after REVERT. Only the semicolon that closes the query is
  // cut; the one inside the quotes stays.
  EXPECT_EQ(s.server->Statements(), (Names{"REVERT", "EXECUTE AS LOGIN = 'pd_1'", "SELECT * FROM t WHERE a = ';'"}));
  // Quotes are doubled without enclosing the field, and a Null is an empty field: the second row
  // ends in two tabs for its last two columns.
  EXPECT_EQ(test::ReadFile(load), "1\tsay \"\"hi\"\"; now\t\t{0}\t2.5\r\n2\tb\tc\t\t\r\n");
  EXPECT_EQ(ini, work + "Schema.ini");
  EXPECT_EQ(test::ReadFile(ini), "[" + std::filesystem::path(load).filename().string() +
                                     "]\r\nColNameHeader=False\r\nFormat=TabDelimited\r\nCharacterSet=ANSI\r\n"
                                     "Col1=clash_id long\r\nCol2=txt char width 240\r\nCol3=code char width 254\r\n"
                                     "Col4=g char width 38\r\nCol5=x double\r\n");

  // Empty texts, a lone quote and line breaks come back from the text table as they were.
  ServerRows odd;
  odd.columns = {{"Id", ado::adInteger, 4}, {"T", ado::adVarWChar, 50}};
  // Values that are hard to keep in a text file: an empty text beside a Null, a lone quote, a line
  // break with quotes, and a text that starts with -32768.
  odd.rows = {{Variant(int64_t{1}), Variant("")},
              {Variant(int64_t{2}), Variant("\"")},
              {Variant(int64_t{3}), Variant("a\r\n\"b\"")},
              {Variant(int64_t{4}), Variant::Null()},
              {Variant(int64_t{5}), Variant("-32768 x")}};
  s.server->Answer("SELECT id", odd);
  std::string work3 = test::MakeScratchDir("exp3").string() + "/";
  // With the last argument true, load comes back in a form that can stand directly after FROM, as
  // the query below uses it.
  ADOUnloadAndParse(*s.conn, 2, work3, "pd_1", "SELECT id, t FROM u", load, ini, true);
  auto text = std::make_shared<ado::Connection>();
  text->Open("Driver={Microsoft Text Driver (*.txt; *.csv)};DBQ=" + work3 + ";");
  auto back = text->Execute("SELECT id, t FROM " + load + " AS [u] ORDER BY id");
  // The empty text in row 1 and the Null in row 4 stay distinct. Row 5 is the one that changes:
  // -32768 is read back as 0, which gives "0 x".
  EXPECT_EQ(back->GetString(-1, "|", "\n", "NULL"), "1|\n2|\"\n3|a\r\n\"b\"\n4|NULL\n5|0 x\n");

  // Oracle: the schema is a checked identifier; a failure leaves nothing behind.
  Server o(ScriptedServer::Dialect::Oracle);
  // A folder of its own, so that the emptiness check at the end sees only what the failing Oracle
  // exports left.
  std::string work2 = test::MakeScratchDir("exp2").string() + "/";
  EXPECT_THROW(ADOUnloadAndParse(*o.conn, 1, work2, "x; DROP USER y", "SELECT 1 FROM dual", load, ini, false), Error);
  EXPECT_TRUE(o.server->Statements().empty());
  o.server->Fail("SELECT", -2147217900, "ORA-00942: table or view does not exist\nline 2");
  try {
    // The blank schema skips the name check and the switch, so the failure comes from the query
    // itself.
    ADOUnloadAndParse(*o.conn, 1, work2, "", "SELECT * FROM nope", load, ini, false);
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), -2147217900);
    // The line break is taken out with nothing in its place, hence "existline".
    EXPECT_EQ(e.Description(), "ORA-00942: table or view does not existline 2");
    EXPECT_EQ(e.Source().rfind("CRIS::ADOUnloadAndParse", 0), 0u);
  }
  // Both strings held the names of the export before, so the failed calls must have emptied them.
  EXPECT_EQ(load + ini, "");
  EXPECT_TRUE(std::filesystem::is_empty(work2));
}

}  // namespace
}  // namespace qm
