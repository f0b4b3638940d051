// The approval window's clash commands lock every window while they work: the keyboard stays in
// the clash grid across the lock and the description dialog the command opens.
#include <QApplication>
#include <QTableView>

#include "tests/support/Keys.h"
#include "tests/workspace/SessionFixture.h"
#include "workspace/frmDescription.h"

using namespace qm;

namespace {

using ClashCommandLockTest = qm::test::SessionFixture;

TEST_F(ClashCommandLockTest, TheGridHasTheFocusAgainAfterAClashCommandFromTheMenu) {
  Start();
  const std::vector<std::string> ids = SelectFirst(1);
  ASSERT_EQ(ids.size(), 1u);
  ASSERT_TRUE(test::ActivateWindow(*win));
  QTableView* grid = win->TDBGrid.View();
  grid->setFocus(Qt::MouseFocusReason);  // as the click on the row gives it
  const int row = win->TDBGrid.Row();

  bool described = false;
  WhenShown("frmDescription", [&described](ui::Form& f) {
    described = true;
    dynamic_cast<frmDescription&>(f).cmdOK.click();
  });
  Item("Menu_Clash_ApproveReal").Action()->trigger();
  EXPECT_TRUE(described);
  EXPECT_EQ(WorkingStatus(ids[0]), "Approved");
  EXPECT_TRUE(boxes.empty()) << BoxesText();
  EXPECT_EQ(win->focusWidget(), grid);

  // The window manager makes the window active again: the next Down moves in the grid.
  ASSERT_TRUE(test::ActivateWindow(*win));
  EXPECT_EQ(QApplication::focusWidget(), grid);
  test::PressAtFocus(Qt::Key_Down);
  EXPECT_EQ(win->TDBGrid.Row(), row + 1);
}

}  // namespace
