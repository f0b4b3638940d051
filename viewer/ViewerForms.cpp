#include "viewer/ViewerForms.h"

#include "platform/ui/FormRegistry.h"
#include "viewer/frmClashToolBar.h"

namespace qm {

void RegisterViewerForms() {
  ui::RegisterForm("frmClashToolBar", [] { return std::make_unique<frmClashToolBar>(); });
}

}  // namespace qm
