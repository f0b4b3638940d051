// Keys read from the window system in the approval window, as a keyboard user types them on an X
// display with a window manager: a popup that has closed (a text box's own context menu that deletes
// itself) is never activated again and never takes a key; keys typed ahead of a modal window reach
// it, in order, at any pace, and those typed after the key that closes it reach the window under it;
// keys typed while a command runs under a form's lock reach the dialog the command opens.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QTableView>
#include <QTimer>
#include <set>
#include <string>
#include <vector>

#include "pds/modeltree/modTreeViewKeys.h"
#include "platform/ui/MessageBox.h"
#include "workspace/frmApprovalFilter.h"
#include "workspace/frmDescription.h"
#include "tests/support/BusyCore.h"
#include "tests/support/Keys.h"
#include "tests/support/TestEnv.h"
#include "tests/support/XKeys.h"
#include "tests/workspace/SessionFixture.h"

namespace qm::test {
namespace {

const char* ClassOf(QWidget* w) { return w ? w->metaObject()->className() : "none"; }

// A stored review comment without the user ID the description dialog may put before it.
std::string DescriptionOf(const std::string& comment) {
  const size_t colon = comment.find(": ");
  return comment.substr(colon == std::string::npos ? 0 : colon + 2);
}

class WindowSystemKeys : public SessionFixture {
 protected:
  void SetUp() override {
    if (!OnRealDisplay()) GTEST_SKIP() << "needs a real display: keys read from the X server";
    SessionFixture::SetUp();
  }
  void TearDown() override {
    if (!OnRealDisplay()) return;
    // The fixture's boxes again, which answer by default.
    ui::SetMessageBoxHandler([](const ui::MessageBoxRequest& r) { return (r.style & 0xF) == 4 ? 6 : 1; });
    SessionFixture::TearDown();
  }
  // The program's own message boxes, worked by keys typed on the display.
  void UseQtBoxes() { ui::SetMessageBoxHandler({}); }
  // From the rows into the filter cell of the column, by keys sent to the program.
  void ToFilterCell(int col) {
    ui::TDBGrid& grid = win->TDBGrid;
    QTableView* rows = grid.View();
    rows->setFocus();
    rows->setCurrentIndex(rows->model()->index(0, grid.Columns(0).Index()));
    PressAtFocus(Qt::Key_Home, Qt::ControlModifier, {}, win);
    PressAtFocus(Qt::Key_Up, Qt::NoModifier, {}, win);
    for (int i = 0; i < grid.ColumnCount() && QApplication::focusWidget() != grid.FilterEditor(col); ++i)
      PressAtFocus(Qt::Key_Right, Qt::NoModifier, {}, win);
  }
};

// Answers each message box that comes up with a key typed on the display, once it has the keyboard.
class BoxAnsweredByKey {
 public:
  explicit BoxAnsweredByKey(std::string key) : key_(std::move(key)) {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box || box == answered_ || QApplication::activeWindow() != box) return;
      answered_ = box;
      texts.push_back(box->text().toStdString());
      XKeys::Start({key_}, 0);
    });
    timer_.start();
  }
  std::vector<std::string> texts;

 private:
  std::string key_;
  QPointer<QMessageBox> answered_;
  QTimer timer_;
};

// Closes a modal window left up by keys that did not reach it, so that a lost key fails the test
// rather than holding it for ever.
class ModalGuard {
 public:
  explicit ModalGuard(int ms) {
    timer_.setInterval(ms);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (QWidget* modal = QApplication::activeModalWidget()) {
        fired = true;
        modal->close();
      }
    });
    timer_.start();
  }
  bool fired = false;  // a modal window was left up

 private:
  QTimer timer_;
};

