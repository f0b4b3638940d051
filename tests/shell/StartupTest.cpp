/*
 * Checks how the program reads its command line and what a start-up leaves behind: an error
 * number, message boxes, help scripts, log text and the start values in globals. Two tests call
 * the parsing functions directly; the others pass an argument string to Run and then look at what
 * the fixture recorded. Error number 0 stands for a start, 1 for a refusal with a message and 2
 * for a request of the help. Tests with several runs call ResetRun between them, because the
 * globals and recorders are shared.
 */
#include <sys/stat.h>

#include "core/AppState.h"
#include "core/INIFileModule.h"
#include "platform/process/ProgramStart.h"
#include "tests/shell/ShellTestSupport.h"

namespace stdfs = std::filesystem;
using namespace qm;
using qm::test::ScopedEnv;

namespace {

class StartupTest : public qm::test::ShellFixture {
 protected:
  std::filesystem::path ConfigFolder() const { return appData / "Brelwick" / "Quellmark"; }
  std::string ConfigIni() const { return GetConfigIniFile(); }
};

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

TEST(CommandLineTest, ParsesSwitchesAsTheProgramReadsThem) {
  // A switch name is matched without regard to case and as a prefix, and the rest of the word goes
  // into the value: "/Configuration x.ini" is /Config with the value "uration x.ini", and
  // "/Mode=CHECK" gives "=CHECK". Quotes are taken off a control file, with the blanks inside them
  // kept, but stay in a mode. Of two equal switches the last one counts.
  struct Case {
    std::string arguments;
    std::string mode, controlFile, project, configFile, listFile;
    bool batch, help;
  } cases[] = {
      {"", "", "", "", "", "", false, false},
      {"/mode check /batch", "check", "", "", "", "", true, false},
      {"/MODE CHECK", "CHECK", "", "", "", "", false, false},
      {"/Mode=CHECK", "=CHECK", "", "", "", "", false, false},
      {"/Mode \"check\"", "\"check\"", "", "", "", "", false, false},
      {"/CMD \"  D:\\my pds\\x.cmd\" /Project P1", "", "  D:\\my pds\\x.cmd", "P1", "", "", false, false},
      {"/CMD a.cmd /CMD b.cmd", "", "b.cmd", "", "", "", false, false},
      {"/Configuration x.ini", "", "", "", "uration x.ini", "", false, false},
      {"/Listfile=models.txt", "", "", "", "", "=models.txt", false, false},
      {"/cmd x\"y\"z.cmd", "", "xyz.cmd", "", "", "", false, false},
      {"/?", "", "", "", "", "", false, true},
      {"/foo", "", "", "", "", "", false, true},
      {"abc", "", "", "", "", "", false, true},
      {" ", "", "", "", "", "", false, true},
      {"abc /mode check", "check", "", "", "", "", false, true},
      {"CMD x.cmd /mode check", "check", "x.cmd", "", "", "", false, false},
      {"/", "", "", "", "", "", false, false},
      {"/batchx", "", "", "", "", "", true, false},
  };
  for (const auto& c : cases) {
    // An unknown word sets the help flag without ending the parse: "abc /mode check" yields both
    // help and the mode "check". A single blank asks for help too, while an empty string does not.
    CommandLineRequest r = ParseCommandLine(c.arguments);
    EXPECT_EQ(r.mode, c.mode) << c.arguments;
    EXPECT_EQ(r.controlFile, c.controlFile) << c.arguments;
    EXPECT_EQ(r.project, c.project) << c.arguments;
    EXPECT_EQ(r.configFile, c.configFile) << c.arguments;
    EXPECT_EQ(r.listFile, c.listFile) << c.arguments;
    EXPECT_EQ(r.batch, c.batch) << c.arguments;
    EXPECT_EQ(r.help, c.help) << c.arguments;
  }
}

TEST(CommandLineTest, AHelpWordAnywhereAsksForTheHelp) {
  // A help word counts as a whole word, divided by blanks or tabs, outside quotes and in lower
  // case. So "/Project X\t/?" asks for the help, while "-H", "--helpme" and a "-h" inside a quoted
  // text do not.
  const std::pair<std::string, bool> cases[] = {
      {"/?", true},          {"-h", true},           {"--help", true},          {"/Mode APPROVE -h", true},
      {"/mode check --help /batch", true}, {"/Project X\t/?", true}, {"\"a -h b\" /Mode check", false},
      {"/CMD x-h.cmd", false}, {"-H", false},         {"--helpme", false},       {"/?x", false},
      {"", false},
  };
  for (const auto& [arguments, asks] : cases) EXPECT_EQ(AsksForHelp(arguments), asks) << arguments;
}

TEST_F(StartupTest, EveryFailureEndsInItsMessageWithNoWindowLeft) {
  const std::string folder = fs::ToWindowsPath(programDir);
  const std::string missingConfig = "C:\\nowhere\\user.ini";
  struct Case {
    std::string name;
    std::string arguments;
    // Sets up the one fault of the case; restore takes it back, so that the next case meets its
    // own fault and not this one.
    std::function<void()> arrange;
    std::function<void()> restore;
    std::string expected;  // the first box
  };
  // Declared outside the table because two separate lambdas share it: one creates the override of
  // TEMP, the other ends it after the run.
  std::unique_ptr<ScopedEnv> temp;
  const stdfs::path configFolder = ConfigFolder();
  const stdfs::path userLanguage = configFolder / "Language";
  std::vector<Case> cases = {
      {"TEMP empty", "", [&] { temp = std::make_unique<ScopedEnv>("TEMP", ""); }, [&] { temp.reset(); },
       "TEMP directory not defined. Please first set operating system environment variable TEMP to correct folder"},
      {"TEMP missing", "", [&] { temp = std::make_unique<ScopedEnv>("TEMP", "/nowhere/temp"); }, [&] { temp.reset(); },
       "TEMP directory: '/nowhere/temp' not existing. Please first set operating system environment variable TEMP "
       "to correct folder"},
      {"program INI missing", "", [&] { stdfs::remove(programDir / "Quellmgr.ini"); },
       [&] { qm::test::WriteFile(programDir / "Quellmgr.ini", "\r\n"); },
       "Main Quellmark config file: 'Quellmgr.ini' not in '" + folder + "' directory found"},
      {"settings folder read-only", "",
       [&] {
         // The folder may not exist yet, and Config.ini has to go before the folder loses its
         // write permission, since a file cannot be deleted from a read-only folder. Permission
         // bits do not bind root, so these cases need an ordinary user.
         stdfs::create_directories(configFolder);
         stdfs::remove(configFolder / "Config.ini");
         ::chmod(configFolder.c_str(), 0555);
       },
       [&] { ::chmod(configFolder.c_str(), 0755); },
       "Directory '" + fs::ToWindowsPath(configFolder) + "\\': write permission denied"},
      {"Config.ini read-only", "",
       [&] {
         // Written first and made read-only afterwards; the folder itself stays writable, so the
         // message names the file and not the folder.
         qm::test::WriteFile(configFolder / "Config.ini", "[Settings]\r\n");
         ::chmod((configFolder / "Config.ini").c_str(), 0444);
       },
       [&] { ::chmod((configFolder / "Config.ini").c_str(), 0644); },
       "File '" + fs::ToWindowsPath(configFolder / "Config.ini") + "': write permission denied"},
      {"language", "",
       [&] {
         stdfs::create_directories(programDir / "Language");
         // English.ini is deleted while the folder is still writable. With the folder then
         // read-only and the user's copy blocked as well, there is no place left for a new one.
         stdfs::remove(programDir / "Language" / "English.ini");
         ::chmod((programDir / "Language").c_str(), 0555);
         // The user's copy cannot be made either: a file stands where its folder would be.
         stdfs::remove_all(userLanguage);
         qm::test::WriteFile(userLanguage, "");
       },
       [&] {
         ::chmod((programDir / "Language").c_str(), 0755);
         // Removes the file that stood in the folder's place, so that the path is free again for
         // the cases that follow.
         stdfs::remove(userLanguage);
       },
       "Language definition file '" + folder + "\\Language\\English.ini' not found"},
      {"unknown mode", "/Mode edit", [] {}, [] {}, "Unknown execution mode 'edit'"},
      {"batch approve", "/Mode approve /batch", [] {}, [] {}, "Batch mode not available in execution mode: 'APPROVE'"},
      {"batch no mode", "/batch", [] {}, [] {}, "Batch mode not available in execution mode: 'APPROVE'"},
      {"config missing", "/Config " + missingConfig, [] {}, [] {},
       "User config file: '" + missingConfig + "' not exists"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResetRun();
    c.arrange();
    Run(c.arguments);
    // Restored before the first check, because a failing ASSERT leaves the test at once and would
    // otherwise leave read-only folders or a changed TEMP behind.
    c.restore();
    EXPECT_EQ(GetStartupErrorNumber(), 1);
    EXPECT_TRUE(ui::Forms().empty());
    const std::string log = LogText();
    // Asked after the run, which settles the path. In the two TEMP cases the variable is already
    // restored here, and the path is still the fallback C:\Quellmark.log.
    const std::string location = "Log-file location: '" + GetLOGFilePath() + "'";
    // Two of the cases carry /batch. They must refuse without a box, since nobody is there to
    // close it, so their messages are looked for in the log alone.
    if (BatchMode) {
      EXPECT_TRUE(boxes.empty());
    } else {
      ASSERT_EQ(boxes.size(), 2u);
      EXPECT_EQ(boxes[0].prompt, c.expected);
      // The low byte of the style tells the two boxes apart, 16 for the failure and 48 for the log
      // location; the mask leaves higher bits out of the comparison.
      EXPECT_EQ(boxes[0].style & 0xFF, 16);
      EXPECT_EQ(boxes[1].prompt, location);
      EXPECT_EQ(boxes[1].style & 0xFF, 48);
    }
    // Both messages are in the log, in a batch run too.
    EXPECT_TRUE(Contains(log, c.expected)) << log;
    EXPECT_TRUE(Contains(log, location)) << log;
    if (c.name.starts_with("TEMP")) EXPECT_EQ(GetLOGFilePath(), "C:\\Quellmark.log");
    // Nothing opens later either.
    PumpUntil([] { return false; }, 300);
    EXPECT_TRUE(ui::Forms().empty());
  }
}

TEST_F(StartupTest, HelpRequestsEndSilentlyAfterTheHelpInABatchRunToo) {
  // The last string joins /batch with an unknown switch, which makes it the batch run that the
  // check after the loop looks at through helpScripts.back().
  for (std::string arguments : {"/?", "/foo", "abc", "abc /mode check", " ", "/mode check /batch /x"}) {
    SCOPED_TRACE(arguments);
    ResetRun();
    Run(arguments);
    EXPECT_EQ(GetStartupErrorNumber(), 2);
    EXPECT_EQ(helpScripts.size(), 1u);
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(ui::Forms().empty());
  }
  // The batch run's help does not wait for a key.
  EXPECT_FALSE(Contains(helpScripts.back(), "@pause"));

  // A help word anywhere is a request of the help, which ends without a failure text.
  for (std::string arguments : {"/Mode APPROVE -h", "/mode check /batch --help"}) {
    SCOPED_TRACE(arguments);
    ResetRun();
    Run(arguments);
    EXPECT_EQ(GetStartupErrorNumber(), 2);
    EXPECT_EQ(GetStartupErrorText(), "");
    EXPECT_EQ(helpScripts.size(), 1u);
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(ui::Forms().empty());
  }
}

TEST_F(StartupTest, ArgumentStringsPickTheModeAndStoreTheStartValues) {
  Run("");
  EXPECT_EQ(GetStartupErrorNumber(), 0);
  EXPECT_EQ(gExecutionMode, 0);
  EXPECT_FALSE(BatchMode);
  // Joining the four start values lets one comparison show that they are all empty.
  EXPECT_EQ(gStartControlFile + gStartProject + gStartConfigFile + gStartListFile, "");
  EXPECT_TRUE(Contains(LogText(), "Execution mode: 'APPROVE'"));

  ResetRun();
  Run("/mode check /batch");
  EXPECT_EQ(gExecutionMode, 1);
  EXPECT_TRUE(BatchMode);
  EXPECT_TRUE(boxes.empty());

  ResetRun();
  Run("/MODE CHECK");
  EXPECT_EQ(gExecutionMode, 1);

  // The remembered control file counts only for a project without control file.
  WriteIniValue(ConfigIni(), "Quellmark", "ControlFile", "D:\\pds\\remembered.cmd");
  ResetRun();
  // The remembered control file lives in the INI file and so outlasts ResetRun. Of the three runs,
  // the first takes it, the second prefers its own /CMD value c.cmd, and the third names no
  // project and gets an empty one.
  Run("/Project P1");
  EXPECT_EQ(gStartControlFile, "D:\\pds\\remembered.cmd");
  EXPECT_EQ(gStartProject, "P1");
  ResetRun();
  Run("/Project P1 /CMD c.cmd");
  EXPECT_EQ(gStartControlFile, "c.cmd");
  ResetRun();
  Run("");
  EXPECT_EQ(gStartControlFile, "");

  // /Config: interactive runs remember it for the module, batch runs keep it for themselves.
  const stdfs::path user = qm::test::MakeScratchDir("userconfig") / "user.ini";
  qm::test::WriteFile(user, "[Options]\r\n");
  const std::string userText = fs::ToWindowsPath(user);
  ResetRun();
  Run("/Mode check /Config " + userText);
  // An interactive run hands the file over through the INI section of its module, here Check, and
  // leaves the global empty. The Approve section must stay untouched.
  EXPECT_EQ(gStartConfigFile, "");
  EXPECT_EQ(GetIniValue(ConfigIni(), "Check", "UserConfigFile", ""), userText);
  EXPECT_EQ(GetIniValue(ConfigIni(), "Approve", "UserConfigFile", ""), "");
  // Passing no key and no value deletes the whole Check section. Without this the entry of the
  // interactive run would still be there, and the later check that a batch run stores nothing
  // would fail.
  WriteIniValue(ConfigIni(), "Check", std::nullopt, std::nullopt);
  ResetRun();
  Run("/Mode check /batch /Config " + userText + " /Listfile models.txt");
  EXPECT_EQ(gStartConfigFile, userText);
  EXPECT_EQ(gStartListFile, "models.txt");
  EXPECT_EQ(GetIniValue(ConfigIni(), "Check", "UserConfigFile", ""), "");
  const std::string log = LogText();
  EXPECT_TRUE(Contains(log, "User config file: '" + userText + "'"));
  EXPECT_TRUE(Contains(log, "List file: 'models.txt'"));
  EXPECT_TRUE(Contains(log, "Command line arguments: '/Mode check /batch /Config"));
}

TEST_F(StartupTest, ConfigNamingTheProgramsOwnOptionsFileNotYetWrittenStartsAndANamedMissingOneRefuses) {
  // The program's own options file is accepted by name although it does not exist yet; another
  // missing file is refused with error 1.
  const std::string own = DefaultUserIniFile();
  const std::string missing = fs::ToWindowsPath(qm::test::MakeScratchDir("userconfig") / "gone.ini");
  struct Case {
    std::string arguments;
    int32_t error;
  } cases[] = {{"/Config " + own, 0},
               {"/Mode check /Config " + own, 0},
               {"/Mode check /batch /Config " + own, 0},
               {"/Mode check /Config " + missing, 1},
               {"/Mode check /batch /Config " + missing, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    ResetRun();
    Run(c.arguments);
    EXPECT_EQ(GetStartupErrorNumber(), c.error) << GetStartupErrorText();
    // Checked after each run, since a file written by one case would turn the following ones into
    // tests of an existing file.
    EXPECT_FALSE(stdfs::exists(fs::ToHostPath(own))) << "the start-up writes no options file";
    if (c.error == 0) {
      // The streamed text is evaluated only when the check fails, so front() is not called on an
      // empty list.
      EXPECT_TRUE(boxes.empty()) << boxes.front().prompt;
      // The place to look depends on the run: a batch run keeps the name in the global, an
      // interactive one stores it under Approve for mode 0 and under Check otherwise.
      EXPECT_EQ(BatchMode ? gStartConfigFile : GetIniValue(ConfigIni(), gExecutionMode == 0 ? "Approve" : "Check",
                                                                  "UserConfigFile", ""),
                own);
    } else {
      EXPECT_TRUE(Contains(LogText(), "User config file: '" + missing + "' not exists"));
    }
  }
}

TEST_F(StartupTest, LinuxPathsArriveAsTheFilesTheyName) {
  // The blank in the folder name is deliberate: BuildArgumentString has to keep each path together
  // as one argument for it to arrive whole.
  const stdfs::path dir = qm::test::MakeScratchDir("linux paths");
  const stdfs::path control = dir / "demo.cmd", config = dir / "user.ini", list = dir / "models.txt";
  for (const auto& p : {control, config, list}) qm::test::WriteFile(p, "x\r\n");
  Run(process::BuildArgumentString({"/Mode", "check", "/batch", "/CMD", control.string(), "/Project", "DEMO", "/Config",
                                    config.string(), "/Listfile", list.string()}));
  ASSERT_EQ(GetStartupErrorNumber(), 0);
  // Compared as host paths, because the start values may hold the Windows form of the same file.
  EXPECT_EQ(fs::ToHostPath(gStartControlFile), control);
  EXPECT_EQ(fs::ToHostPath(gStartConfigFile), config);
  EXPECT_EQ(fs::ToHostPath(gStartListFile), list);
  EXPECT_EQ(gStartProject, "DEMO");
}

TEST_F(StartupTest, HostileArgumentStringsEndInTheHelpOrAMessage) {
  // The strings cover unpaired quotes, control characters, line breaks, bytes that are not UTF-8,
  // shell characters and words of 100000 letters. The test does not fix which outcome each has,
  // just that it is one of the three regular ones.
  std::string longText(100000, 'x');
  for (std::string arguments :
       {std::string("/CMD \"unpaired"), std::string("/Mode \"check"), std::string("/Mode ch\x01\r\neck"),
        std::string("/CMD a\r\n/Mode x"), "/Project " + longText, "/" + longText, std::string("/Mode \xff\xfe"),
        std::string("%PATH% & | < > ^")}) {
    ResetRun();
    Run(arguments);
    const int32_t n = GetStartupErrorNumber();
    EXPECT_TRUE(n == 0 || n == 1 || n == 2) << n;
    // None of the strings contains /batch, so a refusal has to show both its boxes.
    if (n == 1) EXPECT_EQ(boxes.size(), 2u);
    if (n == 2) EXPECT_EQ(helpScripts.size(), 1u);
  }
}
