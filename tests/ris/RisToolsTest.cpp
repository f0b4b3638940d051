/*
 * Runs the RIS command line tools as separate processes on schemas kept in a site directory, then
 * checks exit codes, printed text and stored rows. RunTool starts a program, Batch passes
 * statements through risbatch to build or change a schema, and Rows reads that schema's SQLite
 * file directly, independent of what a tool reported. A schema outlives the call that made it, and
 * a second create of the same name is refused; pd_k, pd_l and pd_m are each created by two tests,
 * so each of those tests needs a site without them when it starts. A faults file in the site makes
 * a tool fail, stop or pause on cue.
 */
#include <fcntl.h>
#include <sys/resource.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <csignal>

#include "platform/process/Process.h"
#include "platform/registry/Registry.h"
#include "platform/ris/Names.h"
#include "platform/ris/SchemaLoad.h"
#include "tests/support/TestEnv.h"

namespace sfs = std::filesystem;
using qm::test::ReadFile;
using qm::test::WriteFile;

namespace {

// Runs a tool with its console output appended to `console` (as the batch line's ">>" does).
int RunTool(const std::string& tool, const std::vector<std::string>& args, const sfs::path& console) {
  // O_APPEND lets several runs share one console file, so a check for a message can also match an
  // earlier run's text. Tests that reuse a name remove the file first or do not depend on what is
  // new in it.
  int fd = ::open(console.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  qm::process::StartInfo si;
  si.program = qm::test::BinDir() / tool;
  si.args = args;
  // Standard input is the null device, so a tool that reads it gets end of file instead of
  // waiting. Output and error output share one descriptor and so land in one file in the order
  // they are written.
  si.stdio = {qm::process::kNullDevice, fd, fd};
  qm::process::Pid pid = qm::process::Start(si);
  ::close(fd);
  return qm::process::Wait(pid);
}

// risbatch on the statements; returns its output file.
std::string Batch(const std::string& statements) {
  sfs::path dir = qm::test::MakeScratchDir("batch");
  WriteFile(dir / "in.txt", statements);
  int rc = RunTool("risbatch", {"-i", (dir / "in.txt").string(), "-o", (dir / "out.txt").string()}, dir / "console");
  std::string out = ReadFile(dir / "out.txt");
  // Exit code and output must agree: 0 exactly when the closing "risbatch: done." line is present,
  // 1 otherwise. Callers that only look for an error text therefore have the exit code checked
  // here as well.
  EXPECT_EQ(rc, out.find("risbatch: done.") != std::string::npos ? 0 : 1) << out;
  return out;
}

// "RIS Error:" is the text ErrorBox puts on the second line of its frame, so finding it means that
// a tool printed a box, whatever its exit code was.
bool HasErrorBox(const std::string& out) { return out.find("RIS Error:") != std::string::npos; }

// The rows of a query on a schema's database, one text per row ("|" between values, NULL as ~).
std::vector<std::string> Rows(const std::string& schema, const std::string& sql) {
  // A database that cannot be opened or a query that cannot be prepared gives an empty list, just
  // as a query without rows does. Comparing with expected rows tells these apart; testing for
  // emptiness does not.
  std::vector<std::string> out;
  sqlite3* db = nullptr;
  // Opened read-only so that a check can neither create a missing schema file nor change the one
  // under test.
  sqlite3_open_v2((qm::test::SiteDir() / "ris" / "schemas" / (schema + ".db")).c_str(), &db, SQLITE_OPEN_READONLY,
                  nullptr);
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::string r;
      for (int i = 0; i < sqlite3_column_count(st); ++i) {
        if (i) r += "|";
        // SQLite returns a null pointer for SQL NULL and keeps the text only until the next step,
        // so it is copied at once. NULL and empty text stay distinct: a row (2, NULL) becomes
        // "2|~", a row (2, '') becomes "2|".
        const unsigned char* v = sqlite3_column_text(st, i);
        r += v ? reinterpret_cast<const char*>(v) : "~";
      }
      out.push_back(r);
    }
  }
  // The statement has to be finalized first, because sqlite3_close refuses to close a connection
  // that still has one. Finalizing a null statement, as after a failed prepare, does nothing.
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out;
}

// Each row of t1 holds something a dump could lose: a doubled quote, NULL in two columns, a line
// break with a trailing blank, empty text as opposed to NULL, double quotes and an exponent. The
// second table, the index, the view and the grant give the other kinds of object something to
// carry.
const char* kSeed =
    "create schema pd_src;\r\n"
    "default schema pd_src;\r\n"
    "create table t1 (id int, name char(20), x double);\r\n"
    "insert into t1 values (1, 'O''Brien', 2.5);\r\n"
    "insert into t1 values (2, NULL, NULL);\r\n"
    "insert into t1 values (3, 'two\r\nlines ', -0.001);\r\n"
    "insert into t1 values (4, '', 7);\r\n"
    "insert into t1 values (5, 'a \"q\" b', 1e20);\r\n"
    "create table t2 (k smallint);\r\n"
    "insert into t2 values (9);\r\n"
    "create unique index ut1 on t1 (id);\r\n"
    "create view v1 as select id from t1;\r\n"
    "grant select on t1 to public;\r\n"
    "commit;\r\n"
    "quit;\r\n";

}  // namespace

