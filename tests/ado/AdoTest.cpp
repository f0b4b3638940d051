/*
 * Checks an ADO-like database layer from the translation of Jet SQL to SQLite up to connections,
 * recordsets, catalogues, text files, workbooks and scripted servers. The translation tests
 * compare SQL text; the others mostly build their own files, run statements through a Connection
 * and compare the rows flattened into one string, with fields parted by a bar, rows by a line
 * break and nulls written as NULL. Refusals are checked by error number, source or description
 * where the kind of error matters, otherwise only by the throw. Tests share no database, but the
 * global lock wait is changed by one of them and has to be put back there.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <xlsxwriter.h>
#include <zip.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/ado/JetSql.h"
#include "platform/ado/ServerStandIn.h"
#include "platform/ado/Session.h"
#include "platform/runtime/Error.h"
#include "tests/ado/AdoTestSupport.h"

namespace qm::ado::test {
namespace {

// Pins down precedence and literals as well as names. Power binds tighter than the minus sign, so
// -2 ^ 2 * 3 is -4 * 3; a chain of & becomes one qm_cat call whose arguments hold the tighter +.
// Dates read month first and turn into day numbers: 1 January 1970 is 25569, so #1/2/1970# is
// 25570. True is -1, and a division casts its left side because SQLite would divide two integers
// without a fraction.
TEST(JetTranslate, ExpressionsBecomeSqlite) {
  struct Case {
    const char* jet;
    const char* sqlite;
  } cases[] = {
      {"SELECT [a b] FROM [t]", "SELECT \"a b\" FROM \"t\""},
      {"SELECT \"it\"\"s\" & NULL FROM t", "SELECT qm_cat('it\"s', NULL) FROM \"t\""},
      {"SELECT a & b + 1 & c FROM t", "SELECT qm_cat(\"a\", (\"b\" + 1), \"c\") FROM \"t\""},
      {"SELECT -2 ^ 2 * 3 FROM t", "SELECT ((-power(2, 2)) * 3) FROM \"t\""},
      {"SELECT IIf(x = 1, 'a', 'b') FROM t", "SELECT (CASE WHEN \"x\" = 1 THEN 'a' ELSE 'b' END) FROM \"t\""},
      {"SELECT SWITCH(x = 1, 'a', x = 2, 'b') FROM t",
       "SELECT (CASE WHEN \"x\" = 1 THEN 'a' WHEN \"x\" = 2 THEN 'b' ELSE NULL END) FROM \"t\""},
      {"SELECT UCASE(a), LCASE(t!b) FROM t", "SELECT qm_ucase(\"a\"), qm_lcase(\"t\".\"b\") FROM \"t\""},
      {"SELECT * FROM t WHERE d > #1/2/1970# AND f = True", "SELECT * FROM \"t\" WHERE \"d\" > 25570.0 AND \"f\" = -1"},
      {"SELECT COUNT(*), t.* FROM t;", "SELECT COUNT(*), \"t\".* FROM \"t\""},
      {"DELETE * FROM [t] WHERE x Like 'a?#*'", "DELETE FROM \"t\" WHERE \"x\" LIKE 'a?#*'"},
      {"SELECT a / b FROM t", "SELECT (CAST(\"a\" AS REAL) / \"b\") FROM \"t\""},
  };
  for (auto& c : cases) EXPECT_EQ(jet::Translate(c.jet).sql, c.sqlite) << c.jet;
}

// The function table: optional arguments, defaults, the passed-on unknown names and the count checks.
TEST(JetTranslate, FunctionsFollowTheirTable) {
  // Mid without a length stays a two-argument substr, while Nz and Format have their missing
  // argument filled with an empty text. Max and Abs pass through with the spelling they came in.
  struct Case {
    const char* jet;
    const char* sqlite;
  } cases[] = {
      {"SELECT Mid(a, 2), MID(a, 2, 3) FROM t", "SELECT substr(\"a\", 2), substr(\"a\", 2, 3) FROM \"t\""},
      {"SELECT Nz(a), Nz(a, 0), Format(d) FROM t",
       "SELECT coalesce(\"a\", ''), coalesce(\"a\", 0), qm_format(\"d\", '') FROM \"t\""},
      {"SELECT Len(a), Val(a), Sgn(a) FROM t", "SELECT length(\"a\"), qm_val(\"a\"), sign(\"a\") FROM \"t\""},
      {"SELECT Trim(a), LTrim(a), RTrim(a) FROM t",
       "SELECT trim(\"a\", ' '), ltrim(\"a\", ' '), rtrim(\"a\", ' ') FROM \"t\""},
      {"SELECT IsNull(a), CInt(a), CSng(a), Fix(a), Now() FROM t",
       "SELECT (CASE WHEN \"a\" IS NULL THEN -1 ELSE 0 END), qm_clng(\"a\"), CAST(\"a\" AS REAL), qm_fix(\"a\"), "
       "qm_now() FROM \"t\""},
      {"SELECT Max(a), Abs(b) FROM t", "SELECT Max(\"a\"), Abs(\"b\") FROM \"t\""},
      // LEFT and RIGHT are join words too; followed by "(" they are the functions.
      {"SELECT Left(a, 1), RIGHT(a, 2) FROM t LEFT JOIN u ON t.k = u.k",
       "SELECT substr(\"a\", 1, 1), qm_right(\"a\", 2) FROM \"t\" LEFT JOIN \"u\" ON \"t\".\"k\" = \"u\".\"k\""},
      {"UPDATE t SET a = Left(b, 3) WHERE Right(b, 1) = 'x'",
       "UPDATE \"t\" SET \"a\" = substr(\"b\", 1, 3) WHERE qm_right(\"b\", 1) = 'x'"},
  };
  for (auto& c : cases) EXPECT_EQ(jet::Translate(c.jet).sql, c.sqlite) << c.jet;
  // Counts outside what a function takes: too few and too many for Mid, one too many for Now, an
  // IIf without its third part and a Switch whose condition has no value to go with it.
  for (const char* bad : {"SELECT Mid(a) FROM t", "SELECT Mid(a, 1, 2, 3) FROM t", "SELECT Now(1) FROM t",
                          "SELECT IIf(a, 1) FROM t", "SELECT Switch(a) FROM t"})
    EXPECT_THROW(jet::Translate(bad), Error) << bad;
}

// The target of SELECT INTO and its IN file leave the SQL and land in fields of the plan, so the
// remaining text is a plain query that SQLite can run.
TEST(JetTranslate, StatementFormsAndErrors) {
  auto p = jet::Translate("SELECT * INTO [x] IN 'C:\\r\\out.mdb' FROM [t] ORDER BY [a];");
  EXPECT_EQ(p.kind, jet::Plan::Kind::SelectInto);
  EXPECT_EQ(p.table, "x");
  EXPECT_EQ(p.externalFile, "C:\\r\\out.mdb");
  EXPECT_EQ(p.sql, "SELECT * FROM \"t\" ORDER BY \"a\"");
  // The COUNTER column takes SQLite's one primary key, as AUTOINCREMENT requires it. The key
  // declared on b therefore comes out as NOT NULL on the column plus a unique index in a statement
  // of its own.
  p = jet::Translate("CREATE TABLE t (a TEXT(21), b LONG, c COUNTER, d YESNO, e MEMO, CONSTRAINT K PRIMARY KEY (b))");
  EXPECT_EQ(p.sql,
            "CREATE TABLE \"t\" (\"a\" VARCHAR(21) COLLATE NOCASE, \"b\" INT NOT NULL, \"c\" INTEGER PRIMARY KEY "
            "AUTOINCREMENT, "
            "\"d\" BIT NOT NULL DEFAULT 0, \"e\" LONGTEXT COLLATE NOCASE)");
  // An ASSERT, because the next line reads element 0 and must not run on an empty list.
  ASSERT_EQ(p.follow.size(), 1u);
  EXPECT_EQ(p.follow[0], "CREATE UNIQUE INDEX \"pk:t.K\" ON \"t\" (\"b\")");
  for (const char* bad :
       {"SELECT a FROM t; SELECT b FROM t", "SELECT 'open FROM t", "CREATE TABLE t (a WIDGET)", "FROB x"}) {
    // A plain try block instead of EXPECT_THROW, so that the source and number of the error can be
    // looked at too. The inputs are a second statement after the semicolon, a text left open, an
    // unknown column type and an unknown verb.
    try {
      jet::Translate(bad);
      ADD_FAILURE() << bad;
    } catch (const Error& e) {
      EXPECT_EQ(e.Source(), kProviderSource);
      EXPECT_EQ(e.Number(), kErrSyntax) << bad;
    }
  }
}

TEST(Fields, TypesAndSizesFromDeclarations) {
  auto c = OpenDatabase(NewDatabase());
  Exec(c, "CREATE TABLE [t] (a TEXT(21), b LONG, c DOUBLE, d MEMO, e COUNTER, f YESNO, g DATETIME, h SHORT)");
  // The condition is never true, so no row can lend its types: what the fields report has to come
  // from the declarations alone.
  auto rs = c->Execute("SELECT * FROM [t] WHERE(1 = 0)");
  ASSERT_EQ(rs->FieldCount(), 8u);
  // Both arrays run in the order of the declared columns: a, a TEXT(21), is type 202 with size 21,
  // and h, a SHORT, is type 2 with size 2.
  const int types[] = {202, 3, 5, 203, 3, 11, 7, 2};
  const int sizes[] = {21, 4, 8, 536870910, 4, 2, 8, 2};
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(rs->Fields(i).Type(), types[i]) << i;
    EXPECT_EQ(rs->Fields(i).DefinedSize(), sizes[i]) << i;
  }
  EXPECT_TRUE(rs->Bof());
  EXPECT_TRUE(rs->Eof());
  EXPECT_EQ(rs->RecordCount(), 0);
  // a computed value set into a whole-number column reads back whole, as Jet stores it
  Exec(c, "INSERT INTO [t] (b, h) VALUES (1, 1)");
  // Fifty seconds are 50/86400 of a day, a fraction a double cannot hold exactly, so the product
  // may miss 50 by a little and needs rounding to read back as 50. The 2.5 lies halfway and goes
  // to the even neighbour, 2.
  Exec(c, "UPDATE [t] SET b = (#1/1/1970 0:00:50# - #1/1/1970#) * 3600 * 24, h = 2.5");
  EXPECT_EQ(Rows(c, "SELECT b, h FROM [t]"), "50|2");
  // an alias keeps its name even with parentheses in it; an expression without one is ExprNNNN
  auto named = c->Execute("SELECT b AS [Change (all)], Count(*) AS [n (all)], b + 1 FROM [t] GROUP BY b");
  EXPECT_EQ(named->Fields(0).Name(), "Change (all)");
  EXPECT_EQ(named->Fields(1).Name(), "n (all)");
  // The number follows the position of the field: index 2 gives Expr1002, although the two columns
  // before it carry aliases.
  EXPECT_EQ(named->Fields(2).Name(), "Expr1002");
}

TEST(Fields, NullIsNotEmptyText) {
  auto c = OpenDatabase(NewDatabase());
  Exec(c, "CREATE TABLE t (id LONG, s TEXT(10))");
  Exec(c, "INSERT INTO t VALUES (1, NULL)");
  Exec(c, "INSERT INTO t VALUES (2, '')");
  // The order by id fixes which row comes first: the null of row 1, then the empty text of row 2.
  auto rs = c->Execute("SELECT s FROM t ORDER BY id");
  EXPECT_TRUE(rs->Value(0).IsNull());
  rs->MoveNext();
  EXPECT_FALSE(rs->Value(0).IsNull());
  EXPECT_EQ(rs->Value(0).ToText(), "");
  rs->MoveNext();
  EXPECT_TRUE(rs->Eof());
  // The cursor now stands behind the last row, where reading a value has to raise an error instead
  // of handing back a null or the last row's text.
  try {
    rs->Value(0);
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), kErrNoCurrentRecord);
  }
}

TEST(Catalog, SeedSetsTheNextAutoNumber) {
  auto c = OpenDatabase(NewDatabase());
  Exec(c, "CREATE TABLE t (v LONG)");
  // The AutoNumber column is added to a table that already exists, and the property is then set as
  // "T" and "id", so this also covers name lookup without regard to case.
  Exec(c, "ALTER TABLE t ADD COLUMN ID COUNTER");
  Catalog cat;
  cat.SetActiveConnection(c);
  cat.SetColumnProperty("T", "id", "Seed", Variant(100));
  Exec(c, "INSERT INTO t (v) VALUES (1)");
  EXPECT_EQ(Rows(c, "SELECT ID FROM t"), "100");
  // Reading Seed gives the number the next row will get: 100 went to the row just inserted, which
  // leaves 101.
  EXPECT_EQ(cat.ColumnProperty("t", "ID", "Seed").ToLong(), 101);
  // not an AutoNumber column, and a seed the table already holds: both refused
  EXPECT_THROW(cat.SetColumnProperty("t", "v", "Seed", Variant(5)), Error);
  EXPECT_THROW(cat.SetColumnProperty("t", "ID", "Seed", Variant(50)), Error);
  // The refused seeds must leave the table with the one row it had.
  EXPECT_EQ(Rows(c, "SELECT COUNT(*) FROM t"), "1");
}

// Statements outside a transaction and CommitTrans commit in different ways; what each keeps must
// not depend on it, and a failed index inside a transaction leaves the transaction usable.
TEST(Transactions, CommittedRolledBackAndImplicitRowsAfterAReopen) {
  const std::string path = NewDatabase();
  auto c = OpenDatabase(path);
  Exec(c, "CREATE TABLE t (n LONG)");
  Exec(c, "INSERT INTO t VALUES (1)");
  // Row 2 goes through an explicit commit, row 3 through a rollback, and rows 1 and 4 commit by
  // themselves. Only 3 may be missing at the end.
  c->BeginTrans();
  Exec(c, "INSERT INTO t VALUES (2)");
  c->CommitTrans();
  c->BeginTrans();
  Exec(c, "INSERT INTO t VALUES (3)");
  c->RollbackTrans();
  Exec(c, "INSERT INTO t VALUES (4)");
  Exec(c, "CREATE INDEX n ON t (n)");
  c->BeginTrans();
  // The index name is taken, so this statement fails inside the open transaction. Row 5 is
  // inserted after it and must still be committed.
  EXPECT_THROW(Exec(c, "CREATE INDEX n ON t (n)"), Error);
  Exec(c, "INSERT INTO t VALUES (5)");
  c->CommitTrans();
  // Read through a second connection while the first is still open, so the rows must be in the
  // file by now and not only after Close.
  EXPECT_EQ(Rows(OpenDatabase(path), "SELECT n FROM t ORDER BY n"), "1\n2\n4\n5");
  c->Close();

  auto again = OpenDatabase(path);
  EXPECT_EQ(Rows(again, "SELECT n FROM t ORDER BY n"), "1\n2\n4\n5");
  Catalog cat;
  cat.SetActiveConnection(again);
  // One index: the first CREATE INDEX outlived the reopening, and the failed second one left
  // nothing behind.
  ASSERT_EQ(cat.Table("t").indexes.size(), 1u);
  EXPECT_EQ(cat.Table("t").indexes[0].name, "n");
}

// Table b is created before a, yet a is listed first: the list is sorted by name. It ignores case
// too, since by character code the capital M of MSysQmProperties would come before both.
TEST(Catalog, TablesColumnsAndIndexes) {
  auto c = OpenDatabase(NewDatabase());
  Exec(c, "CREATE TABLE b (z LONG, a TEXT(5), CONSTRAINT K PRIMARY KEY (z))");
  Exec(c, "CREATE TABLE a (x LONG)");
  Exec(c, "CREATE UNIQUE INDEX a ON b (a)");
  Catalog cat;
  cat.SetActiveConnection(c);
  auto tables = cat.Tables();
  std::vector<std::string> names;
  for (auto& t : tables) names.push_back(t.name + "/" + t.type);
  EXPECT_EQ(names, (std::vector<std::string>{"a/TABLE", "b/TABLE", "MSysQmProperties/SYSTEM TABLE"}));
  // Looked up as "B" though it was created as b. Columns keep their declared order, z before a,
  // and are not sorted as the tables are.
  auto b = cat.Table("B");
  ASSERT_EQ(b.columns.size(), 2u);
  EXPECT_EQ(b.columns[0].name, "z");
  EXPECT_EQ(b.columns[1].name, "a");
  ASSERT_EQ(b.indexes.size(), 2u);
  // The key is listed under its declared name K, without the "pk:" prefix and table name that the
  // translated index carries in SQLite.
  EXPECT_EQ(b.indexes[0].name, "K");
  EXPECT_TRUE(b.indexes[0].primaryKey);
  EXPECT_EQ(b.indexes[1].name, "a");
  EXPECT_TRUE(b.indexes[1].unique);
  EXPECT_FALSE(b.indexes[1].primaryKey);
  EXPECT_THROW(cat.Table("nope"), Error);
  // names that would leave their brackets are refused before any statement runs
  for (const char* bad : {"x] (a TEXT); DROP TABLE [b", "a.b", "", " lead"}) {
    CatalogTable t;
    t.name = bad;
    // The column itself is valid, so the refusal can only come from the table's name.
    t.columns.push_back({"c", adVarWChar, 10, false});
    EXPECT_THROW(cat.AppendTable(t), Error) << bad;
    CatalogIndex ix;
    ix.name = bad;
    ix.columns = {bad};
    EXPECT_THROW(cat.AppendIndex("b", ix), Error) << bad;
  }
  // One of the names above carries a DROP TABLE for b; finding b again shows that it never ran.
  EXPECT_NO_THROW(cat.Table("b"));
}

// The password holds a semicolon and a quote, characters with a meaning of their own in connection
// strings. The wrong ones are none at all, the same letters without the punctuation, and the same
// text in capitals, so the comparison has to respect case.
TEST(Connection, PasswordIsHonouredAndNeverStoredInClear) {
  std::string path = NewDatabase("s;e\"cret");
  auto ok = OpenDatabase(path, "s;e\"cret");
  EXPECT_EQ(ok->State(), adStateOpen);
  ok->Close();
  for (const char* wrong : {"", "secret", "S;E\"CRET"}) {
    try {
      OpenDatabase(path, wrong);
      ADD_FAILURE() << wrong;
    } catch (const Error& e) {
      EXPECT_EQ(e.Number(), kErrBadPassword);
      EXPECT_EQ(e.Source(), kProviderSource);
      EXPECT_EQ(e.Description(), "Not a valid password.");
    }
  }
  // Searches the raw bytes of the file, so a copy of the password in whatever table or page would
  // be found.
  EXPECT_EQ(qm::test::ReadFile(path).find("s;e\"cret"), std::string::npos);
}

TEST(Connection, APasswordHashOfAnotherRoundCountIsNotADatabaseOfOurs) {
  std::string path = NewDatabase("pw");
  sqlite3* db = nullptr;
  // Opened with SQLite directly, as the stored hash has to be altered behind the provider's back.
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  // Two billion rounds would hold the opening for minutes.
  ASSERT_EQ(sqlite3_exec(db,
                         "UPDATE MSysQmProperties SET value = replace(value, '$20000$', '$2000000000$') "
                         "WHERE name = 'PasswordHash'",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  // Counts the rows the WHERE matched, which shows that the hash row exists. It doesn't show that
  // the text was replaced; if it wasn't, the right password "pw" would open the file and fail the
  // loop below.
  EXPECT_EQ(sqlite3_changes(db), 1);
  sqlite3_close(db);
  // The right and the wrong password get the same error, and it is not the one for a bad password:
  // the round count is turned down before the password counts.
  for (const char* password : {"pw", "other"}) {
    try {
      OpenDatabase(path, password);
      ADD_FAILURE() << password;
    } catch (const Error& e) {
      EXPECT_EQ(e.Number(), kErrProvider);
      EXPECT_EQ(e.Description(), "'" + path + "' is not a valid database.");
    }
  }
}

// ALTER DATABASE PASSWORD as the saved copy of a working database gets its password: only on an
// exclusive connection, only with the old password.
TEST(Connection, PasswordSetOnAnExclusiveConnection) {
  std::string path = NewDatabase();
  auto shared = OpenDatabase(path);
  EXPECT_THROW(shared->Execute("ALTER DATABASE PASSWORD [pw1] NULL;"), Error);
  // Closed first, so that the exclusive open below doesn't meet another user of the file.
  shared->Close();
  auto c = std::make_shared<Connection>();
  c->SetMode(adModeShareExclusive);
  c->Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + path + ";", "", "", adOptionUnspecified);
  // The mode can be set only before Open; on an open connection even a change to a weaker mode is
  // refused.
  EXPECT_THROW(c->SetMode(adModeRead), Error);
  // The new password comes first and the old one second; NULL stands for a database that has none
  // yet.
  c->Execute("ALTER DATABASE PASSWORD [pw1] NULL;");
  try {
    c->Execute("ALTER DATABASE PASSWORD [pw2] [wrong];");
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), kErrBadPassword);
  }
  c->Close();
  // Opening without a password now fails and pw1 works, so the refused change to pw2 left the
  // stored password alone.
  EXPECT_THROW(OpenDatabase(path), Error);
  EXPECT_EQ(OpenDatabase(path, "pw1")->State(), adStateOpen);
}

// A statement's IN '<file>' reaches neither a file with a password nor a read-only one, and the
// refused file stays usable for the next statement.
TEST(Connection, ExternalDatabaseOfAStatement) {
  auto c = OpenDatabase(NewDatabase());
  Exec(c, "CREATE TABLE t (a LONG)");
  Exec(c, "INSERT INTO t VALUES (1)");
  std::string locked = NewDatabase("pw");
  std::string readOnly = NewDatabase();
  std::filesystem::permissions(readOnly, std::filesystem::perms::owner_write, std::filesystem::perm_options::remove);
  std::string free = NewDatabase();
  EXPECT_THROW(c->Execute("SELECT * INTO [x] IN '" + locked + "' FROM t"), Error);
  EXPECT_THROW(c->Execute("SELECT * INTO [x] IN '" + readOnly + "' FROM t"), Error);
  // Exec returns the number of rows copied. The same source connection serves this statement after
  // two refusals, so a failed target must not stay attached to it.
  EXPECT_EQ(Exec(c, "SELECT * INTO [x] IN '" + free + "' FROM t"), 1);
  EXPECT_EQ(Rows(OpenDatabase(free), "SELECT a FROM x"), "1");
}

// The provider's error when the database at `path` is opened, or named in a statement on `c`.
std::string Refusal(const ConnectionPtr& c, const std::string& path, bool viaStatement) {
  try {
    // Needs a table t on `c`; without it the statement could fail for the missing table instead of
    // for the file.
    if (viaStatement) c->Execute("SELECT * INTO [x] IN '" + path + "' FROM t");
    else OpenDatabase(path);
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), kErrProvider);
    return e.Description();
  }
  // Equals no description of the provider, so a database that opens by mistake fails the caller's
  // comparison with a readable value.
  return "<opened>";
}

// An empty file (SQLite would take it for a new database), a file SQLite cannot read and a database
// of another program are no database of ours: opened or named in a statement, none is used or changed.
TEST(Connection, AFileThatIsNoDatabaseOfOursIsNotAValidDatabase) {
  const auto dir = qm::test::MakeScratchDir("notours");
  const std::string empty = (dir / "empty.mdb").string(), text = (dir / "text.mdb").string(),
                    foreign = (dir / "foreign.mdb").string();
  qm::test::WriteFile(empty, "");
  qm::test::WriteFile(text, "not a database at all\n");
  sqlite3* db = nullptr;
  // A sound SQLite file with a table but without MSysQmProperties: being readable is not enough to
  // be accepted.
  ASSERT_EQ(sqlite3_open(foreign.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE user (domain TEXT, name TEXT)", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  auto c = OpenDatabase(NewDatabase());
  Exec(c, "CREATE TABLE t (a LONG)");
  for (const std::string& path : {empty, text, foreign}) {
    SCOPED_TRACE(path);
    // Taken before both attempts and compared after them, so a header or a table written into the
    // file on the way to the refusal would show. The comparison below is wrapped in EXPECT_TRUE,
    // which keeps the bytes of the file out of the failure message.
    const std::string before = qm::test::ReadFile(path);
    for (bool viaStatement : {false, true})
      EXPECT_EQ(Refusal(c, path, viaStatement), "'" + path + "' is not a valid database.");
    EXPECT_TRUE(qm::test::ReadFile(path) == before) << "changed";
  }
}

// A database another connection holds exclusively is in use, whether it is opened or named in a
// statement, after the lock wait.
TEST(Connection, ADatabaseHeldExclusivelyIsInUse) {
  const std::string path = NewDatabase();
  auto other = std::make_shared<Connection>();
  other->SetMode(adModeShareExclusive);
  other->Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + path + ";");
  // Shortens the wait for a lock, which both attempts below run into. It is a global, so it has to
  // go back to kLockWaitMs before other tests use it.
  gLockWaitMs = 100;
  auto c = OpenDatabase(NewDatabase());
  Exec(c, "CREATE TABLE t (a LONG)");
  for (bool viaStatement : {false, true})
    EXPECT_EQ(Refusal(c, path, viaStatement), "Could not use '" + path + "'; file already in use.");
  gLockWaitMs = kLockWaitMs;
  other->Close();
  // Once the holder has closed, the same path opens and its properties table still has its one
  // row.
  EXPECT_EQ(Rows(OpenDatabase(path), "SELECT COUNT(*) FROM MSysQmProperties"), "1");
}

TEST(Connection, ErrorsOfTheProvider) {
  auto c = OpenDatabase(NewDatabase());
  Exec(c, "CREATE TABLE t (a LONG, CONSTRAINT P PRIMARY KEY (a))");
  Exec(c, "INSERT INTO t VALUES (1)");
  // A missing table and an unknown column have numbers of their own. A duplicate key, a null in a
  // key column, a table that exists already and an insert into a column t doesn't have share the
  // provider's general number, so only the description tells them apart.
  struct Case {
    const char* sql;
    int32_t number;
  } cases[] = {
      {"SELECT * FROM missing", kErrNoSuchTable}, {"SELECT nope FROM t", kErrNoValue},
      {"INSERT INTO t VALUES (1)", kErrProvider}, {"INSERT INTO t (a) VALUES (NULL)", kErrProvider},
      {"CREATE TABLE t (b LONG)", kErrProvider},  {"INSERT INTO t SELECT 5 AS zz FROM t", kErrProvider},
  };
  for (auto& k : cases) {
    try {
      c->Execute(k.sql);
      ADD_FAILURE() << k.sql;
    } catch (const Error& e) {
      EXPECT_EQ(e.Number(), k.number) << k.sql << ": " << e.Description();
      EXPECT_EQ(e.Source(), kProviderSource);
    }
  }
  // SQLite's plain open call creates a file that isn't there; here a missing database has to be an
  // error. The text is searched and not compared whole, so the rest of the message may vary.
  try {
    OpenDatabase((qm::test::TempDir() / "none.mdb").string());
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_NE(e.Description().find("Could not find file"), std::string::npos);
  }
}

TEST(Connection, ReadOnlyFileRefusesWrites) {
  std::string path = NewDatabase();
  {
    auto c = OpenDatabase(path);
    Exec(c, "CREATE TABLE t (a LONG)");
  }
  std::filesystem::permissions(path, std::filesystem::perms::owner_write, std::filesystem::perm_options::remove);
  // Opening must still succeed: only the write below is refused, with its own error number.
  auto c = OpenDatabase(path);
  try {
    Exec(c, "INSERT INTO t VALUES (1)");
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), kErrReadOnly);
  }
}

// Gives each test a new database with four rows and an open client-side recordset over them. The
// ids follow the insertion order: 1 beta 2, 2 alpha 3.5, 3 Gamma NULL, 4 delta 1. Gamma has the
// only capital and the only null, so the tests can tell sorting without case and the treatment of
// nulls.
class RecordsetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    c = OpenDatabase(NewDatabase());
    Exec(c, "CREATE TABLE t (id COUNTER, name TEXT(20), n DOUBLE)");
    for (auto [name, n] : std::vector<std::pair<const char*, const char*>>{
             {"beta", "2"}, {"alpha", "3.5"}, {"Gamma", "NULL"}, {"delta", "1"}})
      Exec(c, std::string("INSERT INTO t (name, n) VALUES ('") + name + "', " + n + ")");
    rs = std::make_shared<Recordset>();
    rs->SetCursorLocation(adUseClient);
    rs->Open("SELECT * FROM t", c, adOpenStatic, adLockOptimistic);
  }
  // Walks the rows in the current sort and filter and leaves the cursor behind the last one, so a
  // test has to move again before it reads a value.
  std::string Names() {
    std::string s;
    for (rs->MoveFirst(); !rs->Eof(); rs->MoveNext()) s += rs->Value("name").ToText() + ",";
    return s;
  }
  ConnectionPtr c;
  RecordsetPtr rs;
};

TEST_F(RecordsetTest, FilterSortFindAndBookmarks) {
  EXPECT_EQ(rs->RecordCount(), 4);
  rs->SetSort("name DESC");
  // Case is ignored: by character code, descending, Gamma would come last, not first.
  EXPECT_EQ(Names(), "Gamma,delta,beta,alpha,");
  // beta (2) and alpha (3.5) pass by their number. Gamma has a null there and passes by its name
  // alone, as 'g%' matches without case; delta (1) fails both parts. The sort set before stays in
  // force under the filter.
  rs->SetFilter("n >= 2 OR name LIKE 'g%'");
  EXPECT_EQ(rs->RecordCount(), 3);
  EXPECT_EQ(Names(), "Gamma,beta,alpha,");
  rs->SetFilter("");
  rs->SetSort("");
  EXPECT_EQ(Names(), "beta,alpha,Gamma,delta,");
  rs->MoveFirst();
  rs->Find("name = 'delta'");
  ASSERT_FALSE(rs->Eof());
  auto mark = rs->GetBookmark();
  // A search without a hit runs to the end and leaves no current record, which is why the bookmark
  // is needed to get back to delta.
  rs->Find("name = 'nobody'");
  EXPECT_TRUE(rs->Eof());
  rs->SetBookmark(mark);
  EXPECT_EQ(rs->Value("id").ToLong(), 4);
  // Starts at delta, the fourth row, and goes back to beta, the first. A forward search from here
  // would not reach it.
  rs->Find("name = 'beta'", 0, adSearchBackward);
  EXPECT_EQ(rs->Value("name").ToText(), "beta");
  // An unknown column is refused, and the count after it shows that no half-set filter hides rows.
  EXPECT_THROW(rs->SetFilter("nope = 1"), Error);
  EXPECT_EQ(rs->RecordCount(), 4);
}

TEST_F(RecordsetTest, GetStringInBlocksAndDetach) {
  // Detached before the connection closes, so the reads below can only come from rows the
  // recordset holds itself.
  rs->SetActiveConnection(nullptr);
  c->Close();
  rs->MoveFirst();
  // Takes two rows and leaves the cursor on the third, so the next call goes on from there. That
  // one asks for five, gets the two that remain and ends behind the last row. The last argument is
  // the text written for a null.
  EXPECT_EQ(rs->GetString(2, "\t", "\r\n", ""), "1\tbeta\t2\r\n2\talpha\t3.5\r\n");
  EXPECT_EQ(rs->GetString(5, "\t", "\r\n", "<null>"), "3\tGamma\t<null>\r\n4\tdelta\t1\r\n");
  EXPECT_TRUE(rs->Eof());
}

TEST_F(RecordsetTest, AddNewUpdateDeleteAndRequery) {
  rs->AddNew();
  rs->Fields("name").SetValue(Variant("epsilon"));
  rs->Update();
  // The AutoNumber given by the database is readable in the new row right after Update, without a
  // requery.
  EXPECT_EQ(rs->Value("id").ToLong(), 5);
  rs->MoveFirst();
  // Setting a field on an existing row starts an edit of that row, and Update writes it; no AddNew
  // is involved.
  rs->Fields("n").SetValue(Variant(9.25));
  rs->Update();
  // The last row is the new epsilon, so one step back is delta with id 4, and that row is deleted.
  // The expected rows below jump from 3 to 5.
  rs->MoveLast();
  rs->MovePrevious();
  rs->Delete();
  EXPECT_EQ(Rows(c, "SELECT id, name, n FROM t ORDER BY id"), "1|beta|9.25\n2|alpha|3.5\n3|Gamma|NULL\n5|epsilon|NULL");
  // Deleted through the connection, past the recordset, which is then asked to run its query
  // again: ids 2, 3 and 5 remain.
  Exec(c, "DELETE * FROM t WHERE id = 1");
  rs->Requery();
  EXPECT_EQ(rs->RecordCount(), 3);
  // A recordset returned by Execute is read-only, unlike the one the fixture opens with optimistic
  // locking.
  auto ro = c->Execute("SELECT * FROM t");
  EXPECT_THROW(ro->AddNew(), Error);
}

// The words TRUE and FALSE in a criterion have to become the value a BIT column stores, in
// whatever case they are written, while the same word inside quotes stays text.
TEST(Recordset, YesNoCriteriaMatchTheStoredTrue) {
  auto c = OpenDatabase(NewDatabase());
  Exec(c, "CREATE TABLE p ([name] TEXT(20), [r0] BIT, [r1] BIT)");
  Exec(c, "INSERT INTO p VALUES ('a', FALSE, TRUE)");
  Exec(c, "INSERT INTO p VALUES ('b', TRUE, FALSE)");
  auto rs = std::make_shared<Recordset>();
  rs->Open("SELECT * FROM p", c, adOpenStatic, adLockOptimistic);
  rs->Find("r0 = TRUE");
  ASSERT_FALSE(rs->Eof());
  EXPECT_EQ(rs->Value("name").ToText(), "b");
  // Find goes forward from the current row, b, while the row wanted next, a, lies before it.
  rs->MoveFirst();
  // Holds the word both ways: True as a value to translate and 'true' as a text to leave alone.
  rs->Find("r1 = True AND name <> 'true'");
  ASSERT_FALSE(rs->Eof());
  EXPECT_EQ(rs->Value("name").ToText(), "a");
  rs->SetFilter("r1 = FALSE");
  EXPECT_EQ(rs->RecordCount(), 1);
  EXPECT_EQ(rs->Value("name").ToText(), "b");
  // Quoted texts keep the word.
  rs->SetFilter("name = 'TRUE'");
  EXPECT_EQ(rs->RecordCount(), 0);
}

TEST(Recordset, FabricatedFromAppendedFields) {
  Recordset rs;
  rs.SetCursorLocation(adUseClient);
  rs.AppendField("permission_name", adVarWChar, 255, -1);
  // Field names are compared without case, so this is a duplicate of the first. The list of fields
  // is also closed once the recordset is open, as the append after Open shows.
  EXPECT_THROW(rs.AppendField("Permission_Name", adVarWChar, 255), Error);
  // With no source and no connection, the appended fields alone are what is opened: an empty
  // recordset that takes rows.
  rs.Open("", nullptr, -1, -1, -1);
  EXPECT_EQ(rs.RecordCount(), 0);
  EXPECT_THROW(rs.AppendField("more", adInteger), Error);
  for (const char* name : {"Options", "Approval Filter", "administator mode"}) {
    rs.AddNew();
    rs.Fields("permission_name").SetValue(Variant(name));
    rs.Update();
  }
  EXPECT_EQ(rs.RecordCount(), 3);
  EXPECT_EQ(rs.Fields(0).Type(), adVarWChar);
  EXPECT_EQ(rs.Fields(0).DefinedSize(), 255);
  rs.SetSort(rs.Fields(0).Name());
  rs.MoveFirst();
  std::string order;
  for (; !rs.Eof(); rs.MoveNext()) order += rs.Value("permission_name").ToText() + ",";
  // Sorted without case: by character code, the lower-case "administator mode" would come last.
  EXPECT_EQ(order, "administator mode,Approval Filter,Options,");
  // Nothing to open from: no fields, no source, no connection.
  Recordset none;
  EXPECT_THROW(none.Open("", nullptr, -1, -1, -1), Error);
}

TEST(TextDriver, SchemaIniDescribesTheFile) {
  auto dir = qm::test::MakeScratchDir("txt");
  // Doubled quotes within an unenclosed field read as single ones, so the name becomes Pump "A".
  // The second row has an empty name and an empty date, which read as NULL.
  qm::test::WriteFile(dir / "data.txt", "12\tPump \"\"A\"\"\t1.5\t2004-03-03 14:05:09\r\n13\t\t-2\t\r\n");
  qm::test::WriteFile(dir / "fixed.dat", "AB  0012\r\nCDEF0340\r\n");
  qm::test::WriteFile(dir / "semi.csv", "x;y\r\n\"a;b\";7\r\n");
  qm::test::WriteFile(
      dir / "Schema.ini",
      "[data.txt]\r\nColNameHeader=False\r\nFormat=TabDelimited\r\nCharacterSet=ANSI\r\n"
      "Col1=id long\r\nCol2=name char width 240\r\nCol3=v double\r\nCol4=d date\r\n"
      "[fixed.dat]\r\nFormat=FixedLength\r\nColNameHeader=False\r\nCol1=code Char Width 4\r\nCol2=num Short Width 4\r\n"
      "[semi.csv]\r\nFormat=Delimited(;)\r\nColNameHeader=True\r\n");
  auto c = std::make_shared<Connection>();
  c->Open("Driver={Microsoft Text Driver (*.txt; *.csv)};DBQ=" + dir.string() + ";");
  // The table is named by its full path and used through its alias in the condition. Of the values
  // 1.5 and -2 only the first is above 0, which leaves one row.
  auto rs = c->Execute("SELECT * FROM " + (dir / "data.txt").string() + " AS [pdtable_132] WHERE pdtable_132.v > 0");
  ASSERT_EQ(rs->RecordCount(), 1);
  EXPECT_EQ(rs->Fields(0).Type(), adInteger);
  EXPECT_EQ(rs->Fields(1).DefinedSize(), 240);
  EXPECT_EQ(rs->Value("name").ToText(), "Pump \"A\"");
  EXPECT_EQ(rs->Value("v").ToDouble(), 1.5);
  EXPECT_EQ(rs->Value("d").ToText(), "3/3/2004 2:05:09 PM");
  // The # stands for the dot of the file name, which brackets could not otherwise hold as part of
  // a table name.
  EXPECT_EQ(Rows(c, "SELECT id, name, v FROM [data#txt] WHERE id = 13"), "13|NULL|-2");
  // Cut by width: "AB  0012" gives "AB  " and "0012", read as AB without its padding and as the
  // number 12.
  EXPECT_EQ(Rows(c, "SELECT code, num FROM fixed.dat"), "AB|12\nCDEF|340");
  // The first line of semi.csv supplies the column names, and the quotes keep the semicolon inside
  // the first value.
  EXPECT_EQ(Rows(c, "SELECT x, y FROM semi.csv"), "a;b|7");
  // a text table copied into a database file
  std::string mdb = NewDatabase();
  // Copies from a text source into a database file through a subquery; both rows count, including
  // the one with nulls.
  EXPECT_EQ(Exec(c, "SELECT * INTO [pdtable_132] IN '" + mdb + "' FROM (SELECT * FROM " + (dir / "data.txt").string() +
                        " AS [pdtable_132]);"),
            2);
  EXPECT_EQ(Rows(OpenDatabase(mdb), "SELECT id, v FROM pdtable_132"), "12|1.5\n13|-2");
}

// Whole-number columns: short integers as they stand, others through their double value rounded
// half to even, as every value of such a column is read.
TEST(TextDriver, IntegerFieldsTakeTheirRoundedNumber) {
  auto dir = qm::test::MakeScratchDir("inttxt");
  qm::test::WriteFile(dir / "n.txt",
                      "0012\r\n-7\r\n-0\r\n2.5\r\n3.5\r\n123456789012345\r\n9007199254740993\r\n1e3\r\n");
  qm::test::WriteFile(dir / "Schema.ini", "[n.txt]\r\nColNameHeader=False\r\nFormat=TabDelimited\r\nCol1=n long\r\n");
  auto c = std::make_shared<Connection>();
  c->Open("Driver={Microsoft Text Driver (*.txt; *.csv)};DBQ=" + dir.string() + ";");
  // 2.5 and 3.5 lie halfway and go to the even numbers 2 and 4. 123456789012345 fits a double
  // exactly; 9007199254740993 is 2^53 + 1, which a double cannot hold, and comes back as
  // 9007199254740992. -0 loses its sign.
  EXPECT_EQ(Rows(c, "SELECT n FROM n.txt"), "12\n-7\n0\n2\n4\n123456789012345\n9007199254740992\n1000");
}

// The text tables the RIS dumps give: code-1 delimited rows that end in a delimiter, fixed-width
// rows whose widths count ANSI bytes, and values that start with a doubled quote.
TEST(TextDriver, RisDumpTextTables) {
  auto dir = qm::test::MakeScratchDir("ristxt");
  qm::test::WriteFile(dir / "var.txt",
                      std::string("12\x01Pump \xe4\x01\x01\r\n") + "13\x01\"\"A\"\" side\x01-1.5\x01\r\n");
  // In ANSI the ü is one byte, so Müller and five blanks fill the width of 11 and the number
  // starts right after. Counted after conversion to UTF-8, where the ü takes two bytes, the
  // columns would shift by one.
  qm::test::WriteFile(dir / "fix.txt", std::string("M\xfcller     12   \r\nAB         7    \r\n"));
  qm::test::WriteFile(dir / "Schema.ini",
                      "[var.txt]\r\nColNameHeader=False\r\nFormat=Delimited(\x01)\r\nCharacterSet=ANSI\r\n"
                      "Col1=id long\r\nCol2=name char width 11\r\nCol3=v double\r\n"
                      "[fix.txt]\r\nColNameHeader=False\r\nFormat=FixedLength\r\nCharacterSet=ANSI\r\n"
                      "Col1=name char width 11\r\nCol2=n short width 5\r\n");
  auto c = std::make_shared<Connection>();
  c->Open("Driver={Microsoft Text Driver (*.txt; *.csv)};DBQ=" + dir.string() + ";");
  auto rs = c->Execute("SELECT * FROM " + (dir / "var.txt").string() + " AS [t]");
  // Each row ends in a delimiter, which closes the third field and must not open a fourth.
  EXPECT_EQ(rs->FieldCount(), 3u);
  EXPECT_EQ(rs->GetString(-1, "|", "\n", "NULL"), "12|Pump \xc3\xa4|NULL\n13|\"A\" side|-1.5\n");
  EXPECT_EQ(Rows(c, "SELECT name, n FROM fix.txt"), "M\xc3\xbcller|12\nAB|7");
}

// Fixed-width rows of a dump: a line break inside a value is data of its field, so the row runs on
// to the line ending in the length trailer; a short line without trailer stays one padded row.
TEST(TextDriver, FixedRowsWithLineBreaksInValues) {
  struct Case {
    const char* name;
    std::string data;
    const char* rows;
  };
  // Fields: id width 3, note width 11 (char(10)), flag width 2 (char(1)); the trailer follows.
  const Case cases[] = {
      {"CR LF inside", "1  ab\r\ncd     x #1,6,1\r\n2  plain      y #1,5,1\r\n", "1|ab\r\ncd|x\n2|plain|y"},
      {"lone LF, NULL", "1  ab\ncd        #1,5,-\n2  z            #1,1,-\n", "1|ab\ncd|NULL\n2|z|NULL"},
      {"two breaks, last row", "7  a\r\n\r\nb     q #1,6,1", "7|a\r\n\r\nb|q"},
      {"ends in a break", "1  end\r\n      x #1,5,1\r\n", "1|end\r\n|x"},
      {"short lines, no trailer", "1  ab\r\n2  cd\r\n3\r\n", "1|ab|NULL\n2|cd|NULL\n3|NULL|NULL"},
      {"break in the padding", "1  ab\r\n         #1,2,-\r\n", "1|ab|NULL\nNULL|      #1,2,|-"},
      {"trailer of other columns", "1  ab\r\ncd     x #1,6\r\n", "1|ab|NULL\nNULL|    x #1,6|NULL"},
  };
  for (const Case& k : cases) {
    auto dir = qm::test::MakeScratchDir("fixlb");
    qm::test::WriteFile(dir / "f.txt", k.data);
    qm::test::WriteFile(dir / "Schema.ini",
                        "[f.txt]\r\nColNameHeader=False\r\nFormat=FixedLength\r\nCharacterSet=ANSI\r\n"
                        "Col1=id long width 3\r\nCol2=note char width 11\r\nCol3=flag char width 2\r\n");
    auto c = std::make_shared<Connection>();
    c->Open("Driver={Microsoft Text Driver (*.txt; *.csv)};DBQ=" + dir.string() + ";");
    std::string got = c->Execute("SELECT id, note, flag FROM f.txt")->GetString(-1, "|", "\n", "NULL");
    // GetString ends the last row with a line break too, which the expected texts leave out. The
    // check is needed because pop_back on an empty string is undefined.
    if (!got.empty()) got.pop_back();
    EXPECT_EQ(got, k.rows) << k.name;
  }
}

// Quoted and empty fields of the delimited layouts; the fixed layout reads blanks as NULL.
TEST(TextDriver, EmptyFieldsQuotesAndEmptyTexts) {
  auto dir = qm::test::MakeScratchDir("quotes");
  qm::test::WriteFile(
      dir / "q.txt",
      "1;\"\";\r\n"                           // the empty text; an empty field
      "2;\";\"a;b\"\r\n"                      // one quote alone; enclosed with the delimiter inside
      "3;\"\"x\"\";\"two\r\nli\"\"nes\"\r\n"  // unenclosed, starting with a quote; enclosed over two lines
      "4;\"say \"\"hi\"\"\";\"open\r\n");     // never closed
  // Only the id is filled; the four blanks behind it are the whole of the second column.
  qm::test::WriteFile(dir / "f.txt", "5    \r\n");
  qm::test::WriteFile(
      dir / "Schema.ini",
      "[q.txt]\r\nColNameHeader=False\r\nFormat=Delimited(;)\r\nCol1=id long\r\nCol2=a char width 20\r\n"
      "Col3=b char width 20\r\n[f.txt]\r\nColNameHeader=False\r\nFormat=FixedLength\r\n"
      "Col1=id long width 1\r\nCol2=a char width 4\r\n");
  auto c = std::make_shared<Connection>();
  c->Open("Driver={Microsoft Text Driver (*.txt; *.csv)};DBQ=" + dir.string() + ";");
  // Two quotes with nothing between them are an empty text, while nothing between delimiters is
  // NULL. A lone quote and the one before "open" stay in the value because no closing quote
  // follows; the enclosed text keeps its line break and halves its doubled quotes.
  EXPECT_EQ(c->Execute("SELECT * FROM q.txt")->GetString(-1, "|", "\n", "NULL"),
            "1||NULL\n2|\"|a;b\n3|\"x\"|two\r\nli\"nes\n4|say \"hi\"|\"open\n");
  EXPECT_EQ(c->Execute("SELECT * FROM f.txt")->GetString(-1, "|", "\n", "NULL"), "5|NULL\n");
}

// Schema rowsets of a database file: tables, views and the engine's own tables; columns with their
// types; restrictions without case.
TEST(Connection, OpenSchemaOfADatabaseFile) {
  auto c = OpenDatabase(NewDatabase("pw"), "pw");
  Exec(c, "CREATE TABLE Proj (Clash_Id LONG, Status TEXT(20), x DOUBLE NOT NULL)");
  Exec(c, "CREATE TABLE alpha (a MEMO)");
  {
    // The view is added through a separate SQLite handle on the session's file, so the schema has
    // to be read from the file and not from what `c` itself created.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(c->Session()->file.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE VIEW v1 AS SELECT Status FROM Proj", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  auto all = c->OpenSchema(adSchemaTables);
  EXPECT_EQ(all->Fields(2).Name(), "TABLE_NAME");
  EXPECT_EQ(
      all->GetString(-1, "|", "\n", "NULL"),
      "NULL|NULL|alpha|TABLE\nNULL|NULL|MSysQmProperties|SYSTEM TABLE\nNULL|NULL|Proj|TABLE\nNULL|NULL|v1|VIEW\n");
  // Restrictions go by position: catalogue, schema, table, type. An empty Variant leaves its place
  // open. "table" matches TABLE in any case but only as a whole, so SYSTEM TABLE stays out.
  auto base = c->OpenSchema(adSchemaTables, {Variant(), Variant(), Variant(), Variant("table")});
  EXPECT_EQ(base->GetString(-1, "|", "\n", "NULL"), "NULL|NULL|alpha|TABLE\nNULL|NULL|Proj|TABLE\n");
  // A null restriction leaves its place open just as an empty one does.
  auto cols = c->OpenSchema(adSchemaColumns, {Variant(), Variant::Null(), Variant("PROJ")});
  ASSERT_EQ(cols->FieldCount(), 8u);
  EXPECT_EQ(cols->Fields(7).Name(), "CHARACTER_MAXIMUM_LENGTH");
  // After the names come the position, whether nulls are allowed, the type and the text length:
  // Status is second, nullable, 202 and 20 long, while x is declared NOT NULL and has no length.
  EXPECT_EQ(
      cols->GetString(-1, "|", "\n", "NULL"),
      "NULL|NULL|Proj|Clash_Id|1|True|3|NULL\nNULL|NULL|Proj|Status|2|True|202|20\nNULL|NULL|Proj|x|3|False|5|NULL\n");
  auto one = c->OpenSchema(adSchemaColumns, {Variant(), Variant(), Variant("proj"), Variant("status")});
  EXPECT_EQ(one->RecordCount(), 1);
  EXPECT_TRUE(c->OpenSchema(adSchemaColumns, {Variant(), Variant(), Variant("none")})->Eof());

  // Returns the error number of a call, or 0 when it succeeds, so that one comparison covers both.
  auto code = [&](int32_t rowset, std::vector<Variant> r) {
    try {
      c->OpenSchema(rowset, r);
    } catch (const Error& e) {
      return e.Number();
    }
    return 0;
  };
  EXPECT_EQ(code(27, {}), kErrNotSupported);
  // One restriction more than the four a table rowset takes.
  EXPECT_EQ(code(adSchemaTables, std::vector<Variant>(5)), kErrArguments);
  c->Close();
  EXPECT_EQ(code(adSchemaTables, {}), kErrObjectClosed);
}

// Server connections ask the server: the scripted server answers from its tables; a session
// without a catalogue refuses.
TEST(Connection, OpenSchemaOfAServer) {
  auto server = std::make_shared<ScriptedServer>(ScriptedServer::Dialect::SQLServer);
  ScopedServerProvider reg(ScriptedServer::kSQLServerDriver, server);
  server->AddTable({"dbo", "Clashes", "TABLE", {{"Clash_Id", adInteger, 4}, {"Note", adVarWChar, 300}}});
  server->AddTable({"dbo", "V1", "VIEW", {{"A", adInteger, 4}}});
  auto c = std::make_shared<Connection>();
  c->Open("Driver={SQL Server};Server=S;Database=d;Uid=u;Pwd=p;");
  // "DBO" finds the schema dbo, so case doesn't count in restrictions on a server either.
  EXPECT_EQ(c->OpenSchema(adSchemaTables, {Variant(), Variant("DBO"), Variant(), Variant("VIEW")})
                ->GetString(-1, "|", "\n", "NULL"),
            "NULL|dbo|V1|VIEW\n");
  EXPECT_EQ(
      c->OpenSchema(adSchemaColumns, {Variant(), Variant(), Variant("clashes")})->GetString(-1, "|", "\n", "NULL"),
      "NULL|dbo|Clashes|Clash_Id|1|True|3|NULL\nNULL|dbo|Clashes|Note|2|True|202|300\n");
  // The request reaches the server with its restrictions in their places: two left open, then the
  // table name as the caller wrote it.
  EXPECT_EQ(server->Statements().back(), "OPENSCHEMA 4, , , clashes");

  struct NoCatalogue : ServerProvider, ServerSession {
    std::shared_ptr<ServerSession> Open(std::string_view) override {
      // Provider and session are one object, which `plain` already owns. The deleter does nothing,
      // since a second owner would delete it twice. `plain` is declared before the connection and
      // so outlives it.
      return std::shared_ptr<ServerSession>(this, [](auto*) {});
    }
    bool Execute(std::string_view, int32_t, int64_t&, ServerRows&) override { return false; }
  };
  auto plain = std::make_shared<NoCatalogue>();
  ScopedServerProvider reg2("MSDAORA", plain);
  auto o = std::make_shared<Connection>();
  o->Open("Provider=MSDAORA.1;Data Source=X;User Id=u;Password=p;");
  try {
    o->OpenSchema(adSchemaTables);
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), kErrNotSupported);
  }
}

TEST(Spreadsheet, HeadingsOfTheFirstRow) {
  // The file has the old extension while the library writes the zipped XML format, so the reader
  // has to go by the content.
  auto path = qm::test::MakeScratchDir("xls") / "Report.XLS";
  lxw_workbook* wb = workbook_new(path.c_str());
  lxw_worksheet* ws = workbook_add_worksheet(wb, "Sheet1");
  worksheet_write_string(ws, 0, 0, "Clash ID", nullptr);
  worksheet_write_string(ws, 0, 1, "Status", nullptr);
  worksheet_write_string(ws, 0, 2, "Area", nullptr);
  worksheet_write_number(ws, 1, 0, 12, nullptr);
  worksheet_write_string(ws, 1, 1, "Approved", nullptr);
  // A second sheet without a single cell, which must not get in the way of opening the workbook.
  workbook_add_worksheet(wb, "Empty");
  ASSERT_EQ(workbook_close(wb), LXW_NO_ERROR);
  auto c = std::make_shared<Connection>();
  c->Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + path.string() +
          ";Extended Properties=\"Excel 8.0;HDR=YES\"");
  Catalog cat;
  cat.SetActiveConnection(c);
  // A worksheet shows up as a table under its name with a $ added. Its columns come from the first
  // row, Area included, though no cell lies below it.
  auto t = cat.Table("Sheet1$");
  ASSERT_EQ(t.columns.size(), 3u);
  EXPECT_EQ(t.columns[0].name, "Clash ID");
  EXPECT_EQ(t.columns[2].name, "Area");
  EXPECT_EQ(Rows(c, "SELECT [Clash ID], Status FROM [Sheet1$]"), "12|Approved");
}

// A workbook of the given worksheet XML (one sheet, "Sheet1").
std::string WriteWorkbook(const std::string& file, const std::string& sheetData) {
  auto path = (qm::test::MakeScratchDir("xlsraw") / file).string();
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  auto add = [&](const char* name, const std::string& text) {
    // libzip reads a buffer only when the archive is closed, after the temporary texts passed in
    // are gone. So the text is copied, and with the last argument set to 1 the library takes over
    // the copy and releases it with free, which is why it comes from malloc.
    char* copy = static_cast<char*>(std::malloc(text.size()));
    std::memcpy(copy, text.data(), text.size());
    zip_source_t* src = zip_source_buffer(z, copy, text.size(), 1);
    zip_file_add(z, name, src, ZIP_FL_OVERWRITE);
  };
  // The three parts a reader needs to get to the cells: the sheet's name with its relationship id,
  // the file that id points to, and the worksheet.
  add("xl/workbook.xml", "<workbook xmlns:r=\"r\"><sheets><sheet name=\"Sheet1\" r:id=\"rId1\"/></sheets></workbook>");
  add("xl/_rels/workbook.xml.rels",
      "<Relationships><Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/></Relationships>");
  add("xl/worksheets/sheet1.xml", "<worksheet><sheetData>" + sheetData + "</sheetData></worksheet>");
  zip_close(z);
  return path;
}

ConnectionPtr OpenWorkbook(const std::string& path) {
  auto c = std::make_shared<Connection>();
  c->Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + path + ";Extended Properties=\"Excel 8.0;HDR=YES\"");
  return c;
}

TEST(Spreadsheet, TextsOfBlanksAreKept) {
  auto path = qm::test::MakeScratchDir("xls") / "Blanks.xls";
  lxw_workbook* wb = workbook_new(path.c_str());
  lxw_worksheet* ws = workbook_add_worksheet(wb, "Sheet1");
  worksheet_write_string(ws, 0, 0, "Text", nullptr);
  worksheet_write_string(ws, 1, 0, "   ", nullptr);
  worksheet_write_string(ws, 2, 0, " a ", nullptr);
  ASSERT_EQ(workbook_close(wb), LXW_NO_ERROR);
  // The brackets put around each value in the query show the blanks at both ends, which a trimmed
  // text would have lost.
  EXPECT_EQ(Rows(OpenWorkbook(path.string()), "SELECT '[' & Text & ']' FROM [Sheet1$]"), "[   ]\n[ a ]");
}

TEST(Spreadsheet, ReferencesPastTheLastColumnAreNotAWorkbook) {
  // XFD is the last column; ZZZZZ would be twelve million columns, seven letters overflow.
  for (const char* ref : {"XFE1", "ZZZZZ1", "ZZZZZZZ1", "AAAAAAAAAAAAAAAAAAAAA1"}) {
    std::string path = WriteWorkbook("Far.xls", std::string("<row><c r=\"") + ref + "\" t=\"str\"><v>x</v></c></row>");
    try {
      OpenWorkbook(path);
      ADD_FAILURE() << ref;
    } catch (const Error& e) {
      EXPECT_EQ(e.Description(), "External table is not in the expected format ('Far.xls').") << ref;
    }
  }
}

TEST(Spreadsheet, EntriesClaimingSizesNoCompressionReachesAreRefused) {
  // Every entry of a small workbook claims a gigabyte: refused before anything is allocated.
  std::string path = WriteWorkbook("Claim.xls", "<row><c r=\"A1\" t=\"str\"><v>x</v></c></row>");
  std::string bytes = qm::test::ReadFile(path);
  // Overwrites four bytes at a fixed distance behind each place the signature occurs. The bytes
  // are 0x40000000 in little-endian order, 1 GiB; the string is given its length because it holds
  // zero bytes.
  auto patch = [&](const std::string& signature, size_t offset) {
    for (size_t at = bytes.find(signature); at != std::string::npos; at = bytes.find(signature, at + 1))
      bytes.replace(at + offset, 4, std::string("\x00\x00\x00\x40", 4));
  };
  patch(std::string("PK\x01\x02", 4), 24);  // central directory: uncompressed size
  // Changed in both headers, so that the claims agree and the entry isn't refused merely because
  // they differ.
  patch(std::string("PK\x03\x04", 4), 22);  // local header: uncompressed size
  qm::test::WriteFile(path, bytes);
  // With 256 MB of room left, as a loaded machine would have.
  const int failed = qm::test::RunInChildren(1, [&](int) {
    long pages = 0;
    // The first number in statm is the size of the address space in pages. Times the page size
    // plus 256 MB, it gives a limit that leaves room for normal work but not for one claimed
    // entry.
    std::ifstream("/proc/self/statm") >> pages;
    const rlim_t room = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (rlim_t{256} << 20);
    rlimit lim{room, room};
    if (::setrlimit(RLIMIT_AS, &lim) != 0) return false;
    try {
      OpenWorkbook(path);
      return false;
    } catch (const Error& e) {
      // Only the format error counts. An allocation that fails under the limit throws something
      // else and ends in the branch below as a failure.
      return e.Description() == "External table is not in the expected format ('Claim.xls').";
    } catch (...) {
      return false;
    }
  });
  EXPECT_EQ(failed, 0);
}

TEST(Spreadsheet, SparseCellsAndRepeatedHeadings) {
  // Headings repeat (case ignored); cells are given out of order and with gaps.
  std::string path = WriteWorkbook("Heads.xls",
                                   "<row><c r=\"A1\" t=\"str\"><v>Name</v></c><c r=\"B1\" t=\"str\"><v>NAME</v></c>"
                                   "<c r=\"C1\" t=\"str\"><v>name</v></c></row>"
                                   "<row><c r=\"E2\"><v>5</v></c><c r=\"A2\" t=\"str\"><v>a</v></c></row>");
  auto c = OpenWorkbook(path);
  Catalog cat;
  cat.SetActiveConnection(c);
  auto t = cat.Table("Sheet1$");
  std::vector<std::string> names;
  for (const auto& col : t.columns) names.push_back(col.name);
  // A repeated heading keeps its own spelling and gets _2 or _3. D and E have no heading but exist
  // because a cell is given in E2, so they are named F4 and F5 after their position.
  EXPECT_EQ(names, (std::vector<std::string>{"Name", "NAME_2", "name_3", "F4", "F5"}));
  // E2 stands before A2 in the file; the values still land by their references, and the absent B2
  // reads as NULL.
  EXPECT_EQ(Rows(c, "SELECT Name, NAME_2, F5 FROM [Sheet1$]"), "a|NULL|5");
}

TEST(ConnectionEvents, WillExecuteTellsTheTextCursorAndLockOfEachCommandOnItsConnection) {
  auto c = OpenDatabase(NewDatabase());
  auto other = OpenDatabase(NewDatabase());
  std::vector<std::string> seen;
  // Collects what the handler is told. The table made on `other` must not appear, since a handler
  // belongs to one connection.
  c->SetWillExecute([&](std::string_view sql, int32_t cursor, int32_t lock) {
    seen.push_back(std::string(sql) + "|" + std::to_string(cursor) + "|" + std::to_string(lock));
  });
  Exec(c, "CREATE TABLE [t] (a LONG)");
  Exec(other, "CREATE TABLE [u] (a LONG)");
  auto rs = std::make_shared<Recordset>();
  // The doubled blank and the blank before the semicolon show that the handler gets the text as
  // the caller wrote it, not a translated or trimmed one.
  rs->Open("SELECT  a FROM [t] ;", c, adOpenStatic, adLockOptimistic, adCmdText);
  // An empty function takes the handler off, so the DELETE after it leaves no entry.
  c->SetWillExecute({});
  Exec(c, "DELETE * FROM [t]");
  EXPECT_EQ(seen, (std::vector<std::string>{"CREATE TABLE [t] (a LONG)|0|1", "SELECT  a FROM [t] ;|3|3"}));
}

}  // namespace
}  // namespace qm::ado::test
