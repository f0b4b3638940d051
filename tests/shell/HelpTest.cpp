/*
 * Builds the command line help as a batch script with CommandLineHelpScript and tests it in two
 * ways. As text, the script is cut at its line breaks and compared line by line or searched for a
 * passage. As a program, RunScript hands it to the command interpreter in a scratch folder and
 * returns what was printed. The second way shows that characters with a meaning to the interpreter
 * come out as plain text and that no command hidden in the arguments takes effect.
 */
#include <fcntl.h>
#include <unistd.h>

#include "localisation/CMD5.h"
#include "platform/cmd/Interpreter.h"
#include "platform/runtime/Text.h"
#include "tests/shell/ShellTestSupport.h"

namespace stdfs = std::filesystem;
using namespace qm;

namespace {

// A line break at the very end would add an empty last element: "a\r\n" gives "a" and "". The
// exact comparison below therefore also proves that the script ends without one.
std::vector<std::string> Lines(const std::string& script) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t p = script.find("\r\n", start);
    out.push_back(script.substr(start, p == std::string::npos ? std::string::npos : p - start));
    if (p == std::string::npos) return out;
    start = p + 2;
  }
}

// Runs a script through the command interpreter in a folder of its own; its output.
std::string RunScript(const std::string& script, const stdfs::path& folder) {
  const stdfs::path outFile = folder / "output.txt";
  int fd = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  int nul = ::open("/dev/null", O_RDONLY);
  // The working folder belongs to the whole process, so it is put back before anything else runs.
  // The output file is opened before the change and read after the return, which keeps a relative
  // folder valid too.
  stdfs::path old = stdfs::current_path();
  stdfs::current_path(folder);
  // Output and error text share one descriptor, so both end up in the returned text; input comes
  // from the null device, so a command that reads finds the end at once.
  cmd::RunBatchText(Utf8ToCp1252(script), cmd::Console{nul, fd, fd});
  stdfs::current_path(old);
  ::close(fd);
  ::close(nul);
  std::string text = qm::test::ReadFile(outFile);
  stdfs::remove(outFile);
  return Cp1252ToUtf8(text);
}

class HelpTest : public qm::test::ShellFixture {};

}  // namespace

TEST_F(HelpTest, ScriptHasItsLinesInTheirColumns) {
  const std::string script = CommandLineHelpScript("Brelwick Quellmark 6.0.0.1", "/?", "Quellmark");
  // One blank ends the command word and 27 are printed, the width of "/CMD control_file.cmd    -
  // ", so continuation lines start under the description.
  const std::string c = "@echo" + std::string(28, ' ');
  const std::vector<std::string> expected = {
      "@echo ON",
      "@echo " + std::string(60, '-'),
      "@echo            Brelwick Quellmark 6.0.0.1",
      "@echo " + std::string(60, '-'),
      "@echo.",
      "@echo.",
      "@echo Command line arguments for Quellmark.exe:",
      "@echo.",
      "@echo /Mode mode               - Execution modes:",
      c + "APPROVE - Approval Module",
      c + "CHECK - Envelope Builder and Interference Checker Module",
      "@echo.",
      "@echo /CMD control_file.cmd    - Path to the control file.",
      c + "If control file is not defined, last",
      c + "control file will be used.",
      "@echo.",
      "@echo /Project project_name    - PDS-Project name.",
      c + "If project name is not defined, last",
      c + "project will be used.",
      "@echo.",
      "@echo /Config config_file.ini  - Config file.",
      c + "If not defined, last",
      c + "config file will be used.",
      "@echo.",
      "@echo /Listfile list_file.txt  - Plain ASCII file with model names",
      c + "(separated by line breaks).",
      c + "Applicable only for envelope generation.",
      "@echo.",
      "@echo /batch                   - If defined Envelope Builder and",
      c + "Interference Checker will be run in batch mode",
      "@echo.",
      "@echo Example:",
      "@echo.",
      "@echo Quellmark.exe /Mode CHECK /CMD control_file.cmd /Project project_name /Config config_file.ini /batch",
      "@echo.",
      "@echo.",
  };
  EXPECT_EQ(Lines(script), expected);
  for (std::string arguments : {"-h", "--help"})
    EXPECT_EQ(Lines(CommandLineHelpScript("Brelwick Quellmark 6.0.0.1", arguments, "Quellmark")), expected);

  // Any other request shows what was given.
  for (std::string arguments : {"/? ", "/foo", "abc /mode check", "-H", "--help me"}) {
    std::vector<std::string> l = Lines(CommandLineHelpScript("B", arguments, "Quellmark"));
    ASSERT_EQ(l.size(), expected.size() + 3);
    EXPECT_EQ(l[6], "@echo Incorrect command line arguments: '" + arguments + "'");
  }
  // The executable's name as it is at run time.
  EXPECT_NE(CommandLineHelpScript("B", "/?", "QmRenamed").find("QmRenamed.exe /Mode CHECK"), std::string::npos);
}

