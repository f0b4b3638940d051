// A written check report opened by LibreOffice, as users open it: its headless conversion of every
// sheet to CSV reads the cells the package holds.
#include <gtest/gtest.h>

#include "batchcheck/CheckReport.h"
#include "platform/fs/Path.h"
#include "platform/process/Process.h"
#include "tests/batchcheck/CheckReportSupport.h"
#include "tests/support/WorkbookPackage.h"

namespace qm {
namespace {

// The conversion starts a whole office suite; the first start makes its profile.
constexpr int kConversionWaitMs = 180000;

using CheckReportLibreOffice = test::CheckReportTest;

// Rows of CSV fields (quotes doubled inside quoted fields, which may hold line breaks).
std::vector<std::vector<std::string>> ParseCsv(const std::string& text) {
  std::vector<std::vector<std::string>> rows(1);
  std::string field;
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') field += '"', ++i;
      else if (c == '"') quoted = false;
      else field += c;
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      rows.back().push_back(field), field.clear();
    } else if (c == '\n' || c == '\r') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      rows.back().push_back(field), field.clear();
      rows.emplace_back();
    } else {
      field += c;
    }
  }
  if (!field.empty() || !rows.back().empty()) rows.back().push_back(field);
  if (rows.back().empty()) rows.pop_back();
  return rows;
}

// "B12" -> row 11, column 1.
std::pair<size_t, size_t> Position(const std::string& ref) {
  size_t i = 0, column = 0;
  for (; i < ref.size() && ref[i] >= 'A' && ref[i] <= 'Z'; ++i) column = column * 26 + (ref[i] - 'A' + 1);
  return {std::stoul(ref.substr(i)) - 1, column - 1};
}

TEST_F(CheckReportLibreOffice, TheHeadlessConversionReadsTheSameCells) {
  const std::filesystem::path soffice = process::FindInPath("soffice");
  ASSERT_FALSE(soffice.empty()) << "LibreOffice (soffice) is not installed; scripts/setup-deps installs it";

  const std::string file = ReportFile("P1_24_03_05_14_07_09");
  ReportCreateNew(file, true);
  AddModel2Report(tree.model, "OK", "Model built, \"quoted\"\nnext line");
  AddArea2Report(tree.area, "Not OK", std::string(40000, 'x'), true);
  AddArea2Report(tree.area3, "Warning", "Area checked", false);
  AddProject2Report("Not OK", "Project failed");
  ReportClose(true, false);
  const std::filesystem::path host = fs::ToHostPath(file);

  const auto out = test::MakeScratchDir("converted");
  process::StartInfo run;
  run.program = soffice;
  run.args = {"-env:UserInstallation=file://" + (test::MakeScratchDir("profile")).string(),
              "--headless",
              "--norestore",
              "--convert-to",
              "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true,false,false,-1",
              "--outdir",
              out.string(),
              host.string()};
  run.stdio = {process::kNullDevice, process::kNullDevice, process::kNullDevice};
  const process::Pid pid = process::Start(run);
  if (!process::WaitForEnd(pid, kConversionWaitMs)) {
    process::Kill(pid, 1);
    FAIL() << "the conversion did not end in time";
  }
  int code = -1;
  process::Poll(pid, &code);
  ASSERT_EQ(code, 0);

  const test::Package package = test::ReadPackage(host);
  for (const auto& sheet : package.sheets) {
    SCOPED_TRACE(sheet.name);
    const auto csv = out / (host.stem().string() + "-" + sheet.name + ".csv");
    ASSERT_TRUE(std::filesystem::exists(csv)) << csv;
    const auto rows = ParseCsv(test::ReadFile(csv));
    size_t filled = 0;
    for (const auto& row : rows)
      for (const auto& f : row) filled += !f.empty();
    EXPECT_EQ(filled, sheet.cells.size());  // no cell more, none less
    for (const auto& [ref, cell] : sheet.cells) {
      auto [r, c] = Position(ref);
      ASSERT_LT(r, rows.size()) << ref;
      ASSERT_LT(c, rows[r].size()) << ref;
      EXPECT_EQ(rows[r][c], cell.text) << ref;
    }
  }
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
