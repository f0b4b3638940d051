#pragma once

namespace qm {

// Registers the review configuration's windows (frmDRVWizard0, frmDVCS) by name.
void RegisterReviewForms();

}  // namespace qm
