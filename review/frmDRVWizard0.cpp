/*
 * Asks at the start of the wizard whether to use an existing Design Review configuration or make a
 * new one. Loading preselects an answer by whether a project schema exists, and Next passes
 * control to the scheme page or straight to the path page. Next only hides this page, because
 * pages 1 and 3 read its option buttons later.
 */
#include "review/frmDRVWizard0.h"

#include "core/Options.h"
#include "localisation/FormTranslation.h"
#include "localisation/MessageModule.h"
#include "platform/runtime/Error.h"
#include "platform/ui/FormRegistry.h"

namespace qm {

frmDRVWizard0::frmDRVWizard0()
    : DRVWizardPage("frmDRVWizard0"),
      UniCaption1(*this, "UniCaption1"),
      UniLabel1(*this, "UniLabel1"),
      UniFrame1(*this, "UniFrame1"),
      optUseExisting(*this, "optUseExisting", -1, &UniFrame1),
      optCreateNew(*this, "optCreateNew", -1, &UniFrame1),
      cmdBack(*this, "cmdBack"),
      cmdNext(*this, "cmdNext"),
      cmdCancel(*this, "cmdCancel") {
  SetBorderStyle(ui::kBorderFixedDialog);
  Move(0, 0, 7200, 3960);
  UniCaption1.Move(0, 0, 7200, 330);
  UniLabel1.Move(240, 480, 6720, 600);
  UniLabel1.SetCaption(
      "Welcome to the Design Review session wizard\r\nThis wizard helps you with the configuration of Design "
      "Review sessions");
  UniFrame1.Move(240, 1200, 6720, 1500);
  UniFrame1.SetCaption("What do you want to do?");
  optUseExisting.Move(240, 420, 6240, 330);
  optUseExisting.SetCaption("I want to use an existing Design Review session");
  optCreateNew.Move(240, 900, 6240, 330);
  optCreateNew.SetCaption("I want to create a new Design Review session");
  SetUpButtons(&cmdBack, cmdNext, "Next >", &cmdCancel);
  connect(&cmdNext, &QPushButton::clicked, this, [this] { NextClick(); });
}

void frmDRVWizard0::TranslateForm() { TranslateFormA(*this); }

void frmDRVWizard0::FormLoad() {
  try {
    SetTitle(UniCaption1, "Design Review Configuration Wizard [Step 1]");
    TranslateForm();
    // A new configuration can be chosen only while the project schema exists. Either branch sets
    // one of the two options, so Next always has an answer to go by.
    if (IsProjectSchemaExists()) {
      optCreateNew.setEnabled(true);
      optCreateNew.SetValue(true);
    } else {
      optCreateNew.setEnabled(false);
      optUseExisting.SetValue(true);
    }
  } catch (...) {
    ShowMessage(CurrentError(), 48);
  }
}

void frmDRVWizard0::Activate() { cmdBack.SetVisible(false); }

// HandOver returns only after the next page has closed, so code added behind it would run at the
// end of the wizard.
void frmDRVWizard0::NextClick() { HandOver(ui::FormObject(optCreateNew.Value() ? "frmDRVWizard2" : "frmDRVWizard1")); }

}  // namespace qm
