// Keys typed ahead of a modal window, read from the window system as a user types them: a dialog
// that a key opens and that takes a while to build gets every key typed after that key, in order;
// the keys typed after the one that closes it reach its owner, none the closed dialog; a held key
// presses a button once.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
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

// A dialog whose default button is OK, which notes the text and closes it.
struct TypedInto : TextAndButton {
  TypedInto() : TextAndButton("frmTypedInto", "cmdOK", "&OK") {
    connect(&cmd, &QPushButton::clicked, this, [this] {
      texts.push_back(txt.Text());
      Unload();
    });
  }
  std::vector<std::string> texts;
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
// then opens the dialog, or asks a Yes/No question.
struct Owner : TextAndButton {
  Owner() : TextAndButton("frmOwner", "cmdOpen", "Open") {
    connect(&cmd, &QPushButton::clicked, this, [this] {
      std::this_thread::sleep_for(std::chrono::milliseconds(buildMs));
      if (ask) {
        answers.push_back(ShowMessageBox({"Go on?", 4, "Owner"}));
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

// Space held for a second on a button and on a check box, the program on a busy core and its event
// loop busy too (the repeats pile up while it works): one press with its auto-repeats, so one click.
TEST_F(KeysAfterAClose, AHeldSpaceClicksAButtonOnceAndTogglesACheckBoxOnce) {
  CommandButton count{owner, "cmdCount"};
  count.Move(1500, 840, 1200, 375);
  count.SetCaption("Count");
  CheckBox check{owner, "chkHeld"};
  check.Move(3000, 840, 1200, 375);
  check.SetCaption("Held");
  count.show();
  check.show();
  int clicks = 0, toggles = 0;
  QObject::connect(&count, &QPushButton::clicked, [&] { ++clicks; });
  QObject::connect(&check, &QCheckBox::toggled, [&] { ++toggles; });
  const qm::test::BusyCore busy;
  QTimer work;
  work.setInterval(30);
  QObject::connect(&work, &QTimer::timeout, [] { std::this_thread::sleep_for(std::chrono::milliseconds(25)); });
  work.start();
  for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{&count, &check}) {
    SCOPED_TRACE(b->objectName().toStdString());
    ASSERT_TRUE(qm::test::ActivateWindow(owner));
    b->setFocus();
    clicks = toggles = 0;
    const bool wasChecked = check.isChecked();
    EXPECT_TRUE(XKeys::Hold("space", 1000));
    qm::test::PumpEventsUntil([] { return false; }, 200);
    if (b == &count) {
      EXPECT_EQ(clicks, 1);
    } else {
      EXPECT_EQ(toggles, 1);
      EXPECT_NE(check.isChecked(), wasChecked);
    }
  }
}

}  // namespace
}  // namespace qm::ui
