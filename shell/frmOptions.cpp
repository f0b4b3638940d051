#include "shell/frmOptions.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <memory>
#include <set>

#include "clashstore/AdvancedFilters.h"
#include "clashstore/ClashQueries.h"
#include "clashstore/ProjectSettings.h"
#include "clashstore/modDBBase.h"
#include "core/AppState.h"
#include "core/FileOperationModule.h"
#include "core/FileOperations.h"
#include "core/Folders.h"
#include "core/Globals.h"
#include "core/INIFileModule.h"
#include "core/IdentityModule.h"
#include "core/Options.h"
#include "core/ProcessModule.h"
#include "core/WindowHelpers.h"
#include "database/DB_BASE.h"
#include "localisation/ControlLocking.h"
#include "localisation/FormTranslation.h"
#include "localisation/MessageModule.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Text.h"
#include "platform/ui/FormRegistry.h"
#include "privileges/PrivilegeMgrModule.h"
#include "review/frmDVCS.h"
#include "shell/ShellForms.h"

namespace qm {
namespace {

constexpr int kStyleExclamation = 48;
constexpr int kStyleCritical = 16;
constexpr long kOpenFlags = 530434;  // explorer style, file and path must exist, overwrite prompt

bool Blank(const std::string& s) { return TrimSpaces(s).empty(); }

std::string Formatted(std::string text) { return FormatMessageText(text, true, true); }

void ShowError() { ShowMessage(CurrentError(), kStyleExclamation); }
void ShowErrorBox() { ShowMessageBox(CurrentError(), kStyleExclamation); }

bool Granted() { return IsPermissionGranted(2); }

}  // namespace

frmOptions::frmOptions() : ui::Form("frmOptions") {
  SetBorderStyle(ui::kBorderFixedDialog);
  LayOut();
  Connect();
}

// --- look ---

void frmOptions::LayOut() {
  Move(0, 0, 9300, 7800);
  UniCaption1.Move(0, 0, 9300, 330);
  UniCaption1.SetCaption("Options");
  tbsOptions.Move(120, 420, 9060, 390);
  for (const char* caption : {"General", "Clash Description", "Volume Filter", "Advanced Filter", "Advanced"})
    tbsOptions.AddTab(caption);
  cmdOK.Move(6360, 7080, 1320, 420);
  cmdOK.SetCaption("OK");
  cmdOK.SetDefault(true);
  cmdCancel.Move(7800, 7080, 1320, 420);
  cmdCancel.SetCaption("Cancel");
  cmdCancel.SetCancel(true);

  // General.
  UniFrame6.Move(120, 900, 9060, 4980);
  optSPR.Move(120, 120, 4200, 300);
  optSPR.SetCaption("Show clashes in SmartPlant Review");
  optMicroStation.Move(4440, 120, 4200, 300);
  optMicroStation.SetCaption("Show clashes in MicroStation");
  chkShowClashDialog.Move(120, 480, 8700, 300);
  chkShowClashDialog.SetCaption("Let me select the viewer each time before it is actually needed");
  Frame2.Move(120, 900, 8820, 900);
  Frame2.SetCaption("MicroStation seed file");
  txtDGNSeedFile.Move(120, 360, 6300, 330);
  cmdSelect_0.Move(6540, 330, 1020, 390);
  cmdSelect_0.SetCaption("Browse...");
  cmdOpen_0.Move(7680, 330, 1020, 390);
  cmdOpen_0.SetCaption("Open");
  Frame4.Move(120, 1920, 8820, 900);
  Frame4.SetCaption("MicroStation execution file");
  cmbMSTNPath.Move(120, 360, 7440, 330);
  cmbMSTNPath.setEditable(true);
  cmdSelect_1.Move(7680, 330, 1020, 390);
  cmdSelect_1.SetCaption("Browse");
  UniFrame8.Move(120, 900, 8820, 900);
  UniFrame8.SetCaption("SmartPlant review session");
  optAutoGenerateSPRSession.Move(120, 360, 4200, 300);
  optAutoGenerateSPRSession.SetCaption("Generate automatically (recommended)");
  optUseExistingSPRSession.Move(4440, 360, 4200, 300);
  optUseExistingSPRSession.SetCaption("Use existing one from below");
  UniFrame7.Move(120, 1920, 8820, 900);
  UniFrame7.SetCaption("SmartPlant Review session working directory (optional)");
  txtSPRWorkingDirectory.Move(120, 360, 6300, 330);
  cmdSelect_4.Move(6540, 330, 1020, 390);
  cmdSelect_4.SetCaption("Browse....");
  cmdOpen_3.Move(7680, 330, 1020, 390);
  cmdOpen_3.SetCaption("Open");
  Frame5.Move(120, 1920, 8820, 900);
  Frame5.SetCaption("SmartPlant Review configuration file");
  txtDRIFile.Move(120, 360, 6300, 330);
  cmdSelect_2.Move(6540, 330, 1020, 390);
  cmdSelect_2.SetCaption("Browse....");
  cmdOpen_1.Move(7680, 330, 1020, 390);
  cmdOpen_1.SetCaption("Open");
  UniFrame5.Move(120, 5940, 9060, 900);
  UniFrame5.SetCaption("User defined configuration file");
  txtConfigFile.Move(120, 360, 7560, 330);
  cmdSelect_3.Move(7800, 330, 1140, 390);
  cmdSelect_3.SetCaption("Browse...");

  // Clash Description.
  chkNeverOverwriteDescr.Move(240, 960, 8700, 300);
  chkNeverOverwriteDescr.SetCaption("Never overwrite not empty review_comment");
  chkNeverChangeDescr.Move(240, 1320, 8700, 300);
  chkNeverChangeDescr.SetCaption("Never change review_comment");
  fraSample1.Move(120, 1740, 9060, 780);
  fraSample1.SetCaption("Description for approved clashes");
  txtDescription_0.Move(120, 330, 8820, 330);
  Frame1.Move(120, 2640, 9060, 780);
  Frame1.SetCaption("Description for unapproved clashes");
  txtDescription_1.Move(120, 330, 8820, 330);
  UniFrame9.Move(120, 3540, 9060, 780);
  UniFrame9.SetCaption("Description");
  txtDescription_2.Move(120, 330, 8820, 330);
  chkShowDescrDialog.Move(240, 4440, 8700, 300);
  chkShowDescrDialog.SetCaption("Let me input the description");
  chkAddUserID.Move(240, 4800, 8700, 300);
  chkAddUserID.SetCaption("Add my User ID to the description");

  // Volume Filter.
  UniLabel2.Move(240, 960, 4200, 300);
  UniLabel2.SetCaption("Show clashes in this interference area only:");
  cmbArea.Move(240, 1290, 4800, 330);
  cmdDVCS.Move(5160, 1230, 4020, 420);
  cmdDVCS.SetCaption("Set Design Volume Coordinates System Monument");
  Frame3.Move(120, 1800, 9060, 3240);
  Frame3.SetCaption("Show clashes inside this volume only");
  const std::array<std::pair<ui::Frame*, const char*>, 6> frames = {
      std::pair{&fEastingLow, "Easting low:"},     std::pair{&fEastingHigh, "Easting high:"},
      std::pair{&fNorthingLow, "Northing low:"},   std::pair{&fNorthingHigh, "Northing high:"},
      std::pair{&fElevationLow, "Elevation low:"}, std::pair{&fElevationHigh, "Elevation high:"}};
  for (size_t i = 0; i < frames.size(); ++i) {
    frames[i].first->Move(120 + (i % 2) * 4440, 360 + (i / 2) * 930, 4320, 840);
    frames[i].first->SetCaption(frames[i].second);
  }
  for (ui::UniText* box : VolumeBoxes()) box->Move(120, 360, 4080, 330);
  cmdClearSettings.Move(120, 5160, 2400, 420);
  cmdClearSettings.SetCaption("Clear volume settings");

  // Advanced Filter.
  UniFrame10.Move(120, 900, 9060, 780);
  UniFrame10.SetCaption("Filter clashes by unapproved PDS clash report");
  txtPDSReportFile.Move(120, 330, 7560, 330);
  cmdSelect_5.Move(7800, 300, 1140, 390);
  cmdSelect_5.SetCaption("Browse...");
  UniFrame4.Move(120, 1800, 2880, 4200);
  UniFrame4.SetCaption("Filter column");
  lstFilterCols.Move(120, 330, 2640, 3720);
  UniFrame3.Move(3120, 1800, 6060, 4200);
  UniFrame3.SetCaption("Component A OR B with");
  txtValue.Move(120, 330, 5820, 330);
  lstFilterValues.Move(120, 720, 5820, 2880);
  lstFilterValues.SetMultiSelect(true);
  cmdSelectAll_0.Move(120, 3690, 1800, 390);
  cmdSelectAll_0.SetCaption("Select all");
  cmdSelectAll_1.Move(2040, 3690, 1800, 390);
  cmdSelectAll_1.SetCaption("Unselect all");
  cmdClearAdvancedFilter.Move(120, 6120, 1800, 420);
  cmdClearAdvancedFilter.SetCaption("Clear filter");

  // Advanced.
  chkAllowOpenLockedProject.Move(240, 960, 8700, 300);
  chkAllowOpenLockedProject.SetCaption("Locked project may be modified");
  Label3.Move(240, 1380, 6000, 300);
  Label3.SetCaption("Input delimiting characters to split component names into columns:");
  txtSeparator.Move(6360, 1350, 1200, 330);
  UniFrame1.Move(120, 1860, 9060, 1080);
  UniFrame1.SetCaption("How should unapproved clashes be displayed?");
  chkSetFilterAutomaticaly.Move(120, 330, 6000, 300);
  chkSetFilterAutomaticaly.SetCaption("Show unapproved clashes only");
  chkShowFilterDialog.Move(360, 660, 6000, 300);
  chkShowFilterDialog.SetCaption("Ask me");
  UniFrame2.Move(120, 3060, 9060, 900);
  UniFrame2.SetCaption("Color of clashing components");
  picComp_0.Move(120, 360, 480, 330);
  lblCompA.Move(720, 390, 2400, 300);
  lblCompA.SetCaption("Component A");
  picComp_1.Move(3360, 360, 480, 330);
  lblCompB.Move(3960, 390, 2400, 300);
  lblCompB.SetCaption("Component B");
  chkAutoReload.Move(240, 4140, 8700, 300);
  chkAutoReload.SetCaption("Automatically load selected project at start");
  chkLoadTipsAtStartup.Move(240, 4500, 8700, 300);
  chkLoadTipsAtStartup.SetCaption("Show tips at start");
}

std::array<ui::UniText*, 6> frmOptions::VolumeBoxes() {
  return {&txtEastingLow, &txtNorthingLow, &txtElevationLow, &txtEastingHigh, &txtNorthingHigh, &txtElevationHigh};
}

ui::UniButton& frmOptions::cmdSelect(int i) {
  std::array<ui::UniButton*, 6> a = {&cmdSelect_0, &cmdSelect_1, &cmdSelect_2,
                                     &cmdSelect_3, &cmdSelect_4, &cmdSelect_5};
  return *a.at(static_cast<size_t>(i));
}
ui::UniButton& frmOptions::cmdOpen(int i) {
  if (i == 0) return cmdOpen_0;
  if (i == 1) return cmdOpen_1;
  if (i == 3) return cmdOpen_3;
  throw Error(9, std::string(kAppTitle), "Subscript out of range");
}
ui::UniText& frmOptions::txtDescription(int i) {
  std::array<ui::UniText*, 3> a = {&txtDescription_0, &txtDescription_1, &txtDescription_2};
  return *a.at(static_cast<size_t>(i));
}
ui::PictureBox& frmOptions::picComp(int i) { return i == 0 ? picComp_0 : picComp_1; }
ui::UniButton& frmOptions::cmdSelectAll(int i) { return i == 0 ? cmdSelectAll_0 : cmdSelectAll_1; }

void frmOptions::ShowPage(int tab) {
  const std::vector<std::vector<ui::Control*>> pages = {{&UniFrame6, &UniFrame5},
                                                        {&chkNeverOverwriteDescr, &chkNeverChangeDescr, &UniFrame9,
                                                         &chkShowDescrDialog, &chkAddUserID, &Frame1, &fraSample1},
                                                        {&cmbArea, &UniLabel2, &cmdDVCS, &Frame3, &cmdClearSettings},
                                                        {&UniFrame10, &cmdClearAdvancedFilter, &UniFrame4, &UniFrame3},
                                                        {&chkAllowOpenLockedProject, &Label3, &UniFrame1, &UniFrame2,
                                                         &chkAutoReload, &chkLoadTipsAtStartup, &txtSeparator}};
  for (size_t p = 0; p < pages.size(); ++p)
    for (ui::Control* c : pages[p]) c->SetVisible(static_cast<int>(p) + 1 == tab);
}

// --- events ---

void frmOptions::Connect() {
  Timer1.OnTimer = [this] { Timer1_Timer(); };
  connect(&tbsOptions, &QTabBar::currentChanged, this, [this](int position) {
    ShowPage(position + 1);
    tbsOptions_Click(position + 1);
  });
  connect(&txtConfigFile, &QLineEdit::textChanged, this, [this] { txtConfigFile_Change(); });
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
  if (event->type() == QEvent::MouseButtonRelease) {
    for (int i = 0; i < 3; ++i)
      if (watched == &txtDescription(i)) txtDescription_Change(i);
    for (int i = 0; i < 2; ++i)
      if (watched == &picComp(i)) picComp_Click(i);
  } else if (event->type() == QEvent::KeyRelease) {
    if ((watched == &txtPDSReportFile || watched == &txtSPRWorkingDirectory) &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Backspace)
      static_cast<ui::UniText*>(watched)->SetText("");
  } else if (event->type() == QEvent::MouseMove && watched == lstFilterValues.viewport()) {
    if (static_cast<QMouseEvent*>(event)->buttons() == Qt::LeftButton) FilterChanged = true;
  }
  return ui::Form::eventFilter(watched, event);
}

void frmOptions::TranslateForm() { TranslateFormA(*this); }

// Fresh controls for every showing, as a newly loaded window has them.
void frmOptions::ResetControls() {
  std::vector<QObject*> all;
  for (ui::Control* c : Controls()) all.push_back(c->Widget());
  std::vector<std::unique_ptr<QSignalBlocker>> blockers;
  for (QObject* o : all) blockers.push_back(std::make_unique<QSignalBlocker>(o));
  for (ui::Control* c : Controls()) {
    if (auto* t = dynamic_cast<ui::TextBoxBase*>(c)) t->SetText("");
    if (auto* k = dynamic_cast<ui::CheckBase*>(c)) k->SetValue(0);
    if (auto* o = dynamic_cast<ui::OptionBase*>(c)) {
      o->setAutoExclusive(false);
      o->SetValue(false);
      o->setAutoExclusive(true);
    }
    c->SetEnabled(true);
  }
  cmbMSTNPath.Clear();
  cmbArea.Clear();
  lstFilterCols.Clear();
  lstFilterValues.Clear();
  picComp_0.SetBackColor(0xFFFFFF);
  picComp_1.SetBackColor(0xFFFFFF);
  for (ui::Control* c : std::initializer_list<ui::Control*>{&Frame2, &Frame4, &UniFrame8, &UniFrame7, &Frame5})
    c->SetVisible(true);
  chkAddUserID.SetCaption("Add my User ID to the description");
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
      QSignalBlocker block(&tbsOptions);
      tbsOptions.SetSelectedIndex(1);
    }
    ShowPage(1);
    TranslateForm();
    CurrentFilterColumn = -1;
    Timer1.SetInterval(1);
  } catch (...) {
    ShowError();
  }
}