TEST_F(WindowSystemKeys, ATextBoxsOwnContextMenuClosedUnderARefusalIsNeverActivatedAgain) {
  Start();
  ASSERT_TRUE(WaitUntilActive(*win));
  UseQtBoxes();
  ui::TDBGrid& grid = win->TDBGrid;
  const int all = grid.View()->model()->rowCount();
  // Several rounds and paces: the window system's activation of the menu comes at its own time.
  for (int delay : {10, 0, 10, 0, 5}) {
    SCOPED_TRACE("delay " + std::to_string(delay));
    ToFilterCell(grid.Columns("clash_id").Index());
    ASSERT_EQ(QApplication::focusWidget(), grid.FilterEditor(grid.Columns("clash_id").Index()));
    BoxAnsweredByKey answer("Return");
    ASSERT_TRUE(XKeys::Type({"1", "2", "a", "Menu", "Escape"}, delay, [&] {
      return !answer.texts.empty() && !QApplication::activeModalWidget() && !QApplication::activePopupWidget();
    }));
    // The program is alive, no popup is left, and the window has the keys.
    ASSERT_TRUE(WaitUntilActive(*win)) << ClassOf(QApplication::activeWindow());
    PumpUntil([] { return false; }, 100);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    for (QWidget* w : QApplication::topLevelWidgets())
      EXPECT_FALSE(qobject_cast<QMenu*>(w) && w->isVisible()) << "a menu is left open";
    EXPECT_EQ(grid.View()->model()->rowCount(), all);
    ASSERT_TRUE(XKeys::Type({"Down"}, 0, [&] { return grid.View()->hasFocus(); }))
        << "the keys are not with the grid: " << ClassOf(QApplication::focusWidget());
  }
}

// Clash > Approve Real by keys, the description and Enter typed as one gesture: every key reaches the
// description box that the first Enter opens, and the whole text is stored.
TEST_F(WindowSystemKeys, KeysTypedAheadOfTheDescriptionBoxAllReachIt) {
  Start();
  ASSERT_TRUE(WaitUntilActive(*win));
  int round = 0;
  for (int delay : {0, 10, 20, 100}) {
    SCOPED_TRACE("delay " + std::to_string(delay));
    ClashRecordset()->MoveFirst();
    for (int i = 0; i < round; ++i) ClashRecordset()->MoveNext();
    ++round;
    const std::string id = ClashRecordset()->Value("clash_id").ToText();
    SelectBookmarks({ClashRecordset()->GetBookmark()});
    // Unapproved without a comment: an approved one stays as it is, a comment of its own is kept.
    WorkingMDBConn()->Execute(
        "UPDATE clashes SET status = 'Unapproved', action = 'Unapprove Clash', review_comment = NULL WHERE clash_id "
        "= " +
        id);
    const std::string text = "rv20kz" + std::to_string(delay);
    std::vector<std::string> keys = {"alt+c", "Return"};
    for (const std::string& k : XKeys::OfText(text)) keys.push_back(k);
    keys.emplace_back("Return");
    auto comment = [&] {
      auto rs = WorkingMDBConn()->Execute("SELECT review_comment FROM clashes WHERE clash_id = " + id);
      return rs->Eof() ? std::string("<none>") : rs->Value(size_t{0}).ToText();
    };
    const ModalGuard guard(8000);
    const bool typed = XKeys::Type(
        keys, delay, [&] { return !QApplication::activeModalWidget() && comment().find(text) != std::string::npos; });
    EXPECT_TRUE(typed) << "stored: " << comment() << "; modal: " << ClassOf(QApplication::activeModalWidget());
    const std::string stored = comment();
    EXPECT_EQ(DescriptionOf(stored), text);
    ASSERT_TRUE(PumpUntil([] { return !QApplication::activeModalWidget(); }, 3000));
    ASSERT_TRUE(WaitUntilActive(*win));
  }
}

// Tools > Options by keys with the dialog's keys typed at once: the Tools menu that closed on O never
// takes a key nor runs its highlighted item (the report); the options dialog takes Tab, Space and
// Return, which closes it.
TEST_F(WindowSystemKeys, AMenuThatClosedRunsNoItemAndTheDialogItOpenedTakesTheKeys) {
  Start();
  ASSERT_TRUE(WaitUntilActive(*win));
  std::vector<std::string> shown;
  QTimer watch;
  watch.setInterval(5);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    for (const char* name : {"frmOptions", "frmOutput"})
      if (ui::Form* f = ui::FindForm(name); f && f->isVisible() && (shown.empty() || shown.back() != name))
        shown.emplace_back(name);
  });
  watch.start();
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    shown.clear();
    const ModalGuard guard(8000);
    EXPECT_TRUE(XKeys::Type({"alt+t", "o", "Tab", "space", "Return"}, 0,
                            [&] { return !shown.empty() && !QApplication::activeModalWidget(); }));
    PumpUntil([] { return false; }, 200);
    EXPECT_FALSE(guard.fired) << "the options dialog did not take Return";
    EXPECT_EQ(shown, std::vector<std::string>{"frmOptions"});
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the options dialog did not take Return";
    ASSERT_TRUE(WaitUntilActive(*win));
  }
}

