#include "platform/process/ProgramStart.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/fs/Path.h"
#include "platform/process/Process.h"
#include "platform/registry/Registry.h"
#include "tests/support/TestEnv.h"

namespace fs = std::filesystem;
using namespace qm::process;
using qm::test::ScopedEnv;

namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

}  // namespace

TEST(ProgramStartTest, ArgumentStringTurnsHostPathsIntoWindowsTextsAndQuotesBlanks) {
  const fs::path onDrive = qm::fs::ToHostPath("C:\\pds\\demo.cmd");
  struct Case {
    std::vector<std::string> argv;
    std::string expected;
  } cases[] = {
      {{}, ""},
      {{"/Mode", "check", "/batch"}, "/Mode check /batch"},
      {{"/CMD", "/home/u/x.cmd"}, "/CMD \\home\\u\\x.cmd"},
      {{"/CMD", onDrive.string()}, "/CMD C:\\pds\\demo.cmd"},
      {{"/Config", "conf/user.ini"}, "/Config conf\\user.ini"},
      {{"/Project", "my project"}, "/Project \"my project\""},
      {{"/CMD", "/tmp/a b/x.cmd"}, "/CMD \"\\tmp\\a b\\x.cmd\""},
      {{"/Mode", ""}, "/Mode \"\""},
      {{"/?"}, "/?"},
  };
  for (const auto& c : cases) EXPECT_EQ(BuildArgumentString(c.argv), c.expected) << c.expected;

  const char* argv[] = {"/x/Quellmark", "/Mode", "check", nullptr};
  EXPECT_EQ(BuildArgumentString(3, argv), "/Mode check");
}

TEST(ProgramStartTest, FillsTheWindowsVariablesOnlyWhereUnset) {
  ScopedEnv temp("TEMP", "");
  ScopedEnv tmpdir("TMPDIR", "/var/tmp");
  ScopedEnv appdata("APPDATA", "");
  ScopedEnv profile("USERPROFILE", "");
  ScopedEnv computer("COMPUTERNAME", "");
  ScopedEnv user("USERNAME", "");
  FillWindowsEnvironment();
  EXPECT_EQ(Env("TEMP"), "/var/tmp");
  EXPECT_EQ(qm::fs::ToHostPath(Env("APPDATA")), qm::test::HomeDir() / ".config");
  EXPECT_EQ(qm::fs::ToHostPath(Env("USERPROFILE")), qm::test::HomeDir());
  EXPECT_FALSE(Env("COMPUTERNAME").empty());
  EXPECT_FALSE(Env("USERNAME").empty());

  ScopedEnv temp2("TEMP", "/given");
  ScopedEnv computer2("COMPUTERNAME", "WS042");
  ScopedEnv user2("USERNAME", "jdoe");
  FillWindowsEnvironment();
  EXPECT_EQ(Env("TEMP"), "/given");
  EXPECT_EQ(Env("COMPUTERNAME"), "WS042");
  EXPECT_EQ(Env("USERNAME"), "jdoe");
}

TEST(ProgramStartTest, MachinePathFromTheRegistryGoesInFrontAndHostProgramsAreStillFound) {
  namespace reg = qm::registry;
  ASSERT_EQ(reg::CreateKey(reg::kLocalMachine, kMachineEnvironmentKey, ""), reg::Status::kOk);
  ASSERT_EQ(reg::SetValue(reg::kLocalMachine, kMachineEnvironmentKey, "",
                          reg::SzValue("Path", "C:\\Quellmark\\bin;%QM_TEST_ROOT%\\tools;", reg::kExpandSz)),
            reg::Status::kOk);
  ScopedEnv root("QM_TEST_ROOT", "D:\\apps");
  ScopedEnv path("PATH", "/usr/local/bin:/usr/bin:/bin");
  FillWindowsEnvironment();
  EXPECT_EQ(Env("PATH"), "C:\\Quellmark\\bin;D:\\apps\\tools;/usr/local/bin:/usr/bin:/bin");
  // The host lists behind the Windows entries still count for starting host programs.
  EXPECT_EQ(FindInPath("sh").parent_path().string().front(), '/');
  EXPECT_FALSE(FindInPath("sh").empty());
}

TEST(ProgramStartTest, DisplayMeansAnyOfTheThreeVariables) {
  struct Case {
    const char* display;
    const char* wayland;
    const char* platform;
    bool expected;
  } cases[] = {
      {"", "", "", false},
      {":0", "", "", true},
      {"", "wayland-0", "", true},
      {"", "", "offscreen", true},
  };
  for (const auto& c : cases) {
    ScopedEnv d("DISPLAY", c.display), w("WAYLAND_DISPLAY", c.wayland), p("QT_QPA_PLATFORM", c.platform);
    EXPECT_EQ(HasDisplay(), c.expected) << c.display << "|" << c.wayland << "|" << c.platform;
  }
}