void frmOptions::FormUnload(bool& cancel) {
  (void)cancel;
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
  Timer1.SetInterval(0);
  try {
    WorkingIniFile = gTempDir + GetTempBaseName() + ".ini";
    txtConfigFile.SetText(GetUserIniFile());
    FilterChanged = false;
  } catch (...) {
    ShowError();
  }
}

void frmOptions::txtConfigFile_Change() {
  const std::string key = LockFormControls({}, this);
  try {
    LoadSettings(txtConfigFile.Text());
  } catch (...) {
    ShowError();
  }
  UnlockFormControls(key, {}, this, false);
  // The unlock enables what the lock disabled; the rules that depend on other boxes decide again.
  ApplyDependentEnabling();
  tbsOptions_Click(1);
}

void frmOptions::ApplyDependentEnabling() {
  chkNeverChangeDescr_Click();
  chkShowFilterDialog.SetEnabled(chkSetFilterAutomaticaly.Value() == 1);
}

// --- settings ---

void frmOptions::LoadSettings(const std::string& iniFile) {
  try {
    if (!CopyFileA(iniFile, WorkingIniFile, false, false, true)) RaiseFileOpError();
    const OptionsSettings s = ReadOptionsSettings(WorkingIniFile);
    if (s.showInSPR) {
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
    chkNeverChangeDescr_Click();
    chkShowDescrDialog.SetValue(s.showDescrDialog ? 1 : 0);
    DVCSCenter = s.dvcsCenter;
    for (size_t i : {0, 3, 1, 4, 2, 5}) VolumeBoxes()[i]->SetText(s.volume[i]);
    {
      // The values on show belong to the file loaded before: they are not stored into this copy.
      CurrentFilterColumn = -1;
      loadingColumns_ = true;
      lstFilterCols.Clear();
      for (const std::string& caption : AdvancedFilterNames()) lstFilterCols.AddItem(caption);
      loadingColumns_ = false;
    }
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

    InterferenceAreas.clear();
    InterferenceAreas = ReadInterferenceAreas();
    if (!InterferenceAreas.empty()) {
      const std::string stored = GetVolumeFilterArea(WorkingIniFile);
      int chosen = -1;
      {
        fillingArea_ = true;
        cmbArea.Clear();
        cmbArea.AddItem("");
        for (size_t i = 0; i < InterferenceAreas.size(); ++i) {
          cmbArea.AddItem(AreaListText(InterferenceAreas[i]));
          if (InterferenceAreas[i].AreaName == stored) chosen = static_cast<int>(i) + 1;
        }
        cmbArea.SetListIndex(-1);
        fillingArea_ = false;
      }
      if (chosen >= 0) cmbArea.SetListIndex(chosen);
    }
  }
  QM_RETHROW("LoadSettings")
}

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
    OptionsInput in = Input();
    try {
      CheckOptionsInput(in);
    } catch (...) {
      Error e = CurrentError();
      for (size_t i = 0; i < 6; ++i)
        if (VolumeBoxes()[i]->Text() != in.volume[i] && TrimSpaces(VolumeBoxes()[i]->Text()) == in.volume[i])
          VolumeBoxes()[i]->SetText(in.volume[i]);
      throw e;
    }
    for (size_t i = 0; i < 6; ++i)
      if (VolumeBoxes()[i]->Text() != in.volume[i]) VolumeBoxes()[i]->SetText(in.volume[i]);
    in.areaText = cmbArea.Text();
    // The selection on show reaches the working copy before the sections are copied.
    if (CurrentFilterColumn != -1) SaveAdvancedFilter(CurrentFilterColumn);
    WriteOptionsSettings(in);
    if (FilterChanged) ReloadMainWindowSettings();
    Unload();
  } catch (...) {
    ShowError();
  }
  UnlockFormControls(key, {}, this, false);
}

