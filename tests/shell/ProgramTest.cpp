/*
 * Starts the built executables as child processes and checks what a caller can observe: exit code,
 * standard output, standard error, the log and what stays in TEMP. The tests go through
 * RunProgram, directly or by way of RunQuellmark, which gives each run a new work folder and an
 * environment built from defaults plus the test's overrides. The copied program folder is the one
 * thing the runs share. The Result is filled after the child has ended or been killed, so the
 * checks work on finished text.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/process/Process.h"
#include "tests/support/TestEnv.h"

// The built program, run as a user runs it: a program folder of its own, offscreen, no display.
namespace stdfs = std::filesystem;
using namespace qm;

// POSIX leaves this declaration to the program; the array ends with a null pointer.
extern char** environ;

namespace {

struct Result {
  // Stays -1 unless Poll stores a code, so a run without a result does not pass for success.
  int exitCode = -1;
  std::string out, err, log;
  bool tempEmpty = false;  // nothing was left in TEMP (no log folder)
};

stdfs::path ProgramFolder() {
  // Built on the first call and reused by later runs in this process. If a copy throws, the static
  // stays uninitialised and the next call tries again.
  static stdfs::path folder = [] {
    stdfs::path dir = qm::test::MakeScratchDir("programfolder");
    for (const char* f : {"Quellmark", "Check", "cmd", "Quellmgr.ini", "Splash.png"})
      stdfs::copy_file(qm::test::BinDir() / f, dir / f);
    stdfs::create_directories(dir / "Bin");
    stdfs::copy_file(qm::test::BinDir() / "Bin" / "Revlaunch", dir / "Bin" / "Revlaunch");
    return dir;
  }();
  return folder;
}

// Runs a program of the program folder ("Quellmark", "Check", "Bin/Revlaunch") with the given
// arguments; `env` entries replace or (std::nullopt) remove variables.
Result RunProgram(const std::string& program, const std::vector<std::string>& args,
                  const std::map<std::string, std::optional<std::string>>& env = {}, int limitSeconds = 60) {
  const stdfs::path work = qm::test::MakeScratchDir("run");
  const stdfs::path temp = work / "temp";
  stdfs::create_directories(temp);
  // Defaults for a run without a real screen. Taking QT_QPA_PLATFORM away in a test leaves no
  // display at all, as both display variables are already removed here.
  std::map<std::string, std::optional<std::string>> vars = {{"TEMP", temp.string()},
                                                            {"QT_QPA_PLATFORM", "offscreen"},
                                                            {"DISPLAY", std::nullopt},
                                                            {"WAYLAND_DISPLAY", std::nullopt}};
  for (const auto& [k, v] : env) vars[k] = v;
  std::vector<std::string> list;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    // Drops each inherited variable that vars names, so that a replaced one does not appear twice
    // and one set to nullopt is really gone. With DISPLAY=:0 inherited and DISPLAY mapped to
    // nullopt, neither loop adds it.
    if (!vars.count(entry.substr(0, entry.find('=')))) list.push_back(entry);
  }
  for (const auto& [k, v] : vars)
    if (v) list.push_back(k + "=" + *v);

  // Output goes to files rather than pipes, so a child that writes a lot cannot block on a full
  // pipe while the loop below only polls.
  int out = ::open((work / "out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  int err = ::open((work / "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  process::StartInfo info;
  info.program = ProgramFolder() / program;
  info.args = args;
  info.env = list;
  info.workDir = work;
  info.stdio = {process::kNullDevice, out, err};
  process::Pid pid = process::Start(info);
  ::close(out);
  ::close(err);
  Result r;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds);
  while (process::Poll(pid, &r.exitCode) == process::State::Running) {
    // Past the limit the run is killed and marked as failed, but without an abort: what the child
    // wrote until then still reaches the caller for its messages.
    if (std::chrono::steady_clock::now() > until) {
      process::Kill(pid, 99);
      ADD_FAILURE() << program << " did not end";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  r.out = qm::test::ReadFile(work / "out.txt");
  r.err = qm::test::ReadFile(work / "err.txt");
  // Log files are joined in directory order, which is unspecified; comparing positions in the text
  // is meaningful when the run left a single log.
  if (stdfs::exists(temp / "Quellmark"))
    for (const auto& e : stdfs::directory_iterator(temp / "Quellmark"))
      if (e.path().extension() == ".log") r.log += qm::test::ReadFile(e.path());
  // Stricter than an empty log text: even an empty folder left in TEMP makes this false.
  r.tempEmpty = stdfs::is_empty(temp);
  return r;
}

Result RunQuellmark(const std::vector<std::string>& args,
                    const std::map<std::string, std::optional<std::string>>& env = {}, int limitSeconds = 60) {
  return RunProgram("Quellmark", args, env, limitSeconds);
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Standard error without the notices Qt writes about the test's environment (its runtime folder).
std::string WithoutQtNotices(const std::string& err) {
  std::string out;
  size_t start = 0;
  while (start < err.size()) {
    size_t end = err.find('\n', start);
    // Keeps the newline with its line and takes an unfinished last line up to the end of the text.
    // "QStandardPaths: a\nb" becomes "b".
    end = end == std::string::npos ? err.size() : end + 1;
    const std::string line = err.substr(start, end - start);
    if (!line.starts_with("QStandardPaths:")) out += line;
    start = end;
  }
  return out;
}

}  // namespace

TEST(ProgramTest, HelpGoesToTheOutputAndEndsWithZeroWithOrWithoutADisplay) {
  for (const char* request : {"/?", "-h", "--help"}) {
    for (bool display : {true, false}) {
      SCOPED_TRACE(std::string(request) + (display ? " offscreen" : " without a display"));
      std::map<std::string, std::optional<std::string>> env;
      // An entry holding nullopt overrides the "offscreen" default; leaving the entry out would
      // keep it.
      if (!display) env["QT_QPA_PLATFORM"] = std::nullopt;
      Result r = RunQuellmark({request}, env);
      EXPECT_EQ(r.exitCode, 0) << r.err;
      EXPECT_TRUE(Has(r.out, "Brelwick Quellmark 1.0.0.1")) << r.out;
      EXPECT_TRUE(Has(r.out, "Command line arguments for Quellmark.exe:"));
      EXPECT_TRUE(Has(r.out, "Quellmark.exe /Mode CHECK /CMD control_file.cmd"));
      EXPECT_FALSE(Has(r.out, "Incorrect command line arguments"));
      EXPECT_FALSE(Has(r.out, "Press any key")) << "nothing waits for a key";
      // Progress lines carry this prefix on standard error, so its absence shows that help was
      // answered without a normal start.
      EXPECT_FALSE(Has(r.err, "Quellmark:")) << r.err;
    }
  }
}

TEST(ProgramTest, EveryProgramAnswersAHelpWordAnywhereWithItsHelpAndZeroAndNoLog) {
  struct Program {
    std::string path, helpLine;
  };
  const std::vector<Program> programs = {{"Quellmark", "Command line arguments for Quellmark.exe:"},
                                         {"Check", "usage: Check [arguments of Quellmark]"},
                                         {"Bin/Revlaunch", "usage: Revlaunch <session file>"}};
  // The order matters: the skip below relies on the first two being a lone help word and one that
  // follows other arguments, so both kinds meet every display.
  const std::vector<std::vector<std::string>> requests = {
      {"/?"}, {"/Mode", "APPROVE", "-h"}, {"-h"}, {"--help"}, {"/Mode", "CHECK", "/batch", "--help"}, {"/Project", "X", "/?"}};
  // Offscreen; a display that is named but cannot be reached (whatever touches it fails); none.
  const std::vector<std::pair<std::string, std::map<std::string, std::optional<std::string>>>> displays = {
      {"offscreen", {}},
      {"unreachable display", {{"QT_QPA_PLATFORM", std::nullopt}, {"DISPLAY", ":9999"}}},
      {"no display", {{"QT_QPA_PLATFORM", std::nullopt}}}};
  for (const Program& program : programs)
    for (size_t i = 0; i < requests.size(); ++i)
      for (const auto& [display, env] : displays) {
        // Every request without a display, the first two with each display (each run costs time).
        if (i >= 2 && display != "no display") continue;
        const std::vector<std::string>& request = requests[i];
        std::string line = program.path;
        for (const std::string& a : request) line += " " + a;
        SCOPED_TRACE(line + ", " + display);
        Result r = RunProgram(program.path, request, env);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(Has(r.out, program.helpLine)) << r.out;
        EXPECT_EQ(WithoutQtNotices(r.err), "");
        EXPECT_TRUE(r.tempEmpty) << "a log or a file in TEMP: " << r.log;
      }
  // Quellmark's help stays its own: an exact request shows no complaint, any other names the arguments.
  EXPECT_FALSE(Has(RunQuellmark({"-h"}).out, "Incorrect command line arguments"));
  // The complaint does not change the result: the loop above expects exit code 0 for this same
  // request.
  EXPECT_TRUE(Has(RunQuellmark({"/Mode", "APPROVE", "-h"}).out, "Incorrect command line arguments: '/Mode APPROVE -h'"));
}

TEST(ProgramTest, IncorrectArgumentsShowTheHelpAndEndWithOneAndTheirTextOnStandardError) {
  // What the interpreter would act on is shown as text and does nothing.
  Result r = RunQuellmark({"oops & echo INJECTED > made.txt", "100%"});
  EXPECT_EQ(r.exitCode, 1);
  // The argument with spaces is shown in quotes and 100% without them, so the text keeps the
  // borders between arguments.
  EXPECT_TRUE(Has(r.out, "Incorrect command line arguments: '\"oops & echo INJECTED > made.txt\" 100%'")) << r.out;
  EXPECT_TRUE(Has(r.out, "Command line arguments for Quellmark.exe:"));
  EXPECT_FALSE(Has(r.out, "Press any key"));
  EXPECT_TRUE(Has(r.err, "Incorrect command line arguments: '\"oops & echo INJECTED > made.txt\" 100%'")) << r.err;
}

TEST(ProgramTest, StartupFailuresGoToStandardErrorWithExitOne) {
  // Interactive on a screen nobody sees: the boxes answer at once, the failure reaches the terminal.
  for (bool batch : {false, true}) {
    SCOPED_TRACE(batch ? "batch" : "interactive");
    std::vector<std::string> args = {"/Mode", "FOO"};
    if (batch) args.push_back("/batch");
    // The shorter limit makes a box that waits for an answer fail after 20 seconds instead of 60.
    Result r = RunQuellmark(args, {}, 20);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(Has(r.err, "Unknown execution mode 'FOO'")) << r.err;
    EXPECT_TRUE(Has(r.err, "Log-file location: '")) << r.err;
    EXPECT_TRUE(Has(r.log, "Unknown execution mode 'FOO'")) << r.log;
  }
}

TEST(ProgramTest, FailingBatchStartShowsNothingLogsBothMessagesAndEndsWithOne) {
  // No mode is given, yet the message names APPROVE, which is therefore the mode a bare start
  // gets.
  Result r = RunQuellmark({"/batch"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(Has(r.log, "Batch mode not available in execution mode: 'APPROVE'")) << r.log;
  EXPECT_TRUE(Has(r.log, "Log-file location: '")) << r.log;

  // A batch run needs no display at all.
  r = RunQuellmark({"/Mode", "edit", "/batch"}, {{"QT_QPA_PLATFORM", std::nullopt}});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(Has(r.log, "Unknown execution mode 'edit'"));
}

TEST(ProgramTest, WithoutDisplayOneLineAndExitOne) {
  Result r = RunQuellmark({}, {{"QT_QPA_PLATFORM", std::nullopt}});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(Has(r.err, "needs a display")) << r.err;
  // Counts newlines, so a second line from any source, Qt included, fails the test.
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
  EXPECT_EQ(r.log, "");  // it ends before anything starts
}

TEST(ProgramTest, UnattendedCheckRunWithoutProjectEndsByItselfWithOne) {
  Result r = RunQuellmark({"/Mode", "CHECK", "/batch"}, {{"QT_QPA_PLATFORM", std::nullopt}});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  // Its progress goes to standard error, one line each.
  EXPECT_TRUE(Has(r.err, "Quellmark: Control file not defined\n")) << r.err;
  EXPECT_TRUE(Has(r.err, "Quellmark: Bye ...\n")) << r.err;
  EXPECT_TRUE(Has(r.log, "Control file not defined")) << r.log;
  EXPECT_TRUE(Has(r.log, "Execution mode: 'CHECK'"));
  EXPECT_LT(r.log.find("Control file not defined"), r.log.find("Bye ..."));
  const std::string last = "Quellmark successfully unloaded";
  // Has to stop the test when the text is absent: find and rfind would both return npos and the
  // comparison below would pass.
  ASSERT_TRUE(Has(r.log, last)) << r.log;
  // The first and last match share a position only if the text occurs once, so the unload is
  // logged a single time.
  EXPECT_EQ(r.log.find(last), r.log.rfind(last));
}
