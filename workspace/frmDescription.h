#pragma once
#include <cstdint>

#include "platform/ui/Controls.h"
#include "platform/ui/Form.h"

namespace qm {

// The modal dialog in which the user confirms the description of a status action and sets the
// description options. It returns no text: OK stores the text and the options in section
// "DescrDialog" of the per-user options file, from where SetClashStatus reads them.
class frmDescription : public ui::Form {
  Q_OBJECT

 public:
  frmDescription();

  ui::UniCaption UniCaption1;
  ui::UniText txtDescription;
  ui::UniCheck chkAddUserID;
  ui::UniCheck chkDoNotChangeDescr;
  ui::UniCheck chkDoNotOverwriteDescr;
  ui::UniCheck chkNeverShow;
  ui::UniButton cmdOK;
  ui::UniButton cmdCancel;
  ui::Line Line1;

  // Fills the dialog for the action (0 description, 1 approve real, 2 approve false, 3 unapprove)
  // and shows it modally; true only when OK stored the text and the options.
  bool ShowForm(int32_t actionCode);
  void TranslateForm() override;

  // The state of the last show; it outlives the window.
  int32_t ActionCode() const { return actionCode_; }
  bool Cancelled() const { return cancelled_; }

 protected:
  void FormLoad() override;
  void FormUnload(bool& cancel) override;
  void changeEvent(QEvent* e) override;

 private:
  void DescriptionChange();
  void DoNotChangeClick();
  void OkClick();
  void SelectText();
  int32_t actionCode_ = 0;
  bool cancelled_ = true;
  bool inChange_ = false;
};

}  // namespace qm
