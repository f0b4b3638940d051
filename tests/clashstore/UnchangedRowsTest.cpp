// The load dump of the write-back keeps the backup's own form of every row the merge did not change.
#include "clashstore/UnchangedRows.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "database/CRIS.h"
#include "database/DB_BASE.h"
#include "platform/ris/Dump.h"
#include "platform/runtime/Error.h"
#include "tests/clashstore/StoreTestSupport.h"

namespace qm {
namespace {

namespace sfs = std::filesystem;

using Table = std::pair<std::vector<ris::Column>, std::vector<ris::Row>>;

// Checks that a row of a load dump which equals a backup row in value is written in the backup's
// own form, while changed and new rows stay as they are. The tests write small dumps with
// WriteDump, let KeepUnchangedRows rewrite the load dump in place, and compare the values that
// ReadDump returns. One test passes an UnchangedRowKeeper to RISDumpCreate, which must give the
// same file in a single pass. The last one measures memory on large dumps.
void WriteDump(const sfs::path& file, const std::vector<std::pair<std::string, Table>>& tables) {
  std::ofstream out(file, std::ios::binary);
  ris::DumpWriter w(out);
  w.Line("default schema pd_u");
  for (const auto& [name, t] : tables)
    w.Table(name, t.first, ris::Layout::Variable, [&](const ris::DumpWriter::RowSink& sink) {
      for (const auto& r : t.second) sink(r);
    });
  w.EndSchema();
}

// Collects the rows by table name in file order and skips items that are not tables. A table
// without rows gets no entry, so the size of the result counts only tables that hold rows.
std::map<std::string, std::vector<ris::Row>> ReadDump(const sfs::path& file) {
  std::ifstream in(file, std::ios::binary);
  ris::DumpReader reader(in);
  ris::DumpReader::Item item;
  std::map<std::string, std::vector<ris::Row>> out;
  while (reader.Next(item)) {
    if (item.kind != ris::DumpReader::Item::Table) continue;
    ris::Row row;
    std::string raw;
    while (reader.NextRow(row, raw)) out[item.name].push_back(row);
  }
  return out;
}

// Keeps NULL (nullptr) apart from the empty text, a difference that several cases depend on.
ris::Value V(const char* s) { return s ? ris::Value(s) : ris::Value{}; }

class UnchangedRows : public test::StoreTest {};

TEST_F(UnchangedRows, RowsEqualAsTheImportReadsThemComeBackAsTheBackupHoldsThem) {
  // The backup: (id, name, x); the load dump has the columns in another order (x, id, name).
  const std::vector<ris::Column> backupColumns = {{"id", "int", ""}, {"name", "char(10)", ""}, {"x", "double", ""}};
  const std::vector<ris::Column> loadColumns = {{"x", "double", ""}, {"id", "int", ""}, {"name", "char(10)", ""}};
  // The backup values stand in the order id, name, x, but load and written in the load dump's
  // order x, id, name. In the first case the backup's "ab  " therefore moves from second to third
  // place, and the result is 0.5, 1, "ab  ".
  struct Case {
    const char* what;
    std::vector<const char*> backup;  // id, name, x; nullptr: NULL
    std::vector<const char*> load;    // x, id, name
    std::vector<const char*> written;
  };
  // Trailing blanks, empty text against NULL, and different spellings of one number (2.50 and 2.5)
  // count as equal. NULL against 0 does not, nor does a real change of text or number.
  const std::vector<Case> cases = {
      {"trailing blanks", {"1", "ab  ", "0.5"}, {"0.5", "1", "ab"}, {"0.5", "1", "ab  "}},
      {"empty text read as NULL", {"2", "", "1"}, {"1", "2", nullptr}, {"1", "2", ""}},
      {"numbers by value", {"3", "c", "2.50"}, {"2.5", "3", "c"}, {"2.50", "3", "c"}},
      {"changed text stays", {"4", "old", "1"}, {"1", "4", "new"}, {"1", "4", "new"}},
      {"changed number stays", {"5", "e", "1"}, {"1.5", "5", "e"}, {"1.5", "5", "e"}},
      {"NULL is not zero", {"6", "f", nullptr}, {"0", "6", "f"}, {"0", "6", "f"}},
      {"new row stays", {"7", "g", "1"}, {"9", "8", "h"}, {"9", "8", "h"}},
  };
  Table backup{backupColumns, {}}, load{loadColumns, {}};
  for (const Case& c : cases) {
    backup.second.push_back({V(c.backup[0]), V(c.backup[1]), V(c.backup[2])});
    load.second.push_back({V(c.load[0]), V(c.load[1]), V(c.load[2])});
  }
  // Equal rows pair off one to one, first with first; a third equal load row keeps its own form.
  backup.second.push_back({V("10"), V("twin "), V("1")});
  // The twins differ only in their number of trailing blanks, so the result shows which backup row
  // each load row was paired with.
  backup.second.push_back({V("10"), V("twin  "), V("1")});
  // Three load rows meet two backup rows; each backup row is used up by one match, so nothing is
  // left for the third.
  for (int k = 0; k < 3; ++k) load.second.push_back({V("1"), V("10"), V("twin")});
  // A table that the backup lacks is written as it stands.
  const Table other{{{"k", "int", ""}, {"t", "char(4)", ""}}, {{V("1"), V("")}}};

  const sfs::path dir = test::MakeScratchDir("unchanged");
  // The backup also holds pdtable_131, which the load dump lacks. It has to be passed over on the
  // way to t and must not appear in the result.
  WriteDump(dir / "backup.dmp", {{"pdtable_131", Table{{{"a", "int", ""}}, {{V("1")}}}}, {"t", backup}});
  WriteDump(dir / "load.dmp", {{"t", load}, {"other", other}});
  KeepUnchangedRows(test::Win(dir / "load.dmp"), test::Win(dir / "backup.dmp"));

  auto tables = ReadDump(dir / "load.dmp");
  ASSERT_EQ(tables.size(), 2u);
  const auto& rows = tables["t"];
  // The cases come first and the three twins after them. The checks go by index, so they also
  // prove that the load dump keeps its row order.
  ASSERT_EQ(rows.size(), cases.size() + 3);
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    EXPECT_EQ(rows[i], (ris::Row{V(cases[i].written[0]), V(cases[i].written[1]), V(cases[i].written[2])}));
  }
  EXPECT_EQ(rows[cases.size()], (ris::Row{V("1"), V("10"), V("twin ")}));
  EXPECT_EQ(rows[cases.size() + 1], (ris::Row{V("1"), V("10"), V("twin  ")}));
  EXPECT_EQ(rows[cases.size() + 2], (ris::Row{V("1"), V("10"), V("twin")}));
  EXPECT_EQ(tables["other"], other.second);
}

// Kept while the load dump is written, the rows make the same file as kept in it afterwards.
TEST_F(UnchangedRows, KeptWhileWrittenTheLoadDumpIsTheFileKeptAfterwards) {
  const sfs::path dir = test::MakeScratchDir("unchanged4");
  const std::vector<ris::Column> columns = {{"id", "int", ""}, {"name", "char(10)", ""}, {"x", "double", ""}};
  // Table t gets only the first of these rows in the backup, u gets all four.
  const std::vector<ris::Row> backupRows = {{V("1"), V("ab  "), V("0.50")},
                                            {V("2"), V(""), V("1")},
                                            {V("3"), V("old"), V("1")},
                                            {V("4"), V("twin "), V(nullptr)}};
  WriteDump(dir / "backup.dmp", {{"t", Table{columns, {backupRows[0]}}}, {"u", Table{columns, backupRows}}});
  const std::string mdb = test::Win(dir / "merged.mdb");
  ASSERT_TRUE(CreateMDB(mdb, 5, "", false));
  {
    ConnectionPtr conn = Connect2MDB(mdb, "");
    // t has a column more than in the backup; u the backup's columns.
    test::Exec(conn, "CREATE TABLE t (x DOUBLE, id INT, name VARCHAR(10), note VARCHAR(5))");
    test::Exec(conn, "INSERT INTO t VALUES (0.5, 1, 'ab', NULL)");
    test::Exec(conn, "CREATE TABLE u (id INT, name VARCHAR(10), x DOUBLE)");
    test::Exec(conn, "INSERT INTO u VALUES (1, 'ab', 0.5)");
    test::Exec(conn, "INSERT INTO u VALUES (2, NULL, 1)");
    test::Exec(conn, "INSERT INTO u VALUES (3, 'new', 1)");
    test::Exec(conn, "INSERT INTO u VALUES (4, 'twin', NULL)");
    // RISDumpCreate is given the path of the database and not this connection, so the connection
    // is closed first.
    CloseMDBConnection(conn, false);
  }
  CRIS access;
  const std::string afterwards = test::Win(dir / "afterwards.dmp"), whileWritten = test::Win(dir / "while.dmp");
  // The reference file: a plain dump first, its rows replaced in a second step.
  access.RISDumpCreate(afterwards, "pd_u", mdb, {"t", "u"}, std::nullopt, false);
  KeepUnchangedRows(afterwards, test::Win(dir / "backup.dmp"));
  {
    // The block ends the keeper's life before the two files are compared.
    UnchangedRowKeeper keeper(test::Win(dir / "backup.dmp"));
    access.RISDumpCreate(whileWritten, "pd_u", mdb, {"t", "u"}, std::nullopt, false, &keeper);
  }
  // Compares the bytes of the files, so headers and layout must agree as well as the rows.
  EXPECT_EQ(test::ReadFile(dir / "while.dmp"), test::ReadFile(dir / "afterwards.dmp"));
  // Another column set matches nothing; the table of the same columns takes the backup's form.
  EXPECT_EQ(ReadDump(dir / "while.dmp")["t"][0], (ris::Row{V("0.5"), V("1"), V("ab"), V(nullptr)}));
  // Row 1 regains "ab  " and 0.50, row 2 its empty text and row 4 the blank after "twin", its NULL
  // in x matching NULL. Row 3 has a new name and stays as merged.
  EXPECT_EQ(ReadDump(dir / "while.dmp")["u"],
            (std::vector<ris::Row>{backupRows[0], backupRows[1], {V("3"), V("new"), V("1")}, backupRows[3]}));

  // A backup that cannot be read leaves no load dump.
  test::WriteFile(dir / "broken.dmp",
                  "default schema pd_u\r\ncreate table u (id int, name char(10), x double)\r\n"
                  "insert into u (id, name, x) values (?, ?, ?)\r\n***variable*** id name x \r\n4 'twin' \r\n");
  // Both the constructor and the dump stand inside the try, so the error may come from either.
  try {
    UnchangedRowKeeper keeper(test::Win(dir / "broken.dmp"));
    access.RISDumpCreate(whileWritten, "pd_u", mdb, {"u"}, std::nullopt, false, &keeper);
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_NE(e.Description().find("RIS dump file cannot be read"), std::string::npos) << e.Description();
  }
  // The file existed from the successful run above, so its absence shows that the failed run
  // removed it.
  EXPECT_FALSE(sfs::exists(dir / "while.dmp"));
}

// The second column has the same type and an equal value but another name, which is enough to keep
// the rows from matching.
TEST_F(UnchangedRows, ColumnSetsThatDifferMatchNoRowAndABadDumpIsAnError) {
  const sfs::path dir = test::MakeScratchDir("unchanged2");
  const Table backup{{{"id", "int", ""}, {"name", "char(10)", ""}}, {{V("1"), V("a ")}}};
  const Table load{{{"id", "int", ""}, {"label", "char(10)", ""}}, {{V("1"), V("a")}}};
  WriteDump(dir / "backup.dmp", {{"t", backup}});
  WriteDump(dir / "load.dmp", {{"t", load}});
  KeepUnchangedRows(test::Win(dir / "load.dmp"), test::Win(dir / "backup.dmp"));
  EXPECT_EQ(ReadDump(dir / "load.dmp")["t"], load.second);

  // The text stops after its only row, without an end-of-table marker.
  test::WriteFile(dir / "broken.dmp",
                  "default schema pd_u\r\ncreate table t (id int)\r\n"
                  "insert into t (id) values (?)\r\n***variable*** id \r\n1 \r\n");
  try {
    KeepUnchangedRows(test::Win(dir / "load.dmp"), test::Win(dir / "broken.dmp"));
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), 1);
    EXPECT_NE(e.Description().find("RIS dump file cannot be read"), std::string::npos) << e.Description();
  }
  // The failed call must leave the load dump readable and with its rows as they were.
  EXPECT_EQ(ReadDump(dir / "load.dmp")["t"], load.second);
}

