// The workbook reader: what the writer wrote comes back the same; what it cannot carry is named.
#include <gtest/gtest.h>
#include <xlsxwriter.h>

#include "platform/workbook/Address.h"
#include "platform/workbook/WorkbookReader.h"
#include "tests/support/Raised.h"
#include "tests/support/SmallPicture.h"
#include "tests/support/TestEnv.h"

namespace qm::workbook {

// Styles in failure messages.
void PrintTo(const Style& s, std::ostream* os) {
  // A border side prints as style, slash, colour. A missing colour prints as 0, just like black,
  // so {1, nullopt} and {1, 0x000000} both show as "1/0"; when two styles in a failure look alike,
  // compare their optional colours.
  auto line = [](const BorderLine& b) { return std::to_string(b.style) + "/" + std::to_string(b.color.value_or(0)); };
  *os << "bold " << s.bold << " size " << s.fontSize << " format '" << s.numberFormat << "' fill " << s.fill.value_or(0)
      << " font '" << s.fontName << "' italic " << s.italic << " strike " << s.strikeout << " underline "
      << int(s.underline) << " colour " << s.fontColor.value_or(0) << " borders " << line(s.left) << " "
      << line(s.right) << " " << line(s.top) << " " << line(s.bottom) << " align " << int(s.horizontal) << "/"
      << int(s.vertical) << " wrap " << s.wrapText << " shrink " << s.shrinkToFit << " indent " << int(s.indent)
      << " rotation " << s.rotation;
}

namespace {

// A workbook using everything the model holds.
Workbook FullBook() {
  Workbook book;
  auto first = std::make_shared<Sheet>("Report");
  Style title;
  title.bold = true;
  title.fontSize = 16;
  title.fontName = "Arial";
  title.fontColor = 0x1F4E79;
  title.horizontal = HorizontalAlign::kCenter;
  title.vertical = VerticalAlign::kCenter;
  // Black is set explicitly here, while two sides of the boxed style have a line without a colour,
  // so both forms have to survive the round trip.
  title.bottom = {5, 0x000000};
  Style boxed;
  boxed.italic = true;
  boxed.underline = 2;
  boxed.strikeout = true;
  boxed.fill = 0xFFFF00;
  boxed.left = {1, std::nullopt};
  boxed.right = {2, 0xFF0000};
  boxed.top = {4, std::nullopt};
  boxed.wrapText = true;
  boxed.indent = 2;  // an indent goes with an alignment
  boxed.horizontal = HorizontalAlign::kLeft;
  boxed.numberFormat = "0.00";
  Style turned;
  turned.rotation = -45;
  turned.shrinkToFit = true;
  turned.numberFormat = "@";
  first->Put(0, 0, {std::string("Clash report"), book.StyleIndex(title)});
  // A cell without a value but with a style is still a stored cell, so it counts in the comparison
  // of Cells().
  first->Put(0, 1, {std::monostate(), book.StyleIndex(title)});
  // Areas hold first row, first column, last row and last column, counted from 0: this one is
  // A1:D1.
  first->merged.push_back({0, 0, 0, 3});
  first->Put(2, 0, {12.5, book.StyleIndex(boxed)});
  first->Put(2, 1, {true});
  first->Put(2, 2, {std::string("  "), book.StyleIndex(turned)});
  // The value beside a formula is its result, given by hand, and is compared as well as the
  // formula. A3 holds 12.5, so A3*2 is 25; B4 holds "x", so LEN(B4)+8 is 9. Change a source cell
  // and these have to follow.
  first->Put(3, 0, {25.0, 0, "A3*2"});
  first->Put(3, 1, {std::string("x"), 0, "\"x\""});
  first->Put(3, 2, {9.0, 0, "LEN(B4)+8"});
  first->rowHeights[0] = 30;
  first->columnWidths[0] = 20;
  first->columnWidths[3] = 4.5;
  first->hiddenRows.insert(5);
  first->hiddenColumns.insert(6);
  first->autoFilter = Area{2, 0, 3, 2};
  first->selection = Area{3, 1, 3, 1};
  first->pictures.push_back({test::SmallPng(), "png", 1, 2, 4, 3, 64, 32, "Company logo", 2});
  first->page.landscape = true;
  first->page.paperSize = 9;
  first->page.fitToPage = true;
  first->page.fitWidth = 1;
  first->page.fitHeight = 0;
  first->page.marginLeft = 0.5;
  first->page.marginTop = 1.0;
  first->page.marginHeader = 0.4;
  // The codes stay inside the text: &C and &R choose the centre and right sections, &P and &N
  // stand for the page number and the page count.
  first->page.header = "&CClashes";
  first->page.footer = "&RPage &P of &N";
  first->page.centerHorizontally = true;
  first->printArea = Area{0, 0, 9, 3};
  first->printTitleRows = std::make_pair(0, 1);
  auto second = std::make_shared<Sheet>("Notes");
  second->Put(0, 0, {std::string("second")});
  second->Put(4, 2, {7.0});
  // This sheet sets no row heights of its own, and ExpectSameSheet wants rowHeights equal, so a
  // height for all rows must not come back as heights of single rows.
  second->heightToEnd = Sheet::RowsToEnd{0, 12.75};
  book.sheets = {first, second};
  // Choosing the second sheet makes a reader that just reports the first one fail.
  book.activeSheet = 1;
  return book;
}

// Takes both workbooks because a style index means something only in its own book: cells are
// compared by the styles their indexes resolve to, not by the numbers. A failed ASSERT leaves only
// this function, so the caller goes on with the next sheet.
void ExpectSameSheet(const Workbook& a, const Sheet& x, const Workbook& b, const Sheet& y) {
  SCOPED_TRACE(x.name);
  EXPECT_EQ(x.name, y.name);
  // With equal counts, finding each cell of x in y also proves that y has no extra ones.
  ASSERT_EQ(x.Cells().size(), y.Cells().size());
  for (const auto& [at, cell] : x.Cells()) {
    const Cell* other = y.Find(at.first, at.second);
    ASSERT_NE(other, nullptr) << A1Address({at.first, at.second, at.first, at.second}, {});
    EXPECT_EQ(cell.value, other->value);
    EXPECT_EQ(cell.formula, other->formula);
    EXPECT_EQ(a.StyleAt(cell.style), b.StyleAt(other->style));
  }
  EXPECT_EQ(x.merged, y.merged);
  EXPECT_EQ(x.rowHeights, y.rowHeights);
  // Widths are whole pixels of the default font in the file.
  ASSERT_EQ(x.columnWidths.size(), y.columnWidths.size());
  // The tolerance is one pixel where a digit is 7 pixels wide. A width of 4.5 is 31.5 sevenths,
  // which is no whole number, so it can only come back as a neighbouring seventh. The size check
  // above keeps a surplus column in y from passing unnoticed.
  for (const auto& [column, width] : x.columnWidths) EXPECT_NEAR(y.columnWidths.at(column), width, 1.0 / 7) << column;
  EXPECT_EQ(x.hiddenRows, y.hiddenRows);
  EXPECT_EQ(x.hiddenColumns, y.hiddenColumns);
  EXPECT_EQ(x.autoFilter, y.autoFilter);
  EXPECT_EQ(x.selection, y.selection);
  EXPECT_EQ(x.page, y.page);
  EXPECT_EQ(x.printArea, y.printArea);
  EXPECT_EQ(x.printTitleRows, y.printTitleRows);
  ASSERT_EQ(x.pictures.size(), y.pictures.size());
  // Pictures are matched by position, so their order has to survive too. The anchor cell must be
  // exact; offsets and sizes may differ by half a unit.
  for (size_t i = 0; i < x.pictures.size(); ++i) {
    const Picture &p = x.pictures[i], &q = y.pictures[i];
    EXPECT_EQ(p.data, q.data);
    EXPECT_EQ(p.extension, q.extension);
    EXPECT_EQ(std::make_pair(p.row, p.column), std::make_pair(q.row, q.column));
    EXPECT_NEAR(p.xOffset, q.xOffset, 0.5);
    EXPECT_NEAR(p.yOffset, q.yOffset, 0.5);
    EXPECT_NEAR(p.width, q.width, 0.5);
    EXPECT_NEAR(p.height, q.height, 0.5);
    EXPECT_EQ(p.description, q.description);
    EXPECT_EQ(p.placement, q.placement);
  }
}

TEST(WorkbookReader, WhatTheWriterWroteComesBackTheSame) {
  const Workbook book = FullBook();
  const auto file = test::MakeScratchDir("reader") / "full.xls";
  WriteWorkbook(book, file);
  std::vector<std::string> leftOut;
  const Workbook read = ReadWorkbook(file, &leftOut);
  // The full book holds only what the model can carry, so anything named here is a loss in writing
  // or reading.
  EXPECT_TRUE(leftOut.empty()) << JoinLeftOut(leftOut);
  ASSERT_EQ(read.sheets.size(), 2u);
  EXPECT_EQ(read.activeSheet, 1u);
  for (size_t i = 0; i < 2; ++i) ExpectSameSheet(book, *book.sheets[i], read, *read.sheets[i]);
  // Written again, it reads the same once more.
  const auto again = file.parent_path() / "again.xlsx";
  WriteWorkbook(read, again);
  const Workbook twice = ReadWorkbook(again);
  // The second generation is measured against the first reading, not against the book, so the
  // tolerances for widths and pictures start afresh. It also shows that a workbook from the reader
  // is valid input for the writer, and that both file extensions are read.
  for (size_t i = 0; i < 2; ++i) ExpectSameSheet(read, *read.sheets[i], twice, *twice.sheets[i]);
}

TEST(WorkbookReader, WhatItCannotCarryIsNamed) {
  const auto file = test::MakeScratchDir("reader") / "chart.xlsx";
  // Built with libxlsxwriter directly, since the file needs things that the model does not hold.
  lxw_workbook* wb = workbook_new(file.c_str());
  lxw_worksheet* ws = workbook_add_worksheet(wb, "Data");
  worksheet_write_number(ws, 0, 0, 3, nullptr);
  worksheet_write_number(ws, 1, 0, 5, nullptr);
  lxw_chart* chart = workbook_add_chart(wb, LXW_CHART_COLUMN);
  // The series has to be there before the insertion, as libxlsxwriter refuses a chart without one.
  chart_add_series(chart, nullptr, "=Data!$A$1:$A$2");
  worksheet_insert_chart(ws, 3, 3, chart);
  worksheet_write_comment(ws, 0, 0, "checked");
  worksheet_freeze_panes(ws, 1, 0);
  // Closing writes the file and frees the workbook with its sheet and chart, so none of the three
  // pointers may be used afterwards.
  ASSERT_EQ(workbook_close(wb), LXW_NO_ERROR);
  std::vector<std::string> leftOut;
  const Workbook read = ReadWorkbook(file, &leftOut);
  // The order is the reader's, not that of the calls above, where the chart came first and the
  // panes last. The whole text is compared, so new wording or a new order needs a change here.
  EXPECT_EQ(JoinLeftOut(leftOut), "frozen or split panes, comments and form controls, charts");
  ASSERT_EQ(read.sheets.size(), 1u);
  // Things left out do not stop the reading: the number in A2 still arrives.
  EXPECT_EQ(std::get<double>(read.sheets[0]->Find(1, 0)->value), 5);
}

TEST(WorkbookReader, FilesThatAreNoPackageAreRefusedByName) {
  const auto dir = test::MakeScratchDir("reader");
  // Eight leading bytes and 504 zeros make 512 bytes. The lead alone has to earn the longer
  // message about binary workbooks; the plain text file gets the short one under the same error
  // number.
  test::WriteFile(dir / "legacy.xls", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(504, '\0'));
  test::WriteFile(dir / "text.xls", "Name\tArea\n");
  struct Case {
    std::string file;
    int32_t number;
    std::string description;
  };
  const Case cases[] = {
      {"legacy.xls", kErrNotAWorkbook,
       "'" + (dir / "legacy.xls").string() +
           "' is a binary workbook of Excel 97-2003, which is not read; save it as an Excel Workbook (.xlsx) and use "
           "that file"},
      {"text.xls", kErrNotAWorkbook, "'" + (dir / "text.xls").string() + "' is not an Excel workbook"},
      {"missing.xls", kErrFileNotFound, "File not found: '" + (dir / "missing.xls").string() + "'"},
  };
  for (const auto& c : cases) {
    // The path is joined with the folder because the messages quote it in full. missing.xls is
    // never created, which gives it the other error number.
    Error e = test::Failure([&] { ReadWorkbook(dir / c.file); });
    EXPECT_EQ(e.Number(), c.number) << c.file;
    EXPECT_EQ(e.Description(), c.description);
    EXPECT_EQ(e.Source(), "ReadWorkbook");
  }
}

TEST(WorkbookAddress, FormulasMoveTheirRelativeReferences) {
  const Grid grid{65536, 256};
  struct Case {
    const char* formula;
    int32_t rows, columns;
    const char* moved;
  };
  // Only relative parts move: two rows down and one column right, $A$1 stays, A$1 becomes B$1 and
  // $A1 becomes $A3. Quoted text, sheet names, the function name LOG10 and the number 1E5 stay
  // although they resemble addresses. A reference pushed off the grid becomes #REF!, as A1 does
  // one row up, or IV1, in the last of 256 columns, one column right.
  const Case cases[] = {
      {"A1+B2", 8, 0, "A9+B10"},
      {"$A$1+A$1+$A1", 2, 1, "$A$1+B$1+$A3"},
      {"SUM(A1:A3)*LOG10(C4)", 1, 1, "SUM(B2:B4)*LOG10(D5)"},
      {"\"A1\"&'My Sheet'!B2&Sheet2!C3", 1, 0, "\"A1\"&'My Sheet'!B3&Sheet2!C4"},
      {"A1-1", -1, 0, "#REF!-1"},
      {"IV1", 0, 1, "#REF!"},
      {"TOTAL+1E5", 3, 3, "TOTAL+1E5"},
  };
  for (const auto& c : cases) EXPECT_EQ(ShiftFormula(c.formula, c.rows, c.columns, grid), c.moved) << c.formula;
}

}  // namespace
}  // namespace qm::workbook
