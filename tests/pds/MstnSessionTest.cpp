// Key-in pipe sessions and design-file queries against the MicroStation stand-in on a demo site.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "core/Globals.h"
#include "core/LOGModule.h"
#include "core/Options.h"
#include "core/ProcessModule.h"
#include "platform/runtime/Ticks.h"
#include "pds/MSTNFuncModule.h"
#include "platform/fs/Path.h"
#include "platform/fs/Site.h"
#include "platform/runtime/Text.h"
#include "standins/microstation/dgnfile/DesignFile.h"
#include "standins/microstation/ustation/Journal.h"
#include "tests/support/DemoProject.h"
#include "tests/support/Raised.h"
#include "tests/support/TestEnv.h"
#include "tools/site/lib/Install.h"

namespace qm {
namespace {

namespace sfs = std::filesystem;

class MstnSession : public ::testing::Test {
 protected:
  void SetUp() override {
    sitetool::InstallMicroStation(site::Root(), test::BinDir());
    SetProgramFolder(fs::ToWindowsPath(test::BinDir()));
    sfs::path temp = test::MakeScratchDir("session");
    // Ends with a backslash because file names are appended to it directly, as in ServerLogHost.
    gTempDir = fs::ToWindowsPath(temp) + "\\";
    gMstnExitWaitMs = 20000;
    InitLOGFile("session test", "session", "");
  }
  void TearDown() override {
    // The program folder and the timeouts are global and outlive a test, so a shortened wait would
    // otherwise reach the next one.
    SetProgramFolder("");
    gMstnConnectTimeoutMs = kMstnConnectTimeoutMs;
    gMstnExitWaitMs = kMstnExitWaitMs;
    gPipeTimeoutMs = kPipeTimeoutMs;
  }

  // The knobs of the stand-in for this test.
  void Behaviour(const std::string& lines) {
    sfs::path file = test::MakeScratchDir("behaviour") / "ustation";
    test::WriteFile(file, lines);
    // The old setting has to go first. A plain assignment would build the new one before
    // destroying the old one, whose destructor would then run last and could undo the new value.
    env_.reset();
    env_ = std::make_unique<test::ScopedEnv>(ustation::kBehaviourEnv, file.string());
  }

  const sitetool::DemoProject& Demo() {
    // The options are the same on every call, so SeedFile and DemoModels refer to the same kind of
    // project.
    sitetool::DemoOptions o;
    o.clashes = 20;
    return test::DemoProjectFixture(o);
  }
  std::string SeedFile() { return fs::ToWindowsPath(Demo().projectDirHost / "mdlsdz.dgn"); }

  // Status lines of the run log (text after the time stamp), in order.
  static std::vector<std::string> LogLines() {
    std::vector<std::string> out;
    std::istringstream in(test::ReadFile(fs::ToHostPath(GetLOGFilePath())));
    std::string line;
    // Captures the text behind the time stamp and its two blanks. getline cuts only at the line
    // feed, so the optional \r at the end keeps a carriage return out of the captured text. Lines
    // without a stamp do not match and are left out.
    static const std::regex stamp(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d\d  (.*?)\r?$)");
    while (std::getline(in, line)) {
      std::smatch m;
      if (std::regex_match(line, m, stamp)) out.push_back(m[1]);
    }
    return out;
  }
  static std::string Log() { return test::ReadFile(fs::ToHostPath(GetLOGFilePath())); }
  // Whether `expected` appear in this order among the log's lines.
  static bool InOrder(const std::vector<std::string>& expected) {
    // Other lines may stand between the expected ones. For A, C against a log of A, B, C the
    // position goes to 1 at A, stays at B and reaches 2 at C, which gives true. An empty list is
    // true for any log.
    auto lines = LogLines();
    size_t at = 0;
    for (const auto& l : lines)
      if (at < expected.size() && l == expected[at]) ++at;
    return at == expected.size();
  }
  // Counts hosts started for key-ins by the first line of their journal, so it also tells whether
  // a failing call started one at all.
  static int Sessions() {
    int n = 0;
    for (const auto& [pid, lines] : ustation::ReadJournals())
      if (!lines.empty() && StartsWithNoCase(lines[0], "start\tkeyin")) ++n;
    return n;
  }
  // Compares whole lines, so the tab and the text behind it must be given exactly.
  static bool AnyJournalHas(const std::string& line) {
    for (const auto& [pid, lines] : ustation::ReadJournals())
      for (const auto& l : lines)
        if (l == line) return true;
    return false;
  }
  sfs::path ServerLogHost() { return fs::ToHostPath(gTempDir + "keyinpipe.log"); }

