#include <gtest/gtest.h>

#include <filesystem>

#include "core/Globals.h"
#include "core/RegistryModule.h"
#include "database/CRIS.h"
#include "database/DB_BASE.h"
#include "platform/ado/Recordset.h"
#include "platform/ado/ServerStandIn.h"
#include "platform/fs/Path.h"
#include "platform/runtime/Error.h"
#include "tests/database/RisFixture.h"
#include "tests/support/TestEnv.h"

namespace qm {
namespace {

namespace sfs = std::filesystem;
using namespace risfix;
using Names = std::vector<std::string>;

const std::string kIntl = "Control Panel\\International";

std::string RegText(const char* name) {
  RegValue v = GetRegValue(HKEY_CURRENT_USER, kIntl, name, "", true);
  const std::string* s = std::get_if<std::string>(&v);
  return s ? *s : "";
}

// A schema pd_e2e with the tables pdtable_133 (rows with NULLs, quotes, an empty text and a
// blank inside a value), pdtable_132 (three rows) and pdtable_135 (no rows). The user's
// separators are "," and "." so that a read that forgets to switch them back shows.
struct Seeded {
  Env env;
  CRIS c;
  Seeded() {
    SetRegValue(HKEY_CURRENT_USER, kIntl, "sDecimal", std::string_view(","));
    SetRegValue(HKEY_CURRENT_USER, kIntl, "sThousand", std::string_view("."));
    if (c.IsRISSchemaExists("pd_e2e", true)) c.RISDropSchema({"pd_e2e"});
    if (c.IsRISSchemaExists("pd_void", false)) c.RISDropSchema({"pd_void"});
    CreateSchemas(c, {"pd_e2e"});
    c.DBWrite("pd_e2e",
              "CREATE TABLE pdtable_133 (clash_id int, status smallint, note char(20), size double);\r\n"
              "INSERT INTO pdtable_133 VALUES (1, 0, 'O''Brien', 1.5);\r\n"
              "INSERT INTO pdtable_133 VALUES (2, NULL, 'say \"hi\" now', NULL);\r\n"
              "INSERT INTO pdtable_133 VALUES (3, 1, NULL, -2.25);\r\n"
              "INSERT INTO pdtable_133 VALUES (4, 1, '', 0);\r\n"
              "CREATE TABLE pdtable_132 (id int, name char(8));\r\n"
              "INSERT INTO pdtable_132 VALUES (1, 'a');\r\nINSERT INTO pdtable_132 VALUES (2, 'B');\r\n"
              "INSERT INTO pdtable_132 VALUES (3, 'c');\r\n"
              "CREATE TABLE pdtable_135 (id int);");
  }
  void ExpectSeparatorsKept() {
    EXPECT_EQ(RegText("sDecimal"), ",");
    EXPECT_EQ(RegText("sThousand"), ".");
  }
};

std::string NewMdb(const std::string& hint) {
  std::string path = (test::MakeScratchDir(hint) / "w.mdb").string();
  EXPECT_TRUE(CreateMDB(path, 5, "", false));
  return path;
}

// Every row of a recordset as "v1|v2|..." with NULL for a null value.
Names Dump(ado::RecordsetPtr rs) {
  Names out;
  if (rs->RecordCount() == 0) return out;
  for (rs->MoveFirst(); !rs->Eof(); rs->MoveNext()) {
    std::string row;
    for (size_t i = 0; i < rs->FieldCount(); ++i) {
      ado::Variant v = rs->Value(i);
      row += (i ? "|" : "") + (v.IsNull() ? std::string("NULL") : v.ToText());
    }
    out.push_back(row);
  }
  return out;
}

Names MdbRows(const std::string& mdb, const std::string& sql) {
  ConnectionPtr conn = Connect2MDB(mdb, "");
  Names rows = Dump(MDBRead(sql, conn, ado::adLockOptimistic, true));
  CloseMDBConnection(conn, false);
  return rows;
}

// Unloads are in the fixed layout, whose blank field the text driver reads as NULL: the empty
// text of row 4 comes back as NULL.
const Names k133 = {"1|0|O'Brien|1.5", "2|NULL|say \"hi\" now|NULL", "3|1|NULL|-2.25", "4|1|NULL|0"};

// A count is the schema's rows now, texts with quotes and line breaks counted once; a table the
// schema lacks fails and leaves no dump behind.
TEST(CRISRead, CountRowsCountsTheSchemasRows) {
  Seeded s;
  s.c.DBWrite("pd_e2e", "INSERT INTO pdtable_133 VALUES (5, 1, 'two\r\nlines ''x''', 3);");
  EXPECT_EQ(s.c.CountRows("pd_e2e", "pdtable_133"), 5);
  EXPECT_EQ(s.c.CountRows("pd_e2e", "pdtable_132"), 3);
  EXPECT_EQ(s.c.CountRows("pd_e2e", "pdtable_135"), 0);
  // Several tables in one unload, by the names as given.
  EXPECT_EQ(s.c.CountRows("pd_e2e", std::vector<std::string>{"PDtable_133", "pdtable_132", "pdtable_135"}),
            (std::map<std::string, int32_t>{{"PDtable_133", 5}, {"pdtable_132", 3}, {"pdtable_135", 0}}));
  EXPECT_THROW(s.c.CountRows("pd_e2e", std::vector<std::string>{"pdtable_132", "pdtable_999"}), Error);
  const auto before =
      std::distance(sfs::directory_iterator(fs::ToHostPath(s.c.GetTempDir())), sfs::directory_iterator());
  EXPECT_THROW(s.c.CountRows("pd_e2e", "pdtable_999"), Error);
  EXPECT_EQ(std::distance(sfs::directory_iterator(fs::ToHostPath(s.c.GetTempDir())), sfs::directory_iterator()),
            before);
}

TEST(CRISRead, ImportIntoAccessCopiesRowsNullsQuotesAndWidths) {
  Seeded s;
  std::string mdb = NewMdb("imp");
  s.c.DBImport2Access("pd_e2e", "SELECT * FROM pdtable_133;", mdb);
  EXPECT_EQ(MdbRows(mdb, "SELECT * FROM pdtable_133 ORDER BY clash_id"), k133);
  ConnectionPtr conn = Connect2MDB(mdb, "");
  ado::RecordsetPtr rs = MDBRead("SELECT note FROM pdtable_133", conn, ado::adLockOptimistic, true);
  // note char(20) holds at most 12 characters: the unload's field is its declared 20 wide, and
  // the text table adds one, as for a char(20) of a variable-layout dump.
  EXPECT_EQ(rs->Fields(size_t{0}).DefinedSize(), 21);
  CloseMDBConnection(conn, false);
  // Into an existing table under another name, a condition handed to the unload.
  s.c.DBImport2Access("pd_e2e", "SELECT * FROM pdtable_133 WHERE clash_id > 2", mdb, "pdtable_133", true);
  EXPECT_EQ(MdbRows(mdb, "SELECT clash_id FROM pdtable_133 ORDER BY clash_id"), (Names{"1", "2", "3", "3", "4", "4"}));
  s.c.DBImport2Access("pd_e2e", "SELECT id FROM pdtable_132 WHERE UCASE(name) = 'B';", mdb, "picked");
  EXPECT_EQ(MdbRows(mdb, "SELECT * FROM picked"), Names{"2"});
  EXPECT_TRUE(FolderEmpty(s.c.GetTempDir()));
  s.ExpectSeparatorsKept();

  // A missing database is refused before anything is unloaded; a target name that would end its
  // brackets is refused and the extraction's files go.
  try {
    s.c.DBImport2Access("pd_e2e", "SELECT * FROM pdtable_133", mdb + "x");
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.Description(), "Access database '%0%' not exists|||" + mdb + "x");
    EXPECT_EQ(e.Source(), "CRIS::DBImport2Access:1");
  }
  EXPECT_THROW(s.c.DBImport2Access("pd_e2e", "SELECT * FROM pdtable_133", mdb, "x] IN 'other"), Error);
  EXPECT_TRUE(FolderEmpty(s.c.GetTempDir()));
  s.ExpectSeparatorsKept();
}

TEST(CRISRead, DBReadOnRisReturnsDetachedRowsAndLeavesTheFolderEmpty) {
  Seeded s;
  ado::RecordsetPtr rs = s.c.DBRead("pd_e2e", "SELECT COUNT(*) FROM pdtable_132;", ado::adLockOptimistic);
  EXPECT_EQ(Dump(rs), Names{"3"});
  EXPECT_EQ(rs->ActiveConnection(), nullptr);
  EXPECT_TRUE(FolderEmpty(s.c.GetTempDir()));
  // A condition the unload cannot take: the whole table goes, the text driver filters.
  EXPECT_EQ(Dump(s.c.DBRead("pd_e2e", "select id from pdtable_132 where UCASE(name) = 'B' or name = \"c\" order by id",
                            ado::adLockOptimistic)),
            (Names{"2", "3"}));
  EXPECT_EQ(Dump(s.c.DBRead("pd_e2e", "SELECT * FROM pdtable_133 WHERE clash_id IN (2, 4) ORDER BY clash_id",
                            ado::adLockOptimistic)),
            (Names{k133[1], k133[3]}));
  rs = s.c.DBRead("pd_e2e", "SELECT * FROM pdtable_135", ado::adLockOptimistic);
  EXPECT_EQ(rs->RecordCount(), 0);
  EXPECT_TRUE(FolderEmpty(s.c.GetTempDir()));
  s.ExpectSeparatorsKept();

  struct Bad {
    std::string schema, sql, description, source;
  } bad[] = {
      {" ", "SELECT * FROM pdtable_132", "Schema name not defined", "CRIS::DBRead:2"},
      {"pd_e2e", " ", "SQL statement not defined", "CRIS::DBRead:2"},
      {"pd_e2e", " SELECT * FROM pdtable_132", "Only SELECT queries can be processed '%0%'| SELECT * FROM pdtable_132",
       "CRIS::DBRead:2"},
      {"pd_e2e", "DELETE FROM pdtable_132", "", "CRIS::DBRead:2"},
      {"pd_e2e", "SELECT * FROM nosuch", "", "CRIS::DBRead:3: CRIS::Extract2File:4: CRIS::RISUnload:9"},
      {"pd_e2e", "SELECT nosuch FROM pdtable_132", "", "CRIS::DBRead:7"},
      {"pd_e2e", "SELECT * FROM pdtable_132; DROP TABLE x", "",
       "CRIS::DBRead:3: CRIS::Extract2File:4: CRIS::RISUnload:1"},
  };
  for (const Bad& b : bad) {
    try {
      s.c.DBRead(b.schema, b.sql, ado::adLockOptimistic);
      ADD_FAILURE() << b.sql;
    } catch (const Error& e) {
      EXPECT_EQ(e.Source().rfind(b.source, 0), 0u) << b.sql << ": " << e.Source();
      if (!b.description.empty()) {
        std::string d = b.description;
        if (size_t p = d.find("'|"); p != std::string::npos) d.replace(p, 2, "'|||");
        EXPECT_EQ(e.Description(), d);
      }
    }
    EXPECT_TRUE(FolderEmpty(s.c.GetTempDir())) << b.sql;
    s.ExpectSeparatorsKept();
  }
  EXPECT_EQ(Rows("pd_e2e", "SELECT count(*) FROM pdtable_132"), Names{"3"});
}

TEST(CRISRead, CatalogueIsReadOnceAndCachedWithoutCase) {
  Seeded s;
  EXPECT_EQ(s.c.DBGetTables("pd_e2e", false), (Names{"pdtable_133", "pdtable_132", "pdtable_135"}));
  EXPECT_EQ(s.c.DBGetCols("pd_e2e", "pdtable_132", true, false), (Names{"id int", "name char(8)"}));
  EXPECT_EQ(s.c.DBGetCols("pd_e2e", "pdtable_132", false, false), (Names{"id", "name"}));
  EXPECT_TRUE(FolderEmpty(s.c.GetTempDir()));
  // Without the tool the cached answers still come, whatever the case of the names.
  sfs::path link = fs::ToHostPath("C:\\RIS\\BIN\\risunlod");
  sfs::rename(link, link.string() + "_off");
  EXPECT_TRUE(s.c.IsTableExists("PD_E2E", "PDTABLE_135", false));
  EXPECT_FALSE(s.c.IsTableExists("pd_e2e", "pdtable_13", false));
  EXPECT_FALSE(s.c.IsTableExists("pd_e2e", " pdtable_135", false));
  EXPECT_TRUE(s.c.IsColumnExists("pd_e2e", "PDTABLE_132", "NAME", false));
  EXPECT_FALSE(s.c.IsColumnExists("pd_e2e", "pdtable_132", "nam", false));
  try {
    s.c.DBGetTables("pd_e2e", true);
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.Source().rfind("CRIS::RISGetTables", 0), 0u) << e.Source();
  }
  EXPECT_TRUE(s.c.IsTableExists("pd_e2e", "pdtable_133", false)) << "a failed refresh keeps the old list";
  sfs::rename(link.string() + "_off", link);