TEST(RisTools, UnloadInBothLayoutsAndLoadIntoAnotherSchemaGivesIdenticalRows) {
  ASSERT_FALSE(HasErrorBox(Batch(kSeed)));
  // quote() keeps NULL, empty text and trailing blanks apart in the result, which plain column
  // text would blur. The order is fixed by id so that the comparison does not depend on the order
  // of storage.
  const std::string all = "SELECT id, quote(name), quote(x) FROM t1 ORDER BY id";
  std::vector<std::string> want = Rows("pd_src", all);
  // Without this count, a failed query would leave the expected list empty, and an equally empty
  // target would then compare as identical.
  ASSERT_EQ(want.size(), 5u);
  sfs::path dir = qm::test::MakeScratchDir("unload");
  int n = 0;
  // The empty word asks for the fixed layout and "var " for the variable one. Each pass loads into
  // its own new schema, pd_dst0 and then pd_dst1, so rows of the first pass cannot satisfy the
  // second.
  for (std::string var : {"", "var "}) {
    std::string target = "pd_dst" + std::to_string(n++);
    ASSERT_FALSE(HasErrorBox(Batch("create schema " + target + ";\r\nquit;\r\n")));
    WriteFile(dir / "request", "pd_src table with " + var + "data all view all index all grant all\r\n");
    sfs::path dump = dir / (target + ".dmp");
    EXPECT_EQ(RunTool("risunlod", {"-m", "w", "-o", dump.string(), "-f", (dir / "request").string()}, dir / "unl.out"),
              0);
    std::string d = ReadFile(dump);
    // rfind with start position 0 can match only at the very beginning, so this is a "starts with"
    // check. The dump names its source schema; the load below sends it elsewhere with -s.
    EXPECT_EQ(d.rfind("create schema pd_src\r\n", 0), 0u) << d;
    // Fixed fields as wide as the declared types (int 11, char(20) 20, double 24), not the data.
    EXPECT_NE(d.find(var.empty() ? "\r\nid 1 11 name 13 32 x 34 57\r\n" : "***variable*** id name x "),
              std::string::npos)
        << d;
    sfs::path out = dir / (target + ".lod");
    // With -c 2 the five rows of t1 need more than one commit: after rows 2 and 4, with row 5 left
    // for the end. The target schema holds no tables, so the load must create them itself, even in
    // clear mode.
    EXPECT_EQ(RunTool("rislod", {"-m",    "w",
                                 "-i",    dump.string(),
                                 "-l",    (dir / "log").string(),
                                 "-b",    (dir / "bad").string(),
                                 "-c",    "2",
                                 "-s",    target,
                                 "clear", "table",
                                 "with",  "data",
                                 "all",   "view",
                                 "all",   "index",
                                 "all",   "grant",
                                 "all"},
                      out),
              0);
    std::string o = ReadFile(out);
    EXPECT_FALSE(HasErrorBox(o)) << o;
    EXPECT_EQ(Rows(target, all), want) << d;
    EXPECT_EQ(Rows(target, "SELECT k FROM t2"), std::vector<std::string>{"9"});
    EXPECT_EQ(Rows(target, "SELECT count(*) FROM sqlite_master WHERE name IN ('ut1', 'v1')"),
              std::vector<std::string>{"2"});
    // The bad file is made even when no row is rejected, so its existence and its emptiness are
    // checked separately.
    EXPECT_TRUE(sfs::exists(dir / "bad"));
    EXPECT_EQ(ReadFile(dir / "bad"), "");
  }
}

TEST(RisTools, BatchRunIsOneTransaction) {
  ASSERT_FALSE(
      HasErrorBox(Batch("create schema pd_tx;\r\ndefault schema pd_tx;\r\ncreate table t (a int, b char(5));\r\n"
                        "insert into t values (1, 'x');\r\ncommit;\r\nquit;\r\n")));
  // No commit: rolled back.
  std::string o = Batch("default schema pd_tx;\r\nupdate t set b = 'y';\r\nquit;\r\n");
  // Leaving out the commit is no error: the run prints a notice instead of a box and ends with
  // "done", yet the update is gone afterwards.
  EXPECT_FALSE(HasErrorBox(o)) << o;
  EXPECT_NE(o.find("No commit"), std::string::npos) << o;
  EXPECT_EQ(Rows("pd_tx", "SELECT b FROM t"), std::vector<std::string>{"x"});
  // Reading after the commit leaves nothing to commit.
  o = Batch("default schema pd_tx;\r\nupdate t set b = 'x';\r\ncommit;\r\nselect a from t;\r\nquit;\r\n");
  EXPECT_EQ(o.find("No commit"), std::string::npos) << o;
  // A failing statement rolls back what came before it, and the rest does not run.
  o = Batch(
      "default schema pd_tx;\r\nupdate t set b = 'z';\r\nupdate t set nosuch = 1;\r\ninsert into t values (2, "
      "'w');\r\ncommit;\r\nquit;\r\n");
  EXPECT_NE(o.find("RIS_E_UNKNOWN_COLUMN"), std::string::npos) << o;
  // The single row "1|x" shows both halves: 'z' would mean that the first update survived the
  // failure, and a second row with a = 2 would mean that the statements after it still ran.
  EXPECT_EQ(Rows("pd_tx", "SELECT a, b FROM t"), std::vector<std::string>{"1|x"});
  // An index that cannot be made is reported and the run goes on.
  o = Batch("default schema pd_tx;\r\ncreate index i1 on t (nosuch);\r\nupdate t set b = 'q';\r\ncommit;\r\nquit;\r\n");
  EXPECT_NE(o.find("RIS_E_CREATE_INDEX"), std::string::npos) << o;
  // The update that follows the failed index is committed, so this failure, unlike that of an
  // update, neither rolls back the transaction nor ends the run.
  EXPECT_EQ(Rows("pd_tx", "SELECT b FROM t"), std::vector<std::string>{"q"});
}

TEST(RisTools, SchemaStatementsAndNames) {
  std::string o = Batch(
      "CREATE SCHEMA pd_ora ON DATABASE (ORACLE, DBNAME pdsdb, OSUSER os.ospw, OSTYPE NT, REMOTE (TCP 10.0.0.5)) "
      "USER pduser.secretpw@pdsdb;\r\nquit;\r\n");
  EXPECT_FALSE(HasErrorBox(o)) << o;
  std::string file = ReadFile(qm::test::SiteDir() / "ris" / "schemas" / "SCHEMAS");
  // An entry is one line of tab-separated fields: schema name, database type in lower case,
  // database name, host and user. Of "name.password" only the part before the dot is kept; the
  // checks below make sure that the rest reaches neither this file nor, for the database user, the
  // output.
  EXPECT_NE(file.find("pd_ora\toracle\tpdsdb\t10.0.0.5\tpduser"), std::string::npos) << file;
  EXPECT_EQ(file.find("secretpw"), std::string::npos);
  EXPECT_EQ(file.find("ospw"), std::string::npos);
  EXPECT_EQ(o.find("secretpw"), std::string::npos);
  o = Batch("show schema names;\r\nshow schema file location;\r\nquit;\r\n");
  EXPECT_NE(o.find("Schema name: pd_ora\r\n"), std::string::npos) << o;
  EXPECT_NE(o.find("SCHEMA FILE NAME: " + (qm::test::SiteDir() / "ris" / "schemas" / "SCHEMAS").string()),
            std::string::npos)
      << o;
  EXPECT_NE(Batch("create schema pd_ora;\r\nquit;\r\n").find("RIS_E_SCHEMA_EXISTS"), std::string::npos);
  // The hyphen is refused as a bad name before any lookup, which is why the error differs from
  // that of the next line, where the name is well formed but no such schema exists.
  EXPECT_NE(Batch("default schema pd-x;\r\nquit;\r\n").find("RIS_E_INVALID_NAME"), std::string::npos);
  EXPECT_NE(Batch("default schema nosuch;\r\nquit;\r\n").find("RIS_E_UNKNOWN_SCHEMA"), std::string::npos);
  // The schema was declared on an Oracle database, yet its tables live in a local pd_ora.db like
  // those of the others. The table made here is what causes the plain drop below to be refused.
  ASSERT_FALSE(HasErrorBox(Batch("default schema pd_ora;\r\ncreate table t (a int);\r\ncommit;\r\nquit;\r\n")));
  EXPECT_NE(Batch("drop schema pd_ora;\r\nquit;\r\n").find("RIS_E_SCHEMA_NOT_EMPTY"), std::string::npos);
  // With "force" a schema that still holds tables is dropped. Both traces have to go: the database
  // file and the entry that "show schema names" lists.
  EXPECT_FALSE(HasErrorBox(Batch("drop schema pd_ora force;\r\nquit;\r\n")));
  EXPECT_FALSE(sfs::exists(qm::test::SiteDir() / "ris" / "schemas" / "pd_ora.db"));
  EXPECT_EQ(Batch("show schema names;\r\nquit;\r\n").find("pd_ora"), std::string::npos);
}