TEST_F(HelpTest, InterpreterShowsTheHelpAndEveryCharacterOfTheArgumentsAsText) {
  const stdfs::path folder = qm::test::MakeScratchDir("helprun");
  const std::string hostile =
      "/x \"& echo INJECTED > made.txt | del /q * %PATH% ^ <in \"unpaired\r\necho second line\x01 100%";
  const std::string out = RunScript(CommandLineHelpScript("Brelwick Quellmark 1.0.0.1", hostile, "Quellmark"), folder);
  std::string shown = hostile;
  // The carriage return, the line feed and the 0x01 each turn into one blank, so the break inside
  // the arguments shows as two.
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  EXPECT_NE(out.find("Incorrect command line arguments: '" + shown + "'"), std::string::npos) << out;
  EXPECT_NE(out.find("Path to the control file."), std::string::npos);
  EXPECT_NE(out.find("                           control file will be used."), std::string::npos);
  // The words themselves are part of the printed arguments; only a line that begins with them
  // would mean that an echo was run.
  EXPECT_EQ(out.find("\nINJECTED"), std::string::npos);
  EXPECT_EQ(out.find("\nsecond line"), std::string::npos);
  // Nothing was started, written or deleted.
  EXPECT_FALSE(stdfs::exists(folder / "made.txt"));
  // Holds only because RunScript removes its own output.txt.
  EXPECT_EQ(std::distance(stdfs::directory_iterator(folder), stdfs::directory_iterator()), 0);
}

TEST_F(HelpTest, TranslatedTextsAreEscapedAndKeepTheirContinuationLines) {
  const stdfs::path lang = programDir / "Language";
  stdfs::create_directories(lang);
  // Translations are looked up by the digest of the English text, so the text here must match the
  // program's to the letter, with its %0% and %1% break marks.
  auto key = [](const std::string& english) { return CMD5().DigestStrToHexStr(english, false); };
  qm::test::WriteFile(lang / "Test.ini", "[Language]\r\nFont=Tahoma\r\n[General]\r\n" + key("Example:") +
                                             "=Beispiel | <mehr> 100%\r\n" +
                                             key("Config file.%0%If not defined, last%1%config file will be used.") +
                                             "=Datei|%0%sonst die letzte%1%Datei\r\n");
  EnableTranslation();
  SetLanguage("Test");
  const std::string script = CommandLineHelpScript("B", "/?", "Quellmark");
  EXPECT_NE(script.find("@echo Beispiel ^| ^<mehr^> 100%%\r\n"), std::string::npos) << script;
  EXPECT_NE(script.find("- Datei^|\r\n@echo                            sonst die letzte\r\n@echo" +
                        std::string(28, ' ') + "Datei\r\n"),
            std::string::npos)
      << script;
  const std::string out = RunScript(script, qm::test::MakeScratchDir("helptranslated"));
  EXPECT_NE(out.find("Beispiel | <mehr> 100%"), std::string::npos) << out;
  // The caret is escaped as well, so ^" becomes ^^^", and the tab turns into a blank.
  EXPECT_EQ(EscapeEchoText("50% & <a|b> ^\"x\"\t"), "50%% ^& ^<a^|b^> ^^^\"x^\" ");
}
