// SPROpen and SPRClose with the viewer program spr and the launcher Revlaunch.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/INIFileModule.h"
#include "core/ProcessModule.h"
#include "platform/automation/Review.h"
#include "platform/process/Process.h"
#include "platform/process/WindowRecords.h"
#include "platform/runtime/Text.h"
#include "platform/runtime/Ticks.h"
#include "platform/ui/WinApi.h"
#include "standins/review/engine/Engine.h"
#include "tests/review/DialogFixture.h"
#include "tests/reviewsession/LeftViewers.h"
#include "tests/support/Raised.h"
#include "tools/site/lib/Install.h"
#include "viewer/SPRSession.h"
#include "viewer/ViewerWindow.h"
#include "viewer/modShowClash.h"

using namespace qm;

namespace {

namespace sfs = std::filesystem;

std::vector<std::string> JournalOf(int32_t pid) {
  for (auto& [p, lines] : review::ReadJournals())
    if (p == pid) return lines;
  return {};
}

int Count(const std::vector<std::string>& lines, const std::string& piece) {
  int n = 0;
  for (const std::string& l : lines) n += l.find(piece) != std::string::npos;
  return n;
}

// Live processes of that executable name that are this test program's children (it adopts orphans), so
// viewers of another test run on the machine do not count.
std::vector<process::Pid> Running(const std::string& exe) {
  std::vector<process::Pid> out;
  for (const process::Entry& e : process::Snapshot())
    if (e.exeName == exe && e.parent == process::OwnPid()) out.push_back(e.pid);
  return out;
}

// The program folder is the build's: its "Bin" holds the launcher, reached as "bin\revlaunch.exe".
class SPRSessionProcess : public test::DialogFixture {
 protected:
  void SetUp() override {
    DialogFixture::SetUp();
    SetProgramFolder(fs::ToWindowsPath(test::BinDir()));
    automation::RegisterReviewClasses();
    gSPRStartWaitMs = 200;
    gSPRRetryWaitMs = 40;
    gSPRRetryLimitMs = 20000;
  }
  void TearDown() override {
    SPRClose(true);
    gReviewPID = 0;
    gSPRStartWaitMs = kSPRStartWaitMs;
    gSPRRetryWaitMs = kSPRRetryWaitMs;
    gSPRRetryLimitMs = kSPRRetryLimitMs;
    // The viewers this test started: children of the launcher that ended, so now ours.
    test::EndLeftViewers();
    env_.reset();
    DialogFixture::TearDown();
  }

  static void Install() { sitetool::InstallReview(test::SiteDir(), test::BinDir()); }

  // A control file in a folder whose name holds blanks.
  static std::string Session(const std::string& name = "plant review.dri") {
    static int n = 0;
    auto dir = test::MakeScratchDir("sessions" + std::to_string(++n)) / "Review Sessions";
    sfs::create_directories(dir);
    test::WriteFile(dir / name, "DesignReview_Control {\r\n\tdgn{ name {pipe 1.dgn} }\r\n}\r\n");
    return fs::ToWindowsPath(dir / name);
  }

  void Behaviour(const std::string& knobs) {
    env_.reset();
    auto file = test::MakeScratchDir("knobs") / "spr.knobs";
    test::WriteFile(file, knobs);
    env_ = std::make_unique<test::ScopedEnv>(review::kBehaviourEnv, file.string());
  }

  // Ends a viewer and waits until it is gone.
  static void EndViewer(process::Pid pid) {
    process::Kill(pid, 0);
    if (process::Wait(pid) < 0) ::waitpid(pid, nullptr, 0);
  }

