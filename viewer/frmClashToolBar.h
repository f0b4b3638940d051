#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/Controls.h"
#include "platform/ui/Form.h"
#include "platform/ui/TDBGrid.h"
#include "platform/ui/Timer.h"
#include "platform/ui/UniToolbar.h"

namespace qm {

// The floating clash toolbar, shown modeless by the main window when a clash is to be shown while
// the main window hides. Its grid shows ClashRecordset() (the main window's grid shares its current
// record); it shows the current clash in the viewer, steps through the clashes, sets their status,
// zooms, toggles the view control, opens the report dialog and unloads itself when the viewer has
// gone, which brings the main window back. The work is in viewer/ClashToolBarActions.
class frmClashToolBar : public ui::Form {
  Q_OBJECT

 public:
  frmClashToolBar();

  ui::UniCaption UniCaption1;
  ui::UniToolbar Toolbar;
  ui::TDBGrid TDBGrid;
  ui::PictureBox picClashID;
  ui::UniLabel UniLabel1;
  ui::UniText txtClashID;
  ui::Timer Timer1;  // one-shot start
  ui::Timer Timer2;  // watchdog
  ui::UniImageList UniImageList1;

  // "1" while the toolbar has the view control open, then button 17's pressed state ("1"/"0");
  // empty until first set. It carries over from one opening of the toolbar to the next.
  std::string ViewControlShown;
  bool IsUnloading() const { return isUnloading_; }

  void TranslateForm() override;

  // The events, as the toolkit delivers them.
  void ButtonClick(int index);  // the button frame, index from 1
  void txtClashID_KeyDown(int keyCode, int shift);
  void Timer1_Timer();  // start
  void Timer2_Timer();  // watchdog
  void Form_Resize();   // the resize rule
  void Form_Activate();
  void TDBGrid_RowColChange();

 protected:
  void FormLoad() override;
  void FormUnload(bool& cancel) override;
  void resizeEvent(QResizeEvent* e) override;
  void changeEvent(QEvent* e) override;

 private:
  // With no stored place: the toolbar's first place (ToolWindowPlaces.h).
  void PlaceFirst();
  // PlaceFirst once the frame's size is known, while the window is placed first and not closing.
  void PlaceFirstAgain();
  void ShowClashesInGrid();
  void RefreshGrid();
  void ShowClash();
  void CreateReport();
  void ArmWatchdog();
  void ButtonAction(int index);

  // True once the window was closed after `closings` (a count of closings_ taken before): what runs
  // from the opening before (a show, its waits) then ends quietly and leaves the window alone.
  bool ClosedSince(uint64_t closings) const { return closings_ != closings; }
  // Without a stored place the view control is shown once the viewer's window is there.
  void ShowViewControlInPlace();

  bool isUnloading_ = false;
  bool resizing_ = false;
  bool placeFirst_ = false;
  uint64_t closings_ = 0;               // how often the window was closed
  std::vector<std::string> keptLocks_;  // locks left in place (error 2, unload) until the next load
};

}  // namespace qm
