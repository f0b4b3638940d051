// The main window's toolbar as the user sees it: every button shows a picture, also while it is
// disabled, and tells its command in its tooltip.
#include <QImage>
#include <QToolButton>
#include <set>

#include "tests/workspace/SessionFixture.h"

using namespace qm;

namespace {

class ToolbarPictureTest : public qm::test::SessionFixture {
 protected:
  // Colours drawn on the button beside its background: its picture (the caption is empty).
  size_t PictureColours(QToolButton* button, const QImage& window) const {
    const QRect r(button->mapTo(win, QPoint(0, 0)), button->size());
    const QImage img = window.copy(r);
    const QRgb background = img.pixel(1, 1);
    std::set<QRgb> colours;
    int drawn = 0;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x)
        if (img.pixel(x, y) != background) {
          colours.insert(img.pixel(x, y));
          ++drawn;
        }
    return drawn >= 20 ? colours.size() : 0;
  }
  void ExpectPictures(const char* state) {
    PumpUntil([] { return false; }, 30);
    const QImage window = win->grab().toImage();
    int buttons = 0;
    for (const auto& b : win->Toolbar) {
      if (b->Key().empty()) continue;
      ++buttons;
      SCOPED_TRACE(std::string(state) + ": " + b->Key());
      EXPECT_FALSE(b->Action()->icon().isNull());
      auto* button = qobject_cast<QToolButton*>(win->Toolbar.widgetForAction(b->Action()));
      ASSERT_NE(button, nullptr);
      EXPECT_TRUE(button->isVisible());
      EXPECT_GE(button->width(), 16);
      EXPECT_GE(PictureColours(button, window), 3u) << "the button shows no picture";
    }
    EXPECT_EQ(buttons, 8);
  }
};

TEST_F(ToolbarPictureTest, EveryButtonShowsItsPictureAndTooltipEnabledOrNot) {
  selectFile.clear();
  selectProject.clear();
  Start(false);
  // Without a project the commands stay disabled and still show their pictures.
  for (const char* key :
       {"Approve Real Clash", "Approve False Clash", "Unapprove Clash", "Description", "Approvalfilter", "SaveChanges"})
    EXPECT_FALSE(win->Toolbar.Buttons(key)->Enabled()) << key;
  ExpectPictures("no project");
  const std::vector<std::string> tips = {"Approve Real selected clashes",
                                         "Approve False selected clashes",
                                         "Unapprove selected clashes",
                                         "Set description for selected clashes",
                                         "Show approval filter",
                                         "",
                                         "Show selected clash",
                                         "Create report...",
                                         "",
                                         "Save changes..."};
  for (int i = 1; i <= 10; ++i) EXPECT_EQ(win->Toolbar.Buttons(i)->ToolTipText(), tips[i - 1]) << i;

  win->LoadProject(demo->controlFile, demo->projectNo);
  ASSERT_TRUE(Loaded());
  EXPECT_TRUE(win->Toolbar.Buttons("Approve Real Clash")->Enabled());
  ExpectPictures("project");
  // Each command has a picture of its own.
  std::set<std::vector<uchar>> distinct;
  for (const auto& b : win->Toolbar) {
    if (b->Key().empty()) continue;
    const QImage img = b->Action()->icon().pixmap(24, 24).toImage().convertToFormat(QImage::Format_ARGB32);
    distinct.insert(std::vector<uchar>(img.constBits(), img.constBits() + img.sizeInBytes()));
  }
  EXPECT_EQ(distinct.size(), 8u);
}

}  // namespace
