#include "workspace/WorkspaceForms.h"

#include "core/WindowHelpers.h"
#include "platform/ui/FormRegistry.h"
#include "shell/OptionsModule.h"
#include "pds/frmSelectProject.h"
#include "workspace/frmDescription.h"
#include "workspace/frmFilterMessage.h"
#include "workspace/frmSaveChanges.h"
#include "workspace/frmQuellmgr.h"

namespace qm {

void RegisterWorkspaceForms() {
  ui::RegisterForm("frmDescription", [] { return std::make_unique<frmDescription>(); });
  ui::RegisterForm("frmFilterMessage", [] { return std::make_unique<frmFilterMessage>(); });
  ui::RegisterForm("frmQuellmgr", [] { return std::make_unique<frmQuellmgr>(); });
  ui::RegisterForm("frmSaveChanges", [] { return std::make_unique<frmSaveChanges>(); });
  ui::RegisterForm("frmSelectProject", [] { return std::make_unique<frmSelectProject>(); });
  SetMainWindowSettingsReload([] {
    if (IsFormLoaded("frmQuellmgr")) ui::FormObjectAs<frmQuellmgr>("frmQuellmgr").LoadSetting4INI();
  });
}

}  // namespace qm
