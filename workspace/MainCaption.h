#pragma once

#include "platform/ui/Form.h"

namespace qm {

// Writes the title of a main window (frmQuellmgr, frmCheck) into its caption bar UniCaption1:
// product, batch run, module, offline and read-only marks, saved project database, and with
// withProject " - " and the project number. Raises when the window has no UniCaption1.
void SetMainCaption(ui::Form& frm, bool withProject, bool checkModule);

}  // namespace qm
