/*
 * Runs real commands through ExecA, which puts them into a batch file, and checks what comes back:
 * the return value, the process id, the output file and the stored file error. The tests work in
 * scratch folders, so counting the batch files in a folder shows whether ExecA tidied up after
 * itself. A waited run returns the command's exit code and leaves no batch file, while an unwaited
 * one returns -1 and leaves it in place.
 */
#include "core/ExecA.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/FileOperationModule.h"
#include "core/Globals.h"
#include "core/ProcessModule.h"
#include "platform/fs/Path.h"
#include "tests/support/TestEnv.h"

namespace fs = std::filesystem;
using qm::fs::ToWindowsPath;

namespace {

std::string Q(const fs::path& p) { return "\"" + ToWindowsPath(p) + "\""; }
std::string Spr() { return Q(qm::test::BinDir() / "sleeper"); }

// The comparison yields 0 or 1, so adding it counts the matching entries.
size_t BatchFiles(const fs::path& dir) {
  size_t n = 0;
  for (const auto& e : fs::directory_iterator(dir)) n += e.path().extension() == ".bat";
  return n;
}

}  // namespace

// Neither "new folder" nor "inner" exists beforehand, so the one mkdir has to create both levels,
// and the blank in the path only works if the quotes survive.
TEST(ExecA, MkdirOfAQuotedNestedPathReturnsZeroAndRemovesTheBatchFile) {
  fs::path dir = qm::test::MakeScratchDir("execa");
  fs::path target = dir / "new folder" / "inner";
  int32_t pid = 0;
  EXPECT_EQ(qm::ExecA("mkdir " + Q(target), "", 0, ToWindowsPath(dir), pid, true), 0);
  EXPECT_TRUE(fs::is_directory(target));
  EXPECT_GT(pid, 0);
  EXPECT_EQ(BatchFiles(dir), 0u);
  EXPECT_EQ(qm::GetFileOpError().ErrNumber, 0);
}

TEST(ExecA, OutputOfBothStreamsIsAppendedAcrossCalls) {
  fs::path dir = qm::test::MakeScratchDir("execa");
  std::string out = ToWindowsPath(dir / "out.txt");
  int32_t pid = 0;
  EXPECT_EQ(qm::ExecA(Spr() + " --exit 0", out, 0, ToWindowsPath(dir), pid, true), 0);
  EXPECT_EQ(qm::ExecA(Spr() + " --exit 0", out, 0, ToWindowsPath(dir), pid, true), 0);
  EXPECT_EQ(qm::test::ReadFile(dir / "out.txt"), "to stdout\nto stderr\nto stdout\nto stderr\n");
}

// There is no exit code yet when the call returns, hence -1; the positive pid tells this from a
// failed start. The kill at the end keeps the 20 second process from outliving the test.
TEST(ExecA, WithoutWaitReturnsAtOnceAndLeavesTheBatchFile) {
  fs::path dir = qm::test::MakeScratchDir("execa");
  int32_t pid = 0;
  EXPECT_EQ(qm::ExecA(Spr() + " --sleep 20", "", 0, ToWindowsPath(dir), pid, false), -1);
  EXPECT_GT(pid, 0);
  EXPECT_TRUE(qm::IsProcessExists(pid));
  EXPECT_EQ(BatchFiles(dir), 1u);
  EXPECT_TRUE(qm::KillProcess(pid, 0));
}

// The output name is passed in quotes here and bare in the append test; both forms are accepted.
// Without "@echo off" the echoed command lines could mix with the expected output.
TEST(ExecA, SeveralLinesRunAndOnlyTheLastIsRedirected) {
  fs::path dir = qm::test::MakeScratchDir("execa");
  int32_t pid = 0;
  std::string command = "@echo off\r\nmkdir " + Q(dir / "a") + "\r\necho last";
  EXPECT_EQ(qm::ExecA(command, Q(dir / "out file.txt"), 0, ToWindowsPath(dir), pid, true), 0);
  EXPECT_TRUE(fs::is_directory(dir / "a"));
  EXPECT_EQ(qm::test::ReadFile(dir / "out file.txt"), "last  \r\n");  // the blanks around the redirection stay
}

TEST(ExecA, AFailingCommandReturnsItsCodeAndStoresNoError) {
  fs::path dir = qm::test::MakeScratchDir("execa");
  int32_t pid = 0;
  // The command's own failure is a result, not an error of ExecA, so the stored record stays
  // cleared.
  EXPECT_EQ(qm::ExecA(Spr() + " --exit 3", "", 0, ToWindowsPath(dir), pid, true), 3);
  EXPECT_EQ(qm::GetFileOpError().ErrNumber, 0);
  // mkdir of an existing folder fails the way the interpreter says.
  EXPECT_EQ(qm::ExecA("mkdir " + Q(dir), "", 0, ToWindowsPath(dir), pid, true), 1);
  // Errorlevels beyond 8 bits arrive whole, and no status file stays behind.
  EXPECT_EQ(qm::ExecA("no-such-tool.exe", "", 0, ToWindowsPath(dir), pid, true), 9009);
  // The same command gives two codes: 2 while a.txt is missing, 267 once it exists as a file and
  // not a folder. Cut to 8 bits, 267 would arrive as 11 and 9009 as 49.
  EXPECT_EQ(qm::ExecA("rmdir " + Q(dir / "a.txt"), "", 0, ToWindowsPath(dir), pid, true), 2);
  qm::test::WriteFile(dir / "a.txt", "x");
  EXPECT_EQ(qm::ExecA("rmdir " + Q(dir / "a.txt"), "", 0, ToWindowsPath(dir), pid, true), 267);
  for (const auto& e : fs::directory_iterator(dir)) EXPECT_EQ(e.path().filename(), "a.txt");
}

