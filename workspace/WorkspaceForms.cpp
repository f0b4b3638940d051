#include "workspace/WorkspaceForms.h"

#include "platform/ui/FormRegistry.h"
#include "pds/frmSelectProject.h"
#include "workspace/frmFilterMessage.h"
#include "workspace/frmSaveChanges.h"
#include "workspace/frmQuellmgr.h"

namespace qm {

void RegisterWorkspaceForms() {
  ui::RegisterForm("frmFilterMessage", [] { return std::make_unique<frmFilterMessage>(); });
  ui::RegisterForm("frmQuellmgr", [] { return std::make_unique<frmQuellmgr>(); });
  ui::RegisterForm("frmSaveChanges", [] { return std::make_unique<frmSaveChanges>(); });
  ui::RegisterForm("frmSelectProject", [] { return std::make_unique<frmSelectProject>(); });
}

}  // namespace qm
