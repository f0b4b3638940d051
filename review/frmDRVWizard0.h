#pragma once

#include "platform/ui/CommonDialog.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Form.h"

namespace qm {

// The Design Review configuration wizard, shown modally without owner by whoever needs a review
// control file. In this version it is one page on which the user names an existing control file;
// OK stores it as "DRIFile" in section "Options" + project of the per-user options file, Cancel
// stores nothing.
class frmDRVWizard0 : public ui::Form {
  Q_OBJECT

 public:
  frmDRVWizard0();

  ui::UniCaption UniCaption1;
  ui::UniLabel UniLabel1;
  ui::UniText txtDRIFile;
  ui::UniButton cmdSelectFile;
  ui::UniButton cmdOK;
  ui::UniButton cmdCancel;
  ui::CommonDialog Dialog;

  void TranslateForm() override;

 protected:
  void FormLoad() override;

 private:
  void SelectFileClick();
  void OkClick();
};

}  // namespace qm
