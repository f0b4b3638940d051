#include "shell/ShellForms.h"

#include "platform/ui/FormRegistry.h"
#include "shell/frmAbout.h"
#include "shell/frmEnd.h"
#include "shell/frmSplash.h"
#include "shell/frmUniTip.h"

namespace qm {

void RegisterShellForms() {
  ui::RegisterForm("frmSplash", [] { return std::make_unique<frmSplash>(); });
  ui::RegisterForm("frmEnd", [] { return std::make_unique<frmEnd>(); });
  ui::RegisterForm("frmAbout", [] { return std::make_unique<frmAbout>(); });
  ui::RegisterForm("frmUniTip", [] { return std::make_unique<frmUniTip>(); });
}

}  // namespace qm
