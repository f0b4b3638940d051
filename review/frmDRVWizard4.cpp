/*
 * Ends the wizard by writing the control file path to the user's options. The path is read from
 * page 1, which is hidden but still loaded, and unloading this page then takes the other wizard
 * pages with it. Leaving the page in another way stores nothing.
 */
#include "review/frmDRVWizard4.h"

#include "localisation/FormTranslation.h"
#include "localisation/MessageModule.h"
#include "platform/runtime/Error.h"
#include "platform/ui/FormRegistry.h"
#include "review/frmDRVWizard1.h"

namespace qm {

frmDRVWizard4::frmDRVWizard4()
    : DRVWizardPage("frmDRVWizard4"),
      UniCaption1(*this, "UniCaption1"),
      Label3(*this, "Label3"),
      cmdNext(*this, "cmdNext") {
  SetBorderStyle(ui::kBorderFixedDialog);
  Move(0, 0, 7200, 3960);
  UniCaption1.Move(0, 0, 7200, 330);
  Label3.Move(240, 600, 6720, 330);
  Label3.SetCaption("The Design Review configuration is now finished.");
  // Without a Cancel button, SetUpButtons puts Close in the rightmost place.
  SetUpButtons(nullptr, cmdNext, "Close", nullptr);
  // Only this button stores the choice; a refused write keeps the page open.
  connect(&cmdNext, &QPushButton::clicked, this, [this] {
    try {
      StoreDRIFile(ui::FormObjectAs<frmDRVWizard1>("frmDRVWizard1").txtDRIFile.Text());
      Unload();
    } catch (...) {
      ShowMessage(CurrentError(), 48);
    }
  });
}

void frmDRVWizard4::TranslateForm() { TranslateFormA(*this); }

void frmDRVWizard4::Activate() { SetTitle(UniCaption1, "Design Review Configuration Wizard"); }

}  // namespace qm
