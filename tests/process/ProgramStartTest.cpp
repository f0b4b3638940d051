#include "platform/process/ProgramStart.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/fs/Path.h"
#include "platform/fs/Site.h"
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

bool PrivateFolder(const std::filesystem::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & 0777) == 0700;
}

// Maps the site's drive T: to a folder (a [Drives] entry of site.ini) while it lives.
class SiteDriveT {
 public:
  explicit SiteDriveT(const std::filesystem::path& folder)
      : ini_(qm::site::Root() / "site.ini"), old_(qm::test::ReadFile(ini_)) {
    qm::test::WriteFile(ini_, old_ + "\n[Drives]\nT=" + folder.string() + "\n");
  }
  ~SiteDriveT() { qm::test::WriteFile(ini_, old_); }
  SiteDriveT(const SiteDriveT&) = delete;
  SiteDriveT& operator=(const SiteDriveT&) = delete;

 private:
  std::filesystem::path ini_;
  std::string old_;
};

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
  namespace sfs = std::filesystem;
  const sfs::path scratch = qm::test::MakeScratchDir("tempdefault");
  const std::string own = "Quellmark-" + std::to_string(::geteuid());
  const auto privateFolder = PrivateFolder;
  ScopedEnv temp("TEMP", "");
  ScopedEnv tmpdir("TMPDIR", (scratch / "tmp").string());
  sfs::create_directories(scratch / "tmp");
  // The site's drive T: is no folder of the user's own here (mapped to one that others can write).
  sfs::create_directories(scratch / "open");
  sfs::permissions(scratch / "open", sfs::perms::all);
  SiteDriveT mapped(scratch / "open");
  {
    // A TMPDIR that only the user can write is taken as it is.
    sfs::permissions(scratch / "tmp", sfs::perms::owner_all);
    EXPECT_EQ(FillWindowsEnvironment(), "");
    EXPECT_EQ(Env("TEMP"), (scratch / "tmp").string());
    ::unsetenv("TEMP");
  }
  // A TMPDIR open to others, as /tmp is, is not.
  sfs::permissions(scratch / "tmp", sfs::perms::all | sfs::perms::sticky_bit);
  {
    // The user's cache folder when its path is one the RIS work folders take.
    ScopedEnv cache("XDG_CACHE_HOME", (scratch / "cache").string());
    EXPECT_EQ(FillWindowsEnvironment(), "");
    EXPECT_EQ(Env("TEMP"), (scratch / "cache" / "quellmark").string());
    EXPECT_TRUE(privateFolder(scratch / "cache" / "quellmark"));
    ::unsetenv("TEMP");
  }
  // Else a folder of the user's own in TMPDIR, narrowed to 0700 when it was open to others.
  ScopedEnv cache("XDG_CACHE_HOME", (scratch / ".cache").string());
  sfs::create_directory(scratch / "tmp" / own);
  sfs::permissions(scratch / "tmp" / own, sfs::perms::all);
  EXPECT_EQ(FillWindowsEnvironment(), "");
  EXPECT_EQ(Env("TEMP"), (scratch / "tmp" / own).string());
  EXPECT_TRUE(privateFolder(scratch / "tmp" / own));
  // Another user's folder, or a link in its place, is refused: TEMP stays unset.
  sfs::remove(scratch / "tmp" / own);
  sfs::create_directory(scratch / "elsewhere");
  sfs::create_directory_symlink(scratch / "elsewhere", scratch / "tmp" / own);
  for (bool link : {true, false}) {
    if (!link) {
      if (::geteuid() != 0) break;  // only root can give a folder away
      sfs::remove(scratch / "tmp" / own);
      sfs::create_directory(scratch / "tmp" / own);
      ASSERT_EQ(::chown((scratch / "tmp" / own).c_str(), 4242, 4242), 0);
    }
    ::unsetenv("TEMP");
    const std::string refused = FillWindowsEnvironment();
    EXPECT_NE(refused.find("'" + (scratch / "tmp" / own).string() + "' belongs to another user"), std::string::npos)
        << refused;
    EXPECT_EQ(std::getenv("TEMP"), nullptr);
  }

  ScopedEnv appdata("APPDATA", "");
  ScopedEnv profile("USERPROFILE", "");
  ScopedEnv computer("COMPUTERNAME", "");
  ScopedEnv user("USERNAME", "");
  ScopedEnv temp1("TEMP", "/var/tmp");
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

