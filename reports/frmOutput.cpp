#include "reports/frmOutput.h"

#include "core/WindowHelpers.h"
#include "localisation/FormTranslation.h"
#include "localisation/MessageModule.h"
#include "platform/runtime/Error.h"
#include "platform/ui/FormRegistry.h"
#include "shell/ShellForms.h"

namespace qm {

frmOutput::frmOutput()
    : ui::Form("frmOutput"),
      UniCaption1(*this, "UniCaption1"),
      lblMessage(*this, "lblMessage"),
      cmdClose(*this, "cmdClose") {
  SetBorderStyle(ui::kBorderFixedDialog);
  Move(0, 0, 5400, 2100);
  UniCaption1.Move(0, 0, 5400, 330);
  UniCaption1.SetCaption("Report");
  lblMessage.Move(240, 480, 4920, 660);
  lblMessage.setWordWrap(true);
  lblMessage.SetCaption("The report writers are not available in this version.");
  cmdClose.Move(3840, 1380, 1320, 420);
  cmdClose.SetCaption("Close");
  cmdClose.SetDefault(true);
  cmdClose.SetCancel(true);
  connect(&cmdClose, &QPushButton::clicked, this, [this] {
    try {
      Unload();
    } catch (...) {}
  });
}

void frmOutput::TranslateForm() { TranslateFormA(*this); }

void frmOutput::FormLoad() {
  try {
    SetDialogTitle(*this, UniCaption1, "Report");
    TranslateForm();
    RestoreFormPosition(*this);
  } catch (...) {
    ShowMessage(CurrentError(), 48);
  }
}

void frmOutput::FormUnload(bool& cancel) {
  (void)cancel;
  try {
    SaveFormPosition(*this);
  } catch (...) {}
}

void RegisterReportForms() {
  ui::RegisterForm("frmOutput", [] { return std::make_unique<frmOutput>(); });
}

}  // namespace qm
