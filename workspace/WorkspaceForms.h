#pragma once

namespace qm {

// Registers the approval workspace's windows (frmQuellmgr, frmFilterMessage, frmApprovalFilter) by name.
void RegisterWorkspaceForms();

}  // namespace qm
