#include <gtest/gtest.h>

#include <sstream>

#include "platform/ris/Dump.h"
#include "platform/ris/DumpBlocks.h"
#include "platform/ris/DumpRows.h"
#include "platform/ris/Names.h"
#include "platform/runtime/Error.h"

using namespace qm::ris;

namespace {

std::vector<Column> Cols() { return ParseColumnDefinitions("id int, name char(20), x double"); }

std::string Write(Layout layout, const std::vector<Row>& rows) {
  std::ostringstream out;
  DumpWriter w(out);
  w.Line("default schema pd_demo");
  w.Table("t1", Cols(), layout, [&](const DumpWriter::RowSink& sink) {
    for (const auto& r : rows) sink(r);
  });
  w.Line("create unique index ut1 on t1 (id)");
  w.EndSchema();
  return out.str();
}

std::vector<Row> ReadRows(const std::string& dump, std::vector<std::string>* bad = nullptr) {
  std::istringstream in(dump);
  DumpReader r(in);
  DumpReader::Item item;
  std::vector<Row> rows;
  while (r.Next(item)) {
    if (item.kind != DumpReader::Item::Table) continue;
    Row row;
    std::string raw;
    while (true) {
      try {
        if (!r.NextRow(row, raw)) break;
        rows.push_back(row);
      } catch (const BadRow& b) {
        if (bad) bad->push_back(b.raw);
      }
    }
  }
  return rows;
}

const std::vector<Row> kRows = {
    {"1", "ab", "2.5"},
    {"2", std::nullopt, std::nullopt},
    {std::nullopt, "O'Brien", "-1e-3"},
    {"4", "", "0"},
    {"5", "  two\r\nlines ", "7"},
    {"6", "x'", std::nullopt},
    {"7", "Caf\xc3\xa9 ''", "1"},
};

}  // namespace

TEST(RisDump, VariableLayoutIsWrittenAsTheLoaderExpects) {
  std::string d = Write(Layout::Variable, {{"1", "ab", "2.5"}, {"2", std::nullopt, std::nullopt}});
  EXPECT_EQ(d,
            "default schema pd_demo\r\n"
            "create table t1 (id int, name char(20), x double)\r\n"
            "insert into t1 (id, name, x) values (?, ?, ?)\r\n"
            "***variable*** id name x \r\n"
            "1 'ab' 2.5 \r\n"
            "2     \r\n"
            "***RIS*** End of Table ***RIS***\r\n"
            "create unique index ut1 on t1 (id)\r\n"
            "***RIS*** End of Schema ***RIS***\r\n");
}

TEST(RisDump, BothLayoutsReadBackEveryValueExactly) {
  for (Layout l : {Layout::Variable, Layout::Fixed}) {
    std::string d = Write(l, kRows);
    EXPECT_EQ(ReadRows(d), kRows) << d;
    // LF line ends read the same (values holding CR LF keep them only in CR LF files).
    std::vector<Row> lfRows = kRows;
    lfRows.erase(lfRows.begin() + 4);
    std::string lf = Write(l, lfRows);
    for (size_t p; (p = lf.find("\r\n")) != std::string::npos;) lf.erase(p, 1);
    EXPECT_EQ(ReadRows(lf), lfRows) << lf;
  }
}

TEST(RisDump, FixedLayoutKeepsPositionsAndATrailer) {
  // int 11, char(20) its declared 20, double 24; one blank after every field, then the trailer.
  std::string d = Write(Layout::Fixed, {{"1", "ab", "2.5"}, {"22", std::nullopt, ""}});
  auto pad = [](std::string v, size_t width) { return v + std::string(width - v.size() + 1, ' '); };
  EXPECT_NE(d.find("\r\nid 1 11 name 13 32 x 34 57\r\n" + pad("1", 11) + pad("ab", 20) + pad("2.5", 24) + "#1,2,3\r\n" +
                   pad("22", 11) + pad("", 20) + pad("", 24) + "#2,-,0\r\n"),
            std::string::npos)
      << d;
  // Without trailer (another writer): trailing blanks cut, blank fields are NULL.
  std::string plain =
      "create schema s\ncreate table t (a int, b char(3))\ninsert into t (a, b) values (?, ?)\n"
      "a 1 2 b 4 6\n1  xy \n   z  \n***RIS*** End of Table ***RIS***\n";
  EXPECT_EQ(ReadRows(plain), (std::vector<Row>{{"1", "xy"}, {std::nullopt, "z"}}));
}

