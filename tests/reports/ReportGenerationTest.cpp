/*
 * Runs the report dialog on a demo project and checks what each output format leaves behind:
 * files, log lines, message boxes, stored settings and review dates. A test calls Start, prepares
 * rows, then runs Report inside WithDialog with an option button, a flag for all or just the
 * selected clashes, and the path the save dialog answers; an empty path plays a cancelled dialog.
 * Results are read back through SQL, the workbook reader, plain text or outside tools. The lists
 * boxes, dialogs and opened and the count viewerCloses add up over a test, so a later step clears
 * them or allows for earlier entries.
 */
#include <QApplication>
#include <QProcess>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "clashstore/OpenProject.h"
#include "core/Globals.h"
#include "core/IdentityModule.h"
#include "core/Options.h"
#include "core/FileOperationModule.h"
#include "database/DB_BASE.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "platform/fs/FileInfo.h"
#include "platform/fs/FileLock.h"
#include "platform/fs/Path.h"
#include "platform/workbook/WorkbookReader.h"
#include "tests/pdf/PdfTools.h"
#include "tests/reports/ReportFixture.h"
#include "tests/support/LibreOffice.h"

namespace qm::test {
namespace {

// Reads in binary mode so that bytes can be compared and searched exactly as written. A file that
// cannot be opened gives an empty string, which then shows up as a failed search or count in the
// caller.
std::string ReadText(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// With workbook set, the same Jet provider opens an .xls file as a database: each sheet is a table
// named like [Sheet1$], and HDR=YES takes the first row as field names instead of data.
ado::ConnectionPtr OpenDatabase(const std::filesystem::path& file, bool workbook = false) {
  auto c = std::make_shared<ado::Connection>();
  c->Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + file.string() +
          (workbook ? ";Extended Properties=\"Excel 8.0;HDR=YES\"" : ";"));
  return c;
}

// Returns the first field of each result row as text and ignores further fields, so a query may
// select more than it needs. An empty result gives an empty vector, on which front() must not be
// called.
std::vector<std::string> Column(const ado::ConnectionPtr& c, const std::string& sql) {
  std::vector<std::string> v;
  for (auto rs = c->Execute(sql); !rs->Eof(); rs->MoveNext()) v.push_back(rs->Value(size_t{0}).ToText());
  return v;
}

// Adds shortcuts to the shared fixture for the two columns the tests compare before and after a
// report. Both queries order by clash_id, so their vectors match row by row.
class ReportGenerationTest : public ReportFixture {
 protected:
  // The working database's clash ids in id order.
  static std::vector<std::string> Ids() {
    return Column(WorkingMDBConn(), "SELECT clash_id FROM clashes ORDER BY clash_id");
  }
  static std::vector<std::string> ReviewDates() {
    return Column(WorkingMDBConn(), "SELECT recent_review_date FROM clashes ORDER BY clash_id");
  }
  // Looks a column up by its database field, because captions and positions are the grid's own
  // business. The exception for an unknown field ends the test with the field's name instead of
  // leaving an index out of range.
  ui::TDBColumn& GridColumn(const std::string& field) {
    for (int i = 0; i < win->TDBGrid.ColumnCount(); ++i)
      if (win->TDBGrid.Columns(i).DataField() == field) return win->TDBGrid.Columns(i);
    throw std::runtime_error("no column " + field);
  }
};

TEST_F(ReportGenerationTest, ReportGenerationExcelHoldsEveryRowUnderABoldHeader) {
  Start();
  // The id is kept as text since it goes into SQL below, and is turned into a number with
  // std::stod when the sheet is searched. front() needs a demo table with at least one clash.
  const std::string first = Ids().front();
  WorkingMDBConn()->Execute("UPDATE clashes SET recent_review_date = #1/30/2024 10:20:00 AM# WHERE clash_id = " + first);
  // The row was changed by SQL behind the window's back, so the window has to reload before the
  // grid is exported.
  win->RefreshClashes();
  // Hidden columns are left out of an export, so the date and text columns checked below are shown
  // first.
  GridColumn("recent_review_date").SetVisible(true);
  GridColumn("model_a").SetVisible(true);
  const auto file = out / "all.xls";
  ASSERT_TRUE(WithDialog([&](frmOutput& d) { EXPECT_TRUE(Report(d, d.optExport2Excel, true, file)); })) << BoxesText();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].kind, ui::DialogKind::SaveAs);
  EXPECT_EQ(dialogs[0].filter, "Excel workbook (*.xls)|*.xls");
  EXPECT_EQ(dialogs[0].flags, 0x80802);
  EXPECT_NE(dialogs[0].initDir, gSysTempDir);
  // The next report starts where this one went.
  ASSERT_TRUE(WithDialog([&](frmOutput& d) { EXPECT_FALSE(Report(d, d.optExport2Excel, true, {})); }));
  ASSERT_EQ(dialogs.size(), 2u);
  EXPECT_EQ(dialogs[1].initDir, fs::ToWindowsPath(out) + "\\");
  // The proposed name joins project number, user and report time. 154502 stands for 15:45:02, the
  // same moment that the PDF tests find in the table as 3:45:02 PM.
  EXPECT_EQ(dialogs[0].fileName, demo->projectNo + "_" + GetCurrentUserName() + "_2024-01-31_154502");
  // Two reports were asked for but one file was opened: the cancelled second run must not reach
  // the shell.
  ASSERT_EQ(opened, std::vector<std::string>{fs::ToWindowsPath(file)});
  EXPECT_TRUE(Logged("Creating report with all clashes (Export to Microsoft Excel) ..."));
  EXPECT_TRUE(Logged("Report created successfully"));