TEST(RisTools, UnloadWithConditionsAndDefinitionsOnly) {
  ASSERT_FALSE(
      HasErrorBox(Batch("create schema pd_c;\r\ndefault schema pd_c;\r\ncreate table a (n int, s char(4));\r\n"
                        "insert into a values (1, 'x');\r\ninsert into a values (2, 'y');\r\ncommit;\r\nquit;\r\n")));
  sfs::path dir = qm::test::MakeScratchDir("cond");
  WriteFile(dir / "request", "pd_c table with var data a where \" n = 2 \"\r\n");
  EXPECT_EQ(RunTool("risunlod", {"-m", "w", "-o", (dir / "d").string(), "-f", (dir / "request").string()}, dir / "o"),
            0);
  std::string d = ReadFile(dir / "d");
  // The line break in front and the marker behind pin the row to a full line that is the last of
  // its table. Together with the absence of 'x' this shows that the condition picked row 2 alone.
  EXPECT_NE(d.find("\r\n2 'y' \r\n***RIS***"), std::string::npos) << d;
  EXPECT_EQ(d.find("'x'"), std::string::npos);
  // A condition cannot change data.
  WriteFile(dir / "spec2", "pd_c table with var data a where \" n = 1; delete from a \"\r\n");
  EXPECT_EQ(RunTool("risunlod", {"-m", "w", "-o", (dir / "d2").string(), "-f", (dir / "spec2").string()}, dir / "o2"),
            1);
  EXPECT_TRUE(HasErrorBox(ReadFile(dir / "o2")));
  EXPECT_FALSE(sfs::exists(dir / "d2"));
  // Both rows are still there, so the delete behind the semicolon did not run. The exit code alone
  // would not prove that.
  EXPECT_EQ(Rows("pd_c", "SELECT count(*) FROM a"), std::vector<std::string>{"2"});
  // A condition reads only its own table: no union with the catalogue, no other table.
  ASSERT_FALSE(
      HasErrorBox(Batch("default schema pd_c;\r\ncreate table b (k int);\r\ninsert into b values (2);\r\n"
                        "commit;\r\nquit;\r\n")));
  int k = 0;
  for (const char* cond : {"0 UNION SELECT sql, name FROM sqlite_master", "n IN (SELECT k FROM b)",
                           "n = (SELECT count(*) FROM sqlite_schema)"}) {
    // Each condition gets its own request, dump and console file. Console files are appended to,
    // so a shared one would let the refusal of an earlier condition pass for that of a later one.
    const std::string n = std::to_string(++k);
    WriteFile(dir / ("unload-u" + n), std::string("pd_c table with var data a where \"") + cond + "\"\r\n");
    EXPECT_EQ(
        RunTool("risunlod", {"-m", "w", "-o", (dir / ("du" + n)).string(), "-f", (dir / ("unload-u" + n)).string()},
                dir / ("ou" + n)),
        1)
        << cond;
    // Reading another table has its own message, different from the "must be one expression" of
    // the next group. It also wins when both apply: the first condition here is a compound select
    // and is still reported for the table it reads.
    EXPECT_NE(ReadFile(dir / ("ou" + n)).find("may read only the rows of this table"), std::string::npos) << cond;
    EXPECT_FALSE(sfs::exists(dir / ("du" + n))) << cond;
  }
  // The condition is one expression: a compound select, a comment or a second statement is refused
  // and no dump is written, also when the parentheses are opened and closed around the select.
  ASSERT_FALSE(
      HasErrorBox(Batch("default schema pd_c;\r\ncreate table u (a int);\r\ninsert into u values (1);\r\n"
                        "insert into u values (3);\r\ncommit;\r\nquit;\r\n")));
  for (const char* cond :
       {"0 UNION SELECT 2", "0 UNION ALL SELECT 1", "1; DELETE FROM u", "0) UNION SELECT (2",
        "a = 3 INTERSECT SELECT 3", "0 EXCEPT SELECT 1", "1 ORDER BY a", "1 LIMIT 1", "1) GROUP BY (a",
        "a IN (SELECT 1 UNION SELECT 3)", "0) UNION SELECT 2 --", "a = 1 /* note */", "(a = 1", "a = 1)"}) {
    SCOPED_TRACE(cond);
    WriteFile(dir / "unload-one", std::string("pd_c table with var data u where \"") + cond + "\"\r\n");
    // The console file is reused in every pass and appended to, so it is removed first; otherwise
    // the message from the previous condition would satisfy the check. Removing a file that does
    // not exist is no error.
    sfs::remove(dir / "o-one");
    EXPECT_EQ(RunTool("risunlod", {"-m", "w", "-o", (dir / "d-one").string(), "-f", (dir / "unload-one").string()},
                      dir / "o-one"),
              1);
    EXPECT_NE(ReadFile(dir / "o-one").find("Table u: the condition must be one expression"), std::string::npos)
        << ReadFile(dir / "o-one");
    EXPECT_FALSE(sfs::exists(dir / "d-one"));
  }
  // The list above contains a delete behind a semicolon; both rows of u still being there shows
  // that it was never carried out.
  EXPECT_EQ(Rows("pd_c", "SELECT a FROM u ORDER BY a"), (std::vector<std::string>{"1", "3"}));
  // A sub-select of constants only picks rows of the table; a quoted text may hold any word.
  for (const auto& [cond, row] :
       {std::pair<std::string, std::string>{"a IN (SELECT 1)", "1"}, {"a = 3 OR 'x UNION SELECT 2; --' = ''", "3"}}) {
    WriteFile(dir / "unload-one", "pd_c table with var data u where \"" + cond + "\"\r\n");
    EXPECT_EQ(RunTool("risunlod", {"-m", "w", "-o", (dir / "d-one").string(), "-f", (dir / "unload-one").string()},
                      dir / "o-one"),
              0)
        << cond;
    const std::string d = ReadFile(dir / "d-one");
    // The row must stand directly between the layout line and the end marker, so exactly one row
    // was unloaded: 1 for the sub-select of a constant, 3 for the comparison that is followed by
    // the quoted text.
    EXPECT_NE(d.find("***variable*** a \r\n" + row + " \r\n***RIS***"), std::string::npos) << cond << d;
  }
  WriteFile(dir / "list-self", "pd_c table with var data a where \"n IN (SELECT max(n) FROM a)\"\r\n");
  // A sub-select on the unloaded table itself is allowed, as it reads nothing beyond that table.
  // max(n) is 2, so only the row with 'y' is written.
  EXPECT_EQ(RunTool("risunlod", {"-m", "w", "-o", (dir / "dself").string(), "-f", (dir / "list-self").string()},
                    dir / "oself"),
            0);
  EXPECT_NE(ReadFile(dir / "dself").find("\r\n2 'y' \r\n***RIS***"), std::string::npos);
  // The schema table is never written by hand.
  EXPECT_TRUE(HasErrorBox(Batch("default schema pd_c;\r\nPRAGMA writable_schema = ON;\r\nquit;\r\n")));
  // The refusal must hold for a name qualified with "main." and written in capitals too, not just
  // for the plain spelling above.
  EXPECT_TRUE(HasErrorBox(Batch("default schema pd_c;\r\nPRAGMA main.WRITABLE_SCHEMA = 1;\r\nquit;\r\n")));
  // A condition on the command line, with its quotes or without them.
  for (const char* cond : {"\"n = 2\"", "n = 2"}) {
    // In the first case the quote marks are part of the argument, as they are in a request file;
    // in the second the argument is the bare condition. Both must give the same dump.
    EXPECT_EQ(RunTool("risunlod",
                      {"-m", "w", "-o", (dir / "dcli").string(), "-s", "pd_c", "table", "with", "var", "data", "a",
                       "where", cond},
                      dir / "ocli"),
              0)
        << ReadFile(dir / "ocli");
    EXPECT_NE(ReadFile(dir / "dcli").find("\r\n2 'y' \r\n***RIS***"), std::string::npos) << cond;
    EXPECT_EQ(ReadFile(dir / "dcli").find("'x'"), std::string::npos) << cond;
  }
  // The catalogue form: definitions only.
  EXPECT_EQ(RunTool("risunlod", {"-m", "w", "-o", (dir / "d3").string(), "-s", "pd_c", "table", "all"}, dir / "o3"), 0);
  std::string d3 = ReadFile(dir / "d3");
  EXPECT_NE(d3.find("create table a (n int, s char(4))\r\n"), std::string::npos) << d3;
  EXPECT_EQ(d3.find("'x'"), std::string::npos);
  // Unknown table: an error box and no dump.
  EXPECT_EQ(RunTool("risunlod", {"-m", "w", "-o", (dir / "d4").string(), "-s", "pd_c", "table", "nosuch"}, dir / "o4"),
            1);
  EXPECT_NE(ReadFile(dir / "o4").find("RIS_E_UNKNOWN_RELATION"), std::string::npos);
}