void frmOptions::cmdCancel_Click() { Unload(); }

// --- pages ---

void frmOptions::tbsOptions_Click(int tab) {
  try {
    switch (tab) {
      case 1:
        cmdSelect_3.SetEnabled(Granted());
        optMicroStation.SetEnabled(IsProjectSchemaExists());
        optAutoGenerateSPRSession.SetEnabled(IsProjectSchemaExists());
        break;
      case 2: chkNeverChangeDescr.SetEnabled(Granted()); break;
      case 3:
        for (ui::Control* c :
             std::initializer_list<ui::Control*>{&cmbArea, &fEastingHigh, &fEastingLow, &fNorthingHigh, &fNorthingLow,
                                                 &fElevationHigh, &fElevationLow, &cmdDVCS, &cmdClearSettings})
          c->SetEnabled(Granted());
        SetVolumeCaptions();
        break;
      case 4:
        for (ui::Control* c :
             std::initializer_list<ui::Control*>{&lstFilterCols, &lstFilterValues, &txtValue, &cmdClearAdvancedFilter,
                                                 &cmdSelectAll_0, &cmdSelectAll_1})
          c->SetEnabled(Granted());
        break;
      case 5: chkAllowOpenLockedProject.SetEnabled(Granted()); break;
      default: break;
    }
  } catch (...) {
    ShowError();
  }
}

