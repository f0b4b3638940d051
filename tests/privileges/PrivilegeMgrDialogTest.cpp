// The privilege manager dialog, offscreen, on the permissions database of a demo project, with a
// scripted directory object picker and scripted message boxes.
#include <pwd.h>

#include <QApplication>
#include <QTimer>
#include <deque>
#include <functional>

#include "core/INIFileModule.h"
#include "core/WindowHelpers.h"
#include "platform/ui/Application.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/UniMenu.h"
#include "privileges/frmPrivilegeMgr.h"
#include "privileges/modMyPermissions.h"
#include "tests/privileges/PrivilegeTestSupport.h"
#include "tests/privileges/ScriptedPicker.h"

namespace qm::test {
namespace {

// Drives the real dialog through its event handlers and checks the outcome in the dialog's
// recordsets and grids, in the prompts it raises and in the rows of the database file, read over a
// separate connection. A test names the objects to be picked with Pick, then gives Run a script
// that executes while ShowMe is still running. Prompts are answered from a queue, so nothing waits
// for a user. The account running the test is itself an entry of the demo directory, which lets a
// test grant it a permission and then load its own rights.
std::string Me() { return ::getpwuid(::geteuid())->pw_name; }

class PrivilegeDialog : public PrivilegeTest {
 protected:
  void SetUp() override {
    PrivilegeTest::SetUp();
    std::string siteIni = fs::ToWindowsPath(SiteDir() / "site.ini");
    WriteIniValue(siteIni, "Computer", "Name", "WS7");
    WriteIniValue(siteIni, "Computer", "Domain", "CORP");
    // Lists the running account under CORP, the domain its grant is stored with in the first test.
    WriteFile(SiteDir() / "directory.ini", "[CORP]\r\n" + Me() + "=\r\n");
    // Sets the global permission count and database file as well as returning the path, so it has
    // to come before the dialog opens and before Db is used.
    path = UseProjectDatabase();
    std::filesystem::remove(fs::ToHostPath(path));  // each test starts without grants
    // The handler captures this fixture and is installed globally, so TearDown has to take it out
    // before the members go.
    ui::SetMessageBoxHandler([this](const ui::MessageBoxRequest& r) {
      asked.push_back(r.prompt);
      // With no queued answer the reply is 6, Yes; a test queues 7 where it wants No.
      if (answers.empty()) return 6;
      int a = answers.front();
      answers.pop_front();
      return a;
    });
  }
  void TearDown() override {
    ui::SetMessageBoxHandler(nullptr);
    PrivilegeTest::TearDown();
  }

  // Shows the dialog and runs `script` once its start-up has ended; the script closes it (or it
  // is cancelled afterwards). Returns ShowMe's result.
  bool Run(const std::function<void(frmPrivilegeMgr&)>& script) {
    auto& f = dlg;
    bool ran = false;
    // ShowMe does not return until the dialog is closed, so the script has to be started from
    // within its event loop. A timer polls for that moment; the locals captured by reference
    // outlive it because Run is still waiting in ShowMe.
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      // Started: the timer has run and the start-up's lock is given back (Cancel at least).
      if (ran || !f.IsLoaded() || f.Timer1.Interval() != 0 || !f.cmdCancel.Enabled()) return;
      // Set before the script runs, because a script may call processEvents and a further tick
      // must not start it a second time.
      ran = true;
      poll.stop();
      script(f);
      // A failed ASSERT only leaves the script's lambda, so the dialog can still be open here and
      // would keep ShowMe waiting. Each try adds a Yes behind the answers still queued: with a 7
      // left over, the first Cancel is refused and the second closes. The limit of 5 keeps a
      // dialog that never closes from looping here.
      int guard = 0;
      while (f.IsLoaded() && guard++ < 5) {
        answers.push_back(6);
        f.cmdCancel_Click();
      }
    });
    poll.start();
    bool result = f.ShowMe(false);
    // Fails when ShowMe returned without the dialog ever becoming ready, in which case none of the
    // script's checks were made.
    EXPECT_TRUE(ran);
    return result;
  }