TEST(RisDump, FixedLayoutWritesTheSameWhetherItKeepsTheRowsOrReadsThemAgain) {
  auto write = [](size_t keep, int& feeds) {
    const size_t saved = gKeptRowBytes;
    gKeptRowBytes = keep;
    std::ostringstream out;
    DumpWriter w(out);
    w.Table("t1", Cols(), Layout::Fixed, [&](const DumpWriter::RowSink& sink) {
      ++feeds;
      for (const auto& r : kRows) sink(r);
    });
    gKeptRowBytes = saved;
    return out.str();
  };
  int keptFeeds = 0, againFeeds = 0;
  const std::string kept = write(kKeptRowBytes, keptFeeds), again = write(8, againFeeds);
  EXPECT_EQ(keptFeeds, 1);
  EXPECT_EQ(againFeeds, 2);
  EXPECT_EQ(kept, again);
  EXPECT_EQ(ReadRows(kept), kRows) << kept;
}

TEST(RisDump, FixedFieldsTakeTheDeclaredWidthAndWidenForLongerValues) {
  struct Case {
    const char* type;
    size_t width;
  } cases[] = {{"char(20)", 20},
               {"CHAR(8)", 8},
               {"varchar(5)", 5},
               {"character(3)", 3},
               {"char", 0},
               {"char(x)", 0},
               {"smallint", 6},
               {"int", 11},
               {"integer", 11},
               {"bigint", 20},
               {"decimal(10,2)", 12},
               {"decimal(10,_2)", 12},
               {"numeric(7)", 9},
               {"decimal", 0},
               {"real", 24},
               {"double", 24},
               {"float", 24},
               {"timestamp", 0},
               {"", 0}};
  for (const Case& c : cases) EXPECT_EQ(FixedFieldWidth(c.type), c.width) << c.type;
  EXPECT_EQ(DeclaredCharWidth("varchar(12)"), std::optional<size_t>(12));
  EXPECT_EQ(DeclaredCharWidth("char"), std::nullopt);
  EXPECT_EQ(DeclaredCharWidth("int"), std::nullopt);

  auto positions = [](const std::string& defs, const std::vector<Row>& rows) {
    std::ostringstream out;
    DumpWriter w(out);
    w.Table("t", ParseColumnDefinitions(defs), Layout::Fixed, [&](const DumpWriter::RowSink& sink) {
      for (const auto& r : rows) sink(r);
    });
    std::string d = out.str();
    size_t b = d.find("\r\n", d.find("insert into")) + 2;
    return std::pair{d.substr(b, d.find("\r\n", b) - b), d};
  };
  // No rows: widths from the types alone; a type without one gets a field of 1.
  EXPECT_EQ(positions("a char(20), d timestamp, n decimal(5,2)", {}).first, "a 1 20 d 22 22 n 24 30");
  // A value longer than its declared width (or a number wider than its type) widens its field
  // rather than being cut; dates take their longest value.
  const std::vector<Row> rows = {{"abcdef", "2024-01-31 12:00:00", "-9223372036854775808"}, {"ab", std::nullopt, "1"}};
  auto [head, dump] = positions("a char(3), d timestamp, n int", rows);
  EXPECT_EQ(head, "a 1 6 d 8 26 n 28 47");
  EXPECT_EQ(ReadRows(dump), rows) << dump;
}

