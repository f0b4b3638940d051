// The check window's layout arithmetic, start-up choice and exit code without a window.
#include <gtest/gtest.h>

#include "batchcheck/CheckWindow.h"
#include "core/Globals.h"
#include "platform/runtime/Error.h"

namespace qm {
namespace {

// Checks pure functions and one global on plain numbers and strings. The layout function takes the
// window's size and works out the tree picture's height first; the places of the controls below it
// follow from that height, so one wrong constant shifts several of the checked values. The
// start-up function turns the start options into a load flag and an entry for the recent list, and
// the last test follows the process exit code through an unattended run.
TEST(CheckLayout, TheDesignSizeGivesTheDesignPlaces) {
  CheckLayoutInput in;
  in.width = 9450;
  in.height = 8895 + 300;
  in.frameHeight = 300;  // the menu bar
  const CheckLayoutResult r = ComputeCheckLayout(in);
  EXPECT_EQ(r.width, 9450);
  EXPECT_EQ(r.pictureWidth, 9450);
  // The height left under the menu bar is 8895. The event list takes 1035 of it and the controls
  // around it 650 + 1155 = 1805, which leaves 6055.
  EXPECT_EQ(r.pictureHeight, 8895 - 1035 - 650 - 1155);
  EXPECT_EQ(r.treeWidth, 9450 - 210);
  EXPECT_EQ(r.treeHeight, r.pictureHeight - 210);
  EXPECT_EQ(r.checkTop, r.pictureHeight + 110);
  EXPECT_EQ(r.frameTop, r.pictureHeight + 180);
  EXPECT_TRUE(r.logVisible);
  EXPECT_EQ(r.logTop, r.pictureHeight + 1335);
  EXPECT_EQ(r.logWidth, 9450 - 210);
  EXPECT_EQ(r.startLeft, 9450 - 1170 - 100);
  EXPECT_EQ(r.startTop, r.pictureHeight + 210);
  EXPECT_EQ(r.statusTop, 8895 - 330);
  // The event window ends above the status bar.
  EXPECT_LE(r.logTop + in.logHeight, r.statusTop);
  // The status bar is split 60 to 40: the panels are 5670 and 3780 wide, and the progress bar
  // starts at 5720 with a width of 3580.
  EXPECT_DOUBLE_EQ(r.panel1Width, 0.6 * 9450);
  EXPECT_DOUBLE_EQ(r.panel2Width, 0.4 * 9450);
  EXPECT_DOUBLE_EQ(r.progressLeft, 0.6 * 9450 + 50);
  EXPECT_DOUBLE_EQ(r.progressWidth, 0.4 * 9450 - 200);
  EXPECT_EQ(r.progressTop, 40);
  EXPECT_EQ(r.progressHeight, 270);
}

TEST(CheckLayout, LeastSizeAndTheEventWindowSwitch) {
  struct Case {
    double width, height;
    bool showLog;
    double expectWidth, expectHeight, expectPicture;
  };
  // The least size is 9000 by 5000, and each side is raised on its own: 12000 by 5000 stays as it
  // is, 8999 becomes 9000. Without the event list its 1035 is not taken off the picture.
  const Case cases[] = {
      {8000, 4000, true, 9000, 5000, 5000 - 1035 - 1805},
      {8999, 9000, false, 9000, 9000, 9000 - 1805},
      {12000, 5000, true, 12000, 5000, 5000 - 1035 - 1805},
      {12000, 9000, false, 12000, 9000, 9000 - 1805},
  };
  for (const Case& c : cases) {
    CheckLayoutInput in;
    in.width = c.width;
    in.height = c.height;
    in.showLog = c.showLog;
    const CheckLayoutResult r = ComputeCheckLayout(in);
    EXPECT_EQ(r.width, c.expectWidth) << c.width;
    EXPECT_EQ(r.height, c.expectHeight) << c.height;
    EXPECT_EQ(r.pictureHeight, c.expectPicture) << c.height;
    EXPECT_EQ(r.logVisible, c.showLog);
  }
  // Hiding the event window grows the tree by the list's height.
  CheckLayoutInput in;
  in.width = 10000;
  in.height = 9000;
  const double with = ComputeCheckLayout(in).treeHeight;
  in.showLog = false;
  EXPECT_EQ(ComputeCheckLayout(in).treeHeight, with + in.logHeight);
}

TEST(CheckStartupChoice, StartProjectOrAutoLoadAndWhatGoesOnTop) {
  struct Case {
    std::string startProject;
    bool autoLoad;
    std::string controlFile, project;
    bool expectAutoLoad;
    std::string expectPush;
  };
  // A named start project loads even with automatic loading off, but one made of blanks counts as
  // none. The pushed entry is project and control file joined by three bars.
  const Case cases[] = {
      {"", false, "C:\\p.cmd", "P1", false, ""},
      {"", true, "C:\\p.cmd", "P1", true, "P1|||C:\\p.cmd"},
      {"P2", false, "C:\\p.cmd", "P2", true, "P2|||C:\\p.cmd"},
      {"  ", false, "C:\\p.cmd", "P1", false, ""},
      {"", true, "", "P1", true, ""},          // no control file: nothing pushed
      {"", true, "C:\\p.cmd", " ", true, ""},  // no project: nothing pushed
  };
  for (const Case& c : cases) {
    const CheckStartup s = ChooseCheckStartup(c.startProject, c.autoLoad, c.controlFile, c.project);
    EXPECT_EQ(s.autoLoad, c.expectAutoLoad) << c.startProject << "/" << c.project;
    EXPECT_EQ(s.pushItem, c.expectPush) << c.startProject << "/" << c.project;
  }
}

TEST(CheckRunOutcome, AnUnattendedRunFailsUntilItsCheckReachedTheEnd) {
  // Starting from 0 shows that the 1 comes from BeginUnattendedRun. As failure is set first, a run
  // that breaks off on the way ends with it.
  gProcessExitCode = 0;
  BeginUnattendedRun();
  EXPECT_EQ(gProcessExitCode, 1);
  MarkUnattendedRunComplete();
  EXPECT_EQ(gProcessExitCode, 0);
}

}  // namespace
}  // namespace qm
