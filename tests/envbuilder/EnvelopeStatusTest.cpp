// The envelope status report on a demo project: rows, node colours, the question at the end.
#include "batchcheck/EnvFileStatus.h"
#include "tests/envbuilder/EnvFixture.h"
#include "tests/support/WorkbookPackage.h"

namespace qm::envtest {
namespace {

using Lines = std::vector<std::string>;

class EnvelopeStatus : public EnvFixture {
 protected:
  std::string ReportPath() const { return GetCheckReportFileName(); }
  std::string Env(const std::string& number) const { return fs::ToWindowsPath(M(number).envelope); }
};

TEST_F(EnvelopeStatus, RowsAndColoursByTheRules) {
  MakeUpToDate("PIP0101");  // envelope newer than the model
  test::WriteFile(M("PIP0102").envelope, "env\n");
  Age(M("PIP0102").envelope, 7200);  // model newer than the envelope
  // PIP0103 has no envelope; PIP0201's model file is gone; PIP0202 leaves the schema; PIP0203 is up
  // to date and comes after it.
  sfs::remove(M("PIP0201").file);
  test::WriteFile(M("PIP0201").envelope, "env\n");
  MakeUpToDate("PIP0203");
  TickArea("PIP-01");
  TickArea("PIP-02");
  TickArea("IF-01");  // an area without models adds nothing
  ExpandChecked();
  Sql("UPDATE pdtable_113 SET model_no = 'GONE' WHERE model_no = 'PIP0202'");
  answer = 6;
  frm->MenuClick("Menu_Tools_CheckENVFile");

  const std::string file = GetCheckReportFileName();
  const Lines rows = ReportRows(file);
  EXPECT_EQ(rows, (Lines{"Piping|PIP-01|PIP0101|OK|Envelope file: '" + Env("PIP0101") + "' is up to date|NULL",
                         "Piping|PIP-01|PIP0102|Warning|Envelope file: '" + Env("PIP0102") + "' is out of date|NULL",
                         "Piping|PIP-01|PIP0103|Not OK|Envelope file '" + Env("PIP0103") + "' not exists|NULL",
                         "Piping|PIP-02|PIP0201|Not OK|Model file '" + fs::ToWindowsPath(M("PIP0201").file) +
                             "' not exists|NULL",
                         "Piping|PIP-02|PIP0202|Not OK|Model 'PIP0202' not found in project schema|NULL",
                         "Piping|PIP-02|PIP0203|OK|Envelope file: '" + Env("PIP0203") + "' is up to date|NULL"}))
      << LogText();
  const auto pkg = test::ReadPackage(fs::ToHostPath(file));
  EXPECT_EQ(pkg.sheets.size(), 1u);
  EXPECT_EQ(pkg.Sheet("Envelope Builder").cells.at("D8").fill, 0xFFFF00u);
  const Lines colours{"PIP0101", "PIP0102", "PIP0103", "PIP0201", "PIP0202", "PIP0203"};
  const std::vector<long> expected{kEnvColorGreen, kEnvColorYellow, kEnvColorRed,
                                   kEnvColorRed,   kEnvColorRed,    kEnvColorGreen};
  for (size_t i = 0; i < colours.size(); ++i) EXPECT_EQ(Model(colours[i])->BackColor(), expected[i]) << colours[i];
  EXPECT_EQ(Area("IF-01")->BackColor(), GetTreeNodeBackColor());
  // The question, then the workbook opened through the shell.
  EXPECT_EQ(boxes, Lines{"Show excel report?"});
  EXPECT_EQ(boxStyles.at(0) & 0xFF, 36);
  EXPECT_EQ(opened, Lines{"Open " + file});
  EXPECT_EQ(LogCount("Checking envelope files done"), 1);
  EXPECT_EQ(LogCount("Processing model: 'PIP0101' ..."), 1);
  EXPECT_EQ(bar->Value(), 0);
  EXPECT_EQ(bar->Max(), 6);
  EXPECT_EQ(Sessions(), 0);
  EXPECT_EQ(QueuedRequests(), 0u);
}

TEST_F(EnvelopeStatus, NoCheckedModelStopsBeforeAnyQueryAndKeepsTheHeaderOnlyReport) {
  // The model table is gone: a query would fail with another message.
  Sql("DROP TABLE pdtable_113");
  answer = 7;
  ReportENVFileStatus(w);
  EXPECT_EQ(boxes, Lines{"No models to check selected. Please select at least one model"});
  EXPECT_EQ(boxStyles.at(0) & 0xF0, 48);
  EXPECT_TRUE(opened.empty());
  const std::string file = GetCheckReportFileName();
  EXPECT_EQ(test::SheetRows(fs::ToHostPath(file), "Envelope Builder"),
            "Brelwick Quellmark Report - Envelope Builder|NULL|NULL|NULL|NULL|NULL\n"
            "PDS-Project:|ENV|NULL|NULL|NULL|NULL\n"
            "Created by:|jdoe|NULL|NULL|NULL|NULL\n"
            "Created at:|6/2/2025 9:30:00 AM|NULL|NULL|NULL|NULL\n"
            "Discipline|Area|Model|Status|Description|Additional information");
}

TEST_F(EnvelopeStatus, NoAnswerOpensNothingAndDisciplineThreeTakesTheRowsOfAnotherType) {
  // STR0102 keeps only rows of type 1: no model file for the check. STR0202's type-1 row names
  // another design file: its row of the other type still gives model and envelope file.
  TickModels("STR-01", {"STR0102"});
  TickModels("STR-02", {"STR0202"});
  Sql("UPDATE pdtable_113 SET model_type = 1 WHERE model_no = 'STR0102'");
  Sql("UPDATE pdtable_113 SET model_file_spec = 'str0201.dgn' WHERE model_no = 'STR0202' AND model_type = 1");
  MakeUpToDate("STR0202");
  answer = 7;
  ReportENVFileStatus(w);
  EXPECT_EQ(ReportRows(GetCheckReportFileName()),
            (Lines{"Structural|STR-01|STR0102|Not OK|Model file '' not exists|NULL",
                   "Structural|STR-02|STR0202|OK|Envelope file: '" + Env("STR0202") + "' is up to date|NULL"}))
      << LogText();
  EXPECT_EQ(boxes, Lines{"Show excel report?"});
  EXPECT_TRUE(opened.empty());
}

}  // namespace
}  // namespace qm::envtest
