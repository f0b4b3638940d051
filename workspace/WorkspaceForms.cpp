#include "workspace/WorkspaceForms.h"

#include "platform/ui/FormRegistry.h"
#include "workspace/frmQuellmgr.h"

namespace qm {

void RegisterWorkspaceForms() {
  ui::RegisterForm("frmQuellmgr", [] { return std::make_unique<frmQuellmgr>(); });
}

}  // namespace qm
