/*
 * Reacts to input on the pages of the settings dialog: it enables what the user may change, picks
 * paths and edits the clash filters. Filter values come from the project database, while the
 * deselected ones are kept per column in the working ini file. Volume limits are those of an
 * interference area plus the offset in DVCSCenter. Handlers call one another to refresh dependent
 * controls, so DVCSCenter and CurrentFilterColumn must be right before such a call. Changes that
 * code makes to the value list or the area box are bracketed by flags.
 */
#include "shell/frmOptions.h"

#include <array>
#include <exception>
#include <set>
#include <vector>

#include "clashstore/AdvancedFilters.h"
#include "clashstore/ClashQueries.h"
#include "clashstore/ProjectSettings.h"
#include "clashstore/OpenProject.h"
#include "core/Folders.h"
#include "core/INIFileModule.h"
#include "core/IdentityModule.h"
#include "core/Options.h"
#include "core/ProcessModule.h"
#include "database/DB_BASE.h"
#include "localisation/ControlLocking.h"
#include "localisation/MessageModule.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Text.h"
#include "platform/ui/FormRegistry.h"
#include "privileges/PrivilegeMgrModule.h"
#include "review/frmDVCS.h"
#include "shell/frmOptionsInternal.h"

namespace qm {
namespace {

using options_detail::kStyleExclamation;
using options_detail::ShowError;

constexpr int kStyleCritical = 16;
// The sum is 0x80000 + 0x1000 + 0x800 + 0x2, in the order of the note beside it.
constexpr long kOpenFlags = 530434;  // explorer style, file and path must exist, overwrite prompt

// Text made up of spaces counts as blank, which cmbArea_Click needs for an entry that only looks
// empty.
bool Blank(const std::string& s) { return TrimSpaces(s).empty(); }

std::string Formatted(std::string text) { return FormatMessageText(text, true, true); }

// Has to run inside a catch block, because CurrentError describes the exception being handled.
void ShowErrorBox() { ShowMessageBox(CurrentError(), kStyleExclamation); }

// One permission governs the restricted controls on all five pages. It is asked for at each use
// and not stored.
bool Granted() { return IsPermissionGranted(2); }

}  // namespace

// --- pages ---

void frmOptions::tbsOptions_Click(int tab) {
  try {
    // This part sets enabling and captions and leaves visibility of the pages to ShowPage. The
    // states are worked out on each call, so they follow a permission or project that has changed
    // since the page was last opened.
    switch (tab) {
      case 1:
        cmdSelect_3.SetEnabled(Granted());
        optMicroStation.SetEnabled(IsProjectSchemaExists());
        optAutoGenerateSPRSession.SetEnabled(IsProjectSchemaExists());
        break;
      case 2: chkNeverChangeDescr.SetEnabled(Granted()); break;
      case 3:
        // Switching a coordinate frame also switches the box inside it, so the six boxes are not
        // listed.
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
  // Exact comparison with zero is fine because zero is the initial value of the offset, not the
  // result of a calculation.
  const bool noCentre = DVCSCenter[0] == 0 && DVCSCenter[1] == 0 && DVCSCenter[2] == 0;
  Frame3.SetCaption(Formatted(noCentre ? "Only show clashes inside volume (master units)"
                                       : "Only show clashes inside volume (DVCS coordinates)"));
  cmdClearSettings.SetVisible(true);
  double xMin = 0, xMax = 0, yMin = 0, yMax = 0, zMin = 0, zMax = 0;
  // The range comes without the offset, which is added for each caption below. With xMin 1000,
  // xMax 2500 and an easting offset of 500, the captions show 1500 and 3000, on the same scale as
  // the boxes filled by FillCoordinates.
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
  // The handler of the chosen session option decides between UniFrame7 and Frame5, which share one
  // place. If neither option is set, the existing session is assumed.
  if (optAutoGenerateSPRSession.Value()) optAutoGenerateSPRSession_Click();
  else optUseExistingSPRSession_Click();
}

void frmOptions::optAutoGenerateSPRSession_Click() {
  Frame5.SetVisible(false);
  // The frame depends on optSPR because this handler can also run while MicroStation is the
  // viewer. Shown without that test, UniFrame7 would cover Frame4.
  UniFrame7.SetVisible(optSPR.Value());
}

void frmOptions::optUseExistingSPRSession_Click() {
  Frame5.SetVisible(optSPR.Value());
  UniFrame7.SetVisible(false);
}

// Takes the common base type so that it can serve text boxes and the path combo alike. Cancelling
// leaves the target as it was.
void frmOptions::ShowOpenDialog(ui::UiObject& target, const char* filter) {
  const std::string text = target.Text();
  if (!text.empty()) {
    // The folder is kept up to and including the last backslash: C:\seed\a.dgn gives C:\seed\. A
    // bare file name gives an empty start folder, while an empty target keeps the folder of the
    // previous dialog.
    const size_t slash = text.find_last_of('\\');
    Dialog.InitDir = slash == std::string::npos ? "" : std::string(TrimSpaces(text.substr(0, slash + 1)));
  }
  Dialog.Filter = filter;
  // The dialog object is shared, so without this a file chosen for another box could still be in
  // it.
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
        // The wizard returns no path here. The box takes what GetDRIFile yields once Show has
        // returned, whatever the user did in the wizard.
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
    // Index 3, the working directory, is covered by the last branch.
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
  // The user ID and the overwrite rule have no meaning when the comment stays unchanged, so both
  // ticks are removed before the boxes are locked. Unticking this option unlocks them, given the
  // permission, but does not bring the ticks back.
  if (checked) chkAddUserID.SetValue(0);
  chkAddUserID.SetEnabled(!checked && Granted());
  if (checked) chkNeverOverwriteDescr.SetValue(0);
  chkNeverOverwriteDescr.SetEnabled(!checked && Granted());
}

void frmOptions::txtDescription_Change(int index) {
  ui::UniText& box = txtDescription(index);
  // The texts for approved and unapproved clashes may not stay empty, but box 2 may. The default
  // is inserted fully selected, so the next key typed replaces it. A change event raised by
  // SetText finds text in the box and does not fill it again.
  if ((index == 0 || index == 1) && box.Text().empty()) {
    box.SetText(std::string(index == 0 ? "Approved" : "Unapproved") + " by Quellmark");
    box.SetSelStart(0);
    box.SetSelLength(static_cast<int>(box.text().size()));
  }
  // The preview uses the box that has just changed, so it follows the description edited last.
  if (chkAddUserID.Value() == 1)
    chkAddUserID.SetCaption(
        Formatted(MessageTemplate("Add User ID to description (%0%: %1%)", {GetCurrentUserName(), box.Text()})));
  else chkAddUserID.SetCaption(Formatted("Add User ID to description"));
}

// --- Advanced ---

void frmOptions::chkAllowOpenLockedProject_MouseUp() {
  // Reacts to the mouse and not to the value, so ticking the box from code brings no warning. The
  // tick stays after the message.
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
  // Switching the automatic filter on ticks the question again, even if the user had unticked it
  // before.
  chkShowFilterDialog.SetValue(on ? 1 : 0);
  chkShowFilterDialog.SetEnabled(on);
}

void frmOptions::picComp_Click(int index) {
  // With this set, cancelling arrives as an error with the number kErrCancel. It is swallowed
  // below, and the colour stays as it was because SetBackColor is skipped.
  Dialog.CancelError = true;
  try {
    Dialog.Color = 0;
    Dialog.ShowColor();
    picComp(index).SetBackColor(Dialog.Color);
  } catch (...) {
    if (CurrentError().Number() != ui::kErrCancel) ShowError();
  }
  // ShowOpenDialog uses the same dialog object and recognises cancelling by the return value, so
  // the error mode must be off again.
  Dialog.CancelError = false;
}

void frmOptions::cmdDVCS_Click() {
  try {
    ui::FormObjectAs<frmDVCS>("frmDVCS").ShowMe(WorkingIniFile);
    // The offset is read back from the working file that frmDVCS was given, so both sides exchange
    // it through that file.
    const std::array<double, 3> centre = {GetEastingCenter(WorkingIniFile), GetNorthingCenter(WorkingIniFile),
                                          GetElevationCenter(WorkingIniFile)};
    if (centre != DVCSCenter) FilterChanged = true;
    // The new offset must be stored before the two calls below: the first adds it to the captions,
    // the second to the limits of the chosen area. Limits typed without an area stay as typed.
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
    // This must happen before the list is cleared, because the list still holds the selection of
    // the old column. Clicking the same column again saves nothing and reloads from the file,
    // which cmdClearAdvancedFilter_Click relies on to keep the cleared state.
    if (CurrentFilterColumn != -1 && CurrentFilterColumn != selected) SaveAdvancedFilter(CurrentFilterColumn);
    CurrentFilterColumn = selected;
    const std::string caption = lstFilterCols.List(selected);
    const std::string sql = AdvancedFilterValuesQuery(caption);
    lstFilterValues.Clear();
    filterValues_.clear();
    rs = std::make_shared<ado::Recordset>();
    rs->SetCursorLocation(ado::adUseClient);
    rs->Open(sql, GetWorkingMDBConn(), ado::adOpenStatic, ado::adLockOptimistic, ado::adCmdText);
    // NULL and the empty text are two rows of the query but one entry of the list. The list is
    // filled in one go; a failing read still lists what was read before it.
    std::vector<std::string> values;
    // The error is held back so that the rows read so far reach the list first. It is thrown again
    // afterwards, and the stored exclusions are then not applied.
    std::exception_ptr failure;
    try {
      bool notDefined = false;
      for (int64_t row = 1; !rs->Eof(); rs->MoveNext(), ++row) {
        ado::Variant v = GetDBvalue(rs->Value(size_t{0}));
        const std::string value = v.IsEmpty() ? std::string() : v.ToText();
        const std::string text = AdvancedFilterListText(value);
        const bool empty = IsNotDefinedFilterValue(value);
        // Only the first undefined value is added. The rows NULL, empty text and P-101 give two
        // entries, one for undefined and P-101.
        if (!(empty && notDefined)) values.push_back(text);
        notDefined = notDefined || empty;
        DoEventsIfInputAt(row);
      }
    } catch (...) {
      failure = std::current_exception();
    }
    lstFilterValues.AddItems(values);
    filterValues_ = std::move(values);
    if (failure) std::rethrow_exception(failure);
    // The file names the values left out, so a value that is new in the database starts selected.
    // With A, B and C listed and B excluded, kept becomes true, false, true; without exclusions
    // everything is selected.
    const std::set<std::string> excluded = ReadAdvancedFilterExclusions(WorkingIniFile, caption);
    std::vector<bool> kept(filterValues_.size(), true);
    if (!excluded.empty())
      for (int i = 0; i < lstFilterValues.ListCount(); ++i)
        kept[static_cast<size_t>(i)] = excluded.count(lstFilterValues.List(i)) == 0;
    lstFilterValues.SetSelection(kept);
    // Removes the current row while NoUpdate leaves the selection just set untouched.
    lstFilterValues.setCurrentRow(-1, QItemSelectionModel::NoUpdate);
  } catch (...) {
    ShowErrorBox();
  }
  // The catch block above does not rethrow, so the flag, the recordset and the lock are released
  // after success and failure alike.
  fillingValues_ = false;
  ResetRecordset(rs, false);
  UnlockFormControls(key, {}, this, false);
}

// Writes what the list shows now, so columnIndex must be the column it was filled for and not the
// one just clicked. Values and selection flags are matched by position.
void frmOptions::SaveAdvancedFilter(int columnIndex) {
  std::vector<std::string> values;
  values.reserve(static_cast<size_t>(lstFilterValues.ListCount()));
  for (int i = 0; i < lstFilterValues.ListCount(); ++i) values.push_back(lstFilterValues.List(i));
  WriteAdvancedFilterSelection(WorkingIniFile, lstFilterCols.List(columnIndex), values, lstFilterValues.Selection());
}

// Selects the matching rows and deselects the others without removing any from the list. An
// earlier manual selection is replaced. The flags are matched by position, so filterValues_ must
// have the same order and length as the list.
void frmOptions::txtValue_Change() {
  FilterChanged = true;
  fillingValues_ = true;
  try {
    const ValueSearch search(txtValue.Text());
    std::vector<bool> selected(filterValues_.size());
    for (size_t i = 0; i < filterValues_.size(); ++i) selected[i] = search.Selects(filterValues_[i]);
    lstFilterValues.SetSelection(selected);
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
    // Index 0 selects every row; any other index deselects them all.
    lstFilterValues.SetSelection(std::vector<bool>(static_cast<size_t>(lstFilterValues.ListCount()), index == 0));
  } catch (...) {
    ShowErrorBox();
  }
  fillingValues_ = false;
}

void frmOptions::cmdClearAdvancedFilter_Click() {
  FilterChanged = true;
  // The call names no key and no value, so it addresses the section of each column as a whole.
  // Writing at once is acceptable because this is the working file.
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
      // Choosing the blank entry empties the boxes. With index -1 no entry is chosen and the boxes
      // may hold limits typed by hand, so they are left alone.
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
    // Entry 1 belongs to element 0. The text is compared too, since a typed text may not belong to
    // the index, and the position tells apart two areas with the same text. Otherwise the first
    // area with that text is taken.
    if (index >= 1 && static_cast<size_t>(index) <= InterferenceAreas.size() &&
        AreaListText(InterferenceAreas[static_cast<size_t>(index) - 1]) == text)
      area = &InterferenceAreas[static_cast<size_t>(index) - 1];
    for (size_t i = 0; !area && i < InterferenceAreas.size(); ++i)
      if (AreaListText(InterferenceAreas[i]) == text) area = &InterferenceAreas[i];
    // A text that matches no area leaves the boxes unchanged.
    if (!area) return;
    FillCoordinates(*area);
    fillingArea_ = true;
    // Filling the boxes can run Coordinate_Change, which sets the index to -1, so the index noted
    // earlier is put back. The flag keeps this from starting the area handler again.
    cmbArea.SetListIndex(index);
    fillingArea_ = false;
  } catch (...) {
    // FillCoordinates does not lower the flag if it throws, so it is done here.
    fillingArea_ = false;
    ShowError();
  }
}

void frmOptions::FillCoordinates(const InterferenceArea& a) {
  // The values follow the order of VolumeBoxes: three lows, then three highs. With VolumeLowX 100
  // and an easting offset of 500, txtEastingLow shows the text for 600.
  const std::array<double, 6> values = {a.VolumeLowX + DVCSCenter[0],  a.VolumeLowY + DVCSCenter[1],
                                        a.VolumeLowZ + DVCSCenter[2],  a.VolumeHighX + DVCSCenter[0],
                                        a.VolumeHighY + DVCSCenter[1], a.VolumeHighZ + DVCSCenter[2]};
  fillingArea_ = true;
  for (size_t i = 0; i < 6; ++i) VolumeBoxes()[i]->SetText(VolumeBoxText(values[i]));
  fillingArea_ = false;
}

void frmOptions::Coordinate_Change() {
  FilterChanged = true;
  // This can run in the middle of a fill, when the flag is already up. Setting it to false
  // afterwards would let the area handler in before the remaining boxes are filled.
  const bool filling = fillingArea_;
  fillingArea_ = true;  // the index goes without running the area handler
  cmbArea.SetListIndex(-1);
  fillingArea_ = filling;
}

void frmOptions::cmdClearSettings_Click() {
  FilterChanged = true;
  // The offset in DVCSCenter is not reset, so limits entered afterwards are still on the same
  // scale.
  for (ui::UniText* box : VolumeBoxes()) box->SetText("");
}

}  // namespace qm
