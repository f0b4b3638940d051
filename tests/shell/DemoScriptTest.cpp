#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/INIFileModule.h"
#include "core/UserSettings.h"
#include "platform/fs/Path.h"
#include "platform/process/Process.h"
#include "platform/registry/Registry.h"
#include "tests/support/DemoEdits.h"
#include "tests/support/TestEnv.h"
#include "tests/support/WorkbookPackage.h"

// scripts/demo, the README's run command, on a fresh site with the built programs.
namespace stdfs = std::filesystem;
using namespace qm;

extern char** environ;

namespace {

struct Started {
  process::Pid pid = 0;
  stdfs::path work, temp;
  std::vector<stdfs::path> oldLogs;  // of earlier runs on the same site
};

// This environment without a TEMP of any kind (the program picks its own) and without a display.
std::vector<std::string> WithoutTemp() {
  std::vector<std::string> list;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    if (name == "TEMP" || name == "TMP" || name == "TMPDIR" || name == "XDG_CACHE_HOME" || name == "DISPLAY" ||
        name == "WAYLAND_DISPLAY" || name == "QT_QPA_PLATFORM")
      continue;
    list.push_back(entry);
  }
  return list;
}

std::vector<std::string> Environment(bool display) {
  std::vector<std::string> list = WithoutTemp();
  list.push_back("QM_DEMO_NO_BUILD=1");
  list.push_back("QM_BUILD_DIR=" + qm::test::BinDir().parent_path().string());
  if (display) list.push_back("QT_QPA_PLATFORM=offscreen");
  return list;
}

