// A window that has closed is never made the active window again by a late word from the window
// system: Qt takes a _NET_ACTIVE_WINDOW message to one of its windows as that window's activation,
// and gets back the request it sent itself for a dialog that the window manager mapped only after
// the dialog had closed. The active window stays the one the user works in.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QWindow>
#include <cstdlib>
#include <cstring>

#include "platform/ui/Application.h"
#include "platform/ui/Controls.h"
#include "tests/support/Keys.h"
#include "tests/support/PumpUntil.h"
#include "tests/support/TestEnv.h"
#include "tests/support/XActivation.h"

namespace qm::ui {
namespace {

TEST(ClosedWindowActivation, ALateActivationOfAClosedDialogLeavesTheWindowTheUserWorksIn) {
  if (!qm::test::OnRealDisplay()) GTEST_SKIP() << "needs a real display: messages from the X server";
  EnsureApplication();
  Form owner("frmWorkedIn");
  owner.Move(0, 0, 4500, 1800);
  TextBox txt(owner, "txt");
  txt.Move(120, 120, 3000, 300);
  Form dialog("frmClosedDialog");
  dialog.Move(0, 0, 3000, 1500);
  owner.Show(false);
  ASSERT_TRUE(qm::test::ActivateWindow(owner));
  txt.setFocus();
  dialog.Show(false);
  dialog.Hide();
  ASSERT_TRUE(qm::test::ActivateWindow(owner));

  ASSERT_TRUE(qm::test::SendActivation(*dialog.windowHandle()));
  qm::test::PumpEventsUntil([] { return false; }, 300);
  EXPECT_EQ(QApplication::activeWindow(), &owner);
  EXPECT_EQ(QGuiApplication::focusWindow(), owner.windowHandle());
  EXPECT_EQ(QApplication::focusWidget(), &txt);

  dialog.Unload();
  owner.Unload();
}

}  // namespace
}  // namespace qm::ui
