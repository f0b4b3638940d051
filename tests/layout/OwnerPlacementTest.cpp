// A dialog opened over its owner on a real display, after the window manager moved the owner: the
// dialog's frame is centred on the owner's frame where the X server has it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <array>
#include <optional>
#include <string>

#include "platform/ui/FormRegistry.h"
#include "reports/frmOutput.h"
#include "tests/shell/ShellTestSupport.h"
#include "tests/support/SettledFrames.h"
#include "tests/support/TestEnv.h"
#include "tests/support/VirtualDisplay.h"

using namespace qm;

namespace {

using qm::test::SettledFrame;
using qm::test::VirtualDisplay;
using Frame = qm::test::ScreenFrame;

std::array<int, 2> Centre(const Frame& f) { return {(f[0] + f[2]) / 2, (f[1] + f[3]) / 2}; }

class OwnerPlacement : public qm::test::ShellFixture {};

// The owner moved by the window manager to two places (as a user drags it): the report dialog opens
// centred on it at each, where the X server has it.
TEST_F(OwnerPlacement, ADialogOpensCentredOnAnOwnerTheWindowManagerMoved) {
  if (!qm::test::OnRealDisplay()) GTEST_SKIP() << "needs a real display";
  RegisterReportForms();
  ui::Form owner("frmPlacementOwner");
  owner.SetCaption("Placement owner");
  owner.Move(0, 0, 9000, 7000);
  owner.Show(false, nullptr);
  ASSERT_TRUE(SettledFrame("Placement owner"));
  ui::Form& dialog = ui::FormObject("frmOutput");
  // A title of its own, to find its window by.
  const std::string dialogTitle = "Placed report dialog";
  for (const auto& [x, y] : {std::array<int, 2>{40, 60}, std::array<int, 2>{560, 380}}) {
    SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
    ASSERT_TRUE(VirtualDisplay::MoveWindow("Placement owner", x, y));
    const auto ownerFrame = SettledFrame("Placement owner");
    ASSERT_TRUE(ownerFrame);
    EXPECT_NEAR((*ownerFrame)[0], x, 20) << "the window manager did not move the owner";
    dialog.Load();
    dialog.SetCaption(dialogTitle);
    // At its design place, the screen's corner: a place of its own, stored when it closed, it keeps.
    dialog.Move(0, 0, dialog.Width(), dialog.Height());
    std::optional<Frame> seen;
    QTimer::singleShot(0, [&] {
      seen = SettledFrame(dialogTitle);
      dialog.Unload();
    });
    dialog.Show(true, &owner);
    ASSERT_TRUE(seen);
    const auto want = Centre(*ownerFrame), got = Centre(*seen);
    EXPECT_NEAR(got[0], want[0], 2) << "dialog frame " << (*seen)[0] << "," << (*seen)[1];
    EXPECT_NEAR(got[1], want[1], 2) << "owner frame " << (*ownerFrame)[0] << "," << (*ownerFrame)[1];
  }
  owner.Unload();
}

// A dialog shown the moment its window is made: the window manager has not told its frame yet, and
// the frame seen last, the sizable owner's, has a resize grip that the dialog's frame has not.
TEST_F(OwnerPlacement, ADialogShownAsSoonAsItIsMadeIsCentredByItsOwnFrame) {
  if (!qm::test::OnRealDisplay()) GTEST_SKIP() << "needs a real display";
  ui::Form owner("frmSizableOwner");
  owner.SetCaption("Sizable owner");
  owner.Move(0, 0, 9000, 7000);
  owner.Show(false, nullptr);
  const auto ownerFrame = SettledFrame("Sizable owner");
  ASSERT_TRUE(ownerFrame);
  ui::Form dialog("frmMadeAndShown");
  dialog.SetBorderStyle(ui::kBorderFixedDialog);
  dialog.SetCaption("Dialog made and shown");
  dialog.Move(0, 0, 4800, 3000);
  std::optional<Frame> seen;
  QTimer::singleShot(0, [&] {
    seen = SettledFrame("Dialog made and shown");
    dialog.Unload();
  });
  dialog.Show(true, &owner);
  ASSERT_TRUE(seen);
  const auto want = Centre(*ownerFrame), got = Centre(*seen);
  EXPECT_NEAR(got[0], want[0], 1) << "dialog frame " << (*seen)[0] << "," << (*seen)[1];
  EXPECT_NEAR(got[1], want[1], 1) << "dialog frame " << (*seen)[0] << "," << (*seen)[1] << " to " << (*seen)[2] << ","
                                  << (*seen)[3];
  owner.Unload();
}

}  // namespace
