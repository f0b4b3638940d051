// The advanced filter: filter tables, the two condition builders and the report file.
#include "clashstore/AdvancedFilters.h"

#include <gtest/gtest.h>

#include "core/AppState.h"
#include "core/INIFileModule.h"
#include "tests/clashstore/FilterTables.h"
#include "tests/support/Raised.h"

namespace qm {
namespace {

// Checks how hidden values in the options become filter conditions. GetAdvancedFilter writes the
// values into the condition, whereas GetAdvancedFilter3 refers to the filter tables, so
// FillAdvancedFilterTables has to run after each change of the options and before the second
// condition is used. Some tests compare the condition texts; another runs both conditions on a
// small clash table and expects the same rows. The rest cover the report file of clash ids, the
// making of the tables and values that need encoding as INI keys.
class AdvancedFilters : public test::FilterTablesTest {
 protected:
  // The value becomes the key and "0" marks it hidden. It is written as given, so a text that an
  // INI key cannot hold must be encoded by the caller first.
  void Hide(const std::string& filter, const std::string& value) {
    ASSERT_NE(WriteIniValue(ini_, "AdvancedFilter" + filter, value, "0"), 0);
  }
  // The setting stays for the rest of the test, so conditions built afterwards also carry the
  // clash_id part.
  void ReportFile(const std::string& content) {
    test::WriteFile(root_ / "report.txt", content);
    ASSERT_NE(WriteIniValue(ini_, "OptionsDEMO", "PDSReportFile", test::Win(root_ / "report.txt")), 0);
  }