void frmOptions::SetVolumeCaptions() {
  const bool noCentre = DVCSCenter[0] == 0 && DVCSCenter[1] == 0 && DVCSCenter[2] == 0;
  Frame3.SetCaption(Formatted(noCentre ? "Only show clashes inside volume (master units)"
                                       : "Only show clashes inside volume (DVCS coordinates)"));
  cmdClearSettings.SetVisible(true);
  double xMin = 0, xMax = 0, yMin = 0, yMax = 0, zMin = 0, zMax = 0;
  GetClashRange(xMin, xMax, yMin, yMax, zMin, zMax);
  const std::string unit = LCase(GetMasterUnits());
  auto caption = [&](ui::Frame& frame, const char* text, double value) {
    frame.SetCaption(Formatted(MessageTemplate(text, {VolumeCaptionNumber(value), unit})));
  };
  caption(fEastingHigh, "Easting high (%0% %1%)", xMax + DVCSCenter[0]);
  caption(fEastingLow, "Easting low (%0% %1%)", xMin + DVCSCenter[0]);
  caption(fNorthingHigh, "Northing high (%0% %1%)", yMax + DVCSCenter[1]);
  caption(fNorthingLow, "Northing low (%0% %1%)", yMin + DVCSCenter[1]);
  caption(fElevationHigh, "Elevation high (%0% %1%)", zMax + DVCSCenter[2]);
  caption(fElevationLow, "Elevation low (%0% %1%)", zMin + DVCSCenter[2]);
}

