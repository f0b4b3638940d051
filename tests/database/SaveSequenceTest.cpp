/*
 * Takes one project schema through a complete save: unload to a backup dump, import into an Access
 * database, edits there, a new dump from the edited tables, and the load back into the schema.
 * Each step works on what the previous one produced, so the order is fixed. SchemaTable and
 * AccessTable turn both sides into the same text form, which lets whole tables be compared at
 * once. The regional settings use a decimal comma throughout, so a number that picked up the
 * user's format would show as a difference.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sstream>

#include "core/RegistryModule.h"
#include "database/CRIS.h"
#include "database/DB_BASE.h"
#include "platform/ado/Recordset.h"
#include "platform/fs/Path.h"
#include "platform/runtime/Text.h"
#include "tests/database/RisFixture.h"
#include "tests/support/TestEnv.h"

namespace qm {
namespace {

namespace sfs = std::filesystem;
using Names = std::vector<std::string>;

const std::string kIntl = "Control Panel\\International";
// All three tables are backed up, imported and compared, but only the last two are edited and
// loaded back.
const Names kClashTables = {"pdtable_131", "pdtable_132", "pdtable_135"};

std::string Win(const sfs::path& p) { return fs::ToWindowsPath(p); }

// Uses the stream's default format, so a double 12.0 gives "12" and -0.25 stays "-0.25", whichever
// database it came from.
std::string Num(double d) {
  std::ostringstream s;
  s << d;
  return s.str();
}

// The columns and rows (ordered by the first column) of a table, values typed: "~" for NULL,
// numbers in one form on both sides.
Names SchemaTable(const std::string& schema, const std::string& table) {
  // The first entry is the line of column names, so data rows start at index 1. If the table
  // cannot be read the list has no heading either, and so cannot equal the result of AccessTable.
  Names out;
  sqlite3* db = nullptr;
  sqlite3_open_v2((test::SiteDir() / "ris" / "schemas" / (schema + ".db")).c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, ("SELECT * FROM " + table + " ORDER BY 1").c_str(), -1, &st, nullptr) == SQLITE_OK) {
    std::string head;
    for (int i = 0; i < sqlite3_column_count(st); ++i) head += (i ? "|" : "") + std::string(sqlite3_column_name(st, i));
    out.push_back(head);
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::string r;
      for (int i = 0; i < sqlite3_column_count(st); ++i) {
        r += i ? "|" : "";
        // SQLite keeps a type with each value and not just with the column, so the type is asked
        // for anew in every row.
        switch (sqlite3_column_type(st, i)) {
          case SQLITE_NULL: r += "~"; break;
          case SQLITE_INTEGER: r += std::to_string(sqlite3_column_int64(st, i)); break;
          case SQLITE_FLOAT: r += Num(sqlite3_column_double(st, i)); break;
          default: r += reinterpret_cast<const char*>(sqlite3_column_text(st, i));
        }
      }
      out.push_back(r);
    }
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out;
}

// Counterpart of SchemaTable for the merge database. The layout must stay the same in both, since
// the test compares their results directly.
Names AccessTable(const std::string& mdb, const std::string& table) {
  Names out;
  ConnectionPtr conn = Connect2MDB(mdb, "");
  RecordsetPtr rs = MDBRead("SELECT * FROM [" + table + "] ORDER BY 1", conn, ado::adLockReadOnly, true);
  std::string head;
  for (size_t i = 0; i < rs->FieldCount(); ++i) head += (i ? "|" : "") + rs->Fields(i).Name();
  out.push_back(head);
  // In ADO, moving to the first record of an empty recordset is an error, so the count is checked
  // first.
  if (rs->RecordCount() > 0)
    for (rs->MoveFirst(); !rs->Eof(); rs->MoveNext()) {
      std::string r;
      for (size_t i = 0; i < rs->FieldCount(); ++i) {
        ado::Variant v = rs->Value(i);
        r += i ? "|" : "";
        // NULL has to be tested before the kind. Doubles go through Num, as in SchemaTable, and
        // everything else uses its own text form.
        if (v.IsNull()) r += "~";
        else if (v.GetKind() == ado::Variant::Kind::Double) r += Num(v.RawDouble());
        else r += v.ToText();
      }
      out.push_back(r);
    }
  CloseMDBConnection(conn, false);
  return out;
}

void AccessWrite(const std::string& mdb, const std::string& sql) {
  ConnectionPtr conn = Connect2MDB(mdb, "");
  int32_t affected = 0;
  MDBWrite(sql, conn, affected);
  CloseMDBConnection(conn, false);
  // Each edit is meant to hit exactly one row; a condition that matched nothing would otherwise
  // leave the later comparisons without meaning.
  EXPECT_EQ(affected, 1) << sql;
}

// Gives an empty text when the value is not held as a string.
std::string RegText(const char* name) {
  RegValue v = GetRegValue(HKEY_CURRENT_USER, kIntl, name, "", true);
  const std::string* s = std::get_if<std::string>(&v);
  return s ? *s : "";
}

// Saving reviews back to PDS, step by step as the clash store runs it, on a seeded project schema
// with a view, indexes and grants. The user's decimal symbol is "," throughout.
TEST(SaveSequence, AccessChangesReachTheSchemaExactly) {
  risfix::Env env;
  // Set before the CRIS object exists, so that it meets the comma from the start.
  SetRegValue(HKEY_CURRENT_USER, kIntl, "sDecimal", std::string_view(","));
  SetRegValue(HKEY_CURRENT_USER, kIntl, "sThousand", std::string_view("."));
  CRIS c;
  if (c.IsRISSchemaExists("pd_77", true)) c.RISDropSchema({"pd_77"});
  risfix::CreateSchemas(c, {"pd_77"});
  // The seed mixes what a dump can easily damage: doubled quotes, NULLs, negative and whole
  // numbers in a double column, and a note that reads like a schema line.
  c.DBWrite("pd_77",
            "CREATE TABLE pdtable_131 (project_no int, description char(30));\r\n"
            "INSERT INTO pdtable_131 VALUES (77, 'Unit ''77'' north');\r\n"
            "CREATE TABLE pdtable_132 (clash_id int, status smallint, approved_by char(20), note char(40), "
            "dist double);\r\n"
            "INSERT INTO pdtable_132 VALUES (1, 0, NULL, 'pipe vs. beam', 1.5);\r\n"
            "INSERT INTO pdtable_132 VALUES (2, 1, 'jdoe', 'default schema pd_1', -0.25);\r\n"
            "INSERT INTO pdtable_132 VALUES (3, 0, NULL, NULL, 12);\r\n"
            "CREATE TABLE pdtable_135 (clash_id int, rev_no smallint, reviewer char(12), remark char(60));\r\n"
            "INSERT INTO pdtable_135 VALUES (1, 1, 'jdoe', 'looks fine');\r\n"
            "INSERT INTO pdtable_135 VALUES (2, 1, 'asmith', 'reroute the line');\r\n"
            "CREATE VIEW v_open AS SELECT clash_id FROM pdtable_132 WHERE status = 0;\r\n"
            "CREATE UNIQUE INDEX updtable_132 ON pdtable_132 (clash_id);\r\n"
            "CREATE UNIQUE INDEX updtable_135 ON pdtable_135 (clash_id);\r\n"
            "GRANT select, insert, delete, update ON pdtable_132 TO PUBLIC;");
  sfs::path dir = test::MakeScratchDir("save");
  const std::string backup = Win(dir / "2024-05-06_101500_77_clashes_backup.dmp");
  const std::string load = Win(dir / "2024-05-06_101502_77_clashes_load.dmp");
  const std::string log = Win(dir / "load.log");
  const std::string mdb = Win(dir / "merge.mdb");

  // Backup with the schema line rewritten, views, indexes and grants.
  c.RISUnload(backup, "pd_77", kClashTables, std::nullopt, "", 1, true, true);
  std::string dump = test::ReadFile(dir / "2024-05-06_101500_77_clashes_backup.dmp");
  EXPECT_EQ(dump.rfind("default schema pd_77\r\n", 0), 0u) << dump.substr(0, 80);
  // The dump is searched in lower case, so the case in which the unload writes its keywords does
  // not matter.
  std::string lower = LCase(dump);
  for (const char* line :
       {"\r\ncreate view v_open ", "\r\ncreate unique index updtable_132 ", "\r\ncreate unique index updtable_135 ",
        "\r\ngrant select, insert, delete, update on "
        "pdtable_132 to public\r\n",
        " jdoe                 default schema pd_1 "})  // a row that looks like a schema line stays
    EXPECT_NE(lower.find(line), std::string::npos) << line << dump;
  // The note "default schema pd_1" lies in pdtable_132, ahead of pdtable_135. That the last entry
  // still carries pd_77 shows that the row was not taken for a change of schema.
  EXPECT_EQ(c.RISDumpGetTables(backup), (Names{"pd_77|pdtable_131", "pd_77|pdtable_132", "pd_77|pdtable_135"}));

  // Each table from the backup into the merge database.
  ASSERT_TRUE(CreateMDB(mdb, 5, "", false));
  for (const std::string& t : kClashTables) c.RISDumpImport2Access(backup, "pd_77", "SELECT * FROM " + t + ";", mdb);
  // Checked before any edit, so that a difference found later must come from the merge or the load
  // and not from the import.
  for (const std::string& t : kClashTables) EXPECT_EQ(AccessTable(mdb, t), SchemaTable("pd_77", t)) << t;

  // The review merged in Access: a text with quotes, NULLs, a new row, a removed row.
  AccessWrite(mdb, "UPDATE pdtable_132 SET status = 1, approved_by = 'O''Hara' WHERE clash_id = 1");
  AccessWrite(mdb, "UPDATE pdtable_132 SET note = NULL, dist = NULL WHERE clash_id = 2");
  // The name is given as UTF-8 bytes, to follow a character outside ASCII all the way into the
  // schema.
  AccessWrite(mdb, "INSERT INTO pdtable_135 VALUES (3, 2, 'Zo\xC3\xAB', 'it''s ''fine'' now')");
  // With clash 3 added and clash 2 removed, pdtable_135 holds two rows again, but not the same
  // two.
  AccessWrite(mdb, "DELETE FROM pdtable_135 WHERE clash_id = 2");

  c.RISDumpCreate(load, "pd_77", mdb, {"pdtable_132", "pdtable_135"}, std::nullopt, false);
  std::string written = test::ReadFile(dir / "2024-05-06_101502_77_clashes_load.dmp");
  // The quote in the name is doubled for the dump, and 1.5 is written with a point although the
  // decimal symbol is a comma.
  EXPECT_NE(written.find("1 1 'O''Hara' 'pipe vs. beam' 1.5 \r\n"), std::string::npos) << written;

  // Mode 0 clears the tables before loading; without that the row deleted in Access would survive
  // in the schema.
  c.RISLoad(load, std::nullopt, 0, "", log);
  std::string loaded = test::ReadFile(dir / "load.log");
  EXPECT_NE(loaded.find("pdtable_132: 3 row(s) loaded, 0 rejected"), std::string::npos) << loaded;
  EXPECT_NE(loaded.find("pdtable_135: 2 row(s) loaded, 0 rejected"), std::string::npos) << loaded;
  EXPECT_EQ(loaded.find("Begin of RIS bad file"), std::string::npos) << loaded;

  for (const char* t : {"pdtable_132", "pdtable_135"}) {
    RecordsetPtr rs = c.DBRead("pd_77", std::string("SELECT COUNT(*) FROM ") + t + ";", ado::adLockReadOnly);
    ConnectionPtr conn = Connect2MDB(mdb, "");
    RecordsetPtr access = MDBRead(std::string("SELECT COUNT(*) FROM ") + t, conn, ado::adLockReadOnly, true);
    // The count is read from the recordset only after this, so MDBRead has to hand back one that
    // still holds its rows once the connection is closed.
    CloseMDBConnection(conn, false);
    EXPECT_EQ(rs->Value(size_t{0}).ToLong(), access->Value(size_t{0}).ToLong()) << t;
  }
  c.RISClean("pd_77");

  // pdtable_131 was not part of the load and must still match the import.
  for (const std::string& t : kClashTables) EXPECT_EQ(SchemaTable("pd_77", t), AccessTable(mdb, t)) << t;
  EXPECT_EQ(SchemaTable("pd_77", "pdtable_132")[1], "1|1|O'Hara|pipe vs. beam|1.5");
  // Index 2 is the second data row: clash 3 follows clash 1 now that clash 2 is gone.
  EXPECT_EQ(SchemaTable("pd_77", "pdtable_135")[2], "3|2|Zo\xC3\xAB|it's 'fine' now");
  // What the load leaves alone: the view, the indexes and the grant.
  EXPECT_EQ(risfix::Rows("pd_77",
                         "SELECT count(*) FROM sqlite_master WHERE name IN "
                         "('v_open', 'updtable_132', 'updtable_135')"),
            Names{"3"});
  // The seed had two rows with status 0, clashes 1 and 3. The edit set clash 1 to 1, so the view
  // must now show one row, which proves that it reads the loaded data.
  EXPECT_EQ(risfix::Rows("pd_77", "SELECT count(*) FROM v_open"), Names{"1"});
  EXPECT_TRUE(risfix::FolderEmpty(c.GetTempDir()));
  // The steps may not leave the user's regional settings changed.
  EXPECT_EQ(RegText("sDecimal"), ",");
  EXPECT_EQ(RegText("sThousand"), ".");
}

}  // namespace
}  // namespace qm
