#include "core/ProcessModule.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include <thread>

#include "platform/fs/Path.h"
#include "platform/fs/Site.h"
#include "platform/process/Process.h"
#include "platform/process/ProgramStart.h"
#include "platform/registry/Registry.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Pump.h"
#include "tests/support/PumpUntil.h"
#include "tests/support/TestEnv.h"

namespace fs = std::filesystem;

namespace {

qm::process::Pid Sleeper(const fs::path& program) {
  qm::process::StartInfo info;
  info.program = program;
  info.args = {"--sleep", "30"};
  info.stdio = {qm::process::kNullDevice, qm::process::kNullDevice, qm::process::kNullDevice};
  return qm::process::Start(info);
}

// The real xdg-open in its generic mode, as where no desktop environment runs (a window manager
// alone): no desktop named, a display named (it looks associations up only with one; nothing
// connects to it), no session bus, no browser to fall back on, and only the associations of a folder
// of the test's own.
class GenericDesktop {
 public:
  GenericDesktop() : root_(qm::test::MakeScratchDir("desktop")) {
    for (const char* v : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID",
                          "MATE_DESKTOP_SESSION_ID", "LXQT_SESSION_CONFIG", "DESKTOP", "XDG_MENU_PREFIX",
                          "DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY", "TERMINAL"})
      Set(v, "");
    Set("DISPLAY", ":65000");
    Set("BROWSER", "qm-no-browser");
    Set("XDG_DATA_HOME", (root_ / "data").string());
    Set("XDG_CONFIG_HOME", (root_ / "config").string());
    Set("XDG_DATA_DIRS", (root_ / "system-data").string());
    Set("XDG_CONFIG_DIRS", (root_ / "system-config").string());
  }

  // Makes a viewer that runs `program` with the file the default one for `mimeType`; the program
  // need not exist.
  void SetDefaultViewer(const std::string& mimeType, const fs::path& program) {
    const std::string id = "qm-viewer" + std::to_string(++viewers_) + ".desktop";
    qm::test::WriteFile(root_ / "data/applications" / id, "[Desktop Entry]\nType=Application\nName=Viewer\nExec=" +
                                                              program.string() + " %f\nMimeType=" + mimeType + ";\n");
    defaults_ += mimeType + "=" + id + "\n";
    qm::test::WriteFile(root_ / "config/mimeapps.list", "[Default Applications]\n" + defaults_);
  }

 private:
  void Set(const char* name, const std::string& value) {
    env_.push_back(std::make_unique<qm::test::ScopedEnv>(name, value));
  }
  fs::path root_;
  std::vector<std::unique_ptr<qm::test::ScopedEnv>> env_;
  std::string defaults_;  // the lines of mimeapps.list
  int viewers_ = 0;
};

}  // namespace

TEST(ProcessModule, GetExePIDMatchesTheExeNameWholeAndWithoutCase) {
  auto pid = Sleeper(qm::test::BinDir() / "sleeper");
  int32_t found = qm::GetExePID("SLEEPER.EXE");
  ASSERT_NE(found, 0);
  // Another test may run a sleeper of its own; whatever was found must be one.
  bool isSpr = false;
  for (const auto& e : qm::process::Snapshot())
    if (e.pid == found) isSpr = e.exeName == "sleeper.exe";
  EXPECT_TRUE(isSpr);
  EXPECT_EQ(qm::GetExePID("sleeper"), 0);
  EXPECT_EQ(qm::GetParentPID(pid), qm::process::OwnPid());
  EXPECT_TRUE(qm::KillProcess(pid, 0));
  EXPECT_FALSE(qm::IsProcessExists(pid));
}