// Clash > Show with every row selected: the box "Can not show more than one clash", Return, and three
// Downs typed right after it. The Downs are the rows' keys, none lost in the closing box.
TEST_F(WindowSystemKeys, KeysTypedAfterTheReturnThatClosesABoxMoveTheRows) {
  Start();
  ASSERT_TRUE(WaitUntilActive(*win));
  UseQtBoxes();
  QTableView* rows = win->TDBGrid.View();
  ASSERT_GT(rows->model()->rowCount(), 5);
  for (int delay : {0, 2, 20, 0, 2, 20}) {
    SCOPED_TRACE("delay " + std::to_string(delay));
    rows->setFocus();
    rows->setCurrentIndex(rows->model()->index(1, 0));
    const ModalGuard guard(8000);
    EXPECT_TRUE(XKeys::Type({"ctrl+a", "alt+c", "s", "Return", "Down", "Down", "Down"}, delay,
                            [&] { return !QApplication::activeModalWidget() && rows->currentIndex().row() == 4; }))
        << "current row " << rows->currentIndex().row();
    EXPECT_FALSE(guard.fired) << "the box did not take Return";
    EXPECT_EQ(rows->currentIndex().row(), 4);
    EXPECT_EQ(QApplication::focusWidget(), rows) << ClassOf(QApplication::focusWidget());
    ASSERT_TRUE(WaitUntilActive(*win));
  }
}

// The approval filter and the privilege manager start on their tab strip: a Right typed right after the
// key that opens them turns its page.
TEST_F(WindowSystemKeys, AKeyTypedAheadOfADialogReachesItsStartUpFocus) {
  Start();
  ASSERT_TRUE(WaitUntilActive(*win));
  struct Case {
    const char* form;
    std::vector<std::string> keys;
    std::function<int(ui::Form&)> page;
  };
  const std::vector<Case> cases = {
      {"frmApprovalFilter",
       {"alt+t", "a", "Right"},
       [](ui::Form& f) { return dynamic_cast<frmApprovalFilter&>(f).SSTab.currentIndex(); }},
      {"frmPrivilegeMgr",
       {"alt+t", "p", "Right"},
       [](ui::Form& f) { return dynamic_cast<frmPrivilegeMgr&>(f).UniTab1.currentIndex(); }},
  };
  for (const char* key : {"Menu_Tools_ApprovalFilter", "Menu_Tools_PrivilegeManager"})
    ASSERT_TRUE(win->UniMenu1.Menus()(key)->Enabled()) << key;
  for (const Case& c : cases)
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(std::string(c.form) + ", round " + std::to_string(round));
      const ModalGuard guard(8000);
      // The dialog's page, read while it is up (its modal loop runs under the keys' wait), and the
      // dialog closed once it has turned.
      int page = -1;
      QTimer watch;
      watch.setInterval(5);
      QObject::connect(&watch, &QTimer::timeout, [&] {
        ui::Form* f = ui::FindForm(c.form);
        if (!f || !f->isVisible() || QApplication::activeWindow() != f) return;
        page = c.page(*f);
        if (page == 1) f->Unload();
      });
      watch.start();
      EXPECT_TRUE(XKeys::Type(c.keys, 0, [&] { return page == 1 && !QApplication::activeModalWidget(); }))
          << "page " << page << ", focus " << ClassOf(QApplication::focusWidget());
      watch.stop();
      if (ui::Form* f = ui::FindForm(c.form)) f->Unload();
      ASSERT_TRUE(PumpUntil([] { return !QApplication::activeModalWidget(); }, 3000));
      ASSERT_TRUE(WaitUntilActive(*win));
    }
}

