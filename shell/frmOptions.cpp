/*
 * Runs the options dialog: it loads an options file into a temporary working copy, shows that copy
 * in the controls and writes the input back on OK. FormLoad resets the controls and starts a timer
 * whose tick names the working copy and sets the file box; the change of that box then triggers
 * LoadSettings. OK collects the controls with Input, has them checked, stores the filter selection
 * on show in the working copy and then writes the settings. FilterChanged records whether the main
 * window must reload, and the loading and filling flags keep list handlers quiet while code fills
 * the lists.
 */
#include "shell/frmOptions.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <memory>

#include "clashstore/AdvancedFilters.h"
#include "core/AppState.h"
#include "core/ControlHelpers.h"
#include "core/FileOperationModule.h"
#include "core/FileOperations.h"
#include "core/Globals.h"
#include "core/Options.h"
#include "core/WindowHelpers.h"
#include "localisation/ControlLocking.h"
#include "localisation/FormTranslation.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Text.h"
#include "shell/ShellForms.h"
#include "shell/frmOptionsInternal.h"

namespace qm {

using options_detail::ShowError;

frmOptions::frmOptions() : ui::Form("frmOptions") {
  SetBorderStyle(ui::kBorderFixedDialog);
  LayOut();
  Connect();
}

// --- events ---

void frmOptions::Connect() {
  Timer1.OnTimer = [this] { Timer1_Timer(); };
  // Qt counts tabs from 0 and the pages count from 1, so tab 0 shows page 1.
  connect(&tbsOptions, &QTabBar::currentChanged, this, [this](int position) {
    ShowPage(position + 1);
    tbsOptions_Click(position + 1);
  });
  connect(&txtConfigFile, &QLineEdit::textChanged, this, [this] { txtConfigFile_Change(); });
  // Choosing one option button also toggles the previous one off. The handler runs for the button
  // that goes on, so one choice does not run the handlers of both.
  auto onSet = [this](ui::UniOption& option, void (frmOptions::*handler)()) {
    connect(&option, &QRadioButton::toggled, this, [this, handler](bool on) {
      if (on) (this->*handler)();
    });
  };
  onSet(optSPR, &frmOptions::optSPR_Click);
  onSet(optMicroStation, &frmOptions::optMicroStation_Click);
  onSet(optAutoGenerateSPRSession, &frmOptions::optAutoGenerateSPRSession_Click);
  onSet(optUseExistingSPRSession, &frmOptions::optUseExistingSPRSession_Click);
  // A check box reports its click also when code changes its value.
  connect(&chkNeverChangeDescr, &QCheckBox::toggled, this, [this] { chkNeverChangeDescr_Click(); });
  connect(&chkAddUserID, &QCheckBox::toggled, this, [this] { txtDescription_Change(0); });
  connect(&chkSetFilterAutomaticaly, &QCheckBox::toggled, this, [this] { chkSetFilterAutomaticaly_Click(); });
  connect(&chkAllowOpenLockedProject, &QCheckBox::released, this, [this] { chkAllowOpenLockedProject_MouseUp(); });
  for (int i = 0; i < 3; ++i) {
    connect(&txtDescription(i), &QLineEdit::textChanged, this, [this, i] { txtDescription_Change(i); });
    txtDescription(i).installEventFilter(this);
  }
  connect(&txtSeparator, &QLineEdit::textChanged, this, [this] { FilterChanged = true; });
  connect(&txtPDSReportFile, &QLineEdit::textChanged, this, [this] { FilterChanged = true; });
  txtPDSReportFile.installEventFilter(this);
  txtSPRWorkingDirectory.installEventFilter(this);
  for (int i = 0; i < 6; ++i) connect(&cmdSelect(i), &QPushButton::clicked, this, [this, i] { cmdSelect_Click(i); });
  for (int i : {0, 1, 3}) connect(&cmdOpen(i), &QPushButton::clicked, this, [this, i] { cmdOpen_Click(i); });
  for (int i = 0; i < 2; ++i) {
    picComp(i).installEventFilter(this);
    connect(&cmdSelectAll(i), &QPushButton::clicked, this, [this, i] { cmdSelectAll_Click(i); });
  }
  connect(&cmdDVCS, &QPushButton::clicked, this, [this] { cmdDVCS_Click(); });
  connect(&cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
  connect(&cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
  // Emptying the list moves the current row too; loadingColumns_ keeps such moves from being taken
  // for a choice of column.
  connect(&lstFilterCols, &QListWidget::currentRowChanged, this, [this] {
    if (!loadingColumns_) lstFilterCols_Click();
  });
  lstFilterValues.viewport()->installEventFilter(this);
  // Any change of the selection by the user counts, a click without a move included.
  connect(&lstFilterValues, &QListWidget::itemSelectionChanged, this, [this] {
    if (!fillingValues_) FilterChanged = true;
  });
  connect(&txtValue, &QLineEdit::textChanged, this, [this] { txtValue_Change(); });
  connect(&cmdClearAdvancedFilter, &QPushButton::clicked, this, [this] { cmdClearAdvancedFilter_Click(); });
  connect(&cmbArea, &QComboBox::currentIndexChanged, this, [this] {
    if (!fillingArea_) cmbArea_Click();
  });
  for (ui::UniText* box : VolumeBoxes()) connect(box, &QLineEdit::textChanged, this, [this] { Coordinate_Change(); });
  connect(&cmdClearSettings, &QPushButton::clicked, this, [this] { cmdClearSettings_Click(); });
}

bool frmOptions::eventFilter(QObject* watched, QEvent* event) {
  // A mouse release in a description box runs the same handler as typing there, so a click alone
  // refreshes whatever depends on that box. The colour boxes get their click from here as well.
  if (event->type() == QEvent::MouseButtonRelease) {
    for (int i = 0; i < 3; ++i)
      if (watched == &txtDescription(i)) txtDescription_Change(i);
    for (int i = 0; i < 2; ++i)
      if (watched == &picComp(i)) picComp_Click(i);
  } else if (event->type() == QEvent::KeyRelease) {
    // In these two path boxes Backspace empties the whole text instead of removing one character.
    // It acts on the key's release, after the box has handled the press.
    if ((watched == &txtPDSReportFile || watched == &txtSPRWorkingDirectory) &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Backspace)
      static_cast<ui::UniText*>(watched)->SetText("");
  } else if (event->type() == QEvent::MouseMove && watched == lstFilterValues.viewport()) {
    // Dragging with the left button alone can change the selection, so it counts as a filter
    // change. The event is still passed on below, and the list handles it as usual.
    if (static_cast<QMouseEvent*>(event)->buttons() == Qt::LeftButton) FilterChanged = true;
  }
  return ui::Form::eventFilter(watched, event);
}

void frmOptions::TranslateForm() { TranslateFormA(*this); }

// Fresh controls for every showing, as a newly loaded window has them.
void frmOptions::ResetControls() {
  ResetFormControls(*this, [this] {
    cmbMSTNPath.Clear();
    cmbMSTNPath.SetText("");
    cmbArea.Clear();
    lstFilterCols.Clear();
    lstFilterValues.Clear();
    filterValues_.clear();
    picComp_0.SetBackColor(0xFFFFFF);
    picComp_1.SetBackColor(0xFFFFFF);
    for (ui::Control* c : std::initializer_list<ui::Control*>{&Frame2, &Frame4, &UniFrame8, &UniFrame7, &Frame5})
      c->SetVisible(true);
    chkAddUserID.SetCaption("Add my User ID to the description");
    // A page rule that fails keeps the captions it did not reach.
    SetVolumeDesignCaptions();
    Dialog.InitDir.clear();  // else a browse from an empty box starts in an earlier showing's folder
  });
  // These fields outlive a showing just as the controls do. An empty WorkingIniFile also tells
  // FormUnload that there is no temporary file to delete.
  WorkingIniFile.clear();
  FilterChanged = false;
  DVCSCenter = {};
  InterferenceAreas.clear();
}

void frmOptions::FormLoad() {
  ResetControls();
  try {
    SetDialogTitle(*this, UniCaption1, "Options");
    RestoreFormPosition(*this);
    {
      // Signals are blocked while the first tab is selected, so tbsOptions_Click does not run
      // before any settings are loaded. ShowPage is therefore called directly below.
      QSignalBlocker block(&tbsOptions);
      tbsOptions.SetSelectedIndex(1);
    }
    ShowPage(1);
    TranslateForm();
    CurrentFilterColumn = -1;
    // The settings are loaded by the timer's tick and not here, so FormLoad can finish first.
    Timer1.SetInterval(1);
  } catch (...) {
    ShowError();
  }
}

void frmOptions::FormUnload(bool& cancel) {
  (void)cancel;
  // Stops a tick that is still pending, which would otherwise load settings into a closing dialog.
  // Saving the position and deleting the working copy are guarded separately, so a failure of the
  // first does not leave the temporary file behind.
  Timer1.SetInterval(0);
  try {
    SaveFormPosition(*this);
  } catch (...) {}
  try {
    if (!WorkingIniFile.empty()) DeleteFileA(WorkingIniFile, false);
  } catch (...) {}
  ClearFileOpError();
}

void frmOptions::Timer1_Timer() {
  // Makes the tick run once per load of the form.
  Timer1.SetInterval(0);
  try {
    // The name must be set before the file box: setting the box runs txtConfigFile_Change, and
    // LoadSettings copies the options file to this path.
    WorkingIniFile = gTempDir + GetTempBaseName() + ".ini";
    txtConfigFile.SetText(GetUserIniFile());
    // Filling the controls raises the same change signals as typing does, so the flag is cleared
    // once the load is done. From here on it stands for the user's changes.
    FilterChanged = false;
  } catch (...) {
    ShowError();
  }
}

void frmOptions::txtConfigFile_Change() {
  // Runs on each change of the text, whether typed or set by code. The controls stay locked during
  // the load, and an error is shown here instead of being passed on, so the unlock below is
  // reached in either case.
  const std::string key = LockFormControls({}, this);
  try {
    LoadSettings(txtConfigFile.Text());
  } catch (...) {
    // A load that stopped before the viewer leaves the page to the review viewer, so that neither
    // the message nor the page stands over the frames of both viewers.
    if (!optSPR.Value() && !optMicroStation.Value()) {
      optSPR.SetValue(true);
      optSPR_Click();
    }
    ShowError();
  }
  UnlockFormControls(key, {}, this, false);
  // The unlock enables what the lock disabled; the rules that depend on other boxes decide again.
  ApplyDependentEnabling();
  tbsOptions_Click(1);
}

void frmOptions::ApplyDependentEnabling() {
  chkNeverChangeDescr_Click();
  // The filter dialog option can be used while the automatic filter is on, and is greyed out
  // otherwise.
  chkShowFilterDialog.SetEnabled(chkSetFilterAutomaticaly.Value() == 1);
}

// --- settings ---

void frmOptions::LoadSettings(const std::string& iniFile) {
  try {
    // Everything below reads the working copy, so edits made in the dialog leave the chosen
    // options file alone until OK.
    LoadWorkingCopy(iniFile, WorkingIniFile);
    const OptionsSettings s = ReadOptionsSettings(WorkingIniFile);
    if (s.showInSPR) {
      // The toggled signal fires on a change of state and is silent when the button is already on.
      // The direct call makes sure the viewer's page rules are applied in that case too; the
      // handler must therefore bear running twice.
      optSPR.SetValue(true);
      optSPR_Click();
    } else {
      optMicroStation.SetValue(true);
      optMicroStation_Click();
    }
    cmbMSTNPath.Clear();
    for (const std::string& item : s.mstnItems) cmbMSTNPath.AddItem(item);
    cmbMSTNPath.setEditText(QString::fromStdString(s.mstnText));
    if (!s.mstnText.empty()) cmbMSTNPath.SetText(s.mstnText);
    txtDGNSeedFile.SetText(s.dgnSeedFile);
    if (s.autoGenerateSession) {
      optAutoGenerateSPRSession.SetValue(true);
      optAutoGenerateSPRSession_Click();
    } else {
      optUseExistingSPRSession.SetValue(true);
      optUseExistingSPRSession_Click();
    }
    txtDRIFile.SetText(s.driFile);
    txtSPRWorkingDirectory.SetText(s.sprWorkingDirectory);
    chkShowClashDialog.SetValue(s.showClashDialog ? 1 : 0);
    for (int i = 0; i < 3; ++i) txtDescription(i).SetText(s.descriptions[static_cast<size_t>(i)]);
    chkAddUserID.SetValue(s.addUserID ? 1 : 0);
    chkNeverOverwriteDescr.SetValue(s.neverOverwriteDescr ? 1 : 0);
    chkNeverChangeDescr.SetValue(s.neverChangeDescr ? 1 : 0);
    // Called directly for the same reason as the option buttons: an unchanged check box sends no
    // signal, yet the controls that depend on it must match.
    chkNeverChangeDescr_Click();
    chkShowDescrDialog.SetValue(s.showDescrDialog ? 1 : 0);
    DVCSCenter = s.dvcsCenter;
    // Fills the boxes axis by axis, low before high: 0 and 3 are the eastings, 1 and 4 the
    // northings, 2 and 5 the elevations. The indices must keep matching the order of
    // OptionsSettings::volume.
    for (size_t i : {0, 3, 1, 4, 2, 5}) VolumeBoxes()[i]->SetText(s.volume[i]);
    {
      // The values on show belong to the file loaded before: they are not stored into this copy.
      CurrentFilterColumn = -1;
      loadingColumns_ = true;
      lstFilterCols.Clear();
      for (const std::string& caption : AdvancedFilterNames()) lstFilterCols.AddItem(caption);
      loadingColumns_ = false;
    }
    // Comes after loadingColumns_ is switched off, so that selecting the row runs
    // lstFilterCols_Click for the stored column.
    lstFilterCols.SetListIndex(s.lastUsedFilterColumn);
    txtPDSReportFile.SetText(s.pdsReportFile);
    txtSeparator.SetText(s.compSeparator);
    chkSetFilterAutomaticaly.SetValue(s.setAutoFilter ? 1 : 0);
    chkShowFilterDialog.SetValue(s.showFilterDialog ? 1 : 0);
    chkAllowOpenLockedProject.SetValue(s.allowOpenLockedProject ? 1 : 0);
    picComp_0.SetBackColor(s.compAColor);
    picComp_1.SetBackColor(s.compBColor);
    chkAutoReload.SetValue(s.autoLoad ? 1 : 0);
    chkLoadTipsAtStartup.SetValue(s.showTipsAtStartup ? 1 : 0);

    // Emptied before the read: if reading the project's areas raises an error, the areas of an
    // earlier load do not remain. The read comes last, so the settings above are already on show
    // by then.
    InterferenceAreas.clear();
    InterferenceAreas = ReadInterferenceAreas();
    if (!InterferenceAreas.empty()) {
      const std::string stored = GetVolumeFilterArea(WorkingIniFile);
      int chosen = -1;
      {
        fillingArea_ = true;
        cmbArea.Clear();
        // The blank first entry stands for no area and shifts the rest by one: area 0 is entry 1,
        // area 1 is entry 2. If several areas bear the stored name, the last one is chosen.
        cmbArea.AddItem("");
        for (size_t i = 0; i < InterferenceAreas.size(); ++i) {
          cmbArea.AddItem(AreaListText(InterferenceAreas[i]));
          if (InterferenceAreas[i].AreaName == stored) chosen = static_cast<int>(i) + 1;
        }
        // Clears the selection while the guard is still up. Selecting the chosen entry afterwards
        // is then a real change, and cmbArea_Click runs for it.
        cmbArea.SetListIndex(-1);
        fillingArea_ = false;
      }
      if (chosen >= 0) cmbArea.SetListIndex(chosen);
    }
  }
  QM_RETHROW("LoadSettings")
}

// Takes a plain snapshot of the controls without checking or changing anything. The order of the
// descriptions and volume boxes must match that in OptionsInput, since the checks and writes go by
// position.
OptionsInput frmOptions::Input() const {
  OptionsInput in;
  in.configFile = txtConfigFile.Text();
  in.showInSPR = optSPR.Value();
  in.autoGenerateSession = optAutoGenerateSPRSession.Value();
  in.sprWorkingDirectory = txtSPRWorkingDirectory.Text();
  in.driFile = txtDRIFile.Text();
  in.mstnText = cmbMSTNPath.Text();
  in.dgnSeedFile = txtDGNSeedFile.Text();
  in.showClashDialog = chkShowClashDialog.Value() == 1;
  in.descriptions = {txtDescription_0.Text(), txtDescription_1.Text(), txtDescription_2.Text()};
  in.addUserID = chkAddUserID.Value() == 1;
  in.neverChangeDescr = chkNeverChangeDescr.Value() == 1;
  in.neverOverwriteDescr = chkNeverOverwriteDescr.Value() == 1;
  in.showDescrDialog = chkShowDescrDialog.Value() == 1;
  in.areaText = cmbArea.Text();
  in.areas = InterferenceAreas;
  in.dvcsCenter = DVCSCenter;
  in.volume = {txtEastingLow.Text(),  txtNorthingLow.Text(),  txtElevationLow.Text(),
               txtEastingHigh.Text(), txtNorthingHigh.Text(), txtElevationHigh.Text()};
  in.lastUsedFilterColumn = lstFilterCols.ListIndex();
  for (int i = 0; i < lstFilterCols.ListCount(); ++i) in.filterColumns.push_back(lstFilterCols.List(i));
  in.workingIniFile = WorkingIniFile;
  in.pdsReportFile = txtPDSReportFile.Text();
  in.compSeparator = txtSeparator.Text();
  in.allowOpenLockedProject = chkAllowOpenLockedProject.Value() == 1;
  in.setAutoFilter = chkSetFilterAutomaticaly.Value() == 1;
  in.showFilterDialog = chkShowFilterDialog.Value() == 1;
  in.compAColor = static_cast<int32_t>(picComp_0.BackColor());
  in.compBColor = static_cast<int32_t>(picComp_1.BackColor());
  in.showTipsAtStartup = chkLoadTipsAtStartup.Value() == 1;
  in.autoLoad = chkAutoReload.Value() == 1;
  return in;
}

void frmOptions::cmdOK_Click() {
  const std::string key = LockFormControls({}, this);
  try {
    // The checks and writes work on this snapshot, so what they change, such as trimmed volume
    // texts, has to be copied back to the boxes by hand.
    OptionsInput in = Input();
    try {
      CheckOptionsInput(in);
    } catch (...) {
      // The checks may have trimmed some boxes before one failed. Those texts are shown trimmed, "
      // 12.5 " as "12.5", and then the error goes on to the outer handler. The comparison with the
      // trimmed text limits the update to boxes that differ by outer blanks.
      Error e = CurrentError();
      for (size_t i = 0; i < 6; ++i)
        if (VolumeBoxes()[i]->Text() != in.volume[i] && TrimSpaces(VolumeBoxes()[i]->Text()) == in.volume[i])
          VolumeBoxes()[i]->SetText(in.volume[i]);
      throw e;
    }
    for (size_t i = 0; i < 6; ++i)
      if (VolumeBoxes()[i]->Text() != in.volume[i]) VolumeBoxes()[i]->SetText(in.volume[i]);
    // Setting a volume box above fires Coordinate_Change, so the area text is read again in case
    // it has changed since the snapshot.
    in.areaText = cmbArea.Text();
    // The selection on show reaches the working copy before the sections are copied.
    if (CurrentFilterColumn != -1) SaveAdvancedFilter(CurrentFilterColumn);
    // An error up to this point or in the write itself skips the reload and Unload, so the dialog
    // stays open with the user's input and the message is shown.
    WriteOptionsSettings(in);
    // Must follow the write, since the main window is to pick up the new settings. Without a
    // filter change the reload is skipped.
    if (FilterChanged) ReloadMainWindowSettings();
    Unload();
  } catch (...) {
    ShowError();
  }
  UnlockFormControls(key, {}, this, false);
}

// Leaves without the checks and writes of OK; FormUnload then removes the working copy together
// with the filter selections stored in it.
void frmOptions::cmdCancel_Click() { Unload(); }

}  // namespace qm