TEST(ProcessModule, KillAppWithOrphansOnlyLeavesAProcessWhoseParentLives) {
  // A name of our own, so that parallel tests cannot interfere.
  std::string name = "orph" + std::to_string(::getpid());
  fs::path prog = qm::test::MakeScratchDir("orph") / name;
  fs::copy_file(qm::test::BinDir() / "sleeper", prog);
  auto child = Sleeper(prog);  // parent: this test, alive
  fs::path pidFile = qm::test::TempDir() / (name + ".pid");
  qm::process::StartInfo info;
  info.program = prog;
  info.args = {"--orphan", prog.string(), pidFile.string()};
  qm::test::SetChildSubreaper(false);                         // the orphan goes to init, not to this test
  EXPECT_EQ(qm::process::Wait(qm::process::Start(info)), 0);  // its child is now an orphan
  qm::test::SetChildSubreaper(true);
  int orphan = 0;
  std::ifstream(pidFile) >> orphan;
  ASSERT_GT(orphan, 0);
  EXPECT_EQ(qm::GetParentPID(orphan), 0);

  EXPECT_TRUE(qm::KillApp(name + ".EXE", true));
  EXPECT_FALSE(qm::IsProcessExists(orphan));
  EXPECT_TRUE(qm::IsProcessExists(child));
  EXPECT_TRUE(qm::KillApp(name + ".exe", false));
  EXPECT_FALSE(qm::IsProcessExists(child));
  EXPECT_FALSE(qm::KillApp(name + ".exe", false));  // nothing left to end
}

TEST(ProcessModule, KillAppByNameLeavesTheProcessesOfOtherSitesAndOfNone) {
  const std::string name = "named" + std::to_string(::getpid());
  const fs::path prog = qm::test::MakeScratchDir("named") / name;
  fs::copy_file(qm::test::BinDir() / "sleeper", prog);
  // Each started by a program that ends at once, so none is a child this test started.
  auto startVia = [&](const std::vector<std::string>& env) {
    const fs::path pidFile = qm::test::MakeScratchDir("pid") / "pid";
    qm::process::StartInfo info;
    info.program = prog;
    info.args = {"--orphan", prog.string(), pidFile.string()};
    info.env = env;
    EXPECT_EQ(qm::process::Wait(qm::process::Start(info)), 0);
    int pid = 0;
    std::ifstream(pidFile) >> pid;
    return pid;
  };
  const int foreign = startVia({"QUELLMARK_SITE=" + qm::test::MakeScratchDir("othersite").string()});
  const int none = startVia({"PATH=/usr/bin:/bin"});
  const int ours = startVia({"QUELLMARK_SITE=" + qm::test::SiteDir().string()});
  ASSERT_GT(foreign, 0);
  ASSERT_GT(none, 0);
  ASSERT_GT(ours, 0);
  EXPECT_EQ(qm::GetExePID(name + ".exe"), ours);
  EXPECT_FALSE(qm::IsProcessExists(foreign));
  EXPECT_FALSE(qm::KillProcess(foreign, 0));
  EXPECT_TRUE(qm::KillApp(name + ".exe", false));
  EXPECT_FALSE(qm::IsProcessExists(ours));
  EXPECT_EQ(qm::GetExePID(name + ".exe"), 0);
  EXPECT_FALSE(qm::KillApp(name + ".exe", true));  // nothing of this site left to end
  for (int pid : {foreign, none}) {
    EXPECT_TRUE(qm::process::Exists(pid)) << "a process of another site or of none was ended";
    ::kill(pid, SIGKILL);
  }
  for (int pid : {foreign, none, ours}) ::waitpid(pid, nullptr, 0);  // adopted by this test program
}

