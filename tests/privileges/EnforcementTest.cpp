// Menus and buttons of the three windows follow the permissions and the open project.
#include <memory>
#include <vector>

#include "core/Options.h"
#include "platform/ui/Application.h"
#include "platform/ui/Controls.h"
#include "platform/ui/UniMenu.h"
#include "platform/ui/UniToolbar.h"
#include "privileges/modMyPermissions.h"
#include "tests/privileges/PrivilegeTestSupport.h"

namespace qm::test {
namespace {

// The order gives the digit positions in State(): the first digit is Menu_File_Check, the tenth
// Menu_Lang_Editor. Adding or moving an entry shifts the expected texts below.
const std::vector<std::string> kMainMenu = {"Menu_File_Check",
                                            "Menu_File_Save",
                                            "Menu_File_LoadSettings",
                                            "Menu_Clash_ApproveReal",
                                            "Menu_Clash_ApproveFalse",
                                            "Menu_Clash_Unapprove",
                                            "Menu_Clash_SetDescription",
                                            "Menu_Tools_ApprovalFilter",
                                            "Menu_Tools_PrivilegeManager",
                                            "Menu_Lang_Editor"};
// These are the six digits after the bar, with SaveChanges last.
const std::vector<std::string> kMainButtons = {"Approve Real Clash", "Approve False Clash", "Unapprove Clash",
                                               "Description",        "ApprovalFilter",      "SaveChanges"};
const std::vector<std::string> kCheckMenu = {"Menu_Tools_CleanClashHistory", "Menu_Tools_DeleteAllClashes",
                                             "Menu_File_LoadSettings", "Menu_Tools_PrivilegeManager",
                                             "Menu_Lang_Editor"};

// A window with the controls the enforcement addresses; every item starts in state `enabled`.
class TestWindow : public ui::Form {
 public:
  // An empty list, or withStart false, leaves the control out: its pointer stays null and State()
  // drops that part together with its bar. The starting state tells an item that was set from one
  // that was left alone.
  TestWindow(const std::string& name, const std::vector<std::string>& menuKeys,
             const std::vector<std::string>& buttonKeys, bool withStart, bool enabled)
      : ui::Form(name) {
    if (!menuKeys.empty()) {
      menu = std::make_unique<ui::UniMenu>(*this, "UniMenu1");
      for (auto& k : menuKeys) menu->Menus().Add(k, k)->SetEnabled(enabled);
    }
    if (!buttonKeys.empty()) {
      toolbar = std::make_unique<ui::Toolbar>(*this, "Toolbar");
      for (auto& k : buttonKeys) toolbar->AddButton(k, k)->SetEnabled(enabled);
    }
    if (withStart) {
      cmdStart = std::make_unique<ui::CommandButton>(*this, "cmdStart");
      cmdStart->SetEnabled(enabled);
    }
  }
  // "1" per enabled item, "0" per disabled one: menu items, then "|" and the buttons, then cmdStart.
  std::string State() const {
    std::string s;
    if (menu)
      for (auto& item : menu->Menus()) s += item->Enabled() ? "1" : "0";
    if (toolbar) {
      s += "|";
      for (auto& b : *toolbar) s += b->Enabled() ? "1" : "0";
    }
    if (cmdStart) s += std::string("|") + (cmdStart->Enabled() ? "1" : "0");
    return s;
  }
  // As members of the derived class the controls are destroyed before the ui::Form base they were
  // created on.
  std::unique_ptr<ui::UniMenu> menu;
  std::unique_ptr<ui::Toolbar> toolbar;
  std::unique_ptr<ui::CommandButton> cmdStart;
};

class Enforcement : public PrivilegeTest {
 protected:
  void SetUp() override {
    ui::EnsureApplication();
    PrivilegeTest::SetUp();
    // A program folder of its own lets SetChecker add or remove the launcher without touching a
    // real installation.
    programDir = MakeScratchDir("program");
    SetProgramFolder(fs::ToWindowsPath(programDir));
  }
  void TearDown() override {
    SetProgramFolder("");
    PrivilegeTest::TearDown();
  }
  // The launcher counts as present when an executable file named Check lies in the program folder.
  // Removing a file that is not there is no error, so the cases may come in any order.
  void SetChecker(bool present) {
    auto exe = programDir / "Check";
    if (!present) {
      std::filesystem::remove(exe);
      return;
    }
    WriteFile(exe, "#!/bin/true\n");
    std::filesystem::permissions(exe, std::filesystem::perms::owner_all);
  }
  std::filesystem::path programDir;