Started StartDemo(const std::vector<std::string>& args, bool display) {
  Started s;
  s.work = qm::test::MakeScratchDir("demo");
  // Without TEMP the programs take the site's drive T:.
  const auto site = std::find(args.begin(), args.end(), "--site");
  s.temp = (site != args.end() && site + 1 != args.end() ? stdfs::path(*(site + 1)) : s.work / "site") / "drives" / "t";
  std::error_code ec;
  for (const auto& e : stdfs::directory_iterator(s.temp / "Quellmark", ec)) s.oldLogs.push_back(e.path());
  int out = ::open((s.work / "out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  process::StartInfo info;
  info.program = stdfs::path(QM_SOURCE_DIR) / "scripts" / "demo";
  info.args = {"--site", (s.work / "site").string()};
  info.args.insert(info.args.end(), args.begin(), args.end());
  info.env = Environment(display);
  info.workDir = s.work;
  info.stdio = {process::kNullDevice, out, out};
  s.pid = process::Start(info);
  ::close(out);
  return s;
}

std::string LogOf(const Started& s) {
  std::string text;
  std::error_code ec;
  for (const auto& e : stdfs::directory_iterator(s.temp / "Quellmark", ec))
    if (e.path().extension() == ".log" && std::find(s.oldLogs.begin(), s.oldLogs.end(), e.path()) == s.oldLogs.end())
      text += qm::test::ReadFile(e.path());
  return text;
}

// Waits until the approval module of a demo run has started (then ends the run); its log.
std::string LogOnceUp(const Started& s) {
  const std::string up = "Starting Brelwick Quellmark [Approval Module] ...";
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int code = 0;
  bool running = true;
  while (LogOf(s).find(up) == std::string::npos) {
    running = process::Poll(s.pid, &code) == process::State::Running;
    if (!running || std::chrono::steady_clock::now() > until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const std::string log = LogOf(s);
  if (running) {
    process::Kill(s.pid, 0);
    process::Wait(s.pid);
  }
  EXPECT_TRUE(running) << "ended with " << code << ": " << qm::test::ReadFile(s.work / "out.txt");
  EXPECT_NE(log.find(up), std::string::npos) << log;
  return log;
}

// The approval status of the demo project's first clash.
std::string FirstApproval() {
  const auto rows =
      qm::test::SchemaQuery("pd_demo", "SELECT if_approval_status FROM pdtable_132 ORDER BY unique_clash_id LIMIT 1");
  return rows.empty() ? std::string() : rows[0];
}

}  // namespace

TEST(DemoScriptTest, StartsTheApprovalWindowOnAFreshDemoSite) {
  Started s = StartDemo({"--clashes", "30"}, true);
  const std::string log = LogOnceUp(s);
  EXPECT_NE(log.find("Execution mode: 'APPROVE'"), std::string::npos);
  EXPECT_NE(log.find("Control file: '"), std::string::npos);
  EXPECT_NE(log.find("PDS-Project: 'DEMO'"), std::string::npos);
  EXPECT_NE(qm::test::ReadFile(s.work / "out.txt").find("scripts/demo: made a new demo project"), std::string::npos);

  // An approval written back in this session is still there in the next; --fresh makes the project anew.
  const stdfs::path site = s.work / "site";
  qm::test::ScopedEnv siteEnv("QUELLMARK_SITE", site.string());
  const std::string generated = FirstApproval();
  ASSERT_FALSE(generated.empty());
  const std::string approved = generated == "3" ? "2" : "3";
  qm::test::SchemaQuery("pd_demo", "UPDATE pdtable_132 SET if_approval_status = " + approved +
                                       " WHERE unique_clash_id = (SELECT MIN(unique_clash_id) FROM pdtable_132)");
  ASSERT_EQ(FirstApproval(), approved);
  for (bool fresh : {false, true}) {
    SCOPED_TRACE(fresh ? "--fresh" : "kept");
    std::vector<std::string> args = {"--clashes", "30", "--site", site.string()};
    if (fresh) args.push_back("--fresh");
    Started again = StartDemo(args, true);
    EXPECT_NE(LogOnceUp(again).find("PDS-Project: 'DEMO'"), std::string::npos);
    const std::string out = qm::test::ReadFile(again.work / "out.txt");
    EXPECT_NE(out.find(fresh ? "scripts/demo: made a fresh demo project" : "scripts/demo: kept the demo project"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("  control file "), std::string::npos) << out;
    EXPECT_EQ(FirstApproval(), fresh ? generated : approved);
  }
}

TEST(DemoScriptTest, OpensTheDemoProjectsClashesInTheApprovalWindow) {
  // The site made beforehand, with the tip of the day switched off (it would wait for a click).
  const stdfs::path site = qm::test::MakeScratchDir("demosite") / "site";
  {
    qm::test::ScopedEnv siteEnv("QUELLMARK_SITE", site.string());
    process::StartInfo init;
    init.program = qm::test::BinDir() / "qmsite";
    init.args = {"init", site.string()};
    init.stdio = {process::kNullDevice, process::kNullDevice, process::kNullDevice};
    ASSERT_EQ(process::Wait(process::Start(init)), 0);
    ASSERT_TRUE(SaveSetting(kSettingsAppName, "Options", "ShowTipsAtStartup", "0"));
  }
  // The automatic-filter prompt would wait too: the options file says not to show it.
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const stdfs::path configDir =
      (config && *config ? stdfs::path(config) : stdfs::path(std::getenv("HOME")) / ".config") / "Brelwick" /
      "Quellmark";
  stdfs::create_directories(configDir);
  const std::string configIni = fs::ToWindowsPath(configDir / "Config.ini");
  const std::string options = fs::ToWindowsPath(configDir / "demo-options.ini");
  WriteIniValue(options, "AutoFilter", "ShowFilterDialog", "0");
  WriteIniValue(configIni, "Approve", "UserConfigFile", options);
  Started s = StartDemo({"--clashes", "40", "--site", site.string()}, true);
  const std::string loaded = "Project loaded successfully";
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  int code = 0;
  bool running = true;
  while (LogOf(s).find(loaded) == std::string::npos) {
    running = process::Poll(s.pid, &code) == process::State::Running;
    if (!running || std::chrono::steady_clock::now() > until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const std::string log = LogOf(s);
  if (running) process::Kill(s.pid, 0);
  ASSERT_TRUE(running) << "ended with " << code << ": " << qm::test::ReadFile(s.work / "out.txt");
  EXPECT_NE(log.find(loaded), std::string::npos) << log;
  // The project went to the top of the recent list of the user's Config.ini.
  EXPECT_EQ(GetIniValue(configIni, "RecentProjects", "item0", "", true).substr(0, 7), "DEMO|||")
      << qm::test::ReadFile(configDir / "Config.ini");
}

// The text after "  <label>" on a line of the script's output.
std::string OutputValue(const std::string& out, const std::string& label) {
  const size_t at = out.find("\n  " + label);
  if (at == std::string::npos) return "";
  size_t from = out.find_first_not_of(' ', at + 3 + label.size());
  return out.substr(from, out.find('\n', from) - from);
}

// The clash ids with their approval status, as the approval module loads them.
std::vector<std::string> Approvals(const std::string& schema) {
  return qm::test::SchemaQuery(schema,
                               "SELECT unique_clash_id, if_approval_status FROM pdtable_132 ORDER BY unique_clash_id");
}

// The unattended check of the demo project, as a user runs it (no TEMP, TMPDIR or XDG_CACHE_HOME),
// with the options and model list of the user "demo" on the site's drive C:; its exit code.
int RunUnattendedCheck(const std::string& control) {
  process::StartInfo run;
  run.program = qm::test::BinDir() / "Quellmark";
  run.args = {"/mode",
              "check",
              "/batch",
              "/CMD",
              control,
              "/Project",
              "DEMO",
              "/Config",
              "C:\\Users\\demo\\check.ini",
              "/Listfile",
              "C:\\Users\\demo\\models.lst"};
  run.env = WithoutTemp();
  run.stdio = {process::kNullDevice, process::kNullDevice, process::kNullDevice};
  return process::Wait(process::Start(run));
}

TEST(DemoScriptTest, TheSiteOfTheWindowModeRunsTheUnattendedCheckWithNothingMoreInstalled) {
  Started s = StartDemo({"--clashes", "30"}, true);
  LogOnceUp(s);
  const std::string out = qm::test::ReadFile(s.work / "out.txt");
  const stdfs::path site = s.work / "site", user = site / "drives" / "c" / "Users" / "demo";
  stdfs::create_directories(user);
  // What a user chooses, not what is installed: the options and the models to check.
  qm::test::WriteFile(user / "check.ini",
                      "[Check]\r\nMaxJobsCount=4\r\nJobTimeOut=20\r\n[CheckDEMO]\r\nEnvBuilder=1\r\n"
                      "chkForceEnvBuilder=0\r\nIntChecker=1\r\nIntCheckerMode=2\r\n");
  process::StartInfo models;
  models.program = qm::test::BinDir() / "qmsite";
  models.args = {"models", site.string(), OutputValue(out, "schema")};
  const int list = ::open((user / "models.lst").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  models.stdio = {process::kNullDevice, list, process::kNullDevice};
  const process::Pid pid = process::Start(models);
  ::close(list);
  ASSERT_EQ(process::Wait(pid), 0);
  qm::test::ScopedEnv siteEnv("QUELLMARK_SITE", site.string());
  const int code = RunUnattendedCheck(OutputValue(out, "control file"));
  std::string log;
  for (const auto& e : stdfs::directory_iterator(s.temp / "Quellmark"))
    if (e.path().extension() == ".log") log += qm::test::ReadFile(e.path());
  EXPECT_EQ(code, 0) << log;
  EXPECT_NE(log.find("Total interferences = "), std::string::npos) << log;
  EXPECT_EQ(log.find("is not recognized"), std::string::npos) << log;
}

TEST(DemoScriptTest, WithoutDisplayItRunsTheUnattendedCheckToItsEnd) {
  Started s = StartDemo({"--clashes", "60"}, false);
  const int code = process::Wait(s.pid);
  const std::string out = qm::test::ReadFile(s.work / "out.txt");
  EXPECT_NE(out.find("scripts/demo: no display here"), std::string::npos) << out;
  ASSERT_EQ(code, 0) << out;
  const stdfs::path site = s.work / "site", temp = site / "drives" / "t";
  const stdfs::path report = OutputValue(out, "report"), log = OutputValue(out, "run log");
  ASSERT_TRUE(stdfs::is_regular_file(report)) << out;
  ASSERT_TRUE(stdfs::is_regular_file(log)) << out;
  EXPECT_EQ(report.parent_path(), temp / "Quellmark");
  EXPECT_EQ(log.parent_path(), report.parent_path());
  const std::string text = qm::test::ReadFile(log);
  for (const char* line : {"MaxJobsCount: 4", "JobTimeOut: 20", "Processing complete (elapsed time: ",
                           "Begin of 'T:\\DEMO.ilg' file", "Total interferences = ", ".blg' file****"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
  // No job failed: the rows of the empty models are no jobs.
  EXPECT_EQ(text.find("ended \"Not OK\""), std::string::npos) << text.substr(text.find("Processing complete"));
  // Both sheets, a row per model and the complete project's, opened on the first.
  const qm::test::Package p = qm::test::ReadPackage(report);
  ASSERT_EQ(p.sheets.size(), 2u);
  EXPECT_EQ(p.activeTab, 0);
  EXPECT_EQ(p.Sheet("Interference Checker").cells.at("A7").text, "Complete project");
  EXPECT_NE(p.Sheet("Interference Checker").cells.at("D7").text.find("interferences found"), std::string::npos);
  EXPECT_TRUE(p.Sheet("Envelope Builder").cells.contains("C7"));
  // The run folder is gone; TEMP keeps the log folder and the project job's log.
  for (const auto& e : stdfs::directory_iterator(temp))
    EXPECT_TRUE(e.path().filename() == "Quellmark" || e.path().extension() == ".ilg") << e.path();
  const stdfs::path user = site / "drives" / "c" / "Users" / "demo";
  const std::string options = qm::test::ReadFile(user / "check.ini");
  EXPECT_EQ(options.substr(0, 32), "[Check]\r\nMaxJobsCount=4\r\nJobTime");

  // The same command once more finds the same clashes; with one element moved onto another
  // component's box, it adds exactly that clash.
  qm::test::ScopedEnv siteEnv("QUELLMARK_SITE", site.string());
  const std::string schema = "pd_demo";
  const std::vector<std::string> before = Approvals(schema);
  ASSERT_FALSE(before.empty());
  const auto live = qm::test::LiveClashes(schema);
  ASSERT_GT(live.size(), 3u);
  // Every model but the empty ones got its envelope and every live clash was found, the structural
  // models' too.
  const auto& built = p.Sheet("Envelope Builder").cells;
  for (const auto& [cell, value] : built)
    if (value.text == "Not OK") {
      EXPECT_NE(built.at("E" + cell.substr(1)).text.find("' is empty"), std::string::npos) << cell;
    }
  const size_t total = text.find("Total interferences = ");
  ASSERT_NE(total, std::string::npos);
  EXPECT_EQ(std::stoul(text.substr(total + 22)), live.size());
  EXPECT_EQ(before.size(), 60u);  // and no clash the generator did not make
  ASSERT_NE(qm::test::MoveFreeElementOnto(qm::test::DemoModels(schema), live[2].a).first, 0);
  ASSERT_EQ(RunUnattendedCheck(OutputValue(out, "control file")), 0);
  const std::vector<std::string> after = Approvals(schema);
  ASSERT_EQ(after.size(), before.size() + 1) << ::testing::PrintToString(after);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin()));
  EXPECT_EQ(qm::test::ReadFile(user / "check.ini"), options);
}

TEST(DemoScriptTest, TheSiteHoldsEveryStandInQmsiteInitInstallsSystemInformationIncluded) {
  Started s = StartDemo({"--clashes", "5"}, true);
  LogOnceUp(s);
  const stdfs::path site = s.work / "site";
  const stdfs::path plain = qm::test::MakeScratchDir("initsite") / "site";
  process::StartInfo init;
  init.program = qm::test::BinDir() / "qmsite";
  init.args = {"init", plain.string()};
  init.stdio = {process::kNullDevice, process::kNullDevice, process::kNullDevice};
  ASSERT_EQ(process::Wait(process::Start(init)), 0);
  // Every program and folder of drive C and every registry line of a site qmsite init made.
  for (const auto& e : stdfs::recursive_directory_iterator(plain / "drives"))
    EXPECT_TRUE(stdfs::exists(stdfs::symlink_status(site / stdfs::relative(e.path(), plain))))
        << stdfs::relative(e.path(), plain);
  const std::string store = qm::test::ReadFile(site / "registry" / "VM.reg");
  std::string line;
  for (std::istringstream lines(qm::test::ReadFile(plain / "registry" / "VM.reg")); std::getline(lines, line);)
    EXPECT_NE(store.find(line), std::string::npos) << line;
  // Help > About finds the system information program through the registry.
  qm::test::ScopedEnv siteEnv("QUELLMARK_SITE", site.string());
  registry::Value path;
  ASSERT_EQ(
      registry::QueryValue(registry::kLocalMachine, "SOFTWARE\\Microsoft\\Shared Tools\\MSINFO", "", "PATH", path),
      registry::Status::kOk);
  const std::string program = path.data.substr(0, path.data.find('\0'));
  EXPECT_TRUE(stdfs::exists(fs::ToHostPath(program))) << program;
}

TEST(DemoScriptTest, RefusesBadOptions) {
  for (std::vector<std::string> args :
       {std::vector<std::string>{"--clashes", "0"}, {"--clashes", "100001"}, {"--clashes", "many"}, {"--nonsense"}}) {
    Started s = StartDemo(args, true);
    EXPECT_EQ(process::Wait(s.pid), 2);
    EXPECT_FALSE(stdfs::exists(s.work / "site"));
  }
}
