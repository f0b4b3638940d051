#pragma once

#include "platform/ui/Controls.h"
#include "platform/ui/Form.h"

namespace qm {

// The modal choice of the viewer that shows a clash: SmartPlant Review or MicroStation. OK stores
// the choice as "ShowClashesInSPR" and the check box as "ShowClashDialog" in section "Options" +
// project of the per-user options file; choosing SmartPlant Review without a review control file
// (and without automatic sessions) offers the configuration wizard first.
class frmShowClashOptions : public ui::Form {
  Q_OBJECT

 public:
  frmShowClashOptions();

  ui::UniCaption UniCaption1;
  ui::UniFrame Frame1;
  ui::UniOption Option1_0;  // MicroStation
  ui::UniOption Option1_1;  // SmartPlant Review
  ui::UniCheck chkNeverShow;
  ui::UniButton cmdOK;
  ui::UniButton UniButton1;
  ui::PictureBox Picture1;
  ui::PictureBox Picture2;

  // Sets the choice from the options and shows the dialog modally; ok is true only when OK stored
  // the choice.
  void ShowForm(bool& ok);
  void TranslateForm() override;
  bool Cancelled() const { return cancelled_; }

 protected:
  void FormLoad() override;
  void FormUnload(bool& cancel) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void OkClick();
  bool cancelled_ = true;
};

}  // namespace qm