  // Takes effect at the next Add, since the picker reads the script when it is shown, so it can be
  // called again in the middle of a script. It also lifts an earlier cancel.
  void Pick(std::vector<ui::DsSelection> selection) {
    picker.script->cancel = false;
    picker.script->selection = std::move(selection);
  }
  static int ColOf(ui::TDBGrid& g, const std::string& caption) { return g.Columns(caption).Index(); }
  // The rows of a recordset, fields joined by "|", each row ended by ";".
  static std::string List(const RecordsetPtr& rs) {
    // Reads by record number, counted from 1, rather than stepping through the rows. A null,
    // closed or empty recordset gives the same empty text.
    std::string s;
    if (!rs || rs->State() != ado::adStateOpen) return s;
    for (int64_t p = 1; p <= rs->RecordCount(); ++p) {
      for (size_t i = 0; i < rs->FieldCount(); ++i) s += (i ? "|" : "") + rs->ValueAt(p, i).ToText();
      s += ";";
    }
    return s;
  }
  // Opens a connection of its own, so changes the dialog has not yet committed do not show. This
  // is what lets a test prove that nothing was written before OK.
  std::string Db(const std::string& sql) {
    auto c = OpenFile(path);
    return Rows(c, sql);
  }

  // Members are constructed in the order of declaration, so this one must stay above dlg: the
  // application has to exist before the form is built.
  struct AppFirst {
    AppFirst() { ui::EnsureApplication(); }
  } app_;
  // One object serves every Run of a test, so state left by one opening can reach the next.
  frmPrivilegeMgr dlg;
  ScopedPicker picker;
  std::string path;
  std::vector<std::string> asked;
  std::deque<int> answers;
};

TEST_F(PrivilegeDialog, AddGrantCommitAndTheUsersPermissionsFollow) {
  Pick({Sel("user", "WinNT://CORP/" + Me(), "", Me())});
  bool ok = Run([&](frmPrivilegeMgr& f) {
    EXPECT_EQ(f.UniTab1.SelectedIndex(), 1);
    EXPECT_EQ(f.TDBGrid1.ColumnCount(), 3);
    EXPECT_FALSE(f.TDBGrid1.Columns(0).Visible());
    f.cmdAdd_Click(0);
    EXPECT_EQ(picker.script->init->aDsScopeInfos[0].flScope, 0xC2u);
    EXPECT_EQ(picker.script->parent, f.hWnd());
    EXPECT_EQ(List(f.Grid1Recordset), "user|CORP|" + Me() + ";");
    EXPECT_TRUE(f.IsModified);
    // One row per permission, "All permissions" first and unchecked.
    ASSERT_EQ(f.TDBGrid2.DataView(), ui::kDataViewInverted);
    // The inverted view shows columns as rows, so the column count is the number of lines seen: 11
    // permissions and "All permissions" make 12.
    ASSERT_EQ(f.TDBGrid2.ColumnCount(), 12);
    EXPECT_EQ(f.TDBGrid2.Columns(0).Caption(), "All permissions");
    EXPECT_EQ(f.TDBGrid2.Columns(0).Width(), 300);
    f.TDBGrid2.ClickCheckBox(ColOf(f.TDBGrid2, "Approval Filter"));
    EXPECT_TRUE(f.TDBGrid2.Columns("Approval Filter").Value().ToBool());
    f.cmdOK_Click();
    EXPECT_FALSE(f.IsLoaded());
  });
  EXPECT_TRUE(ok);
  EXPECT_TRUE(asked.empty());
  // "Approval Filter" is stored in r8: the one box clicked turns up as the one True among the
  // columns read.
  EXPECT_EQ(Db("SELECT domain, name, r0, r7, r8, r9 FROM [user]"), "CORP|" + Me() + "|False|False|True|False");
  // Loads the running account's rights from the file just committed; r8 is the only one granted.
  PrivilegeMyPermissionInit();
  ASSERT_TRUE(gMyPermissions);
  EXPECT_EQ(*gMyPermissions, PermissionSet{"r8"});

  // The main window follows the new grants.
  ui::Form main("frmQuellmgr");
  ui::UniMenu menu(main, "UniMenu1");
  for (const char* k : {"Menu_Tools_ApprovalFilter", "Menu_Clash_SetDescription", "Menu_Tools_PrivilegeManager"})
    menu.Menus().Add(k, k)->SetEnabled(true);
  // All three items were enabled beforehand, so a disabled one was switched off by this call, and
  // the item for r8 shows that a granted one is left alone.
  ApplyMyPermissions(main, false);
  EXPECT_TRUE(menu.Menus()("Menu_Tools_ApprovalFilter")->Enabled());
  EXPECT_FALSE(menu.Menus()("Menu_Clash_SetDescription")->Enabled());
  EXPECT_FALSE(menu.Menus()("Menu_Tools_PrivilegeManager")->Enabled());

  // Without the administrator permission the dialog does not open.
  asked.clear();
  // Run opened the dialog while the database held no grants; now the account has r8 alone and is
  // refused. ShowMe is called directly, because Run expects its script to be reached.
  EXPECT_FALSE(dlg.ShowMe(false));
  EXPECT_FALSE(dlg.IsLoaded());
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_NE(asked[0].find("Administator mode"), std::string::npos);
}

