#pragma once

namespace qm {

// Registers the shell's windows (frmSplash, frmEnd) by name.
void RegisterShellForms();

}  // namespace qm
