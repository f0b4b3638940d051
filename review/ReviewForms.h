#pragma once

namespace qm {

// Registers the review configuration's windows (the wizard pages frmDRVWizard0 to 4, frmDVCS) by name.
void RegisterReviewForms();

}  // namespace qm
