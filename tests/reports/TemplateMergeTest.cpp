// The Excel template merge: exported rows below a company template's first sheet.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <xlsxwriter.h>

#include <cctype>
#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include <pugixml.hpp>

#include "core/Folders.h"
#include "core/Globals.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "platform/automation/Spreadsheet.h"
#include "platform/automation/SpreadsheetLegacy.h"
#include "platform/fs/Path.h"
#include "platform/runtime/Error.h"
#include "platform/workbook/Address.h"
#include "platform/workbook/WorkbookReader.h"
#include "reports/ExcelReports.h"
#include "tests/reports/ExcelReportsSupport.h"
#include "tests/support/LibreOffice.h"
#include "tests/support/Raised.h"
#include "tests/support/RichTemplate.h"
#include "tests/support/SmallPicture.h"
#include "tests/support/WorkbookPackage.h"

namespace qm {
namespace {

using workbook::Cell;
using workbook::Sheet;
using workbook::Style;
using workbook::Workbook;

// A company template: a first sheet using rows 1 to 8 (a bold, merged title, a logo, set column
// widths) and a second sheet.
Workbook CompanyTemplate() {
  Workbook book;
  auto cover = std::make_shared<Sheet>("Cover");
  Style title;
  // A style index counts only within the workbook whose StyleIndex gave it, so every cell of
  // `cover` takes its index from `book`. Comparing cells of two workbooks means resolving each
  // index through its own workbook, as ExpectKept does.
  title.bold = true;
  title.fontSize = 16;
  title.horizontal = workbook::HorizontalAlign::kCenter;
  cover->Put(0, 0, {std::string("Brelwick Engineering"), book.StyleIndex(title)});
  // The merge covers A1:D1, but only A1 holds a cell. The merge and the logo in column E therefore
  // do not count as used cells, and the tests expect the used area to end at column C.
  cover->merged.push_back({0, 0, 0, 3});
  Style label;
  label.italic = true;
  label.bottom = {1, 0x808080};
  cover->Put(2, 0, {std::string("Plant:"), book.StyleIndex(label)});
  cover->Put(3, 0, {std::string("Checked by:"), book.StyleIndex(label)});
  // Rows and columns count from 0, so this is A8, the last used row of the sheet. It fixes where
  // the merge puts the export: moving it moves each "A9", "B11" and "C12" that the tests below
  // expect.
  cover->Put(7, 0, {std::string("Clash list"), book.StyleIndex(title)});
  cover->columnWidths = {{0, 18}, {1, 30}, {2, 12}};
  cover->rowHeights[0] = 24;
  cover->pictures.push_back({test::SmallPng(), "png", 1, 4, 3, 2, 96, 48, "Logo", 2});
  cover->page.landscape = true;
  cover->page.footer = "&CPage &P";
  auto legend = std::make_shared<Sheet>("Legend");
  legend->Put(0, 0, {std::string("Status")});
  legend->Put(1, 0, {std::string("Approved")});
  legend->Put(1, 1, {std::string("Checked and accepted")});
  book.sheets = {cover, legend};
  return book;
}

// The grid's export: a bold header row and three clashes.
Workbook Export() {
  Workbook book;
  auto sheet = std::make_shared<Sheet>("Sheet1");
  Style bold;
  bold.bold = true;
  const uint32_t b = book.StyleIndex(bold);
  const char* header[] = {"clash_id", "status", "area_a"};
  for (int c = 0; c < 3; ++c) sheet->Put(0, c, {std::string(header[c]), b});
  const char* status[] = {"Approved", "Unapproved", "Approved"};
  for (int r = 1; r <= 3; ++r) {
    // The ids are stored as numbers (10, 20, 30) and the other columns as text. Text() turns the
    // numbers back into "10" and so on for comparison.
    sheet->Put(r, 0, {double(r * 10)});
    sheet->Put(r, 1, {std::string(status[r - 1])});
    // `'0' + r` gives a single digit, so r = 3 makes "A3". This works only while there are fewer
    // than ten rows.
    sheet->Put(r, 2, {std::string("A") + char('0' + r)});
  }
  book.sheets = {sheet};
  return book;
}

class TemplateMerge : public test::ExcelReportsTest {
 protected:
  // Writes the workbook under a Windows name in a fresh folder.
  std::string Write(const Workbook& book, const std::string& name) {
    // NewFile gives a Windows name, which CopyTemplateData takes; the workbook functions take a
    // host path. The Windows name is returned so that a test can hand it on and convert it where
    // it reads the file itself.
    std::string file = NewFile(name);
    workbook::WriteWorkbook(book, fs::ToHostPath(file));
    return file;
  }
  // Merges and reads the result; a test failure when the merge fails.
  Workbook Merge(const std::string& exportFile, const std::string& target) {
    // `ok` stays false when the call throws, so a failed merge shows both its error text and the
    // failed check. The checks are not fatal: the target is read in any case, because the caller
    // needs a Workbook back.
    bool ok = false;
    try {
      ok = CopyTemplateData(exportFile, target);
    } catch (const Error& e) {
      ADD_FAILURE() << e.Source() << ": " << e.Description();
    }
    EXPECT_TRUE(ok);
    EXPECT_TRUE(AllInstancesEnded());
    return workbook::ReadWorkbook(fs::ToHostPath(target));
  }
  // The merge's failure, with its result false and both instances ended.
  Error Failure(const std::string& exportFile, const std::string& target) {
    // `ok` is assigned only if CopyTemplateData returns, so it must still be false once the error
    // has been caught.
    bool ok = false;
    Error e = test::Failure([&] { ok = CopyTemplateData(exportFile, target); });
    EXPECT_FALSE(ok);
    // Two instances are expected for every failure checked here, including the read-only target,
    // which fails before a workbook is opened. Creating both must therefore come first in the
    // merge, and ending them must not depend on how far it got.
    EXPECT_EQ(InstancesMade(), 2u);
    EXPECT_TRUE(AllInstancesEnded());
    EXPECT_EQ(e.Number(), 1);
    EXPECT_EQ(e.Source(), "CopyTemplateData");
    return e;
  }
};

const Cell& At(const Sheet& sheet, const std::string& a1) {
  // "C12" parses to row 11, column 2. The result is used without a check, so `a1` has to be a
  // well-formed address.
  auto a = workbook::ParseA1(a1, {});
  const Cell* c = sheet.Find(a->firstRow, a->firstColumn);
  // A missing cell is reported as a test failure, and the caller gets this empty cell. It is
  // static because the function returns a reference, which must outlive the call.
  static const Cell none;
  if (!c) ADD_FAILURE() << "no cell " << a1;
  return c ? *c : none;
}

std::string Text(const Sheet& sheet, const std::string& a1) {
  // Numbers lose their fraction, so 10.0 reads as "10"; a value that is neither text nor a number
  // reads as "". Use it only for cells holding text or whole numbers.
  const auto& v = At(sheet, a1).value;
  if (auto s = std::get_if<std::string>(&v)) return *s;
  if (auto d = std::get_if<double>(&v)) return std::to_string(static_cast<int64_t>(*d));
  return "";
}

// Every cell of `before` is in `after` at the same place with the same value and look.
void ExpectKept(const Workbook& a, const Sheet& before, const Workbook& b, const Sheet& after) {
  // The check runs one way: cells that `after` has in addition pass unnoticed, which the first
  // sheet needs since it gains rows. Where nothing may be added, the tests compare the cell counts
  // as well.
  for (const auto& [at, cell] : before.Cells()) {
    const Cell* other = after.Find(at.first, at.second);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(cell.value, other->value);
    // The merged workbook may number its styles differently, so the styles themselves are
    // compared, not their indexes.
    EXPECT_TRUE(a.StyleAt(cell.style) == b.StyleAt(other->style));
  }
}

TEST_F(TemplateMerge, TheRowsGoBelowTheTemplateWhoseContentStaysAsItWas) {
  const Workbook company = CompanyTemplate();
  const std::string target = Write(company, "report.xls");
  const std::string exported = Write(Export(), "export.xls");
  const Workbook merged = Merge(exported, target);

  ASSERT_EQ(merged.sheets.size(), 2u);
  const Sheet& cover = *merged.sheets[0];
  EXPECT_EQ(cover.name, "Cover");
  // The export's rows start in A9, bold header and all.
  EXPECT_EQ(Text(cover, "A9"), "clash_id");
  // Row n of the export lands in row 8 + n of the sheet: its header C1 is now C9, B3
  // ("Unapproved") is B11 and C4 ("A3") is C12.
  EXPECT_TRUE(merged.StyleAt(At(cover, "C9").style).bold);
  EXPECT_EQ(Text(cover, "A10"), "10");
  EXPECT_EQ(Text(cover, "B11"), "Unapproved");
  EXPECT_EQ(Text(cover, "C12"), "A3");
  // Eight template rows and four exported ones make twelve, so the last row index is 11. Column
  // index 2 is C.
  EXPECT_EQ(cover.UsedArea(), (workbook::Area{0, 0, 11, 2}));
  // The template's cells, title, logo, widths, heights, page and second sheet are unchanged.
  const Sheet& before = *company.sheets[0];
  ExpectKept(company, before, merged, cover);
  EXPECT_EQ(cover.merged, before.merged);
  EXPECT_EQ(cover.rowHeights, before.rowHeights);
  ASSERT_EQ(cover.columnWidths.size(), 3u);
  // The count checked above and the lookup by column together prove that the same three columns
  // have a width. The values may differ slightly, as a width can be rounded when it is written and
  // read.
  for (const auto& [column, width] : before.columnWidths) EXPECT_NEAR(cover.columnWidths.at(column), width, 1.0 / 7);
  ASSERT_EQ(cover.pictures.size(), 1u);
  const auto& logo = cover.pictures[0];
  EXPECT_EQ(logo.data, test::SmallPng());
  EXPECT_EQ(std::make_pair(logo.row, logo.column), std::make_pair(1, 4));
  EXPECT_NEAR(logo.width, 96, 0.5);
  EXPECT_NEAR(logo.height, 48, 0.5);
  EXPECT_EQ(cover.page, before.page);
  // The template sets no selection, so the merge must not leave the rows it put in selected.
  EXPECT_EQ(cover.selection, (workbook::Area{}));
  ExpectKept(company, *company.sheets[1], merged, *merged.sheets[1]);
  // With the cell by cell check above, equal counts mean that the second sheet gained nothing
  // either.
  EXPECT_EQ(merged.sheets[1]->Cells().size(), company.sheets[1]->Cells().size());
  // Nothing was left out, so no status line names anything.
  for (const auto& line : StatusLines()) EXPECT_EQ(line.find("Not carried over"), std::string::npos) << line;

  // The file reads as spreadsheet tables too.
  auto c = std::make_shared<ado::Connection>();
  // HDR=NO makes row 1 data and names the columns F1, F2 and so on. The query can thus find the
  // exported header, which stands in row 9, by its text in F1.
  c->Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + fs::ToHostPath(target).string() +
          ";Extended Properties=\"Excel 8.0;HDR=NO\"");
  auto rs = c->Execute("SELECT F2 FROM [Cover$] WHERE F1 = 'clash_id'");
  ASSERT_FALSE(rs->Eof());
  EXPECT_EQ(rs->Value(size_t{0}).ToText(), "status");
  // Both rows of Legend count, "Status" and "Approved". With a header row assumed, the first would
  // be taken as column names and the count would be 1.
  EXPECT_EQ(c->Execute("SELECT COUNT(*) FROM [Legend$]")->Value(size_t{0}).ToLong(), 2);
}

TEST_F(TemplateMerge, AnEmptyTemplateSheetTakesTheRowsFromRowTwo) {
  Workbook empty;
  empty.sheets = {std::make_shared<Sheet>("Sheet1")};
  const std::string target = Write(empty, "empty.xls");
  const Workbook merged = Merge(Write(Export(), "export.xls"), target);
  const Sheet& sheet = *merged.sheets[0];
  // An empty sheet is treated as if its first row were in use: A1 gets no cell, the header goes to
  // A2 and the third clash to A5.
  EXPECT_EQ(sheet.Find(0, 0), nullptr);
  EXPECT_EQ(Text(sheet, "A2"), "clash_id");
  EXPECT_EQ(Text(sheet, "A5"), "30");
}

TEST_F(TemplateMerge, ATemplateSavedWithItsSecondSheetInFrontStillTakesTheRows) {
  Workbook company = CompanyTemplate();
  // The merge has to pick its sheet by position and not take the active one. Afterwards the first
  // sheet is the active one, and the count below shows that Legend took no rows.
  company.activeSheet = 1;
  const Workbook merged = Merge(Write(Export(), "export.xls"), Write(company, "report.xls"));
  EXPECT_EQ(Text(*merged.sheets[0], "A9"), "clash_id");
  EXPECT_EQ(merged.activeSheet, 0u);
  EXPECT_EQ(merged.sheets[1]->Cells().size(), company.sheets[1]->Cells().size());
}

TEST_F(TemplateMerge, EverythingTheTemplateHoldsStaysAndLibreOfficeReadsTheRows) {
  const std::string target = NewFile("company.xls");
  const auto host = fs::ToHostPath(target);
  ASSERT_NO_FATAL_FAILURE(test::WriteRichTemplate(host));
  // Taken before the merge, because the merge writes its result over this same file.
  const auto before = test::PackageParts(host);
  const Workbook merged = Merge(Write(Export(), "export.xls"), target);

  // The rows start below the first sheet's used rows 1 to 8.
  const Sheet& cover = *merged.sheets.at(0);
  EXPECT_EQ(Text(cover, "A8"), "https://example.com/clash-rules");
  EXPECT_EQ(Text(cover, "A9"), "clash_id");
  EXPECT_EQ(Text(cover, "C12"), "A3");
  EXPECT_EQ(cover.UsedArea(), (workbook::Area{0, 0, 11, 2}));
  for (const auto& line : StatusLines()) EXPECT_EQ(line.find("Not carried over"), std::string::npos) << line;

  // Every part but the first sheet, strings, styles, content types, the workbook's part and
  // relationships, the calculation chain and the document properties is the template's own.
  const auto after = test::PackageParts(host);
  for (const auto& [name, bytes] : before) {
    if (test::MayChange(name)) continue;
    ASSERT_EQ(after.count(name), 1u) << name;
    // Compared inside EXPECT_TRUE so that a mismatch prints the part's name and not its bytes,
    // which may be a picture.
    EXPECT_TRUE(after.at(name) == bytes) << name;
  }
  // The loop above checks only parts that the template had. Naming these makes the test fail too
  // if the template ever comes without a chart, a comment or a picture.
  for (const char* kept : {"xl/worksheets/sheet2.xml", "xl/drawings/drawing1.xml", "xl/charts/chart1.xml",
                           "xl/comments1.xml", "xl/media/image1.png"})
    EXPECT_EQ(after.count(kept), 1u) << kept;
  // The calculation chain lists the formula cells and is optional in a package: Excel builds it
  // anew when it is absent.
  EXPECT_EQ(after.count("xl/calcChain.xml"), 0u);
  // The first sheet still holds each construct, the workbook its defined name.
  pugi::xml_document sheet, wb;
  ASSERT_TRUE(sheet.load_string(after.at("xl/worksheets/sheet1.xml").c_str()));
  // An XPath that matches nothing gives an empty node, which counts as false, so each lost
  // construct is reported by its own description.
  for (const auto& c : test::kCoverConstructs) EXPECT_TRUE(sheet.select_node(c.xpath)) << c.what;
  ASSERT_TRUE(wb.load_string(after.at("xl/workbook.xml").c_str()));
  EXPECT_STREQ(wb.select_node("//definedName[@name='PlantUnit']").node().text().get(), "Cover!$B$2");

  // LibreOffice opens it and reads the rows where they were put.
  const auto out = test::MakeScratchDir("converted");
  ASSERT_NO_FATAL_FAILURE(test::ConvertSheetsToCsv(host, out));
  const auto rows = test::ParseCsv(test::ReadFile(out / (host.stem().string() + "-Cover.csv")));
  // Row n of the sheet is rows[n - 1] here, so the export, in sheet rows 9 to 12, is rows[8] to
  // rows[11].
  ASSERT_GE(rows.size(), 12u);
  EXPECT_EQ(rows[0].at(0), "Brelwick Engineering");
  EXPECT_EQ(rows[6].at(1), "42");
  const std::vector<std::string> expected[] = {
      {"clash_id", "status", "area_a"}, {"10", "Approved", "A1"}, {"20", "Unapproved", "A2"}, {"30", "Approved", "A3"}};
  for (size_t r = 0; r < 4; ++r) {
    ASSERT_GE(rows[8 + r].size(), 3u);
    // Only the first three fields are compared, since a line of the CSV may hold more fields than
    // the export has columns.
    EXPECT_EQ(std::vector<std::string>(rows[8 + r].begin(), rows[8 + r].begin() + 3), expected[r]) << "row " << 9 + r;
  }
  const auto legend = test::ParseCsv(test::ReadFile(out / (host.stem().string() + "-Legend.csv")));
  ASSERT_GE(legend.size(), 2u);
  EXPECT_EQ(legend[1].at(0), "Approved");
}

TEST_F(TemplateMerge, ALegacyBinaryTemplateMergesAsLibreOfficeConvertsIt) {
  const auto dir = test::MakeScratchDir("legacy");
  ASSERT_NO_FATAL_FAILURE(test::WriteRichTemplate(dir / "company.xlsx"));
  ASSERT_NO_FATAL_FAILURE(test::ConvertByLibreOffice(dir / "company.xlsx", dir, "xls"));
  const std::string target = NewFile("company.xls");
  // The merge replaces its target with a package, so it works on a copy. The binary original in
  // `dir` is needed again below, to be cut in half.
  std::filesystem::copy_file(dir / "company.xls", fs::ToHostPath(target));
  ASSERT_TRUE(workbook::IsLegacyBinaryWorkbook(fs::ToHostPath(target)));

  const Workbook merged = [&] {
    // Held for this lambda only, so the turn is given back before the checks that follow.
    test::LibreOfficeTurn turn;  // the merge converts it through LibreOffice
    return Merge(Write(Export(), "export.xls"), target);
  }();
  // Saved under its own name as a package, the same rows in the same place.
  EXPECT_FALSE(workbook::IsLegacyBinaryWorkbook(fs::ToHostPath(target)));
  ASSERT_EQ(merged.sheets.size(), 2u);
  const Sheet& cover = *merged.sheets[0];
  EXPECT_EQ(Text(cover, "A1"), "Brelwick Engineering");
  EXPECT_EQ(Text(cover, "A9"), "clash_id");
  EXPECT_EQ(Text(cover, "B11"), "Unapproved");
  EXPECT_EQ(Text(cover, "C12"), "A3");
  EXPECT_EQ(cover.UsedArea()->lastRow, 11);
  EXPECT_EQ(Text(*merged.sheets[1], "A2"), "Approved");
  // LibreOffice's profile and the converted copy are gone from TEMP.
  const char* temp = std::getenv("TEMP");
  const auto tempHost = temp && *temp ? fs::ToHostPath(temp) : std::filesystem::temp_directory_path();
  for (const auto& e : std::filesystem::directory_iterator(tempHost))
    EXPECT_NE(e.path().filename().string().rfind("QmSpreadsheet-", 0), 0u) << e.path();

  // The same workbook cut in half is no workbook: LibreOffice's Excel import refuses it, and nothing
  // else imports it (as text) instead.
  const std::string whole = test::ReadFile(dir / "company.xls");
  const std::string cut = NewFile("cut.xls");
  test::WriteFile(fs::ToHostPath(cut), whole.substr(0, whole.size() / 2));
  const bool ok = [&] {
    test::LibreOfficeTurn turn;
    bool merged = false;
    // Failure of the fixture is not used here because it expects exactly two instances, and a
    // merge has already run in this test. The inner `merged` stays false when the call throws, and
    // becomes `ok`.
    Error e = test::Failure([&] { merged = CopyTemplateData(Write(Export(), "export.xls"), cut); });
    EXPECT_EQ(e.Description(), "Excel.Application: '" + cut +
                                   "' is a binary workbook of Excel 97-2003 that LibreOffice could not convert");
    return merged;
  }();
  EXPECT_FALSE(ok);
  EXPECT_TRUE(AllInstancesEnded());
  // A conversion that fails must leave the target byte for byte as it was.
  EXPECT_EQ(test::ReadFile(fs::ToHostPath(cut)), whole.substr(0, whole.size() / 2));
}

// Live processes (zombies left out) whose command line holds `text`.
std::vector<pid_t> LiveProcessesNaming(const std::string& text) {
  std::vector<pid_t> found;
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    // In /proc only the folders with all-digit names are processes.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(e.path() / "stat"), cmdline(e.path() / "cmdline");
    std::string statLine;
    std::getline(stat, statLine);
    const std::string args{std::istreambuf_iterator<char>(cmdline), std::istreambuf_iterator<char>()};
    // The line reads "pid (name) state ...", and the name may itself hold spaces or brackets, so
    // the last ')' is the one to go by. In "812 (sh) S 1" it is at 7 and the state at 9. A process
    // that ended after the listing gives an empty line and is skipped.
    const size_t close = statLine.rfind(')');
    if (close == std::string::npos || close + 2 >= statLine.size() || statLine[close + 2] == 'Z') continue;
    // The arguments in cmdline are separated by NUL characters, so `text` is found only if it lies
    // within a single argument, as a path does.
    if (args.find(text) != std::string::npos) found.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return found;
}

TEST_F(TemplateMerge, AConversionPastItsLimitEndsLibreOfficeWholeAndLeavesNoFolder) {
  const std::string legacy = NewFile("slow.xls");
  // Eight leading bytes and 1016 zeros make a file of 1024 bytes. That is enough to be taken for a
  // binary workbook, as the message expected below shows, and so to reach the conversion.
  test::WriteFile(fs::ToHostPath(legacy), std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(1016, '\0'));
  const char* temp = std::getenv("TEMP");
  ASSERT_TRUE(temp && *temp);
  const std::string folders = (fs::ToHostPath(temp) / "QmSpreadsheet-").string();
  // A suite that never finishes and has started a process of its own, as LibreOffice's launcher does:
  // a real one may convert within any limit short enough for a test.
  const auto office = test::MakeScratchDir("office");
  // "$@" passes the launcher's arguments on, so the child's command line names the conversion's
  // folder too and LiveProcessesNaming can find it. The ":" after sleep keeps the shell from
  // replacing itself with sleep, which would lose those arguments. `wait` keeps the launcher alive
  // as long as its child.
  test::WriteFile(office / "soffice", "#!/bin/sh\n/bin/sh -c '/bin/sleep 30; :' suite \"$@\" &\nwait\n");
  std::filesystem::permissions(office / "soffice", std::filesystem::perms::owner_all);
  const int saved = automation::sheetapp::gLegacyConversionMs;
  // The 2000 ms show up as "2 seconds" in the message. The limit is a global that other tests
  // share, so it is put back after the block.
  automation::sheetapp::gLegacyConversionMs = 2000;
  {
    test::ScopedEnv path("PATH", office.string());
    Error e = Failure(Write(Export(), "export.xls"), legacy);
    EXPECT_EQ(e.Description(), "Excel.Application: '" + legacy +
                                   "' is a binary workbook of Excel 97-2003; LibreOffice did not convert it within 2 "
                                   "seconds");
  }
  automation::sheetapp::gLegacyConversionMs = saved;
  // Neither the launcher nor the suite it started runs on, and the conversion's folder is gone.
  const auto left = LiveProcessesNaming(folders);
  EXPECT_TRUE(left.empty()) << left.size() << " processes of the conversion still run";
  // Should the check above fail, the leftovers are ended here so that they do not run on into
  // other tests.
  for (pid_t pid : left) ::kill(pid, SIGKILL);
  for (const auto& e : std::filesystem::directory_iterator(fs::ToHostPath(temp)))
    EXPECT_NE(e.path().filename().string().rfind("QmSpreadsheet-", 0), 0u) << e.path();
}

// Converts a legacy workbook in a child process with `TEMP` as its TEMP and the stand-in office
// suite `script`, which kills that process ($QM_TEST_CONVERTER) during the conversion. The folders
// the conversion left in TEMP.
std::vector<std::filesystem::path> ConversionOfAKilledProgram(const std::filesystem::path& temp,
                                                              const std::string& legacy, const std::string& script) {
  test::WriteFile(fs::ToHostPath(legacy), std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(1016, '\0'));
  const auto office = test::MakeScratchDir("office");
  test::WriteFile(office / "soffice", "#!/bin/sh\n" + script);
  std::filesystem::permissions(office / "soffice", std::filesystem::perms::owner_all);
  {
    // The child inherits TEMP from here. PATH and QM_TEST_CONVERTER are set inside the child,
    // where getpid() gives the process to be killed, so this process keeps its own values.
    test::ScopedEnv tempEnv("TEMP", temp.string());
    EXPECT_EQ(test::RunInChildren(1, [&](int) {
                ::setenv("PATH", office.string().c_str(), 1);
                ::setenv("QM_TEST_CONVERTER", std::to_string(::getpid()).c_str(), 1);
                // SIGKILL arrives while this constructor waits for the script, so no destructor
                // runs and the conversion's folder stays behind. `return true` is reached only if
                // the process survives.
                automation::sheetapp::ConvertedWorkbook converted(fs::ToHostPath(legacy), legacy);
                return true;
              }),
              1);
  }
  std::vector<std::filesystem::path> left;
  // Everything in `temp` is listed, whatever its name, so a caller that finds one entry knows that
  // the child left nothing else.
  for (const auto& e : std::filesystem::directory_iterator(temp)) left.push_back(e.path());
  return left;
}

// What the start-up sweep of a program whose TEMP is `temp` removes.
int SweepAtStart(const std::filesystem::path& temp) {
  const std::string savedSys = gSysTempDir, savedRun = gTempDir;
  // Both globals point to the same folder for the sweep and are restored afterwards, since other
  // code in this process uses them.
  gSysTempDir = fs::ToWindowsPath(temp) + "\\";
  gTempDir = gSysTempDir;
  const int removed = RemoveStaleRunFolders();
  gSysTempDir = savedSys;
  gTempDir = savedRun;
  return removed;
}

TEST_F(TemplateMerge, AConversionAKilledProgramLeftGoesAtTheNextStart) {
  const auto temp = test::MakeScratchDir("temp");
  const auto left = ConversionOfAKilledProgram(temp, NewFile("company.xls"), "kill -KILL $QM_TEST_CONVERTER\n");
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].filename().string().rfind("QmSpreadsheet-", 0), 0u) << left[0];
  EXPECT_EQ(SweepAtStart(temp), 1);
  EXPECT_FALSE(std::filesystem::exists(left[0]));
}

