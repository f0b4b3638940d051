// The workbook writer and A1 addresses.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/workbook/Address.h"
#include "platform/workbook/Workbook.h"
#include "tests/support/Raised.h"
#include "tests/support/TestEnv.h"
#include "tests/support/WorkbookPackage.h"

namespace qm::workbook {
namespace {

TEST(WorkbookAddress, TextsOfCellsRangesColumnsAndRows) {
  const Grid grid{65536, 256};
  struct Case {
    const char* text;
    std::optional<Area> area;
    const char* address;  // absolute, "" when none
  };
  // Letters may be small and corners reversed: F6:A6 gives the same area as a6:f6. Whole columns
  // and rows are filled out to the grid, so E:E covers rows 0 to 65535, and an area that wide is
  // written back in the short form. IW is column 257 and row 65537 is one too many, so both give
  // no area, as do half-finished texts, a trailing space and a column paired with a row.
  const Case cases[] = {
      {"A1", Area{0, 0, 0, 0}, "$A$1"},
      {"$B$7", Area{6, 1, 6, 1}, "$B$7"},
      {"a6:f6", Area{5, 0, 5, 5}, "$A$6:$F$6"},
      {"F6:A6", Area{5, 0, 5, 5}, "$A$6:$F$6"},
      {"A7:F65536", Area{6, 0, 65535, 5}, "$A$7:$F$65536"},
      {"E:E", Area{0, 4, 65535, 4}, "$E:$E"},
      {"$7:$9", Area{6, 0, 8, 255}, "$7:$9"},
      {"IV65536", Area{65535, 255, 65535, 255}, "$IV$65536"},
      {"IW1", std::nullopt, ""},
      {"A65537", std::nullopt, ""},
      {"A0", std::nullopt, ""},
      {"", std::nullopt, ""},
      {"A", std::nullopt, ""},
      {"1", std::nullopt, ""},
      {"A1:", std::nullopt, ""},
      {"A$", std::nullopt, ""},
      {"A1 ", std::nullopt, ""},
      {"A:1", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto a = ParseA1(c.text, grid);
    EXPECT_EQ(a, c.area);
    if (a) {
      EXPECT_EQ(A1Address(*a, grid), c.address);
    }
  }
  // The first flag makes rows absolute, the second columns: true and false give A$6:F$6.
  EXPECT_EQ(A1Address(Area{5, 0, 5, 5}, grid, false, false), "A6:F6");
  EXPECT_EQ(A1Address(Area{5, 0, 5, 5}, grid, true, false), "A$6:F$6");
  EXPECT_EQ(ColumnLetters(0), "A");
  EXPECT_EQ(ColumnLetters(25), "Z");
  EXPECT_EQ(ColumnLetters(26), "AA");
  // Letters count from 1 without a zero digit: 16383 + 1 = 24*676 + 6*26 + 4, which is X, F, D. No
  // grid is passed, so the 256 columns used above set no limit.
  EXPECT_EQ(ColumnLetters(16383), "XFD");
}

TEST(WorkbookWriter, RowHeightsOfTheDefaultFontAndLargerOnes) {
  // The expected heights are multiples of 0.75 points, one pixel at 96 dpi, and exact as doubles,
  // so plain equality works. Small fonts do not go below the 15 points of size 11.
  EXPECT_EQ(AutomaticRowHeight(11), 15);
  EXPECT_EQ(AutomaticRowHeight(8), 15);
  EXPECT_EQ(AutomaticRowHeight(12), 15.75);
  EXPECT_EQ(AutomaticRowHeight(18), 23.25);
  EXPECT_EQ(AutomaticRowHeight(24), 31.5);
  EXPECT_GT(FittingColumnWidth("Additional information", 11, true), FittingColumnWidth("Area", 11, true));
  EXPECT_GT(FittingColumnWidth("Area", 11, true), FittingColumnWidth("Area", 11, false));
  // A line break splits the text: the width is that of one line, not of both together.
  EXPECT_EQ(FittingColumnWidth("line one\nline two", 11, false), FittingColumnWidth("line two", 11, false));
}

Workbook SampleBook() {
  Workbook book;
  auto first = std::make_shared<Sheet>("Results");
  auto second = std::make_shared<Sheet>("Zwei Ü");
  uint32_t title = book.StyleIndex(Style{true, 18, "", std::nullopt});
  uint32_t red = book.StyleIndex(Style{false, 11, "", 0xFF0000});
  uint32_t decimals = book.StyleIndex(Style{false, 11, "0.00", std::nullopt});
  uint32_t general = book.StyleIndex(Style{true, 11, "General", std::nullopt});
  first->Put(0, 0, Cell{std::string("Title"), title});
  first->Put(1, 1, Cell{std::string("käse \"quoted\" <tag> & \x01"), 0});
  first->Put(6, 3, Cell{std::string("Not OK"), red});
  first->Put(6, 4, Cell{2.5, decimals});
  first->Put(6, 5, Cell{true, 0});
  first->Put(7, 2, Cell{std::monostate(), red});  // a coloured empty cell
  first->Put(5, 4, Cell{std::string("Description"), general});
  first->columnWidths[4] = 80;
  // Rows count from 0 here, so this begins at row 7 of the file, and rowHeights[2] below is row 3.
  first->heightToEnd = Sheet::RowsToEnd{6, 12.75};
  first->rowHeights[2] = 30;
  first->autoFilter = Area{5, 0, 5, 5};
  // Exactly the longest text allowed; the failing write below uses one character more.
  second->Put(0, 0, Cell{std::string(kMaxCellText, 'x'), 0});
  second->selection = Area{2, 1, 2, 1};
  book.sheets = {first, second};
  book.activeSheet = 1;
  return book;
}

TEST(WorkbookWriter, ValuesStylesSizesFilterSelectionAndTheActiveSheet) {
  auto file = test::MakeScratchDir("book") / "Report.xls";
  WriteWorkbook(SampleBook(), file);
  test::Package p = test::ReadPackage(file);
  ASSERT_EQ(p.sheets.size(), 2u);
  EXPECT_EQ(p.activeTab, 1);
  const auto& s = p.Sheet("Results");
  EXPECT_FALSE(s.tabSelected);
  EXPECT_TRUE(p.Sheet("Zwei Ü").tabSelected);
  EXPECT_EQ(s.cells.at("A1").text, "Title");
  EXPECT_TRUE(s.cells.at("A1").bold);
  EXPECT_EQ(s.cells.at("A1").fontSize, 18);
  EXPECT_EQ(s.cells.at("B2").text, "käse \"quoted\" <tag> & \x01");
  EXPECT_EQ(s.cells.at("D7").fill, 0xFF0000u);
  EXPECT_EQ(s.cells.at("E7").type, "n");
  EXPECT_EQ(s.cells.at("E7").text, "2.5");
  EXPECT_EQ(s.cells.at("E7").numberFormat, "0.00");
  EXPECT_EQ(s.cells.at("F7").type, "b");
  EXPECT_EQ(s.cells.at("F7").text, "1");
  EXPECT_EQ(s.cells.at("C8").fill, 0xFF0000u);
  EXPECT_EQ(s.cells.at("E6").numberFormat, "");  // the general format is the default one
  EXPECT_TRUE(s.cells.at("E6").bold);
  // The package reader counts columns from 1, so the model's column 4 is 5 here. The file stores a
  // width other than the 80 that was set, hence the conversion.
  EXPECT_EQ(s.columnWidths.at(5), test::StoredColumnWidth(80));
  EXPECT_EQ(s.autoFilter, "A6:F6");
  // Rows from 7 down take the sheet's default; the rows above keep theirs, the title row its font's.
  EXPECT_EQ(s.defaultRowHeight, 12.75);
  // Once the sheet's default is 12.75, rows above the seventh must state their heights even when
  // ordinary: row 2 says 15, row 1 the 23.25 of its size 18 font, and row 3 the 30 set by hand.
  // Row 9 says nothing and takes the default.
  EXPECT_EQ(s.rowHeights.at(1), 23.25);
  EXPECT_EQ(s.rowHeights.at(2), 15);
  EXPECT_EQ(s.rowHeights.at(3), 30);
  EXPECT_EQ(s.rowHeights.at(6), 15);
  EXPECT_EQ(s.rowHeights.count(9), 0u);
  const auto& t = p.Sheet("Zwei Ü");
  EXPECT_EQ(t.cells.at("A1").text.size(), kMaxCellText);
  EXPECT_EQ(t.activeCell, "B3");
  EXPECT_FALSE(t.defaultRowHeight);
  EXPECT_TRUE(t.rowHeights.empty());
}

TEST(WorkbookWriter, AFailedWriteLeavesTheFileAsItWas) {
  auto dir = test::MakeScratchDir("failed");
  auto file = dir / "Report.xls";
  WriteWorkbook(SampleBook(), file);
  const std::string before = test::ReadFile(file);

  Workbook tooLong = SampleBook();
  tooLong.sheets[1]->Put(0, 0, workbook::Cell{std::string(kMaxCellText + 1, 'y'), 0});
  Workbook badName = SampleBook();
  badName.sheets[0]->name = "a/b";
  Workbook twice = SampleBook();
  // Sheet names are compared without regard to case, so this clashes with "Results".
  twice.sheets[1]->name = "RESULTS";
  Workbook none;
  for (Workbook* b : {&tooLong, &badName, &twice, &none})
    EXPECT_EQ(test::Failure([&] { WriteWorkbook(*b, file); }).Number(), 5);
  EXPECT_EQ(test::ReadFile(file), before);

  ::chmod(file.c_str(), 0444);  // read-only
  // The folder is still writable, so the system would allow the file to be replaced by a rename;
  // the error therefore depends on the writer respecting the file's own mode.
  Error e = test::Failure([&] { WriteWorkbook(SampleBook(), file); });
  EXPECT_EQ(e.Number(), 75);
  EXPECT_EQ(e.Source(), "WriteWorkbook");
  EXPECT_EQ(test::ReadFile(file), before);
  EXPECT_EQ(test::Failure([&] { WriteWorkbook(SampleBook(), dir / "missing" / "x.xls"); }).Number(), 75);
  EXPECT_EQ(test::Failure([&] { WriteWorkbook(SampleBook(), dir); }).Number(), 75);
  // No work file stays behind.
  size_t entries = 0;
  for (const auto& e2 : std::filesystem::directory_iterator(dir)) entries += e2.path() != file;
  EXPECT_EQ(entries, 0u);
}

TEST(WorkbookWriter, UsedAreaFollowsStoredCellsAndShrinksWhenTheyGo) {
  Sheet s("S");
  EXPECT_FALSE(s.UsedArea());
  s.Put(3, 2, Cell{1.0, 0});
  // A style alone keeps a cell stored, so the area spans rows 0 to 3 and columns 2 to 5.
  s.Put(0, 5, Cell{std::monostate(), 7});
  EXPECT_EQ(s.UsedArea(), (Area{0, 2, 3, 5}));
  // Putting a cell with neither value nor style removes the stored one, and the area shrinks back
  // to D4's neighbour C4, the only cell left.
  s.Put(0, 5, Cell{});
  EXPECT_EQ(s.UsedArea(), (Area{3, 2, 3, 2}));
  s.Put(3, 2, Cell{});
  EXPECT_FALSE(s.UsedArea());
}

}  // namespace
}  // namespace qm::workbook