// A text with a line that is the end-of-table marker would end its table for every reader: the
// unload refuses it, names the table, the column and the row, and leaves no dump.
TEST(RisTools, UnloadRefusesATextHoldingTheEndOfTableLine) {
  // The first row has the marker in the middle of a line and is harmless; the second has it as a
  // line of its own and must be refused. The unload thus fails on row 2, after a row it accepts.
  ASSERT_FALSE(
      HasErrorBox(Batch("create schema pd_m;\r\ndefault schema pd_m;\r\ncreate table notes (n int, s char(80));\r\n"
                        "insert into notes values (4, 'x ***RIS*** End of Table ***RIS***');\r\n"
                        "insert into notes values (5, 'see below\r\n***RIS*** End of Table ***RIS***\r\nend');\r\n"
                        "commit;\r\nquit;\r\n")));
  sfs::path dir = qm::test::MakeScratchDir("marker");
  for (std::string var : {"", "var "}) {
    WriteFile(dir / "request", "pd_m table with " + var + "data notes\r\n");
    EXPECT_EQ(RunTool("risunlod", {"-m", "w", "-o", (dir / "d").string(), "-f", (dir / "request").string()}, dir / "o"),
              1);
    const std::string o = ReadFile(dir / "o");
    EXPECT_TRUE(HasErrorBox(o)) << o;
    // The row is identified twice: by its place in the unload, 2, and by the value of its first
    // column, n = 5, which someone can look up in the table.
    EXPECT_NE(o.find("Table notes, column s, row 2 (n = 5): the text holds the line"), std::string::npos) << o;
    EXPECT_FALSE(sfs::exists(dir / "d"));
    // The second layout has to produce its own message, so the appended console file is cleared
    // between the passes.
    sfs::remove(dir / "o");
  }
  // The marker inside a line is carried.
  WriteFile(dir / "request", "pd_m table with data notes where \" n = 4 \"\r\n");
  // The condition leaves out the row with n = 5, so the same table that was refused as a whole can
  // be unloaded.
  EXPECT_EQ(RunTool("risunlod", {"-m", "w", "-o", (dir / "d").string(), "-f", (dir / "request").string()}, dir / "o"),
            0);
}