// An office suite that would write into the conversion's folder after the program was killed: it
// ends with the program, and the starts that follow leave nothing in TEMP.
TEST_F(TemplateMerge, AKilledConversionsOfficeSuiteEndsWithItAndLeavesNoFolder) {
  const auto temp = test::MakeScratchDir("temp");
  // `for a` walks through the script's arguments, and the one after --outdir becomes `out`. The
  // background part creates that folder again after 2 seconds, which would undo a sweep made in
  // the meantime, unless the suite ended with the program.
  const auto left = ConversionOfAKilledProgram(temp, NewFile("company.xls"),
                                               "for a; do [ \"$prev\" = --outdir ] && out=$a; prev=$a; done\n"
                                               "( /bin/sleep 2; /bin/mkdir -p \"$out\" ) &\n"
                                               "kill -KILL $QM_TEST_CONVERTER\n"
                                               "wait\n");
  ASSERT_EQ(left.size(), 1u);
  // The number removed is not checked, because it may depend on whether the suite has ended yet.
  SweepAtStart(temp);  // at once, while the suite might still run
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!LiveProcessesNaming(left[0].string()).empty() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(LiveProcessesNaming(left[0].string()).empty());
  // By now no process names the folder, so nothing can create it again. After this sweep TEMP must
  // be completely empty.
  SweepAtStart(temp);
  EXPECT_FALSE(std::filesystem::exists(left[0]));
  EXPECT_TRUE(std::filesystem::is_empty(temp));
}