TEST_F(PrivilegeDialog, AllPermissionsCopyAndTheSecondTab) {
  Pick({Sel("user", "WinNT://CORP/jdoe", "jdoe@corp.example", "jdoe"),
        Sel("computer", "WinNT://CORP/PC7$", "", "PC7$")});
  Run([&](frmPrivilegeMgr& f) {
    f.cmdAdd_Click(0);
    EXPECT_EQ(List(f.Grid1Recordset), "user|CORP|jdoe;");  // the computer is skipped
    // "All permissions" sets every box and every column.
    f.TDBGrid2.ClickCheckBox(0);
    for (int c = 0; c < 12; ++c) EXPECT_TRUE(f.TDBGrid2.Columns(c).Value().ToBool()) << c;
    EXPECT_EQ(Db("SELECT COUNT(*) FROM [user]"), "0");       // nothing committed yet
    // Done before the copy, so the group inherits the gap: "Options" is r2, False for both in the
    // final rows.
    f.TDBGrid2.ClickCheckBox(ColOf(f.TDBGrid2, "Options"));  // then one off again
    // Copy: the group gets jdoe's permissions.
    Pick({Sel("group", "WinNT://CORP/Piping Leads", "", "Piping Leads")});
    f.cmdAdd_Click(1);
    EXPECT_EQ(List(f.Grid1Recordset), "user|CORP|jdoe;group|CORP|Piping Leads;");
    // Tab 2: the permissions; Add grants the selected one, Remove withdraws only it.
    f.UniTab1.SetSelectedIndex(2);
    EXPECT_FALSE(f.cmdAdd_1.Visible());
    EXPECT_EQ(f.TDBGrid1.Caption(), "Permissions for");
    EXPECT_EQ(f.TDBGrid2.Caption(), "Group or user names");
    // The 11 permissions alone; "All permissions" is a line of the first tab's grid and has no row
    // here.
    ASSERT_EQ(f.Grid1Recordset->RecordCount(), 11);
    EXPECT_EQ(f.Grid1Recordset->ValueAt(1, 0).ToText(), "Administator mode");  // sorted
    // Moving the current row refills the second recordset with the holders of that permission.
    // Nobody holds "Options", as it was unticked before the copy.
    f.Grid1Recordset->Find("permission_name = 'Options'");
    EXPECT_EQ(List(f.Grid2Recordset), "");
    Pick({Sel("user", "WinNT://CORP/amy", "", "amy")});
    f.cmdAdd_Click(0);
    EXPECT_EQ(List(f.Grid2Recordset), "user|CORP|amy;");
    // The search goes forward and the current row is "Options", which sorts after "Approval
    // Filter", so it has to start again from the first record.
    f.Grid1Recordset->Find("permission_name = 'Approval Filter'", 0, ado::adSearchForward,
                           f.Grid1Recordset->BookmarkAt(1));
    EXPECT_EQ(List(f.Grid2Recordset), "user|CORP|jdoe;group|CORP|Piping Leads;");
    // Covers the first Remove only; the second finds the queue empty and gets the default Yes.
    answers = {7};  // No: nothing removed
    f.cmdRemove_Click();
    EXPECT_EQ(f.Grid2Recordset->RecordCount(), 2);
    // Makes Piping Leads the current row, so that Remove takes the permission from the group and
    // leaves jdoe's.
    f.Grid2Recordset->MoveLast();
    f.cmdRemove_Click();  // Yes
    EXPECT_EQ(List(f.Grid2Recordset), "user|CORP|jdoe;");
    EXPECT_EQ(asked, (std::vector<std::string>{"Do you want to delete selected objects?",
                                               "Do you want to delete selected objects?"}));
    f.cmdOK_Click();
  });
  // Piping Leads: jdoe's values without "Options" and without "Approval Filter" (removed in tab 2).
  EXPECT_EQ(Db("SELECT name, r0, r1, r2, r3, r4, r5, r6, r7, r8, r9, r10 FROM [group]"),
            "Piping Leads|True|True|False|True|True|True|True|True|False|True|True");
  // amy exists only through the Add on the second tab and so has r2 without r8; jdoe is the
  // reverse.
  EXPECT_EQ(Db("SELECT name, r2, r8 FROM [user] ORDER BY name"), "amy|True|False\njdoe|False|True");
}

