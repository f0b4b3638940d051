// The report generation over large generated clash tables, without the approval window: the grid
// of a form of the test's own shows the working table.
#include <QApplication>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "clashstore/OpenProject.h"
#include "core/Globals.h"
#include "core/INIFileModule.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "platform/fs/Path.h"
#include "platform/process/Process.h"
#include "platform/runtime/Date.h"
#include "platform/ui/Application.h"
#include "platform/ui/MessageBox.h"
#include "platform/workbook/WorkbookReader.h"
#include "reports/ReportGeneration.h"
#include "reports/ReportViewer.h"
#include "tests/reports/ExcelReportsSupport.h"
#include "tests/support/ClashTable.h"
#include "tests/support/Raised.h"

namespace qm::test {
namespace {

// Calls WriteReport directly on a form, grid and dialog of its own. Message boxes and the save
// dialog are answered by handlers that record into boxes and dialogs, so no user is needed.
class ReportGenerationLimitTest : public ExcelReportsTest {
 protected:
  void SetUp() override {
    ExcelReportsTest::SetUp();
    // The application object must exist before the form and its controls are built further down.
    ui::EnsureApplication();
    const auto temp = MakeScratchDir("systemp");
    gSysTempDir = fs::ToWindowsPath(temp) + "\\";
    gTempDir = gSysTempDir;
    ui::SetMessageBoxHandler([this](const ui::MessageBoxRequest& r) {
      boxes.push_back(r.prompt);
      return 1;
    });
    // Accepts each save dialog with the path in answer, so a test sets answer before it calls
    // WriteReport. The count lets a test prove that a refusal came before the dialog.
    ui::SetCommonDialogHandler([this](const ui::CommonDialogRequest&) {
      ++dialogs;
      return ui::CommonDialogAnswer{true, answer, 1, 0};
    });
    process::SetShellHandler([](const process::ShellRequest&) { return 42; });
    // A fixed clock lets the tests search the table for the exact time a report writes.
    SetReportClock([] { return MakeDate(2024, 1, 31, 15, 45, 2); });
    form = std::make_unique<ui::Form>("frmGridHost");
    grid = std::make_unique<ui::TDBGrid>(*form, "TDBGrid");
    dialog = std::make_unique<ui::CommonDialog>(*form, "Dialog");
  }
  void TearDown() override {
    // Order matters: the controls were built on the form and go before it, and the grid lets go of
    // the recordset before that is closed. The recordset in turn is closed before its connection.
    // Both are globals, so the next test would otherwise find them still open.
    grid.reset();
    dialog.reset();
    form.reset();
    if (ClashRecordset()) ClashRecordset()->Close();
    ClashRecordset().reset();
    if (WorkingMDBConn()) WorkingMDBConn()->Close();
    WorkingMDBConn().reset();
    // These two handlers hold this fixture's address and must not outlive it.
    ui::SetMessageBoxHandler({});
    ui::SetCommonDialogHandler({});
    process::SetShellHandler({});
    SetReportClock({});
    SetPdfReportWriter({});
    SetReportViewer(UnavailableReportViewer());
    ExcelReportsTest::TearDown();
  }
  // A working database of `rows` generated clashes shown in the grid, which keeps `shown` columns.
  void Work(int rows, const std::string& change = "", int shown = 1000) {
    const auto file = MakeScratchDir("work") / "work.mdb";
    WriteGeneratedClashTable(file.string(), rows);
    auto conn = std::make_shared<ado::Connection>();
    conn->Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + file.string() + ";");
    // Runs before the recordset is opened, so the grid shows the changed values from the start.
    if (!change.empty()) conn->Execute(change);
    WorkingMDBConn() = conn;
    auto rs = std::make_shared<ado::Recordset>();
    rs->SetCursorLocation(ado::adUseServer);
    rs->Open("SELECT * FROM [clashes];", conn, ado::adOpenKeyset, ado::adLockOptimistic, ado::adCmdText);
    ClashRecordset() = rs;
    grid->SetDataSource(rs);
    grid->ReBind();
    // Columns from index shown on are hidden: 2 keeps the columns 0 and 1, while the default of
    // 1000 is meant to hide none. Fewer columns keep the large export small.
    for (int i = shown; i < grid->ColumnCount(); ++i) grid->Columns(i).SetVisible(false);
  }
  // The source points to the fixture's grid without owning it, so it must not be used after
  // TearDown. Its two callbacks do nothing because there is no approval window here.
  ReportSource Source() {
    ReportSource s;
    s.grid = grid.get();
    s.PrepareShowClash = [](bool, bool&) {};
    s.RefreshClashes = [] {};
    return s;
  }

