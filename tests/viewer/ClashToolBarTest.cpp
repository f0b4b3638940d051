// The viewer-window test and the clash toolbar over a working clash table, with the viewer and the
// workspace played by fakes.
#include <unistd.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QFont>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QProcess>
#include <QTableView>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "clashstore/OpenProject.h"
#include "core/AppState.h"
#include "core/INIFileModule.h"
#include "core/WindowHelpers.h"
#include "localisation/MessageModule.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "platform/process/Process.h"
#include "platform/process/WindowRecords.h"
#include "platform/runtime/Number.h"
#include "platform/runtime/Pump.h"
#include "platform/ui/CommonDialog.h"
#include "platform/ui/FormRegistry.h"
#include "platform/ui/Screen.h"
#include "platform/ui/WinApi.h"
#include "platform/ui/WindowFrame.h"
#include "privileges/PrivilegeMgrModule.h"
#include "tests/review/DialogFixture.h"
#include "tests/support/ClashTable.h"
#include "tests/support/SettledFrames.h"
#include "tests/support/VirtualDisplay.h"
#include "tests/support/WindowManagerAsks.h"
#include "viewer/ClashToolBarActions.h"
#include "viewer/ToolBarHost.h"
#include "viewer/ViewerForms.h"
#include "viewer/ToolWindowPlaces.h"
#include "viewer/ViewerWindow.h"
#include "viewer/frmClashToolBar.h"
#include "viewer/frmViewControl.h"

using namespace qm;

namespace {

namespace sfs = std::filesystem;

// A window record of this process, withdrawn when the object goes.
struct Published {
  Published(int n, const std::string& title, const std::string& cls = "")
      : handle((static_cast<int64_t>(::getpid()) << 24) | n) {
    process::PublishWindow(handle, title, false, cls);
  }
  ~Published() { process::WithdrawWindow(handle); }
  int64_t handle;
};

class ViewerTest : public qm::test::DialogFixture {
 protected:
  static void Option(const char* key, const char* value) {
    WriteIniValue(GetUserIniFile(), "Options" + GetCurrentProjectNo(), key, value);
  }
};

TEST_F(ViewerTest, TheViewerWindowIsLookedForByTitleOrClassAsTheOptionSays) {
  ui::WindowHandle h = 5;
  EXPECT_FALSE(GetViewerWindow(h));
  EXPECT_EQ(h, 0);
  {
    Published other(1, "Viewer: SmartPlant Review");
    Published mstn(2, "MicroStation V8", "MSTNTop");
    EXPECT_FALSE(GetViewerWindow(h));  // review mode: neither title begins right
    Published review(3, "SmartPlant Review - plant.dri");
    EXPECT_TRUE(GetViewerWindow(h));
    EXPECT_EQ(h, review.handle);
    Option("ShowClashesInSPR", "0");
    EXPECT_TRUE(GetViewerWindow(h));
    EXPECT_EQ(h, mstn.handle);
  }
  EXPECT_FALSE(GetViewerWindow(h));
  EXPECT_EQ(h, 0);
}

// The viewer as the toolbar sees it, recording what it was asked.
struct FakeViewer {
  std::vector<std::string> calls;  // "show <id> <a> <b> <x> <y> <z>", "zoom in", "redraw", "hook", "close" ...
  bool active = true, aFound = true, bFound = true, failShow = false;
  int16_t scale = 4;
  int highlights = 0;

  ClashToolBarViewer Install() {
    ClashToolBarViewer v;
    v.ShowClashInViewer = [this](int32_t id, const std::string& a, const std::string& b, double x, double y, double z) {
      if (failShow) throw OwnError("ShowClashInViewer", "Starting SmartPlant Review failed");
      calls.push_back("show " + std::to_string(id) + " " + a + " " + b + " " + CStr(x) + " " + CStr(y) + " " + CStr(z));
    };
    v.ViewerZoomIn = [this] {
      calls.push_back("zoom in");
      return scale = static_cast<int16_t>(scale / 2);
    };
    v.ViewerZoomOut = [this] {
      calls.push_back("zoom out");
      return scale = static_cast<int16_t>(scale * 2);
    };
    v.ViewerHighLightClash = [this] { ++highlights; };
    v.CloseViewer = [this] { calls.push_back("close"); };
    v.IsViewerActive = [this] { return active; };
    v.IsCompAFound = [this] { return aFound; };
    v.IsCompBFound = [this] { return bFound; };
    v.SPRRedraw = [this] { calls.push_back("redraw"); };
    v.HookToolBar = [this](ui::WindowHandle, int32_t) { calls.push_back("hook"); };
    v.UnhookToolBar = [this](ui::WindowHandle) { calls.push_back("unhook"); };
    return v;
  }
  // The clash ids shown, in order.
  std::vector<std::string> Shown() const {
    std::vector<std::string> ids;
    for (const std::string& c : calls)
      if (c.rfind("show ", 0) == 0) ids.push_back(c.substr(5, c.find(' ', 5) - 5));
    return ids;
  }
};

// Five clashes, all unapproved, in the grid recordset filtered to the unapproved ones; the host
// approves through SQL and records its calls; the viewer is a fake.
class ClashToolBarTest : public ViewerTest {
 protected:
  void SetUp() override {
    ViewerTest::SetUp();
    RegisterViewerForms();
    const sfs::path file = qm::test::MakeScratchDir("work") / "work.mdb";
    qm::test::WriteGeneratedClashTable(file.string(), 5);
    GetWorkingMDBConn()->Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + file.string() + ";");
    WorkingMDBConn()->Execute("UPDATE clashes SET status = 'Unapproved'");
    ClashRecordset() = std::make_shared<ado::Recordset>();
    ClashRecordset()->SetCursorLocation(ado::adUseServer);
    ClashRecordset()->Open("SELECT * FROM [clashes];", WorkingMDBConn(), ado::adOpenKeyset, ado::adLockOptimistic);
    ClashRecordset()->SetFilter("status = 'Unapproved'");
    ClashToolBarHost host;
    host.SetClashStatus = [this](const std::string& filter, int32_t action, int32_t& count, bool allowDialog,
                                 bool showMessage) {
      calls.push_back(filter + "|" + std::to_string(action) + "|" + std::to_string(allowDialog) +
                      std::to_string(showMessage));
      if (!answer_) return false;
      if (action == 1) {
        int32_t n = 0;
        WorkingMDBConn()->Execute("UPDATE clashes SET status = 'Approved' WHERE " + filter, &n,
                                  ado::adOptionUnspecified);
        count = n;
      }
      return true;
    };
    host.SetMainWindowVisible = [this](bool visible) { shownAgain.push_back(visible); };
    SetClashToolBarHost(host);
    SetClashToolBarViewer(viewer.Install());
    gMyPermissions.reset();
    SetClashDataModified(false);
  }
  void TearDown() override {
    ViewerTest::TearDown();
    ui::Screen::SetCursorPosition(std::nullopt);
    SetClashToolBarHost({});
    SetClashToolBarViewer(RealClashToolBarViewer());
    gMyPermissions.reset();
    ResetRecordset(ClashRecordset(), false);
    WorkingMDBConn()->Close();
  }
  static frmClashToolBar& Bar() { return ui::FormObjectAs<frmClashToolBar>("frmClashToolBar"); }
  // Loads the toolbar and runs its start at once.
  static void Open() {
    Bar().Show(false, nullptr);
    Bar().Timer1_Timer();
  }
  static std::string Current() { return ClashRecordset()->Value("clash_id").ToText(); }
  // Clicks a button and returns the prompt of the message it showed ("" for none).
  std::string Click(int index) {
    boxes.clear();
    Bar().ButtonClick(index);
    EXPECT_EQ(Bar().txtClashID.Text(), "") << "after button " << index;
    return boxes.empty() ? "" : boxes.back().prompt;
  }
  std::string Type(const std::string& text) {
    Bar().txtClashID.SetText(text);
    return Click(kButtonGoTo);
  }
  static std::string Stored(const char* section, const char* key) {
    return GetIniValue(GetUserIniFile(), section, key, "<none>", true);
  }
  static std::string StoredWidth(const std::string& field) {
    return GetIniValue(GetConfigIniFile(), "ToolbarColumnsWidth", field, "<none>", true);
  }
  static bool ButtonsEnabled() { return Bar().Toolbar.Enabled() && Bar().Toolbar.Buttons(kButtonNext)->Enabled(); }

