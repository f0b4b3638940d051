// A message box that comes up while a menu of the approval window opens, worked by keys only,
// offscreen: a filter text the filter bar refuses, typed and followed at once by a menu key, is
// applied as the menu takes the keyboard; the menu closes before the box shows, the box takes the
// answer, and afterwards the window takes the keys as after any message box.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QTableView>
#include <QTimer>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/process/Process.h"
#include "platform/ui/MessageBox.h"
#include "tests/support/Keys.h"
#include "tests/support/TestEnv.h"
#include "tests/workspace/SessionFixture.h"

namespace qm::test {
namespace {

class MenuMessageBoxKeys : public SessionFixture {
 protected:
  void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {}) {
    PressAtFocus(key, mods, text, win);
  }
  static void Pump(int ms = 30) { PumpUntil([] { return false; }, ms); }
  static const char* ClassOf(QWidget* w) { return w ? w->metaObject()->className() : "none"; }

  // The program's own message boxes for the time of a test, worked by keys; afterwards the boxes
  // answer by default again, noted as the fixture notes them.
  struct QtBoxes {
    explicit QtBoxes(MenuMessageBoxKeys& t) : t_(t) { ui::SetMessageBoxHandler({}); }
    ~QtBoxes() {
      ui::SetMessageBoxHandler([&t = t_](const ui::MessageBoxRequest& r) {
        t.boxes.push_back({r.prompt, r.style & 0xFFF});
        return (r.style & 0xF) == 4 ? 6 : 1;
      });
    }
    QtBoxes(const QtBoxes&) = delete;
    QtBoxes& operator=(const QtBoxes&) = delete;
    MenuMessageBoxKeys& t_;
  };
};

// What the box saw of the program while it was up, and how often its answer was pressed.
struct BoxSeen {
  std::string text;
  bool menuOpen = false;
  int presses = 0;
};

// Answers the message boxes with `key`, pressed where keys go while one is up, until none is.
class BoxAnswer : public QObject {
 public:
  BoxAnswer(int key, BoxSeen& seen) : key_(key), seen_(seen) {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { Act(); });
    timer_.start();
  }

 private:
  void Act() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) return;
    if (seen_.presses++ == 0) {
      seen_.text = box->text().toStdString();
      seen_.menuOpen = QApplication::activePopupWidget() != nullptr;
    }
    PressAtFocus(key_, Qt::NoModifier, {}, box);
  }
  int key_;
  BoxSeen& seen_;
  QTimer timer_;
};

TEST_F(MenuMessageBoxKeys, ARefusedFilterAppliedAsAMenuOpensShowsItsMessageOverTheClosedMenu) {
  Start();
  ASSERT_TRUE(ActivateWindow(*win));
  const QtBoxes qtBoxes(*this);
  ui::TDBGrid& grid = win->TDBGrid;
  QTableView* rows = grid.View();
  const int col = grid.Columns("recent_review_date").Index();
  ASSERT_GT(rows->model()->rowCount(), 2);
  const int all = rows->model()->rowCount();
  struct Case {
    const char* keys;
    int menuKey;
    Qt::KeyboardModifiers mods;
    int answer;
  } cases[] = {
      {"x, Alt+V, Enter", Qt::Key_V, Qt::AltModifier, Qt::Key_Return},
      {"x, Alt+C, Escape", Qt::Key_C, Qt::AltModifier, Qt::Key_Escape},
      {"x, Alt+V, Escape", Qt::Key_V, Qt::AltModifier, Qt::Key_Escape},
      {"x, Alt+C, Enter", Qt::Key_C, Qt::AltModifier, Qt::Key_Return},
      {"x, F10, Enter", Qt::Key_F10, Qt::NoModifier, Qt::Key_Return},
      {"x, F10, Escape", Qt::Key_F10, Qt::NoModifier, Qt::Key_Escape},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    // From the rows up into the filter bar and right to the recent_review_date cell.
    rows->setFocus();
    rows->setCurrentIndex(rows->model()->index(0, grid.Columns(0).Index()));
    Key(Qt::Key_Home, Qt::ControlModifier);
    Key(Qt::Key_Up);
    for (int i = 0; i < grid.ColumnCount() && QApplication::focusWidget() != grid.FilterEditor(col); ++i)
      Key(Qt::Key_Right);
    ASSERT_EQ(QApplication::focusWidget(), grid.FilterEditor(col));
    Key(Qt::Key_X, Qt::NoModifier, "x");
    ASSERT_TRUE(grid.FilterChangePending());

    BoxSeen seen;
    {
      const BoxAnswer answer(c.answer, seen);
      Key(c.menuKey, c.mods);
      EXPECT_TRUE(PumpUntil([&] { return seen.presses > 0 && !QApplication::activeModalWidget(); }, 5000));
    }
    // The window manager gives the activation back to the window the box belonged to.
    ASSERT_TRUE(ActivateWindow(*win));
    Pump();
    EXPECT_EQ(seen.text, "Filtering 'recent_review_date' is not available");
    EXPECT_FALSE(seen.menuOpen) << "the box came up over an open menu";
    EXPECT_EQ(seen.presses, 1) << "the box did not take its answer";
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << ClassOf(QApplication::activePopupWidget());
    EXPECT_EQ(win->UniMenu1.activeAction(), nullptr);
    // The refused text is gone from the cell and the filter; every row is shown.
    EXPECT_EQ(grid.Columns(col).FilterText(), "");
    EXPECT_EQ(grid.FilterEditor(col)->text().toStdString(), "");
    EXPECT_EQ(ClashRecordset()->Filter(), "");
    EXPECT_EQ(rows->model()->rowCount(), all);
    // The window has the keys again: Down goes to the grid.
    QWidget* before = QApplication::focusWidget();
    Key(Qt::Key_Down);
    Pump();
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_TRUE(rows->hasFocus()) << "focus before Down: " << ClassOf(before)
                                  << ", after: " << ClassOf(QApplication::focusWidget());
  }
}

