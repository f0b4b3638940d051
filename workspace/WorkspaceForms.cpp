/*
 * Ties the name of each workspace window to a function that creates it, so other code can find the
 * window through the form registry; the strings must match the lookups, such as that of
 * "frmShowClashOptions" in PrepareShowClash.
 */
#include "workspace/WorkspaceForms.h"

#include "platform/ui/FormRegistry.h"
#include "workspace/ShowClash.h"
#include "workspace/frmApprovalFilter.h"
#include "workspace/frmDescription.h"
#include "workspace/frmFilterMessage.h"
#include "workspace/frmQuellmgr.h"
#include "workspace/frmShowClashOptions.h"

namespace qm {

void RegisterWorkspaceForms() {
  ui::RegisterForm("frmApprovalFilter", [] { return std::make_unique<frmApprovalFilter>(); });
  ui::RegisterForm("frmDescription", [] { return std::make_unique<frmDescription>(); });
  ui::RegisterForm("frmFilterMessage", [] { return std::make_unique<frmFilterMessage>(); });
  ui::RegisterForm("frmQuellmgr", [] { return std::make_unique<frmQuellmgr>(); });
  ui::RegisterForm("frmShowClashOptions", [] { return std::make_unique<frmShowClashOptions>(); });
  InstallClashToolBarHost();
}

}  // namespace qm