TEST(RisDump, RowsThatDoNotFitAreReportedAndReadingGoesOn) {
  std::string d =
      "default schema s\r\ncreate table t (a int, b char(3))\r\ninsert into t (a, b) values (?, ?)\r\n"
      "***variable*** a b \r\n1 'x' \r\n2 'y'zz 3 \r\n3 'z' \r\n***RIS*** End of Table ***RIS***\r\n";
  std::vector<std::string> bad;
  EXPECT_EQ(ReadRows(d, &bad), (std::vector<Row>{{"1", "x"}, {"3", "z"}}));
  EXPECT_EQ(bad, std::vector<std::string>{"2 'y'zz 3 "});
  std::istringstream in("create schema s\r\ncreate table t (a int)\r\n***variable*** a \r\n1 \r\n");
  DumpReader r(in);
  DumpReader::Item item;
  ASSERT_TRUE(r.Next(item));
  EXPECT_TRUE(item.createSchema);
  EXPECT_EQ(item.name, "s");
  ASSERT_TRUE(r.Next(item));
  Row row;
  std::string raw;
  EXPECT_TRUE(r.NextRow(row, raw));
  EXPECT_THROW(r.NextRow(row, raw), BadDump);
}

namespace {

// The message of the BadDump that reading the first table's first row raises ("" for none).
std::string FirstRowDumpError(const std::string& dump) {
  std::istringstream in(dump);
  DumpReader r(in);
  DumpReader::Item item;
  if (!r.Next(item)) return "no table";
  Row row;
  std::string raw;
  try {
    r.NextRow(row, raw);
  } catch (const BadDump& e) {
    return e.what();
  }
  return "";
}

}  // namespace

TEST(RisDump, AnUnpairedQuoteIsReadOnceAndARecordHasALimit) {
  // 200,000 lines after an unpaired quote: read in one pass up to the end of the file.
  const std::string head = "create table t (a int, b char(3))\r\n***variable*** a b \r\n";
  std::string d = head + "1 'open \r\n";
  for (int i = 0; i < 200000; ++i) d += "2 x \r\n";
  EXPECT_EQ(FirstRowDumpError(d), "The dump ends inside a quoted text");
  // A record past the limit is refused with a short message, not read on to the end.
  d = head + "1 'open\r\n";
  const std::string line(1000, 'v');
  while (d.size() < kMaxRecordBytes + 2 * line.size()) d += line + "\r\n";
  d += "' \r\n***RIS*** End of Table ***RIS***\r\n";
  const std::string error = FirstRowDumpError(d);
  EXPECT_NE(error.find("longer than"), std::string::npos) << error;
  EXPECT_LT(error.size(), 300u);
  EXPECT_EQ(Excerpt(std::string(100, 'a')), std::string(80, 'a') + "...");
  EXPECT_EQ(Excerpt("short"), "short");
}

TEST(RisDump, ShortFixedRowsWithoutTrailerAreOneRowEach) {
  const std::string head =
      "create table t (a int, b char(10))\r\ninsert into t (a, b) values (?, ?)\r\n"
      "a 1 11 b 13 22\r\n";
  const std::string end = "***RIS*** End of Table ***RIS***\r\n";
  // Trailing blanks cut and no trailer: each line is a row, padded.
  EXPECT_EQ(ReadRows(head + "1           x\r\n2           yy\r\n3\r\n" + end),
            (std::vector<Row>{{"1", "x"}, {"2", "yy"}, {"3", std::nullopt}}));
  // A short last row is not joined with the end-of-table marker.
  EXPECT_EQ(ReadRows(head + "1           x\r\n" + end + "create unique index i on t (a)\r\n"),
            (std::vector<Row>{{"1", "x"}}));
  // A value holding a line break still joins its lines when the row ends in a trailer.
  EXPECT_EQ(ReadRows(head + "1           a\r\nb       #1,4\r\n4           z\r\n" + end),
            (std::vector<Row>{{"1", "a\r\nb"}, {"4", "z"}}));
}

