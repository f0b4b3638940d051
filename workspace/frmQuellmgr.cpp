#include "workspace/frmQuellmgr.h"

#include "localisation/FormTranslation.h"
#include "localisation/MessageModule.h"
#include "platform/runtime/Error.h"
#include "platform/ui/FormRegistry.h"
#include "shell/frmEnd.h"
#include "workspace/MainCaption.h"

namespace qm {

frmQuellmgr::frmQuellmgr() : ui::Form("frmQuellmgr"), UniCaption1(*this, "UniCaption1"), lstLog(*this, "lstLog") {
  Move(0, 0, 12000, 9000);
  lstLog.SetToolTipText("Click here to open LOG file");
}

void frmQuellmgr::TranslateForm() { TranslateFormA(*this); }

void frmQuellmgr::resizeEvent(QResizeEvent* e) {
  ui::Form::resizeEvent(e);
  const double captionHeight = 330, logHeight = 1200;
  UniCaption1.Move(0, 0, Width(), captionHeight);
  lstLog.Move(0, Height() - logHeight, Width(), logHeight);
}

void frmQuellmgr::FormLoad() {
  try {
    SetMainCaption(*this, false, false);
    WriteStatus("Starting " + UniCaption1.Caption() + " ...");
  } catch (...) {
    ShowMessage(CurrentError(), 48);
  }
}

void frmQuellmgr::FormUnload(bool& cancel) {
  (void)cancel;
  try {
    if (Tag() == "Check")
      ui::FormObject("frmCheck").Show(false);
    else
      LoadShutdownForm();
  } catch (...) {
    ShowMessage(CurrentError(), 48);
  }
}

}  // namespace qm
