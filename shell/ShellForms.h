#pragma once

namespace qm {

// Registers the shell's windows (frmSplash, frmEnd, frmAbout, frmUniTip) by name.
void RegisterShellForms();

}  // namespace qm