  // Refresh sees a new table; a schema without tables is cached as empty.
  s.c.DBWrite("pd_e2e", "CREATE TABLE pdtable_999 (x int);");
  EXPECT_FALSE(s.c.IsTableExists("pd_e2e", "pdtable_999", false));
  EXPECT_TRUE(s.c.IsTableExists("pd_e2e", "pdtable_999", true));
  CreateSchemas(s.c, {"pd_void"});
  EXPECT_TRUE(s.c.DBGetTables("pd_void", false).empty());
  sfs::rename(link, link.string() + "_off");
  EXPECT_TRUE(s.c.DBGetTables("PD_VOID", false).empty());
  sfs::rename(link.string() + "_off", link);

  // A table the schema lacks raises; names are checked before the tool runs.
  try {
    s.c.IsColumnExists("pd_e2e", "nosuch", "x", false);
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.Source().rfind("CRIS::IsColumnExists: CRIS::RISGetCols", 0), 0u) << e.Source();
    EXPECT_NE(e.Description().find("RIS_E_UNKNOWN_RELATION"), std::string::npos) << e.Description();
  }
  for (auto [schema, table] : {std::pair{" ", "t"}, {"pd_e2e x", "t"}, {"pd_e2e", "t; x"}})
    EXPECT_THROW(s.c.DBGetCols(schema, table, false, true), Error) << schema << table;
  EXPECT_THROW(s.c.DBGetTables("pd_e2e -o x", true), Error);
  EXPECT_TRUE(FolderEmpty(s.c.GetTempDir()));
}

