#pragma once

#include "platform/ui/Controls.h"
#include "review/modDRVWizard.h"

namespace qm {

// The wizard's scheme page for a new configuration: with or without label files.
class frmDRVWizard2 : public DRVWizardPage {
  Q_OBJECT

 public:
  frmDRVWizard2();

  ui::UniCaption UniCaption1;
  ui::UniFrame UniFrame1;
  ui::UniOption optComplete;
  ui::UniLabel Label2;
  ui::UniOption optExpress;
  ui::UniLabel Label1;
  ui::UniButton cmdBack;
  ui::UniButton cmdNext;
  ui::UniButton cmdCancel;

  void TranslateForm() override;

 protected:
  void FormLoad() override;
  void Activate() override;
};

}  // namespace qm
