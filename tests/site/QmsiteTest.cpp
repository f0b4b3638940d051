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

// Runs qmsite; `err` receives what it wrote on standard error.
int RunQmsite(std::vector<std::string> args, std::string* err = nullptr) {
  std::string exe = (qm::test::BinDir() / "qmsite").string();
  args.insert(args.begin(), exe);
  const sfs::path errFile = qm::test::MakeScratchDir("qmsiteerr") / "err.txt";
  pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int devnull = ::open("/dev/null", O_WRONLY);
    int errFd = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(devnull, 1);
    ::dup2(errFd, 2);
    ::execv(exe.c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (err) *err = qm::test::ReadFile(errFile);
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