  // The clashes of a small base clash table that the condition lets through.
  std::string Passing(const std::string& condition) {
    // The table is made on the first call and reused later, which lets a test compare several
    // conditions on the same rows.
    if (!IsMDBTableExists("base_clash_table", "", WorkingMDBConn())) {
      Sql("CREATE TABLE base_clash_table (clash_id INT, type VARCHAR(255), discipline_a VARCHAR(255), "
          "discipline_b VARCHAR(255), model_a VARCHAR(255), model_b VARCHAR(255))");
      Sql("INSERT INTO base_clash_table VALUES (1, 'T1', 'a,b', 'a,b', 'M1', 'M1')");
      Sql("INSERT INTO base_clash_table VALUES (2, 'T1', 'O''Brien', 'O''Brien', 'M1', 'M2')");
      Sql("INSERT INTO base_clash_table VALUES (3, 'T2', 'x;y', 'x;y', 'M2', 'M2')");
      Sql("INSERT INTO base_clash_table VALUES (4, NULL, 'a', 'b', 'M2', 'M2')");
      Sql("INSERT INTO base_clash_table VALUES (5, 'T2', NULL, 'a,b', 'M1', NULL)");
      Sql("INSERT INTO base_clash_table VALUES (6, 'T2', 'a,b', 'x;y', 'M1', 'M1')");
      Sql("INSERT INTO base_clash_table VALUES (7, 'T2', NULL, NULL, 'M2', 'M2')");
    }
    return Query("SELECT clash_id FROM base_clash_table" + (condition.empty() ? "" : " WHERE(" + condition + ")") +
                 " ORDER BY clash_id");
  }
};

TEST_F(AdvancedFilters, ConditionTextsOfBothBuilders) {
  EXPECT_EQ(GetAdvancedFilter("", ""), "");
  EXPECT_EQ(GetAdvancedFilter3(), "");

  Hide("Discipline", "P");
  Hide("Discipline", "Q");
  // "NOT DEFINED" is not hidden here, so blank values must pass. They need their own test, because
  // NOT NULL IN(...) yields NULL in SQL and would drop the row.
  EXPECT_EQ(GetAdvancedFilter("", ""),
            "(([discipline_a] IS NULL OR Trim([discipline_a]) = '') OR NOT [discipline_a] IN('P','Q') OR "
            "([discipline_b] IS NULL OR Trim([discipline_b]) = '') OR NOT [discipline_b] IN('P','Q'))");
  // The second argument names a filter to leave out; Discipline is the only one in use, so nothing
  // remains.
  EXPECT_EQ(GetAdvancedFilter("", "Discipline"), "");

  Hide("Clash type", "NOT DEFINED");
  Hide("Model status", "NOT DEFINED");
  // The parts come in a fixed filter order, not in the order of hiding: Model status stands before
  // Clash type.
  EXPECT_EQ(GetAdvancedFilter("", "Discipline"),
            "(NOT ([model_status_a] IS NULL OR Trim([model_status_a]) = '') OR NOT ([model_status_b] IS NULL OR "
            "Trim([model_status_b]) = '')) AND (NOT ([type] IS NULL OR Trim([type]) = ''))");
  FillAdvancedFilterTables("");
  // With only "NOT DEFINED" hidden, the literal builder drops the IN list, but this one keeps its
  // sub-query, as its text does not depend on the values.
  EXPECT_EQ(GetAdvancedFilter3(),
            "(([discipline_a] IS NULL OR Trim([discipline_a]) = '') Or NOT [discipline_a] IN(SELECT Name FROM "
            "[AdvancedFilter_Discipline]) Or ([discipline_b] IS NULL OR Trim([discipline_b]) = '') Or NOT "
            "[discipline_b] IN(SELECT Name FROM [AdvancedFilter_Discipline])) AND ((NOT ([model_status_a] IS NULL OR "
            "Trim([model_status_a]) = '') And NOT [model_status_a] IN(SELECT Name FROM [AdvancedFilter_Model status])) "
            "Or (NOT ([model_status_b] IS NULL OR Trim([model_status_b]) = '') And NOT [model_status_b] IN(SELECT Name "
            "FROM [AdvancedFilter_Model status]))) AND ((NOT ([type] IS NULL OR Trim([type]) = '') And NOT [type] "
            "IN(SELECT Name FROM [AdvancedFilter_Clash type])))");
  EXPECT_EQ(Query("SELECT name FROM [AdvancedFilter_Discipline] ORDER BY name"), "P\nQ");

  // A section the dialog saved as fully selected hides nothing; another options file is read when named.
  ASSERT_NE(WriteIniValue(ini_, "AdvancedFilterDiscipline", std::nullopt, std::nullopt), 0);
  // A call without key and value removes the whole section.
  ASSERT_NE(WriteIniValue(ini_, "AdvancedFilterClash type", std::nullopt, std::nullopt), 0);
  ASSERT_NE(WriteIniValue(ini_, "AdvancedFilterModel status", std::nullopt, std::nullopt), 0);
  Hide("Discipline", "");
  EXPECT_EQ(GetAdvancedFilter("", ""), "");
  const std::string other = test::Win(root_ / "other.ini");
  ASSERT_NE(WriteIniValue(other, "AdvancedFilterClash type", "T1", "0"), 0);
  // The disciplines and models of the per-user file play no part when another file is named.
  EXPECT_EQ(GetAdvancedFilter(other, ""), "(([type] IS NULL OR Trim([type]) = '') OR NOT [type] IN('T1'))");

  // The report file's condition is the last element, from the per-user file also for another file.
  Hide("Model", "M1");
  ReportFile("1204\n1377\n");
  EXPECT_EQ(GetAdvancedFilter("", ""),
            "(([model_a] IS NULL OR Trim([model_a]) = '') OR NOT [model_a] IN('M1') OR ([model_b] IS NULL OR "
            "Trim([model_b]) = '') OR NOT [model_b] IN('M1')) AND (clash_id IN(1204, 1377))");
  EXPECT_EQ(GetAdvancedFilter(other, "Clash type"), "(clash_id IN(1204, 1377))");
}

TEST_F(AdvancedFilters, HiddenValuesHideExactlyTheirRows) {
  // A comma, a quote and ";" inside values; "NOT DEFINED" only as a whole value.
  Hide("Discipline", "a,b");
  Hide("Discipline", "o'BRIEN");  // text compares without case
  Hide("Discipline", "x;y");
  Hide("Model", "M1");
  // Contains "NOT DEFINED" without being equal to it, so blank models must stay visible.
  Hide("Model", "NOT DEFINED M1");
  // Pass 0 hides three disciplines, pass 1 hides "a" and "NOT DEFINED" instead. Rows 2 and 3 then
  // return and row 7, without disciplines, goes. Row 4 stays through its side b, and rows 1 and 6
  // stay hidden by model M1 in both passes.
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    FillAdvancedFilterTables("");
    const std::string literal = GetAdvancedFilter("", ""), subQuery = GetAdvancedFilter3();
    // Disciplines: rows 1, 2, 3 and 6 have both sides hidden; 4 shows, 5 has an empty side.
    // Models: M1 hidden on both sides of rows 1 and 6.
    EXPECT_EQ(Passing(literal), pass == 0 ? "4\n5\n7" : "2\n3\n4\n5");
    EXPECT_EQ(Passing(subQuery), Passing(literal));
    if (pass == 0) {
      EXPECT_EQ(Query("SELECT name FROM [AdvancedFilter_Discipline] ORDER BY name"), "a,b\no'BRIEN\nx;y");
      // With "NOT DEFINED" a clash without disciplines is hidden; "a" hides one side only.
      ASSERT_NE(WriteIniValue(ini_, "AdvancedFilterDiscipline", std::nullopt, std::nullopt), 0);
      Hide("Discipline", "a");
      Hide("Discipline", "NOT DEFINED");
    }
  }
}

TEST_F(AdvancedFilters, ReportFileLines) {
  ReportFile(
      "0\r\n-5\r\n12.0\r\n1,000\r\n          \r\n   42     and further text 99\r\n00042\r\nabc\r\n7\r\n"
      "123456789012345\r\n");
  // The results fit an id taken from the first ten characters of a line: "   42     " is exactly
  // ten long, and the 15-digit number is cut to 1234567890. Zero, negative, decimal and
  // comma-separated numbers are skipped, leading zeros go, and a repeated id is kept.
  EXPECT_EQ(ReadPDSReportFile(test::Win(root_ / "report.txt")),
            (std::vector<std::string>{"42", "42", "7", "1234567890"}));
  auto lines = LogLines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "Reading PDS report file '" + test::Win(root_ / "report.txt") + "' ...");
  // The repeated 42 counts twice.
  EXPECT_EQ(lines.back(), "4 clash IDs imported");

