// The status bar's keyed panels and its free children, and check boxes whose text wraps.
#include <gtest/gtest.h>

#include <QImage>

#include "platform/runtime/Error.h"
#include "platform/ui/Application.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Screen.h"
#include "platform/ui/StatusBar.h"

namespace qm::ui {
namespace {

// The form is 600 by 400 pixels and the bar takes its bottom strip: 370 + 30 = 400. Move takes
// twips while resize takes pixels, hence the conversions. The members are built before the
// constructor body, so the bar exists when it is moved.
struct StatusForm : Form {
  StatusForm() : Form("frmStatusTest") {
    resize(600, 400);
    bar.Move(0, PixelsToTwips(370), PixelsToTwips(600), PixelsToTwips(30));
  }
  StatusBar bar{*this, "StatusBar"};
  ProgressBar progress{*this, "ProgressBar"};
};

class StatusBarTest : public ::testing::Test {
 protected:
  // Qt needs its application object before the first widget, and each test body builds a form.
  void SetUp() override { EnsureApplication(); }
};

TEST_F(StatusBarTest, PanelsAreFoundByKeyInTheirOrderAndSitSideBySide) {
  StatusForm f;
  StatusPanel& p1 = f.bar.AddPanel("p1", "Ready", 3000);
  StatusPanel& p2 = f.bar.AddPanel("p2");
  EXPECT_EQ(f.bar.PanelCount(), 2);
  EXPECT_EQ(f.bar.Panels("P1"), &p1);  // keys compare without case
  EXPECT_EQ(f.bar.Panels("p3"), nullptr);
  EXPECT_EQ(f.bar.Panels(""), nullptr);
  EXPECT_EQ(f.bar.Panel(2), &p2);
  EXPECT_EQ(f.bar.Panel(3), nullptr);
  EXPECT_EQ(p2.Index(), 2);
  EXPECT_EQ(p1.Text(), "Ready");
  // A panel starts where the one before it ends, so p2 moves from 3000 to 1200 once p1 is
  // narrowed.
  EXPECT_EQ(p2.Left(), 3000);
  p1.SetWidth(1200);
  EXPECT_EQ(p2.Left(), 1200);
  p1.SetWidth(-5);
  EXPECT_EQ(p1.Width(), 0);
  try {
    // "P2" equals "p2" without case, so the add must throw and leave the count at 2.
    f.bar.AddPanel("P2");
    FAIL() << "a taken key was added";
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), 35602);
  }
  EXPECT_EQ(f.bar.PanelCount(), 2);
}

TEST_F(StatusBarTest, AFreeChildStaysInFrontOfThePanelsAndGoesBackToItsForm) {
  StatusForm f;
  f.bar.AddPanel("p1", "", PixelsToTwips(300));
  f.bar.AddPanel("p2", "", PixelsToTwips(300));
  // Placed and hidden while still the form's child, so that AddChild has a hidden state to keep.
  f.progress.Move(PixelsToTwips(10), PixelsToTwips(20), PixelsToTwips(100), PixelsToTwips(10));
  f.progress.SetVisible(false);
  f.bar.AddChild(f.progress);
  EXPECT_EQ(f.progress.Widget()->parentWidget(), &f.bar);
  EXPECT_FALSE(f.progress.Visible());  // moving keeps whether it shows
  f.progress.SetVisible(true);
  // The second panel covers 300 to 600 pixels, so a bar from 310 to 510 lies wholly over it.
  f.progress.Move(PixelsToTwips(310), PixelsToTwips(4), PixelsToTwips(200), PixelsToTwips(20));
  EXPECT_EQ(f.progress.Widget()->geometry(), QRect(310, 4, 200, 20));  // relative to the bar
  f.show();
  f.progress.SetMax(10);
  f.progress.SetValue(10);
  // Drawn over the second panel: the bar's picture there is the progress bar's.
  const QImage shot = f.bar.grab().toImage();
  const QImage own = f.progress.Widget()->grab().toImage();
  // Point (410, 14) of the status bar is (410 - 310, 14 - 4) = (100, 10) of the progress bar.
  EXPECT_EQ(shot.pixel(410, 14), own.pixel(100, 10));
  SetContainer(f.progress, nullptr);
  EXPECT_EQ(f.progress.Widget()->parentWidget(), &f);
  EXPECT_TRUE(f.progress.Visible());
}

TEST_F(StatusBarTest, AWrappingCheckBoxNeedsOnlyItsWidestLine) {
  Form f("frmWrapTest");
  UniCheck box(f, "chkWrap");
  box.SetCaption("Generate envelope files for selected interference areas and models");
  box.resize(400, 40);
  // The qualified call bypasses any override and gives Qt's own single-line width as the
  // yardstick.
  const int oneLine = box.QCheckBox::sizeHint().width();
  box.SetWordWrap(true);
  // Too narrow for the whole caption, so it has to break.
  box.resize(oneLine / 2 + 40, 40);
  EXPECT_LE(box.sizeHint().width(), box.width());
  EXPECT_GT(box.sizeHint().height(), box.fontMetrics().height());  // two lines
  // A click on the text ticks it.
  f.show();
  box.click();
  EXPECT_EQ(box.Value(), 1);
  box.SetWordWrap(false);
  EXPECT_EQ(box.sizeHint().width(), oneLine);
}

}  // namespace
}  // namespace qm::ui
