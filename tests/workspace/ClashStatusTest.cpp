// The status front end on a working database and its description dialog offscreen.
#include <filesystem>
#include <string>

#include "clashstore/OpenProject.h"
#include "core/AppState.h"
#include "core/INIFileModule.h"
#include "core/IdentityModule.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "privileges/PrivilegeMgrModule.h"
#include "tests/shell/ShellTestSupport.h"
#include "tests/support/ClashTable.h"
#include "tests/support/Raised.h"
#include "tests/support/ModalDialogs.h"
#include "workspace/ClashStatus.h"
#include "workspace/frmDescription.h"

using namespace qm;

namespace {

namespace sfs = std::filesystem;

// Four clashes: 1 unapproved without comment, 2 unapproved with "seen", 3 approved real with "old",
// 4 unapproved with an empty comment; a fifth clash no filter of these tests reaches.
class ClashStatusTest : public qm::test::ShellFixture {
 protected:
  // The order matters: Reset() writes to the options file and runs SQL on the working connection,
  // so both must be set up before it is called.
  void SetUp() override {
    ShellFixture::SetUp();
    SetUserIniFile("");
    const sfs::path file = qm::test::MakeScratchDir("work") / "work.mdb";
    // Five rows are written although the tests work on four. Clash 5 lies outside the filters used
    // below, and State() leaves it out with clash_id < 5.
    qm::test::WriteGeneratedClashTable(file.string(), 5);
    SetWorkingMDBPath(fs::ToWindowsPath(file));
    GetWorkingMDBConn()->Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + file.string() + ";");
    Reset();
    // The permission set is global and kept between tests, so it is emptied here and again in
    // TearDown. With no set present the option boxes come up enabled; the test that needs a
    // restriction assigns its own set.
    gMyPermissions.reset();
    user = GetCurrentUserName();
  }
  // The four clashes as described, no description options, the data unmodified.
  static void Reset() {
    WriteIniValue(GetUserIniFile(), "DescrDialog", std::nullopt, std::nullopt);
    // This has no WHERE, so it first brings every row to the same base state. The narrower updates
    // below build on that and must come after it.
    Sql("UPDATE clashes SET status = 'Unapproved', action = 'Unapprove Clash', review_comment = NULL, "
        "recent_review_date = NULL");
    Sql("UPDATE clashes SET review_comment = 'seen' WHERE clash_id = 2");
    Sql("UPDATE clashes SET status = 'Approved', action = 'Approve Real Clash', review_comment = 'old' "
        "WHERE clash_id = 3");
    Sql("UPDATE clashes SET review_comment = '' WHERE clash_id = 4");
    // Cleared last, so that a true flag later in a test comes from the call under test and not
    // from this preparation.
    SetClashDataModified(false);
  }
  // Forms are unloaded while the connection is still open, and the connection is closed before its
  // path is cleared.
  void TearDown() override {
    UnloadAll();
    gMyPermissions.reset();
    WorkingMDBConn()->Close();
    SetWorkingMDBPath("");
    SetClashDataModified(false);
    const auto ini = fs::ToHostPath(GetUserIniFile());
    // One test takes the write permission off the options file. It is given back here, so that a
    // failed assertion there cannot leave a read-only file behind.
    if (sfs::exists(ini)) sfs::permissions(ini, sfs::perms::owner_write, sfs::perm_options::add);
    ShellFixture::TearDown();
  }
  static void Sql(const std::string& sql) { WorkingMDBConn()->Execute(sql); }
  // "id|status|comment" per clash of the filter, comments NULL shown as "NULL".
  static std::string State() {
    // IIF keeps NULL and an empty comment apart in the text: in the starting state clash 1 gives
    // "1|Unapproved|NULL" and clash 4 gives "4|Unapproved|". The ORDER BY makes the result
    // comparable as one string.
    auto rs = WorkingMDBConn()->Execute(
        "SELECT clash_id, status, IIF(review_comment IS NULL, 'NULL', review_comment) FROM clashes "
        "WHERE clash_id < 5 ORDER BY clash_id");
    std::string s;
    for (; !rs->Eof(); rs->MoveNext())
      s += rs->Value(size_t{0}).ToText() + "|" + rs->Value(size_t{1}).ToText() + "|" + rs->Value(size_t{2}).ToText() +
           "\n";
    return s;
  }
  static void Descr(const char* key, const std::string& value) {
    WriteIniValue(GetUserIniFile(), "DescrDialog", key, value);
  }
  static std::string Stored(const char* key) {
    return GetIniValue(GetUserIniFile(), "DescrDialog", key, "<none>", true);
  }
  // Looks the form up by name and gives the same object that SetClashStatus shows. Tests can
  // therefore click its buttons while it is up and still read its state after it has closed.
  static frmDescription& Dialog() { return ui::FormObjectAs<frmDescription>("frmDescription"); }