// A blank or empty folder argument makes ExecA choose the place itself. Both runs are unwaited,
// because only then does the batch file stay behind to be counted.
TEST(ExecA, BatchFolderFallsBackToTheRunFolderThenTemp) {
  fs::path run = qm::test::MakeScratchDir("run");
  std::string saved = qm::gTempDir;
  int32_t pid = 0;
  qm::gTempDir = ToWindowsPath(run) + "\\";
  EXPECT_EQ(qm::ExecA(Spr() + " --sleep 5", "", 0, "  ", pid, false), -1);
  EXPECT_EQ(BatchFiles(run), 1u);
  qm::KillProcess(pid, 0);
  qm::gTempDir = ToWindowsPath(run / "missing") + "\\";
  // The temp folder is shared and may already hold batch files, so the test compares with the
  // count before the call.
  size_t before = BatchFiles(qm::test::TempDir());
  EXPECT_EQ(qm::ExecA(Spr() + " --sleep 5", "", 0, "", pid, false), -1);
  EXPECT_EQ(BatchFiles(qm::test::TempDir()), before + 1);
  qm::KillProcess(pid, 0);
  // gTempDir is global; left changed, it would redirect the batch files of later tests.
  qm::gTempDir = saved;
}

TEST(ExecA, AMissingBatchFolderFailsWithAStoredError) {
  int32_t pid = 0;
  std::string missing = ToWindowsPath(qm::test::TempDir() / "no" / "such");
  // The return value -1 alone would also fit an unwaited run; the pid of -1 and the stored error
  // mark the failure.
  EXPECT_EQ(qm::ExecA("echo x", "", 0, missing, pid, true), -1);
  EXPECT_EQ(pid, -1);
  auto e = qm::GetFileOpError();
  EXPECT_NE(e.ErrNumber, 0);
  EXPECT_TRUE(e.ErrSource.starts_with("ExecA")) << e.ErrSource;
}

// The first name closes its quotes early and adds a second redirection onto victim.txt; the second
// holds a line break that would start a new batch line. Both must be refused before anything runs,
// which the unchanged victim.txt and the absence of "a" confirm.
TEST(ExecA, AnOutputFileThatWouldLeaveItsQuotesIsRefused) {
  fs::path dir = qm::test::MakeScratchDir("execa");
  qm::test::WriteFile(dir / "victim.txt", "keep");
  const std::string victim = ToWindowsPath(dir / "victim.txt");
  for (const std::string& out :
       {"\"" + ToWindowsPath(dir / "a") + "\" > \"" + victim + "\"", Q(dir / "a\r\nmkdir x")}) {
    int32_t pid = 0;
    EXPECT_EQ(qm::ExecA("echo x", out, 0, ToWindowsPath(dir), pid, true), -1) << out;
    EXPECT_EQ(pid, -1);
    const qm::FileOpError e = qm::GetFileOpError();
    EXPECT_EQ(e.ErrNumber, 52);
    EXPECT_EQ(e.ErrSource, "ExecA");
  }
  EXPECT_EQ(qm::test::ReadFile(dir / "victim.txt"), "keep");
  EXPECT_EQ(BatchFiles(dir), 0u);
  EXPECT_FALSE(fs::exists(dir / "a"));
}

TEST(ExecA, ProgramArgumentsWithBlanksQuotesAndAmpersandArriveExactly) {
  fs::path dir = qm::test::MakeScratchDir("execa");
  int32_t pid = 0;
  // The quotes around an argument are dropped, an escaped quote arrives as a plain one, and the
  // ampersand inside quotes does not split the command.
  std::string command = Q(qm::test::BinDir() / "printargv") + R"( "a b" "say \"hi\"" "x & y" plain)";
  EXPECT_EQ(qm::ExecA(command, Q(dir / "out.txt"), 0, ToWindowsPath(dir), pid, true), 0);
  EXPECT_EQ(qm::test::ReadFile(dir / "out.txt"), "[a b]\n[say \"hi\"]\n[x & y]\n[plain]\n");
}

// Both display variables are emptied for the length of the test, so no terminal window can be
// opened and the text lands in the captured output. The test searches for its text instead of
// comparing the whole, since pause may print a prompt of its own.
TEST(ExecA, AVisibleRunWithoutTerminalWritesToOurOutputAndPauseEndsAtEndOfInput) {
  qm::test::ScopedEnv display("DISPLAY", "");
  qm::test::ScopedEnv wayland("WAYLAND_DISPLAY", "");
  fs::path dir = qm::test::MakeScratchDir("execa");
  int32_t pid = 0;
  testing::internal::CaptureStdout();
  int32_t rc = qm::ExecA("@echo help text\r\n@pause", "", 1, ToWindowsPath(dir), pid, true);
  std::string shown = testing::internal::GetCapturedStdout();
  EXPECT_EQ(rc, 0);
  EXPECT_NE(shown.find("help text"), std::string::npos);
}