  std::unique_ptr<ui::Form> form;
  std::unique_ptr<ui::TDBGrid> grid;
  std::unique_ptr<ui::CommonDialog> dialog;
  std::vector<std::string> boxes;
  int dialogs = 0;
  std::string answer;
};

TEST_F(ReportGenerationLimitTest, ReportGenerationExcelTakes65534ClashesAndRefuses65535) {
  // One clash more than the limit. Deleting a single row further down then gives exactly the
  // largest report that is accepted.
  Work(65535, "", 2);
  const auto file = MakeScratchDir("out") / "big.xls";
  answer = fs::ToWindowsPath(file);
  ReportRequest r;
  r.type = ReportType::Excel;
  // WriteReport returns 1 for a refused report and 0 for a written one.
  EXPECT_EQ(WriteReport(r, Source(), *dialog), 1);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0],
            "Maximal 65534 clashes can be saved to Excel report. You can use Access report to save these clashes");
  EXPECT_EQ(dialogs, 0);
  EXPECT_FALSE(std::filesystem::exists(file));

  WorkingMDBConn()->Execute("DELETE FROM clashes WHERE clash_id = 30000");
  // The open recordset was filled before the DELETE, so it is queried again to drop the row from
  // the count.
  ClashRecordset()->Requery();
  EXPECT_EQ(WriteReport(r, Source(), *dialog), 0);
  const workbook::Workbook book = workbook::ReadWorkbook(file);
  const auto used = book.sheets.at(0)->UsedArea();
  ASSERT_TRUE(used);
  EXPECT_EQ(used->lastRow, 65534);
  EXPECT_EQ(used->lastColumn, 1);
  // The captions are in row 0 and id 30000 is gone, so from there on each id sits one row higher:
  // row 65534 holds id 65535.
  EXPECT_EQ(std::get<double>(book.sheets[0]->Find(65534, 0)->value), 65535);  // a number, as the table holds it
}

TEST_F(ReportGenerationLimitTest, ReportGenerationPdfOfTenThousandSelectedClashesCopiesThemInTwoFlushes) {
  // Lifts the ids to seven digits, which makes the id lists long enough to be split.
  Work(10000, "UPDATE clashes SET clash_id = clash_id + 1000000");
  std::vector<std::string> ids;
  for (ui::Bookmark b : ClashRecordset()->Bookmarks()) grid->SelBookmarksAdd(b);
  for (int i = 1; i <= 10000; ++i) ids.push_back(std::to_string(1000000 + i));

  const auto lists = ReportIdLists(ids);
  ASSERT_EQ(lists.size(), 2u);
  // An id takes 7 characters and a separator 2. After 6666 ids the list has 59992 characters and
  // the next id brings it to 60001, where it is closed; the other 3333 ids go into the second
  // list. 2000 ids need 17998 characters and fit into one.
  EXPECT_EQ(lists[0].size(), 60001u);
  EXPECT_EQ(std::count(lists[0].begin(), lists[0].end(), ',') + 1, 6667);
  EXPECT_EQ(std::count(lists[1].begin(), lists[1].end(), ',') + 1, 3333);
  EXPECT_EQ(ReportIdLists(std::vector<std::string>(ids.begin(), ids.begin() + 2000)).size(), 1u);

  ReportViewer viewer;
  // An active viewer lets the report go straight to the writer without preparing one.
  viewer.IsViewerActive = [] { return true; };
  SetReportViewer(viewer);
  int64_t reported = 0;
  bool ordered = true;
  // Stands in for the PDF writer and walks the recordset it is given. Ids that rise strictly prove
  // both the order and that the second list repeats nothing from the first.
  SetPdfReportWriter([&](const std::string&, const std::string&, ado::RecordsetPtr& rs, int16_t perFile) {
    EXPECT_EQ(perFile, 1000);
    double last = 0;
    for (rs->MoveFirst(); !rs->Eof(); rs->MoveNext(), ++reported) {
      const double id = rs->Value("clash_id").ToDouble();
      ordered = ordered && id > last;
      last = id;
    }
    return int16_t{1};
  });
  answer = fs::ToWindowsPath(MakeScratchDir("out") / "selected.pdf");
  ReportRequest r;
  r.type = ReportType::PDF;
  r.onlySelected = true;
  EXPECT_EQ(WriteReport(r, Source(), *dialog), 0) << (boxes.empty() ? "" : boxes.back()) << StatusLines().back();
  EXPECT_EQ(reported, 10000);
  EXPECT_TRUE(ordered);
  auto rs = WorkingMDBConn()->Execute(
      "SELECT COUNT(*) FROM clashes WHERE recent_review_date = #1/31/2024 3:45:02 PM# AND clash_id > 1000000");
  EXPECT_EQ(rs->Value(size_t{0}).ToDouble(), 10000);
  EXPECT_TRUE(IsClashDataModified());
  // The flag is global, so it is cleared for the tests that follow.
  SetClashDataModified(false);
}