  // SetClashStatus on clashes 1 to 4; `act` runs while the dialog is up. Returns its result.
  bool Run(int action, bool allowDialog, const std::function<void()>& act, int* shown = nullptr,
           int32_t* count = nullptr, bool showMessage = true) {
    // Starts at -1, a value no real count can have, so a call that leaves the count untouched is
    // visible to the caller.
    int32_t n = -1;
    bool result = false;
    // WhileUp reports how often the dialog was seen. When SetClashStatus skips the dialog, `act`
    // does not run and the result is 0.
    const int seen = qm::test::WhileUp(Dialog(), act, [&] {
      result = SetClashStatus("clash_id IN (1, 2, 3, 4)", action, n, allowDialog, showMessage);
    });
    if (shown) *shown = seen;
    if (count) *count = n;
    return result;
  }

  std::string user;
};

// Every case presses OK unchanged when the dialog comes.
TEST_F(ClashStatusTest, DialogCommentModeAndDescriptionFollowTheOptions) {
  struct Case {
    const char* name;
    int action;
    bool allowDialog;
    // Written on top of an emptied section, so a key not listed here has its default: dialog
    // shown, user name added, comments changed and overwritten.
    std::vector<std::pair<const char*, const char*>> options;
    bool dialog;
    // Rows whose action would not change are left out. Action 1 skips clash 3, which already
    // carries 'Approve Real Clash', giving 3; action 2 includes it although its status is Approved
    // too, giving 4; action 3 finds only clash 3, giving 1. Action 0 takes all four, or just
    // clashes 1 and 4 when existing comments may not be overwritten.
    int count;
    std::string state;  // "<d>" stands for the description written
    // A leading "<user>" stands for the current user name. It is empty in the case that writes no
    // comment, where the state holds no "<d>" either.
    std::string description;
  } cases[] = {
      {"approve, defaults",
       1,
       true,
       {},
       true,
       3,
       "1|Approved|<d>\n2|Approved|<d>\n3|Approved|old\n4|Approved|<d>\n",
       "<user>: Approved by Quellmark"},
      {"approve without dialog",
       1,
       false,
       {},
       false,
       3,
       "1|Approved|<d>\n2|Approved|<d>\n3|Approved|old\n4|Approved|<d>\n",
       "<user>: Approved by Quellmark"},
      {"dialog switched off",
       2,
       true,
       {{"ShowDescrDialog", "0"}, {"AddUserID", "0"}},
       false,
       4,
       "1|Approved|<d>\n2|Approved|<d>\n3|Approved|<d>\n4|Approved|<d>\n",
       "Approved by Quellmark"},
      {"comments kept",
       1,
       true,
       {{"ChangeClashDescr", "0"}},
       true,
       3,
       "1|Approved|NULL\n2|Approved|seen\n3|Approved|old\n4|Approved|\n",
       ""},
      {"only empty comments filled",
       1,
       true,
       {{"OverwriteClashDescr", "0"}, {"ApprovedDescr", "fine"}},
       true,
       3,
       "1|Approved|<d>\n2|Approved|seen\n3|Approved|old\n4|Approved|<d>\n",
       "<user>: fine"},
      {"unapprove",
       3,
       true,
       {{"AddUserID", "0"}},
       true,
       1,
       "1|Unapproved|NULL\n2|Unapproved|seen\n3|Unapproved|<d>\n4|Unapproved|\n",
       "Unapproved by Quellmark"},
      // The description action always asks and never keeps the comments.
      {"description",
       0,
       true,
       {{"ShowDescrDialog", "0"}, {"ChangeClashDescr", "0"}, {"AddUserID", "0"}, {"Descr", "note"}},
       true,
       4,
       "1|Unapproved|<d>\n2|Unapproved|<d>\n3|Approved|<d>\n4|Unapproved|<d>\n",
       "note"},
      {"description without dialog",
       0,
       false,
       {{"OverwriteClashDescr", "0"}, {"Descr", "note"}},
       false,
       2,
       "1|Unapproved|<d>\n2|Unapproved|seen\n3|Approved|old\n4|Unapproved|<d>\n",
       "<user>: note"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Earlier cases changed rows, options and the modified flag, so each case starts over before
    // its own options are written.
    Reset();
    for (const auto& [key, value] : c.options) Descr(key, value);
    int shown = 0;
    int32_t count = 0;
    EXPECT_TRUE(Run(
        c.action, c.allowDialog, [] { Dialog().cmdOK.click(); }, &shown, &count));
    EXPECT_EQ(shown, c.dialog ? 1 : 0);
    EXPECT_EQ(count, c.count);
    std::string description = c.description;
    // rfind from position 0 is a "starts with" test, and 6 is the length of "<user>". So "<user>:
    // fine" becomes the user name followed by ": fine".
    if (description.rfind("<user>", 0) == 0) description.replace(0, 6, user);
    std::string expected = c.state;
    // Replaces one placeholder per pass until none is left. A description that itself contained
    // "<d>" would keep this loop running forever.
    for (size_t at; (at = expected.find("<d>")) != std::string::npos;) expected.replace(at, 3, description);
    EXPECT_EQ(State(), expected);
    EXPECT_TRUE(IsClashDataModified());
  }
}

TEST_F(ClashStatusTest, NothingChangedIsAnErrorOnlyWhenAskedAndNeverMarksModified) {
  int32_t count = -1;
  // Clash 3 already has the action that 1 stands for, so no row qualifies. With the message
  // switched off this is a success with count 0.
  EXPECT_TRUE(SetClashStatus("clash_id = 3", 1, count, false, false));
  EXPECT_EQ(count, 0);
  EXPECT_FALSE(IsClashDataModified());

  // Set back to -1 so that the 0 checked after the error proves the count was written before the
  // error was raised.
  count = -1;
  Error e = qm::test::Failure([&] { SetClashStatus("clash_id = 3", 1, count, false, true); });
  EXPECT_EQ(e.Number(), 1);
  EXPECT_EQ(e.Description(), "No clashes updated");
  EXPECT_EQ(e.Source(), "SetClashStatus");
  EXPECT_EQ(count, 0);
  EXPECT_FALSE(IsClashDataModified());
}

TEST_F(ClashStatusTest, ACancelledDialogChangesNothingAndLeavesTheCountAlone) {
  const std::string before = State();
  // An arbitrary start value: finding 77 again shows that a cancelled call does not even set the
  // count to 0.
  int32_t count = 77;
  bool result = true;
  qm::test::WhileUp(
      Dialog(), [] { Dialog().cmdCancel.click(); },
      [&] { result = SetClashStatus("clash_id IN (1, 2)", 1, count, true, true); });
  EXPECT_FALSE(result);
  EXPECT_EQ(count, 77);
  // The close box cancels as well.
  qm::test::WhileUp(
      Dialog(), [] { Dialog().close(); }, [&] { result = SetClashStatus("clash_id IN (1, 2)", 0, count, true, true); });
  EXPECT_FALSE(result);
  EXPECT_EQ(count, 77);
  EXPECT_TRUE(Dialog().Cancelled());
  EXPECT_EQ(State(), before);
  EXPECT_FALSE(IsClashDataModified());
  // Cancelling also leaves the options file alone, so the text shown in the dialog is not
  // remembered.
  EXPECT_EQ(Stored("ApprovedDescr"), "<none>");
}

TEST_F(ClashStatusTest, TheStoreRefusesADescriptionThatTheUserPrefixMakesTooLong) {
  // The text alone is exactly at the limit of 100. The user name plus ": " adds at least two
  // characters, which takes the comment over it.
  const std::string text(100, 'x');
  Descr("ApprovedDescr", text);
  const std::string before = State();
  int32_t count = 5;
  // No dialog is allowed here, so the stored text goes straight to the store and the length check
  // there is the one that answers.
  Error e = qm::test::Failure([&] { SetClashStatus("clash_id IN (1, 2)", 1, count, false, true); });
  EXPECT_EQ(e.Number(), 1);
  // The source names both levels: the error arises in SetClashStatusA and SetClashStatus puts its
  // own name in front while passing it on.
  EXPECT_EQ(e.Source(), "SetClashStatus: SetClashStatusA");
  EXPECT_EQ(e.Description(), MessageTemplate("%0%: '%1%' is too long. (Max %2% character)",
                                             {"review_comment", user + ": " + text, "100"}));
  // Unlike a cancelled dialog, a refused update does reset the count, here from 5 to 0.
  EXPECT_EQ(count, 0);
  EXPECT_EQ(State(), before);
  EXPECT_FALSE(IsClashDataModified());
  // Without the prefix the same text fits.
  Descr("AddUserID", "0");
  EXPECT_TRUE(SetClashStatus("clash_id IN (1, 2)", 1, count, false, true));
  // Exactly 100 characters are accepted, so the limit is inclusive.
  EXPECT_EQ(count, 2);
}

// ---- the dialog ----------------------------------------------------------------------------

TEST_F(ClashStatusTest, TitleAndBoxesFollowTheAction) {
  // Indexed by action code, 0 to 3.
  const char* titles[] = {
      "Please enter your description here", "Approve Real Clash: Please enter your description here",
      "Approve False Clash: Please enter your description here", "Unapprove Clash: Please enter your description here"};
  for (int action = 0; action <= 3; ++action) {
    SCOPED_TRACE(action);
    std::string title, text;
    bool changeVisible = true, neverVisible = true, textEnabled = false;
    qm::test::WhileUp(
        Dialog(),
        [&] {
          // Title, text and box states are copied while the dialog is up, because ShowForm has
          // unloaded it by the time it returns.
          title = Dialog().UniCaption1.Caption();
          text = Dialog().txtDescription.Text();
          changeVisible = Dialog().chkDoNotChangeDescr.Visible();
          neverVisible = Dialog().chkNeverShow.Visible();
          textEnabled = Dialog().txtDescription.Enabled();
          Dialog().cmdCancel.click();
        },
        [&] { EXPECT_FALSE(Dialog().ShowForm(action)); });
    EXPECT_EQ(title, titles[action]);
    EXPECT_EQ(Dialog().Caption(), titles[action]);
    // Both approvals share one default text, while the plain description action starts empty.
    EXPECT_EQ(text, action == 0 ? "" : action == 3 ? "Unapproved by Quellmark" : "Approved by Quellmark");
    EXPECT_EQ(changeVisible, action != 0);
    EXPECT_EQ(neverVisible, action != 0);
    EXPECT_TRUE(textEnabled);
    EXPECT_EQ(Dialog().ActionCode(), action);
    // Unloading does not lose the form's own data: the caption and action code are still readable
    // above.
    EXPECT_FALSE(Dialog().IsLoaded());
  }
  EXPECT_EQ(Dialog().objectName(), "frmDescription");
  EXPECT_TRUE(Dialog().cmdOK.IsDefault());
  EXPECT_TRUE(Dialog().cmdCancel.IsCancel());
  // The box limits only the typed text. A user name added later is not counted, so a full box can
  // still exceed what the store takes.
  EXPECT_EQ(Dialog().txtDescription.maxLength(), 100);
}

TEST_F(ClashStatusTest, AnEmptyTextIsRefilledForApprovalsAndThePreviewFollows) {
  // A stored but empty text counts as missing for an approval, so the dialog opens with the
  // default instead.
  Descr("ApprovedDescr", "");
  std::string opened, preview, afterClear, plain;
  qm::test::WhileUp(
      Dialog(),
      [&] {
        opened = Dialog().txtDescription.Text();
        preview = Dialog().chkAddUserID.Caption();
        // The refill happens at once on the change, not when OK is pressed, which is why the text
        // is read back immediately.
        Dialog().txtDescription.SetText("");
        afterClear = Dialog().txtDescription.Text();
        Dialog().txtDescription.SetText("mine");
        // The first click switches the box off and the preview in its caption disappears. The
        // second switches it on again, which is why "1" is stored at the end.
        Dialog().chkAddUserID.click();
        plain = Dialog().chkAddUserID.Caption();
        Dialog().chkAddUserID.click();
        // The outer spaces are dropped when OK stores the text, leaving "spaced".
        Dialog().txtDescription.SetText("  spaced  ");
        Dialog().cmdOK.click();
      },
      [&] { EXPECT_TRUE(Dialog().ShowForm(1)); });
  EXPECT_EQ(opened, "Approved by Quellmark");
  EXPECT_EQ(preview, "Add User ID to description (" + user + ": Approved by Quellmark)");
  EXPECT_EQ(afterClear, "Approved by Quellmark");
  EXPECT_EQ(plain, "Add User ID to description");
  EXPECT_EQ(Stored("ApprovedDescr"), "spaced");
  EXPECT_EQ(Stored("AddUserID"), "1");

  // The description action keeps an empty text and stores it.
  WriteIniValue(GetUserIniFile(), "DescrDialog", std::nullopt, std::nullopt);
  // A non-empty start value is needed: only then does the empty result show that OK replaced it.
  Descr("Descr", "old");
  qm::test::WhileUp(
      Dialog(),
      [&] {
        Dialog().txtDescription.SetText("");
        afterClear = Dialog().txtDescription.Text();
        Dialog().cmdOK.click();
      },
      [&] { EXPECT_TRUE(Dialog().ShowForm(0)); });
  EXPECT_EQ(afterClear, "");
  EXPECT_EQ(Stored("Descr"), "");
  // Both boxes are hidden for the description action, and OK writes no key for them.
  EXPECT_EQ(Stored("ShowDescrDialog"), "<none>");
  EXPECT_EQ(Stored("ChangeClashDescr"), "<none>");
}

TEST_F(ClashStatusTest, OkWritesTheKeysOfTheEnabledBoxesOnly) {
  // Options on: every box writes.
  Descr("ShowDescrDialog", "0");
  Descr("OverwriteClashDescr", "0");
  int never = -1, keepComments = -1;
  qm::test::WhileUp(
      Dialog(),
      [&] {
        // The boxes are worded as negatives of their keys: "ShowDescrDialog" 0 shows as a ticked
        // box with value 1, and clearing the box stores "1". ShowForm comes up in spite of that 0,
        // so skipping the dialog is decided by SetClashStatus.
        never = Dialog().chkNeverShow.Value();
        keepComments = Dialog().chkDoNotOverwriteDescr.Value();
        Dialog().chkNeverShow.click();
        Dialog().chkAddUserID.click();
        Dialog().cmdOK.click();
      },
      [&] { EXPECT_TRUE(Dialog().ShowForm(2)); });
  EXPECT_EQ(never, 1);
  EXPECT_EQ(keepComments, 1);
  EXPECT_EQ(Stored("ApprovedDescr"), "Approved by Quellmark");
  EXPECT_EQ(Stored("AddUserID"), "0");
  // This box was left ticked, so OK writes back the 0 it was loaded from.
  EXPECT_EQ(Stored("OverwriteClashDescr"), "0");
  EXPECT_EQ(Stored("ChangeClashDescr"), "1");
  EXPECT_EQ(Stored("ShowDescrDialog"), "1");

  // "Do not change" greys the text and clears and greys two boxes, which then write nothing.
  WriteIniValue(GetUserIniFile(), "DescrDialog", std::nullopt, std::nullopt);
  bool textEnabled = true, userEnabled = true, overwriteEnabled = true;
  int userValue = -1, overwriteValue = -1;
  qm::test::WhileUp(
      Dialog(),
      [&] {
        // Ticked first on purpose. Otherwise its value would be 0 anyway and the clearing caused
        // by the next click could not be seen.
        Dialog().chkDoNotOverwriteDescr.click();
        Dialog().chkDoNotChangeDescr.click();
        textEnabled = Dialog().txtDescription.Enabled();
        userEnabled = Dialog().chkAddUserID.Enabled();
        overwriteEnabled = Dialog().chkDoNotOverwriteDescr.Enabled();
        userValue = Dialog().chkAddUserID.Value();
        overwriteValue = Dialog().chkDoNotOverwriteDescr.Value();
        Dialog().cmdOK.click();
      },
      [&] { EXPECT_TRUE(Dialog().ShowForm(3)); });
  EXPECT_FALSE(textEnabled);
  EXPECT_FALSE(userEnabled);
  EXPECT_FALSE(overwriteEnabled);
  EXPECT_EQ(userValue, 0);
  EXPECT_EQ(overwriteValue, 0);
  // A greyed text is still stored, unlike the greyed boxes, whose keys stay absent.
  EXPECT_EQ(Stored("UnapprovedDescr"), "Unapproved by Quellmark");
  EXPECT_EQ(Stored("ChangeClashDescr"), "0");
  EXPECT_EQ(Stored("AddUserID"), "<none>");
  EXPECT_EQ(Stored("OverwriteClashDescr"), "<none>");
  EXPECT_EQ(Stored("ShowDescrDialog"), "1");
}

TEST_F(ClashStatusTest, WithoutTheOptionsPermissionOnlyTheTextAndTheDialogSwitchAreWritten) {
  // The set holds every name from r0 to r10 except r2, and that gap is what disables the three
  // option boxes.
  gMyPermissions = PermissionSet{"r0", "r1", "r3", "r4", "r5", "r6", "r7", "r8", "r9", "r10"};
  Descr("ChangeClashDescr", "0");
  bool changeEnabled = true, userEnabled = true, overwriteEnabled = true, textEnabled = false;
  qm::test::WhileUp(
      Dialog(),
      [&] {
        changeEnabled = Dialog().chkDoNotChangeDescr.Enabled();
        userEnabled = Dialog().chkAddUserID.Enabled();
        overwriteEnabled = Dialog().chkDoNotOverwriteDescr.Enabled();
        textEnabled = Dialog().txtDescription.Enabled();
        // Setting the text from code works although the field is greyed, so the test can check
        // that OK stores it.
        Dialog().txtDescription.SetText("by hand");
        Dialog().cmdOK.click();
      },
      [&] { EXPECT_TRUE(Dialog().ShowForm(1)); });
  EXPECT_FALSE(changeEnabled);
  EXPECT_FALSE(userEnabled);
  EXPECT_FALSE(overwriteEnabled);
  // The stored "do not change" greys the text even without the permission.
  EXPECT_FALSE(textEnabled);
  // Without a key the call lists the key names of the section. The first comes from the
  // preparation above and the other two from OK, in the order written; AddUserID and
  // OverwriteClashDescr are absent.
  EXPECT_EQ(GetIniValue(GetUserIniFile(), "DescrDialog", std::nullopt, std::nullopt, false),
            "ChangeClashDescr;ApprovedDescr;ShowDescrDialog");
  EXPECT_EQ(Stored("ApprovedDescr"), "by hand");
  EXPECT_EQ(Stored("ShowDescrDialog"), "1");
}

TEST_F(ClashStatusTest, AReadOnlyOptionsFileKeepsTheDialogOpenWithNothingWritten) {
  Descr("ApprovedDescr", "kept");
  // All three write bits are removed, so the file stays readable and the dialog can still load its
  // options.
  sfs::permissions(fs::ToHostPath(GetUserIniFile()),
                   sfs::perms::owner_write | sfs::perms::group_write | sfs::perms::others_write,
                   sfs::perm_options::remove);
  bool stillUp = false;
  int32_t count = 3;
  bool result = true;
  qm::test::WhileUp(
      Dialog(),
      [&] {
        Dialog().txtDescription.SetText("new");
        Dialog().cmdOK.click();
        // Read between the two clicks: OK must have failed without closing the form. The cancel
        // that follows is needed to end the modal dialog.
        stillUp = Dialog().isVisible();
        Dialog().cmdCancel.click();
      },
      [&] { result = SetClashStatus("clash_id = 1", 1, count, true, true); });
  EXPECT_TRUE(stillUp);
  EXPECT_FALSE(result);
  EXPECT_EQ(count, 3);
  // The refused write is reported in exactly one message box, recorded by the fixture.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].prompt, "File '" + GetUserIniFile() + "': write permission denied");
  // Comparing with 48 requires both bits, 16 and 32; a plain non-zero test would accept either one
  // alone.
  EXPECT_EQ(boxes[0].style & 48, 48);
  EXPECT_EQ(Stored("ApprovedDescr"), "kept");
}

TEST_F(ClashStatusTest, EnterPressesOkAndEscapeCancels) {
  qm::test::WhileUp(
      Dialog(), [] { qm::test::PressKey(Dialog(), Qt::Key_Escape); }, [&] { EXPECT_FALSE(Dialog().ShowForm(3)); });
  // Escape is tried first, while the key is still absent. After Enter has stored the text this
  // check would no longer prove anything.
  EXPECT_EQ(Stored("UnapprovedDescr"), "<none>");
  qm::test::WhileUp(
      Dialog(), [] { qm::test::PressKey(Dialog(), Qt::Key_Return); }, [&] { EXPECT_TRUE(Dialog().ShowForm(3)); });
  EXPECT_EQ(Stored("UnapprovedDescr"), "Unapproved by Quellmark");
}

}  // namespace