  // Through the spreadsheet tables: every clash, under the grid's captions.
  const auto ids = Column(OpenDatabase(file, true), "SELECT [" + GridColumn("clash_id").Caption() + "] FROM [Sheet1$]");
  // No header row is added to the count here, because HDR=YES has already used it for the field
  // names.
  EXPECT_EQ(ids.size(), Ids().size());
  const workbook::Workbook book = workbook::ReadWorkbook(file);
  const workbook::Cell* head = book.sheets.at(0)->Find(0, 0);
  ASSERT_NE(head, nullptr);
  EXPECT_TRUE(book.StyleAt(head->style).bold);
  // Numbers are numbers and dates are dates, as the recordset holds them; texts stay texts.
  const auto& sheet = *book.sheets.at(0);
  // -1 means not found. The three assertions after the loop stop the test before such a value
  // could be used as a column index.
  int32_t idColumn = -1, dateColumn = -1, textColumn = -1;
  // Find returns null for a cell that does not exist, so the loop ends at the first gap in the
  // header row. The header cells must hold text, or std::get throws.
  for (int32_t c = 0; sheet.Find(0, c); ++c) {
    const std::string caption = std::get<std::string>(sheet.Find(0, c)->value);
    if (caption == GridColumn("clash_id").Caption()) idColumn = c;
    if (caption == GridColumn("recent_review_date").Caption()) dateColumn = c;
    if (caption == GridColumn("model_a").Caption()) textColumn = c;
  }
  ASSERT_GE(idColumn, 0);
  ASSERT_GE(dateColumn, 0);
  ASSERT_GE(textColumn, 0);
  // Starts at 1 to pass the header and looks for the id as a double, the form in which the sheet
  // holds it. The rows may be in another order than Ids(). If the id is missing, the loop stops on
  // the null cell below the data and the assertion after it names the id.
  int32_t row = 1;
  while (sheet.Find(row, idColumn) && std::get<double>(sheet.Find(row, idColumn)->value) != std::stod(first)) ++row;
  ASSERT_NE(sheet.Find(row, idColumn), nullptr) << first;
  const workbook::Cell* date = sheet.Find(row, dateColumn);
  ASSERT_NE(date, nullptr);
  // The cell holds the date as a plain number, the same one MakeDate gives. Just the number format
  // of its style makes a spreadsheet show it as a date, hence the second check.
  EXPECT_DOUBLE_EQ(std::get<double>(date->value), MakeDate(2024, 1, 30, 10, 20, 0));
  EXPECT_EQ(book.StyleAt(date->style).numberFormat, "m/d/yyyy h:mm");
  ASSERT_NE(sheet.Find(row, textColumn), nullptr);
  EXPECT_TRUE(std::holds_alternative<std::string>(sheet.Find(row, textColumn)->value));
  // And as LibreOffice opens it.
  const auto csvDir = MakeScratchDir("csv");
  ConvertSheetsToCsv(file, csvDir);
  std::vector<std::vector<std::string>> rows;
  // Each pass replaces rows, so the count below is that of the last CSV file visited. This fits a
  // report whose workbook has a single sheet.
  for (const auto& e : std::filesystem::directory_iterator(csvDir)) rows = ParseCsv(ReadText(e.path()));
  EXPECT_EQ(rows.size(), Ids().size() + 1);
}

TEST_F(ReportGenerationTest, ReportGenerationWordIsOneRichTextTableOfTheSelectedRows) {
  Start();
  const auto ids = SelectFirst(3);
  const auto file = out / "three.doc";
  ASSERT_TRUE(WithDialog([&](frmOutput& d) { EXPECT_TRUE(Report(d, d.optExport2Word, false, file)); })) << BoxesText();
  QProcess p;
  // The system's file command judges by content, so this shows that the .doc holds rich text
  // whatever its extension says. The option -b leaves the file name out of the answer.
  p.start("file", {"-b", QString::fromStdString(file.string())});
  ASSERT_TRUE(p.waitForFinished(10000));
  EXPECT_NE(p.readAllStandardOutput().toStdString().find("Rich Text Format data"), std::string::npos);
  const std::string rtf = ReadText(file);
  EXPECT_NE(rtf.find("\\landscape"), std::string::npos);
  size_t rowsWritten = 0;
  // A search for \row also hits \rowd, which opens a row's definition, while \row itself closes a
  // row. Hits followed by d are skipped, so each table row counts once: three selected clashes and
  // the header give 4.
  for (size_t at = rtf.find("\\row"); at != std::string::npos; at = rtf.find("\\row", at + 1))
    if (rtf.compare(at, 5, "\\rowd") != 0) ++rowsWritten;
  EXPECT_EQ(rowsWritten, ids.size() + 1);
  // The search text runs from the start of the cell to \cell, so an id such as 1 is not found
  // inside 12.
  for (const std::string& id : ids) EXPECT_NE(rtf.find("\\pard\\intbl " + id + "\\cell"), std::string::npos) << id;
}

