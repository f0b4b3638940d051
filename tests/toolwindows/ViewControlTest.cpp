// The view control: the hit regions of the picture, the pictures, storing and applying a view, and
// the window driven offscreen.
#include <QApplication>
#include <QMouseEvent>

#include "core/INIFileModule.h"
#include "localisation/MessageModule.h"
#include "tests/toolwindows/ToolWindowFixture.h"
#include "viewer/ViewerForms.h"
#include "viewer/frmViewControl.h"

using namespace qm;

namespace {

const QRgb kYellow = qRgb(255, 255, 0);

// Drives the view control through its lists and through mouse events sent to its widgets. The
// effects are read in two places: the values in user.ini and the calls that reached the viewer.
class ViewControlTest : public test::ToolWindowTest {
 protected:
  // The fallback "(none)" tells a key that was never written from one stored with an empty value.
  std::string Stored(const char* key, const std::string& section = "OptionsDEMO") {
    return GetIniValue(test::Win(root_ / "user.ini"), section, key, "(none)");
  }
  size_t ViewChanges() const { return viewer_.Calls("ViewDblWrite").size(); }
  std::unique_ptr<frmViewControl> Open() {
    auto f = std::make_unique<frmViewControl>();
    f->Load();
    f->Show();
    Pump();
    return f;
  }
  // A move names no button as its cause but reports the left one as held; a release names the left
  // button and reports none held. The event is handled before sendEvent returns, so no Pump is
  // needed after it.
  static void Mouse(QWidget& w, QEvent::Type type, QPointF at) {
    QMouseEvent e(type, at, w.mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &e);
  }
};

// The regions overlap, so the order in which they are tested decides the view. A change to one
// bound can hand points to another region.
TEST_F(ViewControlTest, HitRegionsInTheirOrder) {
  // Cases lying close together enclose a bound. The front face ends between y = 78.3 and 78.4 at x
  // = 50, and between 58.2 and 58.4 at x = 94, so its lower edge slopes by about 20 over 44. The
  // left end face begins at exactly y = 51 for x = 20, as 50.9 is already blank.
  struct Case {
    float x, y;
    int32_t view;
  } cases[] = {
      // Corners first, also where the top face holds the point.
      {100, 26, 7},
      {95, 21, 7},
      {105, 32, 7},
      {106, 32, 0},
      {42, 59, 8},
      {65, 19, 9},
      {60, 20, 9},
      {9, 41, 10},
      {100, 56, 11},
      {43, 84, 12},
      {63, 38, 13},
      {9, 67, 14},
      {99, 31, 7},
      {42, 82, 12},
      // Top face, the long front face with its sloped bounds, the arrows and the left end face.
      {50, 30, 1},
      {15, 19, 1},
      {94, 49, 1},
      {70, 44.1f, 1},
      {70, 50, 2},
      {94, 58.2f, 2},
      {94, 58.4f, 0},
      {50, 78.3f, 2},
      {50, 78.4f, 0},
      {92, 10, 3},
      {85, 1, 3},
      {66, 86, 4},
      {60, 95, 0},
      {38, 10, 5},
      {45, 17, 5},
      {20, 60, 6},
      {20, 51, 6},
      {20, 50.9f, 0},
      {42, 91, 6},
      {42, 91.1f, 0},
      // Bounds equal to the single-precision rounding of the double bound, on the inner side only that way.
      {21, 51.727272f, 6},
      {51, 77.894737f, 2},
      // Blank spots.
      {2, 2, 0},
      {107, 90, 0},
      {-1, -1, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ViewAtPoint(c.x, c.y), c.view) << c.x << ", " << c.y;
}

// The ids do not follow the list order, so the table is the rule: position 9 has picture 114, for
// example. Positions on either side of the list, -1 and 15, give 0 and no picture.
TEST_F(ViewControlTest, PicturesByListPositionAndYellowInTheirOwnRegion) {
  const int32_t ids[] = {108, 112, 109, 111, 103, 102, 110, 101, 115, 114, 113, 107, 106, 105, 104};
  for (int32_t v = 0; v < kViewCount; ++v) EXPECT_EQ(ViewPictureId(v), ids[v]);
  EXPECT_EQ(ViewPictureId(-1), 0);
  EXPECT_EQ(ViewPictureId(15), 0);
  // A point inside each view's own region, away from the marks of the others.
  const QPoint at[] = {{},       {55, 35}, {70, 55}, {92, 10},  {66, 86}, {38, 10}, {20, 60}, {100, 26},
                       {42, 59}, {65, 15}, {9, 41},  {100, 56}, {43, 84}, {63, 38}, {9, 67}};
  // Starts at 1 because Custom, position 0, has no region of its own; its entry in the points is a
  // placeholder. Every other view's point must be yellow in that view's picture and in none of the
  // rest, so the highlighted area and the hit region agree.
  for (int32_t v = 1; v < kViewCount; ++v) {
    SCOPED_TRACE(kViewNames[v]);
    EXPECT_EQ(ViewAtPoint(at[v].x(), at[v].y()), v);
    for (int32_t w = 0; w < kViewCount; ++w) {
      const QImage img = LoadViewPicture(ViewPictureId(w));
      // Must hold before the pixel is read, as the point could otherwise lie outside the picture.
      ASSERT_EQ(img.size(), QSize(kViewPictureWidth, kViewPictureHeight));
      EXPECT_EQ(img.pixel(at[v]) == kYellow, w == v)
          << "picture of " << kViewNames[w] << " at " << at[v].x() << "," << at[v].y();
    }
  }
  // 108 is the picture of Custom, which highlights nothing.
  const QImage custom = LoadViewPicture(108);
  for (int y = 0; y < custom.height(); ++y)
    for (int x = 0; x < custom.width(); ++x) ASSERT_NE(custom.pixel(x, y), kYellow) << x << ", " << y;
  EXPECT_THROW(LoadViewPicture(116), Error);
}

// Both values are written before the viewer is called, so a failing viewer does not lose the
// choice.
TEST_F(ViewControlTest, StoringWritesBothValuesBeforeTheViewerFails) {
  EXPECT_THROW(StoreAndApplyView(4, 3), Error);  // no viewer
  EXPECT_EQ(Stored("View"), "4");
  EXPECT_EQ(Stored("ViewMode"), "3");
  // With an empty project the values go to the section OptionsNO_PROJECT instead of the project's
  // own.
  SetProjectInfo(ProjectInfo{});
  EXPECT_THROW(StoreAndApplyView(5, 1), Error);
  EXPECT_EQ(Stored("View", "OptionsNO_PROJECT"), "5");
  EXPECT_EQ(Stored("ViewMode", "OptionsNO_PROJECT"), "1");
}

// Filling the lists from the stored values must not count as a choice: the apply flag stays false
// and the viewer gets no call until the pointer has moved over the window.
TEST_F(ViewControlTest, OpensWithTheStoredChoiceAndLeavesTheViewerAlone) {
  StartViewer();
  Option("View", "9");
  Option("ViewMode", "2");
  RegisterViewerForms();
  auto f = Open();
  EXPECT_EQ(f->UniCaption1.Caption(), "Clash view control");
  EXPECT_EQ(f->cmbView.ListCount(), 15);
  EXPECT_EQ(f->cmbView.Text(), "Top Back Right (SW)");
  EXPECT_EQ(f->cmbViewMode.ListCount(), 4);
  EXPECT_EQ(f->cmbViewMode.Text(), "Wireframe");
  EXPECT_EQ(f->PictureId(), 114);
  EXPECT_FALSE(f->ApplyFlag());
  EXPECT_EQ(ViewChanges(), 0u);
  EXPECT_EQ(gToolWindowHooks[1].hWnd, f->hWnd()) << "watched while loaded";
  EXPECT_TRUE(boxes_.empty());

  // A list choice right after opening only changes the picture.
  f->cmbView.SetListIndex(3);
  // The list position alone picks the picture (3 gives 111), while the stored view stays 9 because
  // nothing is applied yet.
  EXPECT_EQ(f->PictureId(), 111);
  EXPECT_EQ(Stored("View"), "9");
  EXPECT_EQ(ViewChanges(), 0u);
  // Once the pointer crossed the window's surface, a list choice applies.
  Mouse(*f, QEvent::MouseMove, QPointF(2, f->height() - 2));
  EXPECT_TRUE(f->ApplyFlag());
  f->cmbView.SetListIndex(5);
  EXPECT_EQ(Stored("View"), "5");
  EXPECT_EQ(ViewChanges(), 1u);
  f->Unload();
  EXPECT_EQ(gToolWindowHooks[1].hWnd, 0);
}

// Hovering sets the list and the picture, as a list choice would, yet stores and applies nothing.
// Only the release of the button does that.
TEST_F(ViewControlTest, HoverShowsAndReleaseApplies) {
  StartViewer();
  Option("View", "0");
  Option("ViewMode", "1");
  auto f = Open();
  struct Case {
    QPointF at;
    int32_t view;
    int32_t picture;
  } cases[] = {{{100, 26}, 7, 101}, {{65, 19}, 9, 114},   {{70, 50}, 2, 109}, {{30, 60}, 6, 110},
               {{94, 49}, 1, 112},  {{94, 58.2}, 2, 109}, {{2, 95}, 0, 108}};
  size_t changes = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.view);
    Mouse(f->p, QEvent::MouseMove, c.at);
    EXPECT_EQ(f->cmbView.ListIndex(), c.view);
    EXPECT_EQ(f->cmbView.Text(), kViewNames[c.view]);
    EXPECT_EQ(f->PictureId(), c.picture);
    EXPECT_EQ(ViewChanges(), changes) << "hovering changes nothing";
    EXPECT_EQ(Stored("View"), "0");
  }
  Mouse(f->p, QEvent::MouseMove, QPointF(100, 26));
  Mouse(f->p, QEvent::MouseButtonRelease, QPointF(100, 26));
  EXPECT_EQ(Stored("View"), "7");
  EXPECT_EQ(Stored("ViewMode"), "1");
  EXPECT_EQ(ViewChanges(), ++changes);
  // A release over a blank spot applies Custom.
  Mouse(f->p, QEvent::MouseMove, QPointF(2, 95));
  Mouse(f->p, QEvent::MouseButtonRelease, QPointF(2, 95));
  EXPECT_EQ(Stored("View"), "0");
  // Only an increase is asked for here, not an exact number of calls as for view 7 above.
  EXPECT_GT(ViewChanges(), changes);
  EXPECT_TRUE(boxes_.empty());
}