// A child reads as having no site while it starts (before its exec its environment is this program's
// from before a site was set) and whenever it clears its environment: it stays of the site it was
// started for.
TEST(ProcessModule, AChildIsOfTheSiteItWasStartedForWhateverItsEnvironmentReads) {
  const std::string name = "bare" + std::to_string(::getpid());
  const fs::path prog = qm::test::MakeScratchDir("bare") / name;
  fs::copy_file(qm::test::BinDir() / "sleeper", prog);
  struct Case {
    std::string site;
    bool ours;
  } cases[] = {{qm::test::SiteDir().string(), true}, {qm::test::MakeScratchDir("elsewhere").string(), false}};
  for (const Case& c : cases) {
    qm::process::StartInfo info;
    info.program = "/usr/bin/env";
    info.args = {"-i", prog.string(), "--sleep", "30"};
    info.env = std::vector<std::string>{"QUELLMARK_SITE=" + c.site};
    info.stdio = {qm::process::kNullDevice, qm::process::kNullDevice, qm::process::kNullDevice};
    const auto pid = qm::process::Start(info);
    // The sleeper has replaced env once its name shows.
    auto comm = [pid] {
      std::string text;
      std::getline(std::ifstream("/proc/" + std::to_string(pid) + "/comm"), text);
      return text;
    };
    for (int i = 0; i < 1000 && comm() != name; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(qm::IsProcessExists(pid), c.ours) << c.site;
    EXPECT_EQ(qm::GetExePID(name + ".exe"), c.ours ? pid : 0) << c.site;
    EXPECT_TRUE(qm::KillProcess(pid, 0)) << "a child of this program is always ended by its id";
  }
}

TEST(ProcessModule, KillProcessOfNoProcessIsFalse) {
  EXPECT_FALSE(qm::KillProcess(0, 0));
  EXPECT_FALSE(qm::KillProcess(-5, 0));
  EXPECT_FALSE(qm::KillProcess(0x7ffffff0, 0));
  EXPECT_FALSE(qm::IsProcessExists(0x7ffffff0));
  EXPECT_EQ(qm::GetParentPID(0x7ffffff0), 0);
}

TEST(ProcessModule, KillProcessOfTheOwnProcessEndsItWithTheCode) {
  EXPECT_EXIT(qm::KillProcess(qm::process::OwnPid(), 3), testing::ExitedWithCode(3), "");
}

TEST(ProcessModule, ShellExecRaisesTheShellsTexts) {
  int32_t result = 0;
  try {
    qm::ShellExec("Open", "C:\\no\\such\\manual.pdf", "", "", result);
    FAIL() << "no error";
  } catch (const qm::Error& e) {
    EXPECT_EQ(e.Number(), 1);
    EXPECT_EQ(e.Source(), "");
    EXPECT_EQ(e.Description(), "File: '%0%' not found|||C:\\no\\such\\manual.pdf");
  }
  EXPECT_EQ(result, 2);
  struct Case {
    int32_t code;
    std::string text;
  } cases[] = {{3, "Path: '%0%' not found|||D:\\dir"},
               {5, "Access denied"},
               {27, "Incomplete or invalid file association"},
               {0, "Unknown error"},
               {17, "Unknown error"}};
  for (const auto& c : cases) {
    qm::process::SetShellHandler([&](const qm::process::ShellRequest&) { return c.code; });
    try {
      qm::ShellExec("Open", "x.log", "", "D:\\dir", result);
      ADD_FAILURE() << c.code;
    } catch (const qm::Error& e) {
      EXPECT_EQ(e.Description(), c.text);
    }
    EXPECT_EQ(result, c.code);
  }
  // No program for the file: the file is named, and what to install is said.
  qm::process::SetShellHandler([](const qm::process::ShellRequest&) { return 31; });
  for (bool opener : {true, false}) {
    SCOPED_TRACE(opener ? "with an opener" : "without an opener");
    const std::filesystem::path bin = qm::test::MakeScratchDir("bin");
    if (opener) {
      qm::test::WriteFile(bin / "xdg-open", "#!/bin/sh\nexit 0\n");
      std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
    }
    qm::test::ScopedEnv path("PATH", bin.string());
    try {
      qm::ShellExec("Open", "C:\\Help\\Quellmark [en].pdf", "", "", result);
      ADD_FAILURE() << "no error";
    } catch (const qm::Error& e) {
      const std::string text = e.Description();
      EXPECT_EQ(text.rfind("No association for file extension", 0), 0u) << text;
      EXPECT_NE(text.find("C:\\Help\\Quellmark [en].pdf"), std::string::npos) << text;
      EXPECT_NE(text.find("Install"), std::string::npos) << text;
      EXPECT_EQ(text.find("xdg-utils") != std::string::npos, !opener) << text;
    }
  }
  qm::process::SetShellHandler([](const qm::process::ShellRequest&) { return 42; });
  EXPECT_NO_THROW(qm::ShellExec("Open", "x.log", "", "", result));
  EXPECT_EQ(result, 42);
  qm::process::SetShellHandler({});
}

// Where no desktop environment runs, xdg-open runs the default program in the foreground and answers
// when the user has closed it. What the viewer ends with is no failure to open; no program for the
// file's type, or one whose executable is missing, is told with the file named, at once or later.
// The cases run side by side, one file type each.
TEST(ProcessModule, ShellExecWithTheDesktopsOpenerTellsOnlyFailuresToOpen) {
  ASSERT_FALSE(qm::process::FindInPath("xdg-open").empty()) << "scripts/setup-deps installs xdg-utils";
  int argc = 0;
  QCoreApplication app(argc, nullptr);
  struct CheckTime {
    int saved = qm::process::gShellOpenCheckMs;
    ~CheckTime() { qm::process::gShellOpenCheckMs = saved; }
  } checkTime;
  qm::process::gShellOpenCheckMs = 300;
  const fs::path dir = qm::test::MakeScratchDir("shellopen");
  const fs::path viewer = dir / "viewer";
  // Notes its opener (its parent), stays open past the shell's check, ends with the code it is given.
  qm::test::WriteFile(viewer, "#!/bin/sh\necho $PPID > \"$VIEWER_OPENER\"\nsleep 0.6\nexit $VIEWER_CODE\n");
  fs::permissions(viewer, fs::perms::owner_all);
  GenericDesktop desktop;
  desktop.SetDefaultViewer("text/html", viewer);
  desktop.SetDefaultViewer("text/plain", dir / "gone" / "viewer");
  struct Case {
    const char* name;
    std::string viewerCode;  // "" where no viewer runs
    const char* extension;
    std::string content;  // of the file: its type
    fs::path file = {};
    std::vector<std::string> told = {};
  } cases[] = {{"viewer ends with 0", "0", ".htm", "<html><body><p>clashes</p></body></html>\n"},
               {"viewer ends with 1", "1", ".htm", "<html><body><p>clashes</p></body></html>\n"},
               {"viewer ends with 2", "2", ".htm", "<html><body><p>clashes</p></body></html>\n"},
               {"executable missing", "", ".txt", "clashes\n"},
               {"no program for the type", "", ".pdf", "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj\n<< >>\nendobj\n"}};
  int n = 0;
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.file = dir / ("report" + std::to_string(++n) + c.extension);
    qm::test::WriteFile(c.file, c.content);
    qm::test::ScopedEnv code("VIEWER_CODE", c.viewerCode);
    qm::test::ScopedEnv opener("VIEWER_OPENER", (dir / ("opener" + c.viewerCode)).string());
    int32_t result = 0;
    try {
      qm::ShellExec("Open", qm::fs::ToWindowsPath(c.file), "", "", result,
                    [&c](const qm::Error& e) { c.told.push_back(e.Description()); });
      EXPECT_EQ(result, 42);
    } catch (const qm::Error& e) {
      c.told.push_back(e.Description());
    }
  }
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.viewerCode.empty()) {
      ASSERT_TRUE(qm::test::PumpEventsUntil([&] { return !c.told.empty(); }, 30000));
      continue;
    }
    const fs::path openerFile = dir / ("opener" + c.viewerCode);
    ASSERT_TRUE(qm::test::PumpEventsUntil([&] { return fs::exists(openerFile) && !qm::test::ReadFile(openerFile).empty(); }, 30000))
        << "the viewer ran";
    const auto opener = static_cast<qm::process::Pid>(std::stol(qm::test::ReadFile(openerFile)));
    ASSERT_TRUE(qm::test::PumpEventsUntil([&] { return !qm::process::Exists(opener); }, 30000)) << "the opener ended";
  }
  qm::test::PumpEventsUntil([] { return false; }, 1000);  // the watch has seen every opener end
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.viewerCode.empty())
      EXPECT_EQ(c.told, std::vector<std::string>{"No association for file extension: '%0%'. Install a program that "
                                                 "opens such files and make it the default one (xdg-mime default)|||" +
                                                 qm::fs::ToWindowsPath(c.file)});
    else EXPECT_TRUE(c.told.empty()) << c.told.front();
  }
}

