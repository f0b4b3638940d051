// The check window's project settings without the window: the per-project settings and their
// defaults, the list-file rule, the recent-projects menu, the menu property setter and the
// settings-file and options commands.
#include <sys/stat.h>

#include <QTimer>

#include "batchcheck/CheckSettings.h"
#include "batchcheck/frmCheckOptions.h"
#include "localisation/MessageModule.h"
#include "platform/runtime/Error.h"
#include "platform/ui/FormRegistry.h"
#include "platform/ui/UniMenu.h"
#include "tests/batchcheck/CheckSettingsSupport.h"
#include "workspace/ProjectSession.h"
#include "workspace/RecentProjectMenu.h"

namespace qm {
namespace {

using test::Win;

// A form with the File menu's recent-project entries.
struct RecentMenuForm : ui::Form {
  // All ten slots exist from the start but stay hidden, so the menu shows no project until
  // UpdateRecentProjects fills a slot. Slot keys count from 1, as the numbers in the captions do.
  RecentMenuForm() : ui::Form("frmRecentTest") {
    menu.Menus().Add("Menu_File", "&File");
    menu.Menus().Add("Menu_File_MinusRecentProject", "-", "Menu_File");
    for (int i = 1; i <= 10; ++i) {
      menu.Menus().Add("Menu_File_RecentProject" + std::to_string(i), "-", "Menu_File");
      menu.Menus()("Menu_File_RecentProject" + std::to_string(i))->SetVisible(false);
    }
  }
  ui::UniMenu menu{*this, "UniMenu1"};
  // Gives the captions of the shown slots in slot order, so index 0 is slot 1 as long as no
  // earlier slot is hidden. Hidden slots are skipped and leave no gap in the result.
  std::vector<std::string> Visible() {
    std::vector<std::string> out;
    for (int i = 1; i <= 10; ++i) {
      ui::MenuItem* item = menu.Menus()("Menu_File_RecentProject" + std::to_string(i));
      if (item->Visible()) out.push_back(item->Caption());
    }
    return out;
  }
};

class CheckSettingsTest : public test::CheckSettingsFixture {};

// The first body has no keys at all and fixes the defaults: true, false, true and mode 1. In the
// third, "yes", 2, an empty value and mode 3 are not usable values, and each setting comes out as
// its default again.
TEST_F(CheckSettingsTest, StoredSettingsReadWithTheirDefaults) {
  struct Case {
    std::string body;
    bool env, force, checker;
    int mode;
  };
  const std::string s = "[" + CheckSection() + "]\r\n";
  const std::vector<Case> cases = {
      {"", true, false, true, 1},
      {s + "EnvBuilder=0\r\nchkForceEnvBuilder=1\r\nIntChecker=0\r\nIntCheckerMode=2\r\n", false, true, false, 2},
      {s + "EnvBuilder=yes\r\nchkForceEnvBuilder=2\r\nIntChecker=\r\nIntCheckerMode=3\r\n", true, false, true, 1},
      {"[Check]\r\nEnvBuilder=0\r\nIntCheckerMode=2\r\n", true, false, true, 1},  // another section
  };
  for (const Case& c : cases) {
    // Each body stands for the whole options file, so a case depends on no key of the case before
    // it.
    test::WriteFile(optionsFile, c.body);
    const CheckSettings v = ReadCheckSettings(Win(optionsFile));
    EXPECT_EQ(v.envBuilder, c.env) << c.body;
    EXPECT_EQ(v.forceEnvBuilder, c.force) << c.body;
    EXPECT_EQ(v.intChecker, c.checker) << c.body;
    EXPECT_EQ(v.intCheckerMode, c.mode) << c.body;
  }
}

TEST_F(CheckSettingsTest, CheckBoxValuesAreStoredOutsideUnattendedRunsOnly) {
  StoreCheckBoxSetting("EnvBuilder", false);
  StoreCheckBoxSetting("IntChecker", true);
  EXPECT_EQ(Ini(CheckSection(), "EnvBuilder"), "0");
  EXPECT_EQ(Ini(CheckSection(), "IntChecker"), "1");
  // From here the run counts as unattended. Comparing the whole file catches both kinds of write:
  // EnvBuilder's stored 0 turning into 1, and a new chkForceEnvBuilder key being added.
  BatchMode = true;
  const std::string before = test::ReadFile(optionsFile);
  StoreCheckBoxSetting("EnvBuilder", true);
  StoreCheckBoxSetting("chkForceEnvBuilder", true);
  EXPECT_EQ(test::ReadFile(optionsFile), before);
}

TEST_F(CheckSettingsTest, ListFileRefusals) {
  // Turns the outcome into one comparable text: an accepted combination gives an empty string, a
  // refused one the raised description after FormatMessageText has made it the finished message.
  auto message = [](bool env, bool checker, bool area) -> std::string {
    try {
      CheckListFileUse(env, checker, area, "Run Interference Checker", "Selected areas", "Complete project");
      return "";
    } catch (const Error& e) {
      std::string text = e.Description();
      return FormatMessageText(text, false, false);
    }
  };
  EXPECT_EQ(message(false, false, false),
            "List file is only applicable for envelope generation. Please enable first 'Generate envelope files'");
  EXPECT_EQ(message(true, true, true),
            "List file is only applicable for envelope generation. Please disable first 'Run Interference Checker "
            "for Selected areas' or select 'Run Interference Checker for Complete project'");
  // With envelopes on, the area flag decides only while the checker is on too. The complete
  // project is accepted here, and in the next line the area flag does no harm because the checker
  // is off.
  EXPECT_EQ(message(true, true, false), "");
  EXPECT_EQ(message(true, false, true), "");
}

TEST_F(CheckSettingsTest, RecentProjectsMoveUpDropOutAndStopAtTen) {
  RecentMenuForm f;
  // An empty item adds nothing, and with no project to show the separator stays hidden too.
  UpdateRecentProjects(f.menu, "", false);
  EXPECT_TRUE(f.Visible().empty());
  EXPECT_FALSE(f.menu.Menus()("Menu_File_MinusRecentProject")->Visible());

  // An item is the project, three bars and the file. The caption is built from both parts, while
  // the Tag keeps the raw item.
  UpdateRecentProjects(f.menu, "DEMO|||C:\\pds\\demo.cmd", false);
  EXPECT_EQ(f.Visible(), std::vector<std::string>{"&1 DEMO (C:\\pds\\demo.cmd)"});
  EXPECT_EQ(f.menu.Menus()("Menu_File_RecentProject1")->Tag(), "DEMO|||C:\\pds\\demo.cmd");
  EXPECT_TRUE(f.menu.Menus()("Menu_File_MinusRecentProject")->Visible());
  // Kept apart from the approval module's list.
  EXPECT_EQ(GetIniValue(GetConfigIniFile(), "RecentProjects", "item0", "<missing>"), "<missing>");

  // With DEMO already listed this makes twelve items for ten slots. The newest goes on top, so P11
  // to P2 remain, and P1 and DEMO have dropped out.
  for (int i = 1; i <= 11; ++i) UpdateRecentProjects(f.menu, "P" + std::to_string(i) + "|||C:\\p.cmd", false);
  std::vector<std::string> shown = f.Visible();
  ASSERT_EQ(shown.size(), 10u);
  EXPECT_EQ(shown[0], "&1 P11 (C:\\p.cmd)");
  EXPECT_EQ(shown[9], "&10 P2 (C:\\p.cmd)");
  // P5 is still in the list, so it moves to the top instead of being added twice and the count
  // stays at ten.
  UpdateRecentProjects(f.menu, "P5|||C:\\p.cmd", false);
  EXPECT_EQ(f.Visible()[0], "&1 P5 (C:\\p.cmd)");
  EXPECT_EQ(f.Visible().size(), 10u);
  // With true the item is taken out instead of moved up: ten entries become nine, P11 is first
  // again and slot 10 has to be hidden.
  UpdateRecentProjects(f.menu, "P5|||C:\\p.cmd", true);  // a failed load
  shown = f.Visible();
  EXPECT_EQ(shown.size(), 9u);
  EXPECT_EQ(shown[0], "&1 P11 (C:\\p.cmd)");
  EXPECT_FALSE(f.menu.Menus()("Menu_File_RecentProject10")->Visible());
}

TEST_F(CheckSettingsTest, RecentCaptionsParseBack) {
  std::string project, file;
  // The path has blanks and brackets of its own. A parser that cut the caption at its last opening
  // bracket would return only "x86)\pds\demo.cmd" and its closing bracket.
  const std::string path = "C:\\Program Files (x86)\\pds\\demo.cmd";
  ParseRecentProject(RecentProjectCaption(1, "DEMO|||" + path), project, file);
  EXPECT_EQ(project, "DEMO");
  EXPECT_EQ(file, path);
  // Neither caption has a bracketed file part, and the first has no project either. Both must
  // raise an error that names ParseRecentProject in its source.
  for (const std::string caption : {"&1", "&1 DEMO C:\\x.cmd"}) {
    try {
      ParseRecentProject(caption, project, file);
      ADD_FAILURE() << caption;
    } catch (const Error& e) {
      EXPECT_EQ(e.Description(), "False config in ini file.");
      EXPECT_NE(e.Source().find("ParseRecentProject"), std::string::npos);
    }
  }
}

TEST_F(CheckSettingsTest, MenuItemPropertiesByKey) {
  RecentMenuForm f;
  ui::MenuItem* item = f.menu.Menus()("Menu_File_RecentProject2");
  SetMenuItemProperty(f.menu, "Menu_File_RecentProject2", "Caption", "&2 X (y)");
  SetMenuItemProperty(f.menu, "Menu_File_RecentProject2", "Visible", true);
  SetMenuItemProperty(f.menu, "Menu_File_RecentProject2", "Enabled", false);
  SetMenuItemProperty(f.menu, "Menu_File_RecentProject2", "Checked", true);
  // An unknown property name must change nothing. Visible and Checked are true at this point, so a
  // false that landed on either of them would show in the checks below.
  SetMenuItemProperty(f.menu, "Menu_File_RecentProject2", "Unknown", false);
  SetMenuItemProperty(f.menu, "NoSuchKey", "Visible", true);  // ignored
  EXPECT_EQ(item->Caption(), "&2 X (y)");
  EXPECT_TRUE(item->Visible());
  EXPECT_FALSE(item->Enabled());
  EXPECT_TRUE(item->Checked());
}

TEST_F(CheckSettingsTest, SettingsFilesCopyInAndOut) {
  ui::Form owner("frmDialogOwner");
  ui::CommonDialog dialog(owner, "Dialog");
  const std::filesystem::path picked = root / "picked.ini";
  std::vector<ui::CommonDialogRequest> asked;
  std::string answer;
  // The handler holds answer by reference, so each later assignment decides the next reply. An
  // empty answer is a cancelled box, and every request is kept for the checks.
  ui::SetCommonDialogHandler([&](const ui::CommonDialogRequest& r) {
    asked.push_back(r);
    ui::CommonDialogAnswer a;
    a.ok = !answer.empty();
    a.fileName = answer;
    return a;
  });
  // Save: the tree state first, then the copy.
  int saves = 0;
  answer = Win(picked);
  // The callback writes a key into the options file. Had the copy been made before the callback
  // ran, the picked file would lack that key and the comparison below would fail.
  SaveSettingsToFile(dialog, [&] {
    ++saves;
    WriteIniValue(GetUserIniFile(), "Check_T", "k", "1");
  });
  EXPECT_EQ(saves, 1);
  EXPECT_EQ(test::ReadFile(picked), test::ReadFile(optionsFile));
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].kind, ui::DialogKind::SaveAs);
  EXPECT_EQ(asked[0].filter, "Quellmark config file (*.ini)|*.ini");