  using Frame = std::array<int, 4>;             // left, top, right, bottom
  using Frames = std::map<std::string, Frame>;  // by form
  // Shows the toolbar as the main window does, lets it start, and gives the frames of the toolbar
  // and the view control.
  virtual Frames ShowToolBar() {
    Open();
    Frames frames;
    for (const char* form : {"frmClashToolBar", "frmViewControl"}) {
      ui::RECT r;
      if (IsFormLoaded(form) && ui::GetWindowRect(ui::FormObject(form).hWnd(), r) != 0)
        frames[form] = {r.left, r.top, r.right, r.bottom};
    }
    return frames;
  }
  static std::string Text(const Frame& f) {
    return std::to_string(f[0]) + "," + std::to_string(f[1]) + "," + std::to_string(f[2]) + "," + std::to_string(f[3]);
  }
  // Shown and closed by its close box five times, the toolbar and the view control come back where
  // they were closed; what is stored of their places stays the same, Left and Top those of the frame.
  void ExpectFiveShowsAlike() {
    SetProjectInfo({"P1", "Plant", ""});
    Option("ShowViewControl", "1");
    std::vector<std::string> rounds;
    for (int round = 0; round < 5; ++round) {
      Frames frames = ShowToolBar();
      Bar().close();
      ASSERT_FALSE(IsFormLoaded("frmViewControl"));
      std::string seen;
      for (const char* form : {"frmClashToolBar", "frmViewControl"}) {
        seen += std::string(form) + " " + Text(frames[form]) + " stored";
        for (const char* key : {"Left", "Top", "Width", "Height"})
          seen += " " + GetIniValue(GetConfigIniFile(), form, key, "-", true);
        seen += "; ";
        EXPECT_EQ(Val(GetIniValue(GetConfigIniFile(), form, "Left", "", true)), ui::PixelsToTwips(frames[form][0]));
        EXPECT_EQ(Val(GetIniValue(GetConfigIniFile(), form, "Top", "", true)), ui::PixelsToTwips(frames[form][1]));
      }
      rounds.push_back(seen);
    }
    for (int round = 1; round < 5; ++round) EXPECT_EQ(rounds[round], rounds[0]) << "show " << round + 1;
  }

  FakeViewer viewer;
  std::vector<std::string> calls;
  std::vector<bool> shownAgain;
  bool answer_ = true;
};

TEST_F(ClashToolBarTest, TheStartShowsTheCurrentClashStampsItAndArmsTheWatchdog) {
  Option("ShowViewControl", "0");
  ClashRecordset()->MoveFirst();
  ClashRecordset()->MoveNext();
  Bar().Show(false, nullptr);
  EXPECT_EQ(Bar().UniCaption1.Caption(), "NO_PROJECT - Brelwick Quellmark [ClashToolBar]");
  EXPECT_EQ(Bar().Caption(), Bar().UniCaption1.Caption());
  EXPECT_EQ(Bar().Timer1.Interval(), 1);
  EXPECT_FALSE(Bar().Timer2.Enabled());
  // The one-shot start comes from the timer.
  // Waited for by time: on a busy machine the timer's millisecond may outlast many rounds of events.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (Bar().Timer1.Interval() != 0 && std::chrono::steady_clock::now() < until)
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_EQ(Bar().Timer1.Interval(), 0);
  EXPECT_TRUE(Bar().TopMost());
  EXPECT_EQ(viewer.calls, (std::vector<std::string>{"hook", "show 2 M2 M2 1 0.5 102"}));
  EXPECT_TRUE(Bar().Timer2.Enabled());
  EXPECT_EQ(Bar().Timer2.Interval(), kToolBarWatchdogMs);
  EXPECT_FALSE(ClashRecordset()->Value("recent_review_date").IsNull());
  EXPECT_TRUE(IsClashDataModified());
  // The grid shows the recordset, one column per field; its caption the position.
  EXPECT_EQ(Bar().TDBGrid.ColumnCount(), static_cast<int>(ClashRecordset()->FieldCount()));
  EXPECT_EQ(Bar().TDBGrid.Columns(0).DataField(), "clash_id");
  EXPECT_EQ(Bar().TDBGrid.Caption(), "Clash 2 of 5");
  EXPECT_FALSE(Bar().Toolbar.Buttons(kButtonViewControl)->Value());
  EXPECT_TRUE(Bar().Toolbar.Buttons(kButtonViewControl)->Visible());
  EXPECT_TRUE(boxes.empty());
}

TEST_F(ClashToolBarTest, AFailedFirstDisplayIsShownAndLeavesTheWatchdogOff) {
  viewer.failShow = true;
  Open();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].prompt, "Starting SmartPlant Review failed");
  EXPECT_FALSE(Bar().Timer2.Enabled());
  EXPECT_TRUE(ButtonsEnabled());
  // A later display that works arms it.
  viewer.failShow = false;
  EXPECT_EQ(Click(kButtonRefresh), "");
  EXPECT_TRUE(Bar().Timer2.Enabled());
}

TEST_F(ClashToolBarTest, MissingComponentsAreReportedInReviewModeOnly) {
  viewer.aFound = viewer.bFound = false;
  Open();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].prompt, "Component A for clash_id 1 not found");
  EXPECT_EQ(boxes[1].prompt, "Component B for clash_id 1 not found");
  EXPECT_EQ(boxes[0].style & 0xF0, 48);  // exclamation
  Option("ShowClashesInSPR", "0");
  EXPECT_EQ(Click(kButtonNext), "");
  EXPECT_EQ(viewer.Shown(), (std::vector<std::string>{"1", "2"}));
}

TEST_F(ClashToolBarTest, StepsThroughTheClashesAndStopsAtBothEnds) {
  Open();
  EXPECT_EQ(Current(), "1");
  struct Step {
    int button;
    const char* message;
    const char* current;
  } steps[] = {{kButtonNext, "", "2"},
               {kButtonLast, "", "5"},
               {kButtonNext, "The last clash is reached", "5"},
               {kButtonLast, "The last clash is reached", "5"},
               {kButtonPrevious, "", "4"},
               {kButtonFirst, "", "1"},
               {kButtonPrevious, "The first clash is reached", "1"},
               {kButtonFirst, "The first clash is reached", "1"}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.button);
    EXPECT_EQ(Click(s.button), s.message);
    EXPECT_EQ(Current(), s.current);
    EXPECT_TRUE(ButtonsEnabled());
  }
  // At the ends the viewer is not touched.
  EXPECT_EQ(viewer.Shown(), (std::vector<std::string>{"1", "2", "5", "4", "1"}));
  EXPECT_EQ(Bar().TDBGrid.Caption(), "Clash 1 of 5");
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(IsFormLoaded("frmClashToolBar"));
}

TEST_F(ClashToolBarTest, ATypedClashNumberIsCheckedAndShown) {
  Open();
  EXPECT_EQ(Click(kButtonNext), "");
  struct Case {
    const char* typed;
    const char* message;
  } cases[] = {{"12.5", "Incorrect clash_id '12.5'"},
               {"1,2", "Incorrect clash_id '1,2'"},
               {"abc", "Incorrect clash_id 'abc'"},
               {"", "Incorrect clash_id ''"},
               {"9", "clash_id 9 not found"}};
  for (const Case& c : cases) {
    EXPECT_EQ(Type(c.typed), c.message);
    EXPECT_EQ(Current(), "2") << c.typed;
    EXPECT_TRUE(ButtonsEnabled());
  }
  EXPECT_EQ(Type(" 4 "), "");
  EXPECT_EQ(Current(), "4");
  // Enter in the box is the OK button.
  Bar().txtClashID.SetText("3");
  Bar().txtClashID_KeyDown(13, 0);
  EXPECT_EQ(Current(), "3");
  EXPECT_EQ(Bar().txtClashID.Text(), "");
  EXPECT_EQ(viewer.Shown(), (std::vector<std::string>{"1", "2", "4", "3"}));
}