// --- General ---

void frmOptions::optMicroStation_Click() {
  Frame2.SetVisible(true);
  Frame4.SetVisible(true);
  Frame5.SetVisible(false);
  UniFrame7.SetVisible(false);
  UniFrame8.SetVisible(false);
}

void frmOptions::optSPR_Click() {
  Frame2.SetVisible(false);
  Frame4.SetVisible(false);
  UniFrame8.SetVisible(true);
  if (optAutoGenerateSPRSession.Value()) optAutoGenerateSPRSession_Click();
  else optUseExistingSPRSession_Click();
}

void frmOptions::optAutoGenerateSPRSession_Click() {
  Frame5.SetVisible(false);
  UniFrame7.SetVisible(optSPR.Value());
}

void frmOptions::optUseExistingSPRSession_Click() {
  Frame5.SetVisible(optSPR.Value());
  UniFrame7.SetVisible(false);
}

void frmOptions::ShowOpenDialog(ui::UiObject& target, const char* filter) {
  const std::string text = target.Text();
  if (!text.empty()) {
    const size_t slash = text.find_last_of('\\');
    Dialog.InitDir = slash == std::string::npos ? "" : std::string(TrimSpaces(text.substr(0, slash + 1)));
  }
  Dialog.Filter = filter;
  Dialog.FileName = "";
  Dialog.Flags = kOpenFlags;
  if (Dialog.ShowOpen() && !Dialog.FileName.empty()) target.SetText(Dialog.FileName);
}