TEST_F(ReportGenerationLimitTest, ReportGenerationRefusesAClashIdThatIsNoWholeNumber) {
  Work(3);
  // The ids of selected rows are read through the grid's first column. Bound to the type field it
  // yields the text Hard, which must be refused before it can get into an SQL list.
  grid->Columns(0).SetDataField("type");  // a grid whose id column shows another field
  grid->ReBind();
  for (ui::Bookmark b : ClashRecordset()->Bookmarks()) grid->SelBookmarksAdd(b);
  const auto file = MakeScratchDir("out") / "odd.mdb";
  answer = fs::ToWindowsPath(file);
  ReportRequest r;
  r.type = ReportType::Access;
  r.onlySelected = true;
  EXPECT_EQ(WriteReport(r, Source(), *dialog), 1);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "Clash id 'Hard' of a selected row is not a whole number");
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(ReportGenerationLimitTest, ReportGenerationGridExportEscapesWhatEachFormatReserves) {
  Work(3, "UPDATE clashes SET review_comment = 'a{b}\\c <&> ü 😀' WHERE clash_id = 2", 5);
  grid->Columns(4).SetCaption("Comment {x}");
  const auto dir = MakeScratchDir("export");
  grid->ExportToFile(fs::ToWindowsPath(dir / "t.doc"), false, 0, ui::GridExportFormat::Word);
  std::ifstream rtfIn(dir / "t.doc");
  // The extra brackets around the first argument are needed, or the line would declare a function
  // instead of a string.
  const std::string rtf((std::istreambuf_iterator<char>(rtfIn)), std::istreambuf_iterator<char>());
  EXPECT_NE(rtf.find("\\b Comment \\{x\\}\\b0"), std::string::npos);
  // RTF writes a character as a signed 16-bit number with ? as its fallback. The emoji U+1F600
  // takes two UTF-16 units, 55357 and 56832; less 65536 they become -10179 and -8704. ü is 252 and
  // fits as it is.
  EXPECT_NE(rtf.find("a\\{b\\}\\\\c <&> \\u252? \\u-10179?\\u-8704?"), std::string::npos);
  grid->ExportToFile(fs::ToWindowsPath(dir / "t.htm"), false, 0, ui::GridExportFormat::HTML);
  std::ifstream htmlIn(dir / "t.htm");
  const std::string html((std::istreambuf_iterator<char>(htmlIn)), std::istreambuf_iterator<char>());
  // Braces and the backslash mean nothing in HTML and stay as they are, just as <&> stayed
  // unchanged in the RTF file.
  EXPECT_NE(html.find("<td>a{b}\\c &lt;&amp;&gt; ü 😀</td>"), std::string::npos);
  EXPECT_NE(html.find("<th>Comment {x}</th>"), std::string::npos);
  // The same export with true as its second argument raises error 5 for HTML.
  EXPECT_EQ(Failure([&] {
              grid->ExportToFile(fs::ToWindowsPath(dir / "t.htm"), true, 0, ui::GridExportFormat::HTML);
            }).Number(),
            5);
}

}  // namespace
}  // namespace qm::test
