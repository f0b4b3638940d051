#include "review/frmDRVWizard0.h"

#include "core/AppState.h"
#include "core/FileOperations.h"
#include "core/INIFileModule.h"
#include "core/Options.h"
#include "localisation/FormTranslation.h"
#include "localisation/MessageModule.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Text.h"

namespace qm {

frmDRVWizard0::frmDRVWizard0()
    : ui::Form("frmDRVWizard0"),
      UniCaption1(*this, "UniCaption1"),
      UniLabel1(*this, "UniLabel1"),
      txtDRIFile(*this, "txtDRIFile"),
      cmdSelectFile(*this, "cmdSelectFile"),
      cmdOK(*this, "cmdOK"),
      cmdCancel(*this, "cmdCancel"),
      Dialog(*this, "Dialog") {
  SetBorderStyle(ui::kBorderFixedDialog);
  Move(0, 0, 7200, 2400);
  UniCaption1.Move(0, 0, 7200, 330);
  UniLabel1.Move(240, 480, 6720, 300);
  UniLabel1.SetCaption("Select a SmartPlant Review interface file");
  txtDRIFile.Move(240, 840, 5400, 330);
  cmdSelectFile.Move(5760, 810, 1200, 390);
  cmdSelectFile.SetCaption("Browse...");
  cmdOK.Move(4200, 1560, 1320, 420);
  cmdOK.SetCaption("OK");
  cmdOK.SetDefault(true);
  cmdCancel.Move(5640, 1560, 1320, 420);
  cmdCancel.SetCaption("Cancel");
  cmdCancel.SetCancel(true);
  connect(&cmdSelectFile, &QPushButton::clicked, this, [this] { SelectFileClick(); });
  connect(&cmdOK, &QPushButton::clicked, this, [this] { OkClick(); });
  connect(&cmdCancel, &QPushButton::clicked, this, [this] {
    try {
      Unload();
    } catch (...) {}
  });
}

void frmDRVWizard0::TranslateForm() { TranslateFormA(*this); }

void frmDRVWizard0::FormLoad() {
  try {
    std::string title = "Design Review Configuration Wizard [Step 1]";
    title = FormatMessageText(title, true, true);
    UniCaption1.SetCaption(title);
    SetCaption(title);
    TranslateForm();
    txtDRIFile.SetText(GetDRIFile());
  } catch (...) {
    ShowMessage(CurrentError(), 48);
  }
}

void frmDRVWizard0::SelectFileClick() {
  try {
    Dialog.DialogTitle = UniLabel1.Caption();
    Dialog.Filter = "SmartPlant Review files (*.dri;*.vue)|*.dri;*.vue|All files (*.*)|*.*";
    Dialog.FilterIndex = 1;
    Dialog.FileName = std::string(TrimSpaces(txtDRIFile.Text()));
    Dialog.Flags = ui::kOfnFileMustExist | ui::kOfnPathMustExist | ui::kOfnHideReadOnly;
    Dialog.CancelError = false;
    if (Dialog.ShowOpen()) txtDRIFile.SetText(Dialog.FileName);
  } catch (...) {
    ShowMessage(CurrentError(), 48);
  }
}

void frmDRVWizard0::OkClick() {
  try {
    const std::string file = GetUserIniFile();
    if (IsFileReadOnly(file)) throw OwnError(kAppTitle, "File '%0%': write permission denied", {file});
    const std::string dri(TrimSpaces(txtDRIFile.Text()));
    if (dri.empty() || !IsFileExists(dri, kExistsFile)) throw OwnError(kAppTitle, "File '%0%' not exists", {dri});
    WriteIniValue(file, "Options" + GetCurrentProjectNo(), "DRIFile", dri);
    Unload();
  } catch (...) {
    ShowMessage(CurrentError(), 48);
  }
}

}  // namespace qm
