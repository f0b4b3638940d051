// Keys typed ahead of a modal window, read from the window system as a user types them: a dialog
// that a key opens and that takes a while to build gets every key typed after that key, in order;
// the keys typed after the one that closes it reach its owner, none the closed dialog, also when a
// box closes the dialog with it or the dialog closes itself; the keys typed while a command runs
// under the form's lock reach the form's focus after the unlock; a held key presses a button once.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/Application.h"
#include "platform/ui/Controls.h"
#include "platform/ui/MessageBox.h"
#include "tests/support/BusyCore.h"
#include "tests/support/Keys.h"
#include "tests/support/XActivation.h"
#include "tests/support/PumpUntil.h"
#include "tests/support/TestEnv.h"
#include "tests/support/XKeys.h"

namespace qm::ui {
namespace {

using qm::test::XKeys;

// A form with a text box and its default button below it.
struct TextAndButton : Form {
  TextAndButton(const char* name, const char* button, const char* caption) : Form(name), cmd(*this, button) {
    Move(0, 0, 4500, 1800);
    txt.Move(120, 120, 3000, 300);
    cmd.Move(120, 840, 1200, 375);
    cmd.SetCaption(caption);
    cmd.SetDefault(true);
  }
  TextBox txt{*this, "txt"};
  CommandButton cmd;
};

// A dialog whose default button is OK, which notes the text and closes it; with `ask`, once the
// question "Sure?" is answered Yes.
struct TypedInto : TextAndButton {
  TypedInto() : TextAndButton("frmTypedInto", "cmdOK", "&OK") {
    connect(&cmd, &QPushButton::clicked, this, [this] {
      if (ask && ShowMessageBox({"Sure?", 4, "Dialog"}) != 6) return;
      texts.push_back(txt.Text());
      Unload();
    });
  }
  std::vector<std::string> texts;
  bool ask = false;
};

// A form whose button takes `buildMs` to build the dialog and then shows it modally.
struct SlowOpener : Form {
  explicit SlowOpener(int buildMs) : Form("frmSlowOpener") {
    Move(0, 0, 4500, 1800);
    cmdOpen.Move(120, 120, 1200, 375);
    cmdOpen.SetCaption("Open");
    connect(&cmdOpen, &QPushButton::clicked, this, [this, buildMs] {
      std::this_thread::sleep_for(std::chrono::milliseconds(buildMs));
      dialog.txt.SetText("");
      dialog.Show(true);
    });
  }
  CommandButton cmdOpen{*this, "cmdOpen"};
  TypedInto dialog;
};

TEST(TypeAhead, ADialogThatTakesAWhileToBuildGetsEveryKeyTypedAfterTheOneThatOpenedIt) {
  if (!qm::test::OnRealDisplay()) GTEST_SKIP() << "needs a real display: keys read from the X server";
  EnsureApplication();
  SlowOpener opener(300);
  opener.Show(false);
  opener.activateWindow();
  ASSERT_TRUE(qm::test::PumpEventsUntil([&] { return QApplication::activeWindow() == &opener; }, 5000));
  for (int delay : {0, 100, 0, 100}) {
    SCOPED_TRACE("delay " + std::to_string(delay));
    opener.cmdOpen.setFocus();
    opener.dialog.texts.clear();
    // Space presses the focused button; the rest is for the dialog.
    EXPECT_TRUE(XKeys::Type({"space", "q", "w", "e", "BackSpace", "r", "t", "Return"}, delay,
                            [&] { return !opener.dialog.texts.empty() && !opener.dialog.isVisible(); }));
    if (opener.dialog.isVisible()) opener.dialog.Unload();
    EXPECT_EQ(opener.dialog.texts, std::vector<std::string>{"qwrt"});
    ASSERT_TRUE(qm::test::PumpEventsUntil([&] { return QApplication::activeWindow() == &opener; }, 5000));
  }
  opener.Unload();
}

// An owner whose text box has the focus; Enter presses its default button, which takes `buildMs` and
// then opens the dialog, asks a Yes/No question, or works `lockedMs` under the form's lock (the
// focus parked, the controls disabled, the events pumped meanwhile).
struct Owner : TextAndButton {
  Owner() : TextAndButton("frmOwner", "cmdOpen", "Open") {
    connect(&cmd, &QPushButton::clicked, this, [this] {
      std::this_thread::sleep_for(std::chrono::milliseconds(buildMs));
      if (ask) {
        answers.push_back(ShowMessageBox({"Go on?", 4, "Owner"}));
        return;
      }
      if (lockedMs > 0) {
        ParkFocus(focusWidget());
        for (QWidget* c : {static_cast<QWidget*>(&txt), static_cast<QWidget*>(&cmd)}) c->setEnabled(false);
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < lockedMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        for (QWidget* c : {static_cast<QWidget*>(&txt), static_cast<QWidget*>(&cmd)}) c->setEnabled(true);
        UnparkFocus(true);
        return;
      }
      dialog.txt.SetText("");
      dialog.Show(true);
    });
  }
  // Shown and active, its text box empty and focused; false when the window manager never made it active.
  bool Ready() {
    txt.SetText("");
    txt.setFocus();
    return qm::test::ActivateWindow(*this);
  }
  TypedInto dialog;
  int buildMs = 0;
  bool ask = false;
  int lockedMs = 0;
  std::vector<int> answers;
};

class KeysAfterAClose : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!qm::test::OnRealDisplay()) GTEST_SKIP() << "needs a real display: keys read from the X server";
    SetMessageBoxHandler({});  // Qt's own boxes, answered by keys
    owner.Show(false);
  }
  void TearDown() override {
    if (owner.dialog.isVisible()) owner.dialog.Unload();
    owner.Unload();
  }
  // Types the keys and waits until the owner's text box holds `ownerText` and no modal window is up.
  void Type(const std::vector<std::string>& keys, int delay, const std::string& ownerText) {
    EXPECT_TRUE(
        XKeys::Type(keys, delay, [&] { return !QApplication::activeModalWidget() && owner.txt.Text() == ownerText; }))
        << "owner's text \"" << owner.txt.Text() << "\"";
    if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
  }
  struct App {
    App() { EnsureApplication(); }
  } app;
  Owner owner;
};