TEST_F(ReportGenerationTest, ReportGenerationHtmlHoldsEveryRowEscaped) {
  Start();
  const std::string id = Ids().front();
  // The doubled apostrophe is SQL's way to write one, so the stored text is <b>Tom & "Jerry's"</b>
  // ü. It holds the five characters that HTML reserves and one letter outside ASCII.
  WorkingMDBConn()->Execute("UPDATE clashes SET review_comment = '<b>Tom & \"Jerry''s\"</b> ü' WHERE clash_id = " + id);
  win->RefreshClashes();
  GridColumn("review_comment").SetVisible(true);
  const auto file = out / "page.htm";
  ASSERT_TRUE(WithDialog([&](frmOutput& d) { EXPECT_TRUE(Report(d, d.optHTML, true, file)); })) << BoxesText();
  const std::string html = ReadText(file);
  EXPECT_NE(html.find("<meta charset=\"utf-8\">"), std::string::npos);
  // The ü stays as it is because the page declares UTF-8, which the check before this one
  // confirms. The reserved characters must appear as entities.
  EXPECT_NE(html.find("&lt;b&gt;Tom &amp; &quot;Jerry&#39;s&quot;&lt;/b&gt; ü"), std::string::npos);
  EXPECT_EQ(html.find("<b>Tom"), std::string::npos);
  size_t rows = 0;
  for (size_t at = html.find("<tr>"); at != std::string::npos; at = html.find("<tr>", at + 1)) ++rows;
  // One more than the clashes, for the header row.
  EXPECT_EQ(rows, Ids().size() + 1);
}

// The desktop's opener answers after the shell stopped waiting for it: a failure still reaches the user,
// a viewer that keeps running does not.
TEST_F(ReportGenerationTest, ReportGenerationOpenerThatFailsLateIsReported) {
  Start();
  const auto bin = MakeScratchDir("bin");
  // The script sleeps 1.5 seconds, leaves a marker file and then ends with the code it was given.
  // The marker comes before the exit, so a test that sees it still has to wait for the exit code
  // to be handled.
  WriteFile(bin / "xdg-open", "#!/bin/sh\nsleep 1.5\ntouch \"$OPENER_DONE\"\nexit $OPENER_CODE\n");
  std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
  ScopedEnv path("PATH", bin.string() + ":" + std::getenv("PATH"));
  // Without a display no association is looked up: the stand-in's answer counts.
  ScopedEnv display("DISPLAY", ""), wayland("WAYLAND_DISPLAY", "");
  // Puts the global check time back in its destructor, so it is restored also when an ASSERT
  // leaves the test early.
  struct CheckTime {
    int saved = process::gShellOpenCheckMs;
    ~CheckTime() { process::gShellOpenCheckMs = saved; }
  } checkTime;
  // 100 ms is far below the script's 1500 ms, so the shell call gives up waiting while the opener
  // is still running. That is the late case this test needs.
  process::gShellOpenCheckMs = 100;
  process::SetShellHandler({});
  struct Case {
    const char* code;
    bool reported;
  } cases[] = {{"3", true}, {"0", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("opener ends with ") + c.code);
    const auto done = out / (std::string("done") + c.code);
    // The script reads both variables when it runs. Each pass has its own marker name, so the file
    // of the first pass cannot pass for that of the second.
    ScopedEnv doneVar("OPENER_DONE", done.string());
    ScopedEnv code("OPENER_CODE", c.code);
    boxes.clear();
    const auto file = out / (std::string("late") + c.code + ".htm");
    ASSERT_TRUE(WithDialog([&](frmOutput& d) { EXPECT_TRUE(Report(d, d.optHTML, true, file)); })) << BoxesText();
    // The command did not wait for the opener: the window is the user's again while it runs.
    EXPECT_FALSE(std::filesystem::exists(done));
    EXPECT_EQ(LastLog(), "Report created successfully");
    EXPECT_TRUE(win->isEnabled());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // PumpUntil keeps the event loop going while it waits, so a late answer from the opener can
    // still be handled in the window.
    ASSERT_TRUE(PumpUntil([&] { return std::filesystem::exists(done); }, 10000));
    // In the failing case this waits up to 5 seconds for the box. In the other case nothing should
    // come, so half a second is given for a wrong box to appear; running out of time is then the
    // expected end, which is why the result is not checked.
    PumpUntil([&] { return !boxes.empty(); }, c.reported ? 5000 : 500);
    if (!c.reported) {
      EXPECT_TRUE(boxes.empty()) << BoxesText();
      continue;
    }
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].style & 48, 48);
    EXPECT_EQ(boxes[0].prompt, "No association for file extension: '" + fs::ToWindowsPath(file) +
                                   "'. Install a program that opens such files and make it the default one "
                                   "(xdg-mime default)");
  }
}

