#pragma once
#include <QImage>
#include <cstdint>
#include <string>

#include "platform/ui/Controls.h"
#include "platform/ui/Form.h"

namespace qm {

// The views in list order (the list position is the view number and the stored View) and the
// modes (ViewMode).
inline constexpr const char* kViewNames[] = {"Custom",
                                             "Top",
                                             "Front (North)",
                                             "Right (West)",
                                             "Bottom",
                                             "Back (South)",
                                             "Left (East)",
                                             "Top Front Right (NW)",
                                             "Top Front Left (NE)",
                                             "Top Back Right (SW)",
                                             "Top Back Left (SE)",
                                             "Bottom Front Right (NW)",
                                             "Bottom Front Left (NE)",
                                             "Bottom Back Right (SW)",
                                             "Bottom Back Left (SE)"};
inline constexpr const char* kViewModeNames[] = {"Transparent", "Clash only", "Wireframe", "Shade all"};
inline constexpr int32_t kViewCount = 15;
// The program's view pictures, 110 x 98 pixels.
inline constexpr int kViewPictureWidth = 110, kViewPictureHeight = 98;

// The view under a point of the view picture (pixels, bounds included); 0 (Custom) over no region.
int32_t ViewAtPoint(float x, float y);
// The resource id of a list position's picture (101 to 115); 0 for a position outside the list.
int32_t ViewPictureId(int32_t position);
// A view picture by its resource id: the box in wireframe with its corner circles, the three
// arrows and the north arrow, the part of the named view filled yellow. Raises for another id.
QImage LoadViewPicture(int32_t resourceId);
// Stores mode and view (ViewMode first, then View) in the current project's options and turns the
// viewer; what is written before a failure stays written.
void StoreAndApplyView(int32_t view, int32_t viewMode);

// The floating view control: the viewer's view and view mode, chosen from two lists or by
// pointing at the picture of a box. Hovering only shows; a release over the picture, a mode choice
// or a view choice after the pointer crossed the window's surface stores and applies.
class frmViewControl : public ui::Form {
  Q_OBJECT

 public:
  frmViewControl();

  ui::UniCaption UniCaption1;
  ui::PictureBox p;
  ui::UniCombo cmbView;
  ui::UniCombo cmbViewMode;

  void TranslateForm() override;

  // The events of the controls, as the toolkit delivers them.
  void cmbView_Click();
  void cmbViewMode_Click();
  void p_MouseMove(float x, float y);
  void p_MouseUp();
  void Form_MouseMove();
  void Form_Activate();

  bool ApplyFlag() const { return apply_; }
  // Without a stored place: beside the shown clash toolbar (ToolWindowPlaces.h), and again once the
  // window system has told this window's frame; true when it did.
  bool PlaceBesideToolBar();
  // True when it has no stored place: the toolbar shows it once the frames it keeps clear of are
  // known, and a close before that stores nothing.
  bool PlacesFirst() const { return placeFirst_; }
  // The resource id of the picture shown; 0 before the first.
  int32_t PictureId() const { return pictureId_; }
  // True when its last unload came from its close box, not from the program (a failure, the toolbar).
  bool ClosedByUser() const { return closedByUser_; }

 protected:
  void FormLoad() override;
  void QueryUnload(bool& cancel, int unloadMode) override;
  void FormUnload(bool& cancel) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void changeEvent(QEvent* e) override;

 private:
  void Fail();
  // Beside the shown clash toolbar, by the frame's size known now; false when it is not to be.
  bool MoveBesideToolBar();
  // The picture chooses as the view list does: not while a lock holds the list.
  bool Locked() const { return !cmbView.isEnabled(); }

  bool apply_ = false;
  bool loading_ = false;  // while the load sets the mode list
  bool placeFirst_ = false;
  bool closedByUser_ = false;
  int32_t pictureId_ = 0;
};

}  // namespace qm
