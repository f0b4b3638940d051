#pragma once

namespace qm {

// Registers the approval workspace's windows (frmQuellmgr, frmFilterMessage, frmDescription,
// frmShowClashOptions, frmApprovalFilter) by name and gives the clash toolbar its host.
void RegisterWorkspaceForms();

}  // namespace qm
