// The clashes-per-area workbook from the working database of the open project.
#include <gtest/gtest.h>

#include "platform/ado/Recordset.h"
#include "platform/automation/Spreadsheet.h"
#include "platform/fs/Path.h"
#include "platform/runtime/Date.h"
#include "platform/runtime/Error.h"
#include "platform/workbook/Address.h"
#include "platform/workbook/WorkbookReader.h"
#include "reports/ExcelReports.h"
#include "tests/reports/ExcelReportsSupport.h"
#include "tests/support/Raised.h"

namespace qm {
namespace {

using workbook::Sheet;
using workbook::Workbook;

constexpr const char* kTitle = "Brelwick Quellmark Report - Clashes quantity per area";

// The database is a member, so it is built and put into the open project before SetUp runs, and is
// taken out again after TearDown.
class ClashesPerArea : public test::ExcelReportsTest {
 protected:
  // Piping A1 approved twice, Piping A2 unapproved, Structural S1 unapproved: three groups.
  test::WorkingDatabase db{{{1, "Piping", "A1", "Approved"},
                            {2, "Piping", "A1", "Approved"},
                            {3, "Piping", "A2", "Unapproved"},
                            {4, "Structural", "S1", "Unapproved"}}};

  // An Error becomes a test failure showing its source and description instead of an uncaught
  // exception. Call it once per test: the instance count covers the whole test, so a second call
  // would find 2.
  Workbook Create(const std::string& target) {
    try {
      CreateClashesPerAreaReport(target);
    } catch (const Error& e) {
      ADD_FAILURE() << e.Source() << ": " << e.Description();
    }
    EXPECT_EQ(InstancesMade(), 1u);
    EXPECT_TRUE(AllInstancesEnded());
    return workbook::ReadWorkbook(fs::ToHostPath(target));
  }