void frmOptions::cmdSelect_Click(int index) {
  try {
    switch (index) {
      case 0: ShowOpenDialog(txtDGNSeedFile, "MicroStation design file (*.dgn)|*.dgn"); break;
      case 1: ShowOpenDialog(cmbMSTNPath, "MicroStation EXE-File (ustation.exe)|ustation.exe"); break;
      case 2:
        ui::FormObject("frmDRVWizard0").Show(true, nullptr);
        txtDRIFile.SetText(GetDRIFile(""));
        break;
      case 3: ShowOpenDialog(txtConfigFile, "Quellmark config file (*.ini)|*.ini"); break;
      case 4: {
        const std::string folder = BrowseForFolder("Please select SmartPlant Review working directory", "");
        if (!Blank(folder)) txtSPRWorkingDirectory.SetText(folder);
        break;
      }
      case 5: ShowOpenDialog(txtPDSReportFile, "PDS report file (*.*)|*.*"); break;
      default: break;
    }
  } catch (...) {
    ShowError();
  }
}

void frmOptions::cmdOpen_Click(int index) {
  try {
    int32_t result = 0;
    const std::string file = index == 0   ? txtDGNSeedFile.Text()
                             : index == 1 ? txtDRIFile.Text()
                                          : txtSPRWorkingDirectory.Text();
    ShellExec("Open", file, "", "", result);
  } catch (...) {
    ShowError();
  }
}

// --- Clash Description ---

void frmOptions::chkNeverChangeDescr_Click() {
  const bool checked = chkNeverChangeDescr.Value() == 1;
  for (int i = 0; i < 3; ++i) txtDescription(i).SetEnabled(!checked);
  if (checked) chkAddUserID.SetValue(0);
  chkAddUserID.SetEnabled(!checked && Granted());
  if (checked) chkNeverOverwriteDescr.SetValue(0);
  chkNeverOverwriteDescr.SetEnabled(!checked && Granted());
}

