/*
 * Runs a status change in a fixed sequence: optional dialog, comment mode, stored description,
 * store update, modified mark. The dialog passes its text on through the stored options, so the
 * description must not be fetched earlier.
 */
#include "workspace/ClashStatus.h"

#include "clashstore/StatusUpdate.h"
#include "clashstore/OpenProject.h"
#include "core/Options.h"
#include "platform/runtime/Error.h"
#include "platform/ui/FormRegistry.h"
#include "workspace/frmDescription.h"

namespace qm {

// With "ChangeClashDescr" off, action 1 gives 0, while action 0 still gives 1 or 2.
int32_t CommentModeOf(int32_t actionCode) {
  if (actionCode != 0 && !GetChangeClashDescr()) return 0;
  return GetOverwriteClashDescr() ? 1 : 2;
}

bool SetClashStatus(const std::string& filter, int32_t actionCode, int32_t& updatedCount, bool allowDialog,
                    bool showMessage) {
  try {
    bool cancelled = false;
    if (allowDialog && (GetShowDescrDialog() || actionCode == 0))
      cancelled = !ui::FormObjectAs<frmDescription>("frmDescription").ShowForm(actionCode);
    if (!cancelled) {
      const int32_t mode = CommentModeOf(actionCode);
      // Read after the dialog stored its values.
      const std::string description = GetDefaultDescription(actionCode, true);
      SetClashStatusA(filter, description, actionCode, mode, updatedCount);
      if (updatedCount > 0) SetClashDataModified(true);
      else if (showMessage) throw OwnError(kAppTitle, "No clashes updated");
    }
    // True does not mean that rows changed: without showMessage, an update of no row also ends
    // here.
    return !cancelled;
  } catch (...) {
    updatedCount = 0;
    throw CurrentError().Rethrown("SetClashStatus");
  }
}

}  // namespace qm
