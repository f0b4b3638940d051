// The viewer-window test and the least clash toolbar over a working clash table.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "clashstore/OpenProject.h"
#include "core/INIFileModule.h"
#include "core/WindowHelpers.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "platform/process/WindowRecords.h"
#include "platform/ui/FormRegistry.h"
#include "privileges/PrivilegeMgrModule.h"
#include "tests/review/DialogFixture.h"
#include "tests/support/ClashTable.h"
#include "viewer/ToolBarHost.h"
#include "viewer/ViewerForms.h"
#include "viewer/ViewerWindow.h"
#include "viewer/frmClashToolBar.h"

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

// Five clashes, all unapproved, in the grid recordset filtered to the unapproved ones; the host
// approves through SQL and records its calls.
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
    gMyPermissions.reset();
  }
  void TearDown() override {
    ViewerTest::TearDown();
    SetClashToolBarHost({});
    gMyPermissions.reset();
    ResetRecordset(ClashRecordset(), false);
    WorkingMDBConn()->Close();
  }
  static frmClashToolBar& Bar() { return ui::FormObjectAs<frmClashToolBar>("frmClashToolBar"); }
  std::string Shown() { return Bar().UniLabel1.Caption(); }
  // Clicks a button and returns the prompt of the message it showed ("" for none).
  std::string Click(int index) {
    boxes.clear();
    Bar().ButtonClick(index);
    return boxes.empty() ? "" : boxes.back().prompt;
  }

  std::vector<std::string> calls;
  std::vector<bool> shownAgain;
  bool answer_ = true;
};

TEST_F(ClashToolBarTest, StepsThroughTheClashesAndStopsAtBothEnds) {
  Bar().Show(false, nullptr);
  EXPECT_TRUE(Bar().isVisible());
  EXPECT_EQ(Bar().UniCaption1.Caption(), "NO_PROJECT - Brelwick Quellmark [ClashToolBar]");
  EXPECT_EQ(Shown(), "clash_id: 1");
  EXPECT_EQ(Click(8), "");
  EXPECT_EQ(Shown(), "clash_id: 2");
  EXPECT_EQ(Click(9), "");
  EXPECT_EQ(Shown(), "clash_id: 5");
  EXPECT_EQ(Click(8), "The last clash is reached");
  EXPECT_EQ(Click(9), "The last clash is reached");
  EXPECT_EQ(Shown(), "clash_id: 5");
  EXPECT_EQ(Click(7), "");
  EXPECT_EQ(Shown(), "clash_id: 4");
  EXPECT_EQ(Click(6), "");
  EXPECT_EQ(Shown(), "clash_id: 1");
  EXPECT_EQ(Click(7), "The first clash is reached");
  EXPECT_EQ(Click(6), "The first clash is reached");
  EXPECT_EQ(Shown(), "clash_id: 1");
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(IsFormLoaded("frmClashToolBar"));
}

TEST_F(ClashToolBarTest, StatusButtonsGoThroughTheHostAndFollowTheFilteredSet) {
  Bar().Show(false, nullptr);
  Click(8);
  Click(8);
  ASSERT_EQ(Shown(), "clash_id: 3");
  // Approved, the clash leaves the unapproved set: the first clash left takes its place.
  EXPECT_EQ(Click(1), "");
  EXPECT_EQ(Shown(), "clash_id: 1");
  EXPECT_EQ(ClashRecordset()->RecordCount(), 4);
  EXPECT_EQ(Click(4), "");
  EXPECT_EQ(Shown(), "clash_id: 1");
  answer_ = false;  // the description dialog cancelled
  EXPECT_EQ(Click(3), "");
  EXPECT_EQ(Click(2), "");
  EXPECT_EQ(calls, (std::vector<std::string>{"clash_id IN (3)|1|11", "clash_id IN (1)|0|11", "clash_id IN (1)|3|11",
                                             "clash_id IN (1)|2|11"}));
}

TEST_F(ClashToolBarTest, AnEmptySetAndAMissingHostAreReported) {
  Bar().Show(false, nullptr);
  ClashRecordset()->SetFilter("status = 'none'");
  EXPECT_EQ(Click(8), "No clashes found");
  ClashRecordset()->SetFilter("");
  SetClashToolBarHost({});
  EXPECT_EQ(Click(1), "Changing the clash status is not available");
  // Approving the last clash of the set empties it.
  ClashRecordset()->SetFilter("status = 'Unapproved' AND clash_id = 2");
  ClashToolBarHost host;
  host.SetClashStatus = [](const std::string& filter, int32_t, int32_t& count, bool, bool) {
    WorkingMDBConn()->Execute("UPDATE clashes SET status = 'Approved' WHERE " + filter, &count,
                              ado::adOptionUnspecified);
    return true;
  };
  SetClashToolBarHost(host);
  ClashRecordset()->MoveFirst();
  EXPECT_EQ(Click(1), "No more clashes found");
  EXPECT_EQ(Shown(), "clash_id: ");
}

TEST_F(ClashToolBarTest, PermissionsAndUnloadBringingTheMainWindowBack) {
  SetProjectInfo({"P1", "Plant", ""});
  gMyPermissions = PermissionSet{"r9"};
  Bar().Show(false, nullptr);
  EXPECT_EQ(Bar().UniCaption1.Caption(), "P1 - Brelwick Quellmark [ClashToolBar]");
  for (const char* key : {"Approve Real Clash", "Approve False Clash", "Unapprove Clash"})
    EXPECT_FALSE(Bar().Toolbar.Buttons(key)->Enabled()) << key;
  EXPECT_TRUE(Bar().Toolbar.Buttons("Description")->Enabled());
  EXPECT_EQ(Bar().Toolbar.Buttons(8)->ToolTipText(), "Go to next");
  EXPECT_TRUE(shownAgain.empty());
  Bar().close();
  EXPECT_FALSE(IsFormLoaded("frmClashToolBar"));
  EXPECT_EQ(shownAgain, std::vector<bool>{true});
}

}  // namespace
