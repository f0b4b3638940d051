// The spreadsheet application stand-in, driven by member name as its callers drive it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/automation/Automation.h"
#include "platform/automation/Spreadsheet.h"
#include "platform/ado/Catalog.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "platform/fs/Path.h"
#include "platform/runtime/Error.h"
#include "tests/support/Raised.h"
#include "tests/support/RichTemplate.h"
#include "tests/support/TestEnv.h"
#include "tests/support/WorkbookPackage.h"
#include "platform/workbook/WorkbookReader.h"

namespace qm::automation {
namespace {

// Drives the spreadsheet objects by member name through Get, Put and Call, and checks what they
// answer, which error they raise and what they write to disk. Each test starts with an
// application, one new workbook and that workbook's first sheet; the helpers fall back on this
// sheet when given no other. Objects reached from an application depend on it: closing a workbook,
// deleting a sheet or quitting cuts off the objects below, with an error that tells a lost object
// from an ended instance. Tests about saving read the file back with separate readers, so the
// result is not judged by the objects that wrote it.
class SpreadsheetApplication : public ::testing::Test {
 protected:
  // The class has to be registered before CreateObject looks it up by its ProgId. Add returns the
  // new workbook, so every test begins with exactly one workbook open in app.
  void SetUp() override {
    RegisterInprocServer(kSpreadsheetProgId, kInprocLibrary);
    RegisterSpreadsheetClasses();
    app = CreateObject(kSpreadsheetProgId);
    book = app->Get("Workbooks")->Get("Add");
    sheet = book->Get("Worksheets", {1});
  }
  // Without a second argument the address is taken on the sheet that was first at SetUp. That
  // object stays with its sheet, so it is not the first one any more once another is added in
  // front.
  ObjectPtr Range(const std::string& address, ObjectPtr on = nullptr) {
    return (on ? on : sheet)->Get("Range", {address});
  }
  // Reads one cell of the SetUp sheet. An address of several cells raises a type mismatch here,
  // because a block has no single value.
  Value Cell(const std::string& address) { return Range(address)->Call("Value"); }
  // Gives the address as plain text with dollar signs, such as "$C$3:$E$10", so that it compares
  // directly with a literal.
  std::string Used(ObjectPtr on = nullptr) { return ValueText((on ? on : sheet)->Get("UsedRange")->Call("Address")); }
  // A Windows path of a file in a fresh folder.
  std::string NewFile(const std::string& name) { return fs::ToWindowsPath(test::MakeScratchDir("xl") / name); }
  int32_t Count(const ObjectPtr& collection) { return ToLong(collection->Call("Count")); }