TEST_F(ReportGenerationTest, ReportGenerationPdfHasAPagePerClashAndGivesEachTheReviewDate) {
  Start();
  int prepared = 0;
  // Stands in for starting the viewer. Setting viewerActive makes the viewer one that the command
  // itself has prepared, so the command must close it again: one preparation, one close.
  win->prepareShowClash = [&](bool showToolbar, bool&) {
    EXPECT_FALSE(showToolbar);
    ++prepared;
    viewerActive = true;
  };
  const auto before = ReviewDates();
  // Counted before the report, because a PDF report may use a table of its own in the working
  // database; the same count afterwards shows that it was dropped.
  const size_t tables = MDBGetTables("", WorkingMDBConn()).size();
  const auto file = out / "clashes.pdf";
  ASSERT_TRUE(WithDialog([&](frmOutput& d) { EXPECT_TRUE(Report(d, d.optPDFSave, true, file)); })) << BoxesText();
  EXPECT_EQ(prepared, 1);
  EXPECT_EQ(viewerCloses, 1);
  EXPECT_EQ(PdfInfoValue(PdfInfo(file.string()), "Pages"), std::to_string(Ids().size()));
  for (const std::string& date : ReviewDates()) EXPECT_EQ(date, "1/31/2024 3:45:02 PM");
  // Guards the loop above: had the demo data carried the report time from the start, that loop
  // would pass without any update.
  EXPECT_NE(before, ReviewDates());
  EXPECT_TRUE(IsClashDataModified());
  // The test leaves the field for clashes per file alone, so the value the dialog started with is
  // what gets stored.
  EXPECT_EQ(Stored("ClashesPerFile"), "1000");
  EXPECT_EQ(opened, std::vector<std::string>{fs::ToWindowsPath(file)});
  // No report table is left behind.
  EXPECT_EQ(MDBGetTables("", WorkingMDBConn()).size(), tables);
}

TEST_F(ReportGenerationTest, ReportGenerationPdfOfSelectedClashesKeepsAnActiveViewerAndOpensTheFolderOfManyFiles) {
  Start();
  // The viewer already runs here, as if the user had opened it. The command must then neither
  // prepare nor close one, so both counts stay 0.
  viewerActive = true;
  int prepared = 0;
  win->prepareShowClash = [&](bool, bool&) { ++prepared; };
  auto ids = SelectFirst(5);
  // Sorted as numbers, because a text sort would put "10" before "9" while the query below orders
  // clash_id by value.
  std::sort(ids.begin(), ids.end(),
            [](const std::string& a, const std::string& b) { return std::stol(a) < std::stol(b); });
  const auto file = out / "split.pdf";
  ASSERT_TRUE(WithDialog([&](frmOutput& d) {
    // Five clashes at two per file make three files, 2 + 2 + 1. With several files there is no
    // single one to open, so the folder is opened instead.
    d.txtMaxPagesCount.SetText("2");
    EXPECT_TRUE(Report(d, d.optPDFSave, false, file));
  })) << BoxesText();
  EXPECT_EQ(prepared, 0);
  EXPECT_EQ(viewerCloses, 0);
  EXPECT_TRUE(viewerActive);
  EXPECT_EQ(Stored("ClashesPerFile"), "2");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], fs::ToWindowsPath(out) + "\\");
  // Column reads just the first field, so this lists the ids that carry the report time. Equality
  // with the five selected ids also proves that no other clash was given the date.
  const auto dates = Column(WorkingMDBConn(),
                            "SELECT clash_id, recent_review_date FROM clashes WHERE recent_review_date = #1/31/2024 "
                            "3:45:02 PM# ORDER BY clash_id");
  EXPECT_EQ(dates, ids);

  // A preparation that fails started no viewer: the user's own viewer window stays.
  viewerActive = false;
  // The failure comes before viewerActive is set, so the command has no viewer of its own to close
  // and the count must stay 0.
  win->prepareShowClash = [&](bool, bool&) {
    throw OwnError("PrepareShowClash", "Please close all SmartPlant Review windows");
  };
  ASSERT_TRUE(WithDialog([&](frmOutput& d) { EXPECT_FALSE(Report(d, d.optPDFSave, false, out / "failed.pdf")); }));
  EXPECT_EQ(boxes.back().prompt, "Please close all SmartPlant Review windows");
  EXPECT_EQ(viewerCloses, 0);
  // A viewer the command prepared is closed also after an error.
  win->prepareShowClash = [&](bool, bool&) { viewerActive = true; };
  // Here the preparation succeeds and the writer throws afterwards. The viewer was started by the
  // command, so it is closed on the error path too and the count becomes 1.
  SetPdfReportWriter([](const std::string&, const std::string&, ado::RecordsetPtr&, int16_t) -> int16_t {
    throw OwnError("CreatePDFReport", "The clash viewer is not available");
  });
  ASSERT_TRUE(WithDialog([&](frmOutput& d) { EXPECT_FALSE(Report(d, d.optPDFSave, false, out / "failed.pdf")); }));
  EXPECT_EQ(boxes.back().prompt, "The clash viewer is not available");
  EXPECT_EQ(viewerCloses, 1);
  // Takes the failing writer out again, so that the last step is decided by the cancelled
  // preparation alone.
  SetPdfReportWriter({});
  // A cancelled preparation writes the status and closes nothing.
  win->prepareShowClash = [&](bool, bool& cancelled) { cancelled = true; };
  // With an active viewer the preparation would be skipped and could not be cancelled, so the flag
  // is cleared first.
  viewerActive = false;
  ASSERT_TRUE(WithDialog([&](frmOutput& d) { EXPECT_FALSE(Report(d, d.optPDFSave, false, out / "cancel.pdf")); }));
  EXPECT_EQ(LastLog(), "Canceled from user");
  // Still the 1 from the step before: the count runs over the whole test and a cancelled
  // preparation adds nothing.
  EXPECT_EQ(viewerCloses, 1);
  EXPECT_FALSE(std::filesystem::exists(out / "failed.pdf"));
}

