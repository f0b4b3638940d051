#include "review/ReviewForms.h"

#include "platform/ui/FormRegistry.h"
#include "review/frmDRVWizard0.h"
#include "review/frmDVCS.h"

namespace qm {

void RegisterReviewForms() {
  ui::RegisterForm("frmDRVWizard0", [] { return std::make_unique<frmDRVWizard0>(); });
  ui::RegisterForm("frmDVCS", [] { return std::make_unique<frmDVCS>(); });
}

}  // namespace qm