TEST(CRISRead, UnloadWritesTheDumpOrNothing) {
  Seeded s;
  std::string dir = test::MakeScratchDir("unl").string() + "\\";
  std::string dump = dir + "b.dmp";
  s.c.RISUnload(dump, "pd_e2e", Names{"pdtable_132", "pdtable_133"}, Names{"id > 1"}, "pd_copy", 1, false, true);
  std::string text = test::ReadFile(fs::ToHostPath(dump));
  EXPECT_EQ(text.rfind("default schema pd_copy\r\n", 0), 0u) << text.substr(0, 60);
  EXPECT_NE(text.find("create table pdtable_133"), std::string::npos);
  // Read back through the dump: the condition held for the first table only.
  EXPECT_EQ(Dump(s.c.RISDumpRead(dump, "pd_copy", "SELECT id FROM pdtable_132 ORDER BY id")), (Names{"2", "3"}));
  EXPECT_EQ(Dump(s.c.RISDumpRead(dump, "pd_copy", "SELECT * FROM pdtable_133 ORDER BY clash_id")), k133);
  EXPECT_TRUE(FolderEmpty(s.c.GetTempDir()));
  s.ExpectSeparatorsKept();

  // Failures remove the destination, also one that was there before.
  struct Bad {
    std::string file, schema;
    Names tables, conditions;
    std::string newSchema, source;
    std::string says = "";  // a part of the error's text
  } bad[] = {
      {dump, " ", {"pdtable_132"}, {}, "", "CRIS::RISUnload:1"},
      {dump, "pd_e2e", {"pdtable_132 view all"}, {}, "", "CRIS::RISUnload:1"},
      {dump, "pd_e2e", {"pdtable_132"}, {"id = 1 \" grant all"}, "", "CRIS::RISUnload:1"},
      {dump, "pd_e2e", {"pdtable_132"}, {"id = 1\r\ndrop"}, "", "CRIS::RISUnload:1"},
      {dump, "pd_e2e", {"pdtable_132"}, {}, "x\r\ncreate table y", "CRIS::RISUnload:1"},
      {dump, "pd_e2e", {"nosuch"}, {}, "", "CRIS::RISUnload:9"},
      {dump, "pd_e2e", {"pdtable_132"}, {"nosuch = 1"}, "", "CRIS::RISUnload:9"},
      {dir + "nodir\\b.dmp", "pd_e2e", {"pdtable_132"}, {}, "", "CRIS::RISUnload:2"},
      // A condition is one expression: no compound select, no second statement.
      {dump, "pd_e2e", {"pdtable_135"}, {"0 UNION SELECT 2"}, "", "CRIS::RISUnload:9", "must be one expression"},
      {dump, "pd_e2e", {"pdtable_135"}, {"0 UNION ALL SELECT 1"}, "", "CRIS::RISUnload:9", "must be one expression"},
      {dump,
       "pd_e2e",
       {"pdtable_135"},
       {"1; DELETE FROM pdtable_135"},
       "",
       "CRIS::RISUnload:9",
       "must be one expression"},
  };
  for (const Bad& b : bad) {
    test::WriteFile(fs::ToHostPath(dump), "old");
    try {
      s.c.RISUnload(b.file, b.schema, b.tables, b.conditions, b.newSchema);
      ADD_FAILURE() << b.schema << " " << b.tables[0];
    } catch (const Error& e) {
      EXPECT_EQ(e.Source(), b.source) << e.Description();
      EXPECT_NE(e.Description().find(b.says), std::string::npos) << e.Description();
    }
    if (b.file == dump) {
      EXPECT_FALSE(sfs::exists(fs::ToHostPath(dump))) << b.tables[0];
    }
    EXPECT_TRUE(FolderEmpty(s.c.GetTempDir()));
  }
  // A sub-select of constants only picks rows of the table.
  s.c.RISUnload(dump, "pd_e2e", Names{"pdtable_132"}, Names{"id IN (SELECT 1)"});
  EXPECT_EQ(Dump(s.c.RISDumpRead(dump, "pd_e2e", "SELECT id FROM pdtable_132 ORDER BY id")), (Names{"1"}));
  try {
    s.c.RISUnload("nobackslash.dmp", "pd_e2e");
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.Description(), "Directory: '%0%' not exists|||");
  }
  // Every table, the schema line untouched without a new name.
  s.c.RISUnload(dump, "pd_e2e");
  text = test::ReadFile(fs::ToHostPath(dump));
  EXPECT_EQ(text.rfind("create schema pd_e2e", 0), 0u);
  EXPECT_NE(text.find("create table pdtable_135"), std::string::npos);

  // Into the temporary folder the tool's dump is moved where no file has the name, else copied:
  // the same bytes either way, and nothing else left there.
  const sfs::path temp = fs::ToHostPath(s.c.GetTempDir() + "t.dmp");
  for (bool existing : {false, true}) {
    if (existing) test::WriteFile(temp, "old");
    s.c.RISUnload(s.c.GetTempDir() + "t.dmp", "pd_e2e");
    EXPECT_EQ(test::ReadFile(temp), text) << existing;
    sfs::remove(temp);
    EXPECT_TRUE(FolderEmpty(s.c.GetTempDir())) << existing;
  }
}