  // The groups as the database returns them for the statement: "discipline|area|status|count".
  std::vector<std::string> Groups() {
    std::vector<std::string> out;
    auto rs = db.conn->Execute(ClashesPerAreaSql());
    // Keeps the order in which the database returns the groups, so the sheet can be compared
    // without the test fixing that order itself.
    for (; !rs->Eof(); rs->MoveNext())
      out.push_back(rs->Value(size_t{0}).ToText() + "|" + rs->Value(size_t{1}).ToText() + "|" +
                    rs->Value(size_t{2}).ToText() + "|" + rs->Value(size_t{3}).ToText());
    return out;
  }
};

// Rows and columns count from zero. A missing cell and a value that is neither text nor number
// both give an empty string, and numbers lose their fraction, so a count of 2.0 reads "2".
std::string Text(const Sheet& sheet, int32_t row, int32_t column) {
  const auto* c = sheet.Find(row, column);
  if (!c) return "";
  if (auto s = std::get_if<std::string>(&c->value)) return *s;
  if (auto d = std::get_if<double>(&c->value)) return std::to_string(static_cast<int64_t>(*d));
  return "";
}

// A missing cell counts as not bold, so a true result also proves that the cell exists.
bool Bold(const Workbook& book, const Sheet& sheet, int32_t row, int32_t column) {
  const auto* c = sheet.Find(row, column);
  return c && book.StyleAt(c->style).bold;
}

// The rows of a sheet from `first` on, cells of columns A to D joined by "|".
std::vector<std::string> RowsFrom(const Sheet& sheet, int32_t first, int32_t last) {
  std::vector<std::string> out;
  // The last row is included. A row without cells comes out as "|||", four empty texts joined.
  for (int32_t r = first; r <= last; ++r)
    out.push_back(Text(sheet, r, 0) + "|" + Text(sheet, r, 1) + "|" + Text(sheet, r, 2) + "|" + Text(sheet, r, 3));
  return out;
}

TEST_F(ClashesPerArea, TitleBlockHeaderGroupsAndTotalWithoutAFilter) {
  EXPECT_EQ(ClashesPerAreaSql(),
            "SELECT discipline_a AS discipline, area_a AS area, status, Count(clash_id) AS clash_count FROM "
            "[clashes]GROUP BY discipline_a, area_a, status;");
  const std::string target = NewFile("P1_per_area.xls");
  // Taken before the report is created, as the reference for the time in the title block.
  const double before = Now();
  const Workbook book = Create(target);

  // One sheet named after the project, from a new workbook of three.
  ASSERT_EQ(book.sheets.size(), 1u);
  const Sheet& s = *book.sheets[0];
  EXPECT_EQ(s.name, "P1");
  EXPECT_EQ(Text(s, 0, 0), kTitle);
  EXPECT_TRUE(Bold(book, s, 0, 0));
  EXPECT_EQ(book.StyleAt(s.Find(0, 0)->style).fontSize, 18);
  EXPECT_EQ(RowsFrom(s, 1, 2), (std::vector<std::string>{"PDS-Project:|P1||", "Created by:|jdoe||"}));
  EXPECT_TRUE(Bold(book, s, 1, 1) && Bold(book, s, 2, 1) && Bold(book, s, 3, 1));
  EXPECT_FALSE(Bold(book, s, 1, 0));
  // The creation time is a text cell, as typed with a leading apostrophe.
  EXPECT_EQ(Text(s, 3, 0), "Created at:");
  // Checks the stored type directly, because Text would hide the difference between a text and a
  // number.
  ASSERT_TRUE(std::holds_alternative<std::string>(s.Find(3, 1)->value));
  double created = 0;
  ASSERT_TRUE(ado::ParseDateText(Text(s, 3, 1), created)) << Text(s, 3, 1);
  // Dates count in days, so 2.0 / 86400 allows two seconds between the reference and the written
  // time.
  EXPECT_NEAR(created, before, 2.0 / 86400);
  // Stricter than comparing texts: there must be no cell here, not even an empty one.
  EXPECT_EQ(s.Find(4, 0), nullptr);

  // Header in row 6 with its filter, three groups in rows 7 to 9, row 10 empty, the total in row 11.
  EXPECT_EQ(RowsFrom(s, 5, 5), (std::vector<std::string>{"Discipline|Area|Approval Status|Clashes count"}));
  for (int c = 0; c < 4; ++c) EXPECT_TRUE(Bold(book, s, 5, c)) << c;
  // The filter area covers just the header row, columns A to D; the groups below aren't part of
  // it.
  EXPECT_EQ(s.autoFilter, (workbook::Area{5, 0, 5, 3}));
  EXPECT_EQ(s.columnWidths.size(), 4u);  // fitted
  const std::vector<std::string> groups = Groups();
  // Clashes 1 and 2 agree in discipline, area and status and fall into one group with count 2, so
  // four clashes give three groups.
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(RowsFrom(s, 6, 8), groups);
  EXPECT_EQ(RowsFrom(s, 9, 9), (std::vector<std::string>{"|||"}));
  // The total adds up the clashes, 2 + 1 + 1 = 4, not the groups. Its row follows from their
  // number: groups start at index 6, three of them and an empty row put it at 10.
  EXPECT_EQ(RowsFrom(s, 10, 10), (std::vector<std::string>{"Total clashes count|||4"}));
  for (int c = 0; c < 4; ++c) EXPECT_TRUE(Bold(book, s, 10, c)) << c;
  EXPECT_EQ(s.UsedArea(), (workbook::Area{0, 0, 10, 3}));
  EXPECT_EQ(s.selection, (workbook::Area{}));
}

TEST_F(ClashesPerArea, TheGridFilterChoosesTheClashesAndTheTotal) {
  db.FilterGrid("status = 'Unapproved'");
  const std::string sql = ClashesPerAreaSql();
  // Checks the text on both sides of the condition and leaves open how the grid filter itself is
  // written into the statement.
  EXPECT_NE(sql.find("FROM [clashes] WHERE("), std::string::npos) << sql;
  EXPECT_NE(sql.find(") GROUP BY discipline_a, area_a, status;"), std::string::npos) << sql;
  const Workbook book = Create(NewFile("filtered.xls"));
  const Sheet& s = *book.sheets[0];
  // The filter drops clashes 1 and 2, so two groups remain, the total is 2, and its row moves up
  // to index 9.
  EXPECT_EQ(RowsFrom(s, 6, 9), (std::vector<std::string>{"Piping|A2|Unapproved|1", "Structural|S1|Unapproved|1", "|||",
                                                         "Total clashes count|||2"}));
  EXPECT_EQ(s.UsedArea()->lastRow, 9);
}

TEST_F(ClashesPerArea, AnExistingFileIsReplacedAndTheTemporaryTableDropped) {
  const std::string target = NewFile("again.xls");
  // The old content isn't a workbook, so Create could not read the file back if it were left in
  // place.
  test::WriteFile(fs::ToHostPath(target), "old");
  db.Sql("CREATE TABLE _temp_table (x LONG)");
  const Workbook book = Create(target);
  EXPECT_EQ(book.sheets[0]->name, "P1");
  EXPECT_FALSE(db.HasTable("_temp_table"));
}

TEST_F(ClashesPerArea, ADatabaseErrorEndsTheInstanceAndNamesTheOperation) {
  // Without its source table the statement must fail after the application has been started.
  db.Sql("DROP TABLE clashes");
  db.Sql("CREATE TABLE _temp_table (x LONG)");
  const std::string target = NewFile("broken.xls");
  Error e = test::Failure([&] { CreateClashesPerAreaReport(target); });
  EXPECT_NE(e.Number(), 0);
  // rfind with position 0 tests for a prefix, so the source may carry more text after the
  // operation's name.
  EXPECT_EQ(e.Source().rfind("CreateClashesPerAreaReport", 0), 0u) << e.Source();
  EXPECT_EQ(InstancesMade(), 1u);
  EXPECT_TRUE(AllInstancesEnded());
  // A failed report leaves no file at the target, and the temporary table is dropped on this path
  // too.
  EXPECT_FALSE(std::filesystem::exists(fs::ToHostPath(target)));
  EXPECT_FALSE(db.HasTable("_temp_table"));
}

TEST_F(ClashesPerArea, AMissingFolderFailsBeforeExcelStarts) {
  // NewFile makes a fresh folder but not "gone" inside it, so the parent of the target doesn't
  // exist.
  const std::string target = NewFile("gone") + "\\per_area.xls";
  Error e = test::Failure([&] { CreateClashesPerAreaReport(target); });
  EXPECT_EQ(e.Number(), 1);
  EXPECT_EQ(e.Description(), MessageTemplate("Directory with excel file: '%0%' not exists", {target}));
  EXPECT_EQ(e.Source(), "CreateClashesPerAreaReport");
  // Zero instances shows that the folder is checked before the application is created.
  EXPECT_EQ(InstancesMade(), 0u);
}

// Uses TEST without the fixture, so the SetUp that registers the server doesn't run here, and no
// working database is set up either.
TEST(ClashesPerAreaUnregistered, WithoutTheRegistrationExcelIsNotFound) {
  automation::RegisterSpreadsheetClasses();  // provided, but the site does not register it
  const std::string target = fs::ToWindowsPath(test::MakeScratchDir("report") / "per_area.xls");
  Error e = test::Failure([&] { CreateClashesPerAreaReport(target); });
  EXPECT_EQ(e.Number(), 1);
  EXPECT_EQ(e.Description(), "Microsoft Excel not found or not correct installed");
  EXPECT_EQ(e.Source(), "CreateClashesPerAreaReport");
  EXPECT_FALSE(std::filesystem::exists(fs::ToHostPath(target)));
}

}  // namespace
}  // namespace qm
