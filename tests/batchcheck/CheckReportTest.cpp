// The Excel check report, written through the spreadsheet stand-in and read back from its file.
#include "tests/batchcheck/CheckReportSupport.h"

#include <gtest/gtest.h>

#include "batchcheck/CheckReport.h"
#include "core/AppState.h"
#include "core/LOGModule.h"
#include "platform/automation/Spreadsheet.h"
#include "platform/fs/Path.h"
#include "platform/runtime/Date.h"
#include "tests/support/Raised.h"
#include "tests/support/TestEnv.h"
#include "tests/support/WorkbookPackage.h"

namespace qm {
namespace {

using test::CheckReportTest;

// Fill colours as the package reader returns them, with red in the highest byte.
constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kYellow = 0xFFFF00;

// Rows go to a sheet by the call used: models to the Envelope Builder, project rows and
// AddArea2ReportA rows to the Interference Checker. For AddArea2Report the last argument decides,
// true meaning the Envelope Builder. The whole run is done twice because the sheet chosen at
// closing also receives its own formatting.
TEST_F(CheckReportTest, BothSheetsWithRowsOfEveryKindClosedOnEitherSheet) {
  for (bool firstSheet : {true, false}) {
    SCOPED_TRACE(firstSheet);
    const std::string file = ReportFile(firstSheet ? "first" : "second");
    ReportCreateNew(file, true);
    // The part after "|||" fills the placeholder %0%, so sheet and log hold "Model P-101 built".
    AddModel2Report(tree.model, "OK", "Model %0% built|||P-101");
    // The ampersand does not reach the sheet or the log; the spaces around it stay, which gives
    // "Envelopes  more" with two spaces.
    AddModel2Report(tree.model3, "Warning", "Envelopes & more");
    AddArea2Report(tree.area, "Not OK", "Area failed", true);
    AddArea2Report(tree.area3, "ok", "", false);  // lower case is not OK
    // Blank status and blank description: the three spaces are written to the sheet as they are
    // but are not logged.
    AddProject2Report("", "   ");
    AddArea2ReportA("Piping", "A2", "Warning", "second area");
    ReportClose(true, firstSheet);

    const auto host = fs::ToHostPath(file);
    test::Package p = test::ReadPackage(host);
    ASSERT_EQ(p.sheets.size(), 2u);
    EXPECT_EQ(p.sheets[0].name, "Envelope Builder");
    EXPECT_EQ(p.sheets[1].name, "Interference Checker");
    // The active tab counts from 0, so closing on the second sheet gives 1.
    EXPECT_EQ(p.activeTab, firstSheet ? 0 : 1);

    // Values through the spreadsheet tables.
    EXPECT_EQ(test::SheetRows(host, "Envelope Builder"),
              "Brelwick Quellmark Report - Envelope Builder|NULL|NULL|NULL|NULL|NULL\n"
              "PDS-Project:|P1|NULL|NULL|NULL|NULL\n"
              "Created by:|jdoe|NULL|NULL|NULL|NULL\n"
              "Created at:|3/5/2024 2:07:09 PM|NULL|NULL|NULL|NULL\n"
              "Discipline|Area|Model|Status|Description|Additional information\n"
              "Piping|A17|P-101|OK|Model P-101 built|NULL\n"
              "Structural|S5|S-1|Warning|Envelopes  more|NULL\n"
              "Piping|A17|NULL|Not OK|Area failed|NULL");
    // SheetRows drops the empty row 5, so the headings, fifth in this text, are in row 6 of the
    // sheet and the data starts in row 7.
    EXPECT_EQ(test::SheetRows(host, "Interference Checker"),
              "Brelwick Quellmark Report - Interference Checker|NULL|NULL|NULL|NULL\n"
              "PDS-Project:|P1|NULL|NULL|NULL\n"
              "Created by:|jdoe|NULL|NULL|NULL\n"
              "Created at:|3/5/2024 2:07:09 PM|NULL|NULL|NULL\n"
              "Discipline|Area|Status|Description|Additional information\n"
              "Structural|S5|ok|NULL|NULL\n"
              "Complete project|NULL|NULL|   |NULL\n"
              "Piping|A2|Warning|second area|NULL");

    // Styles from the package.
    for (const auto& [name, last, description, status] :
         {std::tuple{"Envelope Builder", 'F', "E6", 'D'}, std::tuple{"Interference Checker", 'E', "D6", 'C'}}) {
      // The Envelope Builder has a Model column that the other sheet lacks, which moves its status
      // from C to D and its description from D to E.
      SCOPED_TRACE(name);
      const auto& s = p.Sheet(name);
      EXPECT_TRUE(s.cells.at("A1").bold);
      EXPECT_EQ(s.cells.at("A1").fontSize, 18);
      for (const char* ref : {"B2", "B3", "B4"}) EXPECT_TRUE(s.cells.at(ref).bold) << ref;
      EXPECT_FALSE(s.cells.at("A2").bold);
      EXPECT_EQ(s.cells.at("B4").type, "s");  // a text, not a date
      for (char c = 'A'; c <= last; ++c) EXPECT_TRUE(s.cells.at(std::string(1, c) + "6").bold);
      EXPECT_FALSE(s.cells.at(std::string(1, status) + "7").bold);
      EXPECT_EQ(s.cells.at(description).numberFormat, "");
      // The filter range is the heading row alone, A6:F6 or A6:E6, without the data rows.
      EXPECT_EQ(s.autoFilter, std::string("A6:") + last + "6");
      // True for the sheet the report was closed on. With firstSheet false, the Interference
      // Checker gives false == false and is the chosen one.
      const bool chosen = (name == std::string("Envelope Builder")) == firstSheet;
      EXPECT_EQ(s.tabSelected, chosen);
      // The default row height is set on the chosen sheet only; the other one stores none.
      EXPECT_EQ(s.defaultRowHeight, chosen ? std::optional<double>(12.75) : std::nullopt);
      // Columns count from 1, so 5 is column E on both sheets. The count test comes first because
      // at() throws for a column without a stored width.
      EXPECT_EQ(s.columnWidths.count(5) && s.columnWidths.at(5) == test::StoredColumnWidth(80), chosen);
      if (chosen) {
        EXPECT_EQ(s.activeCell, "A1");
        EXPECT_EQ(s.rowHeights.at(1), 23.25);  // the title row keeps its height
        EXPECT_EQ(s.rowHeights.at(6), 15);
        // Row 8 may have no height of its own; if one is stored, it must equal the default of
        // 12.75.
        EXPECT_FALSE(s.rowHeights.count(8) && s.rowHeights.at(8) != 12.75);
      } else {
        EXPECT_TRUE(s.rowHeights.empty());
      }
      // AutoFit fitted the header columns to their texts, narrower or wider than the default.
      EXPECT_LT(s.columnWidths.at(2), test::StoredColumnWidth(8.43));             // "Area"
      // The column number comes from the letter: 'F' - 'A' + 1 is 6 and 'E' - 'A' + 1 is 5, the
      // last column of each sheet.
      EXPECT_GT(s.columnWidths.at(last - 'A' + 1), test::StoredColumnWidth(14));  // "Additional information"
    }
    const auto& eb = p.Sheet("Envelope Builder");
    // Rows 7 to 9 hold the statuses OK, Warning and Not OK in the order they were added.
    EXPECT_EQ(eb.cells.at("D7").fill, kGreen);
    EXPECT_EQ(eb.cells.at("D8").fill, kYellow);
    EXPECT_EQ(eb.cells.at("D9").fill, kRed);
    EXPECT_EQ(eb.cells.at("E9").numberFormat, "");
    const auto& ic = p.Sheet("Interference Checker");
    // The statuses here are "ok", an empty text and "Warning". The comparison respects case, and a
    // status that is neither OK nor Warning is filled red.
    EXPECT_EQ(ic.cells.at("C7").fill, kRed);
    EXPECT_EQ(ic.cells.at("C8").fill, kRed);
    EXPECT_EQ(ic.cells.at("C9").fill, kYellow);
  }
  // The non-blank descriptions reached the run log, the blank ones did not.
  EXPECT_EQ(StatusLines("Model P-101 built"), 2);
  // Both passes write to the same run log, so a text logged once per report is found twice.
  EXPECT_EQ(StatusLines("Envelopes  more"), 2);
  EXPECT_EQ(StatusLines("   "), 0);
  EXPECT_EQ(StatusLines("Excel workbook saved successfully"), 2);
}

// A new workbook may start with more or fewer sheets than the report needs. From three the surplus
// must go, and from one the checker sheet must be added when it is wanted.
TEST_F(CheckReportTest, SheetCountFromNewWorkbooksOfThreeSheetsAndOfOne) {
  for (int32_t inNewBook : {3, 1}) {
    // The provider runs whenever an instance is created, so each report of this pass starts from a
    // workbook with the given number of sheets.
    automation::ProvideInprocClass(automation::kSpreadsheetProgId, [inNewBook] {
      auto app = automation::NewSpreadsheetApplication();
      app->Put("SheetsInNewWorkbook", inNewBook);
      return app;
    });
    for (bool withChecker : {false, true}) {
      SCOPED_TRACE(std::to_string(inNewBook) + (withChecker ? " with" : " without"));
      const std::string file = ReportFile("count" + std::to_string(inNewBook) + (withChecker ? "w" : "o"));
      ReportCreateNew(file, withChecker);
      AddModel2ReportA("Piping", "A1", "M1", "OK", "");
      ReportClose(true, true);
      test::Package p = test::ReadPackage(fs::ToHostPath(file));
      ASSERT_EQ(p.sheets.size(), withChecker ? 2u : 1u);
      EXPECT_EQ(p.sheets[0].name, "Envelope Builder");
      if (withChecker) {
        EXPECT_EQ(p.sheets[1].name, "Interference Checker");
      }
    }
  }
}

TEST_F(CheckReportTest, ClosingWithoutSaveKeepsTheEmptyWorkbookAndASecondReportEndsTheFirst) {
  // Holding a reference to each instance lets the test call it after the report code has ended it;
  // such a call must then fail with kErrServerGone.
  std::vector<automation::ObjectPtr> made;
  automation::ProvideInprocClass(automation::kSpreadsheetProgId, [&made] {
    made.push_back(automation::NewSpreadsheetApplication());
    return made.back();
  });
  const std::string first = ReportFile("one"), second = ReportFile("two");
  ReportCreateNew(first, true);
  AddModel2Report(tree.model, "OK", "row");
  // The first report is still open here. Creating the second ends that instance without saving, so
  // the row just added is lost.
  ReportCreateNew(second, false);
  ASSERT_EQ(made.size(), 2u);
  // The first instance was ended unsaved: its file is the empty workbook of its creation.
  EXPECT_EQ(test::Failure([&] { made[0]->Call("Workbooks"); }).Number(), automation::kErrServerGone);
  // Creating a report already saves a workbook, so both files exist although neither report was
  // closed with saving. They still have the three default sheets and no cells.
  for (const std::string& file : {first, second}) {
    test::Package p = test::ReadPackage(fs::ToHostPath(file));
    ASSERT_EQ(p.sheets.size(), 3u) << file;
    for (const auto& s : p.sheets) EXPECT_TRUE(s.cells.empty());
    EXPECT_EQ(p.sheets[0].name, "Sheet1");
  }
  AddModel2Report(tree.model, "OK", "row");
  // Closing without saving also ends the instance, and the file keeps the state it had after its
  // creation.
  ReportClose(false, true);
  EXPECT_EQ(test::Failure([&] { made[1]->Call("Workbooks"); }).Number(), automation::kErrServerGone);
  EXPECT_EQ(test::ReadPackage(fs::ToHostPath(second)).sheets.size(), 3u);

  // Nothing open: closing does nothing and reports nothing.
  const size_t lines = test::RunLogLines(LogHost()).size();
  // With no report open ReportClose returns quietly, whereas ExcelSave and the row functions raise
  // an error, as the checks below show.
  ReportClose(true, true);
  ReportClose(false, false);
  ExcelQuit();
  EXPECT_EQ(test::RunLogLines(LogHost()).size(), lines);
  Error e = test::Failure([] { ExcelSave(true); });
  EXPECT_EQ(e.Description(), "Excel application error");
  EXPECT_EQ(e.Source(), "ExcelSave");
  EXPECT_EQ(test::Failure([] { AddProject2Report("OK", ""); }).Source(), "AddProject2Report");
  // Still the two instances from above: none of the calls made with nothing open has started
  // another.
  EXPECT_EQ(made.size(), 2u);
}

TEST_F(CheckReportTest, FileNamesWithoutAFolderFailBeforeAnyInstanceExists) {
  // Counts the instances started, to prove that the file name is checked before the spreadsheet
  // application is created.
  int made = 0;
  automation::ProvideInprocClass(automation::kSpreadsheetProgId, [&made] {
    ++made;
    return automation::NewSpreadsheetApplication();
  });
  // The scratch folder exists but its subfolder "missing" is not created, so the path is well
  // formed and fails on the folder alone.
  const std::string missing = fs::ToWindowsPath(test::MakeScratchDir("report")) + "\\missing\\P1.xls";
  struct Case {
    std::string file;
    std::string message;
  };
  // The third name has no folder part at all and is refused like one whose folder does not exist.
  // The messages are compared in their raw form, the template followed by "|||" and its argument.
  const Case cases[] = {
      {"", "Excel file not defined"},
      {missing, "Directory to create excel file: '%0%' not exists|||" + missing},
      {"P1_24_03_05_14_07_09.xls", "Directory to create excel file: '%0%' not exists|||P1_24_03_05_14_07_09.xls"},
  };
  for (const Case& c : cases) {
    Error e = test::Failure([&] { ReportCreateNew(c.file, true); });
    EXPECT_EQ(e.Number(), 1);
    EXPECT_EQ(e.Description(), c.message);
    // Each function the error passes through puts its name in front, so the outermost caller comes
    // first.
    EXPECT_EQ(e.Source(), "ReportCreateNew: ExcelCreate");
  }
  EXPECT_EQ(made, 0);
  // A creation that yields no object is "not installed".
  automation::ProvideInprocClass(automation::kSpreadsheetProgId, [] { return automation::ObjectPtr(); });
  // The folder is valid this time, so the failure comes from the missing object and not from the
  // file name.
  const std::string file = ReportFile("none");
  EXPECT_EQ(test::Failure([&] { ExcelCreate(file); }).Description(), "Excel not found or not correct installed");
  EXPECT_FALSE(std::filesystem::exists(fs::ToHostPath(file)));
}

// A plain TEST without the fixture, because CheckReportTest::SetUp would register the server. It
// needs a process in which that registration is not in force.
TEST(CheckReportUnregistered, WithoutTheRegistrationNoExcelAndNoFile) {
  automation::RegisterSpreadsheetClasses();  // provided, but the site does not register it
  const std::string file = fs::ToWindowsPath(test::MakeScratchDir("report") / "P1.xls");
  Error e = test::Failure([&] { ReportCreateNew(file, false); });
  EXPECT_EQ(e.Number(), 1);
  EXPECT_EQ(e.Description(), "Excel not found or not correct installed");
  EXPECT_EQ(e.Source(), "ReportCreateNew: ExcelCreate");
  EXPECT_FALSE(std::filesystem::exists(fs::ToHostPath(file)));
}

TEST_F(CheckReportTest, ALongDescriptionIsCutWithANoteAndLoggedWhole) {
  const std::string file = ReportFile("long");
  ReportCreateNew(file, true);
  // 40000 characters of which only the last is an "e". The cells must hold nothing but "d", which
  // shows that the beginning of the text is kept and the end is cut.
  const std::string text = std::string(39999, 'd') + "e";
  AddModel2ReportA("Piping", "A1", "M1", "Not OK", text);
  AddArea2ReportA("Piping", "A1", "Not OK", text);
  // The boundary case: a text of exactly kReportCellLimit characters is kept whole, and its note
  // cell E8 is not written at all.
  AddArea2ReportA("Piping", "A2", "OK", std::string(kReportCellLimit, 'x'));  // exactly the limit: no note
  ReportClose(true, true);
  test::Package p = test::ReadPackage(fs::ToHostPath(file));
  for (const auto& [name, cell, note] :
       {std::tuple{"Envelope Builder", "E7", "F7"}, std::tuple{"Interference Checker", "D7", "E7"}}) {
    const auto& s = p.Sheet(name);
    EXPECT_EQ(s.cells.at(cell).text, std::string(kReportCellLimit, 'd')) << name;
    EXPECT_EQ(s.cells.at(note).text, kReportOverflowNote) << name;
  }
  EXPECT_EQ(p.Sheet("Interference Checker").cells.at("D8").text.size(), kReportCellLimit);
  EXPECT_EQ(p.Sheet("Interference Checker").cells.count("E8"), 0u);
  // One log line for each of the two cut rows, with the full 40000 characters: the limit applies
  // to the cell and not to the log.
  EXPECT_EQ(StatusLines(text), 2);
}

TEST_F(CheckReportTest, NodesOfTheWrongKindWriteNothing) {
  const std::string file = ReportFile("nodes");
  ReportCreateNew(file, true);
  // The node is checked before anything is written, so the refused calls leave no row behind; the
  // last lines of both sheets prove it at the end.
  Error e = test::Failure([&] { AddModel2Report(tree.area, "OK", "x"); });
  EXPECT_EQ(e.Number(), 1);
  EXPECT_EQ(e.Description(), "Incorrect model node: '%0%'|||" + tree.area->Key());
  EXPECT_EQ(e.Source(), "AddModel2Report");
  e = test::Failure([&] { AddArea2Report(tree.model, "OK", "x", true); });
  EXPECT_EQ(e.Description(), "Incorrect area node: '%0%'|||" + tree.model->Key());
  EXPECT_EQ(e.Source(), "AddArea2Report");
  // A null node is reported like one of the wrong kind, with nothing after the "|||" because there
  // is no key to show.
  EXPECT_EQ(test::Failure([&] { AddArea2Report(nullptr, "OK", "x", false); }).Description(),
            "Incorrect area node: '%0%'|||");
  // An area row of discipline 3 takes the discipline two levels up.
  AddArea2Report(tree.area3, "OK", "", true);
  ReportClose(true, true);
  const std::string eb = test::SheetRows(fs::ToHostPath(file), "Envelope Builder");
  const std::string ic = test::SheetRows(fs::ToHostPath(file), "Interference Checker");
  // The text after the last line break is the last filled row. For the Envelope Builder that is
  // the one valid area row, with its Model field empty.
  EXPECT_EQ(eb.substr(eb.rfind('\n') + 1), "Structural|S5|NULL|OK|NULL|NULL");
  // Here the last filled row is the heading row, so no data row reached this sheet.
  EXPECT_EQ(ic.substr(ic.rfind('\n') + 1), "Discipline|Area|Status|Description|Additional information");
}

TEST_F(CheckReportTest, TheTitleBlockWithoutUserOrProject) {
  // Empties the variable, and the next line removes it: the report must cope with a user name that
  // does not exist at all.
  test::ScopedEnv noUser("USERNAME", "");
  ::unsetenv("USERNAME");
  SetProjectInfo({});
  const std::string file = ReportFile("bare");
  ReportCreateNew(file, false);
  ReportClose(true, true);
  const test::Package p = test::ReadPackage(fs::ToHostPath(file));
  const auto& s = p.Sheet("Envelope Builder");
  EXPECT_EQ(s.cells.at("B2").text, "NO_PROJECT");
  // The cell is still stored, since at() would throw for a missing one; only its text is empty.
  EXPECT_TRUE(s.cells.at("B3").text.empty());
  EXPECT_EQ(s.cells.at("A4").text, "Created at:");
}

TEST_F(CheckReportTest, TheReportLiesBesideTheRunLogNamedAfterProjectAndTime) {
  // Keeps the log path up to and including its last backslash, so a file name can be appended
  // directly.
  const std::string folder = GetLOGFilePath().substr(0, GetLOGFilePath().rfind('\\') + 1);
  EXPECT_EQ(GetCheckReportFileName(), folder + "P1_24_03_05_14_07_09.xls");
  // The month is 12 and the hour and minute have one digit, which shows the padding: 9:05:00
  // becomes 09_05_00 and the year 2031 becomes 31.
  SetCheckReportClock([] { return MakeDate(2031, 12, 24, 9, 5, 0); });
  SetProjectInfo({});
  EXPECT_EQ(GetCheckReportFileName(), folder + "NO_PROJECT_31_12_24_09_05_00.xls");
  // It can be created there.
  SetProjectInfo({"P1", "", ""});
  // The name is asked for again after the report is closed. The fixed clock makes both calls
  // return the same path; with a running clock they could differ.
  ReportCreateNew(GetCheckReportFileName(), false);
  ReportClose(true, true);
  EXPECT_TRUE(std::filesystem::exists(fs::ToHostPath(GetCheckReportFileName())));
}

TEST_F(CheckReportTest, ExcelsOwnErrorsPassWithTheirNumbers) {
  const std::string file = ReportFile("own");
  // Created without the checker sheet, so the workbook has one sheet and asking for the second one
  // at saving must fail.
  ReportCreateNew(file, false);
  // Sheet 2 does not exist: the save fails with Excel's number; ReportClose raises nothing but
  // hands the failure back.
  Error e = test::Failure([] { ExcelSave(false); });
  EXPECT_EQ(e.Number(), 9);
  // The source begins with the report function and ends with the application that raised the
  // error; ReportClose puts its own name in front of the same chain below.
  EXPECT_EQ(e.Source(), "ExcelSave: Excel.Application");
  // The failed ExcelSave left the report open, so ReportClose tries the save again and meets the
  // same error.
  const std::optional<Error> unsaved = ReportClose(true, false);
  ASSERT_TRUE(unsaved);
  EXPECT_EQ(unsaved->Number(), 9);
  EXPECT_EQ(unsaved->Source(), "ReportClose: ExcelSave: Excel.Application");
  // The report is closed even though its save failed, so a second call finds nothing to do and
  // hands back no error.
  EXPECT_FALSE(ReportClose(true, false));  // nothing open any more
  EXPECT_EQ(StatusLines("Excel workbook saved successfully"), 0);
  EXPECT_EQ(test::ReadPackage(fs::ToHostPath(file)).sheets.size(), 3u);  // still the empty workbook
}

}  // namespace
}  // namespace qm
