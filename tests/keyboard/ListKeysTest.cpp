// Keys that change the selection of the forms' lists and grids, pressed as a keyboard user presses
// them on the real forms over a demo project: a typed character in a multi-select list moves only
// (Space and Ctrl+Space select), Ctrl+A in a grid of one selected row keeps its row.
#include <gtest/gtest.h>

#include <QTableView>
#include <QTimer>
#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/ui/FormRegistry.h"
#include "shell/frmOptions.h"
#include "tests/support/Keys.h"
#include "tests/workspace/SessionFixture.h"
#include "viewer/ToolBarHost.h"
#include "viewer/ViewerForms.h"
#include "viewer/frmClashToolBar.h"
#include "workspace/frmApprovalFilter.h"

namespace qm::test {
namespace {

class ListKeys : public SessionFixture {
 protected:
  static void Pump(int ms = 30) {
    PumpUntil([] { return false; }, ms);
  }
  static void Key(QWidget& form, int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {}) {
    PressAtFocus(key, mods, text, &form);
  }
  // The first letter that begins at least `n` entries of the list (without case), and the rows of
  // those entries.
  static std::pair<char, std::vector<int>> LetterOfMany(const ui::ListBase& list, size_t n) {
    std::map<char, std::vector<int>> rows;
    for (int i = 0; i < list.ListCount(); ++i) {
      const std::string t = list.List(i);
      if (!t.empty() && std::isalpha(static_cast<unsigned char>(t[0])))
        rows[static_cast<char>(std::toupper(static_cast<unsigned char>(t[0])))].push_back(i);
    }
    for (const auto& [letter, at] : rows)
      if (at.size() >= n) return {letter, at};
    return {0, {}};
  }
};

// Typing a letter three times in a multi-select list of a real form moves the current entry from
// match to match and changes no selection; Space then unselects or selects the current entry only,
// Ctrl+Space turns it back.
TEST_F(ListKeys, ATypedLetterInAMultiSelectListMovesWithoutSelecting) {
  Start();
  struct Case {
    const char* list;
    std::function<ui::ListBase&()> open;
  } cases[] = {
      {"options, Advanced Filter, Component values (all selected)",
       [] {
         auto& f = ui::FormObjectAs<frmOptions>("frmOptions");
         f.Show(false);
         EXPECT_TRUE(PumpUntil([&] { return f.Timer1.Interval() == 0; }));
         f.tbsOptions.SetSelectedIndex(4);
         for (int i = 0; i < f.lstFilterCols.ListCount(); ++i)
           if (f.lstFilterCols.List(i) == "Component") f.lstFilterCols.SetListIndex(i);
         EXPECT_EQ(f.lstFilterCols.Text(), "Component");
         return std::ref(static_cast<ui::ListBase&>(f.lstFilterValues));
       }},
      {"approval filter, first component list (none selected)",
       [] {
         auto& f = ui::FormObjectAs<frmApprovalFilter>("frmApprovalFilter");
         f.Show();
         EXPECT_TRUE(PumpUntil([&] { return f.Timer1.Interval() == 0; }, 60000));
         f.SSTab1->setCurrentIndex(0);
         return std::ref(static_cast<ui::ListBase&>(*f.lstAllComp[0]));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    ui::ListBase& list = c.open();
    QWidget& form = *list.window();
    Pump();
    const auto [letter, matches] = LetterOfMany(list, 3);
    ASSERT_NE(letter, 0) << "no letter begins three entries of " << list.ListCount();
    const std::vector<bool> before = list.Selection();
    int selectionChanges = 0;
    QObject::connect(&list, &QListWidget::itemSelectionChanged, &list, [&] { ++selectionChanges; });
    // A window manager activates the form a moment after it shows.
    ASSERT_TRUE(WaitUntilActive(form));
    list.setFocus();
    ASSERT_TRUE(list.hasFocus());
    // Three searches, as typed at a user's pace, each from the entry the one before reached.
    const int interval = QApplication::keyboardInputInterval();
    QApplication::setKeyboardInputInterval(1);
    const int from = list.ListIndex();
    for (int typed = 0; typed < 3; ++typed) {
      Key(form, std::toupper(letter), Qt::NoModifier, QString(QChar(letter)));
      Pump(5);
    }
    QApplication::setKeyboardInputInterval(interval);
    // The third match after the entry the focus came to, round the end of the list.
    std::vector<int> ahead;
    for (int row : matches)
      if (row > from) ahead.push_back(row);
    for (int row : matches)
      if (row <= from) ahead.push_back(row);
    EXPECT_EQ(list.ListIndex(), ahead[2]);
    EXPECT_EQ(list.Selection(), before);
    EXPECT_EQ(selectionChanges, 0);

    Key(form, Qt::Key_Space, Qt::NoModifier, " ");
    std::vector<bool> toggled = before;
    toggled[static_cast<size_t>(ahead[2])] = !toggled[static_cast<size_t>(ahead[2])];
    EXPECT_EQ(list.Selection(), toggled);
    Key(form, Qt::Key_Space, Qt::ControlModifier, " ");
    EXPECT_EQ(list.Selection(), before);
    dynamic_cast<ui::Form&>(form).Unload();
  }
}

// Ctrl+A in a grid where one row may be selected keeps that row: the privilege manager's grid of
// permissions and the clash toolbar's grid. In the clash grid, where several rows may be selected, it still
// selects every row.
TEST_F(ListKeys, CtrlASelectsAllOnlyWhereSeveralRowsMayBeSelected) {
  Start();
  RegisterViewerForms();
  ClashToolBarViewer viewer;
  viewer.ShowClashInViewer = [](int32_t, const std::string&, const std::string&, double, double, double) {};
  viewer.ViewerZoomIn = [] { return int16_t{1}; };
  viewer.ViewerZoomOut = [] { return int16_t{1}; };
  viewer.ViewerHighLightClash = [] {};
  viewer.CloseViewer = [] {};
  viewer.IsViewerActive = [] { return true; };
  viewer.IsCompAFound = [] { return true; };
  viewer.IsCompBFound = [] { return true; };
  viewer.SPRRedraw = [] {};
  viewer.HookToolBar = [](ui::WindowHandle, int32_t) {};
  viewer.UnhookToolBar = [](ui::WindowHandle) {};
  SetClashToolBarViewer(viewer);

  // A row selected by a move of the focused grid, then Ctrl+A: the rows selected before and after.
  auto ctrlA = [](ui::TDBGrid& grid) {
    grid.View()->setFocus();
    Key(*grid.window(), Qt::Key_Down);
    const size_t before = grid.SelBookmarks().size();
    Key(*grid.window(), Qt::Key_A, Qt::ControlModifier, "a");
    return std::make_pair(before, grid.SelBookmarks().size());
  };
  std::pair<size_t, size_t> permissions, toolbar, clashes;

  WhenShown("frmPrivilegeMgr", [&](ui::Form& f) {
    // Its start-up pumps events under its lock: the keys wait until the lock is given back.
    auto* p = &dynamic_cast<frmPrivilegeMgr&>(f);
    auto* started = new QTimer(p);
    started->setInterval(5);
    QObject::connect(started, &QTimer::timeout, p, [&, p, started] {
      if (p->Timer1.Interval() != 0 || !p->cmdCancel.Enabled()) return;
      started->stop();
      p->UniTab1.SetSelectedIndex(2);  // set objects by permission: the grid of permissions
      Pump();
      permissions = ctrlA(p->TDBGrid1);
      p->cmdCancel_Click();
    });
    started->start();
  });
  ui::FormObjectAs<frmPrivilegeMgr>("frmPrivilegeMgr").ShowMe(false);
  EXPECT_EQ(permissions, std::make_pair(size_t{1}, size_t{1})) << "privilege manager, permissions";

  auto& bar = ui::FormObjectAs<frmClashToolBar>("frmClashToolBar");
  bar.Show(false, nullptr);
  bar.Timer1_Timer();
  Pump();
  toolbar = ctrlA(bar.TDBGrid);
  EXPECT_EQ(toolbar, std::make_pair(size_t{1}, size_t{1})) << "clash toolbar";
  bar.Unload();
  SetClashToolBarViewer(RealClashToolBarViewer());

  clashes = ctrlA(win->TDBGrid);
  EXPECT_EQ(clashes.first, 1u);
  EXPECT_EQ(static_cast<int64_t>(clashes.second), ClashRecordset()->RecordCount()) << "clash grid";
}

}  // namespace
}  // namespace qm::test
