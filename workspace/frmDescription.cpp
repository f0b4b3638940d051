/*
 * Runs the modal dialog that asks for the description of a status action and stores the answer as
 * options. ShowForm keeps the action code, loads the form, fills the boxes from the stored options
 * and blocks in a modal Show. DescriptionChange and DoNotChangeClick keep text, preview and boxes
 * consistent meanwhile. Only OkClick writes to the options file and clears cancelled_, which
 * ShowForm turns into its result once the window has closed.
 */
#include "workspace/frmDescription.h"

#include <QEvent>

#include "core/AppState.h"
#include "core/FileOperations.h"
#include "core/INIFileModule.h"
#include "core/IdentityModule.h"
#include "core/Options.h"
#include "core/WindowHelpers.h"
#include "localisation/FormTranslation.h"
#include "localisation/MessageModule.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Text.h"
#include "platform/ui/Screen.h"
#include "privileges/PrivilegeMgrModule.h"
#include "shell/ShellForms.h"

namespace qm {
namespace {

constexpr const char* kSection = "DescrDialog";
// Counts characters. The line edit enforces it for typed text and also cuts longer text that is
// set by code.
constexpr int kMaxDescription = 100;

// Action 0 falls to the default and gets no prefix, so its title is the plain request for a
// description.
const char* TitlePrefix(int32_t actionCode) {
  switch (actionCode) {
    case 1: return "Approve Real Clash: ";
    case 2: return "Approve False Clash: ";
    case 3: return "Unapprove Clash: ";
    default: return "";
  }
}

// Permission 2 (options) governs the three option boxes.
bool OptionsGranted() { return IsPermissionGranted(2); }

}  // namespace

frmDescription::frmDescription()
    : ui::Form("frmDescription"),
      UniCaption1(*this, "UniCaption1"),
      txtDescription(*this, "txtDescription"),
      chkAddUserID(*this, "chkAddUserID"),
      chkDoNotChangeDescr(*this, "chkDoNotChangeDescr"),
      chkDoNotOverwriteDescr(*this, "chkDoNotOverwriteDescr"),
      chkNeverShow(*this, "chkNeverShow"),
      cmdOK(*this, "cmdOK"),
      cmdCancel(*this, "cmdCancel"),
      Line1(*this, "Line1") {
  SetBorderStyle(ui::kBorderFixedDialog);
  Move(0, 0, 6600, 3300);
  UniCaption1.Move(0, 0, 6600, 330);
  UniCaption1.SetCaption("Dialog Caption");
  txtDescription.Move(240, 480, 6120, 330);
  txtDescription.setMaxLength(kMaxDescription);
  chkAddUserID.Move(240, 900, 6120, 300);
  chkAddUserID.SetCaption("Add my User ID to the description");
  chkDoNotChangeDescr.Move(240, 1230, 6120, 300);
  chkDoNotChangeDescr.SetCaption("Do not change review_comment");
  chkDoNotOverwriteDescr.Move(240, 1560, 6120, 300);
  chkDoNotOverwriteDescr.SetCaption("Do not overwrite not empty review_comment");
  chkNeverShow.Move(240, 1890, 6120, 300);
  chkNeverShow.SetCaption("Do not show this window again");
  Line1.Move(240, 2330, 6120, 15);
  cmdOK.Move(3600, 2520, 1320, 420);
  cmdOK.SetCaption("OK");
  cmdOK.SetDefault(true);
  cmdCancel.Move(5040, 2520, 1320, 420);
  cmdCancel.SetCaption("Cancel");
  cmdCancel.SetCancel(true);
  connect(&txtDescription, &QLineEdit::textChanged, this, [this] { DescriptionChange(); });
  // The preview follows the box however its value changes.
  connect(&chkAddUserID, &QCheckBox::toggled, this, [this] { DescriptionChange(); });
  // The signal clicked comes from the user's click, not from setting the value in code, so
  // ShowForm has to call DoNotChangeClick itself.
  connect(&chkDoNotChangeDescr, &QCheckBox::clicked, this, [this] { DoNotChangeClick(); });
  connect(&cmdOK, &QPushButton::clicked, this, [this] { OkClick(); });
  connect(&cmdCancel, &QPushButton::clicked, this, [this] {
    try {
      Unload();
    } catch (...) {}
  });
}

void frmDescription::TranslateForm() { TranslateFormA(*this); }

// The action code must be stored before anything else runs, because FormLoad, DescriptionChange
// and OkClick all read actionCode_.
bool frmDescription::ShowForm(int32_t actionCode) {
  const int pointer = ui::Screen::MousePointer();
  try {
    ui::Screen::SetMousePointer(ui::kPointerDefault);
    actionCode_ = actionCode;
    // The show counts as cancelled from the start, so Cancel, the close button and an error need
    // no code of their own to report it.
    cancelled_ = true;
    // The title depends on the action: load only now that it is stored.
    if (!IsLoaded()) Load();
    txtDescription.SetText(GetDefaultDescription(actionCode, false));
    chkAddUserID.SetValue(GetAddUserID() ? 1 : 0);
    // The option is stored as "overwrite" while the box says "do not overwrite", so the value is
    // inverted here and again in OkClick.
    chkDoNotOverwriteDescr.SetValue(GetOverwriteClashDescr() ? 0 : 1);
    // For action 0 the box is unticked and hidden, so DoNotChangeClick leaves the text box
    // enabled.
    chkDoNotChangeDescr.SetValue(actionCode != 0 && !GetChangeClashDescr() ? 1 : 0);
    chkDoNotChangeDescr.SetVisible(actionCode != 0);
    chkDoNotChangeDescr.SetEnabled(OptionsGranted());
    DoNotChangeClick();
    chkNeverShow.SetValue(actionCode != 0 && !GetShowDescrDialog() ? 1 : 0);
    chkNeverShow.SetVisible(actionCode != 0);
    // Called directly because textChanged stays silent when the new text equals the old one, yet
    // the preview may still need refreshing.
    DescriptionChange();
    SelectText();
    // The modal call returns only after the window is closed; cancelled_ then holds the outcome.
    Show(true, nullptr);
  } catch (...) {
    ShowMessage(CurrentError(), 48);
    cancelled_ = true;
  }
  ui::Screen::SetMousePointer(pointer);
  return !cancelled_;
}

void frmDescription::FormLoad() {
  try {
    SetDialogTitle(*this, UniCaption1,
                   MessageTemplate("%0%Please enter your description here", {TitlePrefix(actionCode_)}));
    TranslateForm();
    RestoreFormPosition(*this);
    SetWindowTopMost(hWnd(), true);
  } catch (...) {
    ShowMessage(CurrentError(), 48);
  }
}

void frmDescription::FormUnload(bool& cancel) {
  (void)cancel;
  try {
    SaveFormPosition(*this);
  } catch (...) {}
}

// The text is selected again each time the window becomes active, so typing replaces it.
void frmDescription::changeEvent(QEvent* e) {
  ui::Form::changeEvent(e);
  if (e->type() == QEvent::ActivationChange && isActiveWindow()) SelectText();
}

void frmDescription::SelectText() {
  try {
    txtDescription.selectAll();
    txtDescription.SetFocus();
  } catch (...) {}
}

// Replaces an empty text by a default for actions 1 to 3 and rebuilds the preview in the caption
// of chkAddUserID. The SetText call raises textChanged again; inChange_ stops that nested call.
// Action 0 may keep an empty text.
void frmDescription::DescriptionChange() {
  if (inChange_) return;
  inChange_ = true;
  try {
    if (txtDescription.Text().empty() && actionCode_ != 0) {
      txtDescription.SetText(std::string(actionCode_ == 3 ? "Unapproved" : "Approved") + " by Quellmark");
      txtDescription.selectAll();
    }
    std::string caption = chkAddUserID.Value() == 1 ? MessageTemplate("Add User ID to description (%0%: %1%)",
                                                                      {GetCurrentUserName(), txtDescription.Text()})
                                                    : std::string("Add User ID to description");
    chkAddUserID.SetCaption(FormatMessageText(caption, true, true));
  } catch (...) {
    ShowMessage(CurrentError(), 48);
  }
  inChange_ = false;
}

// Ticking "do not change" makes the other settings pointless, so they are cleared and disabled.
// OkClick skips disabled boxes, so the cleared ticks never reach the options file.
void frmDescription::DoNotChangeClick() {
  const bool keep = chkDoNotChangeDescr.Value() == 1;
  const bool granted = OptionsGranted();
  txtDescription.SetEnabled(!keep);
  if (keep) chkAddUserID.SetValue(0);
  chkAddUserID.SetEnabled(!keep && granted);
  if (keep) chkDoNotOverwriteDescr.SetValue(0);
  chkDoNotOverwriteDescr.SetEnabled(!keep && granted);
}

void frmDescription::OkClick() {
  try {
    const std::string file = GetUserIniFile();
    // Checked before the first write, so a read-only file leaves the stored options untouched and
    // the dialog open.
    if (IsFileReadOnly(file)) throw OwnError(kAppTitle, "File '%0%': write permission denied", {file});
    // Setting the trimmed text raises DescriptionChange. With action 3, a text of blanks alone
    // becomes empty and then the "Unapproved" default, which is what gets stored.
    txtDescription.SetText(std::string(TrimSpaces(txtDescription.Text())));
    // Real and false approval share one stored text; unapproval and a plain description have their
    // own.
    const char* key = actionCode_ == 1 || actionCode_ == 2 ? "ApprovedDescr"
                      : actionCode_ == 3                   ? "UnapprovedDescr"
                                                           : "Descr";
    WriteIniValue(file, kSection, key, txtDescription.Text());
    auto flag = [](bool on) { return on ? "1" : "0"; };
    // A box is disabled when permission 2 is missing or the description is to stay unchanged. In
    // both cases the stored option keeps its value.
    if (chkAddUserID.Enabled()) WriteIniValue(file, kSection, "AddUserID", flag(chkAddUserID.Value() == 1));
    if (chkDoNotOverwriteDescr.Enabled())
      WriteIniValue(file, kSection, "OverwriteClashDescr", flag(chkDoNotOverwriteDescr.Value() != 1));
    if (chkDoNotChangeDescr.Enabled() && chkDoNotChangeDescr.Visible())
      WriteIniValue(file, kSection, "ChangeClashDescr", flag(chkDoNotChangeDescr.Value() != 1));
    if (actionCode_ != 0) WriteIniValue(file, kSection, "ShowDescrDialog", flag(chkNeverShow.Value() != 1));
    // Set after the last write and before Unload, since ShowForm reads it as soon as the window
    // closes.
    cancelled_ = false;
    Unload();
  } catch (...) {
    ShowMessage(CurrentError(), 48);
  }
}

}  // namespace qm