// The view stored with the mode is the one the list shows at that moment, here 8 from hovering,
// not the 1 stored before. Both go to the viewer in one change.
TEST_F(ViewControlTest, AModeChoiceStoresBothAndApplies) {
  StartViewer();
  Option("View", "1");
  Option("ViewMode", "0");
  auto f = Open();
  Mouse(f->p, QEvent::MouseMove, QPointF(42, 59));  // hover only: view 8 in the list
  f->cmbViewMode.SetListIndex(3);
  EXPECT_EQ(Stored("ViewMode"), "3");
  EXPECT_EQ(Stored("View"), "8");
  EXPECT_EQ(ViewChanges(), 1u);
  EXPECT_TRUE(f->ApplyFlag());
}

TEST_F(ViewControlTest, AViewerErrorShowsTheMessageAndClosesWithTheValuesStored) {
  Option("View", "2");
  Option("ViewMode", "0");
  auto f = Open();  // no viewer: applying fails
  // No pointer movement comes first: unlike a choice in the view list, a mode choice applies at
  // once after opening.
  f->cmbViewMode.SetListIndex(2);
  ASSERT_EQ(boxes_.size(), 1u);
  // The mask keeps the bits 16 and 32 of the style, and both must be set to give 48.
  EXPECT_EQ(boxes_[0].style & 0x30, 48);
  EXPECT_FALSE(f->IsLoaded());
  EXPECT_EQ(Stored("ViewMode"), "2");
  EXPECT_EQ(Stored("View"), "2");
  EXPECT_EQ(gToolWindowHooks[1].hWnd, 0);
}

