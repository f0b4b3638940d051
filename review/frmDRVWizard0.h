#pragma once

#include "platform/ui/Controls.h"
#include "review/modDRVWizard.h"

namespace qm {

// The first page of the Design Review configuration wizard: a new or an existing configuration.
// Callers show it modally; it returns when the whole wizard has closed.
class frmDRVWizard0 : public DRVWizardPage {
  Q_OBJECT

 public:
  frmDRVWizard0();

  ui::UniCaption UniCaption1;
  ui::UniLabel UniLabel1;
  ui::UniFrame UniFrame1;
  ui::UniOption optUseExisting;
  ui::UniOption optCreateNew;
  ui::UniButton cmdBack;
  ui::UniButton cmdNext;
  ui::UniButton cmdCancel;

  void TranslateForm() override;

 protected:
  void FormLoad() override;
  void Activate() override;

 private:
  void NextClick();
};

}  // namespace qm