// The dialog object outlives its closing: each opening starts on the first tab, laid out for it.
TEST_F(PrivilegeDialog, EachOpeningStartsOnTheFirstTab) {
  Run([&](frmPrivilegeMgr& f) {
    // Leaves the dialog on the second tab when it closes, the state the next opening must not take
    // over.
    f.UniTab1.SetSelectedIndex(2);
    ASSERT_FALSE(f.cmdAdd_1.Visible());
    f.cmdCancel_Click();
  });
  Run([&](frmPrivilegeMgr& f) {
    EXPECT_EQ(f.UniTab1.SelectedIndex(), 1);
    EXPECT_TRUE(f.cmdAdd_1.Visible());
    EXPECT_EQ(f.TDBGrid1.Caption(), "Group or user names");
    // Stops the script before Columns(0) is read from a grid without columns.
    ASSERT_GT(f.TDBGrid1.ColumnCount(), 0);
    EXPECT_EQ(f.TDBGrid1.Columns(0).DataField(), "object_type");
    f.cmdCancel_Click();
  });
}

TEST_F(PrivilegeDialog, ClosingAsksAndRollsBackAndAFailedStartLeavesOnlyCancel) {
  Pick({Sel("user", "WinNT://CORP/jdoe", "", "jdoe")});
  bool ok = Run([&](frmPrivilegeMgr& f) {
    f.cmdAdd_Click(0);
    // The same Cancel is tried with No and then with Yes, so the question is expected twice in
    // asked.
    answers = {7};
    f.cmdCancel_Click();
    EXPECT_TRUE(f.IsLoaded());  // No keeps the dialog
    answers = {6};
    f.cmdCancel_Click();
    EXPECT_FALSE(f.IsLoaded());
  });
  // ShowMe reports false after a cancel, where the first test gets true after OK.
  EXPECT_FALSE(ok);
  EXPECT_EQ(asked, (std::vector<std::string>{"Do you want to quit without saving the changes?",
                                             "Do you want to quit without saving the changes?"}));
  EXPECT_EQ(Db("SELECT COUNT(*) FROM [user]"), "0");
  // Cancel without changes asks nothing; a cancelled picker changes nothing.
  asked.clear();
  picker.script->cancel = true;
  Run([&](frmPrivilegeMgr& f) {
    f.cmdAdd_Click(0);
    EXPECT_FALSE(f.IsModified);
    f.cmdCancel_Click();
  });
  EXPECT_TRUE(asked.empty());

  // A read-only database: the message, and only Cancel enabled.
  std::filesystem::permissions(fs::ToHostPath(path), std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::remove);
  Run([&](frmPrivilegeMgr& f) {
    // The message came up during start-up, before the script began.
    EXPECT_EQ(asked.size(), 1u);
    // Only buttons, grids and the tab control are compared; other controls may be in either state.
    for (ui::Control* c : f.Controls())
      if (dynamic_cast<ui::ButtonBase*>(c) || dynamic_cast<ui::TDBGrid*>(c) || dynamic_cast<ui::UniTab*>(c))
        EXPECT_EQ(c->Enabled(), c == &f.cmdCancel) << c->Name();
    f.cmdCancel_Click();
  });
  std::filesystem::permissions(fs::ToHostPath(path), std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
}

TEST_F(PrivilegeDialog, LayoutSortingAndTheSavedPosition) {
  // Must be set before GetConfigIniFile is called, so that the position is read from and saved to
  // a scratch folder.
  ScopedEnv appData("APPDATA", fs::ToWindowsPath(MakeScratchDir("appdata")));
  std::string config = GetConfigIniFile();
  WriteIniValue(config, "frmPrivilegeMgr", "Left", "1500");
  WriteIniValue(config, "frmPrivilegeMgr", "Width", "7500");
  WriteIniValue(config, "frmPrivilegeMgr", "Height", "9000");
  Pick({Sel("user", "WinNT://CORP/b", "", "b"), Sel("user", "WinNT://CORP/a", "", "a"),
        Sel("group", "WinNT://ACME/z", "", "z")});
  Run([&](frmPrivilegeMgr& f) {
    EXPECT_EQ(f.Left(), 1500);
    EXPECT_EQ(f.Width(), 7500);
    // Restates the layout rules from the current sizes, so it can be repeated after each resize or
    // tab change. At a width of 7500, for example, the frame must measure 7400 less its Left,
    // within the tolerance.
    auto check = [&](int tab) {
      const double tol = 30;
      EXPECT_NEAR(f.Frame1.Width(), f.Width() - f.Frame1.Left() - 100, tol);
      EXPECT_NEAR(f.Frame1.Height(), f.Height() - f.Frame1.Top() - 600, tol);
      EXPECT_NEAR(f.UniTab1.Width(), f.Frame1.Width(), tol);
      EXPECT_NEAR(f.TDBGrid2.Width(), f.Frame1.Width() - f.TDBGrid2.Left() - 50, tol);
      EXPECT_NEAR(f.TDBGrid1.Height(), (f.Frame1.Height() - f.Frame1.Top() + f.TDBGrid1.Top()) / (tab == 1 ? 2 : 3),
                  tol);
      // On the first tab the gap between the grids is 600, because the Add and Remove buttons
      // stand in it, 100 below the first grid. On the second they move below the second grid and
      // 300 is enough.
      EXPECT_NEAR(f.TDBGrid2.Top(), f.TDBGrid1.Top() + f.TDBGrid1.Height() + (tab == 1 ? 600 : 300), tol);
      EXPECT_NEAR(f.TDBGrid2.Height(), f.Frame1.Height() - f.Frame1.Top() - f.TDBGrid2.Top() + (tab == 1 ? 400 : -100),
                  tol);
      // The grids' Top is shifted by Frame1.Top to compare it with the buttons' Top.
      double addTop = tab == 1 ? f.Frame1.Top() + f.TDBGrid1.Top() + f.TDBGrid1.Height() + 100
                               : f.Frame1.Top() + f.TDBGrid2.Top() + f.TDBGrid2.Height() + 100;
      EXPECT_NEAR(f.cmdAdd_0.Top(), addTop, tol);
      EXPECT_NEAR(f.cmdRemove.Top(), f.cmdAdd_0.Top(), tol);
      EXPECT_NEAR(f.cmdRemove.Left(), f.TDBGrid1.Width() - f.cmdRemove.Width() + 150, tol);
      EXPECT_NEAR(f.cmdAdd_0.Left(), f.cmdRemove.Left() - f.cmdAdd_0.Width() - 50, tol);
      if (tab == 1) {
        EXPECT_NEAR(f.cmdAdd_1.Left(), f.cmdAdd_0.Left() - f.cmdAdd_1.Width() - 50, tol);
      }
      EXPECT_EQ(f.cmdAdd_1.Visible(), tab == 1);
      EXPECT_NEAR(f.cmdOK.Top(), f.Frame1.Top() + f.Frame1.Height() + 100, tol);
      EXPECT_NEAR(f.cmdCancel.Left(), f.Frame1.Width() - f.cmdCancel.Width() + 100, tol);
      EXPECT_NEAR(f.cmdOK.Left(), f.cmdCancel.Left() - f.cmdOK.Width() - 50, tol);
    };
    check(1);
    f.SetWidth(3000);  // below the minimum: back to 5000 x 6000
    f.SetHeight(2000);
    // Lets the pending resize be handled, so that the minimum is applied before the size is read.
    QApplication::processEvents();
    EXPECT_NEAR(f.Width(), 5000, 15);
    EXPECT_NEAR(f.Height(), 6000, 15);
    check(1);
    f.UniTab1.SetSelectedIndex(2);
    check(2);
    f.SetWidth(9000);
    QApplication::processEvents();
    check(2);
    f.UniTab1.SetSelectedIndex(1);
    check(1);

    // Heading clicks sort ascending, then descending.
    f.cmdAdd_Click(0);
    const int name = ColOf(f.TDBGrid1, "name");
    // The names were picked in the order b, a, z, so neither sorted list can be mistaken for the
    // order of insertion.
    f.TDBGrid1.ClickHeader(name);
    EXPECT_EQ(f.Grid1Recordset->Sort(), "name ASC");
    EXPECT_EQ(List(f.Grid1Recordset), "user|CORP|a;user|CORP|b;group|ACME|z;");
    f.TDBGrid1.ClickHeader(name);
    EXPECT_EQ(f.Grid1Recordset->Sort(), "name DESC");
    EXPECT_EQ(List(f.Grid1Recordset), "group|ACME|z;user|CORP|b;user|CORP|a;");
    f.TDBGrid1.ClickHeader(name);
    EXPECT_EQ(f.Grid1Recordset->Sort(), "name ASC");
    // The first grid's current row is its only selected row.
    f.Grid1Recordset->MoveLast();
    // The selection is checked only after pending events have run, as it follows the move of the
    // current row.
    QApplication::processEvents();
    EXPECT_EQ(f.TDBGrid1.SelBookmarks().size(), 1u);
    f.cmdOK_Click();
  });
  // The size is saved on closing.
  EXPECT_EQ(GetIniValue(GetConfigIniFile(), "frmPrivilegeMgr", "Width", "", true, false), "9000");
}

}  // namespace
}  // namespace qm::test
