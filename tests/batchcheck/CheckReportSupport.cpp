/*
 * Prepares a repeatable check run for the report tests and reads finished sheets back as plain
 * text. SetUp puts the project, user, clock, log and model tree in place before a test writes its
 * report, and TearDown ends a spreadsheet instance still open and undoes the global replacements.
 * SheetRows goes through a database connection instead of the report code, so that a written file
 * is judged by a separate reader.
 */
#include "tests/batchcheck/CheckReportSupport.h"

#include <sstream>

#include "batchcheck/CheckReport.h"
#include "core/AppState.h"
#include "core/LOGModule.h"
#include "pds/modeltree/modTreeViewKeys.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "platform/automation/Spreadsheet.h"
#include "platform/fs/Path.h"
#include "platform/runtime/Date.h"
#include "platform/ui/Application.h"

namespace qm::test {

void CheckReportTest::SetUp() {
  // Both registrations are needed: with the classes provided but no registered server, creating a
  // report fails with "Excel not found or not correct installed".
  automation::RegisterInprocServer(automation::kSpreadsheetProgId, automation::kInprocLibrary);
  automation::RegisterSpreadsheetClasses();
  user_ = std::make_unique<ScopedEnv>("USERNAME", "jdoe");
  SetProjectInfo({"P1", "", ""});
  // The fixed time makes texts predictable: "3/5/2024 2:07:09 PM" in the title block and
  // "24_03_05_14_07_09" in the file name.
  SetCheckReportClock([] { return MakeDate(2024, 3, 5, 14, 7, 9); });
  log_ = MakeScratchDir("log") / "run.log";
  InitLOGFile("", "", fs::ToWindowsPath(log_));

  ui::EnsureApplication();
  tree.form = std::make_unique<ui::Form>("frmCheck");
  // The view refers to the form. Tree declares the form first, so the view is destroyed before it.
  tree.tvw = std::make_unique<ui::TreeView>(*tree.form, "tvwModels");
  auto& nodes = tree.tvw->Nodes();
  // Parents come before their children, since each later node names its parent by key. The kept
  // node pointers must stay valid while more nodes are added.
  nodes.Add("", ui::kTvwLast, std::string(kRootKey), "Models");
  nodes.Add(std::string(kRootKey), ui::kTvwChild, DisciplineKey("1"), "Piping");
  tree.area = &nodes.Add(DisciplineKey("1"), ui::kTvwChild, AreaKey("1", "17"), "A17 - Tank farm");
  tree.model = &nodes.Add(AreaKey("1", "17"), ui::kTvwChild, ModelKey("1", "P-101"), "P-101 - Pipe rack");
  nodes.Add(std::string(kRootKey), ui::kTvwChild, DisciplineKey("3"), "Structural");
  nodes.Add(DisciplineKey("3"), ui::kTvwChild, SubProjectKey("3", "12"), "SP1 - North");
  tree.area3 = &nodes.Add(SubProjectKey("3", "12"), ui::kTvwChild, AreaKey("3", "5"), "S5 - Steel");
  tree.model3 = &nodes.Add(AreaKey("3", "5"), ui::kTvwChild, ModelKey("3", "S-1"), "S-1 - Columns");
}

void CheckReportTest::TearDown() {
  // Ends an instance that a test left open, for example after a failed assertion.
  ExcelQuit();
  SetCheckReportClock(nullptr);
  // Some tests put their own provider in place of the spreadsheet class; registering again brings
  // back the usual one.
  automation::RegisterSpreadsheetClasses();
}

std::string CheckReportTest::ReportFile(const std::string& name) {
  return fs::ToWindowsPath(MakeScratchDir("report") / (name + ".xls"));
}

int CheckReportTest::StatusLines(const std::string& text) const {
  int n = 0;
  for (const std::string& line : RunLogLines(log_)) n += line == text;
  return n;
}

std::string SheetRows(const std::filesystem::path& file, const std::string& sheet) {
  auto c = std::make_shared<ado::Connection>();
  // HDR=NO makes the first sheet row data; otherwise the title would be taken for column names.
  c->Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + file.string() +
          ";Extended Properties=\"Excel 8.0;HDR=NO\"");
  auto rs = c->Execute("SELECT * FROM [" + sheet + "$]");
  std::string all = rs->Eof() ? "" : rs->GetString(-1, "|", "\n", "NULL");
  std::istringstream in(all);
  std::string line, out;
  while (std::getline(in, line)) {
    bool empty = true;
    // Looks for one field other than "NULL". For "NULL|NULL" start goes 0, 5, 10 and passes the
    // length 9, so the row counts as empty.
    for (size_t start = 0; start <= line.size();) {
      size_t bar = line.find('|', start);
      if (bar == std::string::npos) bar = line.size();
      if (line.substr(start, bar - start) != "NULL") empty = false;
      start = bar + 1;
    }
    // The break goes before each row but the first, so the result has none at its end and the text
    // after the last one is the last row.
    if (!empty) out += (out.empty() ? "" : "\n") + line;
  }
  return out;
}

}  // namespace qm::test
