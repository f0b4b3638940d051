#include "shell/ShellForms.h"

#include "platform/ui/FormRegistry.h"
#include "shell/frmEnd.h"
#include "shell/frmSplash.h"

namespace qm {

void RegisterShellForms() {
  ui::RegisterForm("frmSplash", [] { return std::make_unique<frmSplash>(); });
  ui::RegisterForm("frmEnd", [] { return std::make_unique<frmEnd>(); });
}

}  // namespace qm