 public:
  using PrivilegeTest::OpenProject;
};

// The cases fill this by position, so the order of the flags is part of their meaning: three
// values true, false, false after the permissions mean an open project, not read-only, no
// launcher. Swapping two flags would still compile.
struct Situation {
  std::string what;
  // No value means no restriction, so everything is granted; an empty set grants nothing.
  std::optional<PermissionSet> granted;
  // Without project, both the project and its file information are cleared; without located, only
  // the file information, so the project stays open but its database cannot be found.
  bool project = true, readOnly = false, checker = true, located = true;
  bool startEnabled = false;
};

// Opens the project first and then takes away what the situation lacks, so each case starts from
// the same state whatever the one before cleared. It reaches OpenProject through the public
// using-declaration of Enforcement.
void Apply(Enforcement& t, const Situation& s, ui::Form& frm) {
  gMyPermissions = s.granted;
  t.OpenProject();
  if (!s.located) SetProjFileInfo({});
  if (!s.project) {
    SetProjectInfo({});
    SetProjFileInfo({});
  }
  ApplyMyPermissions(frm, s.readOnly);
}

// Each expected text reads as menu digits, a bar, then button digits. With r4 alone,
// 0101110000|111001 means Save and the three approval items, then the three approval buttons and
// SaveChanges. Save needs no permission but goes off in read-only mode. The cases that start
// enabled show that items are switched off and not merely left off: with nothing granted, Save and
// SaveChanges alone stay on.
TEST_F(Enforcement, MainWindow) {
  struct Case {
    Situation s;
    std::string expected;
  } cases[] = {
      {{"everything granted", std::nullopt}, "1111111111|111111"},
      {{"no launcher Check", std::nullopt, true, false, false}, "0111111111|111111"},
      {{"read-only", std::nullopt, true, true}, "1010000011|000000"},
      {{"approve only", PermissionSet{"r4"}}, "0101110000|111001"},
      {{"approve only, read-only", PermissionSet{"r4"}, true, true}, "0000000000|000000"},
      {{"checker, settings, description, administrator", PermissionSet{"r0", "r1", "r7", "r9"}}, "1110001011|000101"},
      {{"nothing granted", PermissionSet{}, true, false, true, true, true}, "0100000000|000001"},
      {{"database location fails", std::nullopt, true, false, true, false}, "1111111101|111111"},
      // No project: only the settings, privilege manager and language editor items are touched.
      {{"no project, all enabled before", std::nullopt, false, false, true, true, true}, "1101111101|111111"},
      {{"no project, all disabled before", std::nullopt, false}, "0000000001|000000"},
      {{"no project, nothing granted", PermissionSet{}, false, false, true, true, true}, "1101111100|111111"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.s.what);
    // Must come before Apply, because the enforcement looks for the launcher when it sets the
    // Check item.
    SetChecker(c.s.checker);
    TestWindow w("frmQuellmgr", kMainMenu, kMainButtons, false, c.s.startEnabled);
    Apply(*this, c.s, w);
    EXPECT_EQ(w.State(), c.expected);
  }
}

// Read-only mode switches off the four clash buttons but leaves the batch check window fully
// enabled. With r5 and r9, the first menu item of that window and the Description button of the
// toolbar are on, and cmdStart stays off.
TEST_F(Enforcement, ClashToolbarAndBatchCheckWindow) {
  struct Case {
    Situation s;
    std::string toolbar, check;
  } cases[] = {
      {{"everything granted", std::nullopt}, "0000|1111", "11111|1"},
      {{"read-only", std::nullopt, true, true}, "0000|0000", "11111|1"},
      {{"description and clean history", PermissionSet{"r5", "r9"}}, "0000|0001", "10000|0"},
      {{"no project", std::nullopt, false}, "0000|0000", "00001|0"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.s.what);
    // The clash toolbar's menu items of step 2 are never addressed.
    TestWindow bar("frmClashToolBar",
                   {"Menu_File_LoadSettings", "Menu_Tools_PrivilegeManager", "Menu_Lang_Editor", "x"},
                   {"Approve Real Clash", "Approve False Clash", "Unapprove Clash", "Description"}, false, false);
    Apply(*this, c.s, bar);
    EXPECT_EQ(bar.State(), c.toolbar);
    TestWindow check("frmCheck", kCheckMenu, {}, true, false);
    Apply(*this, c.s, check);
    EXPECT_EQ(check.State(), c.check);
  }
}

TEST_F(Enforcement, MissingControlsAndOtherWindows) {
  // A main window without toolbar and with half of its menu: the rest is still set.
  TestWindow partial("frmQuellmgr", {"Menu_File_Save", "Menu_Lang_Editor", "Menu_Other"}, {}, false, false);
  Apply(*this, {"", std::nullopt}, partial);
  // Menu_Other, the third digit, is not known to the enforcement and keeps its disabled state.
  EXPECT_EQ(partial.State(), "110");
  // A window without a single control must pass without an error.
  TestWindow bare("frmCheck", {}, {}, false, false);
  Apply(*this, {"", std::nullopt}, bare);
  EXPECT_EQ(bare.State(), "");
  // Another window gets only the items of every window.
  TestWindow other("frmOther", kMainMenu, kMainButtons, true, false);
  Apply(*this, {"", std::nullopt}, other);
  // The three items switched on are LoadSettings, PrivilegeManager and Lang_Editor, at positions
  // 3, 9 and 10; buttons and cmdStart keep their starting state.
  EXPECT_EQ(other.State(), "0010000011|000000|0");
  // The window name is compared exactly.
  TestWindow lower("frmcheck", kCheckMenu, {}, true, false);
  Apply(*this, {"", std::nullopt}, lower);
  // The same three common items as in any other window; the two history items and cmdStart, which
  // belong to frmCheck, stay off.
  EXPECT_EQ(lower.State(), "00111|0");
}

}  // namespace
}  // namespace qm::test
