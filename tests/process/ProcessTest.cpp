#include "platform/process/Process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/fs/Path.h"
#include "platform/fs/Site.h"
#include "platform/runtime/Error.h"
#include "tests/support/TestEnv.h"

namespace fs = std::filesystem;
using namespace qm::process;

namespace {

// A copy of sleeper under a name no other test uses, so parallel tests cannot see each other's.
fs::path UniqueSpr(const std::string& stem) {
  fs::path p = qm::test::MakeScratchDir("sleeper") / (stem + std::to_string(::getpid()));
  fs::copy_file(qm::test::BinDir() / "sleeper", p);
  fs::permissions(p, fs::perms::owner_all);
  return p;
}

Pid StartSleeper(const fs::path& program) {
  StartInfo info;
  info.program = program;
  info.args = {"--sleep", "30"};
  info.stdio = {kNullDevice, kNullDevice, kNullDevice};
  return Start(info);
}

const Entry* Listed(const std::vector<Entry>& snap, Pid pid) {
  auto it = std::find_if(snap.begin(), snap.end(), [&](const Entry& e) { return e.pid == pid; });
  return it == snap.end() ? nullptr : &*it;
}

}  // namespace

TEST(Process, SnapshotShowsNativeProgramsAsExeWithTheirParent) {
  fs::path prog = UniqueSpr("snap");
  Pid pid = StartSleeper(prog);
  auto snap = Snapshot();
  const Entry* e = Listed(snap, pid);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->exeName, prog.filename().string() + ".exe");
  EXPECT_EQ(e->parent, OwnPid());
  EXPECT_TRUE(Kill(pid, 7));
  int code = 0;
  EXPECT_EQ(Poll(pid, &code), State::Ended);
  EXPECT_EQ(code, 7);  // the exit code given to Kill, as a terminated Windows process reports
  EXPECT_EQ(Listed(Snapshot(), pid), nullptr);
}

TEST(Process, EndedChildrenLeaveTheSnapshotAndKeepTheirExitCode) {
  StartInfo info;
  info.program = qm::test::BinDir() / "sleeper";
  info.args = {"--exit", "3"};
  info.stdio = {kNullDevice, kNullDevice, kNullDevice};
  Pid pid = Start(info);
  EXPECT_EQ(Wait(pid), 3);
  EXPECT_EQ(Listed(Snapshot(), pid), nullptr);
  int code = -1;
  EXPECT_EQ(Poll(pid, &code), State::Ended);
  EXPECT_EQ(code, 3);
  EXPECT_EQ(Poll(1, &code), State::Unknown);  // not ours
}

TEST(Process, WaitForEndReturnsWhenTheChildEndsAndLeavesItsCodeToPoll) {
  StartInfo info;
  info.program = qm::test::BinDir() / "sleeper";
  info.args = {"--exit", "4"};
  info.stdio = {kNullDevice, kNullDevice, kNullDevice};
  Pid pid = Start(info);
  EXPECT_TRUE(WaitForEnd(pid, 20000));
  int code = -1;
  EXPECT_EQ(Poll(pid, &code), State::Ended);
  EXPECT_EQ(code, 4);
  EXPECT_TRUE(WaitForEnd(pid, 20000));  // reaped: still ended

  Pid sleeper = StartSleeper(UniqueSpr("waitend"));
  EXPECT_FALSE(WaitForEnd(sleeper, 10));
  EXPECT_EQ(Poll(sleeper), State::Running);
  EXPECT_TRUE(Kill(sleeper, 9));
  EXPECT_TRUE(WaitForEnd(sleeper, 20000));
}

TEST(Process, WaitGivesTheExitCodeWhenAnotherThreadReapedTheChild) {
  std::atomic<bool> done{false};
  std::thread lister([&] {
    while (!done) Snapshot();
  });
  StartInfo info;
  info.program = qm::test::BinDir() / "sleeper";
  info.args = {"--exit", "5"};
  info.stdio = {kNullDevice, kNullDevice, kNullDevice};
  int lost = 0;
  for (int i = 0; i < 200; ++i)
    if (Wait(Start(info)) != 5) ++lost;
  done = true;
  lister.join();
  EXPECT_EQ(lost, 0);
}