TEST(ProgramStartTest, TempDefaultsToTheSitesDriveTWhenItsFolderIsTheUsersOwn) {
  namespace sfs = std::filesystem;
  const sfs::path scratch = qm::test::MakeScratchDir("tempdrive");
  const sfs::path drive = qm::test::SiteDir() / "drives" / "t";
  const sfs::path fallback = scratch / "tmp" / ("Quellmark-" + std::to_string(::geteuid()));
  sfs::create_directory(scratch / "tmp");
  sfs::permissions(scratch / "tmp", sfs::perms::all | sfs::perms::sticky_bit);
  ScopedEnv temp("TEMP", "");
  ScopedEnv tmpdir("TMPDIR", (scratch / "tmp").string());
  ScopedEnv cache("XDG_CACHE_HOME", "");
  // Unmapped: the site's drives/t, made or narrowed to 0700; short enough for every TEMP limit.
  for (bool exists : {false, true}) {
    if (exists) sfs::permissions(drive, sfs::perms::all);
    else sfs::remove_all(drive);
    EXPECT_EQ(FillWindowsEnvironment(), "");
    EXPECT_EQ(Env("TEMP"), "T:\\");
    EXPECT_TRUE(sfs::equivalent(qm::fs::ToHostPath(Env("TEMP")), drive));
    EXPECT_TRUE(PrivateFolder(drive));
    ::unsetenv("TEMP");
  }
  // A link in its place is not taken.
  sfs::remove(drive);
  sfs::create_directory(scratch / "target");
  sfs::create_directory_symlink(scratch / "target", drive);
  FillWindowsEnvironment();
  EXPECT_EQ(Env("TEMP"), fallback.string());
  ::unsetenv("TEMP");
  sfs::remove(drive);
  {
    // Mapped in site.ini to a folder of the user's own that others cannot write: taken as it stands.
    sfs::create_directory(scratch / "mine");
    const auto mode = sfs::perms::owner_all | sfs::perms::group_read | sfs::perms::group_exec;
    sfs::permissions(scratch / "mine", mode);
    SiteDriveT mapped(scratch / "mine");
    FillWindowsEnvironment();
    EXPECT_EQ(Env("TEMP"), "T:\\");
    EXPECT_EQ(sfs::status(scratch / "mine").permissions(), mode);
    ::unsetenv("TEMP");
    // Open to others: not taken, nor narrowed.
    sfs::permissions(scratch / "mine", sfs::perms::all);
    FillWindowsEnvironment();
    EXPECT_EQ(Env("TEMP"), fallback.string());
    EXPECT_EQ(sfs::status(scratch / "mine").permissions(), sfs::perms::all);
    ::unsetenv("TEMP");
  }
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

// A folder of the user's PATH may hold any character but ":" (a ".profile" line such as
// PATH="$PATH:/opt/my\ app/bin" leaves a backslash and a blank in it). Behind the site's machine
// PATH or without it, started programs get every folder of the user's, whole and in order, and the
// look-up finds programs in the odd folder and in those after it.
TEST(ProgramStartTest, EveryFolderOfTheUsersPathReachesStartedProgramsWhateverItsNameHolds) {
  namespace reg = qm::registry;
  const fs::path scratch = qm::test::MakeScratchDir("userpath");
  const std::string c = qm::site::DriveFolder('C').string();
  struct Folder {
    std::string written, read;  // in PATH; as a started program gets it
  } folders[] = {
      {"my\\ app/bin", "my\\ app/bin"},
      {"my app", "my app"},
      {"a;b", "a;b"},
      {"trailing/", "trailing"},
  };
  ASSERT_EQ(reg::CreateKey(reg::kLocalMachine, kMachineEnvironmentKey, ""), reg::Status::kOk);
  for (const char* machine : {"C:\\PDS\\bin", ""}) {
    ASSERT_EQ(reg::SetValue(reg::kLocalMachine, kMachineEnvironmentKey, "", reg::SzValue("Path", machine)),
              reg::Status::kOk);
    for (const Folder& f : folders) {
      SCOPED_TRACE(std::string(machine) + " | " + f.written);
      const fs::path odd = scratch / f.read;
      fs::create_directories(odd);
      qm::test::WriteFile(odd / "qmodd", "#!/bin/sh\n");
      fs::permissions(odd / "qmodd", fs::perms::owner_all);
      const std::string user = (scratch / "first").string() + ":" + (scratch / f.written).string() + ":/usr/bin:/bin";
      ScopedEnv path("PATH", user);
      FillWindowsEnvironment();
      EXPECT_EQ(Env("PATH"), *machine ? std::string(machine) + ";" + user : user);

      const fs::path out = scratch / "path.txt";
      std::FILE* file = std::fopen(out.c_str(), "w");
      ASSERT_NE(file, nullptr);
      StartInfo info;
      info.program = "/usr/bin/printenv";
      info.args = {"PATH", kMachinePathVariable};
      info.stdio = {kNullDevice, fileno(file), kNullDevice};
      Wait(Start(info));
      std::fclose(file);
      EXPECT_EQ(qm::test::ReadFile(out), (*machine ? c + "/PDS/bin:" : std::string()) + (scratch / "first").string() +
                                              ":" + odd.string() + ":/usr/bin:/bin\n");
      EXPECT_EQ(FindInPath("qmodd"), odd / "qmodd");
      EXPECT_EQ(FindInPath("printenv"), fs::path("/usr/bin/printenv"));
      fs::remove(odd / "qmodd");
    }
  }
}
