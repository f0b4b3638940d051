/*
 * Ties six window names to functions that construct the matching form. Registering builds no
 * window: a form is created only when its function is run, and each run gives a new object owned
 * by the caller.
 */
#include "review/ReviewForms.h"

#include "platform/ui/FormRegistry.h"
#include "review/frmDRVWizard0.h"
#include "review/frmDRVWizard1.h"
#include "review/frmDRVWizard2.h"
#include "review/frmDRVWizard3.h"
#include "review/frmDRVWizard4.h"
#include "review/frmDVCS.h"

namespace qm {

void RegisterReviewForms() {
  ui::RegisterForm("frmDRVWizard0", [] { return std::make_unique<frmDRVWizard0>(); });
  ui::RegisterForm("frmDRVWizard1", [] { return std::make_unique<frmDRVWizard1>(); });
  ui::RegisterForm("frmDRVWizard2", [] { return std::make_unique<frmDRVWizard2>(); });
  ui::RegisterForm("frmDRVWizard3", [] { return std::make_unique<frmDRVWizard3>(); });
  ui::RegisterForm("frmDRVWizard4", [] { return std::make_unique<frmDRVWizard4>(); });
  ui::RegisterForm("frmDVCS", [] { return std::make_unique<frmDVCS>(); });
}

}  // namespace qm