TEST_F(ClashToolBarTest, StatusButtonsGoThroughTheHostAndFollowTheFilteredSet) {
  Open();
  Click(kButtonNext);
  Click(kButtonNext);
  ASSERT_EQ(Current(), "3");
  viewer.calls.clear();
  // Approved, the clash leaves the unapproved set: the grid's new current clash is shown at once.
  EXPECT_EQ(Click(1), "");
  EXPECT_NE(Current(), "3");
  EXPECT_EQ(ClashRecordset()->RecordCount(), 4);
  EXPECT_EQ(viewer.Shown(), std::vector<std::string>{Current()});
  const std::string after = Current();
  // A status that keeps the clash in the set keeps the row and leaves the viewer alone.
  viewer.calls.clear();
  EXPECT_EQ(Click(4), "");
  EXPECT_EQ(Current(), after);
  EXPECT_TRUE(viewer.calls.empty());
  // The description dialog cancelled: nothing changes, no refresh.
  answer_ = false;
  const std::string stampedBefore = ClashRecordset()->Value("recent_review_date").ToText();
  EXPECT_EQ(Click(3), "");
  EXPECT_EQ(Click(2), "");
  EXPECT_EQ(Current(), after);
  EXPECT_EQ(ClashRecordset()->Value("recent_review_date").ToText(), stampedBefore);
  EXPECT_TRUE(viewer.calls.empty());
  EXPECT_EQ(calls, (std::vector<std::string>{"clash_id IN (3)|1|11", "clash_id IN (" + after + ")|0|11",
                                             "clash_id IN (" + after + ")|3|11", "clash_id IN (" + after + ")|2|11"}));
  EXPECT_TRUE(ButtonsEnabled());
}

