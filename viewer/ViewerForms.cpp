/*
 * Ties each form name to a factory, so registering builds no window; one is constructed when its
 * factory runs.
 */
#include "viewer/ViewerForms.h"

#include "platform/ui/FormRegistry.h"
#include "viewer/frmClashToolBar.h"
#include "viewer/frmViewControl.h"

namespace qm {

void RegisterViewerForms() {
  ui::RegisterForm("frmClashToolBar", [] { return std::make_unique<frmClashToolBar>(); });
  ui::RegisterForm("frmViewControl", [] { return std::make_unique<frmViewControl>(); });
}

}  // namespace qm
