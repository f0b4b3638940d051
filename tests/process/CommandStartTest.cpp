#include "platform/process/CommandStart.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/fs/Path.h"
#include "platform/process/Process.h"
#include "platform/runtime/Error.h"
#include "tests/support/Raised.h"
#include "tests/support/TestEnv.h"

namespace sfs = std::filesystem;
using namespace qm::process;

namespace {

// printtail as "PrintTail" in a folder whose name holds a blank.
class CommandStart : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = qm::test::MakeScratchDir("cmd") / "Review Tools";
    sfs::create_directories(folder_);
    sfs::copy_file(qm::test::BinDir() / "printtail", folder_ / "PrintTail");
    out_ = folder_.parent_path() / "tail.txt";
    env_ = std::make_unique<qm::test::ScopedEnv>("QM_PRINTTAIL_OUT", out_.string());
  }
  std::string Folder() const { return qm::fs::ToWindowsPath(folder_); }
  std::string Output(Pid pid) {
    EXPECT_EQ(Wait(pid), 0);
    return qm::test::ReadFile(out_);
  }

  sfs::path folder_, out_;
  std::unique_ptr<qm::test::ScopedEnv> env_;
};

TEST_F(CommandStart, ProgramPartIsFoundAsWindowsFindsItAndTheRestIsTheTail) {
  const std::string prog = Folder() + "\\printtail.exe";
  struct Case {
    std::string line, program, tail;
  } cases[] = {
      {prog + " C:\\a b.dri", prog, "C:\\a b.dri"},         // a blank in the folder and in the tail
      {"  " + prog + "   \"x y\" z ", prog, "\"x y\" z "},  // separating blanks only
      {"\"" + prog + "\"C:\\x", prog, "C:\\x"},             // quoted program part
      {"\"C:\\no such\\p.exe\" a b", "C:\\no such\\p.exe", "a b"},
      {"C:\\no such\\p.exe a", "C:\\no", "such\\p.exe a"},  // nothing exists: the first word
      {prog, prog, ""},
  };
  for (const Case& c : cases) {
    CommandParts parts = SplitProgramPart(c.line);
    EXPECT_EQ(parts.program, c.program) << c.line;
    EXPECT_EQ(parts.tail, c.tail) << c.line;
  }
}

TEST_F(CommandStart, StartedProgramGetsTheExactTailAsOurChildAndPassesItOnToNobody) {
  // Another case and the "name.exe" view reach the native program "PrintTail".
  const std::string tail = "C:\\Review Sessions\\plant  a.dri \"quoted\" /x";
  Pid pid = StartCommandLine(Folder() + "\\PRINTTAIL.EXE " + tail, 2);
  EXPECT_EQ(Output(pid), "[" + tail + "]\ngone\n");
}

TEST_F(CommandStart, StartedFromAShellTheArgumentsAreJoinedWithoutQuotes) {
  StartInfo info;
  info.program = folder_ / "PrintTail";
  info.args = {"/tmp/a b/x.dri", "C:\\y z", "plain"};
  EXPECT_EQ(Output(Start(info)), "[\\tmp\\a b\\x.dri C:\\y z plain]\ngone\n");
  // A carrier left by another starter is not ours: the arguments count.
  info.env = std::vector<std::string>{std::string(kCommandTailEnv) + "=1:stale", "QM_PRINTTAIL_OUT=" + out_.string()};
  info.args = {"mine"};
  EXPECT_EQ(Output(Start(info)), "[mine]\ngone\n");
}

TEST_F(CommandStart, NoProgramIsFileNotFoundAndABlankLineInvalid) {
  EXPECT_EQ(qm::test::Failure([&] { StartCommandLine(Folder() + "\\missing.exe a", 0); }).Number(), 53);
  EXPECT_EQ(qm::test::Failure([] { StartCommandLine("   ", 0); }).Number(), 5);
}

}  // namespace
