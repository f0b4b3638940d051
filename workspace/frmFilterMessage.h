#pragma once

#include "platform/ui/Controls.h"
#include "platform/ui/Form.h"

namespace qm {

// The prompt that offers to show only the unapproved clashes. Its two boxes are stored as
// "SetAutoFilter" and "ShowFilterDialog" of section "AutoFilter" of the per-user options file.
class frmFilterMessage : public ui::Form {
  Q_OBJECT

 public:
  frmFilterMessage();

  ui::UniCaption UniCaption1;
  ui::UniLabel UniLabel1;
  ui::UniCheck chkSetFilterAutomaticaly;
  ui::UniCheck chkNeverShow;
  ui::UniButton cmdOK;
  ui::UniButton cmdCancel;
  ui::Line Line1;

  // Sets both boxes from the options and shows the prompt modally; ok is true only when OK stored
  // both choices.
  void ShowForm(bool& ok);
  bool Cancelled() const { return cancelled_; }
  void TranslateForm() override;

 protected:
  void FormLoad() override;
  void FormUnload(bool& cancel) override;

 private:
  void CoupleBoxes();
  void OkClick();
  bool cancelled_ = true;
};

}  // namespace qm
