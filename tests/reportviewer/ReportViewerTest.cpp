// The PDF report with the pictures of a clash viewer, run from the approval window as a user runs it:
// Tools > Report..., PDF, only the selected clashes, OK, a file. The viewer is started for the report,
// the prompts that come up meanwhile are answered, and afterwards the approval window takes input
// again and the viewer started for the report is gone.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <QApplication>
#include <QMenu>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "core/Globals.h"
#include "core/INIFileModule.h"
#include "core/Options.h"
#include "core/WindowHelpers.h"
#include "core/ProcessModule.h"
#include "platform/automation/Review.h"
#include "platform/fs/Path.h"
#include "platform/process/Process.h"
#include "platform/ui/WinApi.h"
#include "platform/ui/WindowFrame.h"
#include "reports/ReportViewer.h"
#include "reports/frmOutput.h"
#include "review/ReviewForms.h"
#include "tests/reviewdisplay/DisplayFixture.h"
#include "tests/reviewsession/LeftViewers.h"
#include "tests/support/TestEnv.h"
#include "tests/workspace/SessionFixture.h"
#include "tools/site/lib/Install.h"
#include "viewer/SPRSession.h"
#include "viewer/SnapShot.h"
#include "viewer/frmClashToolBar.h"
#include "viewer/ClashToolBarActions.h"
#include "viewer/ViewerForms.h"
#include "viewer/ViewerFrontEnd.h"
#include "viewer/modShowClash.h"
#include "workspace/frmFilterMessage.h"

namespace qm::test {
namespace {

namespace sfs = std::filesystem;

// The shell's answer when no program opens PDF files.
constexpr int kNoAssociation = 31;

class ReportDialogThroughTheViewer : public SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    RegisterReviewForms();
    RegisterViewerForms();
    gTempDir = fs::ToWindowsPath(MakeScratchDir("runtmp")) + "\\";
    const sfs::path bin = fs::ToHostPath(demo->programFolder) / "Bin";
    sfs::create_directories(bin);
    if (!sfs::exists(bin / "Revlaunch")) sfs::create_symlink(BinDir() / "Bin" / "Revlaunch", bin / "Revlaunch");
    automation::RegisterReviewClasses();
    sitetool::InstallReview(SiteDir(), BinDir());
    sitetool::InstallMicroStation(SiteDir(), BinDir());
    gSPRStartWaitMs = 200;
    gSPRRetryWaitMs = 40;
    ReportViewer viewer;
    viewer.ShowClashInViewer = [this](int32_t id, const std::string& a, const std::string& b, double x, double y,
                                      double z) {
      ShowClashInViewer(id, a, b, x, y, z);
      if (GetReviewPID() > 0) reviewViewer = GetReviewPID();
    };
    viewer.CreateSnapShot = CreateSnapShot;
    viewer.IsViewerActive = [] { return IsViewerActive(); };
    viewer.CloseViewer = [] { CloseViewer(); };
    SetReportViewer(viewer);
    process::SetShellHandler([this](const process::ShellRequest& r) {
      opened.push_back(r.file);
      return shellAnswer;
    });
    out = MakeScratchDir("out");
  }
  void TearDown() override {
    SetReportViewer(UnavailableReportViewer());
    process::SetShellHandler({});
    CloseViewer();
    SPRClose(false);
    EndLeftViewers();
    ResetViewerState();
    gSPRStartWaitMs = kSPRStartWaitMs;
    gSPRRetryWaitMs = kSPRRetryWaitMs;
    SessionFixture::TearDown();
  }

  void Option(const std::string& key, const std::string& value) {
    WriteIniValue(GetUserIniFile(), "Options" + demo->projectNo, key, value);
  }

  // Starts the approval window with the viewer chosen and the automatic filter asked for after the
  // report's refresh.
  void StartWith(bool review) {
    Option("ShowClashDialog", "0");
    Option("ShowClashesInSPR", review ? "1" : "0");
    Option("AutoGenerateSPRSession", "1");
    Option("ShowViewControl", "0");
    Start();
    WriteIniValue(GetUserIniFile(), "AutoFilter", "SetAutoFilter", "1");
    WriteIniValue(GetUserIniFile(), "AutoFilter", "ShowFilterDialog", "1");
  }