// A template whose workbook relationships name its strings and styles in another case than the
// package holds them keeps every text and format of its own.
TEST_F(TemplateMerge, ATemplateNamingItsPartsInAnotherCaseKeepsItsOwnTextsAndFormats) {
  const Workbook company = CompanyTemplate();
  const std::string target = Write(company, "cased.xls");
  const auto host = fs::ToHostPath(target);
  for (const char* part : {"sharedStrings.xml", "styles.xml"}) {
    std::string upper = part;
    // Only the relationship's target changes, for example to "SharedStrings.xml"; the part keeps
    // its name. Part names in such a package are compared without regard to case, so the link is
    // still valid.
    upper[0] = static_cast<char>(std::toupper(upper[0]));
    ASSERT_NO_FATAL_FAILURE(test::ReplaceInPackagePart(host, "xl/_rels/workbook.xml.rels",
                                                       "Target=\"" + std::string(part) + "\"",
                                                       "Target=\"" + upper + "\""));
  }
  const Workbook merged = Merge(Write(Export(), "export.xls"), target);
  ASSERT_EQ(merged.sheets.size(), 2u);
  const Sheet& cover = *merged.sheets[0];
  ExpectKept(company, *company.sheets[0], merged, cover);
  ExpectKept(company, *company.sheets[1], merged, *merged.sheets[1]);
  // Size 16 is the title's own format. Had the template's styles not been found through the
  // renamed link, it would be missing here.
  EXPECT_EQ(merged.StyleAt(At(cover, "A1").style).fontSize, 16);
  EXPECT_EQ(Text(cover, "A9"), "clash_id");
  EXPECT_TRUE(merged.StyleAt(At(cover, "A9").style).bold);
  EXPECT_EQ(Text(cover, "B11"), "Unapproved");

  // LibreOffice reads the template's texts and the rows below them.
  const auto out = test::MakeScratchDir("converted");
  ASSERT_NO_FATAL_FAILURE(test::ConvertSheetsToCsv(host, out));
  const auto rows = test::ParseCsv(test::ReadFile(out / "cased-Cover.csv"));
  ASSERT_GE(rows.size(), 12u);
  EXPECT_EQ(rows[0].at(0), "Brelwick Engineering");
  EXPECT_EQ(rows[2].at(0), "Plant:");
  EXPECT_EQ(rows[7].at(0), "Clash list");
  ASSERT_GE(rows[8].size(), 3u);
  EXPECT_EQ(std::vector<std::string>(rows[8].begin(), rows[8].begin() + 3),
            (std::vector<std::string>{"clash_id", "status", "area_a"}));
  EXPECT_EQ(rows[11].at(2), "A3");
  const auto legend = test::ParseCsv(test::ReadFile(out / "cased-Legend.csv"));
  ASSERT_GE(legend.size(), 2u);
  EXPECT_EQ(legend[1].at(0), "Approved");
}

