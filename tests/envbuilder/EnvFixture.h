#pragma once
// The envelope jobs and the envelope status check on a demo project: the queue, the PDS batch entry
// and MicroStation installed in the test's site, the check window offscreen with the project's model
// tree, a run folder inside TEMP, the spreadsheet application and the message boxes and
// shell recorded.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "batchcheck/CheckReport.h"
#include "batchcheck/EnvBuilder.h"
#include "batchcheck/frmCheck.h"
#include "core/AppState.h"
#include "core/Globals.h"
#include "core/LOGModule.h"
#include "core/Options.h"
#include "database/GlobalCRIS.h"
#include "pds/MSTNFuncModule.h"
#include "pds/modeltree/modTreeView.h"
#include "platform/automation/Spreadsheet.h"
#include "platform/fs/Path.h"
#include "platform/fs/Site.h"
#include "platform/process/Process.h"
#include "platform/runtime/Date.h"
#include "platform/ui/Application.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Form.h"
#include "platform/ui/MessageBox.h"
#include "standins/microstation/ustation/Journal.h"
#include "standins/queue/common/QueueState.h"
#include "tests/batchcheck/CheckReportSupport.h"
#include "tests/queue/QueueTestSupport.h"
#include "tests/support/DemoEdits.h"
#include "tests/support/DemoProject.h"
#include "tests/support/TestEnv.h"
#include "tests/support/WorkbookPackage.h"
#include "tools/site/lib/Install.h"

namespace qm::envtest {

namespace sfs = std::filesystem;

inline sitetool::DemoOptions Options() {
  sitetool::DemoOptions o;
  o.project = "ENV";
  o.clashes = 20;
  o.disciplines = 3;
  o.areas = 2;
  o.models = 3;
  o.seed = 3;
  return o;
}

inline constexpr const char* kEnvCaption = "Generate envelope files for selected interference areas and models";

class EnvFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::EnsureApplication();
    user = std::make_unique<test::ScopedEnv>("USERNAME", "jdoe");
    automation::RegisterInprocServer(automation::kSpreadsheetProgId, automation::kInprocLibrary);
    automation::RegisterSpreadsheetClasses();
    SetCheckReportClock([] { return MakeDate(2025, 6, 2, 9, 30, 0); });
    demo = &test::DemoProjectFixture(Options());
    queuetest::InstallQueueSite();
    sitetool::InstallMicroStation(site::Root(), test::BinDir());
    SetProgramFolder(fs::ToWindowsPath(test::BinDir()));
    gMstnExitWaitMs = 20000;
    gEnvJobPollPauseMs = 20;

    gSysTempDir = fs::ToWindowsPath(test::TempDir()) + "\\";
    runHost = test::TempDir() / ("run" + std::to_string(::getpid()));
    sfs::create_directories(runHost);
    gTempDir = fs::ToWindowsPath(runHost) + "\\";
    log = test::MakeScratchDir("log") / "run.log";
    InitLOGFile("", "", fs::ToWindowsPath(log));
    BatchMode = false;
    SetProjectInfo({demo->projectNo, "", ""});
    SetProjFileInfo({demo->server, demo->projFileFolder});
    optionsFile = test::MakeScratchDir("ini") / "jdoe.ini";
    test::WriteFile(optionsFile, "; options\r\n");
    SetUserIniFile(fs::ToWindowsPath(optionsFile));

    frm = std::make_unique<frmCheck>();
    tvw = &frm->tvwTreeView;
    bar = &frm->ProgressBar;
    TreeInit(demo->projectNo, *tvw, false);
    w = CheckEnvWindow(*frm);
    w.setStatusBarText = [this, shown = w.setStatusBarText](const std::string& t) {
      statusBar.push_back(t);
      shown(t);
    };
    models = test::DemoModels(demo->schema);

