/*
 * Asks the user how to handle the project's unsaved changes and keeps the answer as a number for
 * the caller. ShowForm stores its argument and blocks in a modal Show, while FormLoad resets
 * status_ and sets the option buttons from project state and permission. The click handlers set
 * status_ and then hide the form, so GetStatus can be read after ShowForm returns. Nothing is
 * saved or discarded here.
 */
#include "workspace/frmSaveChanges.h"

#include <QEvent>

#include "clashstore/SaveToPDS.h"
#include "clashstore/OpenProject.h"
#include "core/AppState.h"
#include "core/Options.h"
#include "core/WindowHelpers.h"
#include "localisation/FormTranslation.h"
#include "localisation/MessageModule.h"
#include "platform/runtime/Error.h"
#include "platform/ui/Screen.h"
#include "privileges/PrivilegeMgrModule.h"
#include "shell/ShellForms.h"
#include "workspace/ProjectSession.h"

namespace qm {

frmSaveChanges::frmSaveChanges()
    : ui::Form("frmSaveChanges"),
      UniCaption1(*this, "UniCaption1"),
      Label1(*this, "Label1"),
      Frame1(*this, "Frame1"),
      Option1_0(*this, "Option1", 0, &Frame1),
      Option1_1(*this, "Option1", 1, &Frame1),
      Option1_2(*this, "Option1", 2, &Frame1),
      cmdOK(*this, "cmdOK"),
      cmdCancel(*this, "cmdCancel") {
  SetBorderStyle(ui::kBorderFixedDialog);
  Move(0, 0, 6300, 3600);
  UniCaption1.Move(0, 0, 6300, 330);
  UniCaption1.SetCaption("Save project changes");
  Label1.Move(240, 480, 5820, 330);
  Label1.SetCaption("The PDS project was modified");
  Frame1.Move(240, 900, 5820, 1740);
  Frame1.SetCaption("Please select one of these options");
  Option1_0.Move(240, 360, 5340, 330);
  Option1_0.SetCaption("Write all changes back to Varizevero PDS");
  Option1_1.Move(240, 780, 5340, 330);
  Option1_1.SetCaption("Save all changes to a Microsoft Access database");
  Option1_2.Move(240, 1200, 5340, 330);
  Option1_2.SetCaption("Discard all changes");
  cmdOK.Move(3300, 2880, 1320, 420);
  cmdOK.SetCaption("OK");
  cmdOK.SetDefault(true);
  cmdCancel.Move(4740, 2880, 1320, 420);
  cmdCancel.SetCaption("Cancel");
  cmdCancel.SetCancel(true);
  connect(&cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
  connect(&cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
  // Without these filters a double-click on an option would never reach eventFilter.
  for (int i = 0; i < 3; ++i) Option1(i).installEventFilter(this);
}

// An index other than 0 or 1 yields the third option, so the call never fails.
ui::OptionButton& frmSaveChanges::Option1(int index) {
  switch (index) {
    case 0: return Option1_0;
    case 1: return Option1_1;
    default: return Option1_2;
  }
}

void frmSaveChanges::TranslateForm() { TranslateFormA(*this); }

void frmSaveChanges::ShowForm(bool allowDiscard) {
  // The caller's pointer shape is put back after the modal Show, since the prompt itself needs the
  // default one.
  const int pointer = ui::Screen::MousePointer();
  ui::Screen::SetMousePointer(ui::kPointerDefault);
  // Must be set before FormLoad runs, which reads it to decide whether discarding is offered.
  allowDiscard_ = allowDiscard;
  if (IsLoaded()) FormLoad();  // every showing starts without a choice
  Show(true, nullptr);
  ui::Screen::SetMousePointer(pointer);
}

void frmSaveChanges::FormLoad() {
  try {
    // Reset first, so a failure further down cannot leave the choice of an earlier showing.
    status_ = -1;
    SetDialogTitle(*this, UniCaption1, "Save project changes");
    DisableXButton(*this);
    // The text comes first and its arguments follow, separated by "|||". For project 12 without
    // modified clash data the parts give "PDS-Project '12' was NOT modified."; the blank after NOT
    // belongs to the argument.
    std::string label =
        "PDS-Project '%0%' was %1%modified.|||" + GetCurrentProjectNo() + "|||" + (IsClashDataModified() ? "" : "NOT ");
    Label1.SetCaption(FormatMessageText(label, true, true));
    bool mayWriteBack = false;
    // A permission check that throws counts as not granted, because mayWriteBack stays false.
    try {
      mayWriteBack = IsPermissionGranted(kSaveToPDSPermission);
    } catch (...) {}
    const SavePromptState s = SavePromptChoices(IsProjectSchemaExists(), mayWriteBack, allowDiscard_);
    Option1(s.selected).SetValue(true);
    Option1_0.SetEnabled(s.writeBackEnabled);
    Option1_1.SetEnabled(true);
    Option1_2.SetEnabled(s.discardEnabled);
    RestoreFormPosition(*this);
    TranslateForm();
  } catch (...) {
    ShowMessage(CurrentError(), 48);
  }
}

// Any answer other than 6 counts as a refusal.
bool frmSaveChanges::Confirmed() { return ShowMessage("Are you sure?", 292) == 6; }

// Writing back and discarding need a confirmation, saving to Access does not. A refusal returns
// before status_ changes and leaves the prompt open for another choice.
void frmSaveChanges::cmdOK_Click() {
  try {
    if (Option1_0.Value()) {
      if (!Confirmed()) return;
      status_ = 0;
      Hide();
    } else if (Option1_1.Value()) {
      status_ = 1;
      Hide();
    } else if (Option1_2.Value()) {
      if (!Confirmed()) return;
      status_ = 2;
      Hide();
    }
  } catch (...) {
    ShowMessage(CurrentError(), 48);
  }
}

void frmSaveChanges::cmdCancel_Click() {
  status_ = 3;
  Hide();
}

// The filter sees the double-click before the button does, so a disabled option has to be rejected
// here.
void frmSaveChanges::Option1_DblClick(int index) {
  if (!Option1(index).Enabled()) return;
  Option1(index).SetValue(true);
  cmdOK_Click();
}

bool frmSaveChanges::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonDblClick) {
    for (int i = 0; i < 3; ++i)
      if (watched == &Option1(i)) {
        Option1_DblClick(i);
        return true;
      }
  }
  return ui::Form::eventFilter(watched, event);
}

void frmSaveChanges::QueryUnload(bool& cancel, int unloadMode) {
  // The user cannot close the prompt from its frame; the caller's unload goes through.
  if (unloadMode == ui::kUnloadControlMenu) cancel = true;
}

void frmSaveChanges::FormUnload(bool& cancel) {
  (void)cancel;
  // A position that cannot be stored must not stop the form from unloading.
  try {
    SaveFormPosition(*this);
  } catch (...) {}
}

}  // namespace qm
