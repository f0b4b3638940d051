#pragma once
#include <cstdint>
#include <string>

namespace qm::ui {
class Form;
}

namespace qm {

// The display text of a permission (0 .. 10), translated when asked; "" for any other number.
std::string GetPermissionName(int16_t permissionNo, bool translate);

// Enables the menu items and buttons of frmQuellmgr, frmClashToolBar and frmCheck that the current
// user's permissions and the open project allow, and disables the others; readOnly: the open project
// was opened read-only (IsReadOnlyMode of clashstore/OpenProject.h). A control the window lacks is
// skipped; a condition that cannot be evaluated disables its control. Never raises.
void ApplyMyPermissions(ui::Form& frm, bool readOnly);

}  // namespace qm