TEST_F(ClashToolBarTest, AStatusWithoutACurrentClashIsRefusedBeforeTheHost) {
  ado::Recordset& rs = *ClashRecordset();
  struct Case {
    const char* name;
    std::function<void()> place;
  } cases[] = {
      {"past the last row", [&] { rs.MoveLast(), rs.MoveNext(); }},
      {"before the first row", [&] { rs.MoveFirst(), rs.MovePrevious(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.place();
    try {
      SetToolBarClashStatus(rs, 1, nullptr);
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(e.Number(), 1);
      EXPECT_EQ(e.Description(), "No clash selected");
    }
  }
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(viewer.calls.empty());
}

TEST_F(ClashToolBarTest, AnEmptySetLeavesOnlyClosing) {
  Open();
  ClashRecordset()->SetFilter("status = 'none'");
  for (int button = 1; button <= kToolBarButtonCount; ++button) {
    EXPECT_EQ(Click(button), "No clashes found") << button;
    EXPECT_FALSE(ButtonsEnabled()) << button;
  }
  EXPECT_EQ(boxes.back().style & 0xF0, 48);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(ui::Screen::MousePointer(), ui::kPointerDefault);
  // The next opening starts with the controls given back.
  Bar().close();
  ClashRecordset()->SetFilter("");
  Open();
  EXPECT_TRUE(ButtonsEnabled());
}

TEST_F(ClashToolBarTest, ApprovingTheLastClashOfTheSetLeavesOnlyClosing) {
  Open();
  ClashRecordset()->SetFilter("status = 'Unapproved' AND clash_id = 2");
  ClashRecordset()->MoveFirst();
  EXPECT_EQ(Click(1), "No more clashes found");
  EXPECT_EQ(ClashRecordset()->RecordCount(), 0);
  EXPECT_FALSE(ButtonsEnabled());
  // Without the host's status front end the change is refused.
  ClashRecordset()->SetFilter("");
  SetClashToolBarHost({});
  EXPECT_EQ(Click(1), "Changing the clash status is not available");
}

TEST_F(ClashToolBarTest, ZoomStoresTheScaleFactor) {
  Open();
  EXPECT_EQ(Click(kButtonZoomIn), "");
  EXPECT_EQ(Stored("ShowClash", "ScaleFactor"), "2");
  EXPECT_EQ(Click(kButtonZoomOut), "");
  EXPECT_EQ(Click(kButtonZoomOut), "");
  EXPECT_EQ(Stored("ShowClash", "ScaleFactor"), "8");
  EXPECT_EQ(viewer.calls.back(), "zoom out");
}

TEST_F(ClashToolBarTest, TheViewControlFollowsButton17AndIsFollowedWhenClosedByHand) {
  SetProjectInfo({"P1", "Plant", ""});
  Option("ShowViewControl", "1");
  Open();
  ui::ToolbarButton& b17 = *Bar().Toolbar.Buttons(kButtonViewControl);
  EXPECT_EQ(Bar().ViewControlShown, "1");
  EXPECT_TRUE(IsFormLoaded("frmViewControl"));
  EXPECT_TRUE(b17.Value());
  EXPECT_EQ(Click(kButtonViewControl), "");
  EXPECT_FALSE(IsFormLoaded("frmViewControl"));
  EXPECT_FALSE(b17.Value());
  EXPECT_EQ(Bar().ViewControlShown, "0");
  EXPECT_EQ(Stored("OptionsP1", "ShowViewControl"), "0");
  EXPECT_EQ(viewer.calls.back(), "redraw");
  EXPECT_EQ(Click(kButtonViewControl), "");
  EXPECT_TRUE(IsFormLoaded("frmViewControl"));
  EXPECT_TRUE(b17.Value());
  EXPECT_EQ(Stored("OptionsP1", "ShowViewControl"), "1");
  // Closed by hand: the next tick of the watchdog follows.
  ui::FormObject("frmViewControl").close();
  Bar().Timer2_Timer();
  EXPECT_FALSE(b17.Value());
  EXPECT_EQ(Bar().ViewControlShown, "0");
  EXPECT_EQ(Stored("OptionsP1", "ShowViewControl"), "0");
  // The text carries over to the next opening; the option "0" opens no view control.
  Bar().close();
  Open();
  EXPECT_EQ(Bar().ViewControlShown, "0");
  EXPECT_FALSE(IsFormLoaded("frmViewControl"));
  // MicroStation mode: no button 17.
  Bar().close();
  Option("ShowClashesInSPR", "0");
  Open();
  EXPECT_FALSE(b17.Visible());
}

// The toolbar object outlives its closing: a number typed and not sent, and button 17 pressed for
// another project, do not come back with the next opening; ViewControlShown does.
TEST_F(ClashToolBarTest, AnOpeningShowsNoTypedNumberOrPressedButtonOfTheLastOne) {
  SetProjectInfo({"P1", "Plant", ""});
  Option("ShowViewControl", "1");
  Open();
  ui::ToolbarButton& b17 = *Bar().Toolbar.Buttons(kButtonViewControl);
  ASSERT_TRUE(b17.Value());
  Bar().txtClashID.SetText("3");
  Bar().close();

  SetProjectInfo({"P2", "Plant", ""});
  Option("ShowViewControl", "0");
  Bar().Show(false, nullptr);
  EXPECT_EQ(Bar().txtClashID.Text(), "");
  EXPECT_FALSE(b17.Value());
  Bar().Timer1_Timer();
  EXPECT_FALSE(b17.Value());
  EXPECT_FALSE(IsFormLoaded("frmViewControl"));
  EXPECT_EQ(Bar().ViewControlShown, "1");
}

// A view control that a failure closed (a view the viewer could not take) is no choice of the user:
// the button follows, the option to show it stays on, and the button shows it again.
TEST_F(ClashToolBarTest, AViewControlThatAFailureClosedLeavesTheOptionOn) {
  SetProjectInfo({"P1", "Plant", ""});
  Option("ShowViewControl", "1");
  Open();
  ui::ToolbarButton& b17 = *Bar().Toolbar.Buttons(kButtonViewControl);
  auto& control = ui::FormObjectAs<frmViewControl>("frmViewControl");
  control.cmbViewMode.SetListIndex(2);  // no viewer takes it
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].prompt, "SmartPlant Review is not available");
  ASSERT_FALSE(IsFormLoaded("frmViewControl"));
  Bar().Timer2_Timer();
  EXPECT_EQ(Stored("OptionsP1", "ShowViewControl"), "1");
  EXPECT_FALSE(b17.Value());
  EXPECT_EQ(Bar().ViewControlShown, "0");
  EXPECT_EQ(Click(kButtonViewControl), "");
  EXPECT_TRUE(IsFormLoaded("frmViewControl"));
  EXPECT_TRUE(b17.Value());
  EXPECT_EQ(Stored("OptionsP1", "ShowViewControl"), "1");
  // Closed by the user after that, it is the user's choice again.
  control.close();
  Bar().Timer2_Timer();
  EXPECT_EQ(Stored("OptionsP1", "ShowViewControl"), "0");
}

// However the view control went and came back (its button, its close box, a show ended and begun
// again), its lists take choices and a click on its picture is applied.
TEST_F(ClashToolBarTest, TheViewControlWorksAfterAnyWayOfClosingAndShowingIt) {
  SetProjectInfo({"P1", "Plant", ""});
  const auto button = [this] { EXPECT_EQ(Click(kButtonViewControl), ""); };
  const auto closeBox = [] {
    ui::FormObject("frmViewControl").close();
    Bar().Timer2_Timer();
  };
  const auto nextShow = [] {
    Bar().close();
    Open();
  };
  const std::vector<std::pair<const char*, std::vector<std::function<void()>>>> ways = {
      {"button off, on", {button, button}},
      {"button off, on, off, on", {button, button, button, button}},
      {"close box, button", {closeBox, button}},
      {"button off, on, close box, button", {button, button, closeBox, button}},
      {"button off, on, the next show", {button, button, nextShow}},
      {"button off, the next show, button on", {button, nextShow, button}},
  };
  auto& control = ui::FormObjectAs<frmViewControl>("frmViewControl");
  for (const auto& [way, steps] : ways) {
    SCOPED_TRACE(way);
    Option("ShowViewControl", "1");
    Option("View", "2");
    Open();
    for (const auto& step : steps) step();
    ASSERT_TRUE(IsFormLoaded("frmViewControl"));
    EXPECT_TRUE(control.cmbView.isEnabled());
    EXPECT_TRUE(control.cmbViewMode.isEnabled());
    EXPECT_TRUE(ButtonsEnabled());
    boxes.clear();
    const QPointF corner(100, 26);  // "Top Front Right (NW)"
    for (QEvent::Type type : {QEvent::MouseMove, QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
      QMouseEvent e(type, corner, control.p.mapToGlobal(corner), button,
                    type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
      QApplication::sendEvent(&control.p, &e);
    }
    EXPECT_EQ(Stored("OptionsP1", "View"), "7");
    // Applied: it reached the viewer, which this fixture does not have.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].prompt, "SmartPlant Review is not available");
    Bar().close();
  }
}

// However the toolbar is closed, the view control goes with it.
TEST_F(ClashToolBarTest, ClosingTheToolbarInAnyWayUnloadsTheViewControl) {
  SetProjectInfo({"P1", "Plant", ""});
  Option("ShowViewControl", "1");
  const std::vector<std::pair<const char*, std::function<void()>>> ways = {
      {"close box while it starts",
       [] {
         Bar().Show(false, nullptr);
         QTimer::singleShot(0, &Bar(), [] { Bar().close(); });  // runs in the start's first pump
         Bar().Timer1_Timer();
       }},
      {"close box after the two messages of components not found",
       [this] {
         viewer.aFound = viewer.bFound = false;
         boxes.clear();
         Open();
         EXPECT_EQ(boxes.size(), 2u);
         viewer.aFound = viewer.bFound = true;
         Bar().close();
       }},
      {"viewer gone",
       [this] {
         Open();
         viewer.active = false;
         Bar().Timer2_Timer();
         viewer.active = true;
       }},
      {"unloaded by the main window",
       [] {
         Open();
         Bar().Unload();
       }},
  };
  for (const auto& [way, close] : ways) {
    close();
    QApplication::processEvents();
    EXPECT_FALSE(IsFormLoaded("frmClashToolBar")) << way;
    EXPECT_FALSE(IsFormLoaded("frmViewControl")) << way;
    EXPECT_FALSE(ui::FormObject("frmViewControl").isVisible()) << way;
  }
}

TEST_F(ClashToolBarTest, FirstOpeningPutsTheViewControlBesideTheToolbarAndStoredPlacesStay) {
  SetProjectInfo({"P1", "Plant", ""});
  Option("ShowViewControl", "1");
  Open();
  ASSERT_TRUE(IsFormLoaded("frmViewControl"));
  ui::Form& control = ui::FormObject("frmViewControl");
  const QRect screen = ScreenPixels(), bar = Bar().frameGeometry(), view = control.frameGeometry();
  EXPECT_FALSE(bar.intersects(view)) << bar.x() << "," << bar.y() << " " << view.x() << "," << view.y();
  EXPECT_TRUE(screen.contains(bar));
  EXPECT_TRUE(screen.contains(view));
  EXPECT_GT(bar.top(), 0);  // off the screen's top edge, where the viewer has its title bar
  // Stored places are used as they are, even where the two overlap.
  Bar().close();
  ASSERT_FALSE(IsFormLoaded("frmViewControl"));
  for (const char* form : {"frmClashToolBar", "frmViewControl"}) {
    WriteIniValue(GetConfigIniFile(), form, "Left", "450");
    WriteIniValue(GetConfigIniFile(), form, "Top", "1200");
  }
  const QPoint stored(ui::TwipsToPixels(450), ui::TwipsToPixels(1200));
  Open();
  // The toolbar reopened in the same run may sit off by its frame (the window system's margins).
  const QPoint off = Bar().pos() - stored;
  EXPECT_LE(std::abs(off.x()), Bar().geometry().x() - Bar().frameGeometry().x());
  EXPECT_LE(std::abs(off.y()), Bar().geometry().y() - Bar().frameGeometry().y());
  ASSERT_TRUE(IsFormLoaded("frmViewControl"));
  EXPECT_EQ(control.pos(), stored);
}

// A report dialog that notes whether the toolbar was above all windows while it was up.
// A stored place that would put a tool window's frame off the screen, wholly or in part, is not
// taken: the window opens where it opens the first time.
TEST_F(ClashToolBarTest, AStoredPlaceOffTheScreenIsNotTaken) {
  SetProjectInfo({"P1", "Plant", ""});
  Option("ShowViewControl", "1");
  const auto store = [](const std::string& left, const std::string& top) {
    for (const char* form : {"frmClashToolBar", "frmViewControl"}) {
      WriteIniValue(GetConfigIniFile(), form, "Left", left);
      WriteIniValue(GetConfigIniFile(), form, "Top", top);
    }
  };
  // Where a reopening in this run puts them without a stored place.
  Open();
  Bar().close();
  store("", "");
  Open();
  ui::Form& control = ui::FormObject("frmViewControl");
  const QRect screen = ScreenPixels(), bar = Bar().frameGeometry(), view = control.frameGeometry();
  Bar().close();
  const std::pair<const char*, QPoint> places[] = {
      {"above and left of the screen", {-12, -12}},
      {"partly below the screen", {0, screen.bottom() - 20}},
      {"partly right of the screen", {screen.right() - 20, 0}},
  };
  for (const auto& [where, at] : places) {
    SCOPED_TRACE(where);
    store(std::to_string(static_cast<int>(ui::PixelsToTwips(at.x()))),
          std::to_string(static_cast<int>(ui::PixelsToTwips(at.y()))));
    Open();
    ASSERT_TRUE(IsFormLoaded("frmViewControl"));
    EXPECT_EQ(Bar().frameGeometry(), bar);
    EXPECT_EQ(control.frameGeometry(), view);
    Bar().close();
  }
}

class FakeReportDialog : public ui::Form {
 public:
  FakeReportDialog() : ui::Form("frmOutput") {}
  static inline std::vector<bool> toolbarTopMost;

 protected:
  void FormLoad() override {
    QTimer::singleShot(0, this, [this] {
      toolbarTopMost.push_back(ui::FormObject("frmClashToolBar").TopMost());
      Unload();
    });
  }
};

TEST_F(ClashToolBarTest, TheReportDialogOpensModallyWithTheToolbarNotTopMost) {
  ui::RegisterForm("frmOutput", [] { return std::make_unique<FakeReportDialog>(); });
  FakeReportDialog::toolbarTopMost.clear();
  Open();
  Bar().TDBGrid.Columns(1).SetWidth(1500);
  ASSERT_TRUE(Bar().TopMost());
  EXPECT_EQ(Click(kButtonReport), "");
  EXPECT_EQ(FakeReportDialog::toolbarTopMost, std::vector<bool>{false});
  EXPECT_TRUE(Bar().TopMost());
  EXPECT_EQ(viewer.calls.back(), "redraw");
  EXPECT_EQ(StoredWidth("type"), "1500");  // the widths are saved first
}

TEST_F(ClashToolBarTest, TheWatchdogHighlightsUnderThePointerAndUnloadsWhenTheViewerIsGone) {
  Open();
  ui::RECT r;
  ASSERT_NE(ui::GetWindowRect(Bar().hWnd(), r), 0);
  ui::Screen::SetCursorPosition(QPoint(r.right + 5, r.top + 5));
  Bar().Timer2_Timer();
  EXPECT_EQ(viewer.highlights, 0);
  EXPECT_EQ(Bar().Timer2.Interval(), kToolBarWatchdogMs);
  ui::Screen::SetCursorPosition(QPoint(r.left + 3, r.top + 3));
  Bar().Timer2_Timer();
  EXPECT_EQ(viewer.highlights, 1);
  EXPECT_TRUE(shownAgain.empty());
  // The viewer has gone: the toolbar unloads, closes the viewer and brings the main window back.
  viewer.active = false;
  Bar().Timer2_Timer();
  EXPECT_FALSE(IsFormLoaded("frmClashToolBar"));
  EXPECT_TRUE(Bar().IsUnloading());
  EXPECT_EQ(viewer.calls.back(), "close");
  EXPECT_EQ(*(viewer.calls.end() - 2), "unhook");
  EXPECT_EQ(shownAgain, std::vector<bool>{true});
  EXPECT_FALSE(Bar().Timer2.Enabled());
}

TEST_F(ClashToolBarTest, TheWindowKeepsItsHeightAndShowsEveryButton) {
  Open();
  Bar().SetHeight(3000);
  EXPECT_EQ(ui::TwipsToPixels(Bar().Height()), ui::TwipsToPixels(kToolBarHeightTwips));
  Bar().SetWidth(1500);
  EXPECT_GT(Bar().Width(), 1500);
  QWidget* last = Bar().Toolbar.widgetForAction(Bar().Toolbar.Buttons(kButtonReport)->Action());
  ASSERT_NE(last, nullptr);
  EXPECT_TRUE(last->isVisible());
  EXPECT_LE(last->geometry().right(), Bar().Toolbar.width());
  EXPECT_EQ(Bar().TDBGrid.Width(), Bar().Width());
  EXPECT_EQ(ui::TwipsToPixels(Bar().TDBGrid.Height()), ui::TwipsToPixels(kToolBarGridHeightTwips));
  // The clash-number box lies over button 11, which is as wide as the box.
  QWidget* placeholder = Bar().Toolbar.widgetForAction(Bar().Toolbar.Buttons(kButtonClashId)->Action());
  EXPECT_EQ(placeholder->width(), Bar().picClashID.width());
  EXPECT_EQ(Bar().picClashID.x(), placeholder->x());
}

TEST_F(ClashToolBarTest, ColumnWidthsAreSavedOnUnloadAndAppliedOnTheNextLoad) {
  Open();
  Bar().TDBGrid.Columns(1).SetWidth(1200);
  Bar().close();
  EXPECT_EQ(StoredWidth("type"), "1200");
  EXPECT_NE(StoredWidth("clash_id"), "<none>");
  // Written under one spelling, read under the other.
  WriteIniValue(GetConfigIniFile(), "ToolBarColumnsWidth", "status", "abc");
  WriteIniValue(GetConfigIniFile(), "ToolBarColumnsWidth", "action", "1e9");
  Open();
  ui::TDBGrid& grid = Bar().TDBGrid;
  EXPECT_EQ(ui::TwipsToPixels(grid.Columns(1).Width()), ui::TwipsToPixels(1200));
  const double statusWidth = grid.Columns(2).Width();
  EXPECT_GT(statusWidth, 0);                         // the non-numeric width is ignored
  EXPECT_LT(grid.Columns(3).Width(), grid.Width());  // the huge width autosizes
  struct Case {
    const char* stored;
    StoredColumnWidth::Kind kind;
    double twips;
  } cases[] = {{"", StoredColumnWidth::kNone, 0},
               {"wide", StoredColumnWidth::kNone, 0},
               {" 900 ", StoredColumnWidth::kWidth, 900},
               {"5000", StoredColumnWidth::kAutoSize, 0},
               {"7000", StoredColumnWidth::kAutoSize, 0}};
  for (const Case& c : cases) {
    WriteIniValue(GetConfigIniFile(), "ToolBarColumnsWidth", "x_field", c.stored);
    const StoredColumnWidth w = ReadStoredColumnWidth("x_field", 5000);
    EXPECT_EQ(w.kind, c.kind) << c.stored;
    EXPECT_EQ(w.twips, c.twips) << c.stored;
  }
}

TEST_F(ClashToolBarTest, CellStylesFollowTheViewerMode) {
  struct Column {
    const char* field;
    bool styled;
  } columns[] = {{"comp_a", true},
                 {"model_b", true},
                 {"comp_a_0", true},
                 {"comp_b_9", true},
                 {"comp_a_10", false},
                 {"comp_b_12", false},
                 {"discipline_structure", false},
                 {"action_discipline", false},
                 {"a", false},
                 {"status", false}};
  for (const Column& c : columns) EXPECT_EQ(IsComponentColumn(c.field), c.styled) << c.field;

  auto style = [](const char* field, const char* text, bool review) {
    ui::CellStyle s;
    ToolBarCellStyle(field, text, review, s);
    return std::to_string(s.foreColor) + "/" + std::to_string(s.backColor) + "/" + (s.bold ? "b" : "-");
  };
  // Review: the component colours as background while the component was found.
  viewer.aFound = true;
  viewer.bFound = false;
  EXPECT_EQ(style("comp_a", "x", true), "-1/255/-");
  EXPECT_EQ(style("comp_a_3", "x", true), "-1/255/-");
  EXPECT_EQ(style("model_b", "x", true), "-1/-1/-");
  EXPECT_EQ(style("discipline_a", "Piping", true), "-1/255/-");
  WriteIniValue(GetUserIniFile(), "Options", "CompBColor", "16776960");
  viewer.bFound = true;
  EXPECT_EQ(style("comp_b_1", "x", true), "-1/16776960/-");
  // MicroStation: discipline colours as text colour, bold, whatever was found.
  EXPECT_EQ(style("discipline_a", "Piping", false), "49152/-1/b");
  EXPECT_EQ(style("discipline_b", "Equipment", false), "16711680/-1/b");
  EXPECT_EQ(style("discipline_b", "Structural", false), "255/-1/b");
  EXPECT_EQ(style("discipline_a", "Electrical", false), "-1/-1/b");
  EXPECT_EQ(style("comp_a", "Piping", false), "-1/-1/-");

  // The toolbar's grid asks for the styles of exactly those columns and paints them.
  Open();
  ui::TDBGrid& grid = Bar().TDBGrid;
  auto cell = [&grid](const std::string& field, int role) {
    for (int i = 0; i < grid.ColumnCount(); ++i)
      if (grid.Columns(i).DataField() == field)
        return grid.View()->model()->data(grid.View()->model()->index(0, i), role);
    return QVariant();
  };
  for (int i = 0; i < grid.ColumnCount(); ++i) {
    const ui::TDBColumn& c = grid.Columns(i);
    EXPECT_EQ(c.FetchStyle(), IsComponentColumn(c.DataField())) << c.DataField();
    if (c.DataField() == "action_discipline") EXPECT_TRUE(c.Locked());
  }
  EXPECT_EQ(cell("comp_a", Qt::BackgroundRole).value<QColor>(), QColor(255, 0, 0));
  viewer.aFound = false;
  EXPECT_FALSE(cell("comp_a", Qt::BackgroundRole).isValid());
  EXPECT_FALSE(cell("status", Qt::BackgroundRole).isValid());
  Option("ShowClashesInSPR", "0");
  EXPECT_EQ(cell("discipline_a", Qt::DisplayRole).toString(), "Equipment");
  EXPECT_EQ(cell("discipline_a", Qt::ForegroundRole).value<QColor>(), QColor(0, 0, 255));
  EXPECT_TRUE(cell("discipline_a", Qt::FontRole).value<QFont>().bold());
  EXPECT_FALSE(cell("comp_b", Qt::ForegroundRole).isValid());
}

TEST_F(ClashToolBarTest, PermissionsAndUnloadBringingTheMainWindowBack) {
  SetProjectInfo({"P1", "Plant", ""});
  gMyPermissions = PermissionSet{"r9"};
  Open();
  EXPECT_EQ(Bar().UniCaption1.Caption(), "P1 - Brelwick Quellmark [ClashToolBar]");
  for (const char* key : {"Approve Real Clash", "Approve False Clash", "Unapprove Clash"})
    EXPECT_FALSE(Bar().Toolbar.Buttons(key)->Enabled()) << key;
  EXPECT_TRUE(Bar().Toolbar.Buttons("Description")->Enabled());
  EXPECT_EQ(Bar().Toolbar.Buttons(8)->ToolTipText(), "Go to next");
  EXPECT_EQ(Bar().Toolbar.Buttons(19)->ToolTipText(), "Create report...");
  EXPECT_EQ(Bar().Toolbar.ButtonCount(), kToolBarButtonCount);
  EXPECT_TRUE(shownAgain.empty());
  Bar().close();
  EXPECT_FALSE(IsFormLoaded("frmClashToolBar"));
  EXPECT_EQ(shownAgain, std::vector<bool>{true});
  EXPECT_EQ(viewer.calls.back(), "close");
}

TEST_F(ClashToolBarTest, FiveShowsComeBackWhereTheyWereClosed) { ExpectFiveShowsAlike(); }

// The two tool windows as a user meets them under a window manager on a 1600 x 1000 screen, beside
// the viewer's main window where the viewer opens it. The program's windows live on that display
// until the program ends, so it is made once, before the application, and never ended (the
// program's children are ended at its exit).
class ClashToolBarOnTheScreen : public ClashToolBarTest {
 protected:
  static constexpr Frame kViewerFrame{0, 0, 1024, 768};
  virtual QSize ScreenSize() const { return {1600, 1000}; }

  void SetUp() override {
    if (!QCoreApplication::instance()) {
      const QSize size = ScreenSize();
      screen_ = new qm::test::VirtualDisplay(std::to_string(size.width()) + "x" + std::to_string(size.height()) + "x24");
      managed_ = screen_->Available() && screen_->StartWindowManager();
    }
    ClashToolBarTest::SetUp();
    if (!screen_ || !screen_->Available())
      GTEST_SKIP() << "Xvfb is not installed, or the program has windows elsewhere";
    ASSERT_TRUE(managed_) << "openbox or xprop is missing (scripts/setup-deps)";
    viewerWindow_ = std::make_unique<ui::Form>("frmViewerWindow");
    ClashToolBarViewer v = viewer.Install();
    v.ShowClashInViewer = [this, show = v.ShowClashInViewer](int32_t id, const std::string& a, const std::string& b,
                                                             double x, double y, double z) {
      show(id, a, b, x, y, z);
      if (viewerWindow_->isVisible()) return;
      if (viewerStartMs_ > 0) PumpFor(viewerStartMs_);  // a viewer that takes its time to start
      viewerWindow_->SetCaption("SmartPlant Review - plant.dri");
      ui::PlaceFrame(*viewerWindow_, QRect(0, 0, kViewerFrame[2], kViewerFrame[3]));
      viewerWindow_->Show();
      if (viewerStartMs_ > 0) PumpFor(viewerStartMs_);  // and to show the clash
    };
    v.CloseViewer = [this, close = v.CloseViewer] {
      close();
      viewerWindow_->Unload();
    };
    SetClashToolBarViewer(v);
  }

  // The frames as the X server has them, once each is where the program has it and none has moved
  // for a while.
  Frames ShowToolBar() override {
    Bar().Show(false, nullptr);
    return qm::test::SettledFrames({{"frmClashToolBar", {"Quellmark", &Bar()}},
                                    {"frmViewControl", {"Clash view control", &ui::FormObject("frmViewControl")}},
                                    {"viewer", {"SmartPlant Review", viewerWindow_.get()}}});
  }
  // Left and Top as Config.ini holds them for the form, in pixels.
  static QPoint StoredPlace(const char* form) {
    return {ui::TwipsToPixels(Val(GetIniValue(GetConfigIniFile(), form, "Left", "", true))),
            ui::TwipsToPixels(Val(GetIniValue(GetConfigIniFile(), form, "Top", "", true)))};
  }

  // The X windows of the program's clients from the bottom of the stack to its top, as the window
  // manager stacks them.
  static std::vector<unsigned long> Stacking() {
    std::vector<unsigned long> ids;
    const auto out = qm::test::OutputOf(process::FindInPath("xprop"), {"-root", "_NET_CLIENT_LIST_STACKING"});
    if (!out) return ids;
    for (size_t at = out->find("0x"); at != std::string::npos; at = out->find("0x", at + 2))
      ids.push_back(std::stoul(out->substr(at), nullptr, 16));
    return ids;
  }
  // Whether the window manager has the window `upper` above the window titled `lower` (whose X window
  // changes when it changes between kept on top and not); false while it stacks either not at all.
  static bool StackedAbove(const QWidget& upper, const std::string& lower) {
    const std::vector<unsigned long> ids = Stacking();
    const auto lowerIds = qm::test::OutputOf(process::FindInPath("xdotool"), {"search", "--onlyvisible", "--name", lower});
    if (!lowerIds || lowerIds->empty()) return false;
    const auto u = std::find(ids.begin(), ids.end(), static_cast<unsigned long>(upper.winId()));
    const auto l = std::find(ids.begin(), ids.end(), std::stoul(*lowerIds));
    return u != ids.end() && l != ids.end() && u > l;
  }

  // Runs `act`, which raises a message box (over the modal window `over`, if any). Once the window
  // manager has taken the box in, notes what `look` says of it, has `rise` bring up another window,
  // notes it again and closes the box.
  static std::vector<std::string> WatchTheBox(const std::function<void()>& act, const QWidget* over,
                                              const std::function<std::string(QWidget&)>& look,
                                              const std::function<void()>& rise) {
    std::vector<std::string> seen;
    QTimer timer;
    bool looking = false;
    QObject::connect(&timer, &QTimer::timeout, [&] {
      QWidget* box = QApplication::activeModalWidget();
      if (looking || !box || box == over || !box->isVisible()) return;
      const std::vector<unsigned long> stacked = Stacking();
      if (std::find(stacked.begin(), stacked.end(), static_cast<unsigned long>(box->winId())) == stacked.end())
        return;
      looking = true;
      // The window manager's stacking once it has taken in the box (or the other window's rise).
      QElapsedTimer settle;
      settle.start();
      while (settle.elapsed() < 500) QApplication::processEvents(QEventLoop::AllEvents, 20);
      seen.push_back(look(*box));
      looking = false;
      if (seen.size() == 1) {
        rise();
        return;
      }
      timer.stop();
      box->close();
    });
    timer.start(50);
    act();
    timer.stop();
    return seen;
  }

  static inline qm::test::VirtualDisplay* screen_ = nullptr;
  static inline bool managed_ = false;
  std::unique_ptr<ui::Form> viewerWindow_;  // found by its title, as the viewer's is
  int viewerStartMs_ = 0;                   // how long the viewer takes to show its window, and the clash
};

TEST_F(ClashToolBarOnTheScreen, FiveShowsComeBackWhereTheyWereClosed) { ExpectFiveShowsAlike(); }

// A first show whose viewer shows its window only a while after the show began: at no moment does
// the view control cover the viewer's window, and closing stores the place it was shown at.
TEST_F(ClashToolBarOnTheScreen, TheViewControlNeverCoversTheViewersWindowThatComesLate) {
  SetProjectInfo({"P1", "Plant", ""});
  Option("ShowViewControl", "1");
  viewerStartMs_ = 700;
  ui::Form& control = ui::FormObject("frmViewControl");
  std::vector<std::string> covered;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (!control.isVisible() || !viewerWindow_->isVisible()) return;
    const QRect c = ui::FrameRect(control), v = ui::FrameRect(*viewerWindow_);
    if (c.intersects(v)) covered.push_back(std::to_string(c.x()) + "," + std::to_string(c.y()));
  });
  watch.start(10);
  Frames frames = ShowToolBar();
  watch.stop();
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_TRUE(covered.empty()) << "covered the viewer's window at " << covered.front();
  const Frame &c = frames["frmViewControl"], &v = frames["viewer"];
  EXPECT_TRUE(c[0] >= v[2] || c[1] >= v[3]) << Text(c);
  Bar().close();
  EXPECT_EQ(StoredPlace("frmViewControl"), QPoint(c[0], c[1]));
}

// A message the toolbar raises while a window of the viewer is the active one lies above the
// toolbar, which is kept above all other windows, and stays above it when the toolbar is raised.
TEST_F(ClashToolBarOnTheScreen, AMessageWhileTheToolbarIsUpLiesAboveIt) {
  Option("ShowViewControl", "1");
  ShowToolBar();
  ASSERT_TRUE(Bar().TopMost());
  viewerWindow_->activateWindow();
  QElapsedTimer clock;
  clock.start();
  while (QApplication::activeWindow() != viewerWindow_.get() && clock.elapsed() < 20000)
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  ASSERT_EQ(QApplication::activeWindow(), viewerWindow_.get());
  ui::SetMessageBoxHandler({});  // the program's own box
  viewer.aFound = false;
  const std::vector<std::string> seen = WatchTheBox(
      [] { Bar().ButtonClick(kButtonRefresh); }, nullptr,
      [](QWidget& box) { return StackedAbove(box, "ClashToolBar") ? "above" : "under"; }, [] { Bar().raise(); });
  EXPECT_EQ(seen, (std::vector<std::string>{"above", "above"}));
}

// A report dialog that raises a message while it is up (as for an output folder it cannot write to),
// then closes.
class MessagingReportDialog : public ui::Form {
 public:
  MessagingReportDialog() : ui::Form("frmOutput") { Move(0, 0, 6000, 4500); }

 protected:
  void FormLoad() override {
    QTimer::singleShot(0, this, [this] {
      ShowMessage("The folder cannot be written to", 48);
      Unload();
    });
  }
};

// A message of the report dialog opened from the toolbar belongs to the dialog and is centred on it,
// and lies above the view control, which stays on top while the dialog is up, also once the user
// raises the view control.
TEST_F(ClashToolBarOnTheScreen, AMessageOfTheReportDialogBelongsToItAndLiesAboveTheViewControl) {
  ui::RegisterForm("frmOutput", [] { return std::make_unique<MessagingReportDialog>(); });
  Option("ShowViewControl", "1");
  ShowToolBar();
  ui::Form& control = ui::FormObject("frmViewControl");
  ASSERT_TRUE(control.isVisible() && control.TopMost());
  ui::Form& dialog = ui::FormObject("frmOutput");
  ui::SetMessageBoxHandler({});  // the program's own box
  const std::vector<std::string> seen = WatchTheBox(
      [] { Bar().ButtonClick(kButtonReport); }, &dialog,
      [&](QWidget& box) {
        const QPoint off = ui::FrameRect(box).center() - ui::FrameRect(dialog).center();
        return std::string(box.parentWidget() == &dialog ? "the dialog's" : "not the dialog's") +
               (off.manhattanLength() <= 30 ? ", centred"
                                            : ", off by " + std::to_string(off.x()) + "," + std::to_string(off.y())) +
               (StackedAbove(box, "Clash view control") ? ", above" : ", under");
      },
      [&] { control.raise(); });
  const std::string expected = "the dialog's, centred, above";
  EXPECT_EQ(seen, (std::vector<std::string>{expected, expected}));
  EXPECT_TRUE(control.TopMost());
}

// Lets the window manager take in what changed.
void Settle() {
  QElapsedTimer settle;
  settle.start();
  while (settle.elapsed() < 500) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// The report dialog opened from the toolbar over the view control, and the Save As box it opens, lie
// above the view control, also once the user raises it; the view control is kept on top again once
// the dialog has closed.
TEST_F(ClashToolBarOnTheScreen, TheReportDialogAndItsSaveAsBoxLieAboveTheViewControlUntilTheyClose) {
  ui::RegisterForm("frmOutput", [] {
    auto dialog = std::make_unique<ui::Form>("frmOutput");
    dialog->Move(0, 0, 6000, 4500);
    return dialog;
  });
  Option("ShowViewControl", "1");
  ShowToolBar();
  ui::Form& control = ui::FormObject("frmViewControl");
  ASSERT_TRUE(control.isVisible() && control.TopMost());
  // Where the dialog opens: centred on the toolbar.
  control.MoveTo(ui::FrameRect(Bar()).center() - QPoint(100, 150));
  Settle();
  ui::Form& dialog = ui::FormObject("frmOutput");
  std::vector<std::string> seen;
  QTimer look;
  bool looking = false;
  QObject::connect(&look, &QTimer::timeout, [&] {
    QWidget* up = QApplication::activeModalWidget();
    if (looking || !up || !up->isVisible()) return;
    const std::vector<unsigned long> stacked = Stacking();
    if (std::find(stacked.begin(), stacked.end(), static_cast<unsigned long>(up->winId())) == stacked.end()) return;
    looking = true;
    Settle();
    const bool over = ui::FrameRect(*up).intersects(ui::FrameRect(control));
    seen.push_back(std::string(up == &dialog ? "dialog" : "Save As") + (over ? " over the view control" : " apart") +
                   (StackedAbove(*up, "Clash view control") ? ", above" : ", under"));
    looking = false;
    if (up != &dialog) {
      up->close();
    } else if (seen.size() == 1) {
      control.raise();
    } else {
      QTimer::singleShot(0, &dialog, [&dialog] {
        ui::CommonDialogRequest saveAs;
        saveAs.kind = ui::DialogKind::SaveAs;
        saveAs.title = "Save As";
        saveAs.owner = &dialog;
        ui::ShowCommonDialog(saveAs);
        dialog.Unload();
      });
    }
  });
  look.start(50);
  Bar().ButtonClick(kButtonReport);
  look.stop();
  EXPECT_EQ(seen, (std::vector<std::string>{"dialog over the view control, above", "dialog over the view control, above",
                                            "Save As over the view control, above"}));
  EXPECT_TRUE(control.TopMost());
  EXPECT_TRUE(Bar().TopMost());
}

// The tool windows refuse to be maximised. The window manager offers the view control, a fixed tool
// window, neither maximising nor resizing; the toolbar's width stays free. A maximise asked of either
// (a double click on its title, a request to the window manager as a pager sends it, a stored
// WindowState 2) leaves it normal, of its size and on the screen.
TEST_F(ClashToolBarOnTheScreen, TheToolWindowsRefuseToBeMaximised) {
  Option("ShowViewControl", "1");
  ShowToolBar();
  const auto state = [](const QWidget& w) {
    return !qm::test::Managed(w) ? "unknown" : qm::test::MaximisedByTheManager(w) ? "maximised" : "normal";
  };
  const ui::Form& control = ui::FormObject("frmViewControl");
  EXPECT_TRUE(qm::test::Offers(control, "MOVE"));
  EXPECT_FALSE(qm::test::Offers(control, "MAXIMIZE"));
  EXPECT_FALSE(qm::test::Offers(control, "RESIZE"));
  EXPECT_TRUE(qm::test::Offers(Bar(), "RESIZE"));
  const std::pair<const char*, std::function<void(const QWidget&)>> asks[] = {
      {"title double-clicked",
       [](const QWidget& w) {
         const QRect frame = ui::FrameRect(w);
         const std::filesystem::path xdotool = process::FindInPath("xdotool");
         qm::test::OutputOf(xdotool, {"mousemove", std::to_string(frame.center().x()),
                                      std::to_string(frame.top() + (w.geometry().top() - frame.top()) / 2)});
         qm::test::OutputOf(xdotool, {"click", "--repeat", "2", "--delay", "60", "1"});
       }},
      {"asked of the window manager", [](const QWidget& w) { qm::test::AskMaximised(w); }},
  };
  for (const char* form : {"frmViewControl", "frmClashToolBar"}) {
    ui::Form& window = ui::FormObject(form);
    const QSize size = window.size();
    for (const auto& [way, ask] : asks) {
      SCOPED_TRACE(std::string(form) + ", " + way);
      ask(window);
      Settle();
      Settle();
      EXPECT_STREQ(state(window), "normal");
      EXPECT_EQ(window.WindowState(), ui::kStateNormal);
      EXPECT_EQ(window.size(), size);
    }
  }
  Bar().close();
  for (const char* form : {"frmViewControl", "frmClashToolBar"}) WriteIniValue(GetConfigIniFile(), form, "WindowState", "2");
  ShowToolBar();
  for (const char* form : {"frmViewControl", "frmClashToolBar"}) {
    SCOPED_TRACE(std::string(form) + " stored maximised");
    ui::Form& window = ui::FormObject(form);
    EXPECT_STREQ(state(window), "normal");
    EXPECT_EQ(window.WindowState(), ui::kStateNormal);
    EXPECT_TRUE(ScreenPixels().contains(ui::FrameRect(window)));
  }
}

// While another program's window is the active one (the viewer's), a message of the show belongs
// to the toolbar: centred on it and above the view control, also once the user raises that.
TEST_F(ClashToolBarOnTheScreen, AShowsMessageWhileAnotherProgramIsActiveBelongsToTheToolbar) {
  Option("ShowViewControl", "1");
  ShowToolBar();
  // The window standing for the viewer's is a form of the program's, which the viewer's is not.
  viewerWindow_->showMinimized();
  QProcess other;
  other.start(QString::fromStdString(process::FindInPath("xmessage").string()), {"-name", "other", "another program"});
  ASSERT_TRUE(other.waitForStarted());
  QElapsedTimer clock;
  clock.start();
  std::optional<std::string> id;
  while ((!id || id->empty()) && clock.elapsed() < 20000) {
    QApplication::processEvents(QEventLoop::AllEvents, 50);
    id = qm::test::OutputOf(process::FindInPath("xdotool"), {"search", "--onlyvisible", "--classname", "^other$"});
  }
  ASSERT_TRUE(id && !id->empty()) << "xmessage shows no window";
  const std::string window = id->substr(0, id->find('\n'));
  while (QApplication::activeWindow() && clock.elapsed() < 20000) {
    qm::test::OutputOf(process::FindInPath("xdotool"), {"windowactivate", window});
    QApplication::processEvents(QEventLoop::AllEvents, 200);
  }
  ASSERT_EQ(QApplication::activeWindow(), nullptr);
  ui::SetMessageBoxHandler({});  // the program's own box
  viewer.aFound = false;
  ui::Form& control = ui::FormObject("frmViewControl");
  const std::vector<std::string> seen = WatchTheBox(
      [] { Bar().ButtonClick(kButtonRefresh); }, nullptr,
      [&control](QWidget& box) {
        const QRect b = ui::FrameRect(box), bar = ui::FrameRect(Bar());
        const int off = b.center().x() - bar.center().x();
        return std::string(box.parentWidget() == &Bar() ? "the toolbar's" : "not the toolbar's") +
               (std::abs(off) <= 30 && b.intersects(bar) ? ", centred" : ", off by " + std::to_string(off)) +
               (StackedAbove(box, "Clash view control") ? ", above" : ", under");
      },
      [&control] { control.raise(); });
  other.kill();
  other.waitForFinished();
  const std::string expected = "the toolbar's, centred, above";
  EXPECT_EQ(seen, (std::vector<std::string>{expected, expected}));
}

// The first shows on screens of 1600 x 1000 and 1024 x 768 (the viewer's window covers the whole
// of the smaller one).
class ClashToolBarFirstShowOnTheScreen : public ClashToolBarOnTheScreen,
                                         public ::testing::WithParamInterface<QSize> {
 protected:
  QSize ScreenSize() const override { return GetParam(); }
  QRect Screen() const { return QRect(QPoint(0, 0), GetParam()); }
};

// With no stored places every frame lies on the screen, the tool windows apart and clear of the
// viewer's window where the screen has room beside it, their bottoms aligned; the first close stores
// the frames that were seen.
TEST_P(ClashToolBarFirstShowOnTheScreen, FramesEveryWindowOnTheScreenApartWithTheBottomsAlignedAndStoresThem) {
  SetProjectInfo({"P1", "Plant", ""});
  Option("ShowViewControl", "1");
  Frames frames = ShowToolBar();
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames["viewer"], kViewerFrame);
  const QSize size = GetParam();
  for (const auto& [form, f] : frames)
    EXPECT_TRUE(f[0] >= 0 && f[1] >= 0 && f[2] <= size.width() && f[3] <= size.height()) << form << " " << Text(f);
  const bool roomBesideTheViewer = size.width() > kViewerFrame[2] || size.height() > kViewerFrame[3];
  for (auto a = frames.begin(); a != frames.end(); ++a)
    for (auto b = std::next(a); b != frames.end(); ++b) {
      if (!roomBesideTheViewer && (a->first == "viewer" || b->first == "viewer")) continue;
      const Frame &p = a->second, &q = b->second;
      EXPECT_TRUE(p[2] <= q[0] || q[2] <= p[0] || p[3] <= q[1] || q[3] <= p[1])
          << a->first << " " << Text(p) << " covers " << b->first << " " << Text(q);
    }
  EXPECT_EQ(frames["frmClashToolBar"][3], frames["frmViewControl"][3]);
  Bar().close();
  for (const char* form : {"frmClashToolBar", "frmViewControl"})
    EXPECT_EQ(StoredPlace(form), QPoint(frames[form][0], frames[form][1])) << form << " " << Text(frames[form]);
}

// The first show of a new session, with the places an earlier one stored, has every frame at its
// stored place, and closing stores the same places.
TEST_P(ClashToolBarFirstShowOnTheScreen, ANewSessionOpensAtTheStoredPlaces) {
  SetProjectInfo({"P1", "Plant", ""});
  Option("ShowViewControl", "1");
  const std::map<std::string, QPoint> stored = {
      {"frmClashToolBar", {12, Screen().height() - 260}}, {"frmViewControl", {Screen().width() - 300, Screen().height() - 245}}};
  for (const auto& [form, place] : stored) {
    WriteIniValue(GetConfigIniFile(), form, "Left", std::to_string(static_cast<int>(ui::PixelsToTwips(place.x()))));
    WriteIniValue(GetConfigIniFile(), form, "Top", std::to_string(static_cast<int>(ui::PixelsToTwips(place.y()))));
  }
  Frames frames = ShowToolBar();
  ASSERT_EQ(frames.size(), 3u);
  for (const auto& [form, place] : stored)
    EXPECT_EQ(QPoint(frames[form][0], frames[form][1]), place) << form << " " << Text(frames[form]);
  Bar().close();
  for (const auto& [form, place] : stored) EXPECT_EQ(StoredPlace(form.c_str()), place) << form;
}

INSTANTIATE_TEST_SUITE_P(Screens, ClashToolBarFirstShowOnTheScreen, ::testing::Values(QSize(1600, 1000), QSize(1024, 768)),
                         [](const ::testing::TestParamInfo<QSize>& info) {
                           return std::to_string(info.param.width()) + "x" + std::to_string(info.param.height());
                         });

}  // namespace
