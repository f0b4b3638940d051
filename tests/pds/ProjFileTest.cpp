/*
 * Runs control files through GetProjFile and checks the two project values it returns, what it
 * does to the environment of the program and what it leaves on disk. A control file is a perl
 * script; a line injected at its __END__ marker writes the script's environment to a dump, which
 * is then read back. With true as the second argument the dump is also applied to the program's
 * own environment, where the tests look with Env. Later tests call the injection and
 * ApplyEnvSection directly with hand-written text.
 */
#include "pds/ProjFileModule.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "core/AppState.h"
#include "core/FileOperations.h"
#include "core/Globals.h"
#include "core/RegistryModule.h"
#include "pds/PDSProjectModule.h"
#include "platform/fs/Path.h"
#include "tests/pds/PdsFixture.h"
#include "tests/support/Raised.h"
#include "tests/support/TestEnv.h"

namespace qm {
namespace {

namespace sfs = std::filesystem;
using test::ScopedEnv;

// A site with the project server, both interpreters and a run folder of its own as gTempDir.
struct ControlFileSite {
  // Initialised before the constructor body, which derives gTempDir from it.
  sfs::path run = test::MakeScratchDir("run");
  // Passing false leaves out the interpreters, for tests that install one of their own.
  explicit ControlFileSite(bool withShell = true) {
    pdsfix::ProjectServer();
    if (withShell) pdsfix::InstallInterpreters();
    gTempDir = fs::ToWindowsPath(run) + "\\";
    gIsFileExistsATimeoutMs = 300;
  }
  // Nothing of a run may stay behind, whether it succeeded or failed, so the tests ask this after
  // both.
  bool RunFolderEmpty() const { return sfs::is_empty(run); }
};

// The marker "<unset>" tells a missing variable from one that is set but empty.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "<unset>";
}

TEST(GetProjFile, ReturnsTheScriptsValuesAsWrittenAndLeavesNothingBehind) {
  ControlFileSite site;
  // These values differ from the script's on purpose: they must not show up in the result, and
  // they must still be in place after the call.
  ScopedEnv addr("PROJ_ADDR", "INHERITED");
  ScopedEnv file("PROJ_FILE", "\\\\INHERITED\\share");
  std::string cf = pdsfix::ControlFile("proj", pdsfix::SetsProject("SRV", "D:\\pds\\projfile"));
  ProjFileInfo info = GetProjFile(cf, false);
  EXPECT_EQ(info.ProjAddr, "SRV");
  EXPECT_EQ(info.ProjFile, "D:\\pds\\projfile");  // the server's own path, not \\SRV\pds\projfile
  EXPECT_TRUE(site.RunFolderEmpty());
  EXPECT_EQ(Env("PROJ_ADDR"), "INHERITED");
  EXPECT_EQ(Env("PERL_SEEN"), "<unset>");  // setEnvironment false
}

TEST(GetProjFile, ScriptSeesNoInheritedProjectValues) {
  // A script that sets nothing must not report the program's own values as its own.
  ControlFileSite site;
  ScopedEnv addr("PROJ_ADDR", "SRV");
  ScopedEnv file("PROJ_FILE", "D:\\pds\\x");
  std::string cf = pdsfix::ControlFile("none", "$ENV{'OTHER'} = '1';");
  // If the script inherited the two variables, the call would return SRV and D:\pds\x here instead
  // of failing.
  Error e = test::Failure([&] { GetProjFile(cf, false); });
  EXPECT_EQ(e.Description(), "PROJ_ADDR in control file '" + cf + "' not defined");
  EXPECT_TRUE(site.RunFolderEmpty());
}

TEST(GetProjFile, InterpreterIsPdsperlOfTheShellElseBinPerlOfTheProgram) {
  ControlFileSite site;
  std::string cf = pdsfix::ControlFile("p", pdsfix::SetsProject("SRV", "D:\\pds\\a"));
  // PERL_SEEN names the interpreter that ran, "share" for pdsperl and "bin" for Bin\perl. It is
  // set in the script's process, so the call needs true to bring it over to this one.
  GetProjFile(cf, true);
  EXPECT_EQ(Env("PERL_SEEN"), "share");

  // A blank PathName: the program's Bin\perl.
  SetRegValue(HKEY_LOCAL_MACHINE, pdsfix::kShellKey + "\\08.00", "PathName", std::string_view(""));
  // The same control file now runs with the other interpreter, so PathName is read anew and not
  // kept from the first call.
  GetProjFile(cf, true);
  EXPECT_EQ(Env("PERL_SEEN"), "bin");

  EXPECT_TRUE(site.RunFolderEmpty());
}

TEST(GetProjFile, WithoutShellKeyBinPerlRuns) {
  ControlFileSite site(false);
  // The fallback interpreter is looked for in Bin below the program folder, so that folder has to
  // be set before the call.
  SetProgramFolder("C:\\QM");
  pdsfix::InstallPerl("C:\\QM\\Bin\\perl.exe", "bin");
  EXPECT_EQ(GetPDShellRegKey(), "");
  std::string cf = pdsfix::ControlFile("p", pdsfix::SetsProject("SRV", "D:\\pds\\a"));
  GetProjFile(cf, true);
  EXPECT_EQ(Env("PERL_SEEN"), "bin");
}

TEST(GetProjFile, ShellKeyIsTheFirstSubKeyAndKeptOnceFound) {
  EXPECT_EQ(GetPDShellRegKey(), "");  // not kept: the next call looks again
  ASSERT_TRUE(CreateRegKey(HKEY_LOCAL_MACHINE, pdsfix::kShellKey));
  // A key without sub-keys gives an empty first name.
  EXPECT_EQ(GetPDShellRegKey(), pdsfix::kShellKey + "\\\\");
  // Drops the name kept so far, so that the sub-keys created next are looked at.
  ResetPDSProjectCaches();
  ASSERT_TRUE(CreateRegKey(HKEY_LOCAL_MACHINE, pdsfix::kShellKey + "\\08.00"));
  ASSERT_TRUE(CreateRegKey(HKEY_LOCAL_MACHINE, pdsfix::kShellKey + "\\07.00"));
  // 08.00 was created first, yet 07.00 is returned: the name decides, not the order of creation.
  // The result is key, backslash, sub-key, backslash, which is why an empty sub-key name gave two
  // backslashes in a row.
  EXPECT_EQ(GetPDShellRegKey(), pdsfix::kShellKey + "\\07.00\\");
  ASSERT_TRUE(CreateRegKey(HKEY_LOCAL_MACHINE, pdsfix::kShellKey + "\\06.00"));
  // 06.00 would now come first, but the name already found stays until ResetPDSProjectCaches.
  EXPECT_EQ(GetPDShellRegKey(), pdsfix::kShellKey + "\\07.00\\");
}

TEST(GetProjFile, FailureTable) {
  ControlFileSite site;
  // An address of three blanks counts as not defined. A path outside the shares of a reachable
  // server gives the same text as a server that is off. The script that dies does not reach the
  // injected line, so it leaves no dump to read.
  struct Case {
    std::string name, body, description;
  } cases[] = {
      {"noaddr", "$ENV{'PROJ_FILE'} = 'D:\\pds\\a';", "PROJ_ADDR in control file '%CF%' not defined"},
      {"blankaddr", pdsfix::SetsProject("   ", "D:\\pds\\a"), "PROJ_ADDR in control file '%CF%' not defined"},
      {"nofile", "$ENV{'PROJ_ADDR'} = 'SRV';", "PROJ_FILE in control file '%CF%' not defined"},
      {"emptyfile", pdsfix::SetsProject("SRV", ""), "PROJ_FILE in control file '%CF%' not defined"},
      {"unreachable", pdsfix::SetsProject("OFF", "D:\\pds\\a"),
       "Path to proj_file '%0%' on server '%1%' not existing or not accessible|||D:\\pds\\a|||OFF"},
      {"noshare", pdsfix::SetsProject("SRV", "E:\\other"),
       "Path to proj_file '%0%' on server '%1%' not existing or not accessible|||E:\\other|||SRV"},
      {"scripterror", "die 'broken';", "Executing control file failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string cf = pdsfix::ControlFile(c.name, c.body);
    std::string expected = c.description;
    // The path of the control file is known only after it has been written, so the table holds
    // %CF% in its place. The %0% and %1% of other rows are part of the real text and stay.
    if (auto p = expected.find("%CF%"); p != std::string::npos) expected.replace(p, 4, cf);
    Error e = test::Failure([&] { GetProjFile(cf, false); });
    EXPECT_EQ(e.Number(), 1);
    EXPECT_EQ(e.Source(), "GetProjFile");
    EXPECT_EQ(e.Description(), expected);
    EXPECT_TRUE(site.RunFolderEmpty());
  }

  // Without "__END__" nothing is injected: no dump appears within the wait.
  std::string plain = "C:\\ctl\\plain.cmd";
  // Written by hand because this script must lack the marker; its two assignments are otherwise
  // those of a good control file.
  test::WriteFile(fs::ToHostPath("C:\\ctl") / "plain.cmd", pdsfix::SetsProject("SRV", "D:\\pds\\a") + "\r\n");
  EXPECT_EQ(test::Failure([&] { GetProjFile(plain, false); }).Description(), "Executing control file failed");

  Error e = test::Failure([] { GetProjFile("", false); });
  EXPECT_EQ(e.Description(), "Control file not defined");
  EXPECT_EQ(e.Source(), "GetProjFile");
  e = test::Failure([] { GetProjFile("C:\\ctl\\missing.cmd", false); });
  EXPECT_EQ(e.Description(), "Control file: '%0%' not existing|||C:\\ctl\\missing.cmd");

  // The interpreter of the shell is missing.
  sfs::remove(fs::ToHostPath("C:\\PDS\\share") / "pdsperl");
  // The control file exists, so the call gets as far as looking for the interpreter. The error
  // names pdsperl.exe although the file removed on the host is called pdsperl.
  e = test::Failure([&] { GetProjFile(plain, false); });
  EXPECT_EQ(e.Description(), "Perl file '%0%' not exists|||C:\\PDS\\share\\pdsperl.exe");
  EXPECT_TRUE(site.RunFolderEmpty());
}

TEST(GetProjFile, UnreadableControlFileFailsWithTheStoredFileError) {
  ControlFileSite site;
  // A socket exists as a file but cannot be opened for reading, not even by root.
  sfs::path sock = fs::ToHostPath("C:\\") / "ctl" / "sock.cmd";
  sfs::create_directories(sock.parent_path());
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // sun_path is a fixed array; a path shorter than it leaves room for the closing NUL that strcpy
  // also writes.
  ASSERT_LT(sock.string().size(), sizeof(addr.sun_path));
  std::strcpy(addr.sun_path, sock.c_str());
  // Binding is what creates the socket's entry in the file system.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  Error e = test::Failure([&] { GetProjFile("C:\\ctl\\sock.cmd", false); });
  ::close(fd);
  // GetProjFile puts its own name in front of the source and lets the error of the reading
  // function through, with that error's number instead of 1.
  EXPECT_EQ(e.Source(), "GetProjFile: ReadFile2String");
  EXPECT_NE(e.Number(), 1);
  EXPECT_TRUE(site.RunFolderEmpty());
}

TEST(GetProjFile, MissingRunFolderFailsWithTheWriteError) {
  ControlFileSite site;
  std::string cf = pdsfix::ControlFile("p", pdsfix::SetsProject("SRV", "D:\\pds\\a"));
  // The folder "gone" is not created. The control file itself is good, so the failure comes from
  // writing to the run folder.
  gTempDir = fs::ToWindowsPath(site.run / "gone") + "\\";
  Error e = test::Failure([&] { GetProjFile(cf, false); });
  EXPECT_NE(e.Number(), 1);  // the file system's own error
  // rfind with position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(e.Source().rfind("GetProjFile", 0), 0u);
}

TEST(GetProjFile, WithoutRunFolderUsesAPrivateFolderInTempAndRemovesIt) {
  ControlFileSite site;
  gTempDir.clear();
  std::string cf = pdsfix::ControlFile("p", pdsfix::SetsProject("SRV", "D:\\pds\\a"));
  // Counted after the site and the control file have been made, so whatever they put there is in
  // both counts and only the call can change the number.
  auto before = std::distance(sfs::directory_iterator(test::TempDir()), sfs::directory_iterator());
  EXPECT_EQ(GetProjFile(cf, false).ProjAddr, "SRV");
  EXPECT_EQ(std::distance(sfs::directory_iterator(test::TempDir()), sfs::directory_iterator()), before);
}

TEST(GetProjFile, AScriptThatNeverEndsIsStoppedAtTheLimit) {
  ControlFileSite site;
  gControlFileRunLimitMs = 700;
  // The sleep of 600 seconds stands before the assignments, so at the limit of 700 ms neither the
  // values nor a dump exist.
  std::string cf = pdsfix::ControlFile("hang", "sleep(600);\r\n" + pdsfix::SetsProject("SRV", "D:\\pds\\a"));
  Error e = test::Failure([&] { GetProjFile(cf, false); });
  EXPECT_EQ(e.Description(), "Executing control file failed");
  EXPECT_EQ(e.Source(), "GetProjFile");
  EXPECT_TRUE(site.RunFolderEmpty());
}

TEST(GetProjFile, NulCharactersOfADumpValueAreRemoved) {
  ControlFileSite site;
  // The dump carries the NUL as \x00. The blank at the end of the value is dropped as well, so
  // "SR", NUL, "V" and a blank come out as "SRV".
  std::string cf = pdsfix::ControlFile("nul", "$ENV{'PROJ_ADDR'} = \"SR\\0V \";\r\n$ENV{'PROJ_FILE'} = 'D:\\pds\\a';");
  EXPECT_EQ(GetProjFile(cf, false).ProjAddr, "SRV");
}

TEST(GetProjFile, SetEnvironmentCopiesTheScriptsEnvironment) {
  ControlFileSite site;
  std::string cf =
      pdsfix::ControlFile("env", pdsfix::SetsProject("SRV", "D:\\pds\\a") + "\r\n$ENV{'PDS_EXTRA'} = 'x y';");
  GetProjFile(cf, true);
  EXPECT_EQ(Env("PDS_EXTRA"), "x y");
  EXPECT_EQ(Env("PROJ_ADDR"), "SRV");
}

// Another variable's value holding lines such as "PROJ_ADDR=..." (an exported shell function), or a
// name that differs only in case, is never taken for the script's own value.
TEST(GetProjFile, OtherVariablesNeverStandInForTheScriptsValues) {
  ControlFileSite site;
  // Written raw, this value would put lines beginning with PROJ_ADDR= into the dump. The injected
  // line escapes line breaks, so it stays on one line under its own name.
  ScopedEnv func("BASH_FUNC_qmt%%", "() {  PROJ_ADDR=EVIL\nPROJ_FILE=D:\\evil\r\nPROJ_ADDR=EVIL2\n}");
  ScopedEnv lower("proj_addr", "EVIL3");
  std::string onlyFile = pdsfix::ControlFile("onlyfile", "$ENV{'PROJ_FILE'} = 'D:\\pds\\a';");
  // Perl may list the keys of a hash in a different order on each run, so the call is repeated to
  // vary which variable comes first in the dump.
  for (int run = 0; run < 3; ++run) {
    Error e = test::Failure([&] { GetProjFile(onlyFile, false); });
    EXPECT_EQ(e.Description(), "PROJ_ADDR in control file '" + onlyFile + "' not defined");
  }
  // PDS_MULTI holds a line break, a false PROJ_ADDR line and a backslash followed by x. The last
  // one looks like the start of an escape and must come back unchanged.
  std::string both = pdsfix::ControlFile(
      "both", pdsfix::SetsProject("SRV", "D:\\pds\\a") + "\r\n$ENV{'PDS_MULTI'} = \"a\\nPROJ_ADDR=EVIL\\\\x\";");
  for (int run = 0; run < 4; ++run) EXPECT_EQ(GetProjFile(both, false).ProjAddr, "SRV");
  // The script's environment comes over with its values whole.
  ::unsetenv("PDS_MULTI");
  EXPECT_EQ(GetProjFile(both, true).ProjFile, "D:\\pds\\a");
  EXPECT_EQ(Env("PROJ_ADDR"), "SRV");
  EXPECT_EQ(Env("PDS_MULTI"), "a\nPROJ_ADDR=EVIL\\x");
  EXPECT_TRUE(site.RunFolderEmpty());
}

TEST(InjectEnvDump, EveryMarkerGetsTheLineAndOnlyTheExactMarker) {
  // Names have backslash, CR, LF, NUL, "=" and "[" escaped, values only the first four. A raw "="
  // in a name would move the point where name and value are split; in a value it does no harm.
  std::string line = ControlFileDumpLine("/t/d.tmp");
  EXPECT_EQ(line,
            "open(O, \">/t/d.tmp\");binmode(O);print O \"[ENV]\\n\";foreach my $key (keys(%ENV)){my ($k, $v) = ($key, "
            "$ENV{$key});$k =~ s/([\\\\\\r\\n\\0=\\[])/sprintf('\\x%02x', ord($1))/ge;"
            "$v =~ s/([\\\\\\r\\n\\0])/sprintf('\\x%02x', ord($1))/ge;print O \"$k=$v\\n\";} close(O);");
  // The line and a CRLF go directly before the marker, even in the middle of a line, so the "# "
  // ahead of the first marker now precedes the injected line. The lower-case marker is left alone.
  EXPECT_EQ(InjectEnvDump("a\r\n# __END__ in a comment\r\n__END__\r\n__end__\r\n", "/t/d.tmp"),
            "a\r\n# " + line + "\r\n__END__ in a comment\r\n" + line + "\r\n__END__\r\n__end__\r\n");
  EXPECT_EQ(InjectEnvDump("no marker", "/t/d.tmp"), "no marker");
  // Perl's string specials in the path stay data.
  EXPECT_NE(ControlFileDumpLine("/t/a\"b$c@d\\e").find(">/t/a\\\"b\\$c\\@d\\\\e\""), std::string::npos);
}

TEST(GetProjFile, DumpPathWithPerlSpecialsStillWorks) {
  ControlFileSite site;
  // In a double-quoted perl string $x and @y would be replaced by the values of variables, and the
  // dump would be written under another name.
  sfs::path odd = test::MakeScratchDir("odd") / "r$x@y";
  sfs::create_directories(odd);
  gTempDir = fs::ToWindowsPath(odd) + "\\";
  std::string cf = pdsfix::ControlFile("p", pdsfix::SetsProject("SRV", "D:\\pds\\a"));
  EXPECT_EQ(GetProjFile(cf, false).ProjFile, "D:\\pds\\a");
  EXPECT_TRUE(sfs::is_empty(odd));
}

// --- ApplyEnvSection on hand-written dumps ---

std::string Dump(const std::string& lines) {
  // Each dump gets a folder of its own, so several can be made in one test. The path is returned
  // in Windows form, which ApplyEnvSection takes.
  sfs::path p = test::MakeScratchDir("dump") / "env.tmp";
  test::WriteFile(p, lines);
  return fs::ToWindowsPath(p);
}

TEST(ApplyEnvSection, ReplacesTheLastAdditionsAndSkipsEmptyAndUnchangedValues) {
  ScopedEnv same("QMT_SAME", "v");
  ::unsetenv("QMT_A");
  ::unsetenv("QMT_B");
  ApplyEnvSection(Dump("[ENV]\r\nQMT_A=1\r\nQMT_SAME=v\r\nQMT_EMPTY=\r\n"));
  EXPECT_EQ(Env("QMT_A"), "1");
  EXPECT_EQ(Env("QMT_EMPTY"), "<unset>");

  // An empty or missing section changes nothing.
  ApplyEnvSection(Dump("[ENV]\r\n"));
  ApplyEnvSection(Dump("[OTHER]\r\nQMT_B=2\r\n"));
  ApplyEnvSection("C:\\nowhere\\env.tmp");
  // QMT_A outlives all three calls, and the missing file raises no error.
  EXPECT_EQ(Env("QMT_A"), "1");

  // The next dump first removes what the last one added; QMT_SAME was never remembered.
  ApplyEnvSection(Dump("[ENV]\r\nQMT_B=2\r\n"));
  EXPECT_EQ(Env("QMT_A"), "<unset>");
  EXPECT_EQ(Env("QMT_B"), "2");
  EXPECT_EQ(Env("QMT_SAME"), "v");

  // Escaped characters come back; a name holding "=" and a value holding NUL are left out.
  ApplyEnvSection(Dump("[ENV]\nQMT_C=a\\x0d\\x0ab\\x5cx \\y\nQMT\\x3dD=1\nQMT_E=a\\x00b\n"));
  // \x0d\x0a becomes CR LF and \x5c a backslash. That backslash and the x after it are not decoded
  // a second time, and \y, which is no escape, stays as written.
  EXPECT_EQ(Env("QMT_C"), "a\r\nb\\x \\y");
  // The name decodes to "QMT=D". Passed on as it is, it could set QMT to "D=1", so QMT is the
  // variable to look at.
  EXPECT_EQ(Env("QMT"), "<unset>");
  EXPECT_EQ(Env("QMT_E"), "<unset>");
}

}  // namespace
}  // namespace qm