// At the program's start the site's machine PATH goes in front of the user's, joined by ";". The
// real opener in its generic mode hands the file to the default viewer named by its bare name in the
// user's first PATH folder, and that viewer reads its PATH as the system does; a default program the
// opener cannot run (its interpreter is missing) is told, with the file named.
TEST(ProcessModule, ShellExecFindsTheDefaultViewerInTheUsersFirstPathFolderBehindTheMachinePath) {
  ASSERT_FALSE(qm::process::FindInPath("xdg-open").empty()) << "scripts/setup-deps installs xdg-utils";
  int argc = 0;
  QCoreApplication app(argc, nullptr);
  namespace reg = qm::registry;
  ASSERT_EQ(reg::CreateKey(reg::kLocalMachine, qm::process::kMachineEnvironmentKey, ""), reg::Status::kOk);
  ASSERT_EQ(reg::SetValue(reg::kLocalMachine, qm::process::kMachineEnvironmentKey, "",
                          reg::SzValue("Path", "C:\\Varizevero\\Queue\\bin;C:\\PDS\\bin")),
            reg::Status::kOk);
  const fs::path dir = qm::test::MakeScratchDir("firstpath");
  const fs::path first = dir / "bin";
  fs::create_directories(first);
  const std::string userPath = first.string() + ":/usr/local/bin:/usr/bin:/bin";
  qm::test::ScopedEnv path("PATH", userPath);
  qm::process::FillWindowsEnvironment();
  ASSERT_EQ(std::string(std::getenv("PATH")), "C:\\Varizevero\\Queue\\bin;C:\\PDS\\bin;" + userPath);
  // The viewer notes its PATH and its arguments.
  qm::test::WriteFile(first / "qmviewer",
                      "#!/bin/sh\nprintf '%s\\n' \"$PATH\" \"$@\" > \"$VIEWER_RECORD.part\"\n"
                      "mv \"$VIEWER_RECORD.part\" \"$VIEWER_RECORD\"\n");
  qm::test::WriteFile(first / "qmbroken", "#!/nonexistent/interpreter\n");
  for (const char* name : {"qmviewer", "qmbroken"}) fs::permissions(first / name, fs::perms::owner_all);
  GenericDesktop desktop;
  desktop.SetDefaultViewer("application/pdf", "qmviewer");
  desktop.SetDefaultViewer("text/html", "qmbroken");
  const fs::path record = dir / "record";
  qm::test::ScopedEnv recordVar("VIEWER_RECORD", record.string());
  const fs::path pdf = dir / "report.pdf", html = dir / "report.htm";
  qm::test::WriteFile(pdf, "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj\n<< >>\nendobj\n");
  qm::test::WriteFile(html, "<html><body><p>clashes</p></body></html>\n");
  std::vector<std::string> told;
  auto open = [&told](const fs::path& file) {
    int32_t result = 0;
    try {
      qm::ShellExec("Open", qm::fs::ToWindowsPath(file), "", "", result,
                    [&told](const qm::Error& e) { told.push_back(e.Description()); });
    } catch (const qm::Error& e) {
      told.push_back(e.Description());
    }
  };
  open(pdf);
  const std::string c = qm::site::DriveFolder('C').string();
  if (qm::test::PumpEventsUntil([&] { return fs::exists(record); }, 30000))
    EXPECT_EQ(qm::test::ReadFile(record),
              c + "/Varizevero/Queue/bin:" + c + "/PDS/bin:" + userPath + "\n" + pdf.string() + "\n");
  else ADD_FAILURE() << "the viewer did not run" << (told.empty() ? "" : ": " + told.front());
  open(html);
  ASSERT_TRUE(qm::test::PumpEventsUntil([&] { return !told.empty(); }, 30000)) << "nothing was told";
  EXPECT_EQ(told, std::vector<std::string>{"No association for file extension: '%0%'. Install a program that opens "
                                           "such files and make it the default one (xdg-mime default)|||" +
                                           qm::fs::ToWindowsPath(html)});
}

TEST(ProcessModule, DoEventsIfInputPumpsOnlyWithInput) {
  int pumped = 0;
  bool input = false;
  qm::SetPumpHandler([&] { ++pumped; }, [&] { return input; });
  qm::DoEventsIfInput();
  EXPECT_EQ(pumped, 0);
  input = true;
  qm::DoEventsIfInput();
  EXPECT_EQ(pumped, 1);
  qm::SetPumpHandler({});
  auto t0 = std::chrono::steady_clock::now();
  qm::SleepA(30);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(30));
}
