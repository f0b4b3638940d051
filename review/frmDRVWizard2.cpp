/*
 * Lets the user choose between a complete and an express configuration for a new session. Nothing
 * is stored here: Next leads to the path page whichever option is set, and page 3 later reads
 * optComplete to decide on the DRV files and the weld graphics box. This page must therefore stay
 * loaded until the build has read it.
 */
#include "review/frmDRVWizard2.h"

#include "localisation/FormTranslation.h"
#include "platform/ui/FormRegistry.h"

namespace qm {

frmDRVWizard2::frmDRVWizard2()
    : DRVWizardPage("frmDRVWizard2"),
      UniCaption1(*this, "UniCaption1"),
      UniFrame1(*this, "UniFrame1"),
      optComplete(*this, "optComplete", -1, &UniFrame1),
      Label2(*this, "Label2", -1, &UniFrame1),
      optExpress(*this, "optExpress", -1, &UniFrame1),
      Label1(*this, "Label1", -1, &UniFrame1),
      cmdBack(*this, "cmdBack"),
      cmdNext(*this, "cmdNext"),
      cmdCancel(*this, "cmdCancel") {
  SetBorderStyle(ui::kBorderFixedDialog);
  Move(0, 0, 7200, 3960);
  UniCaption1.Move(0, 0, 7200, 330);
  UniFrame1.Move(240, 480, 6720, 2220);
  UniFrame1.SetCaption("Select a configuration scheme and click Next to continue");
  optComplete.Move(240, 360, 6240, 330);
  optComplete.SetCaption("Complete configuration");
  Label2.Move(600, 690, 5940, 480);
  Label2.setWordWrap(true);
  Label2.SetCaption("Complete Design Review session WITH database information (DRV files). (slower)");
  optExpress.Move(240, 1260, 6240, 330);
  optExpress.SetCaption("Express configuration");
  Label1.Move(600, 1590, 5940, 480);
  Label1.setWordWrap(true);
  Label1.SetCaption("Quick creation of Design Review session WITHOUT any database information (DRV files). (faster)");
  SetUpButtons(&cmdBack, cmdNext, "Next >", &cmdCancel);
  // Needs no check before going on, as FormLoad has already set one of the two options.
  connect(&cmdNext, &QPushButton::clicked, this, [this] { HandOver(ui::FormObject("frmDRVWizard1")); });
}

void frmDRVWizard2::TranslateForm() { TranslateFormA(*this); }

void frmDRVWizard2::FormLoad() {
  SetTitle(UniCaption1, "Design Review Configuration Wizard [Step 2]");
  // Set at each load, so that a choice of Complete does not carry over into a page loaded again.
  optExpress.SetValue(true);
  TranslateForm();
}

void frmDRVWizard2::Activate() { cmdBack.SetVisible(false); }

}  // namespace qm