  // Load: the copy over the options file, then the reload; a cancel does nothing.
  test::WriteFile(picked, "[Check]\r\nMaxJobsCount=3\r\n");
  int reloads = 0;
  answer = "";
  LoadSettingsFromFile(dialog, [&] { ++reloads; });
  EXPECT_EQ(reloads, 0);
  // The same command with a chosen file now replaces the options file, which is why MaxJobsCount
  // can be read back from there. The one reload belongs to this call.
  answer = Win(picked);
  LoadSettingsFromFile(dialog, [&] { ++reloads; });
  EXPECT_EQ(reloads, 1);
  EXPECT_EQ(Ini("Check", "MaxJobsCount"), "3");
  EXPECT_TRUE(boxes.empty());

  // A copy the options file refuses: the stored file error, nothing reloaded.
  chmod(optionsFile.c_str(), 0444);
  LoadSettingsFromFile(dialog, [&] { ++reloads; });
  // Write permission is given back before the checks, so the options file is writable again for
  // whatever follows. The reload count staying at 1 shows that a failed copy stops the command
  // before its callback.
  chmod(optionsFile.c_str(), 0644);
  EXPECT_EQ(reloads, 1);
  EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(CheckSettingsTest, OptionsDialogResultReachesTheWindow) {
  // Cancel: the stored mode is shown again.
  WriteIniValue(GetUserIniFile(), CheckSection(), "IntCheckerMode", "3");
  // Arms a timer that works the dialog. It must be called before ShowCheckOptions, which returns
  // only when the dialog is finished, so the step has to run from the dialog's own event loop.
  auto act = [](std::function<void(frmCheckOptions&)> step) {
    auto* t = new QTimer;
    t->setInterval(10);
    QObject::connect(t, &QTimer::timeout, [t, step] {
      auto* f = dynamic_cast<frmCheckOptions*>(ui::FindForm("frmCheckOptions"));
      // Polls again every 10 ms until the form exists, is visible and its Timer1 has gone back to
      // 0. A click before that could be overwritten while the dialog still fills its controls.
      if (!f || !f->isVisible() || f->Timer1.Interval() != 0) return;
      // Stopped before the step runs, so a nested event loop inside the step cannot start it a
      // second time. The timer is inside its own signal here, hence deleteLater instead of delete.
      t->stop();
      t->deleteLater();
      step(*f);
    });
    t->start();
  };
  int reloads = 0;
  std::vector<int> modes;
  act([](frmCheckOptions& f) { f.cmdCancel.click(); });
  ShowCheckOptions([&] { ++reloads; }, [&](int mode) { modes.push_back(mode); });
  // The stored 3 is no known mode, so the window is told 1, the default.
  EXPECT_EQ(modes, std::vector<int>{1});
  // OK with the other mode.
  act([](frmCheckOptions& f) {
    // optProject stands for mode 2, which the mode callback receives after OK.
    f.optProject.click();
    f.cmdOK.click();
  });
  ShowCheckOptions([&] { ++reloads; }, [&](int mode) { modes.push_back(mode); });
  EXPECT_EQ(modes, (std::vector<int>{1, 2}));
  EXPECT_EQ(reloads, 0);
  // Another options file reloads everything.
  const std::filesystem::path other = root / "other.ini";
  test::WriteFile(other, "; other\r\n");
  // The path is captured by value, because the step runs later from the timer.
  act([other](frmCheckOptions& f) {
    f.txtConfigFile.SetText(Win(other));
    f.cmdOK.click();
  });
  ShowCheckOptions([&] { ++reloads; }, [&](int mode) { modes.push_back(mode); });
  EXPECT_EQ(reloads, 1);
  // Still two entries: after a change of options file the reload callback runs in place of the
  // mode callback.
  EXPECT_EQ(modes.size(), 2u);
  EXPECT_TRUE(boxes.empty());
}

}  // namespace
}  // namespace qm
