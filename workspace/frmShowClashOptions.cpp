/*
 * Lets the user pick the program that displays a clash and stores the pick per project in the
 * user's options file. ShowForm presets the controls from the stored options, blocks in a modal
 * Show and reports the result through ok. The shared state is cancelled_: ShowForm sets it before
 * showing, and only OkClick clears it, once its checks have passed. Cancel just unloads the form,
 * so the flag stays set.
 */
#include "workspace/frmShowClashOptions.h"

#include <QEvent>

#include "core/AppState.h"
#include "core/FileOperations.h"
#include "core/INIFileModule.h"
#include "core/Options.h"
#include "core/WindowHelpers.h"
#include "localisation/FormTranslation.h"
#include "localisation/MessageModule.h"
#include "platform/runtime/Error.h"
#include "platform/ui/FormRegistry.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewerPictures.h"
#include "shell/ShellForms.h"

namespace qm {
namespace {

// Looks at the disk on every call, so OkClick can ask again after the wizard has run.
bool DRIFileExists() { return IsFileExists(GetDRIFile(), kExistsFile); }

}  // namespace

frmShowClashOptions::frmShowClashOptions()
    : ui::Form("frmShowClashOptions"),
      UniCaption1(*this, "UniCaption1"),
      Frame1(*this, "Frame1"),
      Option1_0(*this, "Option1", 0, &Frame1),
      Option1_1(*this, "Option1", 1, &Frame1),
      chkNeverShow(*this, "chkNeverShow"),
      cmdOK(*this, "cmdOK"),
      UniButton1(*this, "UniButton1"),
      Picture1(*this, "Picture1", -1, &Frame1),
      Picture2(*this, "Picture2", -1, &Frame1) {
  SetBorderStyle(ui::kBorderFixedDialog);
  Move(0, 0, 4800, 3000);
  UniCaption1.Move(0, 0, 4800, 330);
  UniCaption1.SetCaption("Show clash options");
  Frame1.Move(120, 420, 4560, 1320);
  Frame1.SetCaption("Show clash in");
  Picture1.Move(180, 330, 360, 360);
  // The picture is made to the control's width, so Move has to come first.
  Picture1.setPixmap(ui::ViewerPicture(ui::ViewerPictureKind::MicroStation, Picture1.width()));
  Option1_0.Move(660, 360, 3600, 300);
  Option1_0.SetCaption("MicroStation");
  Picture2.Move(180, 810, 360, 360);
  Picture2.setPixmap(ui::ViewerPicture(ui::ViewerPictureKind::Review, Picture2.width()));
  Option1_1.Move(660, 840, 3600, 300);
  Option1_1.SetCaption("SmartPlant Review");
  chkNeverShow.Move(120, 1860, 4560, 300);
  chkNeverShow.SetCaption("Do not show this window again");
  cmdOK.Move(1920, 2340, 1260, 420);
  cmdOK.SetCaption("OK");
  cmdOK.SetDefault(true);
  UniButton1.Move(3300, 2340, 1260, 420);
  UniButton1.SetCaption("Cancel");
  UniButton1.SetCancel(true);
  Option1_0.installEventFilter(this);
  Option1_1.installEventFilter(this);
  connect(&cmdOK, &QPushButton::clicked, this, [this] { OkClick(); });
  connect(&UniButton1, &QPushButton::clicked, this, [this] {
    // Qt does not support exceptions leaving a slot, so they are stopped here.
    try {
      Unload();
    } catch (...) {}
  });
}

void frmShowClashOptions::TranslateForm() { TranslateFormA(*this); }

// A double-click on an option chooses it and acts as OK.
bool frmShowClashOptions::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonDblClick && (watched == &Option1_0 || watched == &Option1_1)) {
    // The cast is sound because watched was just matched against the two option members.
    auto* option = static_cast<ui::UniOption*>(watched);
    if (option->isEnabled()) {
      option->SetValue(true);
      OkClick();
    }
    // The event is consumed even when the option is disabled, so the button never handles it.
    return true;
  }
  return ui::Form::eventFilter(watched, event);
}

void frmShowClashOptions::ShowForm(bool& ok) {
  ok = false;
  const int pointer = ui::Screen::MousePointer();
  try {
    ui::Screen::SetMousePointer(ui::kPointerDefault);
    // Set before anything can fail, so an error or a plain close is reported as not ok.
    cancelled_ = true;
    if (!IsLoaded()) Load();
    const bool online = IsProjectSchemaExists();
    // MicroStation is preselected only with a project schema and no stored preference for Review.
    // Without a schema Review is selected whatever was stored, as the other option is then
    // disabled.
    if (online && !GetShowClashesInSPR()) Option1_0.SetValue(true);
    else Option1_1.SetValue(true);
    Option1_0.SetEnabled(online);
    // The check box is the inverse of the stored option: a dialog that is still wanted gives 0,
    // unchecked.
    chkNeverShow.SetValue(GetShowClashDialog() ? 0 : 1);
    Show(true, nullptr);
  } catch (...) {
    ShowMessage(CurrentError(), 48);
    cancelled_ = true;
  }
  // Placed after the catch, so the pointer is restored on success and on failure.
  ui::Screen::SetMousePointer(pointer);
  ok = !cancelled_;
}

void frmShowClashOptions::FormLoad() {
  try {
    SetDialogTitle(*this, UniCaption1, "Select clash viewer");
    RestoreFormPosition(*this);
    TranslateForm();
  } catch (...) {
    ShowMessage(CurrentError(), 48);
  }
}

void frmShowClashOptions::FormUnload(bool& cancel) {
  (void)cancel;
  try {
    SaveFormPosition(*this);
  } catch (...) {}
}

void frmShowClashOptions::OkClick() {
  try {
    const std::string file = GetUserIniFile();
    // Checked before the wizard or any write. The throw ends in the handler below, which shows the
    // message and leaves the dialog open.
    if (IsFileReadOnly(file)) throw OwnError(kAppTitle, "File '%0%': write permission denied", {file});
    const bool spr = Option1_1.Value();
    // Only Review needs the configuration file, and not when sessions are generated automatically.
    if (spr && !DRIFileExists() && !GetAutoGenerateSPRSession()) {
      const int answer = ShowMessage(
          MessageTemplate("Design Review configuration file not defined or not found.%0%Configure Design Review "
                          "session now?",
                          {"\r\n"}),
          36);
      if (answer != 6) return;
      ui::FormObject("frmDRVWizard0").Show(true, nullptr);
      // The wizard can end without producing the file, in which case the user returns to the open
      // dialog and nothing is stored.
      if (!DRIFileExists()) return;
    }
    cancelled_ = false;
    // The project number is appended without a separator, so project 12 uses section "Options12"
    // and keeps its own settings.
    const std::string section = "Options" + GetCurrentProjectNo();
    WriteIniValue(file, section, "ShowClashesInSPR", spr ? "1" : "0");
    // Inverted again to match ShowForm: a checked box, value 1, is stored as "0".
    WriteIniValue(file, section, "ShowClashDialog", chkNeverShow.Value() == 1 ? "0" : "1");
    Unload();
  } catch (...) {
    ShowMessage(CurrentError(), 48);
  }
}

}  // namespace qm