  std::unique_ptr<test::ScopedEnv> env_;
};

TEST_F(SPRSessionProcess, LauncherGetsThePathUnquotedAsTheWholeRestOfItsCommandLine) {
  // A program folder whose "bin\revlaunch.exe" writes down its command-line tail.
  const sfs::path folder = test::MakeScratchDir("program") / "Review Program";
  sfs::create_directories(folder / "Bin");
  sfs::copy_file(test::BinDir() / "printtail", folder / "Bin" / "RevLaunch");
  const sfs::path out = folder / "tail.txt";
  test::ScopedEnv printTo("QM_PRINTTAIL_OUT", out.string());
  SetProgramFolder(fs::ToWindowsPath(folder));
  const std::string session = "C:\\Review Sessions\\plant review.dri";
  EXPECT_FALSE(SPROpen(session, true));  // no viewer came: false without an error
  EXPECT_EQ(GetReviewPID(), 0);
  EXPECT_EQ(test::ReadFile(out), "[" + session + "]\ngone\n");
}

TEST_F(SPRSessionProcess, OpenedThroughTheLauncherReusedInOtherCaseRestartedForAnotherPath) {
  Install();
  const std::string session = Session();
  ASSERT_TRUE(SPROpen(session, true));
  const int32_t first = GetReviewPID();
  ASSERT_GT(first, 0);
  EXPECT_EQ(Running("spr.exe"), std::vector<process::Pid>{first});
  EXPECT_TRUE(Running("revlaunch.exe").empty());
  // The launcher's child, adopted by this test program when the launcher ended.
  EXPECT_EQ(GetParentPID(first), process::OwnPid());
  std::vector<std::string> journal = JournalOf(first);
  EXPECT_EQ(Count(journal, "SessionAttach\t" + session + "\t0"), 1);
  for (const char* option :
       {"OptionWrite\t16\t1.000000\t0", "OptionWrite\t17\t1.000000\t0", "OptionWrite\t2\t1.000000\t0"})
    EXPECT_EQ(Count(journal, option), 1) << option;

  // Minimised, then asked for the same path in other case: the same viewer, restored.
  ui::WindowHandle hWnd = 0;
  ASSERT_TRUE(GetViewerWindow(hWnd));
  ui::ShowWindow(hWnd, ui::SW_MINIMIZE);
  ASSERT_NE(ui::IsIconic(hWnd), 0);
  const process::WindowHandle other = process::NewWindowHandle();
  process::PublishWindow(other, "Another program");  // above the viewer now
  ASSERT_TRUE(SPROpen(UCase(session), false));
  EXPECT_EQ(GetReviewPID(), first);
  EXPECT_EQ(Running("spr.exe"), std::vector<process::Pid>{first});
  EXPECT_EQ(ui::IsIconic(hWnd), 0);
  EXPECT_EQ(process::ListWindowRecords().front().handle, hWnd);  // brought to the top
  process::WithdrawWindow(other);
  EXPECT_EQ(Count(JournalOf(first), "OptionWrite\t16"), 1);  // no options without applyOptions

  // The redraw reads the main view and writes it back: one redraw.
  SPRRedraw();
  EXPECT_EQ(Count(JournalOf(first), "\tredraw\t0"), 1);

  // Another form of the same path counts as another file: the viewer is ended and started anew.
  const size_t cut = session.rfind('\\');
  const std::string relative = session.substr(0, cut) + "\\..\\Review Sessions" + session.substr(cut);
  ASSERT_TRUE(SPROpen(relative, true));
  const int32_t second = GetReviewPID();
  EXPECT_NE(second, first);
  EXPECT_EQ(Count(JournalOf(first), "Exit\t0"), 1);
  EXPECT_EQ(Count(JournalOf(second), "SessionAttach\t" + relative + "\t0"), 1);

  // Keep running: the viewer stays, the state is reset; then ended for good.
  SPRClose(true);
  EXPECT_EQ(GetReviewPID(), -1);
  EXPECT_FALSE(gReviewApi);
  EXPECT_TRUE(IsProcessExists(second));
  ASSERT_TRUE(SPROpen(relative, false));  // reused
  EXPECT_EQ(GetReviewPID(), second);
  SPRClose(false);
  EXPECT_EQ(GetReviewPID(), -1);
  EXPECT_EQ(Count(JournalOf(second), "Exit\t0"), 1);
  const uint32_t start = TickCount();
  while (IsProcessExists(second) && TicksSince(start) < 10000) SleepA(20);
  EXPECT_FALSE(IsProcessExists(second));
}

TEST_F(SPRSessionProcess, AViewerStillStartingIsWaitedForWhileItIsTheLaunchersChild) {
  Install();
  for (const char* text : {"startup_text=no\n", "startup_text=unknown\n"}) {
    Behaviour(std::string("start_delay_ms=1500\n") + text);
    ASSERT_TRUE(SPROpen(Session(), true)) << text;
    const int32_t pid = GetReviewPID();
    std::vector<std::string> journal = JournalOf(pid);
    EXPECT_GE(Count(journal, "OptionRead\t16\t0.000000\t3"), 1) << text;  // asked while it was starting
    EXPECT_EQ(Count(journal, "OptionWrite\t2\t1.000000\t0"), 1) << text;
    EXPECT_TRUE(Running("revlaunch.exe").empty());
    SPRClose(false);
    EndViewer(pid);
  }
}

// The launcher ends once the viewer has the session; a viewer that still answers that it is starting
// after that is still the one it started, and is waited for.
TEST_F(SPRSessionProcess, AViewerStillStartingAfterItsLauncherEndedIsWaitedFor) {
  Install();
  Behaviour("start_delay_ms=1500\nstatus.OptionRead.1=3\nstatus.OptionRead.2=3\nstatus.OptionRead.3=3\n");
  ASSERT_TRUE(SPROpen(Session(), true));
  const int32_t pid = GetReviewPID();
  std::vector<std::string> journal = JournalOf(pid);
  const auto ready =
      std::find_if(journal.begin(), journal.end(), [](const std::string& l) { return l.ends_with("\tready"); });
  ASSERT_NE(ready, journal.end());
  journal.erase(journal.begin(), ready);
  EXPECT_EQ(Count(journal, "OptionRead\t16\t0.000000\t3"), 3);  // "starting" when it was ready
  EXPECT_EQ(Count(journal, "OptionWrite\t2\t1.000000\t0"), 1);
  EXPECT_TRUE(Running("revlaunch.exe").empty());
  SPRClose(false);
  EndViewer(pid);
}

// The viewer the launcher started is still registered but answers nothing and ends (as one asked to
// end a moment ago): the open waits until it has gone and starts another, without an error.
TEST_F(SPRSessionProcess, AViewerMetStillRegisteredAsItGoesIsWaitedForAndAnotherStarted) {
  Install();
  Behaviour("leave_unserved_ms=1500\n");
  const std::string session = Session();
  ASSERT_TRUE(SPROpen(session, true));
  const int32_t pid = GetReviewPID();
  ASSERT_GT(pid, 0);
  int32_t left = 0;
  for (auto& [p, lines] : review::ReadJournals())
    if (Count(lines, "\tleave") == 1) left = p;
  ASSERT_GT(left, 0) << "no viewer went";
  EXPECT_NE(pid, left);
  EXPECT_FALSE(IsProcessExists(left));
  EXPECT_EQ(Count(JournalOf(pid), "SessionAttach\t" + session + "\t0"), 1);
  EXPECT_EQ(Count(JournalOf(pid), "OptionWrite\t2\t1.000000\t0"), 1);
  EXPECT_TRUE(Running("revlaunch.exe").empty());
  SPRClose(false);
  EndViewer(pid);
}

TEST_F(SPRSessionProcess, AViewerStartingLongerThanTheLimitIsGivenUpWithoutAnError) {
  Install();
  Behaviour("start_delay_ms=8000\n");
  gSPRRetryLimitMs = 800;
  EXPECT_FALSE(SPROpen(Session(), true));
  EXPECT_GT(GetReviewPID(), 0);  // the viewer found last
  EXPECT_TRUE(Running("revlaunch.exe").empty());
}

TEST_F(SPRSessionProcess, NoViewerRegisteredGivesFalse) {
  // The API class is there, the viewer program is not registered: the launcher starts none.
  automation::RegisterReviewInprocServers();
  EXPECT_FALSE(SPROpen(Session(), true));
  EXPECT_EQ(GetReviewPID(), 0);
  EXPECT_TRUE(Running("revlaunch.exe").empty());
}

TEST_F(SPRSessionProcess, AStartingViewerThatIsNotTheLaunchersChildIsGivenUp) {
  Install();
  Behaviour("start_delay_ms=6000\n");
  process::StartInfo info;
  info.program = fs::ToHostPath("C:\\Program Files\\SmartPlant Review\\spr.exe");
  info.args = {"/Automation"};
  info.stdio = {process::kNullDevice, process::kNullDevice, process::kNullDevice};
  const process::Pid own = process::Start(info);
  ASSERT_EQ(GetExePID("spr.exe"), own);
  EXPECT_FALSE(SPROpen(Session(), true));
  EXPECT_EQ(GetReviewPID(), own);
  EXPECT_TRUE(Running("revlaunch.exe").empty());
  EndViewer(own);
}

TEST_F(SPRSessionProcess, ProcessIdZeroGivesFalse) {
  Install();
  Behaviour("process_id=0\n");
  EXPECT_FALSE(SPROpen(Session(), true));
  EXPECT_EQ(GetReviewPID(), 0);
  EXPECT_TRUE(Running("revlaunch.exe").empty());
}

TEST_F(SPRSessionProcess, OtherBadStatusesAreRaisedWithTheViewersText) {
  Install();
  struct Case {
    const char* knobs;
    int32_t status;
  } cases[] = {{"status.OptionRead.1=27\n", automation::kDrAttachRefused},
               {"status.OptionWrite.2=25\n", automation::kDrNoSuchOption}};
  for (const Case& c : cases) {
    Behaviour(c.knobs);
    Error e = test::Failure([&] { SPROpen(Session(), true); });
    EXPECT_EQ(e.Number(), c.status) << c.knobs;
    EXPECT_EQ(e.Source(), "SPROpen") << c.knobs;
    EXPECT_EQ(e.Description(), automation::DrStatusText(c.status)) << c.knobs;
    EXPECT_EQ(GetReviewPID(), -1);
    EXPECT_TRUE(Running("revlaunch.exe").empty());
    for (process::Pid pid : Running("spr.exe")) EndViewer(pid);
  }
}

}  // namespace