// Clash > Set description started from a filter cell: after OK (Enter) the focus is back in that cell,
// as after Cancel.
TEST_F(WindowSystemKeys, ACommandStartedFromAFilterCellGivesItTheFocusBack) {
  Start();
  ASSERT_TRUE(WaitUntilActive(*win));
  ui::TDBGrid& grid = win->TDBGrid;
  const int col = grid.Columns("clash_id").Index();
  for (const char* close : {"Return", "Escape", "Return"}) {
    SCOPED_TRACE(close);
    ClashRecordset()->MoveFirst();
    SelectBookmarks({ClashRecordset()->GetBookmark()});
    ToFilterCell(col);
    ASSERT_EQ(QApplication::focusWidget(), grid.FilterEditor(col));
    // The text and the closing key are typed once the dialog is up and has the keyboard (its modal
    // loop runs under the menu command).
    std::vector<std::string> keys = XKeys::OfText("kept");
    keys.emplace_back(close);
    bool typed = false;
    QTimer watch;
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [&] {
      ui::Form* d = ui::FindForm("frmDescription");
      if (typed || !d || !d->isVisible() || QApplication::activeWindow() != d) return;
      typed = XKeys::Start(keys, 0) != 0;
    });
    watch.start();
    const ModalGuard guard(8000);
    win->MenuClick("Menu_Clash_SetDescription");
    watch.stop();
    EXPECT_TRUE(typed);
    EXPECT_FALSE(guard.fired) << "the description dialog did not take " << close;
    ASSERT_TRUE(WaitUntilActive(*win));
    EXPECT_TRUE(PumpUntil([&] { return QApplication::focusWidget() == grid.FilterEditor(col); }, 2000))
        << "focus " << ClassOf(QApplication::focusWidget()) << " "
        << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "");
  }
}

// The approval filter with a discipline ticked: Tab to "Apply filter (approve real clash)", Return,
// and the description with its Return typed at once, on a busy core. The command locks the forms and
// expands the ticked models before its description dialog comes: the description is stored whole on
// the clashes it approves.
TEST_F(WindowSystemKeys, ADescriptionTypedRightAfterApplyFilterIsStoredWhole) {
  Start();
  ASSERT_TRUE(WaitUntilActive(*win));
  constexpr int kRounds = 3;
  std::vector<std::set<std::string>> stored;  // the comments stored, each round
  bool typing = false, described = false, done = false;
  QElapsedTimer typed;
  QTimer watch;
  watch.setInterval(5);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (ui::Form* d = ui::FindForm("frmDescription"); d && d->isVisible()) described = true;
    auto* f = dynamic_cast<frmApprovalFilter*>(ui::FindForm("frmApprovalFilter"));
    // Up, loaded, not locked and with the keyboard, no other window over it.
    if (!f || !f->isVisible() || QApplication::activeWindow() != f || QApplication::activeModalWidget() != f ||
        f->ParkedFocus() || !f->btnChangeStatus[0]->isEnabled() || f->tvwTreeView->Nodes().Count() == 0)
      return;
    // The round is over once its dialog came and went (or never came).
    if (typing && !described && typed.elapsed() < 10000) return;
    if (typing) {
      typing = false;
      std::set<std::string> comments;
      auto rs =
          WorkingMDBConn()->Execute("SELECT DISTINCT review_comment FROM clashes WHERE review_comment IS NOT NULL");
      for (; !rs->Eof(); rs->MoveNext()) comments.insert(DescriptionOf(rs->Value(size_t{0}).ToText()));
      stored.push_back(comments);
    }
    if (stored.size() == kRounds) {
      done = true;
      f->Unload();
      return;
    }
    if (stored.empty()) {
      for (const auto& n : f->tvwTreeView->Nodes())
        if (IsDisciplineNode(n.get())) {
          n->SetChecked(true);
          f->tvwTreeView->OnNodeCheck(*n);
          break;
        }
    }
    WorkingMDBConn()->Execute(
        "UPDATE clashes SET status = 'Unapproved', action = 'Unapprove Clash', review_comment = NULL");
    f->SSTab.setCurrentIndex(0);
    f->tvwTreeView->setFocus();
    described = false;
    typed.start();
    typing = XKeys::Start({"Tab", "Return", "k", "t", std::to_string(stored.size() + 1), "Return"}, 0) != 0;
  });
  const BusyCore busy(BusyCore::kProgramAndDisplay);
  watch.start();
  const ModalGuard guard(60000);
  EXPECT_TRUE(XKeys::Type(
      {"alt+t", "a"}, 0, [&] { return done && !QApplication::activeModalWidget(); }, 90000));
  watch.stop();
  EXPECT_FALSE(guard.fired);
  ASSERT_EQ(stored.size(), static_cast<size_t>(kRounds));
  for (int round = 0; round < kRounds; ++round)
    EXPECT_EQ(stored[round], std::set<std::string>{"kt" + std::to_string(round + 1)}) << "round " << round;
}

}  // namespace
}  // namespace qm::test
