#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/automation/Automation.h"
#include "platform/fs/Site.h"
#include "platform/registry/Registry.h"
#include "tests/support/TestEnv.h"

namespace sfs = std::filesystem;

namespace {

// Runs qmsite in the folder `cwd` (else wherever the test runs); `err` and `out` receive what it
// wrote on standard error and output.
int RunQmsite(std::vector<std::string> args, std::string* err = nullptr, std::string* out = nullptr,
              const sfs::path& cwd = {}) {
  std::string exe = (qm::test::BinDir() / "qmsite").string();
  args.insert(args.begin(), exe);
  const sfs::path scratch = qm::test::MakeScratchDir("qmsiteerr");
  const sfs::path errFile = scratch / "err.txt", outFile = scratch / "out.txt";
  pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int outFd = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int errFd = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(outFd, 1);
    ::dup2(errFd, 2);
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::execv(exe.c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (err) *err = qm::test::ReadFile(errFile);
  if (out) *out = qm::test::ReadFile(outFile);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(Qmsite, InitCreatesAnEmptySiteAndKeepsAnExistingOne) {
  sfs::path dir = qm::test::MakeScratchDir("newsite") / "site";
  ASSERT_EQ(RunQmsite({"init", dir.string()}), 0);
  for (const char* d : {"registry", "drives/c", "unc", "run"}) EXPECT_TRUE(sfs::is_directory(dir / d)) << d;
  EXPECT_EQ(sfs::status(dir / "run").permissions() & sfs::perms::all, sfs::perms::owner_all);
  qm::test::WriteFile(dir / "site.ini", "[Computer]\nName=KEEP\n");
  ASSERT_EQ(RunQmsite({"init", dir.string()}), 0);
  qm::test::ScopedEnv env("QUELLMARK_SITE", dir.string());
  EXPECT_EQ(qm::site::Setting("Computer", "Name"), "KEEP");
}

TEST(Qmsite, InitInstallsTheMicroStationStandIn) {
  sfs::path dir = qm::test::MakeScratchDir("mstnsite") / "site";
  ASSERT_EQ(RunQmsite({"init", dir.string()}), 0);
  qm::test::ScopedEnv env("QUELLMARK_SITE", dir.string());
  EXPECT_TRUE(sfs::exists(dir / "drives" / "c" / "Bentley" / "MicroStation" / "ustation"));
  qm::registry::Value v;
  ASSERT_EQ(qm::registry::QueryValue(qm::registry::kLocalMachine, "Software\\Bentley\\MicroStation\\07.01", "",
                                     "PathName", v),
            qm::registry::Status::kOk);
  EXPECT_EQ(v.data, std::string("C:\\Bentley\\MicroStation\\ustation.exe") + '\0');
  EXPECT_EQ(qm::automation::RegisteredServer("MicroStation.Application"),
            "C:\\Bentley\\MicroStation\\ustation.exe /Automation");
  EXPECT_EQ(RunQmsite({"install-microstation", dir.string()}), 0);  // again: nothing breaks
  EXPECT_EQ(RunQmsite({"install-microstation"}), 2);
}

TEST(Qmsite, InitInstallsTheReviewViewerStandIn) {
  sfs::path dir = qm::test::MakeScratchDir("reviewsite") / "site";
  ASSERT_EQ(RunQmsite({"init", dir.string()}), 0);
  qm::test::ScopedEnv env("QUELLMARK_SITE", dir.string());
  EXPECT_TRUE(sfs::exists(dir / "drives" / "c" / "Program Files" / "SmartPlant Review" / "spr"));
  EXPECT_EQ(qm::automation::RegisteredServer("SmartPlantReview.Server"),
            "\"C:\\Program Files\\SmartPlant Review\\spr.exe\" /Automation");
  for (const char* progId : {"DrApi.DrApi.1", "DrViewDbl.DrViewDbl.1", "DrSnapShot.DrSnapShot.1"})
    EXPECT_EQ(qm::automation::RegisteredInprocServer(progId), "qm_automation") << progId;
  EXPECT_EQ(RunQmsite({"install-review", dir.string()}), 0);  // again: nothing breaks
  EXPECT_EQ(RunQmsite({"install-review"}), 2);
}

TEST(Qmsite, InitAndInstallSpreadsheetRegisterTheSpreadsheetClass) {
  sfs::path plain = qm::test::MakeScratchDir("xlsite") / "site";
  sfs::path demo = qm::test::MakeScratchDir("xldemo") / "site";
  sfs::path alone = qm::test::MakeScratchDir("xlalone") / "site";
  ASSERT_EQ(RunQmsite({"init", plain.string()}), 0);
  ASSERT_EQ(RunQmsite({"init", demo.string(), "--demo", "3"}), 0);
  ASSERT_EQ(RunQmsite({"install-spreadsheet", alone.string()}), 0);
  for (const sfs::path& dir : {plain, demo, alone}) {
    qm::test::ScopedEnv env("QUELLMARK_SITE", dir.string());
    EXPECT_EQ(qm::automation::RegisteredInprocServer("Excel.Application"), "qm_automation") << dir;
  }
  qm::test::ScopedEnv env("QUELLMARK_SITE", alone.string());
  EXPECT_EQ(qm::automation::RegisteredServer("MicroStation.Application"), "");  // nothing else is installed
  EXPECT_EQ(RunQmsite({"install-spreadsheet"}), 2);
}

TEST(Qmsite, BadUseFailsClearly) {
  EXPECT_EQ(RunQmsite({}), 2);
  EXPECT_EQ(RunQmsite({"frobnicate"}), 2);
  EXPECT_EQ(RunQmsite({"init"}), 2);
  sfs::path file = qm::test::MakeScratchDir() / "plain";
  qm::test::WriteFile(file, "x");
  EXPECT_EQ(RunQmsite({"init", file.string()}), 1);
}

TEST(Qmsite, DemoNamesAnUnknownOptionAndAMissingValue) {
  const sfs::path dir = qm::test::MakeScratchDir("demoopts") / "site";
  struct Case {
    std::vector<std::string> args;
    std::string said;
  } cases[] = {{{"demo", dir.string(), "--bogus"}, "qmsite demo: unknown option --bogus\n"},
               {{"demo", "--bogus", "7", dir.string()}, "qmsite demo: unknown option --bogus\n"},
               {{"demo", dir.string(), "--clashes"}, "qmsite demo: --clashes needs a value\n"}};
  for (const auto& c : cases) {
    std::string err;
    EXPECT_EQ(RunQmsite(c.args, &err), 2);
    EXPECT_EQ(err, c.said);
  }
  EXPECT_FALSE(sfs::exists(dir)) << "nothing made";
}

TEST(Qmsite, EveryCommandAnswersHelpAndRefusesAnUnknownDashArgument) {
  // Every command qmsite lists, from its own usage.
  std::string listing;
  ASSERT_EQ(RunQmsite({"--help"}, nullptr, &listing), 0);
  std::vector<std::string> commands;
  for (size_t at = 0; (at = listing.find("\n  qmsite ", at)) != std::string::npos;) {
    at += 10;
    commands.push_back(listing.substr(at, listing.find_first_of(" \n", at) - at));
  }
  ASSERT_GE(commands.size(), 9u) << listing;
  const sfs::path cwd = qm::test::MakeScratchDir("qmsitecwd");
  const std::string dir = (cwd / "site").string();
  struct Case {
    std::vector<std::string> args;  // after the command
    int rc;
    bool usage;  // the command's usage on standard output
    std::string said;
  } cases[] = {
      {{"--help"}, 0, true, ""},
      {{"-h"}, 0, true, ""},
      {{dir, "-h"}, 0, true, ""},
      {{"-x", "--help"}, 0, true, ""},  // asked for help: no refusal
      {{"-x"}, 2, false, "unknown option -x"},
      {{"--bogus", dir}, 2, false, "unknown option --bogus"},
      {{dir, "-"}, 2, false, "unknown option -"},
  };
  for (const std::string& command : commands) {
    for (const Case& c : cases) {
      std::vector<std::string> args{command};
      args.insert(args.end(), c.args.begin(), c.args.end());
      const std::string what = ::testing::PrintToString(args);
      std::string out, err;
      EXPECT_EQ(RunQmsite(args, &err, &out, cwd), c.rc) << what << err;
      if (c.usage) EXPECT_EQ(out.rfind("usage: qmsite " + command + " ", 0), 0u) << what << out;
      EXPECT_EQ(err, c.usage ? "" : "qmsite " + command + ": " + c.said + "\n") << what;
      EXPECT_TRUE(sfs::is_empty(cwd)) << what << ": nothing made";
    }
  }
  // A value that starts with "-" is an option's value, not an unknown option.
  std::string err;
  EXPECT_EQ(RunQmsite({"demo", dir, "--clashes", "-5"}, &err, nullptr, cwd), 1);
  EXPECT_NE(err.find("clashes"), std::string::npos) << err;
  EXPECT_TRUE(sfs::is_empty(cwd));
}
