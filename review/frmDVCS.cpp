/*
 * Edits the three centre coordinates of the monument for the current project. ShowMe fixes the
 * options file and opens the dialog, FormLoad resets it, and a one-shot timer then fills in the
 * values and the unit captions. OK passes the texts to StoreDVCSCenter, which checks and writes
 * them without touching the window, and the dialog closes only if that succeeds. The order
 * easting, northing, elevation is shared by the boxes, messages and keys, which are matched by
 * index.
 */
#include "review/frmDVCS.h"

#include <QSignalBlocker>
#include <tuple>
#include <utility>

#include "clashstore/ProjectSettings.h"
#include "core/AppState.h"
#include "core/INIFileModule.h"
#include "core/Options.h"
#include "core/WindowHelpers.h"
#include "localisation/FormTranslation.h"
#include "localisation/MessageModule.h"
#include "platform/runtime/Error.h"
#include "core/FileOperations.h"
#include "core/RegionalFormat.h"
#include "platform/runtime/Text.h"

namespace qm {

frmDVCS::frmDVCS()
    : ui::Form("frmDVCS"),
      UniCaption1(*this, "UniCaption1"),
      UniFrame1(*this, "UniFrame1"),
      UniLabel1(*this, "UniLabel1", -1, &UniFrame1),
      UniLabel2(*this, "UniLabel2", -1, &UniFrame1),
      UniLabel3(*this, "UniLabel3", -1, &UniFrame1),
      txtEastingCenter(*this, "txtEastingCenter", -1, &UniFrame1),
      txtNorthingCenter(*this, "txtNorthingCenter", -1, &UniFrame1),
      txtElevationCenter(*this, "txtElevationCenter", -1, &UniFrame1),
      cmdOK(*this, "cmdOK"),
      cmdCancel(*this, "cmdCancel"),
      Timer1(*this, "Timer1") {
  SetBorderStyle(ui::kBorderFixedDialog);
  Move(0, 0, 5400, 3000);
  UniCaption1.Move(0, 0, 5400, 330);
  UniCaption1.SetCaption("DVCS");
  UniFrame1.Move(120, 420, 5160, 1740);
  UniFrame1.SetCaption("Design Volume Coordinates System Monument");
  // The rows are 420 apart, so the boxes lie at 360, 780 and 1200, each label 30 lower than its
  // box.
  int top = 360;
  for (auto [label, box, caption] : {std::tuple{&UniLabel1, &txtEastingCenter, "Easting (Master):"},
                                     std::tuple{&UniLabel2, &txtNorthingCenter, "Northing (Master):"},
                                     std::tuple{&UniLabel3, &txtElevationCenter, "Elevation (Master):"}}) {
    label->Move(120, top + 30, 2160, 300);
    label->SetCaption(caption);
    box->Move(2400, top, 2520, 330);
    // A box emptied becomes "0" at once.
    connect(box, &QLineEdit::textChanged, this, [box] {
      // Setting "0" raises textChanged again, but the text is then no longer blank, so the handler
      // stops after that second call.
      if (TrimSpaces(box->Text()).empty()) box->SetText("0");
    });
    top += 420;
  }
  cmdOK.Move(2520, 2340, 1260, 420);
  cmdOK.SetCaption("OK");
  cmdOK.SetDefault(true);
  cmdCancel.Move(3900, 2340, 1260, 420);
  cmdCancel.SetCaption("Cancel");
  cmdCancel.SetCancel(true);
  Timer1.SetInterval(0);
  Timer1.OnTimer = [this] { TimerTick(); };
  connect(&cmdOK, &QPushButton::clicked, this, [this] { OkClick(); });
  connect(&cmdCancel, &QPushButton::clicked, this, [this] {
    try {
      Unload();
    } catch (...) {}
  });
}

void frmDVCS::TranslateForm() { TranslateFormA(*this); }

void frmDVCS::ShowMe(const std::string& iniFile) {
  // Set before Show, because the timer tick reads the values from iniFile_ while the dialog is
  // open. A blank name stands for the user's own options file.
  iniFile_ = TrimSpaces(iniFile).empty() ? GetUserIniFile() : iniFile;
  Show(true, nullptr);
}

// Each load starts from the design state; the timer fills the dialog.
void frmDVCS::FormLoad() {
  try {
    for (ui::UniText* box : {&txtEastingCenter, &txtNorthingCenter, &txtElevationCenter}) {
      // Signals are blocked while the box is cleared; otherwise the textChanged handler would turn
      // the empty text into "0" before the real value is read.
      const QSignalBlocker quiet(box);
      box->SetText("");
    }
    // The captions are put back because an earlier showing may have left them with a unit in them.
    // They also remain as the fallback if the unit cannot be read.
    UniLabel1.SetCaption("Easting (Master):");
    UniLabel2.SetCaption("Northing (Master):");
    UniLabel3.SetCaption("Elevation (Master):");
    std::string title = "DVCS";
    title = FormatMessageText(title, true, true);
    UniCaption1.SetCaption(title);
    SetCaption(title);
    RestoreFormPosition(*this);
    TranslateForm();
    Timer1.SetInterval(1);
  } catch (...) {
    ShowMessage(CurrentError(), 48);
  }
}

void frmDVCS::FormUnload(bool& cancel) {
  (void)cancel;
  // A tick still pending must not run on a dialog that is being unloaded.
  Timer1.SetInterval(0);
  try {
    // A position that cannot be saved is ignored, so that it never keeps the dialog from closing.
    SaveFormPosition(*this);
  } catch (...) {}
}

void frmDVCS::TimerTick() {
  // Makes the tick one-shot; a repeat would overwrite what the user has typed.
  Timer1.SetInterval(0);
  // The values first: a unit that cannot be read must not leave the boxes empty, which OK would
  // store as "0".
  try {
    txtEastingCenter.SetText(LocaleNumberText(GetEastingCenter(iniFile_)));
    txtNorthingCenter.SetText(LocaleNumberText(GetNorthingCenter(iniFile_)));
    txtElevationCenter.SetText(LocaleNumberText(GetElevationCenter(iniFile_)));
  } catch (...) {
    ShowMessage(CurrentError(), 48);
  }
  // Has its own try block, so a failure to read the values does not stop the captions from getting
  // their unit, and the reverse.
  try {
    const std::string unit = LCase(GetMasterUnits());
    for (auto [label, text] : {std::pair{&UniLabel1, "Easting (%0%)"}, std::pair{&UniLabel2, "Northing (%0%)"},
                               std::pair{&UniLabel3, "Elevation (%0%)"}}) {
      std::string caption = MessageTemplate(text, {unit});
      label->SetCaption(FormatMessageText(caption, true, true));
    }
  } catch (...) {
    ShowMessage(CurrentError(), 48);
  }
}

void StoreDVCSCenter(const std::string& iniFile, std::string (&texts)[3]) {
  static constexpr const char* kMessages[3] = {"Easting: '%0%' is not correct", "Northing: '%0%' is not correct",
                                               "Elevation: '%0%' is not correct"};
  static constexpr const char* kKeys[3] = {"EastingCenter", "NorthingCenter", "ElevationCenter"};
  // All three texts are checked before anything is written. For example " 12 ", "" and "x" become
  // "12", "0" and "x"; the third then fails, and the error names the elevation with 'x'. The
  // caller gets the trimmed texts back even though the function throws.
  for (int i = 0; i < 3; ++i) {
    texts[i] = std::string(TrimSpaces(texts[i]));
    if (texts[i].empty()) texts[i] = "0";
    if (!ParseLocaleNumber(texts[i])) throw OwnError(kAppTitle, kMessages[i], {texts[i]});
  }
  const auto refused = [&] { return OwnError(kAppTitle, "File '%0%': write permission denied", {iniFile}); };
  // Tested before the first write, so a read-only file is refused with no key changed.
  if (IsFileReadOnly(iniFile)) throw refused();
  // The project number is part of the section name, so projects sharing one options file keep
  // separate centres: project "P1" uses "DVCSP1".
  const std::string section = "DVCS" + GetCurrentProjectNo();
  for (int i = 0; i < 3; ++i)
    if (!WriteIniValue(iniFile, section, kKeys[i], texts[i])) throw refused();
}

void frmDVCS::OkClick() {
  ui::UniText* boxes[3] = {&txtEastingCenter, &txtNorthingCenter, &txtElevationCenter};
  // Works on copies, so the boxes change only after the check has finished.
  std::string texts[3] = {boxes[0]->Text(), boxes[1]->Text(), boxes[2]->Text()};
  bool stored = false;
  try {
    StoreDVCSCenter(iniFile_, texts);
    stored = true;
  } catch (...) {
    ShowMessage(CurrentError(), 48);
  }
  // The boxes checked show their trimmed text, also before a failing one.
  for (int i = 0; i < 3; ++i) boxes[i]->SetText(texts[i]);
  // After a failure the dialog stays open with the entries, so that they can be corrected.
  if (stored) Unload();
}

}  // namespace qm