TEST(Process, AChildThatEndsIsReapedWithoutBeingAskedAndKeepsItsCode) {
  StartInfo info;
  info.program = qm::test::BinDir() / "sleeper";
  info.args = {"--exit", "6"};
  info.stdio = {kNullDevice, kNullDevice, kNullDevice};
  const Pid pid = Start(info);
  // No Poll, Wait or Start meanwhile: an unreaped child would stay in /proc as a zombie.
  bool gone = false;
  for (int waited = 0; !gone && waited < 10000; waited += 10) {
    gone = !fs::exists("/proc/" + std::to_string(pid));
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone) << "the ended child stays a zombie";
  int code = -1;
  EXPECT_EQ(Poll(pid, &code), State::Ended);
  EXPECT_EQ(code, 6);
  EXPECT_FALSE(Kill(pid, 0));  // reaped: its id may be another process's by now
}

TEST(Process, ReportedChildrenAreForgottenAfterAWhile) {
  StartInfo info;
  info.program = qm::test::BinDir() / "sleeper";
  info.args = {"--exit", "2"};
  info.stdio = {kNullDevice, kNullDevice, kNullDevice};
  std::vector<Pid> pids;
  for (int i = 0; i < 100; ++i) {
    pids.push_back(Start(info));
    EXPECT_EQ(Wait(pids.back()), 2);
  }
  int code = -1;
  EXPECT_EQ(Poll(pids.back(), &code), State::Ended);  // a recent one is still known
  EXPECT_EQ(code, 2);
  EXPECT_EQ(Poll(pids.front(), &code), State::Unknown);
  EXPECT_EQ(Wait(pids.front()), -1);
}

TEST(Process, KillRefusesWhatIsNoLiveProcess) {
  EXPECT_FALSE(Kill(0, 0));   // would address our process group
  EXPECT_FALSE(Kill(-1, 0));  // would address every process
  StartInfo info;
  info.program = qm::test::BinDir() / "sleeper";
  info.args = {"--exit", "0"};
  info.stdio = {kNullDevice, kNullDevice, kNullDevice};
  Pid pid = Start(info);
  Wait(pid);
  EXPECT_FALSE(Kill(pid, 0));
}

TEST(Process, OnlyProcessesOfThisSiteAreListedAndEnded) {
  const fs::path own = qm::test::SiteDir();
  fs::create_directories(own);
  const fs::path other = qm::test::MakeScratchDir("othersite");
  const fs::path link = qm::test::MakeScratchDir("links") / "site";
  fs::create_directory_symlink(own, link);
  struct Case {
    const char* what;
    std::vector<std::string> env;
    bool ours;
  } cases[] = {
      {"this site", {"QUELLMARK_SITE=" + own.string()}, true},
      {"this site, trailing separator", {"QUELLMARK_SITE=" + own.string() + "/"}, true},
      {"this site through a link", {"QUELLMARK_SITE=" + link.string()}, true},
      {"another site", {"QUELLMARK_SITE=" + other.string()}, false},
      {"no site", {"PATH=/usr/bin:/bin"}, false},
  };
  const fs::path prog = UniqueSpr("site");
  const fs::path pidFile = qm::test::TempDir() / "site-sleeper.pid";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Started by a program that ends at once: no child this test started, so only its site counts.
    fs::remove(pidFile);
    StartInfo info;
    info.program = prog;
    info.args = {"--orphan", prog.string(), pidFile.string()};
    info.env = c.env;
    ASSERT_EQ(Wait(Start(info)), 0);
    int pid = 0;
    std::ifstream(pidFile) >> pid;
    ASSERT_GT(pid, 0);
    EXPECT_EQ(Listed(Snapshot(), pid) != nullptr, c.ours);
    EXPECT_EQ(IsOfThisSite(pid), c.ours);
    EXPECT_TRUE(Exists(pid));
    EXPECT_EQ(Kill(pid, 0), c.ours);
    EXPECT_EQ(Exists(pid), !c.ours);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);  // adopted by this test program, a subreaper
  }
}