TEST_F(ReportGenerationTest, ReportGenerationAccessHoldsOneSortedTableAndLeavesTheReviewDates) {
  Start();
  const auto before = ReviewDates();
  win->TDBGrid.ClickHeader(0);  // any sort of the grid: the copy is sorted by id
  // An apostrophe is allowed in a file name but ends a quoted text in SQL, so this name checks
  // that the export can cope with it.
  const auto file = out / "copy's.mdb";
  ASSERT_TRUE(WithDialog([&](frmOutput& d) { EXPECT_TRUE(Report(d, d.optAccess, true, file)); })) << BoxesText();
  EXPECT_EQ(ReviewDates(), before);
  auto c = OpenDatabase(file);
  ConnectionPtr conn = c;
  const auto tables = MDBGetTables("", conn);
  EXPECT_EQ(tables, std::vector<std::string>{demo->projectNo + "_clashes"});
  // The query has no ORDER BY on purpose: it shows the order in which the copy holds its rows, and
  // that must be the id order.
  EXPECT_EQ(Column(c, "SELECT clash_id FROM [" + demo->projectNo + "_clashes]"), Ids());
  c->Close();

  // The selected rows, by their ids.
  const auto ids = SelectFirst(4);
  const auto part = out / "part.mdb";
  ASSERT_TRUE(WithDialog([&](frmOutput& d) { EXPECT_TRUE(Report(d, d.optAccess, false, part)); })) << BoxesText();
  auto p = OpenDatabase(part);
  // The ids come in the order of the grid, which was sorted by a header click above, so they are
  // brought into numeric order before the comparison.
  auto sorted = ids;
  std::sort(sorted.begin(), sorted.end(),
            [](const std::string& a, const std::string& b) { return std::stol(a) < std::stol(b); });
  EXPECT_EQ(Column(p, "SELECT clash_id FROM [" + demo->projectNo + "_clashes]"), sorted);
  p->Close();
}

TEST_F(ReportGenerationTest, ReportGenerationClashesPerAreaAndTheTemplateMerge) {
  Start();
  // A working template heads the export.
  const auto templ = out / "template.xls";
  {
    // A template of two text rows is enough to see where the export lands: rows 0 and 1 are the
    // template's, and the captions follow in row 2.
    workbook::Workbook book;
    auto sheet = std::make_shared<workbook::Sheet>("Report");
    sheet->Put(0, 0, workbook::Cell{std::string("Our company"), 0, {}});
    sheet->Put(1, 0, workbook::Cell{std::string("Clash list"), 0, {}});
    book.sheets.push_back(sheet);
    workbook::WriteWorkbook(book, templ);
  }
  // The settings are stored before the dialog is opened, so the dialog must come up with the
  // template box ticked.
  Store("TemplateFileExcel", fs::ToWindowsPath(templ));
  Store("UseTemplate", "1");
  const auto merged = out / "merged.xls";
  ASSERT_TRUE(WithDialog([&](frmOutput& d) {
    d.optReportAll.click();
    d.optExport2Excel.click();
    EXPECT_EQ(d.chkTemplate.Value(), 1);
    EXPECT_TRUE(Report(d, d.optExport2Excel, true, merged));
  })) << BoxesText();
  EXPECT_TRUE(Logged("Using template file: '" + fs::ToWindowsPath(templ) + "'"));
  EXPECT_TRUE(Logged("Data added from template file successfully"));
  {
    const workbook::Workbook book = workbook::ReadWorkbook(merged);
    const auto& sheet = *book.sheets.at(0);
    EXPECT_EQ(std::get<std::string>(sheet.Find(0, 0)->value), "Our company");
    ASSERT_NE(sheet.Find(2, 0), nullptr);
    EXPECT_EQ(std::get<std::string>(sheet.Find(2, 0)->value), GridColumn("clash_id").Caption());
    // Row indexes start at 0. The template takes 0 and 1, the captions 2, and n clashes the rows 3
    // to 2 + n.
    EXPECT_EQ(sheet.UsedArea()->lastRow, static_cast<int32_t>(2 + Ids().size()));
  }
  // The clashes-per-area workbook, merged below the same template.
  const auto perArea = out / "area.xls";
  ASSERT_TRUE(WithDialog([&](frmOutput& d) { EXPECT_TRUE(Report(d, d.optClashesPerArea, true, perArea)); }))
      << BoxesText();
  {
    const workbook::Workbook book = workbook::ReadWorkbook(perArea);
    EXPECT_EQ(std::get<std::string>(book.sheets.at(0)->Find(0, 0)->value), "Our company");
    // The two template rows end at index 1, so a last row above 3 means that at least three rows
    // lie below them.
    EXPECT_GT(book.sheets.at(0)->UsedArea()->lastRow, 3);
  }
  // A template path that names no file: the merge fails and the plain export is the report.
  Store("TemplateFileExcel", fs::ToWindowsPath(out / "missing.xls"));
  const auto plain = out / "plain.xls";
  ASSERT_TRUE(WithDialog([&](frmOutput& d) {
    d.optExport2Excel.click();
    d.txtTemplateFile.SetText(fs::ToWindowsPath(out / "missing.xls"));
    d.chkTemplate.SetValue(1);
    // Ticking the box can fill the path field, as the test of the shipped template shows, so the
    // missing path is written once more after it.
    d.txtTemplateFile.SetText(fs::ToWindowsPath(out / "missing.xls"));
    EXPECT_TRUE(Report(d, d.optExport2Excel, true, plain));
  })) << BoxesText();
  EXPECT_TRUE(Logged("Adding data from template file failed: "));
  const workbook::Workbook book = workbook::ReadWorkbook(plain);
  EXPECT_EQ(std::get<std::string>(book.sheets.at(0)->Find(0, 0)->value), GridColumn("clash_id").Caption());
  // Without the template the captions are in row 0, so n clashes end at row n. A higher number
  // would mean that part of a merge had stayed in the file.
  EXPECT_EQ(book.sheets.at(0)->UsedArea()->lastRow, static_cast<int32_t>(Ids().size()));
}

