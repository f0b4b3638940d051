// The check launcher: the main program beside it started with "/mode check" and the launcher's
// arguments, or the error box and nothing started.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/FileOperations.h"
#include "launchers/check/CheckLauncher.h"
#include "platform/fs/Path.h"
#include "platform/process/Process.h"
#include "platform/ui/MessageBox.h"
#include "tests/support/TestEnv.h"

namespace qm::checklauncher {
namespace {

namespace sfs = std::filesystem;
using Lines = std::vector<std::string>;

// Puts recorders in place of the message box and of the process start, so tests using Run can
// check what the launcher would show and start without doing either.
class CheckLauncher : public ::testing::Test {
 protected:
  void SetUp() override {
    // The handler captures this fixture, so TearDown has to take it away before the fixture is
    // gone. It answers each box with 1.
    ui::SetMessageBoxHandler([this](const ui::MessageBoxRequest& r) {
      boxes.push_back(r);
      return 1;
    });
  }
  void TearDown() override { ui::SetMessageBoxHandler({}); }
  // Runs the launcher of this folder, recording what it would start.
  int Run(const sfs::path& folder, const Lines& args) {
    // The starter hands back a made-up process id, which the launcher takes as a successful start.
    return RunCheckLauncher(folder, args, [this](const process::StartInfo& info) {
      started.push_back(info);
      return process::Pid(4242);
    });
  }
  // Both lists keep growing over several runs within one test, in the order of the calls.
  std::vector<ui::MessageBoxRequest> boxes;
  std::vector<process::StartInfo> started;
};

TEST(CheckLauncherPath, OneBackslashBeforeTheProgramName) {
  EXPECT_EQ(MainProgramPath("C:\\Tools"), "C:\\Tools\\Quellmark.exe");
  // A drive root already ends in a backslash and gets no second one; the next case shows forward
  // slashes turned into backslashes.
  EXPECT_EQ(MainProgramPath("C:\\"), "C:\\Quellmark.exe");
  EXPECT_EQ(MainProgramPath("\\opt/qm/bin"), "\\opt\\qm\\bin\\Quellmark.exe");
  EXPECT_STREQ(kFileVersion, "5.0.3.7");
  EXPECT_STREQ(kOriginalFileName, "Check.exe");
}

TEST_F(CheckLauncher, WithoutTheMainProgramItShowsTheBoxAndStartsNothing) {
  const sfs::path empty = test::MakeScratchDir("empty");
  EXPECT_EQ(Run(empty, {"/batch"}), 1);
  EXPECT_TRUE(started.empty());
  // Asserted, not just expected, because the lines below index the first box.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].prompt, "Quellmark not found or not correct installed");
  EXPECT_EQ(boxes[0].title, "Brelwick Quellmark");
  EXPECT_EQ(boxes[0].style, 16);
  // A folder of that name is no program either.
  sfs::create_directories(empty / "Quellmark");
  // The folder now has an entry named Quellmark, so a check for mere existence would wrongly
  // accept it.
  EXPECT_EQ(Run(empty, {}), 1);
  EXPECT_TRUE(started.empty());
}

TEST_F(CheckLauncher, TheMainProgramGetsModeCheckAndTheArgumentsUnchangedInASessionOfItsOwn) {
  const sfs::path folder = test::MakeScratchDir("tools");
  // An empty file with the execute bit is enough, since the start is recorded and not carried out.
  test::WriteFile(folder / "Quellmark", "");
  ::chmod((folder / "Quellmark").c_str(), 0755);
  EXPECT_EQ(Run(folder, {}), 0);
  EXPECT_EQ(Run(folder, {"/batch", "/Project", "P 1", "\"q\"", ""}), 0);
  ASSERT_EQ(started.size(), 2u);
  EXPECT_EQ(started[0].program, folder / "Quellmark");
  EXPECT_EQ(started[0].args, (Lines{"/mode", "check"}));
  // The space, the quotes and the empty argument arrive as list entries of their own, with no
  // quoting added and nothing dropped.
  EXPECT_EQ(started[1].args, (Lines{"/mode", "check", "/batch", "/Project", "P 1", "\"q\"", ""}));
  // The launcher ends without waiting, so the program must not be tied to its life.
  EXPECT_TRUE(started[1].newSession);
  EXPECT_FALSE(started[1].dieWithParent);
  EXPECT_EQ(started[1].stdio[1], process::kInherit);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(CheckLauncher, AStartTheSystemRefusesShowsItsDescription) {
  const sfs::path folder = test::MakeScratchDir("noexec");
  test::WriteFile(folder / "Quellmark", "not a program");
  ::chmod((folder / "Quellmark").c_str(), 0755);
  // No starter is passed here, so a real start is tried and the system refuses the file's content.
  // The wording is the system's, hence the loose checks on the prompt.
  EXPECT_EQ(RunCheckLauncher(folder, {}), 1);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_FALSE(boxes[0].prompt.empty());
  EXPECT_NE(boxes[0].prompt, "Quellmark not found or not correct installed");
}

// The built program: a recording program in Quellmark's place gets the arguments, and the launcher
// ends without waiting for it.
TEST(CheckProgram, StartsWhatStandsBesideItAndEndsAtOnce) {
  // The programs are copied, so that the test decides what stands beside Check and can remove it
  // later.
  const sfs::path folder = test::MakeScratchDir("bin");
  sfs::copy_file(test::BinDir() / "Check", folder / "Check");
  sfs::copy_file(test::BinDir() / "printargv", folder / "Quellmark");
  const sfs::path out = folder / "out.txt", err = folder / "err.txt";
  auto run = [&](const Lines& args) {
    // O_TRUNC empties both files at every run, so the output of the first run can't be taken for
    // that of the second.
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600),
              e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    process::StartInfo info;
    info.program = folder / "Check";
    info.args = args;
    info.stdio = {process::kNullDevice, o, e};
    const int code = process::Wait(process::Start(info));
    ::close(o);
    ::close(e);
    return code;
  };
  EXPECT_EQ(run({"/batch", "/Project", "P 1", "say \"hi\""}), 0);
  // One bracketed line per argument shows that "P 1" stayed a single argument.
  const std::string want = "[/mode]\n[check]\n[/batch]\n[/Project]\n[P 1]\n[say \"hi\"]\n";
  // Wait covers the launcher alone, and the recording program may still be writing. The loop polls
  // for up to ten seconds, and the check after it reports any difference.
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       test::ReadFile(out) != want && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(test::ReadFile(out), want);

  // Without it: the message on standard error, exit 1.
  sfs::remove(folder / "Quellmark");
  EXPECT_EQ(run({"/batch"}), 1);
  // Finding the text at position 0 makes this a test of the beginning; more may follow it.
  EXPECT_EQ(test::ReadFile(err).rfind("Check: Quellmark not found or not correct installed\n", 0), 0u)
      << test::ReadFile(err);
  EXPECT_EQ(test::ReadFile(out), "");
}

TEST(CheckProgram, StandsBesideTheMainProgramWhereTheModuleSwitchLooksForIt) {
  EXPECT_TRUE(IsFileExists(fs::ToWindowsPath(test::BinDir()) + "\\Check.exe", kExistsFile));
}

}  // namespace
}  // namespace qm::checklauncher
