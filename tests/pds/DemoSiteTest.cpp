// The project access on the demo PDS project of the site generator.
#include <gtest/gtest.h>

#include <QTimer>
#include <filesystem>

#include "core/AppState.h"
#include "core/FileOperations.h"
#include "core/Globals.h"
#include "core/INIFileModule.h"
#include "core/IdentityModule.h"
#include "core/Options.h"
#include "core/RegistryModule.h"
#include "localisation/ControlLocking.h"
#include "pds/PDSModelModule.h"
#include "pds/PDSProjectModule.h"
#include "pds/ProjFileModule.h"
#include "pds/ProjectDb.h"
#include "pds/frmSelectProject.h"
#include "platform/fs/Path.h"
#include "platform/ui/Application.h"
#include "platform/ui/MessageBox.h"
#include "tests/support/DemoProject.h"
#include "tests/support/Raised.h"
#include "tests/support/TestEnv.h"

namespace qm {
namespace {

namespace sfs = std::filesystem;
using test::ScopedEnv;

// Twenty clashes are asked for; the other options keep their defaults.
sitetool::DemoOptions Small(const std::string& project = "DEMO") {
  sitetool::DemoOptions o;
  o.project = project;
  o.clashes = 20;
  return o;
}

// The demo project with a run folder of its own as gTempDir.
struct DemoSite {
  const sitetool::DemoProject& demo = test::DemoProjectFixture(Small());
  sfs::path run = test::MakeScratchDir("run");
  // gTempDir carries a trailing backslash. The folder is new for each object, so a test can check
  // that nothing is left behind in it.
  DemoSite() {
    gTempDir = fs::ToWindowsPath(run) + "\\";
    gIsFileExistsATimeoutMs = 5000;
  }
};

TEST(DemoSite, ControlFileGivesItsOwnValuesUnderTheShellsPdsperl) {
  DemoSite site;
  // These values must lose against those in the control file; if the environment won, ELSEWHERE
  // would show up in the results below.
  ScopedEnv addr("PROJ_ADDR", "ELSEWHERE");
  ScopedEnv file("PROJ_FILE", "\\\\ELSEWHERE\\x\\");
  // No Bin\perl in this program folder: only the shell's pdsperl can run the file.
  SetProgramFolder(fs::ToWindowsPath(test::MakeScratchDir("prog")));
  ProjFileInfo info = GetProjFile(site.demo.controlFile, false);
  EXPECT_EQ(info.ProjAddr, site.demo.server);
  EXPECT_EQ(info.ProjFile, "D:\\pds\\projfile\\");
  EXPECT_EQ(info.ProjFile, site.demo.projFileFolder);
  // Reading the control file leaves no files in the temporary folder.
  EXPECT_TRUE(sfs::is_empty(site.run));

  // Without PathName the program's Bin\perl runs: missing here, present beside the built programs.
  SetRegValue(HKEY_LOCAL_MACHINE, "Software\\Varizevero\\PD_SHELL\\08.00", "PathName", std::string_view(""));
  // The description holds the message pattern, then "|||", then the value for its %0% placeholder.
  Error e = test::Failure([&] { GetProjFile(site.demo.controlFile, false); });
  EXPECT_EQ(e.Description(), "Perl file '%0%' not exists|||" + GetProgramFolder() + "\\Bin\\perl.exe");
  SetProgramFolder(fs::ToWindowsPath(test::BinDir()));
  EXPECT_EQ(GetProjFile(site.demo.controlFile, true).ProjAddr, site.demo.server);
  EXPECT_STREQ(std::getenv("PDS_LANG"), "english");
  EXPECT_TRUE(sfs::is_empty(site.run));
}

TEST(DemoSite, ProjectFileListsTheProjectsInFileOrder) {
  // DEMO is requested here and again by DemoSite, yet it is listed once: asking for the same
  // project again adds no second entry.
  test::DemoProjectFixture(Small());
  test::DemoProjectFixture(Small("P2"));
  DemoSite site;
  std::vector<ProjectInfo> list = GetProjFileProjects(GetProjFile(site.demo.controlFile, false));
  ASSERT_EQ(list.size(), 2u);  // the freed slots are left out
  EXPECT_EQ(list[0].ProjectNo, "DEMO");
  EXPECT_EQ(list[1].ProjectNo, "P2");
}

struct CountedDemo : DemoSite {
  int reads = 0, writes = 0;
  // The base class has prepared the project before the hook is set, so that work is not counted.
  // Statements other than Read count as writes.
  CountedDemo() {
    pds::SetProjectDbHook([this](pds::DbStatement k, const std::string&, const std::string&) {
      ++(k == pds::DbStatement::Read ? reads : writes);
    });
  }
  // The hook holds a pointer to this object and must be removed before the object goes.
  ~CountedDemo() { pds::SetProjectDbHook({}); }
};

TEST(DemoSite, QueriesAreKeptPerProject) {
  CountedDemo site;
  const std::string p = site.demo.projectNo;
  std::string a, path, fileName;
  // The directory is returned with a trailing backslash, so file names can be appended directly;
  // path and fileName are filled as well.
  std::string dir = GetProjectDirectory(p, a, path, fileName);
  EXPECT_EQ(path, site.demo.projectDir);
  EXPECT_EQ(dir.back(), '\\');
  EXPECT_EQ(GetModelSeedFile("demo", true), dir + "mdlsdz.dgn");
  EXPECT_TRUE(sfs::exists(fs::ToHostPath(dir + "mdlsdz.dgn")));
  EXPECT_EQ(GetProjectDGNFile(p, true), dir + fileName);
  EXPECT_EQ(site.reads, 2);  // directory (both cases) and seed file

  // The first call reads, the second is served from the cache, and "demo" in small letters reads
  // again: 2 + 2 = 4.
  EXPECT_EQ(GetClashDisciplineNo(p, false), site.demo.clashDiscipline);
  EXPECT_EQ(GetClashDisciplineNo(p, false), site.demo.clashDiscipline);
  EXPECT_EQ(GetClashDisciplineNo("demo", false), site.demo.clashDiscipline);
  EXPECT_EQ(site.reads, 4);  // the discipline cache compares exactly

  std::string owner, date;
  EXPECT_EQ(test::Failure([&] { IsProjectLocked(" ", owner, date); }).Description(), "Project number not defined");
  // The blank project number is refused before any query is made.
  EXPECT_EQ(site.reads, 4);
}

TEST(DemoSite, LockRoundTrips) {
  CountedDemo site;
  const std::string p = site.demo.projectNo;
  std::string owner, date;
  EXPECT_FALSE(IsProjectLocked(p, owner, date));
  ProjectLockA(p, "QM_averylongname");
  EXPECT_TRUE(IsProjectLocked(p, owner, date));
  // Owner names are cut to 10 characters, so "QM_averylongname" is stored as "QM_averylo".
  EXPECT_EQ(owner, "QM_averylo");
  EXPECT_FALSE(date.empty());
  ProjectUnlockA(p);
  EXPECT_FALSE(IsProjectLocked(p, owner, date));

  EXPECT_FALSE(IsIntAreaLocked(p, owner, date));
  IntAreaLock(p, "");
  EXPECT_TRUE(IsIntAreaLocked(p, owner, date));
  // An empty owner stands for the current user, cut to the same 10 characters.
  EXPECT_EQ(owner, GetMyUserName().substr(0, 10));
  IntAreaUnlock(p);
  EXPECT_FALSE(IsIntAreaLocked(p, owner, date));
}

TEST(DemoSite, DialogListsTheProjectsOfTheShellsControlFile) {
  DemoSite site;
  test::DemoProjectFixture(Small("P2"));
  ui::EnsureApplication();
  // Set before the settings file is written, so that settings kept under APPDATA go to a scratch
  // folder.
  ScopedEnv appData("APPDATA", fs::ToWindowsPath(test::MakeScratchDir("appdata")));
  // Written in small letters on purpose: the dialog must still find "P2", and gives the name back
  // as the list has it.
  WriteIniValue(GetConfigIniFile(), site.demo.controlFile, "Project", "p2");
  std::vector<std::string> boxes;
  // Collects the prompts and answers them at once, so an unexpected box shows up as a failed check
  // instead of blocking the run.
  ui::SetMessageBoxHandler([&](const ui::MessageBoxRequest& r) {
    boxes.push_back(r.prompt);
    return 1;
  });
  frmSelectProject form;
  QTimer poll;
  // ShowMe does not return until the dialog closes, so the checks and the click on OK run from
  // this timer inside its event loop.
  QObject::connect(&poll, &QTimer::timeout, [&] {
    // Waits until the form is loaded, its own timer is off and no control lock is held; before
    // that the list may not be filled yet.
    if (!form.IsLoaded() || form.Timer1.Interval() != 0 || LockCount() != 0) return;
    // Stopped before the click, so the checks run only once.
    poll.stop();
    EXPECT_EQ(form.txtControlFile.Text(), site.demo.controlFile);  // from the PD_SHELL key
    EXPECT_EQ(form.lstProjects.ListCount(), 2);
    EXPECT_EQ(form.lstProjects.ListIndex(), 1);
    form.cmdOK.click();
  });
  poll.start(20);
  std::string file, project;
  form.ShowMe(file, project, true);
  // The handler refers to the local list of prompts, so it is removed before that list goes.
  ui::SetMessageBoxHandler({});
  EXPECT_TRUE(boxes.empty());
  // Both strings were empty on the call and are filled from the selection.
  EXPECT_EQ(file, site.demo.controlFile);
  EXPECT_EQ(project, "P2");
  EXPECT_TRUE(GetAutoLoad());
}

}  // namespace
}  // namespace qm
