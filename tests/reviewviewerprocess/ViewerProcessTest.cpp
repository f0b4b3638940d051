// The review viewer program spr, reached through the review API classes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/automation/Review.h"
#include "platform/fs/Path.h"
#include "platform/process/Process.h"
#include "platform/runtime/Ticks.h"
#include "platform/ui/WinApi.h"
#include "standins/review/engine/Engine.h"
#include "tests/support/Raised.h"
#include "tests/support/TestEnv.h"
#include "tools/site/lib/Install.h"

namespace qm::review {
namespace {

using automation::DrApi;
using namespace std::chrono_literals;

// The viewer installed in the test's site; a viewer still running at the end is ended.
class ReviewViewerProcess : public ::testing::Test {
 protected:
  // The viewer must be installed in the site before a test attaches, because SessionAttach starts
  // it from there. The wait is a global setting in milliseconds and is not put back afterwards.
  void SetUp() override {
    sitetool::InstallReview(test::SiteDir(), test::BinDir());
    automation::gSessionAttachWaitMs = 20000;
  }
  // Only viewers that are children of this process are ended, so those of test programs running at
  // the same time are left alone. Waiting after the kill collects the child, which would otherwise
  // remain as a zombie.
  void TearDown() override {
    for (const auto& e : process::Snapshot())
      if (e.exeName == "spr.exe" && e.parent == process::OwnPid()) {
        process::Kill(e.pid, 0);
        process::Wait(e.pid);
      }
  }

  // A control file with two models in a folder whose name holds blanks.
  std::string Control(const std::string& name = "plant review.dri") {
    auto dir = test::MakeScratchDir("viewer") / "Review Sessions";
    std::filesystem::create_directories(dir);
    test::WriteFile(
        dir / name,
        "DesignReview_Control {\r\n\tdgn{ name {pipe 1.dgn} label {pipe 1.drv} }\r\n\tdgn{ name {eqp.dgn} }\r\n}\r\n");
    return fs::ToWindowsPath(dir / name);
  }

  // Must be called before SessionAttach: the viewer learns the knob file's path from its
  // environment, which it gets when it is started. The variable stays set as long as the fixture
  // holds env_.
  void Behaviour(const std::string& knobs) {
    auto file = test::MakeScratchDir("knobs") / "spr.knobs";
    test::WriteFile(file, knobs);
    env_ = std::make_unique<test::ScopedEnv>(kBehaviourEnv, file.string());
  }

  // The viewer writes its journal under its own process id, not the test's, so a test has to ask
  // for the id while the viewer still answers.
  std::vector<std::string> Journal(int pid) {
    for (auto& [p, lines] : ReadJournals())
      if (p == pid) return lines;
    return {};
  }