TEST_F(TemplateMerge, FailuresEndBothInstancesAndSayWhy) {
  const std::string exported = Write(Export(), "export.xls");
  const std::string missing = NewFile("missing.xls");

  // A read-only target fails before any workbook is opened (the export is missing too).
  const std::string readOnly = Write(CompanyTemplate(), "readonly.xls");
  ASSERT_EQ(::chmod(fs::ToHostPath(readOnly).c_str(), 0444), 0);
  // The export is missing as well, so getting the read-only message proves which of the two checks
  // comes first.
  Error e = Failure(missing, readOnly);
  EXPECT_EQ(e.Description(), MessageTemplate("Excel file: '%0%' is read only", {readOnly}));
}

TEST_F(TemplateMerge, AMissingExportFailsWithItsDescription) {
  const std::string missing = NewFile("missing.xls");
  const std::string target = Write(CompanyTemplate(), "report.xls");
  const std::string before = test::ReadFile(fs::ToHostPath(target));
  Error e = Failure(missing, target);
  EXPECT_EQ(e.Description(), "Excel.Application: '" + missing +
                                 "' could not be found. Check the spelling of the file name, and verify that the file "
                                 "location is correct.");
  // The target is opened for writing in the end, but a failure on the export must leave its bytes
  // untouched.
  EXPECT_EQ(test::ReadFile(fs::ToHostPath(target)), before);
}

