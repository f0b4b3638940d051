#pragma once

namespace qm {

// Registers the approval workspace's windows (frmQuellmgr, frmFilterMessage, frmDescription) by name.
void RegisterWorkspaceForms();

}  // namespace qm