TEST(CRISRead, DumpReadsAndImportsTakeTheGivenDumpOnly) {
  Seeded s;
  std::string dir = test::MakeScratchDir("dmp").string() + "\\";
  std::string dump = dir + "all.dmp";
  s.c.RISUnload(dump, "pd_e2e", std::nullopt, std::nullopt, "", 1, true, true);
  std::string before = test::ReadFile(fs::ToHostPath(dump));
  s.c.DBWrite("pd_e2e", "DELETE FROM pdtable_132;");

  ado::RecordsetPtr rs = s.c.RISDumpRead(dump, "pd_e2e", "select * from pdtable_135");
  EXPECT_EQ(rs->State(), ado::adStateOpen);
  EXPECT_EQ(rs->RecordCount(), 0);
  EXPECT_EQ(rs->ActiveConnection(), nullptr);
  std::string mdb = NewMdb("dimp");
  s.c.RISDumpImport2Access(dump, "pd_e2e", "SELECT * FROM pdtable_132", mdb, "kept");
  EXPECT_EQ(MdbRows(mdb, "SELECT name FROM kept ORDER BY id"), (Names{"a", "B", "c"})) << "the dump, not the schema";
  EXPECT_EQ(test::ReadFile(fs::ToHostPath(dump)), before);

  for (const char* sql : {"UPDATE pdtable_132 SET id = 1", " SELECT * FROM pdtable_132"}) {
    try {
      s.c.RISDumpRead(dump, "pd_e2e", sql);
      ADD_FAILURE() << sql;
    } catch (const Error& e) {
      EXPECT_EQ(e.Description(), std::string("Only SELECT queries can be processed '%0%'|||") + sql);
      EXPECT_EQ(e.Source(), "CRIS::RISDumpRead:3");
    }
  }
  try {
    s.c.RISDumpRead(dump, "pd_e2e", "SELECT * FROM pdtable_999");
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.Source().rfind("CRIS::RISDumpRead:4: CRIS::Extract2File:5: CRIS::RISDumpParse", 0), 0u) << e.Source();
  }
  // A missing database fails only when the import runs, and still leaves nothing behind.
  EXPECT_THROW(s.c.RISDumpImport2Access(dump, "pd_e2e", "SELECT * FROM pdtable_132", dir + "none.mdb"), Error);
  EXPECT_TRUE(FolderEmpty(s.c.GetTempDir()));
  s.ExpectSeparatorsKept();
}