// The list holds positions 0 to 14, so 15 is the first value beyond it. Selecting it raises an
// error that is shown in a message; the list is left without a selection and the stored value is
// not corrected.
TEST_F(ViewControlTest, AStoredViewOutsideTheListFailsTheLoadButTheWindowStays) {
  Option("View", "15");
  Option("ViewMode", "1");
  auto f = Open();
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_NE(boxes_[0].prompt.find("Invalid property value"), std::string::npos) << boxes_[0].prompt;
  EXPECT_TRUE(f->IsLoaded());
  EXPECT_EQ(f->cmbView.ListIndex(), -1);
  EXPECT_EQ(Stored("View"), "15");
}

TEST_F(ViewControlTest, PositionKeptAcrossLoadsAndTopMostOnActivation) {
  {
    // The inner block destroys this form, so the second one can only have the position from what
    // was kept outside the object.
    auto f = Open();
    f->Move(1500, 1200, f->Width(), f->Height());
    // Called directly, so the check does not depend on the window system activating the window.
    f->Form_Activate();
    EXPECT_TRUE(IsWindowTopMost(f->hWnd()));
    f->Unload();
  }
  auto g = Open();
  EXPECT_EQ(g->Left(), 1500);
  EXPECT_EQ(g->Top(), 1200);
}

}  // namespace