  // A demo model file with and one without elements.
  std::pair<std::string, std::string> DemoModels() {
    // Called for its effect: the demo project has to exist before its folders are searched.
    Demo();
    std::string filled, empty;
    for (const auto& e : sfs::recursive_directory_iterator(site::Root() / "unc")) {
      // The seed files are skipped by name, so that only model files are offered.
      if (e.path().extension() != ".dgn" || e.path().filename() == "mdlsdz.dgn" ||
          e.path().filename() == "projseed.dgn" || e.path().filename() == "dwgseed.dgn")
        continue;
      dgn::DesignFile f = dgn::Read(e.path());
      std::string& slot = f.elements.empty() ? empty : filled;
      // The first file of each kind is kept. The order of the directory walk is not fixed, so
      // tests must not count on a certain file, and a name stays empty when no such file turns up.
      if (slot.empty()) slot = fs::ToWindowsPath(e.path());
    }
    return {filled, empty};
  }

  std::unique_ptr<test::ScopedEnv> env_;
};

TEST_F(MstnSession, ReadsTheWorkingUnitsOfTheDemoSeedFileWithItsStatusLines) {
  std::string m = "x", s = "x";
  int32_t spm = 0, ups = 0;
  // Without a pipe the query opens a session of its own and closes it before it returns.
  DGNSettingsRead(m, s, spm, ups, SeedFile(), nullptr);
  EXPECT_EQ(m, "m");
  EXPECT_EQ(s, "mm");
  EXPECT_EQ(spm, 1000);
  EXPECT_EQ(ups, 10);
  EXPECT_TRUE(InOrder({"Reading settings from design file '" + SeedFile() + "'...", "Master units: 'm'",
                       "Sub units: 'mm'", "SubPerMast: 1000", "UorPerSub: 10"}))
      << Log();
  // One session, ended by closing the pipe; the server's log went and nothing was copied.
  EXPECT_EQ(Sessions(), 1);
  // The last MDL error is asked for after a successful query too.
  EXPECT_TRUE(AnyJournalHas("mdl\tGetLastMDLError"));
  EXPECT_TRUE(AnyJournalHas("keyin\texit"));
  EXPECT_FALSE(sfs::exists(ServerLogHost()));
  // This text comes from the server's log, which is copied into the run log after an error but not
  // after a clean session.
  EXPECT_EQ(Log().find("Starting server"), std::string::npos);
  EXPECT_FALSE(gMDLErrorSeen);
}

TEST_F(MstnSession, TellsEmptyAndFilledModels) {
  auto [filled, empty] = DemoModels();
  ASSERT_FALSE(filled.empty());
  ASSERT_FALSE(empty.empty());
  EXPECT_TRUE(IsDesignFileEmpty(empty, nullptr));
  EXPECT_FALSE(IsDesignFileEmpty(filled, nullptr));
  EXPECT_TRUE(InOrder({"Checking if file '" + empty + "' is empty...", "File '" + empty + "' is empty",
                       "Checking if file '" + filled + "' is empty...", "File '" + filled + "' is not empty"}))
      << Log();
}

TEST_F(MstnSession, ANonZeroEmptyTestStatusGivesFalse) {
  Behaviour("empty_status=3\n");
  auto [filled, empty] = DemoModels();
  // The model really has no elements. The status 3 alone turns the answer to false, and no error
  // is raised.
  EXPECT_FALSE(IsDesignFileEmpty(empty, nullptr));
  EXPECT_TRUE(InOrder({"File '" + empty + "' is not empty"})) << Log();
}

TEST_F(MstnSession, AnOpenSessionServesSeveralQueriesAndStaysOpen) {
  auto [filled, empty] = DemoModels();
  int32_t pid = 0;
  std::unique_ptr<CPipe> pipe = MstnOpenPipe(filled, pid);
  ASSERT_NE(pid, 0);
  // The raw pointer lends the pipe to the query, which must leave it open; ownership stays with
  // the test.
  EXPECT_FALSE(IsDesignFileEmpty(filled, pipe.get()));
  std::string m, s;
  int32_t spm = 0, ups = 0;
  DGNSettingsRead(m, s, spm, ups, filled, pipe.get());
  EXPECT_EQ(m + s, "mmm");
  EXPECT_TRUE(pipe->IsPipeOpen());
  // A key-in that is no function only reaches the journal.
  pipe->PipeWriteText("update all");
  // Takes the pipe and the process id by reference and resets both, so the caller is left with
  // nothing that could be closed twice.
  MstnClosePipe(pipe, pid, true);
  EXPECT_EQ(pipe, nullptr);
  EXPECT_EQ(pid, 0);
  // Both queries and the key-in went through the one host; a query that opened its own session
  // would make this 2.
  EXPECT_EQ(Sessions(), 1);
  EXPECT_TRUE(AnyJournalHas("keyin\tupdate all"));
}

TEST_F(MstnSession, AnMdlErrorBecomesTheQueryErrorAndTheServerLogIsCopied) {
  // The code 65535 comes back as -1, as a signed 16-bit number does: 65535 - 65536 = -1. The
  // description of 1024 characters leaves no room for a closing NUL.
  Behaviour("mdl_error=65535\nmdl_error_source=mdlUnits\nmdl_error_description=" + std::string(1024, 'd') + "\n");
  std::string m = "x", s = "x";
  int32_t spm = 0, ups = 0;
  Error e = test::Failure([&] { DGNSettingsRead(m, s, spm, ups, SeedFile(), nullptr); });
  EXPECT_EQ(e.Number(), -1);
  EXPECT_EQ(e.Source(), "DGNSettingsRead: mdlUnits");
  EXPECT_EQ(e.Description(), std::string(1024, 'd'));  // a field without NUL is taken whole
  EXPECT_EQ(m + s, "");
  EXPECT_EQ(spm, -1);
  EXPECT_EQ(ups, -1);
  // The server's log lies in the run log between banners and is gone.
  std::string log = Log();
  EXPECT_NE(log.find("Starting server"), std::string::npos) << log;
  EXPECT_FALSE(sfs::exists(ServerLogHost()));
  // The flag is down again after the failed query, so the error does not colour the next session.
  EXPECT_FALSE(gMDLErrorSeen);

  // A small code such as 12 passes unchanged, and the other query puts its own name in front of
  // the source in the same way.
  Behaviour("mdl_error=12\nmdl_error_source=mdlEmpty\nmdl_error_description=no model\n");
  Error e2 = test::Failure([&] { IsDesignFileEmpty(SeedFile(), nullptr); });
  EXPECT_EQ(e2.Number(), 12);
  EXPECT_EQ(e2.Source(), "IsDesignFileEmpty: mdlEmpty");
  EXPECT_EQ(e2.Description(), "no model");
}

TEST_F(MstnSession, AnEarlyExitFailsAtTheNextPoll) {
  Behaviour("exit_before_pipe=3\n");
  int32_t pid = 0;
  uint32_t start = TickCount();
  Error e = test::Failure([&] { MstnOpenPipe(SeedFile(), pid); });
  EXPECT_EQ(e.Description(), "Starting MicroStation failed");
  EXPECT_EQ(e.Source(), "MstnOpenPipe");
  // Allows one minute for noticing that the process is gone.
  EXPECT_LT(TicksSince(start), 60000u);
  // The process id is handed out even though opening failed, so the caller can still clean up. The
  // close below therefore gets an id without a pipe.
  EXPECT_NE(pid, 0);
  std::unique_ptr<CPipe> none;
  MstnClosePipe(none, pid, true);
  EXPECT_EQ(pid, 0);
}

TEST_F(MstnSession, AGreetingInOtherCaseFailsAndTheHostIsEndedAfterTheWait) {
  Behaviour("greeting_upper=1\nstay_alive_ms=50000\n");
  // The greeting stand-in greets with the pipe name in capitals.
  int32_t pid = 0;
  Error e = test::Failure([&] { MstnOpenPipe(SeedFile(), pid); });
  EXPECT_EQ(e.Description(), "Acknowledge failed");
  ASSERT_NE(pid, 0);
  // Far shorter than the 50000 ms the host stays alive, so the wait must run out and the host has
  // to be killed.
  gMstnExitWaitMs = 300;
  std::unique_ptr<CPipe> none;
  // MstnClosePipe sets pid to 0, so the id is kept to check afterwards that the process is really
  // gone.
  int32_t kept = pid;
  MstnClosePipe(none, pid, true);
  EXPECT_EQ(pid, 0);
  EXPECT_FALSE(IsProcessExists(kept));
  EXPECT_TRUE(InOrder({"Killing MicroStation process..."})) << Log();
}

TEST_F(MstnSession, AGreetingWithATrailingNulIsAccepted) {
  // Only the NUL is tolerated; the test before shows that a difference in letter case is not.
  Behaviour("greeting_nul=1\n");
  std::string m, s;
  int32_t spm = 0, ups = 0;
  DGNSettingsRead(m, s, spm, ups, SeedFile(), nullptr);
  EXPECT_EQ(m, "m");
  EXPECT_EQ(ups, 10);
}

TEST_F(MstnSession, AReplyCutShortEndsInTheEndpointsTimeOut) {
  Behaviour("cut_reply=7\n");
  // The rest of the reply never comes, so the read ends only by this time-out; the short value
  // keeps the test quick.
  gPipeTimeoutMs = 500;
  std::string m = "x", s = "x";
  int32_t spm = 0, ups = 0;
  Error e = test::Failure([&] { DGNSettingsRead(m, s, spm, ups, SeedFile(), nullptr); });
  EXPECT_EQ(e.Source().rfind("DGNSettingsRead: ", 0), 0u) << e.Source();
  // Both numbers went in as 0, so -1 shows that they were reset and that nothing from the partial
  // reply got through.
  EXPECT_EQ(spm, -1);
  EXPECT_EQ(ups, -1);
  // The bytes that came were not decoded as a whole reply, and no MDL error was asked for.
  EXPECT_FALSE(InOrder({"UorPerSub: 0"}));
  EXPECT_FALSE(AnyJournalHas("mdl\tGetLastMDLError"));
}

TEST_F(MstnSession, ASlowStartStillConnects) {
  // The pipe is not there at the first moment, so opening has to keep trying while the process
  // runs.
  Behaviour("slow_start_ms=400\n");
  EXPECT_TRUE(IsDesignFileEmpty(SeedFile(), nullptr));
}

TEST_F(MstnSession, MissingFilesFailBeforeAnyStart) {
  std::string m = "x", s = "x";
  int32_t spm = 0, ups = 0;
  // The folder exists and only the file is missing, so the message names the full path.
  std::string missing = fs::ToWindowsPath(Demo().projectDirHost / "nothing here.dgn");
  Error e = test::Failure([&] { DGNSettingsRead(m, s, spm, ups, missing, nullptr); });
  EXPECT_EQ(e.Description(), MessageTemplate("Design file '%0%' not exists", {missing}));
  EXPECT_EQ(e.Source(), "DGNSettingsRead: MstnOpenPipe");
  EXPECT_EQ(m + s, "");
  EXPECT_EQ(spm, -1);

  sfs::path bare = test::MakeScratchDir("bareprogram");
  // From here the program folder holds no MDL files. The .ma file is missed first; once it exists,
  // the .dll is missed. The design file itself is present, so it cannot be the cause.
  SetProgramFolder(fs::ToWindowsPath(bare));
  std::string ma = fs::ToWindowsPath(bare) + "\\MDL\\keyinpipe.ma";
  e = test::Failure([&] { IsDesignFileEmpty(SeedFile(), nullptr); });
  EXPECT_EQ(e.Description(), MessageTemplate("Important %0% file '%1%' not found", {"Quellmark", ma}));
  sfs::create_directories(bare / "MDL");
  test::WriteFile(bare / "MDL" / "keyinpipe.ma", "library=keyinpipe.dll\n");
  e = test::Failure([&] { IsDesignFileEmpty(SeedFile(), nullptr); });
  EXPECT_EQ(e.Description(), MessageTemplate("Important %0% file '%1%' not found",
                                             {"Quellmark", fs::ToWindowsPath(bare) + "\\MDL\\keyinpipe.dll"}));
  // None of the three failures may have started a host.
  EXPECT_EQ(Sessions(), 0);
}

TEST_F(MstnSession, BlanksAndQuotesInPathsNeedNoQuoting) {
  // The folder name contains a blank, an apostrophe and double quotes, and the file name another
  // blank, so any splitting or quoting of the path on its way to the host would show.
  sfs::path folder = test::MakeScratchDir("with blank") / "it's \"here\"";
  sfs::create_directories(folder);
  dgn::DesignFile f;
  f.SetUnits("ft", "in", 12, 8000);
  dgn::Write(folder / "a b.dgn", f);
  std::string design = fs::ToWindowsPath(folder / "a b.dgn");
  std::string m, s;
  int32_t spm = 0, ups = 0;
  DGNSettingsRead(m, s, spm, ups, design, nullptr);
  EXPECT_EQ(m + "/" + s, "ft/in");
  EXPECT_EQ(spm, 12);
  EXPECT_EQ(ups, 8000);
  auto journals = ustation::ReadJournals();
  ASSERT_EQ(journals.size(), 1u);
  // The path must arrive as one field, unchanged between the tabs of the journal's first line.
  EXPECT_EQ(journals[0].second[0].rfind("start\tkeyin\t" + design + "\t", 0), 0u) << journals[0].second[0];
}

TEST_F(MstnSession, ClosingWithoutSessionOnlyDeletesTheServerLog) {
  // A log left by an earlier run must not end up in this run's log; without an error it is just
  // deleted.
  test::WriteFile(ServerLogHost(), "left over\r\n");
  std::unique_ptr<CPipe> none;
  int32_t pid = 0;
  MstnClosePipe(none, pid, true);
  EXPECT_FALSE(sfs::exists(ServerLogHost()));
  EXPECT_EQ(Log().find("left over"), std::string::npos);
}

}  // namespace
}  // namespace qm