// Enter or the OK button's access key closes the dialog; what is typed after it is the owner's.
TEST_F(KeysAfterAClose, KeysTypedAfterTheKeyThatClosesADialogReachItsOwner) {
  struct Case {
    const char* closeKey;
    int delay;
    int buildMs;
    bool busy;
    int rounds;
  };
  for (const Case& c : {Case{"Return", 0, 400, true, 6}, Case{"Return", 0, 0, false, 3}, Case{"alt+o", 0, 0, false, 3},
                        Case{"alt+o", 20, 0, false, 2}, Case{"alt+o", 0, 100, true, 3}}) {
    std::optional<qm::test::BusyCore> busy;
    if (c.busy) busy.emplace();
    owner.buildMs = c.buildMs;
    for (int round = 0; round < c.rounds; ++round) {
      SCOPED_TRACE(std::string(c.closeKey) + " at " + std::to_string(c.delay) + " ms" + (c.busy ? ", busy core" : "") +
                   ", round " + std::to_string(round));
      ASSERT_TRUE(owner.Ready());
      owner.dialog.texts.clear();
      Type({"Return", "q", "w", c.closeKey, "a", "b"}, c.delay, "ab");
      EXPECT_EQ(owner.dialog.texts, std::vector<std::string>{"qw"});
      EXPECT_EQ(owner.txt.Text(), "ab");
    }
  }
}

// A Yes/No box answered by its letter closes at that letter.
TEST_F(KeysAfterAClose, KeysTypedAfterTheLetterThatAnswersABoxReachItsOwner) {
  owner.ask = true;
  for (int delay : {0, 20, 0, 20}) {
    SCOPED_TRACE("delay " + std::to_string(delay));
    ASSERT_TRUE(owner.Ready());
    owner.answers.clear();
    Type({"Return", "n", "a", "b"}, delay, "ab");
    EXPECT_EQ(owner.answers, std::vector<int>{7});
    EXPECT_EQ(owner.txt.Text(), "ab");
  }
}