  ObjectPtr app, book, sheet;
};

// Two instances live side by side to show that workbooks and settings belong to one of them: other
// starts with no workbook although app has one, and the workbook it adds further down is still
// there after app has quit.
TEST_F(SpreadsheetApplication, EachCreationIsANewHiddenInstanceAndQuitEndsAllItsObjects) {
  auto other = CreateObject(kSpreadsheetProgId);
  EXPECT_EQ(Count(app->Get("Workbooks")), 1);
  EXPECT_EQ(Count(other->Get("Workbooks")), 0);
  EXPECT_EQ(app->Call("Visible"), Value(false));
  EXPECT_EQ(app->Call("DisplayAlerts"), Value(true));
  EXPECT_EQ(app->Call("SheetsInNewWorkbook"), Value(3));
  EXPECT_EQ(Count(book->Get("Worksheets")), 3);
  EXPECT_EQ(sheet->Call("Name"), Value(std::string("Sheet1")));
  other->Put("SheetsInNewWorkbook", 1);
  EXPECT_EQ(Count(other->Get("Workbooks")->Get("Add")->Get("Worksheets")), 1);
  // Excel takes 1 to 255 sheets here, so 0 and 256 are the nearest values outside on either side.
  for (int bad : {0, 256}) EXPECT_EQ(test::Failure([&] { other->Put("SheetsInNewWorkbook", bad); }).Number(), 1004);
  // Workbooks(1) is Workbooks.Item(1); members compare without case.
  EXPECT_EQ(app->Get("workbooks", {1})->Get("WORKSHEETS")->Call("count"), Value(3));
  // An index past the end is error 9, Visual Basic's "subscript out of range", and is kept apart
  // from the error for a member that does not exist.
  EXPECT_EQ(test::Failure([&] { app->Get("Workbooks", {2}); }).Number(), 9);
  EXPECT_EQ(test::Failure([&] { app->Call("Nothing"); }).Number(), kErrNoMember);

  // The range must be fetched before Quit. Afterwards the sheet would already fail to hand one
  // out, and the test would say nothing about a range that a caller still holds.
  ObjectPtr range = Range("A1");
  app->Call("Quit");
  // The same call goes to an application, a workbook, a sheet and a range: each has to report the
  // ended server, with the ProgId as the error's source.
  for (const ObjectPtr& o : {app, book, sheet, range}) {
    Error e = test::Failure([&] { o->Call("Count"); });
    EXPECT_EQ(e.Number(), kErrServerGone);
    EXPECT_EQ(e.Source(), kSpreadsheetProgId);
  }
  EXPECT_EQ(Count(other->Get("Workbooks")), 1);
}

TEST_F(SpreadsheetApplication, SheetsAreAddedAfterOthersDeletedAndNamedByExcelsRules) {
  auto sheets = book->Get("Worksheets");
  // After the last one; without a place, before the active sheet.
  auto added = sheets->Get("Add");
  // Sheet1 is active in the new workbook, so the order is now Sheet4, Sheet1, Sheet2, Sheet3. The
  // number in the name goes on from the three sheets made with the workbook and does not follow
  // the position.
  EXPECT_EQ(added->Call("Name"), Value(std::string("Sheet4")));
  EXPECT_EQ(sheets->Get("Item", {1})->Call("Name"), Value(std::string("Sheet4")));
  // After is a named argument, so it stands in the third list and the list of plain arguments
  // stays empty. Count is 4 here, which puts the new sheet behind Sheet3 as the fifth.
  sheets->Call("Add", {}, {{"After", sheets->Call("Item", {Count(sheets)})}});
  EXPECT_EQ(sheets->Get("Item", {5})->Call("Name"), Value(std::string("Sheet5")));
  EXPECT_EQ(sheets->Get("Item", {std::string("sheet2")})->Call("Name"), Value(std::string("Sheet2")));
  // Going from the back keeps the lower indexes valid while sheets disappear. Positions 5 to 2 are
  // Sheet5, Sheet3, Sheet2 and Sheet1, so Sheet4 remains and the fixture's own sheet is among the
  // deleted ones.
  for (int i = 5; i >= 2; --i) sheets->Get("Item", {i})->Call("Delete");
  EXPECT_EQ(Count(sheets), 1);
  // A workbook has to keep at least one sheet, so deleting the last one is refused.
  EXPECT_EQ(test::Failure([&] { sheets->Get("Item", {1})->Call("Delete"); }).Number(), 1004);
  // A deleted sheet's object is cut off.
  EXPECT_EQ(test::Failure([&] { sheet->Call("Name"); }).Number(), 440);
  auto only = sheets->Get("Item", {1});
  sheets->Call("Add", {}, {{"After", Value(only)}});
  auto second = sheets->Get("Item", {2});
  only->Put("Name", "Envelope Builder");
  // Sheet names are compared without case, so this one counts as a duplicate of "Envelope
  // Builder".
  EXPECT_EQ(test::Failure([&] { second->Put("Name", "ENVELOPE builder"); }).Number(), 1004);
  // The last name has 32 characters, one more than the 31 Excel allows; the others are empty, hold
  // a forbidden character or stand between apostrophes.
  for (const char* bad : {"", "a/b", "[x]", "'quoted'", "12345678901234567890123456789012"})
    EXPECT_EQ(test::Failure([&] { second->Put("Name", bad); }).Number(), 1004) << bad;
  second->Put("Name", "Interference Checker");
  // Four wrong calls give four different errors: an unknown named argument, index 0 in a
  // collection that counts from 1 (9), an argument to a member that takes none (450), and an After
  // that is not a sheet (1004).
  EXPECT_EQ(test::Failure([&] { sheets->Call("Add", {}, {{"Behind", Value(only)}}); }).Number(), kErrNamedArgNotFound);
  EXPECT_EQ(test::Failure([&] { sheets->Call("Item", {0}); }).Number(), 9);
  EXPECT_EQ(test::Failure([&] { sheets->Call("Count", {1}); }).Number(), 450);
  EXPECT_EQ(test::Failure([&] { sheets->Call("Add", {}, {{"After", Value(1)}}); }).Number(), 1004);
}

TEST_F(SpreadsheetApplication, ValuesAreTakenAsTypedEntries) {
  struct Case {
    Value in;
    Value out;
  };
  // Each entry is put into the same cell and read back. A text that reads as a number becomes a
  // Double even with blanks around it, so " -1.5e2 " gives -150.0; a thousands comma or a letter
  // in front keeps it a text. An empty text empties the cell, and the Long 7 comes back as the
  // Double 7.0.
  const Case cases[] = {
      {std::string("'3/5/2024 2:07:09 PM"), std::string("3/5/2024 2:07:09 PM")},  // the apostrophe asks for a text
      {std::string("'42"), std::string("42")},
      {std::string("42"), 42.0},
      {std::string(" -1.5e2 "), -150.0},
      {std::string("1,234"), std::string("1,234")},
      {std::string("P1"), std::string("P1")},
      {std::string(""), Value()},
      {true, true},
      {7, 7.0},
      {2.25, 2.25},
  };
  for (const Case& c : cases) {
    Range("B2")->Put("Value", c.in);
    EXPECT_EQ(Cell("B2"), c.out) << ValueText(c.in);
  }
  // The text format has to be there before the value arrives: with it "42" stays a text, while the
  // same entry in an unformatted cell became 42.0 in the table above.
  Range("C3")->Put("NumberFormat", "@");
  Range("C3")->Put("Value", std::string("42"));
  EXPECT_EQ(Cell("C3"), Value(std::string("42")));
  // Excel's cell limit: a longer text is refused and the cell keeps its value.
  Range("D4")->Put("Value", std::string(32767, 'x'));
  EXPECT_EQ(test::Failure([&] { Range("D4")->Put("Value", std::string(32768, 'y')); }).Number(), 1004);
  // The two texts use different letters, so a refused text cut down to 32767 characters could not
  // pass for the kept one.
  EXPECT_EQ(Cell("D4"), Value(std::string(32767, 'x')));
  // A value for a block goes to each of its cells; a block has no single value.
  Range("A7:B8")->Put("Value", 1);
  EXPECT_EQ(Cell("B8"), Value(1.0));
  EXPECT_EQ(test::Failure([&] { Range("A7:B8")->Call("Value"); }).Number(), kErrTypeMismatch);
  // The grid has 256 columns and 65536 rows. Column IV is number 9 * 26 + 22 = 256, so IW is the
  // first one outside, just as rows 0 and 65537 are the nearest ones outside.
  EXPECT_EQ(test::Failure([&] { Range("A0"); }).Number(), 1004);
  EXPECT_EQ(test::Failure([&] { Range("IW1"); }).Number(), 1004);
  EXPECT_EQ(test::Failure([&] { Range("A65537"); }).Number(), 1004);
  EXPECT_EQ(Range("A65536")->Call("Address"), Value(std::string("$A$65536")));
}

TEST_F(SpreadsheetApplication, TheUsedRangeIsTheBoxOfCellsWithAValueOrAFormat) {
  // A sheet without any used cell still answers $A$1, with one row. This answer alone does not
  // tell an empty sheet from one that uses only A1.
  EXPECT_EQ(Used(), "$A$1");
  EXPECT_EQ(sheet->Get("UsedRange")->Get("Rows")->Call("Count"), Value(1));
  Range("C3")->Put("Value", "x");
  EXPECT_EQ(Used(), "$C$3");
  // E10 gets a fill and no value, and that is enough to stretch the box from C3 to E10, which is
  // 10 - 3 + 1 = 8 rows.
  Range("E10")->Get("Interior")->Put("ColorIndex", 6);
  EXPECT_EQ(Used(), "$C$3:$E$10");
  EXPECT_EQ(sheet->Get("UsedRange")->Get("Rows")->Call("Count"), Value(8));
  // The empty text clears C3, and as the cell never had a format it leaves the box, which shrinks
  // to the filled cell E10.
  Range("C3")->Put("Value", "");
  EXPECT_EQ(Used(), "$E$10");
  // Heights and widths are no cells.
  Range("A20:B30")->Put("RowHeight", 30);
  sheet->Get("Columns", {8})->Put("ColumnWidth", 3);
  EXPECT_EQ(Used(), "$E$10");
  // The two arguments ask for a row and a column without the dollar sign; left out, both are
  // absolute.
  EXPECT_EQ(Range("A6:F6")->Call("Address", {false, false}), Value(std::string("A6:F6")));
  EXPECT_EQ(sheet->Get("Columns", {5})->Call("Address"), Value(std::string("$E:$E")));
}

TEST_F(SpreadsheetApplication, FontsFillsFormatsHeightsAndWidths) {
  auto header = Range("A6:F6");
  // The block write puts the same word into all six cells and the next line replaces the one in
  // F6. Column F thus has the longest text of the row, which the AutoFit check below relies on.
  header->Put("Value", "Discipline");
  Range("F6")->Put("Value", "Additional information");
  Range("A7")->Put("Value", std::string(200, 'W'));  // below the header: not fitted
  header->Get("Font")->Put("Bold", true);
  EXPECT_EQ(header->Get("Font")->Call("Bold"), Value(true));
  Range("A6")->Get("Font")->Put("size", 18);
  EXPECT_EQ(Range("A6")->Get("Font")->Call("Size"), Value(18.0));
  // Only A6 was set to 18 points, so the six cells have no common size and the answer is an empty
  // value instead of the first cell's size.
  EXPECT_EQ(header->Get("Font")->Call("Size"), Value());  // mixed
  EXPECT_EQ(test::Failure([&] { Range("A6")->Get("Font")->Put("Size", 0); }).Number(), 1004);
  // The colours are written as red, green and blue from the high byte down: index 3 is pure red,
  // 0xFF0000. Only the first pair names its type, and the other two are converted to it.
  for (auto [index, rgb] : {std::pair{3, 0xFF0000u}, {4, 0x00FF00u}, {6, 0xFFFF00u}}) {
    Range("D7")->Get("Interior")->Put("ColorIndex", index);
    EXPECT_EQ(Range("D7")->Get("Interior")->Call("ColorIndex"), Value(index));
    EXPECT_EQ(PaletteColor(index), rgb);
  }
  // Excel's palette has 56 colours, so 57 is the first index behind it. The value for "no fill" in
  // the next lines is no palette index and is accepted all the same.
  EXPECT_EQ(test::Failure([&] { Range("D7")->Get("Interior")->Put("ColorIndex", 57); }).Number(), 1004);
  Range("D8")->Get("Interior")->Put("ColorIndex", kXlNone);
  EXPECT_EQ(Range("D8")->Get("Interior")->Call("ColorIndex"), Value(kXlNone));
  EXPECT_EQ(Range("E6")->Call("NumberFormat"), Value(std::string("General")));
  Range("E6")->Put("NumberFormat", "0.00");
  EXPECT_EQ(Range("E6")->Call("NumberFormat"), Value(std::string("0.00")));

  // Columns of a range of row 6 fits the columns A to F by the texts of that row alone. F6 has 22
  // characters against 10 in A6, and comes out wider although A6 is set in 18 points.
  header->Get("Columns")->Call("AutoFit");
  double a = ToDouble(sheet->Get("Columns", {1})->Call("ColumnWidth"));
  double f = ToDouble(sheet->Get("Columns", {6})->Call("ColumnWidth"));
  EXPECT_GT(f, a);
  EXPECT_LT(a, 20);  // the long text of A7 is outside the fitted range
  // Column G lies outside the header range and keeps the default width.
  EXPECT_EQ(sheet->Get("Columns", {7})->Call("ColumnWidth"), Value(8.43));
  // The cells A6:F6 are neither whole columns nor whole rows, so AutoFit is refused on the range
  // itself although its Columns accepted it.
  EXPECT_EQ(test::Failure([&] { header->Call("AutoFit"); }).Number(), 1004);

  sheet->Get("Columns", {5})->Put("ColumnWidth", 80);
  // A width belongs to the whole column, so any cells of column E report it. Excel's widest column
  // is 255, which makes 256 the first width refused.
  EXPECT_EQ(Range("E1:E9")->Call("ColumnWidth"), Value(80.0));
  EXPECT_EQ(test::Failure([&] { sheet->Get("Columns", {5})->Put("ColumnWidth", 256); }).Number(), 1004);

  // One call sets the height of 65530 rows, down to the last row of the sheet.
  Range("A7:F65536")->Put("RowHeight", 12.75);
  EXPECT_EQ(Range("B65536")->Call("RowHeight"), Value(12.75));
  EXPECT_EQ(Range("A7:A100")->Call("RowHeight"), Value(12.75));
  EXPECT_EQ(Range("A6")->Call("RowHeight"), Value(23.25));  // the 18-point title's own height
  EXPECT_EQ(Range("A5")->Call("RowHeight"), Value(15.0));
  // Rows 5, 6 and 7 are 15, 23.25 and 12.75 high, so there is no common height to report.
  EXPECT_EQ(Range("A5:A7")->Call("RowHeight"), Value());
  // The second span overwrites the tail of the first one: rows 7 to 9 keep 12.75, and 20 holds
  // from row 10 on.
  Range("A10:A65536")->Put("RowHeight", 20);
  EXPECT_EQ(Range("A9")->Call("RowHeight"), Value(12.75));
  EXPECT_EQ(Range("A10")->Call("RowHeight"), Value(20.0));
  // Fitting row 10 takes one row out of the span set above. Being empty it falls back to the
  // default of 15, and its neighbour below must keep 20.
  sheet->Get("Rows", {10})->Call("AutoFit");
  EXPECT_EQ(Range("A10")->Call("RowHeight"), Value(15.0));
  EXPECT_EQ(Range("A11")->Call("RowHeight"), Value(20.0));
  // Excel's tallest row is about 409 points, so 410 is refused.
  EXPECT_EQ(test::Failure([&] { Range("A1")->Put("RowHeight", 410); }).Number(), 1004);

  // Without arguments each call switches the filter buttons over. Both calls answer true, so the
  // return value does not say whether they are now on. A call with a field and a criterion is
  // refused.
  EXPECT_EQ(header->Call("AutoFilter"), Value(true));
  EXPECT_EQ(header->Call("AutoFilter"), Value(true));  // switched off again
  EXPECT_EQ(test::Failure([&] { header->Call("AutoFilter", {1, std::string("x")}); }).Number(), 1004);
}

TEST_F(SpreadsheetApplication, SavingWritesThePackageAndAFailedSaveLeavesTheOldFile) {
  const std::string file = NewFile("Book.xls");
  const auto host = fs::ToHostPath(file);
  auto second = book->Get("Worksheets", {2});
  // A range is selected on the active sheet only.
  EXPECT_EQ(test::Failure([&] { Range("B2", second)->Call("Select"); }).Number(), 1004);
  second->Call("Select");
  Range("B2", second)->Call("Select");
  Range("A1", second)->Put("Value", "second");
  // SaveAs also ties the workbook to this path; the later calls of Save give no name and write
  // here.
  book->Call("SaveAs", {file});
  test::Package p = test::ReadPackage(host);
  ASSERT_EQ(p.sheets.size(), 3u);
  // The tab number in the package counts from 0, while Worksheets counts from 1, so the second
  // sheet is tab 1.
  EXPECT_EQ(p.activeTab, 1);
  EXPECT_EQ(p.Sheet("Sheet2").activeCell, "B2");
  EXPECT_EQ(p.Sheet("Sheet2").cells.at("A1").text, "second");
  // The whole file is kept as bytes, so that a refused save can be shown to have left every one of
  // them alone.
  const std::string before = test::ReadFile(host);

  // With alerts on, the unseen question whether to replace the file is answered No.
  Range("A1", second)->Put("Value", "changed");
  EXPECT_EQ(test::Failure([&] { book->Call("SaveAs", {file}); }).Number(), 1004);
  EXPECT_EQ(test::ReadFile(host), before);
  // A read-only file stays as it was.
  ::chmod(host.c_str(), 0444);
  EXPECT_EQ(test::Failure([&] { book->Call("Save"); }).Number(), 1004);
  EXPECT_EQ(test::ReadFile(host), before);
  ::chmod(host.c_str(), 0644);
  // The same Save goes through once the file is writable and brings the text "changed" along: the
  // two refused saves lost nothing of the workbook in memory.
  book->Call("Save");
  EXPECT_EQ(test::ReadPackage(host).Sheet("Sheet2").cells.at("A1").text, "changed");
  app->Put("DisplayAlerts", false);
  book->Call("SaveAs", {file});
  // Switched-off alerts only answer the question about replacing a file. A missing folder and an
  // empty name are still errors.
  EXPECT_EQ(test::Failure([&] { book->Call("SaveAs", {std::string("C:\\no such folder\\x.xls")}); }).Number(), 1004);
  EXPECT_EQ(test::Failure([&] { book->Call("SaveAs", {std::string("")}); }).Number(), 1004);

  // A new workbook has no file to save to; closing takes it out of Workbooks.
  auto fresh = app->Get("Workbooks")->Get("Add");
  EXPECT_EQ(test::Failure([&] { fresh->Call("Save"); }).Number(), 1004);
  fresh->Call("Close");
  EXPECT_EQ(Count(app->Get("Workbooks")), 1);
  EXPECT_EQ(test::Failure([&] { fresh->Get("Worksheets"); }).Number(), 440);
  // False tells Close not to save the changes.
  book->Call("Close", {false});
  EXPECT_EQ(Count(app->Get("Workbooks")), 0);
  // The sheet of a closed workbook raises 440 and not the error for an ended server, since the
  // application itself is still running.
  EXPECT_EQ(test::Failure([&] { Range("A1"); }).Number(), 440);
}

TEST_F(SpreadsheetApplication, AnOpenedWorkbookIsSavedIntoItsOwnPackageWhileItsSheetsStay) {
  const std::string file = NewFile("Company.xls");
  const auto host = fs::ToHostPath(file);
  ASSERT_NO_FATAL_FAILURE(test::WriteRichTemplate(host));
  // Holds the content of every part by its name in the package, to compare with the parts after
  // the save.
  const auto before = test::PackageParts(host);
  auto opened = app->Get("Workbooks")->Get("Open", {file});
  auto cover = opened->Get("Worksheets", {1});
  Range("A10", cover)->Put("Value", "added");
  Range("B10", cover)->Put("Value", "2.5");
  opened->Call("Save");
  auto after = test::PackageParts(host);
  // The edit touched the sheet Cover only, so the other sheet, the chart, the comments, the
  // drawing, the theme and the picture must come back byte for byte. A part that is gone makes
  // at() throw. EXPECT_TRUE keeps the raw bytes out of the failure text and leaves just the part's
  // name.
  for (const char* part : {"xl/worksheets/sheet2.xml", "xl/charts/chart1.xml", "xl/comments1.xml",
                           "xl/drawings/vmlDrawing1.vml", "xl/theme/theme1.xml", "xl/media/image1.png"})
    EXPECT_TRUE(after.at(part) == before.at(part)) << part;
  EXPECT_EQ(test::ReadPackage(host).Sheet("Cover").cells.at("A10").text, "added");
  EXPECT_EQ(test::ReadPackage(host).Sheet("Cover").cells.at("B10").type, "n");

  // A sheet added is a new layout of the workbook: the writer writes it anew.
  opened->Get("Worksheets")->Call("Add", {}, {{"After", cover}});
  opened->Call("Save");
  const test::Package p = test::ReadPackage(host);
  // The template has two sheets, so the added one makes three. The earlier edit of A10 has to
  // survive this full rewrite too.
  ASSERT_EQ(p.sheets.size(), 3u);
  EXPECT_EQ(p.Sheet("Cover").cells.at("A10").text, "added");
  opened->Call("Close");
}

TEST_F(SpreadsheetApplication, OpenedWorkbooksPasteWhatAnotherInstanceCopied) {
  // A source with a bold header, a formula and a merged block; saved under an ".xls" name.
  Range("A1")->Put("Value", "Name");
  Range("A1")->Get("Font")->Put("Bold", true);
  Range("B1")->Put("Value", 2);
  Range("A2:B2")->Put("Value", 5);
  const std::string source = NewFile("source.xls");
  book->Call("SaveAs", {source});
  workbook::Workbook withFormula = workbook::ReadWorkbook(fs::ToHostPath(source));
  // Rows and columns count from 0 here, so this is cell A3 with the formula A2*B1 and its stored
  // result 5 * 2 = 10. The merged area on the next line is A3:B3.
  withFormula.sheets[0]->Put(2, 0, {10.0, 0, "A2*B1"});
  withFormula.sheets[0]->merged.push_back({2, 0, 2, 1});
  workbook::WriteWorkbook(withFormula, fs::ToHostPath(source));

  auto other = CreateObject(kSpreadsheetProgId);
  auto opened = other->Get("Workbooks")->Get("Open", {source});
  EXPECT_EQ(Count(opened->Get("Worksheets")), 3);
  auto from = opened->Get("Worksheets", {1});
  EXPECT_EQ(ValueText(from->Get("UsedRange")->Call("Address")), "$A$1:$B$3");
  // The same name twice in one instance is refused, as Excel does.
  EXPECT_EQ(test::Failure([&] { other->Get("Workbooks")->Call("Open", {source}); }).Number(), 1004);
  // The copy is made in other and pasted below by app, so what was copied has to outlive the
  // instance boundary.
  from->Get("UsedRange")->Call("Copy");

  // Pasted by the first instance at its selected cell: values, look, formulas moved, merged block.
  auto to = book->Get("Worksheets", {2});
  to->Call("Select");
  Range("C5", to)->Call("Select");
  to->Call("Paste");
  // The paste starts at the selected C5, four rows down and two columns to the right of A1. B2
  // therefore lands in D6 and the three by two block fills C5:D7.
  EXPECT_EQ(Range("C5", to)->Call("Value"), Value(std::string("Name")));
  EXPECT_EQ(Range("C5", to)->Get("Font")->Call("Bold"), Value(true));
  EXPECT_EQ(Range("D6", to)->Call("Value"), Value(5.0));
  EXPECT_EQ(Used(to), "$C$5:$D$7");
  EXPECT_EQ(ValueText(Range("C5:D7", to)->Call("Address")), "$C$5:$D$7");
  const std::string saved = NewFile("pasted.xlsx");
  book->Call("SaveAs", {saved});
  const auto pasted = workbook::ReadWorkbook(fs::ToHostPath(saved));
  const auto& sheet2 = *pasted.sheets[1];
  // Row 6 and column 2, counted from 0, is C7, where A3 went. Its references moved by the same
  // four rows and two columns, A2 to C6 and B1 to D5, and the merged area is now C7:D7.
  EXPECT_EQ(sheet2.Find(6, 2)->formula, "C6*D5");
  EXPECT_EQ(sheet2.merged, (std::vector<workbook::Area>{{6, 2, 6, 3}}));
  // A sheet that is not the active one takes a paste only at a destination.
  auto third = book->Get("Worksheets", {3});
  EXPECT_EQ(test::Failure([&] { third->Call("Paste"); }).Number(), 1004);
  third->Call("Paste", {Range("B2", third)});
  EXPECT_EQ(Range("B2", third)->Call("Value"), Value(std::string("Name")));

  // Missing files and files of another format are refused with their names.
  const std::string missing = NewFile("missing.xls");
  Error e = test::Failure([&] { other->Get("Workbooks")->Call("Open", {missing}); });
  EXPECT_EQ(e.Number(), 1004);
  EXPECT_NE(e.Description().find("'" + missing + "' could not be found"), std::string::npos);
  const std::string text = NewFile("text.xls");
  // The content decides and not the extension: this text is refused under an .xls name, while the
  // package saved as source.xls opened above.
  test::WriteFile(fs::ToHostPath(text), "a\tb\n");
  EXPECT_EQ(test::Failure([&] { other->Get("Workbooks")->Call("Open", {text}); }).Description(),
            "'" + text + "' is not an Excel workbook");
}

TEST_F(SpreadsheetApplication, SavingReplacesAFileSilentlyOnlyWithAlertsOff) {
  const std::string file = NewFile("kept.xls");
  // The old file is not a workbook at all. It is kept like any other file while alerts are on, and
  // then replaced as a whole by a package with three sheets.
  test::WriteFile(fs::ToHostPath(file), "old");
  EXPECT_EQ(test::Failure([&] { book->Call("SaveAs", {file}); }).Number(), 1004);
  EXPECT_EQ(test::ReadFile(fs::ToHostPath(file)), "old");
  app->Put("DisplayAlerts", false);
  book->Call("SaveAs", {file});
  EXPECT_EQ(workbook::ReadWorkbook(fs::ToHostPath(file)).sheets.size(), 3u);
}

TEST_F(SpreadsheetApplication, RecordsetsFillTheCellsFromTheRangesCorner) {
  const auto db = test::MakeScratchDir("db") / "work.mdb";
  {
    // The block creates the database and closes its connection before the file is opened again for
    // reading. The rows cover a date with and without a time, empty fields and a text made of
    // digits.
    ado::Catalog cat;
    cat.Create("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + db.string() + ";");
    auto c = cat.ActiveConnection();
    c->Execute("CREATE TABLE t (name TEXT(50), n LONG, d DATETIME, ok YESNO, note TEXT(50))");
    c->Execute("INSERT INTO t VALUES ('a', 1, #2024-03-05#, TRUE, NULL)");
    c->Execute("INSERT INTO t VALUES ('b', 2, #2024-03-05 14:07:00#, FALSE, '42')");
    c->Execute("INSERT INTO t VALUES ('c', 3, NULL, FALSE, '')");
    c->Close();
  }
  auto conn = std::make_shared<ado::Connection>();
  conn->Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + db.string() + ";");
  auto rs = std::make_shared<ado::Recordset>();
  rs->SetCursorLocation(ado::adUseClient);
  rs->Open("SELECT * FROM t ORDER BY name", conn, ado::adOpenStatic, ado::adLockOptimistic);
  Range("B3")->Put("NumberFormat", "0.00");
  EXPECT_EQ(Range("B2")->Call("CopyFromRecordset", {RecordsetArgument(rs), 2}), Value(2));
  EXPECT_EQ(Cell("B2"), Value(std::string("a")));
  EXPECT_EQ(Cell("C3"), Value(2.0));
  EXPECT_EQ(Range("B3")->Call("NumberFormat"), Value(std::string("0.00")));  // a cell keeps its format
  EXPECT_EQ(Cell("E2"), Value(true));
  EXPECT_EQ(Cell("F2"), Value());
  EXPECT_EQ(Cell("F3"), Value(std::string("42")));  // a text stays a text
  // The copy picks a date format by the value: midnight in row "a" shows the date alone, 14:07 in
  // row "b" gets the time as well.
  EXPECT_EQ(Range("D2")->Call("NumberFormat"), Value(std::string("m/d/yyyy")));
  EXPECT_EQ(Range("D3")->Call("NumberFormat"), Value(std::string("m/d/yyyy h:mm")));
  // The rest, at most two fields; the recordset ends behind its last row.
  EXPECT_EQ(Range("H1")->Call("CopyFromRecordset", {RecordsetArgument(rs)}, {{"MaxColumns", 2}}), Value(1));
  EXPECT_TRUE(rs->Eof());
  EXPECT_EQ(Used(), "$B$1:$I$3");
  EXPECT_EQ(test::Failure([&] { Range("A1")->Call("CopyFromRecordset", {std::string("rows")}); }).Number(), 1004);
  rs->Close();
  // A closed recordset has no rows to give and is refused with the same number as an argument that
  // is no recordset.
  EXPECT_EQ(test::Failure([&] { Range("A1")->Call("CopyFromRecordset", {RecordsetArgument(rs)}); }).Number(), 1004);
  conn->Close();
}

}  // namespace
}  // namespace qm::automation
