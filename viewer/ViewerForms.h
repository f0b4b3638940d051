#pragma once

namespace qm {

// Registers the clash viewer's windows (frmClashToolBar) by name.
void RegisterViewerForms();

}  // namespace qm