    ui::SetMessageBoxHandler([this](const ui::MessageBoxRequest& r) {
      boxes.push_back(r.prompt);
      boxStyles.push_back(r.style);
      return answer;
    });
    process::SetShellHandler([this](const process::ShellRequest& r) {
      opened.push_back(r.verb + " " + r.file);
      return 42;
    });
  }
  void TearDown() override {
    queuetest::DeleteAllRequests();
    ExcelQuit();
    SetCheckReportClock(nullptr);
    ui::SetMessageBoxHandler({});
    process::SetShellHandler({});
    gEnvJobPollPauseMs = kEnvJobPollPauseMs;
    gMstnExitWaitMs = kMstnExitWaitMs;
    SetProgramFolder("");
    frm.reset();
    ReleaseCRIS();
  }
  // The status text the window shows.
  std::string StatusPanelText() const { return frm->StatusBar.Panels("p1")->Text(); }

  // --- the tree ---
  ui::Node* Discipline(int d) { return tvw->Nodes()(DisciplineKey(std::to_string(d))); }
  // An area node by name, expanding the tree down to the areas.
  ui::Node* Area(const std::string& name) {
    for (int pass = 0; pass < 3; ++pass)
      for (int i = 1; i <= tvw->Nodes().Count(); ++i) {
        ui::Node* n = tvw->Nodes().Item(i);
        if (IsAreaNode(n)) {
          int32_t d = -1, a = -1;
          std::string areaName, description;
          GetAreaNodeData(n, d, a, areaName, description);
          if (areaName == name) return n;
        } else if (!IsModelNode(n) && n->Children() > 0) {
          n->SetExpanded(true);
        }
      }
    return nullptr;
  }
  ui::Node* Model(const std::string& number) {
    for (int i = 1; i <= tvw->Nodes().Count(); ++i) {
      ui::Node* n = tvw->Nodes().Item(i);
      if (IsModelNode(n) && (n->Text() == number || n->Text().rfind(number + " ", 0) == 0)) return n;
    }
    return nullptr;
  }
  // Checks an area (and with it every model below it once expanded) the way the user does.
  void Tick(ui::Node* n) {
    ASSERT_NE(n, nullptr);
    n->SetChecked(true);
    NodeCheck(*n);
  }
  void TickArea(const std::string& name) { Tick(Area(name)); }
  // Expands what is checked down to the models, as the check run does first.
  void ExpandChecked() { NodeExpandAllSelected("", *tvw, "model", 0, "Check" + demo->projectNo, false); }
  void TickModels(const std::string& area, const std::vector<std::string>& numbers) {
    ui::Node* a = Area(area);
    ASSERT_NE(a, nullptr);
    a->SetExpanded(true);
    for (const std::string& m : numbers) Tick(Model(m));
  }

  // --- the demo's files ---
  const test::DemoModel& M(const std::string& number) const {
    for (const auto& m : models)
      if (m.number == number) return m;
    throw std::runtime_error("no model " + number);
  }
  // Sets a file's modification time `secondsAgo` seconds back.
  static void Age(const sfs::path& file, int secondsAgo) {
    sfs::last_write_time(file, sfs::file_time_type::clock::now() - std::chrono::seconds(secondsAgo));
  }
  // An envelope newer than its model.
  void MakeUpToDate(const std::string& number) {
    test::WriteFile(M(number).envelope, "old envelope\n");
    Age(M(number).file, 3600);
  }
  static bool Newer(const sfs::path& a, const sfs::path& b) {
    std::error_code e1, e2;
    auto ta = sfs::last_write_time(a, e1), tb = sfs::last_write_time(b, e2);
    return !e1 && !e2 && ta >= tb;
  }
  // A knob of the Envelope Builder stand-in for the job whose log is `logName`.
  static void Knob(const std::string& logName, const std::string& knob, const std::string& value) {
    const sfs::path file = test::SiteDir() / "pds" / "pdsservers.ini";
    sfs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::app) << "[pdbldsrv]\n" << logName << "." << knob << "=" << value << "\n";
  }
  void Sql(const std::string& sql) { test::SchemaQuery(demo->schema, sql); }

  // --- what the run left ---
  std::vector<std::string> LogLines() const { return test::RunLogLines(log); }
  int LogCount(const std::string& text) const {
    int n = 0;
    for (const auto& l : LogLines()) n += l == text;
    return n;
  }
  int LogCountStarting(const std::string& head) const {
    int n = 0;
    for (const auto& l : LogLines()) n += l.rfind(head, 0) == 0;
    return n;
  }
  std::string LogText() const { return test::ReadFile(log); }
  // MicroStation sessions started so far.
  static int Sessions() {
    int n = 0;
    for (const auto& [pid, lines] : ustation::ReadJournals())
      n += !lines.empty() && lines[0].rfind("start\tkeyin", 0) == 0;
    return n;
  }
  // What the run folder holds before the step (the tree's reads leave their folder there).
  void SnapshotRunFolder() {
    for (const auto& e : sfs::directory_iterator(runHost)) before.insert(e.path().filename().string());
  }
  // What the step left in the run folder besides the queue output.
  std::vector<std::string> RunFolderLeftovers() const {
    std::vector<std::string> out;
    for (const auto& e : sfs::directory_iterator(runHost)) {
      const std::string name = e.path().filename().string();
      if (name != "bldrAtJob.Log" && !before.contains(name)) out.push_back(name);
    }
    return out;
  }
  // Processes of this user whose environment names the run folder (the jobs' TEMP).
  std::vector<int> ProcessesInRunFolder() const {
    std::vector<int> pids;
    const std::string mark = fs::ToWindowsPath(runHost) + "\\";
    std::error_code ec;
    for (const auto& e : sfs::directory_iterator("/proc", ec)) {
      const std::string name = e.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos || std::stoi(name) == ::getpid()) continue;
      std::ifstream in(e.path() / "environ", std::ios::binary);
      const std::string env((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (env.find("TEMP=" + mark) != std::string::npos) pids.push_back(std::stoi(name));
    }
    return pids;
  }
  static size_t QueuedRequests() {
    queue::StateLock lock;
    return queue::ReadRequests().size();
  }

  // --- the report ---
  std::string NewReport() {
    report = fs::ToWindowsPath(test::MakeScratchDir("report") / "envelopes.xls");
    ReportCreateNew(report, false);
    return report;
  }
  // The rows below the header of the "Envelope Builder" sheet, cells A to F joined by "|" (empty
  // ones "NULL").
  std::vector<std::string> ReportRows(const std::string& file) const {
    const test::Package p = test::ReadPackage(fs::ToHostPath(file));
    const test::PackageSheet& s = p.Sheet("Envelope Builder");
    std::vector<std::string> rows;
    for (int row = 7;; ++row) {
      std::string line;
      bool any = false;
      for (char c = 'A'; c <= 'F'; ++c) {
        auto it = s.cells.find(std::string(1, c) + std::to_string(row));
        const bool has = it != s.cells.end() && !it->second.text.empty();
        any = any || has;
        line += (c == 'A' ? "" : "|") + (has ? it->second.text : std::string("NULL"));
      }
      if (!any) return rows;
      rows.push_back(line);
    }
  }

  const sitetool::DemoProject* demo = nullptr;
  std::vector<test::DemoModel> models;
  sfs::path runHost, log, optionsFile;
  std::unique_ptr<frmCheck> frm;
  ui::TreeView* tvw = nullptr;
  ui::ProgressBar* bar = nullptr;
  EnvWindow w;
  std::vector<std::string> statusBar, boxes, opened;
  std::vector<int> boxStyles;
  int answer = 6;
  std::unique_ptr<test::ScopedEnv> user;
  std::string report;
  std::set<std::string> before;
};

}  // namespace qm::envtest
