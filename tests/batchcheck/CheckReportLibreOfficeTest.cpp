// A written check report opened by LibreOffice, as users open it: its headless conversion of every
// sheet to CSV reads the cells the package holds.
#include <gtest/gtest.h>

#include "batchcheck/CheckReport.h"
#include "platform/fs/Path.h"
#include "tests/batchcheck/CheckReportSupport.h"
#include "tests/support/LibreOffice.h"
#include "tests/support/WorkbookPackage.h"

namespace qm {
namespace {

using CheckReportLibreOffice = test::CheckReportTest;
using test::ParseCsv;

// Builds a report with rows on both sheets and closes it on the second one, then compares two
// independent readings of the same file: the CSV text LibreOffice writes and the cells found in
// the package.
TEST_F(CheckReportLibreOffice, TheHeadlessConversionReadsTheSameCells) {
  const std::string file = ReportFile("P1_24_03_05_14_07_09");
  ReportCreateNew(file, true);
  AddModel2Report(tree.model, "OK", "Model built, \"quoted\"\nnext line");
  // Longer than kReportCellLimit, so the text is cut and the overflow note goes into the next
  // column; both are checked at the end.
  AddArea2Report(tree.area, "Not OK", std::string(40000, 'x'), true);
  AddArea2Report(tree.area3, "Warning", "Area checked", false);
  AddProject2Report("Not OK", "Project failed");
  ReportClose(true, false);
  const std::filesystem::path host = fs::ToHostPath(file);

  const auto out = test::MakeScratchDir("converted");
  ASSERT_NO_FATAL_FAILURE(test::ConvertSheetsToCsv(host, out));

  const test::Package package = test::ReadPackage(host);
  for (const auto& sheet : package.sheets) {
    SCOPED_TRACE(sheet.name);
    const auto csv = out / (host.stem().string() + "-" + sheet.name + ".csv");
    ASSERT_TRUE(std::filesystem::exists(csv)) << csv;
    const auto rows = ParseCsv(test::ReadFile(csv));
    // Counting the non-empty CSV fields catches cells that the package does not list; the loop
    // over the package cells catches missing, moved or altered ones.
    size_t filled = 0;
    for (const auto& row : rows)
      for (const auto& f : row) filled += !f.empty();
    EXPECT_EQ(filled, sheet.cells.size());  // no cell more, none less
    for (const auto& [ref, cell] : sheet.cells) {
      auto [r, c] = test::CsvPosition(ref);
      ASSERT_LT(r, rows.size()) << ref;
      ASSERT_LT(c, rows[r].size()) << ref;
      EXPECT_EQ(rows[r][c], cell.text) << ref;
    }
  }
  // CSV rows and columns count from 0: ic[3][1] is cell B4, and ic[6][2] is C7, the status in the
  // first row below the headings in row 6.
  const auto ic = ParseCsv(test::ReadFile(out / (host.stem().string() + "-Interference Checker.csv")));
  EXPECT_EQ(ic[3][1], "3/5/2024 2:07:09 PM");
  EXPECT_EQ(ic[6][2], "Warning");
  const auto eb = ParseCsv(test::ReadFile(out / (host.stem().string() + "-Envelope Builder.csv")));
  EXPECT_EQ(eb[6][4], "Model built, \"quoted\"\nnext line");
  EXPECT_EQ(eb[7][4].size(), kReportCellLimit);
  EXPECT_EQ(eb[7][5], kReportOverflowNote);
}

}  // namespace
}  // namespace qm
