#pragma once

#include "platform/ui/Controls.h"
#include "review/modDRVWizard.h"

namespace qm {

// The wizard's last page: "Close" stores the chosen control file.
class frmDRVWizard4 : public DRVWizardPage {
  Q_OBJECT

 public:
  frmDRVWizard4();

  ui::UniCaption UniCaption1;
  ui::UniLabel Label3;
  ui::UniButton cmdNext;

  void TranslateForm() override;

 protected:
  void FormLoad() override { TranslateForm(); }
  void Activate() override;
};

}  // namespace qm