  // Report..., PDF of the selected clashes into `file`, from Tools or from the toolbar (`open`); the
  // automatic-filter prompt, when it comes, is answered with OK. The dialog is closed with Cancel when
  // the report left it open. True when the report left the dialog open.
  bool ReportSelected(const sfs::path& file, const std::function<void()>& open, bool prompt = true) {
    bool leftOpen = false, asked = false;
    WhenShown("frmOutput", [&](ui::Form& f) {
      auto& d = dynamic_cast<frmOutput&>(f);
      PumpUntil([&d] { return d.Timer1.Interval() == 0; });
      d.optPDFSave.click();
      d.optReportOnlySelected.click();
      dialogAnswer = fs::ToWindowsPath(file);
      WhenShown("frmFilterMessage", [&asked](ui::Form& m) {
        asked = true;
        dynamic_cast<frmFilterMessage&>(m).cmdOK.click();
      });
      // Each click comes from the event loop, as the user's clicks come.
      QTimer::singleShot(0, &d, [&, dialog = &d] {
        dialog->cmdOK.click();
        leftOpen = dialog->IsLoaded();
        if (leftOpen) QTimer::singleShot(0, dialog, [dialog] { dialog->cmdCancel.click(); });
      });
    });
    open();
    EXPECT_TRUE(PumpUntil([] { return !IsFormLoaded("frmOutput"); }, 5000));
    EXPECT_EQ(asked, prompt) << "the automatic-filter prompt";
    modal.clear();
    return leftOpen;
  }
  bool ReportTwoSelected(const sfs::path& file) {
    SelectFirst(2);
    return ReportSelected(file, [this] { Item("Menu_Tools_Report").Action()->trigger(); });
  }

  // The approval window as the user finds it afterwards: shown, not minimised, enabled, no modal
  // window left, and a click on File opens the File menu.
  void ExpectMainWindowTakesInput() {
    PumpUntil([] { return false; }, 100);
    EXPECT_TRUE(win->isVisible());
    EXPECT_FALSE(win->isMinimized());
    EXPECT_TRUE(win->isEnabled());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    ui::MenuItem& file = Item("Menu_File");
    QMenu* menu = file.Action()->menu();
    ASSERT_NE(menu, nullptr);
    const QRect place = win->UniMenu1.actionGeometry(file.Action());
    ASSERT_TRUE(place.isValid());
    // Through the window, as the window system hands a click over: a blocked window drops it.
    QTest::mouseClick(win->windowHandle(), Qt::LeftButton, {}, win->UniMenu1.mapTo(win, place.center()));
    EXPECT_TRUE(PumpUntil([menu] { return menu->isVisible(); }, 2000)) << "the click on File was not taken";
    // QM_REPORT_SHOTS=<dir>: the screen as the user sees it now (under a real display).
    if (const char* shots = std::getenv("QM_REPORT_SHOTS"); shots && *shots) {
      PumpUntil([] { return false; }, 300);
      const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
      QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromStdString(std::string(shots) + "/" + name + ".png"));
    }
    menu->hide();
  }

  // Ended: reaped here (a viewer whose launcher ended is this program's child) or not there at all.
  static bool Gone(int32_t pid) { return ::waitpid(pid, nullptr, WNOHANG) == pid || !IsProcessExists(pid); }

  std::vector<std::string> opened;
  int32_t reviewViewer = 0;
  int shellAnswer = 42;
  sfs::path out;
};

TEST_F(ReportDialogThroughTheViewer, ReviewPicturesAndAFailedOpenLeaveTheApprovalWindowTakingInput) {
  StartWith(true);
  shellAnswer = kNoAssociation;
  EXPECT_TRUE(ReportTwoSelected(out / "review.pdf"));
  EXPECT_TRUE(sfs::exists(out / "review.pdf"));
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back().prompt.rfind("No association for file extension", 0), 0u) << boxes.back().prompt;
  ExpectMainWindowTakesInput();
  // The viewer started for the report is gone again.
  ASSERT_GT(reviewViewer, 0);
  EXPECT_TRUE(PumpUntil([this] { return Gone(reviewViewer); }, 10000));
}

TEST_F(ReportDialogThroughTheViewer, ReviewPicturesLeaveEveryFormAsItWasBefore) {
  StartWith(true);
  // The approval window maximised, another form of the program normal at a place of its own.
  ui::ShowWindow(win->hWnd(), ui::SW_SHOWMAXIMIZED);
  ui::Form other("frmReportBystander");
  other.Load();
  other.Show();
  ui::PlaceFrame(other, QRect(120, 130, 320, 210));
  // On a real display both on the screen, framed and in place first.
  PumpUntil([&other, this] { return other.windowHandle()->isExposed() && win->windowHandle()->isExposed(); }, 5000);
  PumpUntil([] { return false; }, OnRealDisplay() ? 500 : 50);
  ASSERT_TRUE(win->isMaximized());
  const QRect maximised = ui::FrameRect(*win), placed = ui::FrameRect(other);

  EXPECT_FALSE(ReportTwoSelected(out / "maximised.pdf"));
  EXPECT_TRUE(sfs::exists(out / "maximised.pdf"));
  PumpUntil([] { return false; }, 50);
  // A window manager animates a restore: the frames pass other places on their way back.
  if (OnRealDisplay())
    PumpUntil([&] { return ui::FrameRect(*win) == maximised && ui::FrameRect(other) == placed; }, 3000);
  EXPECT_TRUE(win->isMaximized());
  EXPECT_EQ(ui::FrameRect(*win), maximised);
  EXPECT_FALSE(other.isMinimized() || other.isMaximized());
  EXPECT_EQ(ui::FrameRect(other), placed);
  other.Unload();
  ExpectMainWindowTakesInput();
}

