/*
 * Feeds dump texts to RISDumpParse and checks the two files it writes: the data file with the rows
 * and the Schema.ini that describes its columns to the text driver. A Parse object owns the dump
 * and the work folder of a test; Run fills in the two paths that Data and Ini then read, so Run
 * comes first. Expected results are literals, values read back through the driver, or the output
 * of ConvertPlainly, a slow second conversion. Several tests repeat a parse with small blocks
 * through ScopedBlockSize, because the result must not depend on where the input is cut.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "database/DumpToText.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "platform/ris/DumpRows.h"
#include "platform/runtime/Error.h"
#include "tests/database/DumpSamples.h"
#include "tests/support/TestEnv.h"

namespace qm {
namespace {

namespace sfs = std::filesystem;
using risread::RISDumpParse;

// The block size for one test; restored afterwards.
struct ScopedBlockSize {
  // The member initializer runs before the constructor body, so the previous size is saved before
  // it is overwritten.
  size_t old = risread::gRISDumpBlockSize;
  explicit ScopedBlockSize(size_t n) { risread::gRISDumpBlockSize = n; }
  ~ScopedBlockSize() { risread::gRISDumpBlockSize = old; }
};

// Holds one dump file and one work folder in separate scratch directories, so FilesInWork counts
// what the parser left and not the dump itself.
struct Parse {
  sfs::path dir = test::MakeScratchDir("work");
  // Needs the separator at its end, because file names are appended directly, as in work +
  // "Schema.ini".
  std::string work = dir.string() + "/";
  std::string dump;
  // Set by Run to the paths of the data file and of Schema.ini; after a failed run both are empty.
  std::string load, ini;

  explicit Parse(const std::string& dumpText) {
    sfs::path d = test::MakeScratchDir("dump") / "x.dmp";
    test::WriteFile(d, dumpText);
    dump = d.string();
  }
  void Run(const std::string& schema, const std::string& table, bool replace = false) {
    // The work folder is handed over as a callback, not as a string. With replace set, a value of
    // -32768 is written as 0.
    RISDumpParse(dump, schema, table, load, ini, replace, [this] { return work; });
  }
  std::string Data() const { return test::ReadFile(load); }
  std::string Ini() const { return test::ReadFile(ini); }
  size_t FilesInWork() const {
    size_t n = 0;
    for ([[maybe_unused]] auto& e : sfs::directory_iterator(dir)) ++n;
    return n;
  }
};

using test::kTenLineDump;

// Builds the whole expected Schema.ini: a section named after the data file without its folder,
// then the columns numbered from 1, so {"id long"} gives "Col1=id long". The format is the part
// that differs between variable and fixed layouts.
std::string IniOf(const std::string& dataFile, const std::string& format, const std::vector<std::string>& cols) {
  std::string s = "[" + sfs::path(dataFile).filename().string() + "]\r\nColNameHeader=False\r\nFormat=" + format +
                  "\r\nCharacterSet=ANSI\r\n";
  for (size_t i = 0; i < cols.size(); ++i) s += "Col" + std::to_string(i + 1) + "=" + cols[i] + "\r\n";
  return s;
}

TEST(RISDumpParse, TenLineDumpGivesDataFileAndSchemaIni) {
  Parse p(kTenLineDump);
  p.Run("pd_demo", "t1");
  // The literal is split because a hex escape takes in every hex digit that follows: "\x01ab"
  // would be one escape, not a separator and "ab". A separator follows each value, the last one
  // included, so the second row is 2 and two empty fields, with three separators.
  EXPECT_EQ(p.Data(),
            "1\x01"
            "ab\x01"
            "2.5\x01\r\n2\x01\x01\x01\r\n");
  EXPECT_EQ(sfs::path(p.load).parent_path(), p.dir);
  EXPECT_EQ(sfs::path(p.load).extension(), ".txt");
  EXPECT_EQ(p.ini, p.work + "Schema.ini");
  EXPECT_EQ(p.Ini(), IniOf(p.load, std::string("Delimited(\x01)"), {"id long", "name char width 21", "x double"}));

  // The text driver reads it back: NULLs, numbers and the text.
  auto c = std::make_shared<ado::Connection>();
  // The driver is opened on the folder and finds the column types in the Schema.ini there, so both
  // files must lie side by side.
  c->Open("Driver={Microsoft Text Driver (*.txt; *.csv)};DBQ=" + p.work + ";");
  ado::Recordset rs;
  // With a client cursor RecordCount gives the real number of rows; a forward-only server cursor
  // would report -1.
  rs.SetCursorLocation(ado::adUseClient);
  rs.Open("SELECT * FROM " + p.load + " AS [t1] ORDER BY id", c);
  ASSERT_EQ(rs.RecordCount(), 2);
  EXPECT_EQ(rs.Value("name").ToText(), "ab");
  EXPECT_DOUBLE_EQ(rs.Value("x").ToDouble(), 2.5);
  rs.MoveNext();
  EXPECT_EQ(rs.Value("id").ToText(), "2");
  EXPECT_TRUE(rs.Value("name").IsNull());
  EXPECT_TRUE(rs.Value("x").IsNull());
}

// Empty texts, NULLs and texts of quotes come back as they were through the text driver.
TEST(RISDumpParse, EmptyTextsAndNullsReadBackThroughTheTextDriver) {
  Parse p(
      "default schema s\r\ncreate table t (id int, a char(5), b char(5))\r\n***variable*** id a b \r\n"
      "1 '' 'x' \r\n2   '' \r\n3 '\"' '\"\"' \r\n4 '\"a' 'b\"' \r\n5 ''''   \r\n6 '\"two\r\nlines\"' '\n' \r\n"
      "***RIS*** End of Table ***RIS***\r\n");
  p.Run("s", "t");
  auto c = std::make_shared<ado::Connection>();
  c->Open("Driver={Microsoft Text Driver (*.txt; *.csv)};DBQ=" + p.work + ";");
  auto rs = c->Execute("SELECT id, a, b FROM " + p.load + " AS [t] ORDER BY id");
  // NULLs are printed as the word NULL, which keeps them apart from empty texts: row 1 shows
  // "1||x" and row 2 "2|NULL|".
  EXPECT_EQ(rs->GetString(-1, "|", "\n", "NULL"),
            "1||x\n2|NULL|\n3|\"|\"\"\n4|\"a|b\"\n5|'|NULL\n6|\"two\r\nlines\"|\n\n");
  rs = c->Execute("SELECT COUNT(*) FROM " + p.load + " AS [t] WHERE a = '' OR b = ''");
  // Rows 1 and 2 each hold one empty text. The NULLs in rows 2 and 5 do not compare equal to ''
  // and add nothing.
  EXPECT_EQ(rs->Value(size_t{0}).ToLong(), 2);
}

TEST(RISDumpParse, FixedLayoutCopiesRowsAndGivesWidths) {
  // Each row is 22 characters, two columns of 11. The text abc stands under an integer column on
  // purpose: rows of the fixed layout are copied without a look at their types.
  const std::string rows = "1          abc        \r\n12         -32768     \r\n";
  Parse p(
      "create schema pd_x on database (ris)\r\n"
      "create table t (c1 char(10), c2 integer)\r\n"
      "insert into t (c1, c2) values (?, ?)\r\n"
      "c1 1 10 c2 12 21\r\n" +
      rows + "***RIS*** End of Table ***RIS***\r\n***RIS*** End of Schema ***RIS***\r\n");
  p.Run("pd_x", "t");
  EXPECT_EQ(p.Data(), rows);
  // The heading gives the first and last position of each column, and the width includes the blank
  // after it: c1 runs from 1 to 10 and c2 starts at 12, so c1 is 11 wide; c2 from 12 to 21 is 11
  // as well.
  EXPECT_EQ(p.Ini(), IniOf(p.load, "FixedLength", {"c1 char width 11", "c2 long width 11"}));
  // -32768 keeps the row's length in the fixed layout.
  p.Run("pd_x", "t", true);
  // The 0 is padded with blanks to the six characters of -32768; a shorter row would shift
  // whatever follows it out of its column.
  EXPECT_EQ(p.Data(), "1          abc        \r\n12         0          \r\n");
}

TEST(RISDumpParse, VariableValues) {
  // Data is the expected row without its line end. A value is enclosed in double quotes only when
  // it holds a line break, and a lone double quote is the one text whose quote is not doubled.
  struct Case {
    const char* row;
    const char* data;
  } cases[] = {
      {"'O''Brien' 1 ",
       "O'Brien\x01"
       "1\x01"},
      {"'a b' 1 ",
       "a b\x01"
       "1\x01"},
      {"'a'   'b' ",
       "a\x01\x01"
       "b\x01"},  // a NULL between two values
      {"  'b' ",
       "\x01"
       "b\x01"},  // a NULL first
      {"'x \"y\"' 1 ",
       "x \"\"y\"\"\x01"
       "1\x01"},  // double quotes doubled
      {"'' 1 ",
       "\"\"\x01"
       "1\x01"},  // the empty text
      {"'\"' 1 ",
       "\"\x01"
       "1\x01"},                                   // a text of one double quote
      {"'\"\"' '\"a' ", "\"\"\"\"\x01\"\"a\x01"},  // two, and one in front
      {"'''' 1 ",
       "'\x01"
       "1\x01"},  // a text of one quote
      {"' lead' 1 ",
       " lead\x01"
       "1\x01"},
      {"'two\r\nlines' 1 ",
       "\"two\r\nlines\"\x01"
       "1\x01"},  // enclosed: the line break is the value's
      {"-32768 1 ",
       "-32768\x01"
       "1\x01"},
  };
  for (const Case& c : cases) {
    Parse p(
        "default schema s\r\ncreate table t (a char(5), b int)\r\ninsert into t (a, b) values (?, ?)\r\n"
        "***variable*** a b \r\n" +
        std::string(c.row) + "\r\n***RIS*** End of Table ***RIS***\r\n");
    p.Run("s", "t");
    EXPECT_EQ(p.Data(), std::string(c.data) + "\r\n") << c.row;
  }
  // Long runs of blanks and of double quotes.
  Parse longRow("default schema s\ncreate table t (a int, b char(9))\n***variable*** a b \n" + std::string(3001, ' ') +
                "'" + std::string(70000, '"') + "' \n***RIS*** End of Table ***RIS***\n");
  // The 3001 leading blanks are read two to a NULL, with the odd one left over counting as one
  // more: 1501 empty fields. The 70000 double quotes come out doubled. The table has two columns,
  // so this also shows that values are not counted against the columns.
  longRow.Run("s", "t");
  EXPECT_EQ(longRow.Data(), std::string(1501, '\x01') + std::string(140000, '"') + "\x01\n");
  Parse p(
      "default schema s\ncreate table t (a int, b int)\n***variable*** a b \n-32768 1 \n***RIS*** End of Table "
      "***RIS***\n");
  // In the variable layout the replacement is a bare 0 without padding, since separators and not
  // positions divide the values.
  p.Run("s", "t", true);
  EXPECT_EQ(p.Data(),
            "0\x01"
            "1\x01\n");
}

TEST(RISDumpParse, TypesAndWidthsOfTheVariableLayout) {
  Parse p(
      "default schema s\r\ncreate table t (c1 char(10), c2 smallint, c3 integer, c4 double, c5 char, c6 real, "
      "c7 decimal(8,2), c8 date)\r\n***variable*** c1 c2 c3 c4 c5 c6 c7 c8 \r\n***RIS*** End of Table ***RIS***\r\n");
  p.Run("s", "t");
  EXPECT_EQ(p.Data(), "");  // a table without rows
  // char(10) gets width 11, one more than declared, and a char without a length gets 240. A date
  // is handled as text of that same width, and real and decimal both become double.
  EXPECT_EQ(p.Ini(), IniOf(p.load, std::string("Delimited(\x01)"),
                           {"c1 char width 11", "c2 short", "c3 long", "c4 double", "c5 char width 240", "c6 double",
                            "c7 double", "c8 char width 240"}));
}

TEST(RISDumpParse, FindsSchemaAndTableByWholeNameIgnoringCase) {
  // The near misses come first: pd_12 stands before pd_1 and table tt before t. A search by prefix
  // would stop at one of them and return 12 or 2 instead of 1.
  const std::string dump =
      "create schema pd_12\r\ncreate table t (a int)\r\n***variable*** a \r\n12 \r\n***RIS*** End of Table "
      "***RIS***\r\n"
      "***RIS*** End of Schema ***RIS***\r\n"
      "create schema pd_1\r\ncreate table tt (a int)\r\n***variable*** a \r\n2 \r\n***RIS*** End of Table ***RIS***\r\n"
      "create table t (a int)\r\n***variable*** a \r\n1 \r\n***RIS*** End of Table ***RIS***\r\n"
      "***RIS*** End of Schema ***RIS***\r\n"
      "create schema pd_2\r\ncreate table u (a int)\r\n***variable*** a \r\n3 \r\n***RIS*** End of Table ***RIS***\r\n";
  Parse p(dump);
  p.Run("PD_1", "T");
  EXPECT_EQ(p.Data(), "1\x01\r\n");
  p.Run("pd_12", "t");
  EXPECT_EQ(p.Data(), "12\x01\r\n");
  // The next schema's heading ends the search.
  EXPECT_THROW(p.Run("pd_1", "u"), Error);
  // LF line ends read the same.
  Parse lf(
      "default schema s\ncreate table t (a int, b char(3))\ninsert into t (a, b) values (?, ?)\n"
      "***variable*** a b \n1 'x' \n2   \n***RIS*** End of Table ***RIS***\n");
  // The line ends of the data file follow the dump: LF in, LF out.
  lf.Run("s", "t");
  EXPECT_EQ(lf.Data(), "1\x01x\x01\n2\x01\x01\n");
}

TEST(RISDumpParse, EachErrorLeavesNoFileBehind) {
  const std::string head = "default schema s\r\n";
  const std::string end = "***RIS*** End of Table ***RIS***\r\n";
  // A description is the message followed by its arguments, each after "|||", in the order of %0%,
  // %1% and %2%. DUMP stands for the path of the dump, which is known only once the Parse object
  // exists.
  struct Case {
    std::string dump, schema, table, description;
  } cases[] = {
      {kTenLineDump, " ", "t1", "Schema name not defined"},
      {kTenLineDump, "pd_demo", "", "Table name not defined"},
      {kTenLineDump, "other", "t1", "Schema '%0%' not found in dump file '%1%'|||other|||DUMP"},
      {kTenLineDump, "pd_demo", "t2", "Table '%0%' (schema '%1%') not found in dump file '%2%'|||t2|||pd_demo|||DUMP"},
      {head + "create table t (a int\r\n", "s", "t", "Incorrect RIS dump file format"},
      {head + "create table t ( )\r\n", "s", "t", "No columns in table: '%0%' found|||t"},
      {head + "create table t (a int)\r\n1 \r\n" + end, "s", "t", "Columns width of table: '%0%' not defined|||t"},
      {head + "create table t (a int)\r\n***variable*** a \r\n1 \r\n", "s", "t",
       "Incorrect RIS dump file: '***RIS*** End of Table ***RIS***' not found"},
      {head + "create table t (a int, b)\r\n***variable*** a b \r\n" + end, "s", "t",
       "Type of column: '%0%' not found|||b"},
      {head + "create table t (a int, b int)\r\na 1 3 b 5\r\n" + end, "s", "t", "Width of column: '%0%' not found|||b"},
      {head + "create table t (a int, b int)\r\na 1 3 b x 9\r\n" + end, "s", "t",
       "Width ('%0%', '%1%') for column: '%2%' not correct|||x|||9|||b"},
  };
  for (Case& c : cases) {
    Parse p(c.dump);
    std::string want = c.description;
    if (size_t at = want.find("DUMP"); at != std::string::npos) want.replace(at, 4, p.dump);
    // The paths start with old text so that the checks below prove they are cleared on failure and
    // not merely left unset.
    p.load = p.ini = "stale";
    try {
      p.Run(c.schema, c.table);
      ADD_FAILURE() << want;
    } catch (const Error& e) {
      EXPECT_EQ(e.Number(), 1);
      EXPECT_EQ(e.Description(), want);
      EXPECT_EQ(e.Source().rfind("CRIS::RISDumpParse:", 0), 0u) << e.Source();
    }
    EXPECT_EQ(p.load, "");
    EXPECT_EQ(p.ini, "");
    // Neither a data file nor a Schema.ini may remain, even where the error shows up after the
    // rows have begun, as with the missing end marker.
    EXPECT_EQ(p.FilesInWork(), 0u) << want;
  }
  Parse missing(kTenLineDump);
  // The path is changed after the file was written, so the parser is given a dump that does not
  // exist.
  missing.dump += ".gone";
  EXPECT_THROW(missing.Run("pd_demo", "t1"), Error);
}

TEST(RISDumpParse, TwoParsesLeaveOnlyTheSecondSection) {
  Parse p(kTenLineDump);
  p.Run("pd_demo", "t1");
  std::string first = p.load;
  p.Run("pd_demo", "t1");
  // Each parse picks a new data file name, so a second run cannot overwrite the first file; its
  // section in Schema.ini is replaced all the same.
  EXPECT_NE(p.load, first);
  EXPECT_EQ(p.Ini().find(sfs::path(first).filename().string()), std::string::npos);
  EXPECT_NE(p.Ini().find(sfs::path(p.load).filename().string()), std::string::npos);
}

// The rows of a table end at the end-of-table marker line that begins a record: lines of quoted
// texts (a marker, headings of a table or schema) are data, in the table read and in the tables
// before it, in every block size.
TEST(RISDumpParse, RowsEndAtTheMarkerLineThatBeginsARecord) {
  const std::string end = "***RIS*** End of Table ***RIS***\r\n";
  // The value in table other imitates the end of its table, a table t with the row 99, and a new
  // schema. Reading those lines as structure would return 99 or end the search at s2. The row of
  // table fixed begins like the heading of t without any quotes around it; it is still data,
  // because the end marker of that table has not come yet.
  const std::string dump =
      "default schema s\r\n"
      "create table other (a char(80))\r\n"
      "insert into other (a) values (?)\r\n"
      "***variable*** a \r\n"
      "'notes:\r\n" +
      end +
      "create table t (a int)\r\n"
      "***variable*** a \r\n"
      "99 \r\n" +
      end + "default schema s2\r\n' \r\n" + end +
      "create table fixed (c char(30))\r\n"
      "c 1 30\r\n"
      "create table t (a int)         #22\r\n" +
      end +
      "create table t (a int, b char(60))\r\n"
      "insert into t (a, b) values (?, ?)\r\n"
      "***variable*** a b \r\n"
      "1 'see below\r\n" +
      end +
      "end' \r\n"
      "2 'x' \r\n" +
      end + "***RIS*** End of Schema ***RIS***\r\n";
  // The marker line inside the first value is kept as text, and the value is enclosed because it
  // spans lines.
  const std::string rows = "1\x01\"see below\r\n***RIS*** End of Table ***RIS***\r\nend\"\x01\r\n2\x01x\x01\r\n";
  Parse p(dump);
  p.Run("s", "t");
  EXPECT_EQ(p.Data(), rows);
  // The dump is longer than any of these sizes, so it arrives in several pieces and a cut can fall
  // inside a marker, a heading or a quoted text.
  for (size_t block : {64, 100, 333}) {
    ScopedBlockSize small(block);
    p.Run("s", "t");
    EXPECT_EQ(p.Data(), rows) << block;
  }
}

// A dump of many rows with texts that hold blanks, quotes and line breaks, behind another table.
std::string BigDump(int rows) {
  std::string s = "create schema pd_big\r\ncreate table other (a int)\r\n***variable*** a \r\n";
  for (int i = 0; i < 50; ++i) s += std::to_string(i) + " \r\n";
  s += "***RIS*** End of Table ***RIS***\r\n";
  s += "create table big (id int, txt char(40), x double)\r\ninsert into big (id, txt, x) values (?, ?, ?)\r\n"
       "***variable*** id txt x \r\n";
  // The first matching test decides: row 31 fits both i % 7 == 3 and i % 5 == 1 and gets the NULL.
  // Row 1 has the text with quotes, row 2 the one with a line break, and in every third row, from
  // 0 on, x is NULL as well.
  for (int i = 0; i < rows; ++i) {
    s += std::to_string(i) + " ";
    if (i % 7 == 3) s += " ";  // NULL text
    else if (i % 5 == 1) s += "'it''s a \"q\" ' ";
    else if (i % 11 == 2) s += "'two\r\nlines  here' ";
    else s += "'row " + std::to_string(i) + "' ";
    s += i % 3 ? std::to_string(i) + ".5 " : "  ";
    s += "\r\n";
  }
  s += "***RIS*** End of Table ***RIS***\r\n***RIS*** End of Schema ***RIS***\r\n";
  return s;
}

TEST(RISDumpParse, BlockBoundariesDoNotChangeTheResult) {
  Parse p(BigDump(400));
  p.Run("pd_big", "big");
  // The run with the default block size is the reference for the small ones.
  const std::string whole = p.Data(), wholeIni = p.Ini();
  EXPECT_NE(whole.find("it's a \"\"q\"\" \x01"), std::string::npos);
  EXPECT_NE(whole.find("\"two\r\nlines  here\"\x01"), std::string::npos);
  for (size_t block : {64, 100, 333, 4096}) {
    ScopedBlockSize small(block);
    p.Run("pd_big", "big");
    EXPECT_EQ(p.Data(), whole) << block;
    std::string ini = p.Ini();
    // The first line of Schema.ini names the data file, which is new on every run, so the
    // comparison starts at the first line break.
    EXPECT_EQ(ini.substr(ini.find('\n')), wholeIni.substr(wholeIni.find('\n'))) << block;
  }
}

// The conversion of variable rows done plainly: each record split by the dump's row splitter
// (continued over line breaks inside quotes), its fields written as the text driver reads them
// back (NULL empty, the empty text "", one double quote " alone, double quotes doubled, a text with
// a line break enclosed) and joined with separators; line breaks between records stay as they are.
std::string ConvertPlainly(const std::string& in) {
  std::string out;
  size_t pos = 0;
  while (pos < in.size()) {
    // A new splitter for each record, so no open quote or field carries over from the one before.
    qm::ris::VariableRowSplitter splitter;
    std::string record;
    std::string lineBreak;
    while (true) {
      size_t lf = in.find('\n', pos);
      if (lf == std::string::npos) lf = in.size();
      // The CR of a CRLF is kept out of the record and goes into lineBreak, which therefore holds
      // "\r\n", "\n" or, at the end of input without a line end, nothing.
      size_t end = lf > pos && in[lf - 1] == '\r' ? lf - 1 : lf;
      // The break of the previous line is put back only when the record goes on, so it becomes
      // part of the quoted value; on the first line it is still empty.
      record += lineBreak + in.substr(pos, end - pos);
      lineBreak = in.substr(end, lf + 1 - end);
      pos = lf + 1;
      // Feed gets the whole record so far and not just the new line, and returns true once the
      // record is complete. The test for the end of input stops the loop when a quote is never
      // closed.
      if (splitter.Feed(record) || pos >= in.size()) break;
    }
    const auto& fields = splitter.Fields();
    for (size_t i = 0; i < fields.size(); ++i) {
      // The separator is written before the NULL test, so a NULL still takes up its place between
      // its neighbours.
      if (i) out += '\x01';
      const std::string& v = fields[i].text;
      if (fields[i].null) continue;
      // A field with nothing in it reads back as NULL, so the empty text needs the two quotes to
      // stay different.
      if (v.empty()) out += "\"\"";
      else if (v == "\"") out += "\"";
      else {
        const bool enclose = v.find('\n') != std::string::npos;
        if (enclose) out += '"';
        for (char c : v) out += c == '"' ? std::string("\"\"") : std::string(1, c);
        if (enclose) out += '"';
      }
    }
    out += lineBreak;
  }
  return out;
}

// Long generated rows with every kind of value at every offset read as the plain conversion says,
// whatever the block size.
TEST(RISDumpParse, GeneratedRowsConvertAsWrittenPlainly) {
  // The seed is fixed, so every run and platform gets the same rows and a failure can be repeated.
  std::mt19937 rng(12345);
  // Uses the remainder instead of a standard distribution, whose results may differ between
  // library implementations.
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const std::string pieces[] = {"a", "b c", "''", "\"", "\xe9", "  ", "x\"y", "1.5", "\r\n", "\n"};
  std::string rows;
  for (int r = 0; r < 300; ++r) {
    int values = 1 + pick(12);
    for (int v = 0; v < values; ++v) {
      // Cases 4 and 5 both fall to the default, so about a third of the values are longer quoted
      // texts.
      switch (pick(6)) {
        case 0: rows += " "; break;  // NULL
        case 1: rows += std::to_string(rng() % 100000) + " "; break;
        case 2: rows += "'' "; break;    // the empty text
        case 3: rows += "'\"' "; break;  // one double quote
        default: {
          std::string t = "'";
          // Three times out of four the choice is among the first eight pieces, which hold no line
          // break; otherwise it is among all ten. About one piece in twenty is thus a break. The
          // piece '' is a doubled quote, so the text never closes early.
          for (int k = pick(40); k > 0; --k) t += pieces[pick(pick(4) ? 8 : 10)];
          rows += t + "' ";
        }
      }
      // Up to six more blanks follow about a quarter of the values, giving runs of odd and even
      // length that stand for NULLs.
      rows += std::string(static_cast<size_t>(pick(4) == 0 ? pick(7) : 0), ' ');
    }
    rows += pick(5) == 0 ? "\n" : "\r\n";
  }
  const std::string want = ConvertPlainly(rows);
  Parse p("default schema s\r\ncreate table t (a char(9))\r\n***variable*** a \r\n" + rows +
          "***RIS*** End of Table ***RIS***\r\n");
  p.Run("s", "t");
  // An assertion that ends the test, since the block sizes are pointless to compare when the
  // default run is already wrong.
  ASSERT_EQ(p.Data(), want);
  // 97 and 4099 are odd sizes next to the rounder ones, so the cuts fall at other offsets in the
  // rows.
  for (size_t block : {64, 97, 1000, 4099}) {
    ScopedBlockSize small(block);
    p.Run("s", "t");
    EXPECT_EQ(p.Data(), want) << block;
  }
}

// Runs of blanks of every length at the start, between values and at the end convert as the row
// splitter reads them.
TEST(RISDumpParse, BlankRunsConvertAsTheRowSplitterReadsThem) {
  for (size_t m = 1; m <= 6; ++m) {
    const std::string run(m, ' ');
    // For m = 3 the rows are "   2 ", "1   'b' ", "'a'   " and "   ''    3". The last one ends
    // without a closing blank, so the end of a value at the line break is covered too.
    for (const std::string& row : {run + "2 ", "1" + run + "'b' ", "'a'" + run, run + "'' " + run + "3"}) {
      Parse p("default schema s\ncreate table t (a char(9))\n***variable*** a \n" + row +
              "\n***RIS*** End of Table ***RIS***\n");
      p.Run("s", "t");
      EXPECT_EQ(p.Data(), ConvertPlainly(row + "\n")) << "[" << row << "]";
    }
  }
}

}  // namespace
}  // namespace qm