// A dialog the window manager never gives the keyboard, which Qt alone took for the keyboard's window
// (it takes an activation request for one, as it does with its own): once it closes, the owner takes
// the keys again.
TEST_F(KeysAfterAClose, AModalWindowNeverActivatedLeavesTheKeysWithItsOwnerOnceItCloses) {
  owner.dialog.setWindowFlag(Qt::WindowDoesNotAcceptFocus, true);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_TRUE(owner.Ready());
    bool closed = false;
    QTimer::singleShot(0, &owner, [this] { owner.dialog.Show(true); });
    QTimer::singleShot(300, &owner, [this] { qm::test::SendActivation(*owner.dialog.windowHandle()); });
    QTimer::singleShot(600, &owner, [&] {
      owner.dialog.Unload();
      closed = true;
    });
    ASSERT_TRUE(qm::test::PumpEventsUntil([&] { return closed && !QApplication::activeModalWidget(); }, 5000));
    Type({"a", "b"}, 0, "ab");
    EXPECT_EQ(owner.txt.Text(), "ab");
    EXPECT_EQ(QApplication::activeWindow(), &owner);
  }
}

// A command under the form's lock: the keys typed meanwhile are not read until the unlock gives the
// focus back, and then reach the text box it was parked for.
TEST_F(KeysAfterAClose, KeysTypedWhileACommandRunsUnderTheLockReachTheFocusAfterTheUnlock) {
  owner.lockedMs = 300;
  for (bool busy : {true, false, true}) {
    SCOPED_TRACE(busy ? "busy core" : "idle");
    std::optional<qm::test::BusyCore> core;
    if (busy) core.emplace(qm::test::BusyCore::kProgramAndDisplay);
    ASSERT_TRUE(owner.Ready());
    Type({"Return", "a", "b", "c"}, 0, "abc");
    EXPECT_EQ(owner.txt.Text(), "abc");
    EXPECT_EQ(QApplication::focusWidget(), &owner.txt);
  }
}

// The dialog's OK asks "Sure?"; Yes closes the box and the dialog with it, at once, before the window
// system has told the program that the box's keyboard went to the dialog. The keys after the y are
// the owner's, with the window manager slow to move the keyboard (on the program's busy core).
TEST_F(KeysAfterAClose, KeysTypedAfterABoxThatClosesItsDialogTooReachTheOwner) {
  owner.dialog.ask = true;
  const qm::test::BusyCore busy(qm::test::BusyCore::kDisplay);
  for (int delay : {5, 10, 5, 10, 5, 10, 5, 10}) {
    SCOPED_TRACE("delay " + std::to_string(delay));
    ASSERT_TRUE(owner.Ready());
    owner.dialog.texts.clear();
    Type({"Return", "q", "Return", "y", "a", "b", "c"}, delay, "abc");
    EXPECT_EQ(owner.dialog.texts, std::vector<std::string>{"q"}) << "the box was not answered Yes";
    EXPECT_EQ(owner.txt.Text(), "abc");
  }
}

