#include "batchcheck/frmCheck.h"

#include "core/Globals.h"
#include "core/LOGModule.h"
#include "localisation/FormTranslation.h"
#include "localisation/MessageModule.h"
#include "platform/runtime/Error.h"
#include "platform/ui/FormRegistry.h"
#include "shell/frmEnd.h"
#include "workspace/MainCaption.h"

namespace qm {

frmCheck::frmCheck()
    : ui::Form("frmCheck"), UniCaption1(*this, "UniCaption1"), lstLog(*this, "lstLog"), Timer1(*this, "Timer1") {
  Move(0, 0, 9000, 6000);
  Timer1.OnTimer = [this] { OnTimer(); };
}

void frmCheck::TranslateForm() { TranslateFormA(*this); }

void frmCheck::resizeEvent(QResizeEvent* e) {
  ui::Form::resizeEvent(e);
  const double captionHeight = 330;
  UniCaption1.Move(0, 0, Width(), captionHeight);
  lstLog.Move(0, captionHeight, Width(), Height() - captionHeight);
}

void frmCheck::FormLoad() {
  try {
    SetMainCaption(*this, false, true);
    // Paint first, then do the work.
    Timer1.SetInterval(1);
  } catch (...) {
    ShowMessage(CurrentError(), 48);
  }
}

void frmCheck::OnTimer() {
  Timer1.SetInterval(0);
  if (!BatchMode) return;
  // Until the check module is built an unattended run has done nothing, and says so.
  const std::string text =
      "The unattended check is not available: the Envelope Builder and Interference Checker module is not built yet";
  try {
    WriteStatus(text);
  } catch (...) {}
  WriteConsoleError(text);
  gProcessExitCode = 1;
  Unload();
}

void frmCheck::FormUnload(bool& cancel) {
  (void)cancel;
  try {
    Timer1.SetInterval(0);
    if (Tag() == "Approve") ui::FormObject("frmQuellmgr").Show(false);
    else LoadShutdownForm();
  } catch (...) {
    ShowMessage(CurrentError(), 48);
  }
}

void RegisterBatchCheckForms() {
  ui::RegisterForm("frmCheck", [] { return std::make_unique<frmCheck>(); });
}

}  // namespace qm
