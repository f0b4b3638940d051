/*
 * Gets the path of the control file and has it checked before the wizard moves on. Showing the
 * page starts a one-shot timer that proposes a path; the user may type or browse for another, and
 * Next passes the text to CheckDRIFile. These steps ask page 0 whether an existing configuration
 * is used, so that page must stay loaded. The accepted path stays in txtDRIFile, where page 3
 * reads it for the build and page 4 for storing.
 */
#include "review/frmDRVWizard1.h"

#include <QApplication>
#include <QStyle>

#include "core/AppState.h"
#include "core/Globals.h"
#include "core/Options.h"
#include "localisation/ControlLocking.h"
#include "localisation/FormTranslation.h"
#include "localisation/MessageModule.h"
#include "pds/PDSProjectModule.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Text.h"
#include "platform/ui/FormRegistry.h"
#include "platform/ui/Screen.h"
#include "review/frmDRVWizard0.h"

namespace qm {

namespace {

bool UsingExisting() { return ui::FormObjectAs<frmDRVWizard0>("frmDRVWizard0").optUseExisting.Value(); }

}  // namespace

frmDRVWizard1::frmDRVWizard1()
    : DRVWizardPage("frmDRVWizard1"),
      UniCaption1(*this, "UniCaption1"),
      Label3(*this, "Label3"),
      txtDRIFile(*this, "txtDRIFile"),
      cmdSelectFile(*this, "cmdSelectFile"),
      cmdBack(*this, "cmdBack"),
      cmdNext(*this, "cmdNext"),
      cmdCancel(*this, "cmdCancel"),
      Timer1(*this, "Timer1"),
      Dialog(*this, "Dialog") {
  SetBorderStyle(ui::kBorderFixedDialog);
  Move(0, 0, 7200, 3960);
  UniCaption1.Move(0, 0, 7200, 330);
  Label3.Move(240, 600, 6720, 330);
  Label3.SetCaption("Select a SmartPlant Review interface file and click Next to continue");
  txtDRIFile.Move(240, 1080, 5160, 345);
  cmdSelectFile.Move(5520, 1050, 1440, 405);
  cmdSelectFile.SetCaption("Browse...");
  cmdSelectFile.setIcon(QApplication::style()->standardIcon(QStyle::SP_DirOpenIcon));
  SetUpButtons(&cmdBack, cmdNext, "Next >", &cmdCancel);
  Timer1.SetInterval(0);
  Timer1.OnTimer = [this] { TimerTick(); };
  connect(&cmdSelectFile, &QPushButton::clicked, this, [this] { SelectFileClick(); });
  connect(&cmdNext, &QPushButton::clicked, this, [this] { NextClick(); });
}

void frmDRVWizard1::TranslateForm() { TranslateFormA(*this); }

// A page loaded again starts from its design state.
void frmDRVWizard1::FormLoad() {
  txtDRIFile.SetText("");
  TranslateForm();
}

void frmDRVWizard1::Activate() {
  cmdBack.SetVisible(false);
  // An existing configuration comes here straight from page 0, as step 2; a new one has passed the
  // scheme page as well, as step 3.
  SetTitle(UniCaption1, UsingExisting() ? "Design Review Configuration Wizard [Step 2]"
                                        : "Design Review Configuration Wizard [Step 3]");
  Timer1.SetInterval(1);
}

void frmDRVWizard1::TimerTick() {
  // Stopped first, so that the tick runs once per showing and cannot start again while the lookup
  // is busy.
  Timer1.SetInterval(0);
  const std::string lock = LockFormControls({&cmdCancel});
  try {
    // Activate runs at every showing, so only a blank box is filled; a path already typed or
    // browsed for is kept.
    if (IsBlank(txtDRIFile.Text())) {
      // A new configuration gets a path built from the project directory, with gSysTempDir as the
      // fallback folder. An existing one gets the path read through the user's options file.
      if (!UsingExisting()) {
        std::string networkAddress, pathName, fileSpec;
        const std::string project = GetCurrentProjectNo();
        const std::string directory = GetProjectDirectory(project, networkAddress, pathName, fileSpec);
        txtDRIFile.SetText(DefaultDRIFile(directory, project, gSysTempDir));
      } else {
        txtDRIFile.SetText(GetDRIFile(GetUserIniFile()));
      }
    }
  } catch (...) {
    ShowMessage(CurrentError(), 48);
  }
  UnlockFormControls(lock, {&cmdCancel});
}

void frmDRVWizard1::SelectFileClick() {
  try {
    const std::string text = txtDRIFile.Text();
    // With an empty box InitDir is left as it was.
    if (!text.empty()) Dialog.InitDir = DRIFileFolder(text);
    Dialog.FileName = "";
    bool chosen = false;
    // An existing file is picked in an open dialog that insists on the file being there. A new one
    // may not exist yet, so it is named in a save dialog that demands only the folder and offers
    // just .dri.
    if (UsingExisting()) {
      Dialog.Filter = "SmartPlant Review interface files (*.dri;*.vue)|*.dri;*.vue";
      Dialog.Flags = ui::kOfnExplorer | ui::kOfnFileMustExist | ui::kOfnPathMustExist | ui::kOfnOverwritePrompt;
      chosen = Dialog.ShowOpen();
    } else {
      Dialog.Filter = "SmartPlant Review interface file (*.dri)|*.dri";
      Dialog.Flags = ui::kOfnExplorer | ui::kOfnPathMustExist | ui::kOfnOverwritePrompt;
      chosen = Dialog.ShowSave();
    }
    if (chosen && !Dialog.FileName.empty()) txtDRIFile.SetText(Dialog.FileName);
  } catch (...) {
    ShowMessage(CurrentError(), 48);
  }
}

void frmDRVWizard1::NextClick() {
  try {
    const bool existing = UsingExisting();
    // Throws when the path is refused, so the page stays open with its text and the handover is
    // skipped.
    CheckDRIFile(txtDRIFile.Text(), existing);
    HandOver(ui::FormObject(existing ? "frmDRVWizard4" : "frmDRVWizard3"));
    // Reached only when the pages after this one have closed, since HandOver shows them modally.
    ui::Screen::SetMousePointer(ui::kPointerDefault);
  } catch (...) {
    ui::Screen::SetMousePointer(ui::kPointerDefault);
    ShowMessage(CurrentError(), 48);
  }
}

}  // namespace qm