TEST(CRISRead, ExtractionRewritesTheStatementAndRefusesAWorkingFolderWithAPoint) {
  Seeded s;
  std::string sql = "SELECT id FROM pdtable_132 WHERE id = 2", load, ini, table;
  s.c.Extract2File("pd_e2e", sql, load, ini, &table);
  EXPECT_EQ(table, "pdtable_132");
  EXPECT_EQ(sql, "SELECT id FROM " + load + " AS [pdtable_132] WHERE id = 2");
  EXPECT_EQ(ini, s.c.GetTempDir() + "Schema.ini");
  EXPECT_EQ(test::ReadFile(fs::ToHostPath(load)).substr(0, 2), "2 ") << "only the matching row was unloaded";
  DeleteFileA(load, false);
  DeleteFileA(ini, false);
  EXPECT_TRUE(FolderEmpty(s.c.GetTempDir()));

  // A failing parse: outputs empty, statement unchanged, own dump gone.
  sql = "SELECT * FROM pdtable_132";
  std::string missing = s.c.GetTempDir() + "missing";
  EXPECT_THROW(s.c.Extract2File("pd_e2e", sql, load, ini, &table, false, missing), Error);
  EXPECT_EQ(load + ini + table, "");
  EXPECT_EQ(sql, "SELECT * FROM pdtable_132");
  EXPECT_TRUE(FolderEmpty(s.c.GetTempDir()));

  sfs::path dotted = test::TempDir() / "with.point";
  sfs::create_directories(dotted);
  std::string saved = gTempDir;
  gTempDir = dotted.string();
  CRIS other;
  try {
    other.Extract2File("pd_e2e", sql, load, ini);
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.Description().rfind("TEMP directory '%0%' is not correct.", 0), 0u);
    EXPECT_EQ(e.Source(), "CRIS::Extract2File:2");
  }
  gTempDir = saved;
}

