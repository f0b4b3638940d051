/*
 * Runs the options dialog of the batch check: it lays the controls out once, fills them from the
 * settings files and hands them over to be written on OK. Loading hangs on the file box. FormLoad
 * starts a timer, its tick puts the path of the user options file into the box, and that text
 * change makes LoadSettings read the values; a file picked with Browse takes the same way. OK
 * gathers the controls into one input record, has it checked and only then written. An error in
 * any of these steps is shown in a message and leaves the dialog open.
 */
#include "batchcheck/frmCheckOptions.h"

#include <QSignalBlocker>
#include <vector>

#include "batchcheck/CheckOptions.h"
#include "core/AppState.h"
#include "core/ControlHelpers.h"
#include "core/WindowHelpers.h"
#include "localisation/ControlLocking.h"
#include "localisation/FormTranslation.h"
#include "localisation/MessageModule.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Text.h"
#include "privileges/PrivilegeMgrModule.h"
#include "shell/ShellForms.h"

namespace qm {

namespace {

constexpr int kStyleExclamation = 48;
constexpr long kOpenFlags = ui::kOfnExplorer | ui::kOfnPathMustExist | ui::kOfnFileMustExist;
constexpr const char* kConfigFilter = "Quellmark config file (*.ini)|*.ini";

// Meant for catch blocks: it reports the error being handled there.
void ShowError() { ShowMessage(CurrentError(), kStyleExclamation); }

// A translated text with its %n% parameters filled in.
std::string Explanation(std::string text) { return FormatMessageText(text, true, true); }

}  // namespace

frmCheckOptions::frmCheckOptions() : ui::Form("frmCheckOptions") {
  SetBorderStyle(ui::kBorderFixedDialog);
  LayOut();
  Timer1.OnTimer = [this] { Timer1_Timer(); };
  // QTabBar counts from 0 and ShowPage from 1, so a click on "Advanced" (position 1) shows page 2.
  connect(&tbsOptions, &QTabBar::currentChanged, this, [this](int position) { ShowPage(position + 1); });
  // textChanged also fires when code sets the text, and Timer1_Timer and cmdSelect_Click rely on
  // that to load the values. A signal for typed edits only would leave the dialog unfilled.
  connect(&txtConfigFile, &QLineEdit::textChanged, this, [this] { txtConfigFile_Change(); });
  connect(&txtMaxJobsCount, &QLineEdit::textChanged, this, [this] { txtMaxJobsCount_Change(); });
  connect(&txtJobTimeOut, &QLineEdit::textChanged, this, [this] { txtJobTimeOut_Change(); });
  connect(&cmdSelect, &QPushButton::clicked, this, [this] { cmdSelect_Click(); });
  connect(&cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
  connect(&cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
}

void frmCheckOptions::LayOut() {
  Move(0, 0, 8700, 7740);
  UniCaption1.Move(0, 0, 8700, 330);
  UniCaption1.SetCaption("Options");
  tbsOptions.Move(120, 420, 8460, 390);
  tbsOptions.AddTab("General");
  tbsOptions.AddTab("Advanced");
  cmdOK.Move(5760, 7140, 1320, 420);
  cmdOK.SetCaption("OK");
  cmdOK.SetDefault(true);
  cmdCancel.Move(7260, 7140, 1320, 420);
  cmdCancel.SetCaption("Cancel");
  cmdCancel.SetCancel(true);

  // General.
  chkLoadTipsAtStartup.Move(240, 1020, 8220, 300);
  chkLoadTipsAtStartup.SetCaption("Show tips at start");
  chkAutoReload.Move(240, 1380, 8220, 300);
  chkAutoReload.SetCaption("Automatically load selected project at start");
  Frame2.Move(120, 1860, 8460, 900);
  Frame2.SetCaption("User defined configuration file");
  // The box is a child of Frame2, so its position counts from the frame: 360 here lies at 1860 +
  // 360 = 2220 in the window.
  txtConfigFile.Move(120, 360, 6960, 330);
  cmdSelect.Move(7200, 330, 1140, 390);
  cmdSelect.SetCaption("Browse...");

  // Advanced.
  UniFrame1.Move(120, 900, 8460, 2700);
  UniFrame1.SetCaption("Maximum number of parallel submitted jobs");
  UniLabel3.Move(120, 390, 1800, 300);
  UniLabel3.SetCaption("Maximum count:");
  txtMaxJobsCount.Move(1980, 360, 900, 330);
  UniLabel2.Move(120, 780, 8220, 1860);
  UniLabel2.setAlignment(Qt::AlignLeft | Qt::AlignTop);
  UniFrame2.Move(120, 3660, 8460, 1380);
  UniFrame2.SetCaption("Batch job timeout");
  UniLabel1.Move(120, 390, 1800, 300);
  UniLabel1.SetCaption("Timeout (min):");
  txtJobTimeOut.Move(1980, 360, 900, 330);
  UniLabel4.Move(120, 780, 8220, 540);
  UniLabel4.setAlignment(Qt::AlignLeft | Qt::AlignTop);
  UniFrame3.Move(120, 5100, 8460, 1920);
  UniFrame3.SetCaption("Interference Checker running mode");
  UniLabel5.Move(120, 300, 8220, 1140);
  UniLabel5.setAlignment(Qt::AlignLeft | Qt::AlignTop);
  optProject.Move(120, 1500, 3600, 300);
  optProject.SetCaption("Complete project");
  optArea.Move(3840, 1500, 3600, 300);
  optArea.SetCaption("Selected areas");
}

void frmCheckOptions::ShowPage(int tab) {
  // Lists only the outermost controls, since a frame shows and hides its children with it. A new
  // control outside the frames has to be added here, or it stays visible on both pages.
  const std::vector<std::vector<ui::Control*>> pages = {{&chkLoadTipsAtStartup, &chkAutoReload, &Frame2},
                                                        {&UniFrame1, &UniFrame2, &UniFrame3}};
  for (size_t p = 0; p < pages.size(); ++p)
    for (ui::Control* c : pages[p]) c->SetVisible(static_cast<int>(p) + 1 == tab);
}

void frmCheckOptions::TranslateForm() { TranslateFormA(*this); }

void frmCheckOptions::FormLoad() {
  // Fresh controls for every showing, as a newly loaded window has them.
  ResetFormControls(*this);
  try {
    SetDialogTitle(*this, UniCaption1, "Options");
    RestoreFormPosition(*this);
    {
      // The page is set by the direct call below, not by the tab's signal. The signal would be
      // missing if the first tab were already selected, and would run ShowPage twice if it were
      // not.
      QSignalBlocker block(&tbsOptions);
      tbsOptions.SetSelectedIndex(1);
    }
    ShowPage(1);
    TranslateForm();
    // The parts after the text, split by "|||", fill the placeholders in order: here %0% becomes
    // one line break and %1% two, which leaves a blank line.
    UniLabel2.SetCaption(Explanation(
        "Make sure that the following options are set in Varizevero Batch Manager:%0%"
        "- Uncheck the option 'Disable Job Inflow while Running Job'%0%  in properties of 'pdclash_server' queue%0%"
        "- 'Run Limit' in scheduling properties of 'pdclash_server' queue should be increased%1%"
        "The number of parallel processes is depending on the number of available%0%PDS licenses!"
        "|||\r\n|||\r\n\r\n"));
    UniLabel4.SetCaption(
        Explanation("If the job is not responding and the timeout is reached the "
                    "Envelope Builder or Interference%0%Checker process will be killed automatically.|||\r\n"));
    UniLabel5.SetCaption(Explanation(
        "Once a clash is found, it will always belong to the design area or project marker file%0%in "
        "which it was found. It is therefore important to use either the 'Complete project'%1%option or "
        "the 'Selected areas' options consistently for the life of a project.%2%"
        "Please refer to Varizevero PD_Clash User's Guide for additional information.|||\r\n|||\r\n|||\r\n"));
    // The values load once the dialog is painted.
    Timer1.SetInterval(1);
  } catch (...) {
    ShowError();
  }
}

void frmCheckOptions::FormUnload(bool& cancel) {
  (void)cancel;
  // Stops a tick that is still due, so that no values are loaded into a dialog already closed.
  Timer1.SetInterval(0);
  try {
    // A position that cannot be saved is ignored, so it does not disturb the closing.
    SaveFormPosition(*this);
  } catch (...) {}
}

void frmCheckOptions::Timer1_Timer() {
  // Makes the timer fire once per showing; otherwise each tick would reset the path and undo a
  // file chosen by the user.
  Timer1.SetInterval(0);
  try {
    // Without permission 2 the values can be viewed but not written.
    cmdOK.SetEnabled(IsPermissionGranted(2));
    txtConfigFile.SetText(GetUserIniFile());
  } catch (...) {
    ShowError();
  }
}

void frmCheckOptions::txtConfigFile_Change() {
  // Taken before the lock and put back after the unlock, so the cycle cannot change what the
  // permission check decided about OK.
  const bool okEnabled = cmdOK.Enabled();
  const std::string key = LockFormControls({}, this);
  try {
    LoadSettings(txtConfigFile.Text());
  } catch (...) {
    // The error ends here and is not passed on, so the unlock below runs after a failed load too.
    ShowError();
  }
  UnlockFormControls(key, {}, this, false);
  cmdOK.SetEnabled(okEnabled);
}

void frmCheckOptions::LoadSettings(const std::string& configFile) {
  try {
    const CheckOptionsValues v = ReadCheckOptions(configFile);
    txtMaxJobsCount.SetText(v.maxJobsCount);
    txtJobTimeOut.SetText(v.jobTimeOut);
    // Mode 2 is the complete project and every other value falls to the selected areas.
    // cmdOK_Click writes the same numbers back, 1 for areas and 2 for the project.
    if (v.intCheckerMode == 2) optProject.SetValue(true);
    else optArea.SetValue(true);
    chkAutoReload.SetValue(v.autoLoad ? 1 : 0);
    chkLoadTipsAtStartup.SetValue(v.showTipsAtStartup ? 1 : 0);
  }
  QM_RETHROW("LoadSettings")
}

void frmCheckOptions::txtMaxJobsCount_Change() {
  // SetText fires this handler a second time, but "0" is not blank, so the nesting ends there.
  if (IsBlank(txtMaxJobsCount.Text())) txtMaxJobsCount.SetText("0");
}

void frmCheckOptions::txtJobTimeOut_Change() {
  // Acts at once while the user types: deleting "30" from the end gives "3" and then, instead of
  // an empty box, "20".
  if (IsBlank(txtJobTimeOut.Text())) txtJobTimeOut.SetText("20");
}

void frmCheckOptions::cmdSelect_Click() {
  try {
    const std::string text = txtConfigFile.Text();
    if (!text.empty()) {
      const size_t slash = text.find_last_of('\\');
      // Keeps the last backslash: "C:\cfg\a.ini" opens the dialog in "C:\cfg\". A bare file name
      // gives no start folder.
      Dialog.InitDir = slash == std::string::npos ? "" : std::string(TrimSpaces(text.substr(0, slash + 1)));
    }
    Dialog.Filter = kConfigFilter;
    Dialog.FileName = "";
    Dialog.Flags = kOpenFlags;
    // Picking the file already in the box changes no text and so reloads nothing.
    if (Dialog.ShowOpen() && !Dialog.FileName.empty()) txtConfigFile.SetText(Dialog.FileName);
  } catch (...) {
    ShowError();
  }
}

void frmCheckOptions::cmdOK_Click() {
  try {
    CheckOptionsInput in;
    in.configFile = txtConfigFile.Text();
    in.maxJobsCount = txtMaxJobsCount.Text();
    in.jobTimeOut = txtJobTimeOut.Text();
    in.intCheckerMode = optArea.Value() ? 1 : 2;
    in.autoLoad = chkAutoReload.Value() == 1;
    in.showTipsAtStartup = chkLoadTipsAtStartup.Value() == 1;
    // The check may trim the two numbers in the record. They go back to the boxes only where the
    // difference is outer spaces: " 5 " is shown as "5", while any other difference leaves the box
    // as typed.
    auto showTrimmed = [&] {
      for (auto [box, text] :
           {std::pair{&txtMaxJobsCount, &in.maxJobsCount}, std::pair{&txtJobTimeOut, &in.jobTimeOut}})
        if (box->Text() != *text && TrimSpaces(box->Text()) == *text) box->SetText(*text);
    };
    try {
      CheckCheckOptionsInput(in);
    } catch (...) {
      // The error is copied first, then the boxes are tidied, so a refused input is shown trimmed
      // as well. The outer handler reports it and Unload is not reached.
      Error e = CurrentError();
      showTrimmed();
      throw e;
    }
    showTrimmed();
    WriteCheckOptions(in);
    Unload();
  } catch (...) {
    ShowError();
  }
}

void frmCheckOptions::cmdCancel_Click() { Unload(); }

}  // namespace qm