TEST_F(TemplateMerge, AMissingTargetFailsWithItsDescription) {
  const std::string missing = NewFile("missing.xls");
  Error e = Failure(NewFile("export.xls"), missing);
  EXPECT_NE(e.Description().find("could not be found"), std::string::npos) << e.Description();
}

TEST_F(TemplateMerge, ALegacyBinaryTemplateWithoutLibreOfficeFailsAndSaysWhy) {
  const std::string legacy = NewFile("company.xls");
  test::WriteFile(fs::ToHostPath(legacy), std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(1016, '\0'));
  const std::string before = test::ReadFile(fs::ToHostPath(legacy));
  // With an empty folder as the whole PATH, soffice cannot be found, even on a machine that has
  // LibreOffice.
  test::ScopedEnv path("PATH", test::MakeScratchDir("empty-path").string());
  Error e = Failure(Write(Export(), "export.xls"), legacy);
  EXPECT_EQ(e.Description(), "Excel.Application: '" + legacy +
                                 "' is a binary workbook of Excel 97-2003; opening it needs LibreOffice (soffice), "
                                 "which is not installed");
  EXPECT_EQ(test::ReadFile(fs::ToHostPath(legacy)), before);
}

TEST(TemplateMergeUnregistered, WithoutTheRegistrationExcelIsNotFound) {
  automation::RegisterSpreadsheetClasses();  // provided, but the site does not register it
  const std::string dir = fs::ToWindowsPath(test::MakeScratchDir("report"));
  bool ok = false;
  // Neither file exists. The message about Excel shows that the missing class is noticed before
  // any file is looked at.
  Error e = test::Failure([&] { ok = CopyTemplateData(dir + "\\export.xls", dir + "\\report.xls"); });
  EXPECT_FALSE(ok);
  EXPECT_EQ(e.Description(), "Microsoft Excel not found or not correct installed");
  EXPECT_EQ(e.Source(), "CopyTemplateData");
}