TEST(Process, StartedProgramsCarryTheSiteTheyWouldUseAsAnAbsolutePath) {
  const std::string cwd = fs::current_path().string();
  struct Case {
    std::vector<std::string> env;
    std::string mark;  // "" = none
  } cases[] = {
      {{"A=1", "QUELLMARK_SITE=/s/a", "B=2"}, "/s/a"},
      {{"QUELLMARK_SITE=rel/site"}, cwd + "/rel/site"},
      {{"QUELLMARK_SITE=", "XDG_DATA_HOME=/d", "HOME=/h"}, "/d/quellmark/site"},
      {{"HOME=/h"}, "/h/.local/share/quellmark/site"},
      {{"PATH=/bin"}, ""},  // no site can be named
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env.front());
    const std::vector<std::string> out = WithSiteMark(c.env);
    std::vector<std::string> marks, rest;
    for (const std::string& e : out) (e.rfind("QUELLMARK_SITE=", 0) == 0 ? marks : rest).push_back(e);
    EXPECT_EQ(marks, c.mark.empty() ? std::vector<std::string>{} : std::vector<std::string>{"QUELLMARK_SITE=" + c.mark});
    std::vector<std::string> kept;
    for (const std::string& e : c.env)
      if (e.rfind("QUELLMARK_SITE=", 0) != 0) kept.push_back(e);
    EXPECT_EQ(rest, kept);
  }
  // Start marks what it starts, with an environment given or with ours.
  for (bool given : {true, false}) {
    SCOPED_TRACE(given ? "environment given" : "our environment");
    StartInfo info;
    info.program = qm::test::BinDir() / "sleeper";
    info.args = {"--sleep", "30"};
    info.stdio = {kNullDevice, kNullDevice, kNullDevice};
    if (given) info.env = std::vector<std::string>{"HOME=" + qm::test::HomeDir().string()};
    const Pid pid = Start(info);
    // Until the program runs (exec), the new process still shows our environment.
    std::string mark;
    for (int waited = 0; mark.empty() && waited < 5000; waited += 10) {
      std::ifstream f("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
      std::string entry;
      while (std::getline(f, entry, '\0'))
        if (entry.rfind("QUELLMARK_SITE=", 0) == 0) mark = entry.substr(15);
      if (mark.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(mark, given ? (qm::test::HomeDir() / ".local/share/quellmark/site").string()
                          : qm::test::SiteDir().string());
    EXPECT_EQ(IsOfThisSite(pid), !given);
    EXPECT_TRUE(Kill(pid, 0));  // a child of ours, whatever its site
  }
}

// PATH may carry the machine's Windows entries in front, joined by ";". Every program started gets
// a list it reads as the system does: host folders only, ":" between them, the user's in their
// order; the own lookup finds what they find.
TEST(Process, StartedProgramsGetAPathOfHostFoldersOnly) {
  const std::string c = qm::site::DriveFolder('C').string(), d = qm::site::DriveFolder('D').string();
  struct Case {
    std::string machine, path, expected;  // the machine's entries in front of PATH
  } cases[] = {
      {"C:\\Varizevero\\Queue\\bin;D:\\pds\\", "C:\\Varizevero\\Queue\\bin;D:\\pds\\;/first:/usr/bin:/bin",
       c + "/Varizevero/Queue/bin:" + d + "/pds:/first:/usr/bin:/bin"},
      // Relative folders (Windows ones too) and repeats are left out.
      {"%SystemRoot%\\system32;C:\\PDS\\bin", "%SystemRoot%\\system32;C:\\PDS\\bin;/first::.:bin:/usr/bin/:/first:" + c + "/PDS/bin",
       c + "/PDS/bin:/first:/usr/bin"},
      // Only the machine's entries are read the Windows way.
      {"C:\\PDS\\bin", "C:\\PDS\\bin;/opt/a;b\\c:/usr/bin", c + "/PDS/bin:/opt/a;b\\c:/usr/bin"},
      // A machine entry that starts with "/" is a host list.
      {"/opt/m:/opt/n;C:\\PDS\\bin", "/opt/m:/opt/n;C:\\PDS\\bin;/usr/bin", "/opt/m:/opt/n:" + c + "/PDS/bin:/usr/bin"},
      {"", "C:\\PDS\\bin;/usr/bin", ""},
      {"C:\\PDS\\bin", "/usr/bin:/bin", "/usr/bin:/bin"},
      {"", "", ""},
  };
  const fs::path dir = qm::test::MakeScratchDir("hostpath");
  for (const Case& k : cases) {
    SCOPED_TRACE(k.path);
    for (bool given : {true, false}) {
      const fs::path out = dir / "path.txt";
      std::FILE* f = std::fopen(out.c_str(), "w");
      ASSERT_NE(f, nullptr);
      qm::test::ScopedEnv path("PATH", k.path);
      qm::test::ScopedEnv machine(kMachinePathVariable, k.machine);
      StartInfo info;
      info.program = "/usr/bin/printenv";
      info.args = {"PATH", kMachinePathVariable};
      info.stdio = {kNullDevice, fileno(f), kNullDevice};
      if (given) info.env = std::vector<std::string>{"PATH=" + k.path, std::string(kMachinePathVariable) + "=" + k.machine};
      Wait(Start(info));
      std::fclose(f);
      EXPECT_EQ(qm::test::ReadFile(out), k.expected + "\n") << (given ? "environment given" : "our environment");
    }
  }
  // The lookup searches the machine's folders as the programs do, and takes only files.
  const fs::path machine = qm::site::DriveFolder('C') / "Tools";
  fs::create_directories(machine / "qmtool");
  qm::test::WriteFile(machine / "qmtool2", "#!/bin/sh\n");
  fs::permissions(machine / "qmtool2", fs::perms::owner_all);
  fs::create_directories(dir / "first");
  qm::test::WriteFile(dir / "first/qmtool", "#!/bin/sh\n");
  fs::permissions(dir / "first/qmtool", fs::perms::owner_all);
  qm::test::ScopedEnv path("PATH", "C:\\TOOLS;" + (dir / "first").string() + ":/usr/bin");
  qm::test::ScopedEnv machinePath(kMachinePathVariable, "C:\\TOOLS");
  EXPECT_EQ(FindInPath("qmtool2"), machine / "qmtool2");
  EXPECT_EQ(FindInPath("qmtool"), dir / "first/qmtool");
  EXPECT_EQ(FindInPath("nothere"), fs::path());
}

// The ways a program is started: plain, bound to its starter, and bound with its whole process group
// (through a guard that leads the group).
struct StartWay {
  bool dieWithParent, newProcessGroup;
};
constexpr StartWay kStartWays[] = {{false, false}, {true, false}, {true, true}};

TEST(Process, StartReportsAMissingProgram) {
  for (const auto [dieWithParent, group] : kStartWays) {
    SCOPED_TRACE(std::to_string(dieWithParent) + std::to_string(group));
    StartInfo info;
    info.program = qm::test::TempDir() / "no-such-program";
    info.dieWithParent = dieWithParent;
    info.newProcessGroup = group;
    try {
      Start(info);
      ADD_FAILURE() << "started a missing program";
    } catch (const qm::Error& e) {
      EXPECT_EQ(e.Number(), 53);
    }
    info.program = qm::test::TempDir();  // a folder
    EXPECT_THROW(Start(info), qm::Error);
    info.program = qm::test::BinDir() / "sleeper";
    info.workDir = qm::test::TempDir() / "no-such-folder";
    EXPECT_THROW(Start(info), qm::Error);
  }
}

TEST(Process, StartPassesRedirectedHandlesAndWorkFolder) {
  for (const auto [dieWithParent, group] : kStartWays) {
    SCOPED_TRACE(std::to_string(dieWithParent) + std::to_string(group));
    fs::path dir = qm::test::MakeScratchDir("start");
    fs::path outFile = dir / "out.txt";
    std::FILE* f = std::fopen(outFile.c_str(), "w");
    StartInfo info;
    info.program = qm::test::BinDir() / "printargv";
    info.args = {"a b", "\"q\""};
    info.stdio = {kNullDevice, fileno(f), fileno(f)};
    info.workDir = dir;
    info.dieWithParent = dieWithParent;
    info.newProcessGroup = group;
    EXPECT_EQ(Wait(Start(info)), 0);
    std::fclose(f);
    EXPECT_EQ(qm::test::ReadFile(outFile), "[a b]\n[\"q\"]\n");
    // The exit code comes through as the program gave it.
    info.program = qm::test::BinDir() / "sleeper";
    info.args = {"--exit", "7"};
    info.stdio = {kNullDevice, kNullDevice, kNullDevice};
    EXPECT_EQ(Wait(Start(info)), 7);
  }
}

// A forked child stands for the program: it starts two sleepers, one to die with it and one not,
// and ends the way the case says. Only the second outlives it.
TEST(Process, AProgramStartedToDieWithItsStarterEndsHoweverTheStarterEnds) {
  constexpr int kGoneLimitMs = 5000;
  auto alive = [](Pid pid) { return Listed(Snapshot(), pid) != nullptr; };
  for (const std::string way : {"killed", "exits", "aborts"}) {
    SCOPED_TRACE(way);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(fds[0]);
      StartInfo info;
      info.program = qm::test::BinDir() / "sleeper";
      info.args = {"--sleep", "30"};
      info.stdio = {kNullDevice, kNullDevice, kNullDevice};
      info.dieWithParent = true;
      const Pid tool = Start(info);
      info.dieWithParent = false;
      const Pid other = Start(info);
      const Pid both[2] = {tool, other};
      if (::write(fds[1], both, sizeof both) != sizeof both) ::_exit(2);
      if (way == "exits") ::_exit(0);
      if (way == "aborts") {
        const rlimit none{0, 0};
        ::setrlimit(RLIMIT_CORE, &none);
        std::abort();
      }
      ::pause();
      ::_exit(0);
    }
    ::close(fds[1]);
    Pid both[2] = {0, 0};
    const ssize_t n = ::read(fds[0], both, sizeof both);
    ::close(fds[0]);
    if (way == "killed") ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_EQ(n, static_cast<ssize_t>(sizeof both));
    bool gone = false;
    for (int waited = 0; !gone && waited < kGoneLimitMs; waited += 10) {
      gone = !alive(both[0]);
      if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(gone) << "the tool outlived its starter";
    EXPECT_TRUE(alive(both[1])) << "a program not bound to its starter ended with it";
    ::kill(both[1], SIGKILL);
    if (!gone) ::kill(both[0], SIGKILL);
  }
}

TEST(Process, DefaultShellAnswersMissingFileAndFolder) {
  fs::path dir = qm::test::MakeScratchDir("shell");
  std::string missing = qm::fs::ToWindowsPath(dir / "missing.txt");
  EXPECT_EQ(ShellExecute({"Open", missing, "", ""}), 2);
  qm::test::WriteFile(dir / "x.txt", "x");
  EXPECT_EQ(ShellExecute({"Open", qm::fs::ToWindowsPath(dir / "x.txt"), "", qm::fs::ToWindowsPath(dir / "nowhere")}),
            3);
  EXPECT_EQ(ShellExecute({"Frobnicate", qm::fs::ToWindowsPath(dir / "x.txt"), "", ""}), 31);
}

TEST(Process, DefaultShellOpensDocumentsWithTheDesktopOpenerFromThePath) {
  fs::path dir = qm::test::MakeScratchDir("opener");
  fs::path bin = dir / "bin";
  fs::create_directories(bin);
  const fs::path seen = dir / "seen.txt";
  // A stand-in for the desktop's opener: records its arguments, ends with the code it is given.
  qm::test::WriteFile(bin / "xdg-open", "#!/bin/sh\nprintf '[%s]\\n' \"$@\" > \"$OPENER_SEEN\"\nexit $OPENER_CODE\n");
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  const fs::path doc = dir / "a manual; $(x) & y.pdf";
  qm::test::WriteFile(doc, "%PDF-1.4\n");
  const std::string file = qm::fs::ToWindowsPath(doc);
  qm::test::ScopedEnv seenVar("OPENER_SEEN", seen.string());
  // Without a display no association is looked up: the stand-in's answer counts.
  qm::test::ScopedEnv display("DISPLAY", ""), wayland("WAYLAND_DISPLAY", "");
  struct Case {
    const char* code;
    int32_t expected;
  } cases[] = {{"0", 42}, {"3", 31}, {"4", 31}, {"2", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    qm::test::ScopedEnv path("PATH", bin.string() + ":" + std::getenv("PATH"));
    qm::test::ScopedEnv code("OPENER_CODE", c.code);
    fs::remove(seen);
    EXPECT_EQ(ShellExecute({"Open", file, "", ""}), c.expected);
    EXPECT_EQ(qm::test::ReadFile(seen), "[" + doc.string() + "]\n") << "one argument, never a shell line";
  }
  // No opener on the path at all.
  qm::test::ScopedEnv path("PATH", (dir / "empty").string());
  EXPECT_EQ(ShellExecute({"Open", file, "", ""}), 31);
}

TEST(Process, ShellHandlerSeamRecordsRequests) {
  std::vector<ShellRequest> seen;
  SetShellHandler([&](const ShellRequest& r) {
    seen.push_back(r);
    return 42;
  });
  EXPECT_EQ(ShellExecute({"Open", "C:\\x.log", "", ""}), 42);
  SetShellHandler({});
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].file, "C:\\x.log");
}