// Every item and row can be read again from its offset, in any order, in both layouts and with
// rows that span lines.
TEST(RisDump, ItemsAndRowsAreReadAgainFromTheirOffsets) {
  for (Layout l : {Layout::Variable, Layout::Fixed}) {
    SCOPED_TRACE(l == Layout::Fixed ? "fixed" : "variable");
    std::string d = "\r\n" + Write(l, kRows);  // a blank line first: offsets count from the reader's start
    std::istringstream in(d);
    DumpReader r(in);
    DumpReader::Item item;
    std::vector<std::pair<std::string, uint64_t>> items;
    std::vector<std::pair<Row, uint64_t>> rows;
    uint64_t table = 0;
    while (r.Next(item)) {
      items.emplace_back(item.line, r.ItemOffset());
      if (item.kind != DumpReader::Item::Table) continue;
      table = r.ItemOffset();
      Row row;
      std::string raw;
      while (r.NextRow(row, raw)) rows.emplace_back(row, r.RowOffset());
    }
    ASSERT_EQ(rows.size(), kRows.size());
    EXPECT_EQ(items[0].second, 2u);
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
      r.SeekItem(it->second);
      ASSERT_TRUE(r.Next(item));
      EXPECT_EQ(item.line, it->first);
    }
    r.SeekItem(table);
    ASSERT_TRUE(r.Next(item));
    for (size_t i : {size_t{4}, size_t{0}, size_t{4}, size_t{5}, size_t{3}, size_t{6}}) {
      r.SeekRow(rows[i].second);
      Row row;
      std::string raw;
      ASSERT_TRUE(r.NextRow(row, raw));
      EXPECT_EQ(row, kRows[i]) << i;
    }
    // After the last row comes the end of the table, then the next item.
    Row row;
    std::string raw;
    EXPECT_FALSE(r.NextRow(row, raw));
    ASSERT_TRUE(r.Next(item));
    EXPECT_EQ(item.line, "create unique index ut1 on t1 (id)");
  }
}

TEST(RisDump, HugeNumbersInPositionsAndTrailersAreReportedNotThrownThrough) {
  const std::string end = "***RIS*** End of Table ***RIS***\r\n";
  std::istringstream in("create table t (a int, b char(10))\r\na 1 11 b 13 " + std::string(40, '2') + "\r\n" + end);
  DumpReader r(in);
  DumpReader::Item item;
  EXPECT_THROW(r.Next(item), BadDump);
  std::vector<std::string> bad;
  const std::string d =
      "create table t (a int, b char(10))\r\na 1 11 b 13 22\r\n"
      "1           x          #1," +
      std::string(30, '9') + "\r\n2           y          #1,1\r\n" + end;
  EXPECT_EQ(ReadRows(d, &bad), (std::vector<Row>{{"2", "y"}}));
  EXPECT_EQ(bad.size(), 1u);
}

TEST(RisDump, SchemaLinesAndNumbers) {
  EXPECT_EQ(SchemaLineName("default schema pd_p1"), "pd_p1");
  bool create = false;
  EXPECT_EQ(SchemaLineName("CREATE SCHEMA pd_x on database (oracle)", &create), "pd_x");
  EXPECT_TRUE(create);
  EXPECT_EQ(SchemaLineName("insert into t"), "");
  for (const char* n : {"1", "-2.5", "1e-3", "+3", ".5"}) EXPECT_TRUE(IsNumberText(n)) << n;
  for (const char* n : {"", "-", "1e", "1 2", "0x1", "abc"}) EXPECT_FALSE(IsNumberText(n)) << n;
  EXPECT_TRUE(IsNumericType("smallint"));
  EXPECT_TRUE(IsNumericType("Double"));
  EXPECT_FALSE(IsNumericType("char(20)"));
  EXPECT_EQ(VariableValue(std::string("12"), true), "'12'");
  EXPECT_EQ(VariableValue(std::string("a b"), false), "'a b'");
}

TEST(RisNames, OnlyPlainIdentifiersPass) {
  for (const char* n : {"pd_p1", "PDTABLE_102", "_x", "a1"}) EXPECT_TRUE(IsIdentifier(n)) << n;
  for (const char* n : {"", "1a", "pd p1", "pd_p1;", "a.b", "x\"", "a-b", "pd_p1\r\n"})
    EXPECT_FALSE(IsIdentifier(n)) << n;
  EXPECT_FALSE(IsIdentifier(std::string(65, 'a')));
  try {
    CheckIdentifier("a b", "Schema", "Test");
    FAIL();
  } catch (const qm::Error& e) {
    EXPECT_EQ(e.Number(), 1);
    EXPECT_NE(e.Description().find("|||Schema|||a b"), std::string::npos);
  }
}