// Alt alone puts the menu bar in its menu mode (the first menu marked, none open) and takes the keyboard
// from the filter cell, which refuses its text with a box: the box ends the menu mode, whatever shows
// it (here the seam's script), and the keyboard is with the cell again.
TEST_F(MenuMessageBoxKeys, ABoxEndsTheMenuModeOfAltAlone) {
  Start();
  ASSERT_TRUE(ActivateWindow(*win));
  ui::TDBGrid& grid = win->TDBGrid;
  QTableView* rows = grid.View();
  const int col = grid.Columns("recent_review_date").Index();
  grid.FilterEditor(col)->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), grid.FilterEditor(col));
  Key(Qt::Key_X, Qt::NoModifier, "x");
  Key(Qt::Key_Alt, Qt::AltModifier);
  Pump();
  ASSERT_EQ(BoxesText(), "48: Filtering 'recent_review_date' is not available\n");
  EXPECT_EQ(win->UniMenu1.activeAction(), nullptr) << "the menu mode outlived the box";
  EXPECT_EQ(QApplication::focusWidget(), grid.FilterEditor(col)) << ClassOf(QApplication::focusWidget());
  Key(Qt::Key_Down);
  Pump();
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << ClassOf(QApplication::activePopupWidget());
  EXPECT_TRUE(rows->hasFocus()) << "focus: " << ClassOf(QApplication::focusWidget());
}

// The same through the window system on a real display (keys sent with XTEST), with the program's
// box answered by Enter and with the seam's script: either ends the menu mode, and Down reaches the grid.
TEST_F(MenuMessageBoxKeys, ABoxEndsTheMenuModeOfAltAloneTypedOnTheDisplay) {
  if (!OnRealDisplay()) GTEST_SKIP() << "needs a real display";
  const std::filesystem::path xdotool = process::FindInPath("xdotool");
  ASSERT_FALSE(xdotool.empty()) << "xdotool is missing (scripts/setup-deps)";
  Start();
  ui::TDBGrid& grid = win->TDBGrid;
  QTableView* rows = grid.View();
  const int col = grid.Columns("recent_review_date").Index();
  std::vector<process::Pid> senders;
  auto send = [&](const std::vector<std::string>& keys) {
    process::StartInfo info;
    info.program = xdotool;
    info.args = {"key", "--delay", "40"};
    info.args.insert(info.args.end(), keys.begin(), keys.end());
    info.stdio = {process::kNullDevice, process::kNullDevice, process::kNullDevice};
    senders.push_back(process::Start(info));
  };
  auto sent = [&] {
    for (process::Pid pid : senders)
      if (process::Poll(pid) == process::State::Running) return false;
    return true;
  };
  for (const bool qtBox : {true, false}) {
    SCOPED_TRACE(qtBox ? "the program's box" : "the scripted box");
    boxes.clear();
    win->activateWindow();
    ASSERT_TRUE(PumpUntil([&] { return QApplication::activeWindow() == win; }, 5000));
    grid.FilterEditor(col)->setFocus();
    ASSERT_TRUE(PumpUntil([&] { return QApplication::focusWidget() == grid.FilterEditor(col); }, 2000));
    std::optional<QtBoxes> qtBoxes;
    if (qtBox) qtBoxes.emplace(*this);
    // The program's box is answered with Enter once it is up and has the keyboard.
    std::string boxText;
    QTimer answer;
    answer.setInterval(10);
    QObject::connect(&answer, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box || QApplication::activeWindow() != box || !boxText.empty()) return;
      boxText = box->text().toStdString();
      send({"Return"});
    });
    answer.start();
    // Alt follows the text at once: the cell refuses it on leaving, not after a pause in typing.
    send({"x", "Alt_L"});
    EXPECT_TRUE(PumpUntil(
        [&] {
          return sent() && (!boxText.empty() || !boxes.empty()) && !QApplication::activeModalWidget() &&
                 QApplication::activeWindow() == win;
        },
        5000));
    answer.stop();
    qtBoxes.reset();
    Pump(100);
    if (qtBox) EXPECT_EQ(boxText, "Filtering 'recent_review_date' is not available");
    else EXPECT_EQ(BoxesText(), "48: Filtering 'recent_review_date' is not available\n");
    EXPECT_EQ(win->UniMenu1.activeAction(), nullptr) << "the menu mode outlived the box";
    EXPECT_EQ(grid.FilterEditor(col)->text().toStdString(), "");
    send({"Down"});
    PumpUntil(sent, 5000);
    Pump(100);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << ClassOf(QApplication::activePopupWidget());
    if (QApplication::activePopupWidget()) QApplication::activePopupWidget()->close();
    EXPECT_TRUE(rows->hasFocus()) << "focus: " << ClassOf(QApplication::focusWidget());
  }
}

}  // namespace
}  // namespace qm::test