void frmOptions::txtDescription_Change(int index) {
  ui::UniText& box = txtDescription(index);
  if ((index == 0 || index == 1) && box.Text().empty()) {
    box.SetText(std::string(index == 0 ? "Approved" : "Unapproved") + " by Quellmark");
    box.SetSelStart(0);
    box.SetSelLength(static_cast<int>(box.text().size()));
  }
  if (chkAddUserID.Value() == 1)
    chkAddUserID.SetCaption(
        Formatted(MessageTemplate("Add User ID to description (%0%: %1%)", {GetCurrentUserName(), box.Text()})));
  else chkAddUserID.SetCaption(Formatted("Add User ID to description"));
}

// --- Advanced ---

void frmOptions::chkAllowOpenLockedProject_MouseUp() {
  try {
    if (chkAllowOpenLockedProject.Value() == 1)
      ShowMessage(std::string("Proceeding with this option may be dangerous and can cause data loss!"), kStyleCritical);
  } catch (...) {
    ShowErrorBox();
  }
}

void frmOptions::chkSetFilterAutomaticaly_Click() {
  FilterChanged = true;
  const bool on = chkSetFilterAutomaticaly.Value() == 1;
  chkShowFilterDialog.SetValue(on ? 1 : 0);
  chkShowFilterDialog.SetEnabled(on);
}

void frmOptions::picComp_Click(int index) {
  Dialog.CancelError = true;
  try {
    Dialog.Color = 0;
    Dialog.ShowColor();
    picComp(index).SetBackColor(Dialog.Color);
  } catch (...) {
    if (CurrentError().Number() != ui::kErrCancel) ShowError();
  }
  Dialog.CancelError = false;
}

void frmOptions::cmdDVCS_Click() {
  try {
    ui::FormObjectAs<frmDVCS>("frmDVCS").ShowMe(WorkingIniFile);
    const std::array<double, 3> centre = {GetEastingCenter(WorkingIniFile), GetNorthingCenter(WorkingIniFile),
                                          GetElevationCenter(WorkingIniFile)};
    if (centre != DVCSCenter) FilterChanged = true;
    DVCSCenter = centre;
    tbsOptions_Click(tbsOptions.SelectedIndex());
    cmbArea_Click();
  } catch (...) {
    ShowErrorBox();
  }
}

// --- Advanced Filter ---

void frmOptions::lstFilterCols_Click() {
  const std::string key = LockFormControls({}, this);
  ado::RecordsetPtr rs;
  fillingValues_ = true;
  try {
    const int selected = lstFilterCols.ListIndex();
    if (selected == -1) throw OwnError("", "No filter column selected");
    if (CurrentFilterColumn != -1 && CurrentFilterColumn != selected) SaveAdvancedFilter(CurrentFilterColumn);
    CurrentFilterColumn = selected;
    const std::string caption = lstFilterCols.List(selected);
    const std::string sql = AdvancedFilterValuesQuery(caption);
    lstFilterValues.Clear();
    rs = std::make_shared<ado::Recordset>();
    rs->SetCursorLocation(ado::adUseClient);
    rs->Open(sql, GetWorkingMDBConn(), ado::adOpenStatic, ado::adLockOptimistic, ado::adCmdText);
    // NULL and the empty text are two rows of the query but one entry of the list.
    bool notDefined = false;
    for (; !rs->Eof(); rs->MoveNext()) {
      ado::Variant v = GetDBvalue(rs->Value(size_t{0}));
      const std::string text = AdvancedFilterListText(v.IsEmpty() ? std::string() : v.ToText());
      const bool empty = TrimSpaces(v.IsEmpty() ? std::string() : v.ToText()).empty();
      if (!(empty && notDefined)) lstFilterValues.AddItem(text);
      notDefined = notDefined || empty;
      DoEventsIfInput();
    }
    const std::set<std::string> excluded = ReadAdvancedFilterExclusions(WorkingIniFile, caption);
    for (int i = 0; i < lstFilterValues.ListCount(); ++i) {
      lstFilterValues.SetSelected(i, excluded.count(lstFilterValues.List(i)) == 0);
      DoEventsIfInput();
    }
    lstFilterValues.setCurrentRow(-1, QItemSelectionModel::NoUpdate);
  } catch (...) {
    ShowErrorBox();
  }
  fillingValues_ = false;
  ResetRecordset(rs, false);
  UnlockFormControls(key, {}, this, false);
}

