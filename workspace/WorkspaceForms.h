#pragma once

namespace qm {

// Registers the approval workspace's windows (frmQuellmgr) by name.
void RegisterWorkspaceForms();

}  // namespace qm
