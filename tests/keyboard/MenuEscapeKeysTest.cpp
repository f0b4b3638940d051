// Escape out of the menus of the approval window, worked by keys only, offscreen: the menu closes, and
// the next Escape gives the keyboard back to the control that had it, however many menus were opened
// on the way.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QTableView>
#include <string>
#include <vector>

#include "tests/support/Keys.h"
#include "tests/workspace/SessionFixture.h"

namespace qm::test {
namespace {

class MenuEscapeKeys : public SessionFixture {};

TEST_F(MenuEscapeKeys, EscapeOutOfTheMenusGivesTheKeyboardBackToTheGrid) {
  Start();
  ASSERT_TRUE(ActivateWindow(*win));
  QTableView* rows = win->TDBGrid.View();
  ASSERT_GT(rows->model()->rowCount(), 2);
  struct Step {
    int key;
    Qt::KeyboardModifiers mods;
    bool menuOpenAfter;
  };
  const Step altF{Qt::Key_F, Qt::AltModifier, true}, altC{Qt::Key_C, Qt::AltModifier, true},
      esc{Qt::Key_Escape, Qt::NoModifier, false};
  struct Case {
    const char* keys;
    std::vector<Step> steps;
  } cases[] = {
      {"Alt+F, Escape, Escape", {altF, esc, esc}},
      {"Alt+F, Escape, Alt+C, Escape, Escape", {altF, esc, altC, esc, esc}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    rows->setFocus();
    rows->setCurrentIndex(rows->model()->index(0, 1));
    QApplication::processEvents();
    ASSERT_TRUE(rows->hasFocus());
    int i = 0;
    for (const Step& s : c.steps) {
      SCOPED_TRACE(i++);
      PressAtFocus(s.key, s.mods, {}, win);
      QApplication::processEvents();
      EXPECT_EQ(qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr, s.menuOpenAfter);
    }
    EXPECT_EQ(QApplication::focusWidget(), rows)
        << "focus: " << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none");
    PressAtFocus(Qt::Key_Down, Qt::NoModifier, {}, win);
    EXPECT_EQ(rows->currentIndex().row(), 1);
  }
}

}  // namespace
}  // namespace qm::test