TEST_F(ReportGenerationTest, ReportDialogShippedTemplateHeadsTheExcelReportAndALegacyOneNeedsLibreOffice) {
  Start();
  // The template the build puts beside the program, installed beside the site's program with the demo.
  const char* bin = std::getenv("QM_BUILD_BIN");
  // The build's output folder must be given in the environment. Without it there is nothing to
  // compare the installed template with, and building a path from a null pointer would fail.
  ASSERT_NE(bin, nullptr);
  const std::string seed = AddBackslash(GetProgramFolder()) + "Seed\\Template.xls";
  ASSERT_EQ(ReadText(fs::ToHostPath(seed)), ReadText(std::filesystem::path(bin) / "Seed" / "Template.xls"));
  const auto report = out / "company.xls";
  ASSERT_TRUE(WithDialog([&](frmOutput& d) {
    d.optReportAll.click();
    d.optExport2Excel.click();
    // No template is stored at this point. Ticking the box must therefore put the path of the
    // installed template into the field.
    d.chkTemplate.click();
    EXPECT_EQ(d.txtTemplateFile.Text(), seed);
    EXPECT_TRUE(Report(d, d.optExport2Excel, true, report));
  })) << BoxesText();
  EXPECT_TRUE(Logged("Data added from template file successfully"));

  // LibreOffice shows the title block, and the grid's rows from row 10 on.
  const auto csv = MakeScratchDir("csv");
  // An ASSERT inside a helper leaves just the helper. This wrapper stops the test as well, instead
  // of going on to read a CSV file that was never written.
  ASSERT_NO_FATAL_FAILURE(ConvertSheetsToCsv(report, csv));
  const auto rows = ParseCsv(ReadText(csv / "company-Report.csv"));
  // Nine rows of title block, one row of captions at index 9, then the clashes from index 10 on.
  ASSERT_EQ(rows.size(), 10 + Ids().size());
  EXPECT_EQ(rows[0].at(3), "Clash report");
  EXPECT_EQ(rows[4].at(0), "Project:");
  EXPECT_EQ(rows[5].at(0), "Date:");
  EXPECT_FALSE(rows[5].at(1).empty());
  EXPECT_EQ(rows[8].at(0), "Clashes");
  EXPECT_EQ(rows[9].at(0), GridColumn("clash_id").Caption());
  std::vector<std::string> ids;
  for (size_t r = 10; r < rows.size(); ++r) ids.push_back(rows[r].at(0));
  auto expected = Ids();
  // Both lists are sorted as text, so the comparison tests that the same ids are present and
  // leaves the row order open.
  std::sort(ids.begin(), ids.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ids, expected);

  // A legacy binary template without LibreOffice: the merge fails by name, the plain export stays.
  const auto legacy = out / "legacy.xls";
  // The 8 bytes at the start and 1016 zero bytes make a file of 1024 bytes. The stream is a
  // temporary, so it is closed at the end of the statement and the file is complete before the
  // report reads it.
  std::ofstream(legacy, std::ios::binary) << std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) << std::string(1016, '\0');
  Store("TemplateFileExcel", fs::ToWindowsPath(legacy));
  const auto plain = out / "plain.xls";
  {
    // PATH points to an empty folder for this block alone, so soffice cannot be found even where
    // LibreOffice is installed. The old value is back before the last part, which needs it.
    ScopedEnv path("PATH", MakeScratchDir("empty-path").string());
    ASSERT_TRUE(WithDialog([&](frmOutput& d) {
      d.optExport2Excel.click();
      EXPECT_EQ(d.txtTemplateFile.Text(), fs::ToWindowsPath(legacy));
      EXPECT_TRUE(Report(d, d.optExport2Excel, true, plain));
    })) << BoxesText();
  }
  // The message names the path of the report, not that of the legacy template, so the expected
  // text is built from plain.
  EXPECT_TRUE(Logged("Adding data from template file failed: CopyTemplateData: Excel.Application: '" +
                     fs::ToWindowsPath(plain) +
                     "' is a binary workbook of Excel 97-2003; opening it needs LibreOffice (soffice), which is not "
                     "installed"))
      << ::testing::PrintToString(LogLines());
  const workbook::Workbook book = workbook::ReadWorkbook(plain);
  EXPECT_EQ(std::get<std::string>(book.sheets.at(0)->Find(0, 0)->value), GridColumn("clash_id").Caption());
  EXPECT_EQ(book.sheets.at(0)->UsedArea()->lastRow, static_cast<int32_t>(Ids().size()));

  // A file that only starts as a legacy workbook, LibreOffice at hand: its Excel import refuses it, so
  // the merge fails as without LibreOffice and the plain export stays.
  std::string noise(4096, '\0');
  // A fixed start value gives the same bytes in each run, so the outcome of the import cannot
  // change from run to run.
  uint32_t rng = 84;
  // The product wraps at 32 bits. The low bits of such a generator repeat quickly, so the byte is
  // taken from bit 16 up: 84 gives 2500979709, shifted 38161, and its low byte is 17.
  for (char& c : noise) c = static_cast<char>((rng = rng * 1103515245 + 12345) >> 16);
  std::ofstream(legacy, std::ios::binary | std::ios::trunc) << std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8)
                                                            << noise;
  const auto refused = out / "refused.xls";
  {
    // Held until the end of the block, so it covers the whole report including the conversion.
    LibreOfficeTurn turn;
    ASSERT_TRUE(WithDialog([&](frmOutput& d) {
      d.optExport2Excel.click();
      EXPECT_TRUE(Report(d, d.optExport2Excel, true, refused));
    })) << BoxesText();
  }
  EXPECT_TRUE(Logged("Adding data from template file failed: CopyTemplateData: Excel.Application: '" +
                     fs::ToWindowsPath(refused) +
                     "' is a binary workbook of Excel 97-2003 that LibreOffice could not convert"))
      << ::testing::PrintToString(LogLines());
  const workbook::Workbook plainBook = workbook::ReadWorkbook(refused);
  ASSERT_EQ(plainBook.sheets.size(), 1u);
  EXPECT_EQ(std::get<std::string>(plainBook.sheets.at(0)->Find(0, 0)->value), GridColumn("clash_id").Caption());
  EXPECT_EQ(plainBook.sheets.at(0)->UsedArea()->lastRow, static_cast<int32_t>(Ids().size()));
}