// The server kinds read over their own connection; the text tables still come out of Extract2File.
TEST(CRISRead, ServerKindsReadOverTheirConnection) {
  using ado::ScriptedServer;
  auto ora = std::make_shared<ScriptedServer>(ScriptedServer::Dialect::Oracle);
  auto sql = std::make_shared<ScriptedServer>(ScriptedServer::Dialect::SQLServer);
  ado::ScopedServerProvider oraReg(ScriptedServer::kOracleProvider, ora);
  ado::ScopedServerProvider sqlReg(ScriptedServer::kSQLServerDriver, sql);
  sql->AllowTrusted(true);
  ado::ServerRows rows;
  rows.columns = {{"ID", ado::adInteger, 4}, {"NAME", ado::adVarWChar, 10}};
  rows.rows = {{ado::Variant(int64_t{1}), ado::Variant("a;b")}, {ado::Variant(int64_t{2}), ado::Variant::Null()}};
  ora->Answer("SELECT", rows);
  sql->Answer("SELECT", rows);
  ora->AddTable({"PD_1", "PDTABLE_132", "TABLE", {{"ID", ado::adInteger, 4}}});
  ora->AddTable({"PD_1", "RI01_T02", "TABLE", {}});

  CRIS c;
  c.SetUseOra("ORCL", "scott", "tiger");
  ado::RecordsetPtr rs = c.DBRead("", "SELECT id, name FROM t WHERE name = 'a;b';", ado::adLockOptimistic);
  EXPECT_EQ(Dump(rs), (Names{"1|a;b", "2|NULL"}));
  EXPECT_NE(rs->ActiveConnection(), nullptr);
  EXPECT_EQ(ora->Statements(), Names{"SELECT id, name FROM t WHERE name = 'a;b'"});
  EXPECT_THROW(c.DBRead("pd_1 x", "SELECT 1 FROM dual", ado::adLockOptimistic), Error);
  // The provider's unspecified error comes with the hint at the data access components.
  ora->Fail("SELECT broken", -2147467259, "Unspecified error");
  try {
    c.DBRead("", "SELECT broken FROM t", ado::adLockOptimistic);
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(e.Description(), "Unspecified error\r\nPlease correct install Microsoft Data Access Components (MDAC)");
    EXPECT_EQ(e.Source().rfind("CRIS::DBRead:7: ", 0), 0u) << e.Source();
  }
  EXPECT_EQ(c.DBGetTables("PD_1", false), Names{"pdtable_132"});
  EXPECT_TRUE(c.IsTableExists("pd_1", "PDTABLE_132", false));
  EXPECT_TRUE(c.IsColumnExists("PD_1", "PDTABLE_132", "Id", false));

  c.SetUseSQL("SRV", "pds", "", "");
  std::string stmt = "SELECT a, b FROM t WHERE c = 1 ORDER BY a", load, ini, table;
  c.Extract2File("pd_1", stmt, load, ini, &table);
  EXPECT_EQ(stmt, "SELECT * FROM " + load + " AS [t];");
  EXPECT_EQ(test::ReadFile(fs::ToHostPath(load)), "1\ta;b\r\n2\t\r\n");
  EXPECT_EQ(sql->Statements(),
            (Names{"REVERT", "EXECUTE AS LOGIN = 'pd_1'", "SELECT a, b FROM t WHERE c = 1 ORDER BY a"}));
  DeleteFileA(load, false);
  DeleteFileA(ini, false);
  // The import takes the server's rows through the text table.
  std::string mdb = NewMdb("srv");
  c.DBImport2Access("pd_1", "SELECT * FROM t", mdb);
  EXPECT_EQ(MdbRows(mdb, "SELECT * FROM t ORDER BY id"), (Names{"1|a;b", "2|NULL"}));
  EXPECT_TRUE(FolderEmpty(c.GetTempDir()));
}

