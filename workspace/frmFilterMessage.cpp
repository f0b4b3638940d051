/*
 * Runs the modal prompt that offers automatic filtering to unapproved clashes. ShowForm fills two
 * coupled boxes from the options and waits in a modal Show; OkClick writes both choices to the
 * options file. cancelled_ carries the outcome back, and only a complete OK clears it.
 */
#include "workspace/frmFilterMessage.h"

#include <QSignalBlocker>

#include "core/AppState.h"
#include "core/FileOperations.h"
#include "core/INIFileModule.h"
#include "core/Options.h"
#include "core/WindowHelpers.h"
#include "localisation/FormTranslation.h"
#include "localisation/MessageModule.h"
#include "platform/runtime/Error.h"
#include "platform/ui/Screen.h"
#include "shell/ShellForms.h"

namespace qm {

frmFilterMessage::frmFilterMessage()
    : ui::Form("frmFilterMessage"),
      UniCaption1(*this, "UniCaption1"),
      UniLabel1(*this, "UniLabel1"),
      chkSetFilterAutomaticaly(*this, "chkSetFilterAutomaticaly"),
      chkNeverShow(*this, "chkNeverShow"),
      cmdOK(*this, "cmdOK"),
      cmdCancel(*this, "cmdCancel"),
      Line1(*this, "Line1") {
  SetBorderStyle(ui::kBorderFixedDialog);
  Move(0, 0, 6000, 2900);
  UniCaption1.Move(0, 0, 6000, 330);
  UniCaption1.SetCaption("Dialog Caption");
  UniLabel1.Move(240, 480, 5520, 660);
  UniLabel1.setWordWrap(true);
  UniLabel1.SetCaption("Quellmark can hide the display of approved clashes. To do so, tick the checkbox below");
  chkSetFilterAutomaticaly.Move(240, 1200, 5520, 330);
  chkSetFilterAutomaticaly.SetCaption("Show unapproved clashes only");
  chkNeverShow.Move(240, 1560, 5520, 330);
  chkNeverShow.SetCaption("Do not show this window again");
  Line1.Move(240, 2000, 5520, 15);
  cmdOK.Move(3000, 2160, 1320, 420);
  cmdOK.SetCaption("OK");
  cmdCancel.Move(4440, 2160, 1320, 420);
  cmdCancel.SetCaption("Cancel");
  cmdCancel.SetCancel(true);
  // A change of the value couples the boxes as a click does.
  connect(&chkSetFilterAutomaticaly, &QCheckBox::stateChanged, this, [this] { CoupleBoxes(); });
  connect(&cmdOK, &QPushButton::clicked, this, [this] { OkClick(); });
  connect(&cmdCancel, &QPushButton::clicked, this, [this] {
    try {
      Unload();
    } catch (...) {}
  });
}

void frmFilterMessage::TranslateForm() { TranslateFormA(*this); }

// Without the filter, "do not show again" is ticked and locked; with it, that box is cleared and
// free to choose. Unticking the filter and pressing OK therefore stores "0" for both options.
void frmFilterMessage::CoupleBoxes() {
  const bool on = chkSetFilterAutomaticaly.Value() == 1;
  chkNeverShow.SetValue(on ? 0 : 1);
  chkNeverShow.SetEnabled(on);
}

void frmFilterMessage::ShowForm(bool& ok) {
  ok = false;
  const int pointer = ui::Screen::MousePointer();
  try {
    ui::Screen::SetMousePointer(ui::kPointerDefault);
    cancelled_ = true;
    if (!IsLoaded()) {  // a new load starts from the designed state: both boxes unchecked
      // Keeps CoupleBoxes from running during the reset. The block ends with this scope, so the
      // next SetValue couples the boxes again.
      const QSignalBlocker block(&chkSetFilterAutomaticaly);
      chkSetFilterAutomaticaly.SetValue(0);
      chkNeverShow.SetValue(0);
      chkNeverShow.SetEnabled(true);
    }
    chkSetFilterAutomaticaly.SetValue(GetSetAutoFilter() ? 1 : 0);
    // Must follow the filter box, whose change runs CoupleBoxes and overwrites this one. The
    // stored option has the last word.
    chkNeverShow.SetValue(GetShowFilterDialog() ? 0 : 1);
    Show(true, nullptr);
  } catch (...) {
    ShowMessage(CurrentError(), 48);
    cancelled_ = true;
  }
  ui::Screen::SetMousePointer(pointer);
  ok = !cancelled_;
}

void frmFilterMessage::OkClick() {
  try {
    const std::string file = GetUserIniFile();
    // Tested before either write, so the two options are not stored half.
    if (IsFileReadOnly(file)) throw OwnError("", "File '%0%': write permission denied", {file});
    WriteIniValue(file, "AutoFilter", "SetAutoFilter", chkSetFilterAutomaticaly.Value() == 1 ? "1" : "0");
    // The box is the negation of the option: ticked stores "0", unticked stores "1".
    WriteIniValue(file, "AutoFilter", "ShowFilterDialog", chkNeverShow.Value() == 1 ? "0" : "1");
    // Must come before Unload, which lets the waiting ShowForm go on and read it.
    cancelled_ = false;
    Unload();
  } catch (...) {
    ShowMessage(CurrentError(), 48);
  }
}

void frmFilterMessage::FormLoad() {
  try {
    SetDialogTitle(*this, UniCaption1, "Automatic filter");
    TranslateForm();
    RestoreFormPosition(*this);
  } catch (...) {
    ShowMessage(CurrentError(), 48);
  }
}

void frmFilterMessage::FormUnload(bool& cancel) {
  (void)cancel;
  // A position that can't be saved must not keep the window from closing.
  try {
    SaveFormPosition(*this);
  } catch (...) {}
}

}  // namespace qm