TEST(RisTools, LoadRejectsBadRowsIntoTheBadFileAndHonoursModes) {
  ASSERT_FALSE(HasErrorBox(
      Batch("create schema pd_l;\r\ndefault schema pd_l;\r\ncreate table t (n int, s char(4));\r\n"
            "create unique index ut on t (n);\r\ninsert into t values (1, 'old');\r\ncommit;\r\nquit;\r\n")));
  sfs::path dir = qm::test::MakeScratchDir("load");
  // Two of the four rows cannot be stored: 'x' is no number for the int column, and the second 5
  // breaks the unique index ut. The good row 6 comes last, to show that loading continues after
  // both.
  WriteFile(dir / "d",
            "default schema pd_l\r\ncreate table t (n int, s char(4))\r\ninsert into t (n, s) values (?, ?)\r\n"
            "***variable*** n s \r\n5 'a' \r\nx 'b' \r\n5 'dup' \r\n6 'c' \r\n***RIS*** End of Table ***RIS***\r\n"
            "***RIS*** End of Schema ***RIS***\r\n");
  // The expected exit code defaults to 0 even though two rows are rejected: rejected rows alone do
  // not make a load fail. The mode words go between the options and the list of what to load.
  auto load = [&](std::vector<std::string> mode, const std::string& out, int rc = 0) {
    std::vector<std::string> a = {
        "-m", "w",  "-i",  (dir / "d").string(), "-l", (dir / "log").string(), "-b", (dir / "bad").string(), "-c",
        "25", "-s", "pd_l"};
    a.insert(a.end(), mode.begin(), mode.end());
    for (const char* w : {"table", "with", "data", "all", "view", "all", "index", "all", "grant", "all"})
      a.push_back(w);
    EXPECT_EQ(RunTool("rislod", a, dir / out), rc) << out;
    return ReadFile(dir / out);
  };
  std::string o = load({}, "o1");  // append
  EXPECT_FALSE(HasErrorBox(o)) << o;
  // Without a mode word the load appends: the old row 1 stays beside the two accepted rows. In
  // clear mode below it is gone.
  EXPECT_EQ(Rows("pd_l", "SELECT n, s FROM t ORDER BY n"), (std::vector<std::string>{"1|old", "5|a", "6|c"}));
  // Rejected records are kept exactly as they stood in the dump, quotes and trailing blank
  // included, and in dump order.
  EXPECT_EQ(ReadFile(dir / "bad"), "x 'b' \r\n5 'dup' \r\n");
  o = load({"clear"}, "o2");
  EXPECT_EQ(Rows("pd_l", "SELECT n, s FROM t ORDER BY n"), (std::vector<std::string>{"5|a", "6|c"}));
  // The table already exists, so "new" is answered with an error box, while the exit code is still
  // the default 0 that the helper expects. A caller has to read the output to notice this.
  o = load({"new"}, "o3");
  EXPECT_NE(o.find("RIS_E_DUP_RELATION"), std::string::npos) << o;
  // A huge value is quoted in the log's reason only by its start.
  WriteFile(dir / "d",
            "default schema pd_l\r\ncreate table t (n int, s char(4))\r\ninsert into t (n, s) values (?, ?)\r\n"
            "***variable*** n s \r\n" +
                std::string(100000, 'x') + " 'b' \r\n***RIS*** End of Table ***RIS***\r\n");
  sfs::remove(dir / "log");
  load({}, "o5");
  const std::string log = ReadFile(dir / "log");
  const size_t at = log.find("row rejected: value 'xxx");
  ASSERT_NE(at, std::string::npos) << log.substr(0, 300);
  // The rejected value is 100,000 characters long, but the text from "row rejected" to the end of
  // its line must stay under 200.
  EXPECT_LT(log.find("\r\n", at) - at, 200u);
  // A dump without a schema line and without -s.
  WriteFile(dir / "e", "create table t (n int)\r\n");
  EXPECT_EQ(RunTool("rislod", {"-m", "w", "-i", (dir / "e").string(), "-b", (dir / "bad2").string()}, dir / "o4"), 1);
  EXPECT_TRUE(HasErrorBox(ReadFile(dir / "o4")));
  // The bad file exists although the load failed for want of a schema, so it is created before
  // that is found out.
  EXPECT_TRUE(sfs::exists(dir / "bad2"));
  // Nothing to load: the message says -s is missing only when it is.
  WriteFile(dir / "f", "grant select on t to public\r\n");
  EXPECT_EQ(RunTool("rislod", {"-m", "w", "-i", (dir / "f").string()}, dir / "o7"), 1);
  EXPECT_NE(ReadFile(dir / "o7").find("no -s schema was given"), std::string::npos) << ReadFile(dir / "o7");
  EXPECT_EQ(RunTool("rislod", {"-m", "w", "-i", (dir / "f").string(), "-s", "pd_l"}, dir / "o6"), 1);
  EXPECT_TRUE(HasErrorBox(ReadFile(dir / "o6")));
  EXPECT_EQ(ReadFile(dir / "o6").find("no -s schema"), std::string::npos) << ReadFile(dir / "o6");
}

TEST(RisTools, AnOutputThatCannotBeWrittenIsLeftEmptyAndTheToolFails) {
  ASSERT_FALSE(HasErrorBox(Batch("create schema pd_full;\r\nquit;\r\n")));
  sfs::path dir = qm::test::MakeScratchDir("full");
  // The query returns the numbers 1 to 20000, which is more than 88,000 digits before any line
  // ends. That is far beyond the 16 KiB limit set below, so writing the result must fail partway.
  WriteFile(dir / "in.txt",
            "default schema pd_full;\r\n"
            "with recursive c(x) as (select 1 union all select x + 1 from c where x < 20000) select x from c;\r\n"
            "quit;\r\n");
  // The file-size limit stands in for a full disk; the tool runs without it otherwise.
  const int failed = qm::test::RunInChildren(1, [&](int) {
    ::signal(SIGXFSZ, SIG_IGN);
    // Both the limit and the ignored signal are inherited by the tool. With SIGXFSZ ignored, a
    // write past the limit returns an error instead of killing the process, which gives the tool
    // the chance to report it. Running in a child process keeps the limit away from the other
    // tests.
    rlimit lim{16 * 1024, 16 * 1024};
    if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) return false;
    int rc = RunTool("risbatch", {"-i", (dir / "in.txt").string(), "-o", (dir / "out.txt").string()}, dir / "console");
    return rc == 1;
  });
  EXPECT_EQ(failed, 0);
  // What was written before the failure must not remain: a cut-off result could be taken for a
  // whole one. The message therefore goes to the console and not into the output file.
  EXPECT_EQ(ReadFile(dir / "out.txt"), "");
  EXPECT_NE(ReadFile(dir / "console").find("risbatch: the output cannot be written"), std::string::npos);
  // Unlimited, the same run succeeds.
  EXPECT_EQ(RunTool("risbatch", {"-i", (dir / "in.txt").string(), "-o", (dir / "out.txt").string()}, dir / "console"),
            0);
  EXPECT_NE(ReadFile(dir / "out.txt").find("20000 row(s) selected"), std::string::npos);
}