// Two sites on one machine, each with its own viewer: each finds, attaches to and ends only its own.
TEST_F(SPRSessionProcess, TwoSitesEachFindAttachToAndEndOnlyTheirOwnViewer) {
  Install();
  const sfs::path second = test::MakeScratchDir("secondsite");
  {
    test::ScopedEnv inSecond("QUELLMARK_SITE", second.string());
    sitetool::InstallReview(second, test::BinDir());
  }
  const std::string sessionA = Session("first.dri");
  const std::string sessionB = Session("second.dri");
  ASSERT_TRUE(SPROpen(sessionA, true));
  const int32_t viewerA = GetReviewPID();
  ASSERT_GT(viewerA, 0);
  SPRClose(true);

  int32_t viewerB = 0;
  {
    test::ScopedEnv inSecond("QUELLMARK_SITE", second.string());
    EXPECT_EQ(GetExePID("spr.exe"), 0);  // the first site's viewer is not seen here
    ASSERT_TRUE(SPROpen(sessionB, true));
    viewerB = GetReviewPID();
    EXPECT_GT(viewerB, 0);
    EXPECT_NE(viewerB, viewerA);
    EXPECT_EQ(GetExePID("spr.exe"), viewerB);
    EXPECT_EQ(Count(JournalOf(viewerB), "SessionAttach\t" + sessionB + "\t0"), 1);
    SPRClose(true);
  }
  EXPECT_EQ(GetExePID("spr.exe"), viewerA);
  EXPECT_FALSE(IsProcessExists(viewerB));
  const std::vector<std::string> journalA = JournalOf(viewerA);
  EXPECT_EQ(Count(journalA, "SessionAttach\t" + sessionA + "\t0"), 1);
  EXPECT_EQ(Count(journalA, sessionB), 0);
  // Opened again, the session attaches to the site's own viewer.
  ASSERT_TRUE(SPROpen(sessionA, false));
  EXPECT_EQ(GetReviewPID(), viewerA);
  SPRClose(true);

  // A kill by name ends the viewer of its own site only.
  EXPECT_TRUE(KillApp("spr.exe", false));
  EXPECT_FALSE(process::Exists(viewerA));
  EXPECT_TRUE(process::Exists(viewerB));
  {
    test::ScopedEnv inSecond("QUELLMARK_SITE", second.string());
    EXPECT_EQ(GetExePID("spr.exe"), viewerB);
    EXPECT_TRUE(KillApp("spr.exe", false));
    EXPECT_FALSE(process::Exists(viewerB));
  }
  for (int32_t pid : {viewerA, viewerB}) ::waitpid(pid, nullptr, 0);  // adopted by this test program
}