// Every file below a folder, hidden work files too.
std::vector<std::string> FilesBelow(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  // With an error code, a folder that is missing or cannot be read gives the end iterator and so
  // an empty list instead of an exception.
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
       it != std::filesystem::recursive_directory_iterator(); ++it)
    names.push_back(it->path().lexically_relative(dir).string());
  // The order of a directory listing is not defined. Sorting lets two lists taken at different
  // times be compared directly.
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(ReportGenerationTest, ReportGenerationRefusesAReadOnlyTargetAndAFolderThatCannotBeWritten) {
  Start();
  win->prepareShowClash = [&](bool, bool&) { viewerActive = true; };
  // The option is a pointer to a member because the dialog does not exist yet when the table is
  // built; d.*t.option picks the button in each new dialog. A selected count of 0 asks for a
  // report of all clashes.
  struct Type {
    const char* name;
    ui::UniOption frmOutput::*option;
    const char* ext;
    int selected;  // 0: all clashes
  };
  const Type types[] = {{"Excel", &frmOutput::optExport2Excel, "xls", 0},
                        {"Word", &frmOutput::optExport2Word, "doc", 0},
                        {"HTML", &frmOutput::optHTML, "htm", 0},
                        {"PDF of one clash", &frmOutput::optPDFSave, "pdf", 1},
                        {"PDF of several clashes in a file", &frmOutput::optPDFSave, "pdf", 3},
                        {"Access", &frmOutput::optAccess, "mdb", 0},
                        {"clashes per area", &frmOutput::optClashesPerArea, "xls", 0}};
  const auto temp = fs::ToHostPath(gSysTempDir);
  // The temporary folder, the review dates and the table count are noted once before the loop and
  // compared once after it, so a leftover from any of the fourteen runs is found.
  const auto tempBefore = FilesBelow(temp);
  const auto dates = ReviewDates();
  const size_t tables = MDBGetTables("", WorkingMDBConn()).size();
  for (const Type& t : types) {
    for (bool readOnlyFile : {true, false}) {
      SCOPED_TRACE(std::string(t.name) + (readOnlyFile ? ", read-only file" : ", folder that cannot be written"));
      const auto dir = MakeScratchDir("target");
      const auto file = dir / (std::string("report.") + t.ext);
      if (readOnlyFile) {
        WriteFile(file, "kept");
        std::filesystem::permissions(file, std::filesystem::perms::owner_read);
      } else {
        // Read and execute without write: the folder can still be listed by FilesBelow, but no
        // file can be created in it.
        std::filesystem::permissions(dir, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
      }
      const auto before = FilesBelow(dir);
      // Drops the rows selected in the pass before, so each type reports exactly the count given
      // in the table.
      win->TDBGrid.SelBookmarksClear();
      if (t.selected) SelectFirst(t.selected);
      boxes.clear();
      opened.clear();
      ASSERT_TRUE(WithDialog([&](frmOutput& d) { EXPECT_FALSE(Report(d, d.*t.option, t.selected == 0, file)); }));
      EXPECT_EQ(boxes.size(), 1u) << BoxesText();
      const std::string name = "'" + fs::ToWindowsPath(file) + "'";
      // The count above is checked with EXPECT, which goes on after a failure, so an empty list
      // must not be indexed here.
      EXPECT_EQ(boxes.empty() ? std::string() : boxes[0].prompt, readOnlyFile
                                     ? "Output file: " + name + " is read-only. Please choose another file"
                                     : "Output file: " + name + " cannot be written: Directory '" +
                                           fs::ToWindowsPath(dir) + "\\': write permission denied");
      EXPECT_TRUE(opened.empty());
      EXPECT_EQ(FilesBelow(dir), before);
      if (readOnlyFile) {
        EXPECT_EQ(ReadFile(file), "kept");
        EXPECT_TRUE(fs::IsReadOnly(file));
      }
      // Gives the folder its write permission back, without which its content could not be removed
      // later.
      std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
    }
  }
  // Nothing left in the temporary folder or the working database, no review date changed.
  EXPECT_EQ(FilesBelow(temp), tempBefore);
  EXPECT_EQ(MDBGetTables("", WorkingMDBConn()).size(), tables);
  EXPECT_EQ(ReviewDates(), dates);
}

TEST_F(ReportGenerationTest, ReportGenerationRefusalsWriteNothing) {
  Start();
  // Runs one refused report: the dialog must stay loaded so the user can correct the input, and
  // the last box must hold the given text. The ASSERTs leave just this lambda, so the later cases
  // still run after a failure.
  auto refused = [&](const std::function<void(frmOutput&)>& step, const std::string& prompt) {
    boxes.clear();
    ASSERT_TRUE(WithDialog([&](frmOutput& d) {
      step(d);
      EXPECT_TRUE(d.IsLoaded());
    }));
    ASSERT_FALSE(boxes.empty()) << prompt;
    EXPECT_EQ(boxes.back().prompt, prompt);
  };
  win->TDBGrid.SelBookmarksClear();
  refused([&](frmOutput& d) { Report(d, d.optExport2Excel, false, out / "a.xls"); }, "No clashes to report found");
  SelectFirst(2);
  // Whole numbers outside 1 to 1000 get the message with the range, as 0 and 1001 do just past
  // either end. Text that is no whole number gets the short message, with a point or a comma
  // alike.
  for (const auto& [text, prompt] :
       {std::pair{"0", "Max clashes per file: '0' is not correct. Please enter the value between 1 and 1000."},
        {"1001", "Max clashes per file: '1001' is not correct. Please enter the value between 1 and 1000."},
        {"1.5", "Max clashes per file: '1.5' is not correct"},
        {"1,5", "Max clashes per file: '1,5' is not correct"},
        {"abc", "Max clashes per file: 'abc' is not correct"}})
    refused(
        [&, text = std::string(text)](frmOutput& d) {
          d.txtMaxPagesCount.SetText(text);
          Report(d, d.optPDFSave, false, out / "b.pdf");
        },
        prompt);
  // None of the refused values was stored. No save dialog came up either, so the input is checked
  // before the user is asked for a file.
  EXPECT_EQ(Stored("ClashesPerFile"), "<none>");
  EXPECT_TRUE(dialogs.empty());

  // A file held by a writer elsewhere.
  fs::WriterLock lock(out / "held.xls");
  refused([&](frmOutput& d) { Report(d, d.optExport2Excel, false, out / "held.xls"); },
          "Output file: '" + fs::ToWindowsPath(out / "held.xls") + "' is in use. Please close it first");
  lock.Release();
  // The lock itself created the file. Its size of 0 shows that the refused report wrote nothing,
  // and it is removed so that the folder can be checked for emptiness at the end.
  EXPECT_EQ(std::filesystem::file_size(out / "held.xls"), 0u);
  std::filesystem::remove(out / "held.xls");

  // A cancelled save dialog: the status, the dialog stays.
  ASSERT_TRUE(WithDialog([&](frmOutput& d) {
    EXPECT_FALSE(Report(d, d.optExport2Excel, false, {}));
    EXPECT_TRUE(d.IsLoaded());
  }));
  EXPECT_EQ(LastLog(), "Canceled from user");

  // One selected row names its clash in the proposed name.
  const auto one = SelectFirst(1);
  // The cancelled report above has already added an entry, so the list is emptied before the count
  // of one.
  dialogs.clear();
  ASSERT_TRUE(WithDialog([&](frmOutput& d) { Report(d, d.optExport2Word, false, {}); }));
  ASSERT_EQ(dialogs.size(), 1u);
  // With a single selected row the clash id goes between project and user; the report of all
  // clashes in the first test has no such part.
  EXPECT_EQ(dialogs[0].fileName,
            demo->projectNo + "_clash_" + one[0] + "_" + GetCurrentUserName() + "_2024-01-31_154502");
  EXPECT_EQ(dialogs[0].filter, "Word document (*.doc)|*.doc");
  EXPECT_TRUE(std::filesystem::is_empty(out));
}

}  // namespace
}  // namespace qm::test
