#pragma once

#include "platform/ui/CommonDialog.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Timer.h"
#include "review/modDRVWizard.h"

namespace qm {

// The wizard's path page: the control file, proposed when the box is blank, browsed for and
// checked before the wizard goes on.
class frmDRVWizard1 : public DRVWizardPage {
  Q_OBJECT

 public:
  frmDRVWizard1();

  ui::UniCaption UniCaption1;
  ui::UniLabel Label3;
  ui::UniText txtDRIFile;
  ui::UniButton cmdSelectFile;
  ui::UniButton cmdBack;
  ui::UniButton cmdNext;
  ui::UniButton cmdCancel;
  ui::Timer Timer1;
  ui::CommonDialog Dialog;

  void TranslateForm() override;

 protected:
  void FormLoad() override;
  void Activate() override;

 private:
  void TimerTick();
  void SelectFileClick();
  void NextClick();
};

}  // namespace qm