// Returns the number after the key in the process status of Linux, in kB, or -1 if the key or the
// file is missing. The key includes the colon: "VmRSS:" on a line "VmRSS:   1234 kB" gives 1234.
long StatusKb(const char* key) {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::string(key).size()));
  return -1;
}

// Dumps of 4 MB each are read as a stream: what the call holds at its peak is a small part of them.
TEST_F(UnchangedRows, LargeDumpsAreStreamedNotHeldInMemory) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the address sanitizer keeps freed memory resident";
#endif
  const sfs::path dir = test::MakeScratchDir("unchanged3");
  const std::vector<ris::Column> columns = {{"id", "int", ""}, {"comment", "char(240)", ""}};
  // Each comment has 188 to 192 characters without padding, so 20000 rows come to more than 3.7
  // million bytes, enough for the size check below.
  constexpr int kRows = 20000;
  // Only the backup gets the three trailing blanks. Every row is thus equal in value but different
  // in form, and each one has to be replaced.
  auto write = [&](const sfs::path& file, bool padded) {
    std::ofstream out(file, std::ios::binary);
    ris::DumpWriter w(out);
    w.Line("default schema pd_u");
    w.Table("t", columns, ris::Layout::Variable, [&](const ris::DumpWriter::RowSink& sink) {
      for (int i = 0; i < kRows; ++i)
        sink({V(std::to_string(i).c_str()),
              ris::Value("review " + std::to_string(i) + std::string(180, '.') + (padded ? "   " : ""))});
    });
    w.EndSchema();
  };
  write(dir / "backup.dmp", true);
  write(dir / "load.dmp", false);
  const long dumpKb = static_cast<long>(sfs::file_size(dir / "load.dmp") / 1024);
  // The memory limit is a quarter of this size; with a small file it would drown in the normal
  // variation of the process.
  ASSERT_GT(dumpKb, 3500);
  {
    std::ofstream reset("/proc/self/clear_refs");  // the peak starts again from here
    reset << "5" << std::flush;
    if (!reset) GTEST_SKIP() << "the peak of the resident memory cannot be reset here";
  }
  // VmRSS is the memory resident now, VmHWM the highest since the reset. Their difference is what
  // the call added at its peak, and holding even one whole dump would exceed the limit.
  const long before = StatusKb("VmRSS:");
  KeepUnchangedRows(test::Win(dir / "load.dmp"), test::Win(dir / "backup.dmp"));
  const long peak = StatusKb("VmHWM:");
  ASSERT_GT(before, 0);
  EXPECT_LT(peak - before, dumpKb / 4) << "kB held at the peak, dumps of " << dumpKb << " kB";

  // Every row came back as the backup holds it.
  std::ifstream in(dir / "load.dmp", std::ios::binary);
  ris::DumpReader reader(in);
  ris::DumpReader::Item item;
  int rows = 0;
  while (reader.Next(item)) {
    ris::Row row;
    std::string raw;
    // The kind is tested first, so NextRow is asked for rows only inside a table.
    while (item.kind == ris::DumpReader::Item::Table && reader.NextRow(row, raw)) {
      // The load dump was written without these blanks, so they can only come from the backup.
      EXPECT_EQ(row[1].value_or("").substr(row[1].value_or("").size() - 3), "   ");
      ++rows;
    }
  }
  // Catches lost rows, which the check inside the loop would not notice.
  EXPECT_EQ(rows, kRows);
}

}  // namespace
}  // namespace qm
