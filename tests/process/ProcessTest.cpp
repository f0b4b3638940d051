#include "platform/process/Process.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/fs/Path.h"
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

TEST(Process, StartReportsAMissingProgram) {
  StartInfo info;
  info.program = qm::test::TempDir() / "no-such-program";
  try {
    Start(info);
    FAIL() << "started a missing program";
  } catch (const qm::Error& e) {
    EXPECT_EQ(e.Number(), 53);
  }
}

TEST(Process, StartPassesRedirectedHandlesAndWorkFolder) {
  fs::path dir = qm::test::MakeScratchDir("start");
  fs::path outFile = dir / "out.txt";
  std::FILE* f = std::fopen(outFile.c_str(), "w");
  StartInfo info;
  info.program = qm::test::BinDir() / "printargv";
  info.args = {"a b", "\"q\""};
  info.stdio = {kNullDevice, fileno(f), fileno(f)};
  info.workDir = dir;
  EXPECT_EQ(Wait(Start(info)), 0);
  std::fclose(f);
  EXPECT_EQ(qm::test::ReadFile(outFile), "[a b]\n[\"q\"]\n");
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
