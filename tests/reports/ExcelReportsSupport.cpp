/*
 * Gives report tests a spreadsheet application they can watch and a temporary Jet database that
 * looks like the open project's. SetUp provides a factory that keeps each application it makes in
 * made_, and AllInstancesEnded later probes those. WorkingDatabase creates and fills the file,
 * then publishes its connection through WorkingMDBConn; its destructor withdraws it.
 */
#include "tests/reports/ExcelReportsSupport.h"

#include "clashstore/OpenProject.h"
#include "core/AppState.h"
#include "core/LOGModule.h"
#include "platform/ado/Catalog.h"
#include "platform/ado/Recordset.h"
#include "platform/automation/Spreadsheet.h"
#include "platform/fs/Path.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Text.h"
#include "tests/support/ClashTable.h"

namespace qm::test {

void ExcelReportsTest::SetUp() {
  automation::RegisterInprocServer(automation::kSpreadsheetProgId, automation::kInprocLibrary);
  automation::ProvideInprocClass(automation::kSpreadsheetProgId, [this] {
    auto app = automation::NewSpreadsheetApplication();
    made_.push_back(app);
    return app;
  });
  user_ = std::make_unique<ScopedEnv>("USERNAME", "jdoe");
  SetProjectInfo({"P1", "", ""});
  log_ = MakeScratchDir("log") / "run.log";
  InitLOGFile("", "", fs::ToWindowsPath(log_));
}

// The factory from SetUp captures this fixture, so the standard classes are provided again before
// the fixture is gone.
void ExcelReportsTest::TearDown() { automation::RegisterSpreadsheetClasses(); }

std::string ExcelReportsTest::NewFile(const std::string& name) {
  return fs::ToWindowsPath(MakeScratchDir("report") / name);
}

// An ended instance must answer a member call with kErrServerGone; success or another error means
// it hasn't ended. With no instances the result is true, so check InstancesMade as well.
bool ExcelReportsTest::AllInstancesEnded() const {
  for (const auto& app : made_) {
    try {
      app->Call("Visible");
      return false;
    } catch (const Error& e) {
      if (e.Number() != automation::kErrServerGone) return false;
    }
  }
  return true;
}

std::vector<std::string> ExcelReportsTest::StatusLines() const { return RunLogLines(log_); }

WorkingDatabase::WorkingDatabase(const std::vector<Row>& rows) {
  file = (MakeScratchDir("work") / "work.mdb").string();
  {
    ado::Catalog cat;
    cat.Create("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + file + ";");
    cat.ActiveConnection()->Execute(std::string("CREATE TABLE clashes (") + kClashColumns + ")");
    cat.ActiveConnection()->Close();
  }
  conn = std::make_shared<ado::Connection>();
  conn->Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + file + ";");
  for (const auto& r : rows)
    Sql("INSERT INTO clashes (clash_id, discipline_a, area_a, status) VALUES (" + std::to_string(r.id) + ", '" +
        r.discipline + "', '" + r.area + "', '" + r.status + "')");
  WorkingMDBConn() = conn;
}

WorkingDatabase::~WorkingDatabase() {
  // The recordset may come from FilterGrid and use this connection, so it is closed first. Both
  // globals are emptied so that later tests don't meet closed objects.
  if (ClashRecordset()) ClashRecordset()->Close();
  ClashRecordset().reset();
  WorkingMDBConn().reset();
  conn->Close();
}

void WorkingDatabase::Sql(const std::string& sql) { conn->Execute(sql); }

bool WorkingDatabase::HasTable(const std::string& name) {
  ado::Catalog cat;
  cat.SetActiveConnection(conn);
  for (const auto& t : cat.Tables())
    if (EqualsNoCase(t.name, name)) return true;
  return false;
}

void WorkingDatabase::FilterGrid(const std::string& criteria) {
  auto rs = std::make_shared<ado::Recordset>();
  rs->Open("SELECT * FROM clashes", conn, ado::adOpenStatic, ado::adLockOptimistic);
  rs->SetFilter(criteria);
  ClashRecordset() = rs;
}

}  // namespace qm::test