void frmOptions::SaveAdvancedFilter(int columnIndex) {
  std::vector<std::string> values;
  std::vector<bool> selected;
  for (int i = 0; i < lstFilterValues.ListCount(); ++i) {
    values.push_back(lstFilterValues.List(i));
    selected.push_back(lstFilterValues.Selected(i));
  }
  WriteAdvancedFilterSelection(WorkingIniFile, lstFilterCols.List(columnIndex), values, selected);
}

void frmOptions::txtValue_Change() {
  FilterChanged = true;
  fillingValues_ = true;
  try {
    const std::string typed = txtValue.Text();
    for (int i = 0; i < lstFilterValues.ListCount(); ++i)
      lstFilterValues.SetSelected(i, ValueSearchSelects(lstFilterValues.List(i), typed));
    lstFilterValues.setCurrentRow(-1, QItemSelectionModel::NoUpdate);
  } catch (...) {
    ShowErrorBox();
  }
  fillingValues_ = false;
}

void frmOptions::cmdSelectAll_Click(int index) {
  FilterChanged = true;
  fillingValues_ = true;
  try {
    for (int i = 0; i < lstFilterValues.ListCount(); ++i) {
      lstFilterValues.SetSelected(i, index == 0);
      DoEventsIfInput();
    }
  } catch (...) {
    ShowErrorBox();
  }
  fillingValues_ = false;
}

void frmOptions::cmdClearAdvancedFilter_Click() {
  FilterChanged = true;
  for (int i = 0; i < lstFilterCols.ListCount(); ++i)
    WriteIniValue(WorkingIniFile, AdvancedFilterSection(lstFilterCols.List(i)), std::nullopt, std::nullopt);
  txtPDSReportFile.SetText("");
  lstFilterCols_Click();
}

// --- Volume Filter ---

void frmOptions::cmbArea_Click() {
  try {
    const std::string text = cmbArea.Text();
    if (Blank(text)) {
      if (cmbArea.ListIndex() != -1) {
        FilterChanged = true;
        for (ui::UniText* box : VolumeBoxes()) box->SetText("");
      }
      return;
    }
    FilterChanged = true;
    const int index = cmbArea.ListIndex();
    // The record of the chosen entry by its position; a typed text by its name and discipline.
    const InterferenceArea* area = nullptr;
    if (index >= 1 && static_cast<size_t>(index) <= InterferenceAreas.size() &&
        AreaListText(InterferenceAreas[static_cast<size_t>(index) - 1]) == text)
      area = &InterferenceAreas[static_cast<size_t>(index) - 1];
    for (size_t i = 0; !area && i < InterferenceAreas.size(); ++i)
      if (AreaListText(InterferenceAreas[i]) == text) area = &InterferenceAreas[i];
    if (!area) return;
    FillCoordinates(*area);
    fillingArea_ = true;
    cmbArea.SetListIndex(index);
    fillingArea_ = false;
  } catch (...) {
    fillingArea_ = false;
    ShowError();
  }
}

void frmOptions::FillCoordinates(const InterferenceArea& a) {
  const std::array<double, 6> values = {a.VolumeLowX + DVCSCenter[0],  a.VolumeLowY + DVCSCenter[1],
                                        a.VolumeLowZ + DVCSCenter[2],  a.VolumeHighX + DVCSCenter[0],
                                        a.VolumeHighY + DVCSCenter[1], a.VolumeHighZ + DVCSCenter[2]};
  fillingArea_ = true;
  for (size_t i = 0; i < 6; ++i) VolumeBoxes()[i]->SetText(VolumeBoxText(values[i]));
  fillingArea_ = false;
}

void frmOptions::Coordinate_Change() {
  FilterChanged = true;
  const bool filling = fillingArea_;
  fillingArea_ = true;  // the index goes without running the area handler
  cmbArea.SetListIndex(-1);
  fillingArea_ = filling;
}

void frmOptions::cmdClearSettings_Click() {
  FilterChanged = true;
  for (ui::UniText* box : VolumeBoxes()) box->SetText("");
}

}  // namespace qm