// The approval window of a larger project, opened maximised from its stored state (maximised before
// the window manager first mapped it): a report of all its clashes leaves it maximised, run after run.
class ReportOfALargerProject : public ReportDialogThroughTheViewer {
 protected:
  ReportOfALargerProject() { demoOptions.clashes = 40; }
};

TEST_F(ReportOfALargerProject, AWindowOpenedMaximisedStaysMaximisedThroughReports) {
  if (!OnRealDisplay()) GTEST_SKIP() << "needs a window manager: its answers to the minimise";
  WriteIniValue(GetConfigIniFile(), "frmQuellmgr", "WindowState", "2");
  StartWith(true);
  QSize size;  // maximised, as it opened
  auto maximised = [&] {
    return win->isMaximized() && !win->isMinimized() && win->windowHandle()->isExposed() &&
           (!OnRealDisplay() || ui::FrameRect(*win) == win->screen()->availableGeometry()) &&
           (size.isEmpty() || win->size() == size);
  };
  ASSERT_TRUE(PumpUntil(maximised, 5000));
  PumpUntil([] { return false; }, 300);
  size = win->size();
  // Its inner area fills the frame: the work area less the frame's title and borders.
  const QRect work = win->screen()->availableGeometry();
  EXPECT_GT(size.width(), work.width() - 20);
  EXPECT_GT(size.height(), work.height() - 60);
  const int64_t clashes = ClashRecordset()->RecordCount();
  EXPECT_GE(clashes, 30);
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    SelectFirst(static_cast<int>(clashes));
    const sfs::path file = out / ("all" + std::to_string(run) + ".pdf");
    // The automatic filter is asked for once.
    ReportSelected(
        file, [this] { Item("Menu_Tools_Report").Action()->trigger(); }, run == 0);
    EXPECT_TRUE(sfs::exists(file));
    PumpUntil(maximised, 3000);
    PumpUntil([] { return false; }, 300);
    EXPECT_TRUE(win->isMaximized());
    EXPECT_FALSE(win->isMinimized());
    EXPECT_EQ(ui::IsZoomed(win->hWnd()), 1);
    if (OnRealDisplay()) {
      EXPECT_EQ(ui::FrameRect(*win), win->screen()->availableGeometry());
    }
    EXPECT_EQ(win->size(), size);
  }
  ExpectMainWindowTakesInput();
}

TEST_F(ReportDialogThroughTheViewer, ReviewPicturesFromTheToolbarKeepItsViewerAndLeaveTheToolbarTakingInput) {
  StartWith(true);
  WriteIniValue(GetUserIniFile(), "AutoFilter", "ShowFilterDialog", "0");
  SelectFirst(1);
  bool cancelled = true;
  win->PrepareShowClash(true, cancelled);
  ASSERT_FALSE(cancelled);
  auto& bar = ui::FormObjectAs<frmClashToolBar>("frmClashToolBar");
  ASSERT_TRUE(PumpUntil([&bar] { return bar.Timer2.Enabled(); }, 60000)) << BoxesText();
  const int32_t viewer = GetReviewPID();
  ASSERT_GT(viewer, 0);
  SelectFirst(2);
  EXPECT_FALSE(ReportSelected(out / "toolbar.pdf", [&bar] { bar.ButtonClick(kButtonReport); }, false));
  EXPECT_TRUE(sfs::exists(out / "toolbar.pdf"));
  // The viewer the report found running stays, and so does the toolbar, taking keys.
  PumpUntil([] { return false; }, 100);
  EXPECT_TRUE(IsProcessExists(viewer));
  EXPECT_TRUE(bar.isVisible());
  EXPECT_FALSE(bar.isMinimized());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  bar.txtClashID.SetText("");
  bar.activateWindow();
  bar.txtClashID.setFocus();
  QTest::keyClick(bar.windowHandle(), Qt::Key_7);
  EXPECT_EQ(bar.txtClashID.Text(), "7");
  bar.Unload();
}

TEST_F(ReportDialogThroughTheViewer, MicroStationPicturesLeaveTheApprovalWindowTakingInput) {
  StartWith(false);
  EXPECT_FALSE(ReportTwoSelected(out / "mstn.pdf"));
  EXPECT_TRUE(sfs::exists(out / "mstn.pdf"));
  ASSERT_EQ(opened.size(), 1u);
  ExpectMainWindowTakesInput();
}

}  // namespace
}  // namespace qm::test
