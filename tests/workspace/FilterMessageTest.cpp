/*
 * Drives the automatic filter prompt through its real check boxes and buttons, then compares what
 * it returned with what reached the user's ini file. ShowForm does not return while the prompt is
 * up, so Show queues the user's actions on a timer beforehand and they run inside that call.
 * Stored and Store read and write the same AutoFilter section the prompt uses, which lets a test
 * set the starting state or check the result. One test takes write permission off the ini file,
 * and the fixture puts it back afterwards.
 */
#include <QTimer>
#include <filesystem>

#include "core/AppState.h"
#include "core/INIFileModule.h"
#include "tests/shell/ShellTestSupport.h"
#include "workspace/frmFilterMessage.h"

using namespace qm;

namespace {

class FilterMessageTest : public qm::test::ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    SetUserIniFile("");
  }
  void TearDown() override {
    // Gives the owner write access back after the read-only test, before the base fixture's own
    // teardown runs. The call throws if the file does not exist.
    std::filesystem::permissions(fs::ToHostPath(GetUserIniFile()), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
    ShellFixture::TearDown();
  }
  frmFilterMessage& Prompt() { return ui::FormObjectAs<frmFilterMessage>("frmFilterMessage"); }

  struct Seen {
    // A check box gives 0 or 1 here, so -1 shows that nothing was recorded.
    int autoBox = -1, neverBox = -1;
    bool neverEnabled = false;
  };
  // Shows the prompt; while it is up, records the boxes, runs `act` (which closes it) and, when the
  // prompt is still up afterwards, cancels it. Returns ShowForm's ok.
  bool Show(const std::function<void()>& act, Seen* seen = nullptr) {
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
      // With no prompt on screen there is nothing to record or click.
      if (!Prompt().isVisible()) return;
      if (seen)
        *seen = {Prompt().chkSetFilterAutomaticaly.Value(), Prompt().chkNeverShow.Value(),
                 Prompt().chkNeverShow.Enabled()};
      act();
      // Without this, an action that leaves the prompt open would keep ShowForm from returning and
      // hang the test.
      if (Prompt().isVisible()) Prompt().cmdCancel.click();
    });
    // Must be started before ShowForm; the zero timeout fires as soon as the event loop inside
    // that call runs.
    guard.start(0);
    // Starts as true, so a false result can only have been set by ShowForm.
    bool ok = true;
    Prompt().ShowForm(ok);
    EXPECT_FALSE(Prompt().IsLoaded());
    return ok;
  }
  static std::string Stored(const char* key) {
    return GetIniValue(GetUserIniFile(), "AutoFilter", key, "<none>", true);
  }
  static void Store(const char* key, const char* value) { WriteIniValue(GetUserIniFile(), "AutoFilter", key, value); }
};

}  // namespace

TEST_F(FilterMessageTest, DefaultsOpenCheckedAndOkStoresBoth) {
  Seen seen;
  EXPECT_TRUE(Show([&] { Prompt().cmdOK.click(); }, &seen));
  EXPECT_EQ(seen.autoBox, 1);
  EXPECT_EQ(seen.neverBox, 0);
  EXPECT_TRUE(seen.neverEnabled);
  EXPECT_EQ(Stored("SetAutoFilter"), "1");
  EXPECT_EQ(Stored("ShowFilterDialog"), "1");
  EXPECT_EQ(Prompt().objectName(), "frmFilterMessage");
  EXPECT_EQ(Prompt().UniCaption1.Caption(), "Automatic filter");
  EXPECT_TRUE(Prompt().cmdCancel.IsCancel());
  EXPECT_FALSE(Prompt().cmdOK.IsDefault());
}

TEST_F(FilterMessageTest, UntickingCouplesTheBoxesAndSwitchesThePromptOff) {
  Seen after;
  // Three clicks take the first box from 1 to 0, back to 1 and to 0 again, so OK stores the
  // unticked state. The values after the first click are copied out because the form is unloaded
  // by the time Show returns.
  EXPECT_TRUE(Show([&] {
    Prompt().chkSetFilterAutomaticaly.click();
    after = {Prompt().chkSetFilterAutomaticaly.Value(), Prompt().chkNeverShow.Value(), Prompt().chkNeverShow.Enabled()};
    Prompt().chkSetFilterAutomaticaly.click();
    EXPECT_EQ(Prompt().chkNeverShow.Value(), 0);
    EXPECT_TRUE(Prompt().chkNeverShow.Enabled());
    Prompt().chkSetFilterAutomaticaly.click();
    Prompt().cmdOK.click();
  }));
  EXPECT_EQ(after.autoBox, 0);
  EXPECT_EQ(after.neverBox, 1);
  EXPECT_FALSE(after.neverEnabled);
  EXPECT_EQ(Stored("SetAutoFilter"), "0");
  // ShowFilterDialog is the reverse of the second box: ticked (1) stores "0", unticked (0) stores
  // "1".
  EXPECT_EQ(Stored("ShowFilterDialog"), "0");
}

// Opening with a stored "0" does not tick and lock the second box; only a click on the first box
// does that.
TEST_F(FilterMessageTest, AutoFilterOffOpensBothUncheckedWithTheSecondEnabled) {
  Store("SetAutoFilter", "0");
  Seen seen;
  EXPECT_TRUE(Show([&] { Prompt().cmdOK.click(); }, &seen));
  EXPECT_EQ(seen.autoBox, 0);
  EXPECT_EQ(seen.neverBox, 0);
  EXPECT_TRUE(seen.neverEnabled);
  EXPECT_EQ(Stored("SetAutoFilter"), "0");
  EXPECT_EQ(Stored("ShowFilterDialog"), "1");
}

TEST_F(FilterMessageTest, CancelAndAReadOnlyOptionsFileStoreNothing) {
  Store("SetAutoFilter", "1");
  EXPECT_FALSE(Show([&] {
    Prompt().chkSetFilterAutomaticaly.click();
    Prompt().cmdCancel.click();
  }));
  EXPECT_EQ(Stored("SetAutoFilter"), "1");
  EXPECT_EQ(Stored("ShowFilterDialog"), "<none>");

  std::filesystem::permissions(
      fs::ToHostPath(GetUserIniFile()),
      std::filesystem::perms::owner_write | std::filesystem::perms::group_write | std::filesystem::perms::others_write,
      std::filesystem::perm_options::remove);
  bool stillUp = false;
  // The failed write keeps the prompt open after OK, so Show's fallback clicks Cancel, and that is
  // where the false result comes from.
  EXPECT_FALSE(Show([&] {
    Prompt().chkSetFilterAutomaticaly.click();
    Prompt().cmdOK.click();
    stillUp = Prompt().isVisible();
  }));
  EXPECT_TRUE(stillUp);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].prompt, "File '" + GetUserIniFile() + "': write permission denied");
  // Both bits of 48 (32 and 16) must be set; other style bits are ignored.
  EXPECT_EQ(boxes[0].style & 48, 48);
  EXPECT_EQ(Stored("SetAutoFilter"), "1");
}