  // A report file without an id lets no clash pass.
  ReportFile("no ids here\n0\n");
  // An empty IN list would not be valid SQL, so an id that matches no clash takes its place.
  EXPECT_EQ(GetAdvancedFilter("", ""), "(clash_id IN(-1))");
  EXPECT_EQ(GetAdvancedFilter3(), "(clash_id IN(-1))");
  EXPECT_EQ(LogLines().back(), "0 clash IDs imported");

  // A missing report file fails both builders with the file error.
  const std::string missing = test::Win(root_ / "gone.txt");
  ASSERT_NE(WriteIniValue(ini_, "OptionsDEMO", "PDSReportFile", missing), 0);
  Error e = test::Failure([] { GetAdvancedFilter("", ""); });
  // The source lists the outer procedure first, so the prefix shows both who failed and through
  // whom it was reported.
  EXPECT_EQ(e.Source().rfind("GetAdvancedFilter: ReadPDSReportFile", 0), 0u) << e.Source();
  EXPECT_NE(e.Description().find(missing), std::string::npos);
  EXPECT_EQ(test::Failure([] { GetAdvancedFilter3(); }).Source().rfind("GetAdvancedFilter3: ReadPDSReportFile", 0), 0u);
}

TEST_F(AdvancedFilters, TablesAreMadeEmptyWithAnIndexAndAMissingOneFails) {
  Hide("SiteID", "S1");
  FillAdvancedFilterTables("");
  // Called while the tables already exist and SiteID holds S1; they must come out empty although
  // the options still hide S1.
  CreateAdvancedFilterTables();
  auto idx = test::Indexes(WorkingMDBConn());
  for (const std::string& name : AdvancedFilterNames()) {
    const std::string t = "AdvancedFilter_" + name;
    EXPECT_EQ(Query("SELECT COUNT(*) FROM [" + t + "]"), "0") << t;
    EXPECT_TRUE(idx[t].count("name")) << t;
  }
  EXPECT_EQ(LogLines().back(), "Advanced filter tables created successfully");
  Sql("DROP TABLE [AdvancedFilter_Component]");
  EXPECT_EQ(test::Failure([] { FillAdvancedFilterTables(""); }).Source().rfind("FillAdvancedFilterTables", 0), 0u);
  // No S1 here: the failed fill leaves this table as empty as CreateAdvancedFilterTables made it.
  EXPECT_EQ(Query("SELECT name FROM [AdvancedFilter_SiteID]"), "");  // earlier tables were refilled
  // The sub-query builder depends on the tables as well, so a missing one makes it fail rather
  // than skip that filter.
  EXPECT_EQ(test::Failure([] { GetAdvancedFilter3(); }).Source().rfind("GetAdvancedFilter3", 0), 0u);
}

TEST_F(AdvancedFilters, ValuesThatKeysCannotHoldAsWrittenAreDecoded) {
  // The options dialog writes such values in the one encoding of INI keys made from item texts.
  for (const char* v : {"a=b", " padded ", "[x]"}) Hide("Discipline", IniKeyFromText(v));
  EXPECT_EQ(GetAdvancedFilter("", ""),
            "(([discipline_a] IS NULL OR Trim([discipline_a]) = '') OR NOT [discipline_a] IN('a=b',' padded ','[x]') "
            "OR ([discipline_b] IS NULL OR Trim([discipline_b]) = '') OR NOT [discipline_b] IN('a=b',' padded ','[x]'))");
  FillAdvancedFilterTables("");
  // The table must hold the decoded texts, because the sub-query compares them directly with the
  // column values.
  EXPECT_EQ(Query("SELECT name FROM [AdvancedFilter_Discipline] ORDER BY name"), " padded \n[x]\na=b");
}

}  // namespace
}  // namespace qm
