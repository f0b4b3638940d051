// The separators of both main windows' menus: lines only, also after the menus were translated and
// the language menu was filled.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <filesystem>
#include <functional>

#include "batchcheck/frmCheck.h"
#include "core/AppState.h"
#include "localisation/CMD5.h"
#include "localisation/FormTranslation.h"
#include "localisation/LanguageModule.h"
#include "platform/fs/Path.h"
#include "platform/ui/Application.h"
#include "platform/ui/UniMenu.h"
#include "tests/support/TestEnv.h"
#include "workspace/frmQuellmgr.h"

using namespace qm;

namespace {

class MenuSeparatorTest : public ::testing::Test {
 protected:
  MenuSeparatorTest() { ui::EnsureApplication(); }
  void SetUp() override {
    programDir = qm::test::MakeScratchDir("program");
    ResetLocalisationForTests(fs::ToWindowsPath(programDir));
    EnableTranslation();
    const auto lang = programDir / "Language";
    std::filesystem::create_directories(lang);
    // Two captions are enough to prove that translation ran; their keys are the MD5 hex of the
    // English text, ampersand included.
    qm::test::WriteFile(lang / "Test.ini", "[General]\r\n" + CMD5().DigestStrToHexStr("&File", false) +
                                               "=&Datei\r\n" + CMD5().DigestStrToHexStr("E&xit", false) +
                                               "=&Beenden\r\n");
    // Has no translations; it exists so that the language menu gets an entry for a second
    // language, which the first test looks up.
    qm::test::WriteFile(lang / "Other.ini", "[General]\r\n");
    SetLanguage("Test");
  }
  std::filesystem::path programDir;
};

// Every action under the menu bar, sub-menus included.
void ForEachAction(QWidget* menu, const std::function<void(QAction*)>& visit) {
  // Visits an action before descending into its sub-menu, so a parent entry is seen as well as its
  // children.
  for (QAction* a : menu->actions()) {
    visit(a);
    if (a->menu()) ForEachAction(a->menu(), visit);
  }
}

// Counts separators in two ways, through the menu's own item list and through the actions Qt
// holds, and requires both to agree. A separator that is in only one of them, for instance an item
// never attached to a menu, makes the totals differ.
void ExpectSeparatorsWithoutText(ui::UniMenu& menu, const std::string& window) {
  SCOPED_TRACE(window);
  int separators = 0;
  for (const auto& item : menu.Menus()) {
    // Caption() still returns the dash for a separator, while the text of its action is empty;
    // that is why items are picked by caption and then checked by action.
    if (item->Caption() != "-") continue;
    ++separators;
    EXPECT_TRUE(item->Action()->isSeparator()) << item->Key();
    EXPECT_TRUE(item->Action()->text().isEmpty()) << item->Key() << ": " << item->Action()->text().toStdString();
  }
  // Keeps the loop from passing without having checked anything, should the dash items disappear.
  EXPECT_GE(separators, 6);
  int shown = 0;
  ForEachAction(&menu, [&](QAction* a) {
    if (!a->isSeparator()) return;
    ++shown;
    EXPECT_TRUE(a->text().isEmpty()) << a->text().toStdString();
  });
  EXPECT_EQ(shown, separators);
}

}  // namespace

TEST_F(MenuSeparatorTest, EveryDashItemOfBothMainWindowsIsALineWithoutText) {
  frmQuellmgr approval;
  frmCheck check;
  // Translation and the filling of the language menu both touch menu items, so both must have run
  // before the separators are counted.
  for (ui::Form* f : {static_cast<ui::Form*>(&approval), static_cast<ui::Form*>(&check)}) {
    f->TranslateForm();
    InitLanguageMenu(*f);
  }
  // These two checks show that the preparation took effect: the File caption came from Test.ini,
  // and Other.ini produced a language entry. Without them the separator checks could pass on
  // untouched menus.
  EXPECT_EQ(approval.UniMenu1.Menus()("Menu_File")->Caption(), "&Datei");
  EXPECT_NE(approval.UniMenu1.Menus()("Menu_Lang_LLOther"), nullptr);
  ExpectSeparatorsWithoutText(approval.UniMenu1, "frmQuellmgr");
  ExpectSeparatorsWithoutText(check.UniMenu1, "frmCheck");
}

// The caption alone decides whether an item is a line, and the change works both ways on one item:
// a real text clears the separator state, and a dash sets it again and empties the action's text.
TEST_F(MenuSeparatorTest, ACaptionTurnsAnItemIntoALineAndBack) {
  frmQuellmgr approval;
  ui::MenuItem* slot = approval.UniMenu1.Menus()("Menu_File_RecentProject1");
  ASSERT_NE(slot, nullptr);
  slot->SetCaption("1 P1");
  EXPECT_FALSE(slot->Action()->isSeparator());
  EXPECT_EQ(slot->Caption(), "1 P1");
  slot->SetCaption("-");
  EXPECT_TRUE(slot->Action()->isSeparator());
  EXPECT_TRUE(slot->Action()->text().isEmpty());
  EXPECT_EQ(slot->Caption(), "-");
}