// A text holding line breaks (CR LF, a lone LF, one at its end) stays inside its field of the
// fixed-layout unload: the import gives each row once, its text exactly.
TEST(CRISRead, ImportKeepsLineBreaksInsideTexts) {
  Env env;
  CRIS c;
  if (c.IsRISSchemaExists("pd_lb", true)) c.RISDropSchema({"pd_lb"});
  CreateSchemas(c, {"pd_lb"});
  c.DBWrite("pd_lb",
            "CREATE TABLE pdtable_135 (id int, review_comment char(100), flag char(1));\r\n"
            "INSERT INTO pdtable_135 VALUES (1, 'First line' || char(13, 10) || 'second line', 'a');\r\n"
            "INSERT INTO pdtable_135 VALUES (2, 'lone' || char(10) || 'feed', NULL);\r\n"
            "INSERT INTO pdtable_135 VALUES (3, 'plain', 'c');\r\n"
            "INSERT INTO pdtable_135 VALUES (4, 'ends' || char(13, 10), 'd');\r\n"
            "INSERT INTO pdtable_135 VALUES (5, NULL, NULL);");
  std::string mdb = NewMdb("lb");
  c.DBImport2Access("pd_lb", "SELECT * FROM pdtable_135;", mdb);
  EXPECT_EQ(MdbRows(mdb, "SELECT id, review_comment, flag FROM pdtable_135 ORDER BY id"),
            (Names{"1|First line\r\nsecond line|a", "2|lone\nfeed|NULL", "3|plain|c", "4|ends\r\n|d", "5|NULL|NULL"}));
  EXPECT_TRUE(FolderEmpty(c.GetTempDir()));
}

}  // namespace
}  // namespace qm