  std::unique_ptr<test::ScopedEnv> env_;
};

bool Has(const std::vector<std::string>& lines, const std::string& piece) {
  for (const auto& l : lines)
    if (l.find(piece) != std::string::npos) return true;
  return false;
}

// This test does without the fixture because it needs the state before the installation: classes
// provided in the process but not registered in the site. Creation needs both steps.
TEST(ReviewViewerClasses, MadeByTheirProgIdWhereInstalledElse429OrNoObject) {
  automation::RegisterReviewClasses();
  // Provided but not registered in this site yet.
  EXPECT_EQ(test::Failure([] { automation::CreateObject(automation::kDrApiProgId); }).Number(),
            automation::kErrCannotCreateObject);
  sitetool::InstallReview(test::SiteDir(), test::BinDir());
  for (const char* progId : automation::kReviewClassProgIds) {
    automation::ObjectPtr o = automation::CreateObject(progId);
    ASSERT_TRUE(o) << progId;
    EXPECT_EQ(o->ServerPid(), ::getpid()) << progId;  // in this process
  }
  automation::ObjectPtr view = automation::CreateObject(automation::kDrViewDblProgId);
  // Put and Call go by name, in any case, while RecordOf reaches the typed record behind the
  // object. Both must see the same value.
  view->Put("EyeZ", automation::Value(12.5));
  EXPECT_EQ(automation::RecordOf<automation::DrViewDbl>(view).eye.z, 12.5);
  EXPECT_EQ(view->Call("eyez"), automation::Value(12.5));
  automation::ObjectPtr list = automation::CreateObject(automation::kDrStringArrayProgId);
  list->Call("Add", {automation::Value(std::string("FIND LEVEL 1"))});
  EXPECT_EQ(list->Call("Count"), automation::Value(int32_t{1}));
  // Count can be read but not set, and setting it gives the same error as a name that does not
  // exist.
  EXPECT_EQ(test::Failure([&] { list->Put("Count", automation::Value(int32_t{3})); }).Number(),
            automation::kErrNoMember);
  // Asking a view object for the record of another class must fail instead of reading its memory
  // as that type.
  EXPECT_EQ(test::Failure([&] { automation::RecordOf<automation::DrPointDbl>(view); }).Number(), 13);
  // Late bound, as a launcher calls it: no viewer runs, so the text of the start-up status.
  automation::ObjectPtr api = automation::CreateObject(automation::kDrApiProgId);
  // Called late bound, ErrorString hands the text back as the call's result; the typed class hands
  // it back through a reference.
  EXPECT_NE(automation::ValueText(api->Call("ErrorString", {automation::Value(automation::kDrNoDrAvail)}))
                .find("DR_NO_DR_AVAIL"),
            std::string::npos);
  int32_t status = -1, count = 0;
  automation::ApiOf(api).FileCount(count, status);
  EXPECT_EQ(status, automation::kDrNoDrAvail);
  // The typed call just above works, yet by name and without arguments FileCount is refused as no
  // member.
  EXPECT_EQ(test::Failure([&] { api->Call("FileCount"); }).Number(), automation::kErrNoMember);
  // The seam: a creation that yields no object.
  automation::ProvideInprocClass(automation::kDrApiProgId, [] { return automation::ObjectPtr(); });
  EXPECT_EQ(test::Failure([] { automation::CreateObject(automation::kDrApiProgId); }).Number(),
            automation::kErrCannotCreateObject);
  // Registering again replaces the creator that yields nothing. Without it, later tests in this
  // process could not create the class.
  automation::RegisterReviewClasses();
  EXPECT_TRUE(automation::CreateObject(automation::kDrApiProgId));
}

TEST_F(ReviewViewerProcess, BeforeAnyViewerRunsCallsAnswerTheStartupStatus) {
  // Making the API object does not start a viewer; SessionAttach does that.
  DrApi api;
  int32_t status = -1, count = 0;
  api.FileCount(count, status);
  EXPECT_EQ(status, automation::kDrNoDrAvail);
  double value = 0;
  api.OptionRead(16, value, status);
  EXPECT_EQ(status, automation::kDrNoDrAvail);
  std::string text;
  // With no viewer running, the text is still found and the call returns 0. That differs from an
  // engine that is still starting, which answers the start-up status to ErrorString as well.
  EXPECT_EQ(api.ErrorString(status, text), 0);
  EXPECT_NE(text.find("DR_NO_DR_AVAIL"), std::string::npos);
  // The viewer's class is registered where the viewer is installed.
  EXPECT_NE(automation::RegisteredServer(automation::kReviewServerProgId).find("SmartPlant Review\\spr.exe"),
            std::string::npos);
}

TEST_F(ReviewViewerProcess, SessionAttachStartsTheViewerAsChildThenQueriesAndExit) {
  const std::string control = Control();
  DrApi api;
  // The quotes must be taken off before the viewer sees the path: the journal checked below holds
  // it without them.
  ASSERT_EQ(api.SessionAttach("\"" + control + "\""), 0);  // a quoted path as a command line hands it on
  int32_t status = -1, pid = 0;
  api.ProcessId(pid, status);
  ASSERT_EQ(status, 0);
  // Poll and Wait work on the returned id because the viewer is a direct child of this process.
  EXPECT_EQ(process::Poll(pid), process::State::Running);  // our child
  int32_t count = 0;
  api.FileCount(count, status);
  EXPECT_EQ(count, 3);
  std::string name, folder;
  api.FileName(0, name, status);
  api.FileFolder(0, folder, status);
  // The folder comes without a closing backslash, so joining it and the name with one gives back
  // the exact path attached.
  EXPECT_EQ(folder + "\\" + name, control);
  api.FileName(1, name, status);
  EXPECT_EQ(name, "pipe 1.dgn");
  for (int32_t option : {16, 17, 2}) {
    api.OptionWrite(option, 1.0, status);
    EXPECT_EQ(status, 0);
  }
  double value = 0;
  api.OptionRead(17, value, status);
  EXPECT_EQ(value, 1.0);
  automation::DrViewDbl view;
  api.ViewDblRead(0, view, status);
  ASSERT_EQ(status, 0);
  // Only the target is changed in the record just read, and a second record is used for reading
  // back, so the value checked must have come from the viewer.
  view.target = {5, 6, 7};
  api.ViewDblWrite(0, view, status);
  EXPECT_EQ(status, 0);
  automation::DrViewDbl back;
  api.ViewDblRead(0, back, status);
  EXPECT_EQ(back.target.y, 6);
  int64_t mainWindow = 0;
  // The handle given through the API must be the one that a search by window class finds from
  // outside.
  api.WindowHandle(kWindowMain, mainWindow, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(mainWindow, ui::FindWindowA(kMainWindowClass, nullptr));

  api.ExitViewer(status);
  EXPECT_EQ(status, 0);
  // Waits until the viewer has really ended and checks its exit code. Without the wait the next
  // call could still reach a viewer that is closing.
  EXPECT_EQ(process::Wait(pid), 0);
  api.FileCount(count, status);
  EXPECT_EQ(status, automation::kDrNoDrAvail);
  EXPECT_EQ(ui::FindWindowA(kMainWindowClass, nullptr), 0);

  // Read only after the viewer has ended, since the "end" line is among those expected. FileCount
  // shows 0 and 0, the count handed in and the status, not the answer 3.
  std::vector<std::string> journal = Journal(pid);
  EXPECT_TRUE(Has(journal, "\tSessionAttach\t" + control + "\t0"));
  EXPECT_TRUE(Has(journal, "\tFileCount\t0\t0"));
  EXPECT_TRUE(Has(journal, "\tFileName\t1\t"));
  EXPECT_TRUE(Has(journal, "\tOptionWrite\t2\t1.000000\t0"));
  EXPECT_TRUE(Has(journal, "\tProcessId\t0\t0"));
  EXPECT_TRUE(Has(journal, "\tredraw\t0"));
  EXPECT_TRUE(Has(journal, "\tExit\t0"));
  EXPECT_TRUE(Has(journal, "\tend\t0"));
}

TEST_F(ReviewViewerProcess, WhileStartingOtherClientsGetTheStartupStatusAndAttachWaits) {
  // The delay of 1500 ms leaves room for many polls at 50 ms each. The text knob marks answers of
  // the starting viewer: with no viewer running, the text would name DR_NO_DR_AVAIL.
  Behaviour("start_delay_ms=1500\nstartup_text=unknown\n");
  const std::string control = Control();
  // The flag and the counter are atomic because both threads use them at the same time. The text
  // is a plain string, so it may be read here only after the join.
  std::atomic<bool> attached{false};
  std::atomic<int> startupAnswers{0};
  std::string startupText;
  // The second client has an API object of its own and polls until the attach in the main thread
  // has returned.
  std::thread other([&] {
    DrApi api;
    while (!attached) {
      int32_t status = -1;
      double v = 0;
      api.OptionRead(16, v, status);
      if (status == automation::kDrNoDrAvail) {
        std::string text;
        api.ErrorString(status, text);
        if (startupText.empty() && text == "unknown error") startupText = text;
        ++startupAnswers;
      }
      std::this_thread::sleep_for(50ms);
    }
  });
  DrApi api;
  // Returns only when the viewer is ready and has taken the session; the caller never sees the
  // start-up status the other client gets.
  int32_t code = api.SessionAttach(control);
  // Has to be set before the join, or the other thread would go on polling and the join would
  // never return.
  attached = true;
  other.join();
  EXPECT_EQ(code, 0);
  EXPECT_GT(startupAnswers.load(), 0);
  EXPECT_EQ(startupText, "unknown error");
  int32_t status = -1, count = 0;
  api.FileCount(count, status);
  EXPECT_EQ(count, 3);
  api.ExitViewer(status);
}

TEST_F(ReviewViewerProcess, NthCallKnobAndAViewerKilledMidCallGives462AtOnce) {
  // The second FileCount answers 15, the value of kDrDisplaySetIdInUse, and the calls around it
  // run normally. The long redraw delay keeps ViewDblWrite waiting, so that the viewer can be
  // killed in the middle of it.
  Behaviour("status.FileCount.2=15\nredraw_delay_ms=20000\n");
  DrApi api;
  ASSERT_EQ(api.SessionAttach(Control()), 0);
  int32_t status = -1, count = 0, pid = 0;
  api.FileCount(count, status);
  EXPECT_EQ(status, 0);
  api.FileCount(count, status);
  EXPECT_EQ(status, automation::kDrDisplaySetIdInUse);
  api.FileCount(count, status);
  EXPECT_EQ(status, 0);
  // The id is needed before the blocking call, as the killer thread gets its own copy of it.
  api.ProcessId(pid, status);

  std::thread killer([pid] {
    std::this_thread::sleep_for(300ms);
    process::Kill(pid, 9);
  });
  automation::DrViewDbl view;
  const uint32_t start = TickCount();
  // The write does not return a status here: losing the viewer during a call raises an error.
  Error e = test::Failure([&] { api.ViewDblWrite(0, view, status); });
  const uint32_t took = TicksSince(start);
  killer.join();
  process::Wait(pid);
  EXPECT_EQ(e.Number(), automation::kErrServerGone);
  // The kill comes after about 300 ms, which leaves a second for the loss to be noticed. Waiting
  // out the redraw delay would take 20000 ms.
  EXPECT_LT(took, 1300u);
}

// Without any display, an empty platform name included, the viewer still comes up offscreen.
TEST_F(ReviewViewerProcess, StartsWithoutADisplayEvenWhenThePlatformNameIsEmpty) {
  // The variables are set to empty text, not removed, and before the attach, because the viewer
  // takes over the environment when it starts.
  test::ScopedEnv display("DISPLAY", ""), wayland("WAYLAND_DISPLAY", ""), platform("QT_QPA_PLATFORM", "");
  DrApi api;
  ASSERT_EQ(api.SessionAttach(Control()), 0);
  int32_t status = -1, pid = 0;
  api.ProcessId(pid, status);
  ASSERT_EQ(status, 0);
  // The viewer is left running on purpose; TearDown ends it.
  EXPECT_EQ(process::Poll(pid), process::State::Running);
}

TEST_F(ReviewViewerProcess, TheViewersWindowsSeenFromAnotherProcess) {
  DrApi api;
  ASSERT_EQ(api.SessionAttach(Control("walk.dri")), 0);
  ui::WindowHandle main = ui::FindWindowA(nullptr, "SmartPlant Review - walk.dri");
  ASSERT_NE(main, 0);
  // The search by title and the search by class must lead to the same window.
  EXPECT_EQ(ui::FindWindowA(kMainWindowClass, nullptr), main);

  // The views are not direct children of the main window: its first child is the MDI client area,
  // and the views are children of that.
  ui::WindowHandle client = ui::GetWindow(main, ui::GW_CHILD);
  // The buffer is filled with blanks beforehand and the call writes a text ended by a null
  // character, so the name has to be cut there before it is compared.
  std::string cls(255, ' ');
  ui::GetClassNameA(client, cls, 255);
  EXPECT_EQ(cls.substr(0, cls.find('\0')), "MDIClient");
  std::vector<std::string> titles;
  // Walks the siblings until no next one exists. The order is part of the check, and the step from
  // "Main View" to "Plan View" further down relies on it.
  for (ui::WindowHandle v = ui::GetWindow(client, ui::GW_CHILD); v; v = ui::GetWindow(v, ui::GW_HWNDNEXT)) {
    std::string t(255, ' ');
    titles.push_back(t.substr(0, ui::GetWindowTextA(v, t, 255)));
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"Main View", "Plan View", "Elevation View", "Text View"}));
  ui::WindowHandle mainView = 0;
  // The enumeration reaches windows below the direct children too, which it must, as the view lies
  // inside the client area. Returning false ends it at the first match.
  ui::EnumChildWindows(
      main,
      [&](ui::WindowHandle h, int64_t) {
        // One character more than the text length, for the closing null; the resize then drops it
        // again.
        std::string t(ui::GetWindowTextLengthA(h) + 1, ' ');
        t.resize(ui::GetWindowTextA(h, t, static_cast<int32_t>(t.size())));
        if (t == "Main View") return mainView = h, false;
        return true;
      },
      0);
  EXPECT_NE(mainView, 0);