TEST_F(TemplateMerge, LibreOfficeOpensTheMergedWorkbook) {
  const std::string target = Write(CompanyTemplate(), "merged.xls");
  const Workbook merged = Merge(Write(Export(), "export.xls"), target);
  const auto host = fs::ToHostPath(target);
  const auto out = test::MakeScratchDir("converted");
  ASSERT_NO_FATAL_FAILURE(test::ConvertSheetsToCsv(host, out));
  for (const auto& sheet : merged.sheets) {
    SCOPED_TRACE(sheet->name);
    const auto csv = out / (host.stem().string() + "-" + sheet->name + ".csv");
    ASSERT_TRUE(std::filesystem::exists(csv)) << csv;
    const auto rows = test::ParseCsv(test::ReadFile(csv));
    size_t filled = 0;
    for (const auto& row : rows)
      for (const auto& f : row) filled += !f.empty();
    // Each cell of these sheets holds a visible value, so equal counts mean that LibreOffice shows
    // no value beyond those the reader found. The loop below then checks each one in its place.
    EXPECT_EQ(filled, sheet->Cells().size());
    for (const auto& [at, cell] : sheet->Cells()) {
      // Both sizes are asserted first because the indexing below does no bounds check of its own.
      ASSERT_LT(static_cast<size_t>(at.first), rows.size());
      ASSERT_LT(static_cast<size_t>(at.second), rows[at.first].size());
      EXPECT_EQ(rows[at.first][at.second],
                Text(*sheet, workbook::A1Address({at.first, at.second, at.first, at.second}, {}, false, false)));
    }
  }
}

}  // namespace
}  // namespace qm
