// Keys typed ahead of a modal window, read from the window system as a user types them: a dialog
// that a key opens and that takes a while to build gets every key typed after that key, in order.
#include <gtest/gtest.h>

#include <QApplication>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/Application.h"
#include "platform/ui/Controls.h"
#include "tests/support/PumpUntil.h"
#include "tests/support/TestEnv.h"
#include "tests/support/XKeys.h"

namespace qm::ui {
namespace {

using qm::test::XKeys;

// A dialog with a text box and OK, its default button, which notes the text and closes it.
struct TypedInto : Form {
  TypedInto() : Form("frmTypedInto") {
    Move(0, 0, 4500, 1800);
    txt.Move(120, 120, 3000, 300);
    cmdOK.Move(120, 840, 1200, 375);
    cmdOK.SetCaption("OK");
    cmdOK.SetDefault(true);
    connect(&cmdOK, &QPushButton::clicked, this, [this] {
      texts.push_back(txt.Text());
      Unload();
    });
  }
  TextBox txt{*this, "txt"};
  CommandButton cmdOK{*this, "cmdOK"};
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

}  // namespace
}  // namespace qm::ui