TEST(RisTools, CleanSaysSuccessOrFailsWithABox) {
  ASSERT_FALSE(HasErrorBox(Batch("create schema pd_k;\r\nquit;\r\n")));
  sfs::path dir = qm::test::MakeScratchDir("clean");
  EXPECT_EQ(RunTool("risclnsr", {"pd_k"}, dir / "o1"), 0);
  std::string o = ReadFile(dir / "o1");
  EXPECT_NE(o.find("successfully"), std::string::npos) << o;
  EXPECT_FALSE(HasErrorBox(o));
  EXPECT_EQ(RunTool("risclnsr", {"pd_none"}, dir / "o2"), 1);
  o = ReadFile(dir / "o2");
  EXPECT_TRUE(HasErrorBox(o));
  EXPECT_NE(o.find("unsuccessful"), std::string::npos);
  // The name is a single argument with a semicolon in it. It is refused as an invalid name, not
  // looked up and reported as unknown.
  EXPECT_EQ(RunTool("risclnsr", {"pd_k;x"}, dir / "o3"), 1);
  EXPECT_NE(ReadFile(dir / "o3").find("RIS_E_INVALID_NAME"), std::string::npos);
}

TEST(RisTools, EveryToolAnswersHelpWithItsUsage) {
  sfs::path dir = qm::test::MakeScratchDir("help");
  int n = 0;
  for (const char* tool : {"risbatch", "risunlod", "rislod", "risclnsr", "qmsite"}) {
    for (const char* ask : {"--help", "-h", "/?"}) {
      const sfs::path out = dir / ("o" + std::to_string(++n));
      EXPECT_EQ(RunTool(tool, {ask}, out), 0) << tool << " " << ask;
      EXPECT_EQ(ReadFile(out).rfind(std::string("usage: ") + tool, 0), 0u)
          << tool << " " << ask << ": " << ReadFile(out);
    }
  }
}

TEST(RisTools, QmsiteInitInstallsAndRegistersTheTools) {
  // The site is a subdirectory that does not exist yet, so that init has to create it. The tool's
  // output goes to the parent, since it is opened before the site is there.
  sfs::path site = qm::test::MakeScratchDir("qmsite") / "site";
  ASSERT_EQ(RunTool("qmsite", {"init", site.string()}, site.parent_path() / "out"), 0)
      << ReadFile(site.parent_path() / "out");
  for (const char* t : {"risbatch", "risunlod", "rislod", "risclnsr"})
    EXPECT_TRUE(sfs::exists(site / "drives" / "c" / "RIS" / "BIN" / t)) << t;
  EXPECT_TRUE(sfs::is_directory(site / "ris" / "schemas"));
  qm::test::ScopedEnv env("QUELLMARK_SITE", site.string());
  qm::registry::Value v;
  ASSERT_EQ(
      qm::registry::QueryValue(qm::registry::kLocalMachine, "Software\\Varizevero\\RIS\\05.04", "", "PathName", v),
      qm::registry::Status::kOk);
  // The length 7 covers the six characters of the path and the terminating zero, because the
  // registry value is stored with its terminator. Without the length the literal would end before
  // it, and the comparison would fail.
  EXPECT_EQ(v.data, std::string("C:\\RIS", 7));
}

// The test's fault file: each fault fires once, and the tool runs normally afterwards.
TEST(RisTools, FaultFileFailsToolsStatementsAndRowsOnce) {
  ASSERT_FALSE(
      HasErrorBox(Batch("create schema pd_f;\r\ndefault schema pd_f;\r\ncreate table t (n int, s char(4));\r\n"
                        "commit;\r\nquit;\r\n")));
  sfs::path dir = qm::test::MakeScratchDir("faults");
  const sfs::path faults = qm::test::SiteDir() / "ris" / "faults";
  const std::vector<std::string> insert = {"-i", (dir / "in").string(), "-o", (dir / "out").string()};
  // Statements are counted from the default schema line, so number 3 is the second insert. When it
  // fails, the first insert has already run and has to be rolled back.
  WriteFile(dir / "in",
            "default schema pd_f;\r\ninsert into t values (1, 'a');\r\ninsert into t values (2, 'b');\r\n"
            "commit;\r\nquit;\r\n");

  // A failing statement rolls the run back; a tool that fails, or only prints an error box, does nothing.
  WriteFile(faults, "risbatch fail-statement 3\nrisclnsr fail\nrisbatch box\n");
  EXPECT_EQ(RunTool("risbatch", insert, dir / "console"), 0);  // "box" comes first at start
  EXPECT_TRUE(HasErrorBox(ReadFile(dir / "out")));
  // The first risbatch run used up only "box", so this one meets the fail-statement line. The
  // risclnsr line is left alone by both runs and waits for its own tool.
  EXPECT_EQ(RunTool("risbatch", insert, dir / "console"), 1);
  EXPECT_NE(ReadFile(dir / "out").find("Statement 3 failed"), std::string::npos) << ReadFile(dir / "out");
  EXPECT_TRUE(Rows("pd_f", "SELECT n FROM t").empty());
  EXPECT_EQ(RunTool("risclnsr", {"pd_f"}, dir / "c1"), 1);
  EXPECT_TRUE(HasErrorBox(ReadFile(dir / "c1")));
  // The file disappears with its last fault, so the runs that follow are normal.
  EXPECT_FALSE(sfs::exists(faults));
  EXPECT_EQ(RunTool("risclnsr", {"pd_f"}, dir / "c2"), 0);
  EXPECT_EQ(RunTool("risbatch", insert, dir / "console"), 0);
  // Exactly one row of each shows that neither the run that printed the box nor the one that
  // failed left an insert behind.
  EXPECT_EQ(Rows("pd_f", "SELECT n FROM t ORDER BY n"), (std::vector<std::string>{"1", "2"}));

  // A named row goes to the bad file; the load ends normally with the others.
  WriteFile(dir / "d",
            "default schema pd_f\r\ncreate table t (n int, s char(4))\r\ninsert into t (n, s) values (?, ?)\r\n"
            "***variable*** n s \r\n5 'a' \r\n6 'b' \r\n7 'c' \r\n***RIS*** End of Table ***RIS***\r\n"
            "***RIS*** End of Schema ***RIS***\r\n");
  // The table is matched without regard to case, and rows are counted from 1 within it: row 2 is
  // the one with n = 6.
  WriteFile(faults, "rislod reject T 2\n");
  const std::vector<std::string> load = {"-m",   "w",
                                         "-i",   (dir / "d").string(),
                                         "-l",   (dir / "log").string(),
                                         "-b",   (dir / "bad").string(),
                                         "-c",   "25",
                                         "-s",   "pd_f",
                                         "clear"};
  EXPECT_EQ(RunTool("rislod", load, dir / "l1"), 0);
  EXPECT_FALSE(HasErrorBox(ReadFile(dir / "l1")));
  EXPECT_EQ(ReadFile(dir / "bad"), "6 'b' \r\n");
  EXPECT_EQ(Rows("pd_f", "SELECT n FROM t ORDER BY n"), (std::vector<std::string>{"5", "7"}));
  EXPECT_FALSE(sfs::exists(faults));
  EXPECT_EQ(RunTool("rislod", load, dir / "l2"), 0);
  EXPECT_EQ(Rows("pd_f", "SELECT n FROM t ORDER BY n"), (std::vector<std::string>{"5", "6", "7"}));
}

