#include "workspace/WorkspaceForms.h"

#include "platform/ui/FormRegistry.h"
#include "workspace/frmDescription.h"
#include "workspace/frmFilterMessage.h"
#include "workspace/frmQuellmgr.h"

namespace qm {

void RegisterWorkspaceForms() {
  ui::RegisterForm("frmDescription", [] { return std::make_unique<frmDescription>(); });
  ui::RegisterForm("frmFilterMessage", [] { return std::make_unique<frmFilterMessage>(); });
  ui::RegisterForm("frmQuellmgr", [] { return std::make_unique<frmQuellmgr>(); });
}

}  // namespace qm