  EXPECT_EQ(ui::IsIconic(main), 0);
  // Each change is asked for from this process and must show in the very next query, without a
  // pause.
  ui::ShowWindow(main, ui::SW_MINIMIZE);
  EXPECT_EQ(ui::IsIconic(main), 1);
  ui::ShowWindow(main, ui::SW_RESTORE);
  ui::SendMessageA(main, ui::WM_SYSCOMMAND, ui::SC_MAXIMIZE, 0);
  EXPECT_EQ(ui::IsZoomed(main), 1);

  // The sibling after "Main View" is "Plan View", as the list of titles has shown.
  ui::WindowHandle plan = ui::GetWindow(mainView, ui::GW_HWNDNEXT);
  ui::WINDOWPLACEMENT p;
  // The placement is read first so that the fields not set below keep the window's own values.
  ASSERT_EQ(ui::GetWindowPlacement(plan, p), 1);
  p.showCmd = ui::SW_SHOWNORMAL;
  p.rcNormalPosition = ui::RECT{10, 20, 410, 320};
  ASSERT_EQ(ui::SetWindowPlacement(plan, p), 1);
  ui::WINDOWPLACEMENT back;
  ASSERT_EQ(ui::GetWindowPlacement(plan, back), 1);
  EXPECT_EQ(back.rcNormalPosition, (ui::RECT{10, 20, 410, 320}));
  ui::ShowWindow(plan, ui::SW_HIDE);
  EXPECT_EQ(ui::IsWindowVisible(plan), 0);
  // The viewer applies what was asked and keeps it.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(ui::IsWindowVisible(plan), 0);
  EXPECT_EQ(ui::IsZoomed(main), 1);

  automation::DrWindow record;
  int32_t status = -1;
  api.WindowRecord(kWindowMain, record, status);
  EXPECT_EQ(status, 0);
  // The viewer's own record must agree with what was seen from outside: the same handle, and state
  // 2 for the window that was maximised above.
  EXPECT_EQ(record.handle, main);
  EXPECT_EQ(record.state, 2);
  api.ExitViewer(status);
}

}  // namespace
}  // namespace qm::review