// A loader killed halfway leaves exactly its commits (every 25 rows; in clear mode the old rows
// until the first one), readable by any reader; the next load leaves the file holding every row
// by itself, so that a copy of the file alone is whole.
TEST(RisTools, KilledLoaderLeavesItsCommitsAndTheNextLoadAFileThatStandsAlone) {
  ASSERT_FALSE(
      HasErrorBox(Batch("create schema pd_k;\r\ndefault schema pd_k;\r\ncreate table t (n int);\r\n"
                        "insert into t values (0);\r\ncommit;\r\nquit;\r\n")));
  sfs::path dir = qm::test::MakeScratchDir("killed");
  std::string dump =
      "default schema pd_k\r\ncreate table t (n int)\r\ninsert into t (n) values (?)\r\n***variable*** n \r\n";
  for (int n = 1; n <= 60; ++n) dump += std::to_string(n) + " \r\n";
  WriteFile(dir / "d", dump + "***RIS*** End of Table ***RIS***\r\n***RIS*** End of Schema ***RIS***\r\n");
  const std::vector<std::string> load = {
      "-m", "w", "-i", (dir / "d").string(), "-b", (dir / "bad").string(), "-c", "25", "-s", "pd_k", "clear"};
  const sfs::path file = qm::test::SiteDir() / "ris" / "schemas" / "pd_k.db";
  // Packs the row count and the highest n into one number, so that one comparison checks both: 25
  // rows up to 25 give 25 * 1000 + 25 = 25025. A failed query gives -1, and so does an empty
  // table; neither equals an expected value.
  auto count = [](const sfs::path& db) {
    sqlite3* c = nullptr;
    sqlite3_open_v2(db.c_str(), &c, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    long n = -1;
    if (sqlite3_prepare_v2(c, "SELECT COUNT(*), COALESCE(MAX(n), -1) FROM t", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
      n = sqlite3_column_int64(st, 0) * 1000 + sqlite3_column_int64(st, 1);
    sqlite3_finalize(st);
    sqlite3_close(c);
    return n;
  };
  struct Case {
    int stopAfter;
    long left;  // rows * 1000 + the highest n
  };
  // Commits fall after rows 25 and 50. A stop at 10 comes before the first, so the old row 0 is
  // still there: 1 * 1000 + 0 = 1000. A stop at 25 comes after that commit, and one at 55 loses
  // rows 51 to 55.
  for (const Case c : {Case{10, 1000}, Case{25, 25025}, Case{50, 50050}, Case{55, 50050}}) {
    SCOPED_TRACE(c.stopAfter);
    WriteFile(qm::test::SiteDir() / "ris" / "faults", "rislod stop t " + std::to_string(c.stopAfter) + "\n");
    EXPECT_NE(RunTool("rislod", load, dir / "console"), 0);
    EXPECT_EQ(count(file), c.left);
    EXPECT_EQ(Rows("pd_k", "SELECT COUNT(*) FROM t"), (std::vector<std::string>{std::to_string(c.left / 1000)}));

    // A load that runs to its end: the file alone holds the rows.
    EXPECT_EQ(RunTool("rislod", load, dir / "console"), 0);
    for (const char* tail : {"-journal", "-wal", "-shm"}) EXPECT_FALSE(sfs::exists(file.string() + tail)) << tail;
    sfs::copy_file(file, dir / "copy.db", sfs::copy_options::overwrite_existing);
    EXPECT_EQ(count(dir / "copy.db"), 60060);
    // SQLite records write-ahead mode in the database file itself, so a loader that used it and
    // did not switch back would show here, even after its side files were gone.
    EXPECT_EQ(Rows("pd_k", "PRAGMA journal_mode"), (std::vector<std::string>{"delete"}));
    // Back to the one old row for the next case.
    ASSERT_FALSE(
        HasErrorBox(Batch("default schema pd_k;\r\ndelete from t;\r\ninsert into t values (0);\r\n"
                          "commit;\r\nquit;\r\n")));
  }
}

// A load holds its schema for its whole run, however long: a second load of that schema is refused
// and touches nothing, while another schema loads. The lock goes with the loader's process.
TEST(RisTools, ASchemaIsLoadedByOneLoaderAtATime) {
  ASSERT_FALSE(HasErrorBox(
      Batch("create schema pd_l;\r\ndefault schema pd_l;\r\ncreate table t (n int);\r\ncommit;\r\n"
            "create schema pd_m;\r\ndefault schema pd_m;\r\ncreate table t (n int);\r\ncommit;\r\nquit;\r\n")));
  sfs::path dir = qm::test::MakeScratchDir("oneloader");
  std::string dump = "create table t (n int)\r\ninsert into t (n) values (?)\r\n***variable*** n \r\n";
  for (int n = 1; n <= 60; ++n) dump += std::to_string(n) + " \r\n";
  WriteFile(dir / "d", dump + "***RIS*** End of Table ***RIS***\r\n***RIS*** End of Schema ***RIS***\r\n");
  int runs = 0;
  auto load = [&](const std::string& schema) {
    const std::string bad = (dir / ("bad" + std::to_string(++runs))).string();
    // Each run has its own bad file, because the loads overlap in time. The dump has no schema
    // line, so -s alone decides where it goes.
    return std::vector<std::string>{"-m", "w",    "-i",   (dir / "d").string(), "-b", bad, "-c", "25",
                                    "-s", schema, "clear"};
  };
  const sfs::path paused = qm::test::SiteDir() / "ris" / "paused-rislod";
  WriteFile(qm::test::SiteDir() / "ris" / "faults", "rislod pause t 30\n");
  EXPECT_FALSE(qm::ris::IsSchemaLoadRunning("pd_l"));
  qm::process::StartInfo si;
  si.program = qm::test::BinDir() / "rislod";
  si.args = load("pd_l");
  si.stdio = {qm::process::kNullDevice, qm::process::kNullDevice, qm::process::kNullDevice};
  // Started directly and not through RunTool, which would wait for the loader to end; here it has
  // to stay alive while the others run.
  const qm::process::Pid first = qm::process::Start(si);
  // Waits at most 1000 * 10 ms, about ten seconds, for the loader to announce its pause. The file
  // it writes holds its process id, which is checked next.
  for (int waited = 0; !sfs::exists(paused) && waited < 1000; ++waited) ::usleep(10000);
  ASSERT_TRUE(sfs::exists(paused));
  EXPECT_EQ(std::stol(ReadFile(paused)), first);
  // The capitals are deliberate: the lock must be found for any spelling of the schema name.
  EXPECT_TRUE(qm::ris::IsSchemaLoadRunning("PD_L"));
  EXPECT_FALSE(qm::ris::IsSchemaLoadRunning("pd_m"));

  EXPECT_EQ(RunTool("rislod", load("pd_l"), dir / "second"), 1);
  EXPECT_NE(ReadFile(dir / "second").find("RIS_E_SCHEMA_BUSY"), std::string::npos) << ReadFile(dir / "second");
  // Another connection sees only committed rows, so the 30 rows were committed by the time of the
  // pause, although -c asks for 25. The refused load ran in clear mode, so an unchanged count also
  // shows that it removed nothing.
  EXPECT_EQ(Rows("pd_l", "SELECT COUNT(*) FROM t"), std::vector<std::string>{"30"});
  EXPECT_EQ(RunTool("rislod", load("pd_m"), dir / "other"), 0) << ReadFile(dir / "other");
  EXPECT_EQ(Rows("pd_m", "SELECT COUNT(*) FROM t"), std::vector<std::string>{"60"});

  EXPECT_TRUE(qm::process::Kill(first, 9));
  // Signal 9 cannot be caught, so the loader has no chance to release the lock itself. It must be
  // free as soon as Kill returns, with no clean-up step before the next load.
  EXPECT_FALSE(qm::ris::IsSchemaLoadRunning("pd_l"));
  EXPECT_EQ(RunTool("rislod", load("pd_l"), dir / "again"), 0) << ReadFile(dir / "again");
  EXPECT_EQ(Rows("pd_l", "SELECT COUNT(*) FROM t"), std::vector<std::string>{"60"});
}

// Each value is held to its column's declared type: a text to the width of char(n) counted in the
// dump's code page, a whole-number column to whole numbers.
TEST(RisTools, LoadHoldsValuesToTheirDeclaredColumns) {
  ASSERT_FALSE(
      HasErrorBox(Batch("create schema pd_w;\r\ndefault schema pd_w;\r\n"
                        "create table t (k int, s char(3), x double);\r\ncommit;\r\nquit;\r\n")));
  sfs::path dir = qm::test::MakeScratchDir("widths");
  struct Case {
    std::string row;  // as the dump holds it (Windows-1252)
    bool stored;
  };
  const std::vector<Case> cases = {
      {"1 'abc' 1.5 ", true},
      {"2 'abcd' 1 ", false},              // four characters in char(3)
      {"3 '\xe4\xf6\xfc' 1 ", true},       // three characters, six bytes in UTF-8
      {"4 '\xe4\xf6\xfc\xdf' 1 ", false},  // four
      {"5 '\x80"
       "ab' 1 ",
       true},                 // the euro sign is one character
      {"6.5 'a' 1 ", false},  // not a whole number
      {"7 'a' 2.5 ", true},
      {"8 'a' x ", false},  // not a number
  };
  std::string dump =
      "default schema pd_w\r\ncreate table t (k int, s char(3), x double)\r\n"
      "insert into t (k, s, x) values (?, ?, ?)\r\n***variable*** k s x \r\n";
  for (const Case& c : cases) dump += c.row + "\r\n";
  WriteFile(dir / "d", dump + "***RIS*** End of Table ***RIS***\r\n***RIS*** End of Schema ***RIS***\r\n");
  // Four of the eight rows are rejected, and the exit code is still 0.
  EXPECT_EQ(RunTool("rislod", {"-m", "w", "-i", (dir / "d").string(), "-b", (dir / "bad").string(), "-s", "pd_w"},
                    dir / "console"),
            0);
  std::vector<std::string> stored, bad;
  // The key is the first character of the row, which works because every row starts with a
  // different digit from 1 to 8. The cases are in ascending order, so the list matches the sorted
  // query below; a new case must keep to both.
  for (const Case& c : cases) (c.stored ? stored : bad).push_back(c.row.substr(0, 1));
  std::vector<std::string> keys;
  for (const std::string& r : Rows("pd_w", "SELECT k FROM t ORDER BY k")) keys.push_back(r);
  EXPECT_EQ(keys, stored);
  std::string expectedBad;
  for (const Case& c : cases)
    if (!c.stored) expectedBad += c.row + "\r\n";
  // The bad file keeps the bytes of the dump's code page, not converted text, so that it can be
  // compared with the rows as they were written.
  EXPECT_EQ(ReadFile(dir / "bad"), expectedBad);
  // The three Windows-1252 bytes of row 3 are stored as six bytes of UTF-8. Counting bytes after
  // the conversion would have exceeded char(3); the width is counted in characters.
  EXPECT_EQ(Rows("pd_w", "SELECT s FROM t WHERE k = 3"), (std::vector<std::string>{"\xc3\xa4\xc3\xb6\xc3\xbc"}));
}