TEST(RisNames, ErrorBoxIs79ColumnsWithTheErrorLineSecond) {
  std::string box = ErrorBox("RIS_E_X", std::string(100, 'w') + " tail", "\n");
  std::istringstream in(box);
  std::string line;
  std::vector<std::string> lines;
  while (std::getline(in, line)) lines.push_back(line);
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[0], std::string(79, '*'));
  EXPECT_NE(lines[1].find("RIS Error: RIS_E_X"), std::string::npos);
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    EXPECT_EQ(lines[i].size(), 79u) << i;
    EXPECT_EQ(lines[i].front(), '*');
    EXPECT_EQ(lines[i].back(), '*');
  }
  EXPECT_EQ(lines.back(), "");
}

// A run of m blanks outside quotes is (m + 1) / 2 separators, wherever it stands; the reader of
// the loader and the splitter agree on every case.
TEST(RisDump, BlankRunsSplitIntoHalfAsManySeparatorsRoundedUp) {
  const DumpField N;
  auto T = [](const char* s) { return DumpField{false, s}; };
  struct Case {
    std::string record;
    std::vector<DumpField> fields;
  } cases[] = {
      {"1 2 ", {T("1"), T("2"), N}},
      {"1  2 ", {T("1"), T("2"), N}},
      {"1   2 ", {T("1"), N, T("2"), N}},
      {"1    2 ", {T("1"), N, T("2"), N}},
      {"1     2 ", {T("1"), N, N, T("2"), N}},
      {" 2 ", {N, T("2"), N}},
      {"  2 ", {N, T("2"), N}},
      {"   2 ", {N, N, T("2"), N}},
      {"    2 ", {N, N, T("2"), N}},
      {"1   ", {T("1"), N, N}},
      {"1", {T("1")}},
      {"", {N}},
      {"'a  b'   '' ", {T("a  b"), N, T(""), N}},
      {"'it''s' 'x'' '", {T("it's"), T("x' ")}},
      {"'a'b 'c'", {T("ab"), T("c")}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitVariableRow(c.record), c.fields) << "[" << c.record << "]";

  // Through the loader's reader, for a table of three columns.
  struct RowCase {
    std::string record;
    Row row;
  } rows[] = {
      {"1 2 ", {"1", "2", std::nullopt}},
      {"1  2 ", {"1", "2", std::nullopt}},
      {"1   2 ", {"1", std::nullopt, "2"}},
      {"  2 3 ", {std::nullopt, "2", "3"}},
      {"    3 ", {std::nullopt, std::nullopt, "3"}},
      {"1     ", {"1", std::nullopt, std::nullopt}},
      {"1", {"1", std::nullopt, std::nullopt}},
  };
  for (const RowCase& r : rows) {
    std::string d = "default schema s\r\ncreate table t (a int, b int, c int)\r\n***variable*** a b c \r\n" + r.record +
                    "\r\n***RIS*** End of Table ***RIS***\r\n";
    EXPECT_EQ(ReadRows(d), std::vector<Row>{r.row}) << "[" << r.record << "]";
  }
}

// A quoted text runs on over line breaks; the splitter resumes where it stopped.
TEST(RisDump, SplitterResumesARecordContinuedOnTheNextLine) {
  VariableRowSplitter s;
  std::string rec = "1 'two";
  EXPECT_FALSE(s.Feed(rec));
  rec += "\r\nlines''' 3 ";
  ASSERT_TRUE(s.Feed(rec));
  EXPECT_EQ(s.Fields(), (std::vector<DumpField>{{false, "1"}, {false, "two\r\nlines'"}, {false, "3"}, {}}));
}

namespace {

const std::string kMarker(kEndOfTable);

}  // namespace

// A line of a value that is the end-of-table marker would end the table for every reader: no
// layout writes it, and the refusal names the table, the column and the row.
TEST(RisDump, AValueHoldingAnEndOfTableLineIsRefusedNamingTableColumnAndRow) {
  const std::string refused[] = {"see below\r\n" + kMarker + "\r\nend", kMarker, " \t" + kMarker + "  \n",
                                 "a\n" + kMarker};
  for (Layout l : {Layout::Variable, Layout::Fixed}) {
    for (const std::string& value : refused) {
      SCOPED_TRACE(value);
      try {
        Write(l, {{"1", "ok", "2"}, {"7", value, "1"}});
        ADD_FAILURE() << "written";
      } catch (const BadValue& e) {
        EXPECT_EQ(e.table, "t1");
        EXPECT_EQ(e.column, "name");
        EXPECT_EQ(e.row, 2u);
        EXPECT_EQ(std::string(e.what()), "Table t1, column name, row 2 (id = 7): the text holds the line '" + kMarker +
                                             "', which a RIS dump cannot carry");
      }
    }
    // The marker inside a line, and the end-of-schema marker, read back as they were.
    const std::vector<Row> kept = {{"1", "x " + kMarker, "1"},
                                   {"2", kMarker + "x", "2"},
                                   {"3", "a\r\n" + std::string(kEndOfSchema) + "\r\nb", "3"}};
    EXPECT_EQ(ReadRows(Write(l, kept)), kept);
  }
  EXPECT_TRUE(HoldsEndOfTableLine("one\r\n  " + kMarker + "\t\r\ntwo"));
  EXPECT_FALSE(HoldsEndOfTableLine("one " + kMarker));
  EXPECT_TRUE(HoldsEndOfTableMarker("one " + kMarker));
}

// The end of a table's rows is the marker line that begins a record: in the variable layout a line
// inside a quoted text continues its record, in the fixed layout every line begins one. Each piece
// boundary gives the same place, and the reader stops there too.
TEST(RisDump, TheEndOfTableIsTheMarkerLineThatBeginsARecord) {
  const std::string rows = "1 'see below\r\n" + kMarker + "\r\nend' 2.5 \r\n" + "2 'it''s\r\n  " + kMarker +
                           " \r\n' 1 \r\n" + "3 '' '' \r\n" + kMarker + "x\r\n";
  const std::string end = "  " + kMarker + " \r\n";
  const std::string variable = rows + end + "create unique index ut1 on t1 (id)\r\n";
  // Pieces cut behind a line break, as the block reader gives them, or one line each.
  auto find = [](Layout layout, const std::string& text, bool lines) {
    RecordBoundaries b(layout);
    size_t offset = 0;
    while (offset < text.size()) {
      size_t cut = lines ? text.find('\n', offset) + 1 : std::min(text.size(), offset + 64);
      if (size_t lf = text.rfind('\n', cut - 1); !lines && cut < text.size() && lf != std::string::npos && lf >= offset)
        cut = lf + 1;
      const size_t at = b.FindEndOfTable(std::string_view(text).substr(offset, cut - offset));
      if (at != std::string::npos) return offset + at;
      offset = cut;
    }
    return std::string::npos;
  };
  for (bool lines : {false, true}) {
    EXPECT_EQ(find(Layout::Variable, variable, lines), rows.size()) << lines;
    // The fixed layout has no quotes: its first marker line ends the rows.
    EXPECT_EQ(find(Layout::Fixed, variable, lines), rows.find(kMarker)) << lines;
    EXPECT_EQ(find(Layout::Variable, rows, lines), std::string::npos) << lines;
  }
  // A piece that goes on in the next one ends inside a line: its rest is no line start.
  RecordBoundaries b(Layout::Fixed);
  EXPECT_EQ(b.FindEndOfTable("1 abc"), std::string::npos);
  EXPECT_EQ(b.FindEndOfTable(kMarker + "\r\n" + kMarker + "\r\n"), kMarker.size() + 2);

  const std::string head =
      "default schema s\r\ncreate table t1 (id int, name char(60), x double)\r\n"
      "***variable*** id name x \r\n";
  EXPECT_EQ(ReadRows(head + variable), (std::vector<Row>{{"1", "see below\r\n" + kMarker + "\r\nend", "2.5"},
                                                         {"2", "it's\r\n  " + kMarker + " \r\n", "1"},
                                                         {"3", "", ""}}));
}