// A dialog that closes itself 120 ms after it opened, while letters are typed every 2 ms: every letter
// arrives once, the first ones in the dialog and the rest in the owner, in order.
TEST_F(KeysAfterAClose, KeysTypedWhileADialogClosesItselfArriveOnceEach) {
  QTimer closer;
  closer.setSingleShot(true);
  closer.setInterval(120);
  QObject::connect(&closer, &QTimer::timeout, &owner.dialog, [&] {
    owner.dialog.texts.push_back(owner.dialog.txt.Text());
    owner.dialog.Unload();
  });
  QObject::connect(&owner.dialog, &Form::Loaded, &closer, [&] { closer.start(); });
  std::string letters;
  for (int i = 0; i < 80; ++i) letters += static_cast<char>('a' + i % 26);
  std::vector<std::string> keys = {"Return"};
  for (const std::string& k : XKeys::OfText(letters)) keys.push_back(k);
  const qm::test::BusyCore busy(qm::test::BusyCore::kProgramAndDisplay);
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_TRUE(owner.Ready());
    owner.dialog.texts.clear();
    const process::Pid typing = XKeys::Start(keys, 2);
    ASSERT_NE(typing, 0);
    EXPECT_EQ(XKeys::Finished(typing), 0);
    qm::test::PumpEventsUntil(
        [&] {
          return !QApplication::activeModalWidget() && !owner.dialog.texts.empty() &&
                 owner.dialog.texts.front().size() + owner.txt.Text().size() >= letters.size();
        },
        5000);
    qm::test::PumpEventsUntil([] { return false; }, 100);
    ASSERT_EQ(owner.dialog.texts.size(), 1u);
    EXPECT_EQ(owner.dialog.texts.front() + owner.txt.Text(), letters)
        << "dialog \"" << owner.dialog.texts.front() << "\", owner \"" << owner.txt.Text() << "\"";
  }
}

// Space held for 2 s on a button and on a check box, the program, the X server and the window
// manager on one busy core and the program's event loop busy too (the repeats pile up while it
// works): one press with its auto-repeats, so one click, one toggle. A held Down still moves the
// list row after row, each press after the first an auto-repeat.
TEST_F(KeysAfterAClose, AHeldKeyActsAsOnePressWithItsRepeats) {
  CommandButton count{owner, "cmdCount"};
  count.Move(1500, 840, 1200, 375);
  count.SetCaption("Count");
  CheckBox check{owner, "chkHeld"};
  check.Move(3000, 840, 1200, 375);
  check.SetCaption("Held");
  ListBox list{owner, "lstHeld"};
  list.Move(120, 1300, 3000, 375);
  for (int i = 0; i < 400; ++i) list.AddItem("row " + std::to_string(i));
  for (QWidget* w : std::initializer_list<QWidget*>{&count, &check, &list}) w->show();
  int clicks = 0, toggles = 0, repeats = 0;
  QObject::connect(&count, &QPushButton::clicked, [&] { ++clicks; });
  QObject::connect(&check, &QCheckBox::toggled, [&] { ++toggles; });
  struct RepeatCounter : QObject {
    int* repeats;
    explicit RepeatCounter(int* r) : repeats(r) {}
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->isAutoRepeat()) ++*repeats;
      return false;
    }
  } counter(&repeats);
  list.installEventFilter(&counter);
  const qm::test::BusyCore busy(qm::test::BusyCore::kProgramAndDisplay);
  QTimer work;
  work.setInterval(30);
  QObject::connect(&work, &QTimer::timeout, [] { std::this_thread::sleep_for(std::chrono::milliseconds(25)); });
  work.start();
  for (int hold = 0; hold < 20; ++hold) {
    QAbstractButton* b = hold % 2 ? static_cast<QAbstractButton*>(&check) : &count;
    SCOPED_TRACE(b->objectName().toStdString() + ", hold " + std::to_string(hold));
    ASSERT_TRUE(qm::test::ActivateWindow(owner));
    b->setFocus();
    clicks = toggles = 0;
    const bool wasChecked = check.isChecked();
    EXPECT_TRUE(XKeys::Hold("space", 2000));
    qm::test::PumpEventsUntil([] { return false; }, 100);
    if (b == &count) {
      EXPECT_EQ(clicks, 1);
    } else {
      EXPECT_EQ(toggles, 1);
      EXPECT_NE(check.isChecked(), wasChecked);
    }
  }
  ASSERT_TRUE(qm::test::ActivateWindow(owner));
  list.setFocus();
  list.SetListIndex(0);
  EXPECT_TRUE(XKeys::Hold("Down", 1500));
  qm::test::PumpEventsUntil([] { return false; }, 100);
  EXPECT_GT(list.ListIndex(), 3);
  EXPECT_EQ(repeats, list.ListIndex() - 1);
}

}  // namespace
}  // namespace qm::ui
