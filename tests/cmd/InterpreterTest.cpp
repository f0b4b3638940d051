#include "platform/cmd/Interpreter.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>

#include "platform/cmd/CommandLine.h"
#include "platform/cmd/Launch.h"
#include "platform/fs/FileInfo.h"
#include "platform/fs/Path.h"
#include "platform/fs/Site.h"
#include "platform/process/Process.h"
#include "tests/support/TestEnv.h"

namespace fs = std::filesystem;
using qm::fs::ToWindowsPath;
using qm::test::ReadFile;
using qm::test::WriteFile;

namespace {

struct Result {
  int rc;
  std::string out, err;
};

// Runs batch text in-process with stdin from /dev/null (or the given input) and stdout/stderr captured.
Result RunText(const std::string& text, const std::string* input = nullptr) {
  fs::path dir = qm::test::MakeScratchDir("console");
  int out = ::open((dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int err = ::open((dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (input) WriteFile(dir / "in", *input);
  int in = ::open(input ? (dir / "in").c_str() : "/dev/null", O_RDONLY);
  int rc = qm::cmd::RunBatchText(text, {in, out, err});
  ::close(out), ::close(err), ::close(in);
  return {rc, ReadFile(dir / "out"), ReadFile(dir / "err")};
}

std::string Win(const fs::path& p) { return ToWindowsPath(p); }
std::string Q(const fs::path& p) { return "\"" + Win(p) + "\""; }

// Quotes one argument so that the C runtime's split gives it back unchanged.
std::string QuoteArg(const std::string& a) {
  std::string out = "\"";
  size_t slashes = 0;
  for (char c : a) {
    if (c == '\\') {
      ++slashes;
      continue;
    }
    out.append(c == '"' ? slashes * 2 + 1 : slashes, '\\');
    slashes = 0;
    out += c;
  }
  out.append(slashes * 2, '\\');
  return out + "\"";
}

// Everything below a folder: "sub/" for a folder, "name=content" for a file, sorted.
std::vector<std::string> Tree(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    std::string rel = e.path().lexically_relative(dir).generic_string();
    out.push_back(e.is_directory() ? rel + "/" : rel + "=" + ReadFile(e.path()));
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> Entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

TEST(CommandLine, SplitsLikeTheCRuntime) {
  struct Case {
    std::string tail;
    std::vector<std::string> argv;
  } cases[] = {
      {"  a  b\t c ", {"a", "b", "c"}},
      {R"("a b" c)", {"a b", "c"}},
      {R"("" x)", {"", "x"}},
      {R"(a\\b c\)", {R"(a\\b)", R"(c\)"}},
      {R"("C:\dir\\" next)", {R"(C:\dir\)", "next"}},
      {R"(\"x\")", {R"("x")"}},
      {R"(a\\\"b)", {R"(a\"b)"}},
      {R"("say ""hi""")", {R"(say "hi")"}},
      {R"(x"y z"w)", {"xy zw"}},
      {R"("a & b" "c|d" "<e>")", {"a & b", "c|d", "<e>"}},
  };
  for (const auto& c : cases) EXPECT_EQ(qm::cmd::SplitCommandLine(c.tail), c.argv) << c.tail;
}

TEST(Interpreter, EchoKeepsItsTextBlanksAndState) {
  fs::path dir = qm::test::MakeScratchDir("echo");
  Result r = RunText("@echo off\r\necho abc > " + Q(dir / "a.txt") + "\r\necho.\r\necho\r\n@echo   two  blanks\r\n");
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(ReadFile(dir / "a.txt"), "abc \r\n");  // the blank before ">" stays
  EXPECT_EQ(r.out, "\r\nECHO is off.\r\n  two  blanks\r\n");
  // Echo on shows each line without "@" behind the prompt.
  Result on = RunText("echo hi\r\n");
  EXPECT_NE(on.out.find(">echo hi \r\nhi\r\n"), std::string::npos) << on.out;  // with the blank Windows writes
}

TEST(Interpreter, EchoEscapePrintsAnyTextUnchanged) {
  for (std::string text : {"a & b | c < d > e", "100% %PATH% ^x", "say \"hi\" & \"x", "plain"}) {
    Result r = RunText("@echo " + qm::cmd::EchoEscape(text) + "\r\n");
    EXPECT_EQ(r.out, text + "\r\n");
    EXPECT_EQ(r.rc, 0);
  }
}

TEST(Interpreter, MkdirMakesParentsAndReportsAnExistingFolder) {
  fs::path dir = qm::test::MakeScratchDir("mkdir");
  fs::path nested = dir / "a b" / "c" / "d";
  Result r = RunText("@mkdir " + Q(nested) + "\r\n");
  EXPECT_EQ(r.rc, 0);
  EXPECT_TRUE(fs::is_directory(nested));
  r = RunText("@md " + Q(nested) + "\r\n");
  EXPECT_EQ(r.rc, 1);
  EXPECT_EQ(r.err, "A subdirectory or file " + Win(nested) + " already exists.\r\n");
}

TEST(Interpreter, RmdirRemovesATreeButNeverRootsOrTemp) {
  fs::path dir = qm::test::MakeScratchDir("rmdir");
  WriteFile(dir / "t" / "x" / "f.txt", "x");
  EXPECT_EQ(RunText("@rmdir " + Q(dir / "t") + "\r\n").rc, 145);  // not empty without /S
  EXPECT_EQ(RunText("@rmdir /S /Q " + Q(dir / "t") + "\r\n").rc, 0);
  EXPECT_FALSE(fs::exists(dir / "t"));
  // TEMP, the folder above it (which holds HOME and the site too), the host root and a drive root.
  for (std::string target :
       {Q(qm::test::TempDir()), Q(qm::test::TempRoot()), std::string("\"\\\""), std::string("C:\\")}) {
    Result r = RunText("@rd /s /q " + target + "\r\n");
    EXPECT_NE(r.rc, 0) << target;
  }
  EXPECT_TRUE(fs::is_directory(qm::test::TempDir()));
  EXPECT_TRUE(fs::is_directory(qm::test::TempRoot() / "site"));
}

TEST(Interpreter, RedirectionsAppendTruncateCombineAndRead) {
  fs::path dir = qm::test::MakeScratchDir("redir");
  fs::path log = dir / "log.txt";
  std::string sleeper = QuoteArg(Win(qm::test::BinDir() / "sleeper")) + " --exit 4";
  Result r = RunText("@" + sleeper + " >> " + Q(log) + " 2>&1\r\n@echo second>>" + Q(log) + "\r\n");
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(ReadFile(log), "to stdout\nto stderr\nsecond\r\n");
  // "2>&1" before ">" sends stderr to the console's stdout, as the order of redirections says.
  r = RunText("@" + sleeper + " 2>&1 > " + Q(log) + "\r\n");
  EXPECT_EQ(r.rc, 4);
  EXPECT_EQ(ReadFile(log), "to stdout\n");
  EXPECT_EQ(r.out, "to stderr\n");
  WriteFile(dir / "in.txt", "one\ntwo");
  r = RunText("@more < " + Q(dir / "in.txt") + "\r\n");
  EXPECT_EQ(r.out, "one\r\ntwo\r\n");
}

TEST(Interpreter, VariablesExpandOutsideQuotesAsData) {
  fs::path dir = qm::test::MakeScratchDir("vars");
  qm::test::ScopedEnv env("QM_T_NAME", "from env");
  Result r = RunText("@set QMV=a ^& b ^> c\r\n@echo [%qmv%] [%QM_T_NAME%] [%QM_UNDEFINED%] 100%% 5%\r\n");
  // The value holds & and >: it is printed, not acted on.
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.out, "[a & b > c] [from env] [] 100% 5%\r\n");
  // Inside quotes nothing expands.
  r = RunText("@mkdir \"" + Win(dir) + "\\%QM_T_NAME%\"\r\n");
  EXPECT_TRUE(fs::is_directory(dir / "%QM_T_NAME%"));
  // set without a value removes; set with a prefix lists.
  r = RunText("@set QMW=1\r\n@set QMW=\r\n@set QMW\r\n");
  EXPECT_EQ(r.rc, 1);
  EXPECT_EQ(r.err, "Environment variable QMW not defined\r\n");
}

// A name placed between double quotes, the way the system builds its lines, cannot make the line
// do anything else: nothing but (at most) that one folder appears.
TEST(Interpreter, NamesWithSpecialCharactersStayData) {
  const std::vector<std::string> literal = {
      "a & echo pwned > pwned.txt", "b | echo pwned", "%PATH%", "c ^& d", "e < f > g", "h ^"};
  for (const auto& name : literal) {
    fs::path dir = qm::test::MakeScratchDir("safe");
    // Run inside the folder, so that anything made by a relative name shows up there too.
    Result r = RunText("@cd /d " + Q(dir) + "\r\nmkdir \"" + Win(dir) + "\\" + name + "\"\r\n");
    EXPECT_EQ(r.rc, 0) << name;
    EXPECT_EQ(Entries(dir), std::vector<std::string>{name});
  }
  // Names that try to leave their quotes, or to start a line of their own.
  const std::vector<std::string> escaping = {
      "x\" & echo pwned > \"pwned.txt", "x\" | echo \"pwned", "x\r\necho pwned > pwned.txt",
      "x\necho pwned > pwned.txt",      "x\"&&\"pwned",       "x\rpwned"};
  for (const auto& name : escaping) {
    fs::path dir = qm::test::MakeScratchDir("unsafe");
    // Run inside the folder, so that anything made by a relative name shows up there too.
    Result r = RunText("@cd /d " + Q(dir) + "\r\nmkdir \"" + Win(dir) + "\\" + name + "\"\r\n");
    EXPECT_NE(r.rc, 0) << name;
    EXPECT_TRUE(Entries(dir).empty()) << name << ": " << ::testing::PrintToString(Entries(dir));
  }
}

TEST(Interpreter, ProgramsGetTheirArgumentsExactly) {
  fs::path dir = qm::test::MakeScratchDir("argv");
  const std::vector<std::string> args = {"plain",     "with blank", "say \"hi\"", "a&b",
                                         "C:\\dir\\", "%PATH%",     "x|y <z>",    ""};
  std::string line = "@" + QuoteArg(Win(qm::test::BinDir() / "printargv") + ".exe");
  std::string expected;
  for (const auto& a : args) {
    line += " " + QuoteArg(a);
    expected += "[" + a + "]\n";
  }
  Result r = RunText(line + " > " + Q(dir / "out.txt") + "\r\n");
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(ReadFile(dir / "out.txt"), expected);
}

TEST(Interpreter, ProgramsAreFoundByWindowsPathAndInPath) {
  std::string bin = Win(qm::test::BinDir());
  {
    qm::test::ScopedEnv machine(qm::process::kMachinePathVariable, "C:\\nowhere;" + bin);
    qm::test::ScopedEnv path("PATH", "C:\\nowhere;" + bin + ";/usr/bin:/bin");
    Result r = RunText("@sleeper.exe --exit 6\r\n");
    EXPECT_EQ(r.rc, 6);
    EXPECT_EQ(RunText("@SLEEPER --exit 5\r\n").rc, 5);
  }
  {
    // Behind the machine's entries the user's folders are host folders, whatever their names hold.
    const fs::path odd = qm::test::MakeScratchDir("oddpath") / "my\\ a;b";
    fs::create_directories(odd);
    fs::create_symlink(qm::test::BinDir() / "sleeper", odd / "qmsleeper");
    qm::test::ScopedEnv machine(qm::process::kMachinePathVariable, "C:\\nowhere");
    qm::test::ScopedEnv path("PATH", "C:\\nowhere;" + odd.string() + ":/usr/bin:/bin");
    EXPECT_EQ(RunText("@qmsleeper --exit 7\r\n").rc, 7);
    const fs::path out = odd.parent_path() / "path.txt";
    EXPECT_EQ(RunText("@printenv PATH > " + Q(out) + "\r\n").rc, 0);
    EXPECT_EQ(ReadFile(out), qm::site::DriveFolder('C').string() + "/nowhere:" + odd.string() + ":/usr/bin:/bin\n");
  }
  Result r = RunText("@no-such-tool.exe -x\r\n@echo after\r\n");
  EXPECT_EQ(r.err,
            "'no-such-tool.exe' is not recognized as an internal or external command,\r\n"
            "operable program or batch file.\r\n");
  EXPECT_EQ(r.out, "after\r\n");
  EXPECT_EQ(r.rc, 0);  // the errorlevel of the last command
  EXPECT_EQ(RunText("@no-such-tool.exe\r\n").rc, 9009);
}

// PATH inside the interpreter is a Windows list, whatever a batch file makes of it: a folder added
// in front or behind, the machine's entries (a host list among them) and the user's host folders
// (a ";" in one of their names) are all searched and all reach the programs it starts. Run in this
// process behind the machine's entries, and as the interpreter program, which gets a host PATH.
TEST(Interpreter, APathABatchFileExtendsKeepsEveryFolder) {
  const fs::path scratch = qm::test::MakeScratchDir("winpath");
  const fs::path c = qm::site::DriveFolder('C');
  const fs::path extra = c / "Extra", machineWin = c / "PDS/bin", hostA = scratch / "a", hostB = scratch / "b",
                 user = scratch / "my\\ u;v";
  const std::pair<fs::path, const char*> tools[] = {
      {extra, "qmextra"}, {machineWin, "qmmachine"}, {hostA, "qmhosta"}, {hostB, "qmhostb"}, {user, "qmuser"}};
  for (const auto& [dir, name] : tools) {
    fs::create_directories(dir);
    fs::create_symlink(qm::test::BinDir() / "sleeper", dir / name);
  }
  const std::string machine = "C:\\PDS\\bin;" + hostA.string() + ":" + hostB.string();
  const std::string all = extra.string() + ":" + machineWin.string() + ":" + hostA.string() + ":" +
                          hostB.string() + ":" + user.string() + ":/usr/bin:/bin";
  const std::string behind = machineWin.string() + ":" + hostA.string() + ":" + hostB.string() + ":" +
                             user.string() + ":/usr/bin:/bin:" + extra.string();
  const struct {
    const char* set;
    std::string folders;  // the PATH the started program gets
  } cases[] = {
      {"", all.substr(extra.string().size() + 1)},
      {"set PATH=C:\\Extra;%PATH%", all},
      {"set PATH=%PATH%;C:\\Extra", behind},
      {"set PATH=%PATH%;C:\\Extra\\", behind},
  };
  qm::test::ScopedEnv machinePath(qm::process::kMachinePathVariable, machine);
  qm::test::ScopedEnv path("PATH", machine + ";" + user.string() + ":/usr/bin:/bin");
  for (const auto& k : cases) {
    for (const bool program : {false, true}) {
      SCOPED_TRACE(std::string(k.set) + (program ? " (interpreter program)" : " (in this process)"));
      const fs::path out = scratch / "path.txt";
      std::string text = "@echo off\r\n" + std::string(*k.set ? k.set : "rem") + "\r\n";
      for (const auto& [dir, name] : tools) {
        fs::remove(scratch / name);
        if (*k.set || dir != extra) text += std::string(name) + " --exit 0 > " + Q(scratch / name) + "\r\n";
      }
      text += "printenv PATH > " + Q(out) + "\r\n";
      int rc = 0;
      if (program) {
        WriteFile(scratch / "run.cmd", text);
        const fs::path status = scratch / "run.status";
        rc = qm::cmd::ReadStatusFile(status, qm::process::Wait(qm::cmd::StartBatchFile(scratch / "run.cmd", 0, status)));
      } else {
        rc = RunText(text).rc;
      }
      EXPECT_EQ(rc, 0);
      for (const auto& [dir, name] : tools)
        if (*k.set || dir != extra) EXPECT_EQ(ReadFile(scratch / name), "to stdout\n") << name << " not found";
      EXPECT_EQ(ReadFile(out), k.folders + "\n");
    }
  }
}

TEST(Interpreter, CdChangesTheFolderForLaterLinesOnly) {
  fs::path dir = qm::test::MakeScratchDir("cd");
  fs::path before = fs::current_path();
  Result r = RunText("@cd /d " + Q(dir) + "\r\n@mkdir sub\r\n@cd\r\n");
  EXPECT_EQ(r.rc, 0);
  EXPECT_TRUE(fs::is_directory(dir / "sub"));
  EXPECT_EQ(r.out, Win(dir) + "\r\n");
  EXPECT_EQ(fs::current_path(), before);
  EXPECT_EQ(RunText("@cd /d " + Q(dir / "missing") + "\r\n").rc, 1);
}

TEST(Interpreter, DelCopyAndMoreWorkOnFiles) {
  fs::path dir = qm::test::MakeScratchDir("files");
  WriteFile(dir / "a.txt", "line1\nline2\n");
  Result r = RunText("@copy " + Q(dir / "a.txt") + " " + Q(dir / "b.txt") + "\r\n");
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.out, "        1 file(s) copied.\r\n");
  EXPECT_EQ(ReadFile(dir / "b.txt"), "line1\nline2\n");
  r = RunText("@more " + Q(dir / "a.txt") + " >> " + Q(dir / "b.txt") + "\r\n");
  EXPECT_EQ(ReadFile(dir / "b.txt"), "line1\nline2\nline1\r\nline2\r\n");
  std::error_code ec;
  qm::fs::SetReadOnly(dir / "b.txt", true, ec);
  r = RunText("@del " + Q(dir / "b.txt") + "\r\n");
  EXPECT_EQ(r.rc, 1);
  EXPECT_TRUE(fs::exists(dir / "b.txt"));
  EXPECT_EQ(RunText("@del /F /Q " + Q(dir / "*.txt") + "\r\n").rc, 0);
  EXPECT_TRUE(Entries(dir).empty());
  r = RunText("@del " + Q(dir / "gone.txt") + "\r\n");
  EXPECT_EQ(r.err, "Could Not Find " + Win(dir / "gone.txt") + "\r\n");
}

TEST(Interpreter, AFailedWriteIsAnErrorAndAFailedCopyKeepsTheOldFile) {
  // The file-size limit stands in for a full disk.
  fs::path dir = qm::test::MakeScratchDir("fulldisk");
  WriteFile(dir / "old.txt", "old content");
  WriteFile(dir / "big.txt", std::string(64 * 1024, 'b'));
  const int failed = qm::test::RunInChildren(1, [&](int) {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit lim{16 * 1024, 16 * 1024};
    if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) return false;
    Result echo = RunText("@echo " + std::string(20000, 'e') + " > " + Q(dir / "echo.txt") + "\r\n");
    Result copy = RunText("@copy " + Q(dir / "big.txt") + " " + Q(dir / "old.txt") + "\r\n");
    std::vector<std::string> left = Entries(dir);
    std::sort(left.begin(), left.end());
    bool ok = echo.rc == 1 && copy.rc == 1 && ReadFile(dir / "old.txt") == "old content" &&
              left == std::vector<std::string>{"big.txt", "echo.txt", "old.txt"};
    if (!ok) std::fprintf(stderr, "echo %d, copy %d, %zu entries\n", echo.rc, copy.rc, left.size());
    return ok;
  });
  EXPECT_EQ(failed, 0);
}

TEST(Interpreter, TheProgramAnswersHelpWithItsUsage) {
  fs::path dir = qm::test::MakeScratchDir("help");
  for (const char* ask : {"--help", "-h", "/?"}) {
    int fd = ::open((dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    qm::process::StartInfo si;
    si.program = qm::test::BinDir() / "cmd";
    si.args = {ask};
    si.stdio = {qm::process::kNullDevice, fd, fd};
    qm::process::Pid pid = qm::process::Start(si);
    ::close(fd);
    EXPECT_EQ(qm::process::Wait(pid), 0) << ask;
    EXPECT_EQ(ReadFile(dir / "out").rfind("usage: cmd", 0), 0u) << ask;
  }
}

TEST(Interpreter, PauseReturnsAtEndOfInput) {
  Result r = RunText("@pause\r\n");
  EXPECT_EQ(r.out, "Press any key to continue . . . \r\n");
  EXPECT_EQ(r.rc, 0);
}

// Windows behaviour of built-ins, one row per case: the files before, the lines run inside that
// folder (echo off; "{dir}" stands for the folder's Windows path), the answer typed (if any), the
// errorlevel, everything left in the folder, and the output ("*": not checked).
TEST(Interpreter, BuiltinsBehaveAsOnWindows) {
  const std::string kNone = "\x01";
  struct Case {
    std::vector<std::string> given;  // "sub/" or "name=content"
    std::string lines;
    std::string input;  // kNone: stdin is the null device
    int errorlevel;
    std::vector<std::string> left;
    std::string out = "*";
  } cases[] = {
      // The null device, in any letter case.
      {{}, "echo x > nul", kNone, 0, {}, ""},
      {{}, "echo x 2> NUL", kNone, 0, {}, "x \r\n"},
      {{}, "more < Nul", kNone, 0, {}, ""},
      {{}, "more nul:", kNone, 0, {}, ""},
      {{}, "copy nul x.txt", kNone, 0, {"x.txt="}, "        1 file(s) copied.\r\n"},
      {{"a.txt=A"}, "copy a.txt NUL", kNone, 0, {"a.txt=A"}, "        1 file(s) copied.\r\n"},
      // Wildcards without a folder part, "." and ".\".
      {{"a.x=1", "b.X=2", "c.y=3"}, "del *.x", kNone, 0, {"c.y=3"}, ""},
      {{"file1=1", "file2=2", "file10=x", "dir/"},
       "copy file? dir",
       kNone,
       0,
       {"dir/", "dir/file1=1", "dir/file2=2", "file10=x", "file1=1", "file2=2"},
       "        2 file(s) copied.\r\n"},
      {{"a.txt=1", "sub/"}, "del /q .\\*", kNone, 0, {"sub/"}, ""},
      {{"sub/"}, "cd .\r\ncd sub\r\ncd..\r\nmkdir made\r\ncd\\\r\ncd", kNone, 0, {"made/", "sub/"}, "\\\r\n"},
      // del asks only for all files, and an unanswerable question deletes nothing and says so.
      {{"a1=1", "a2=2", "b=3"}, "del a*", kNone, 0, {"b=3"}, ""},
      {{"a=1", "b=2"}, "del *", kNone, 1, {"a=1", "b=2"}},
      {{"a=1", "b=2"}, "del *.*", "", 1, {"a=1", "b=2"}},
      {{"a=1", "b=2"}, "del *.*", "n\r\n", 0, {"a=1", "b=2"}, "*.*, Are you sure (Y/N)? \r\n"},
      {{"a=1", "b=2"}, "del *", "y\r\n", 0, {}},
      {{"a=1", "sub/", "sub/b=2"}, "del sub", kNone, 1, {"a=1", "sub/", "sub/b=2"}},
      {{"sub/", "sub/b=2"}, "rd /s sub", kNone, 1, {"sub/", "sub/b=2"}},
      {{"sub/", "sub/b=2"}, "rd /s sub", "Y\r\n", 0, {}},
      // copy into a missing folder, from a "file\", and several sources into one file.
      {{"a.txt=A"}, "copy a.txt missing\\", kNone, 1, {"a.txt=A"}, "        0 file(s) copied.\r\n"},
      {{"a.txt=A"}, "copy a.txt\\ b.txt", kNone, 1, {"a.txt=A"}, "        0 file(s) copied.\r\n"},
      {{"a1=one\n", "a2=two\x1Ahidden", "b=x"},
       "copy a* all",
       kNone,
       0,
       {"a1=one\n", "a2=two\x1Ahidden", "all=one\ntwo\x1A", "b=x"},
       "        1 file(s) copied.\r\n"},
      {{"a1=1", "a2=2"}, "copy a* a1", kNone, 0, {"a1=12\x1A", "a2=2"}},
      // Variables: dynamic ones, names with a blank, expansion before carets, listings by name.
      {{}, "del gone\r\necho [%ERRORLEVEL%] [%cd%]", kNone, 0, {}, "[1] [{dir}]\r\n"},
      {{}, "set A B=x y\r\necho [%A B%] [%A%]", kNone, 0, {}, "[x y] []\r\n"},
      {{}, "set X=abc\r\necho ff^%X%\r\necho gg^%NOTSET%h^%%", kNone, 0, {}, "ffabc\r\nggh%\r\n"},
      {{},
       "set QMZ_B=1\r\nset QMZ0=4\r\nset qmz_a=2\r\nset QMZ=0\r\nset QMZ_=3\r\nset QMZ",
       kNone,
       0,
       {},
       "QMZ=0\r\nQMZ0=4\r\nQMZ_=3\r\nqmz_a=2\r\nQMZ_B=1\r\n"},
      // mkdir of invalid names: the folders before the bad part are still made.
      {{}, "mkdir a\\b?\\c", kNone, 1, {"a/"}},
      {{}, "mkdir x*", kNone, 1, {}},
      {{}, "mkdir 1:\\x", kNone, 1, {}},
      {{}, "mkdir ok\\x:y", kNone, 1, {"ok/"}},
      // rmdir: missing name 2, missing folder on the way 3, a file 267.
      {{}, "rd gone", kNone, 2, {}},
      {{}, "rd gone\\sub", kNone, 3, {}},
      {{"f=1"}, "rd f", kNone, 267, {"f=1"}},
      // A program in a missing folder.
      {{}, "missing\\tool.exe -x", kNone, 3, {}},
      // A drive that is not mapped is not found, and nothing is made for it.
      {{"a.txt=A"}, "mkdir Q:\\x", kNone, 1, {"a.txt=A"}},
      {{"a.txt=A"}, "echo x > Q:\\y.txt", kNone, 1, {"a.txt=A"}},
      {{"a.txt=A"}, "copy a.txt Q:\\", kNone, 1, {"a.txt=A"}},
      {{"a.txt=A"}, "cd /d Q:\\", kNone, 1, {"a.txt=A"}},
      {{"a.txt=A"}, "rd Q:\\x", kNone, 3, {"a.txt=A"}},
      {{"a.txt=A"}, "Q:\\tool.exe", kNone, 3, {"a.txt=A"}},
  };
  for (const auto& c : cases) {
    fs::path dir = qm::test::MakeScratchDir("table");
    for (const auto& g : c.given) {
      if (g.ends_with("/")) {
        fs::create_directories(dir / g);
      } else {
        size_t eq = g.find('=');
        WriteFile(dir / g.substr(0, eq), g.substr(eq + 1));
      }
    }
    const auto fill = [&](std::string t) {
      for (size_t at; (at = t.find("{dir}")) != std::string::npos;) t.replace(at, 5, Win(dir));
      return t;
    };
    Result r = RunText("@echo off\r\ncd /d " + Q(dir) + "\r\n" + fill(c.lines) + "\r\n",
                       c.input == kNone ? nullptr : &c.input);
    EXPECT_EQ(r.rc, c.errorlevel) << c.lines << "\n" << r.err;
    EXPECT_EQ(Tree(dir), c.left) << c.lines;
    if (c.out != "*") {
      EXPECT_EQ(r.out, fill(c.out)) << c.lines;
    }
  }
  EXPECT_FALSE(fs::exists(qm::test::SiteDir() / "drives" / "q"));
}

// Each failure is reported in the words Windows uses.
TEST(Interpreter, FailuresAreReportedInWindowsWords) {
  struct Case {
    std::string line, err;
  } cases[] = {
      {"del *", "*, Are you sure (Y/N)? \r\n|No answer could be read, so nothing was deleted.\r\n"},
      {"copy a.txt missing\\", "|The system cannot find the path specified.\r\n"},
      {"mkdir x?", "|The filename, directory name, or volume label syntax is incorrect.\r\n"},
      {"rd gone\\sub", "|The system cannot find the path specified.\r\n"},
      {"rd a.txt", "|The directory name is invalid.\r\n"},
      {"missing\\tool.exe", "|The system cannot find the path specified.\r\n"},
      {"mkdir Q:\\x", "|The system cannot find the path specified.\r\n"},
  };
  for (const auto& c : cases) {
    fs::path dir = qm::test::MakeScratchDir("words");
    WriteFile(dir / "a.txt", "A");
    Result r = RunText("@cd /d " + Q(dir) + "\r\n@" + c.line + "\r\n");
    const size_t bar = c.err.find('|');
    EXPECT_EQ(r.err, c.err.substr(bar + 1)) << c.line;
    if (bar > 0) {
      EXPECT_EQ(r.out, c.err.substr(0, bar)) << c.line;
    }
  }
}

// The whole errorlevel comes from the status file only when it agrees with the 8-bit exit status.
TEST(Launch, StatusFileGivesTheWholeErrorlevel) {
  fs::path dir = qm::test::MakeScratchDir("status");
  struct Case {
    const char* text;  // nullptr: no file
    int exitCode, want;
  } cases[] = {
      {"9009", 9009 & 0xFF, 9009},
      {"267", 267 & 0xFF, 267},
      {"0", 0, 0},
      {"9009", 0, 0},  // not this run's value
      {"x1", 4, 4},
      {"", 4, 4},
      {nullptr, 7, 7},
  };
  for (const auto& c : cases) {
    fs::path file = dir / "run.status";
    if (c.text) WriteFile(file, c.text);
    EXPECT_EQ(qm::cmd::ReadStatusFile(file, c.exitCode), c.want) << (c.text ? c.text : "none");
    EXPECT_FALSE(fs::exists(file));
  }
}
