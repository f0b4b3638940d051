/*
 * Holds the widgets and state of a tabbed settings dialog, with the handlers that react to them.
 * Input goes to a working ini file and to a few members: the coordinate offset, the areas, the
 * filter column in use and a flag that the filter was touched. Choosing another filter column
 * first stores the selection of the previous one; choosing an area or a new offset refills the
 * volume boxes. Since handlers also change controls that have handlers of their own, private flags
 * mark changes made by code. Members are built in declaration order, so a frame must stand before
 * the controls it contains.
 */
#pragma once
#include <QObject>
#include <array>
#include <string>
#include <vector>

#include "platform/ui/CommonDialog.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Form.h"
#include "platform/ui/Timer.h"
#include "shell/OptionsModule.h"

namespace qm {

// The options dialog of the approval module: five pages over a working copy of the per-user
// options file; OK checks and writes every setting, Cancel and the close box discard the copy.
// The main window shows it modally.
class frmOptions : public ui::Form {
  Q_OBJECT

 public:
  frmOptions();

  void TranslateForm() override;

  // State while the dialog is loaded.
  std::string WorkingIniFile;
  // Raised when the filter or volume input is touched or the offset changes. No click or change
  // handler lowers it again, so it tells that something was touched, not that the result differs:
  // a coordinate typed and then restored leaves it true.
  bool FilterChanged = false;
  // Index in lstFilterCols of the column whose values are listed, -1 before the first choice. The
  // list is saved under this index before another column is loaded, so it must change together
  // with the list contents.
  int CurrentFilterColumn = -1;
  // This offset is added to stored coordinates for display. Three zeros stand for no offset, and
  // the captions then speak of master units.
  std::array<double, 3> DVCSCenter{};  // easting, northing, elevation
  // Kept in the order of the cmbArea entries but one place behind: entry 1 is element 0, and entry
  // 0 has no record.
  std::vector<InterferenceArea> InterferenceAreas;

  // Handlers (the controls' events call them; some run each other).
  void Timer1_Timer();
  // Tabs count from 1. Besides a change of page, cmdDVCS_Click runs this to refresh the captions.
  void tbsOptions_Click(int tab);
  void txtConfigFile_Change();
  void optSPR_Click();
  void optMicroStation_Click();
  void optAutoGenerateSPRSession_Click();
  void optUseExistingSPRSession_Click();
  void chkNeverChangeDescr_Click();
  void txtDescription_Change(int index);
  void chkSetFilterAutomaticaly_Click();
  void chkAllowOpenLockedProject_MouseUp();
  // Index 0 browses for the seed file, 1 the execution file, 2 the review configuration, 3 the
  // user configuration, 4 the working directory and 5 the report file.
  void cmdSelect_Click(int index);
  // The numbering differs from cmdSelect: the review configuration is 1 here and 2 there, the
  // working directory 3 here and 4 there.
  void cmdOpen_Click(int index);
  void picComp_Click(int index);
  void cmdDVCS_Click();
  void cmdOK_Click();
  void cmdCancel_Click();
  void lstFilterCols_Click();
  void txtValue_Change();
  void cmdSelectAll_Click(int index);
  void cmdClearAdvancedFilter_Click();
  void cmbArea_Click();
  void Coordinate_Change();
  void cmdClearSettings_Click();

  // The window.
  ui::UniCaption UniCaption1{*this, "UniCaption1"};
  ui::UniTab tbsOptions{*this, "tbsOptions"};
  ui::UniButton cmdOK{*this, "cmdOK"};
  ui::UniButton cmdCancel{*this, "cmdCancel"};
  ui::Timer Timer1{*this, "Timer1"};
  ui::CommonDialog Dialog{*this, "Dialog"};

  // General.
  ui::UniFrame UniFrame6{*this, "UniFrame6"};
  // The third argument is the index within a control array, and -1 marks a control that belongs to
  // none. Controls of one array may sit in different frames, so the accessors further down map an
  // index to its member.
  ui::UniOption optSPR{*this, "optSPR", -1, &UniFrame6};
  ui::UniOption optMicroStation{*this, "optMicroStation", -1, &UniFrame6};
  ui::UniCheck chkShowClashDialog{*this, "chkShowClashDialog", -1, &UniFrame6};
  ui::Frame Frame2{*this, "Frame2", -1, &UniFrame6};
  ui::UniText txtDGNSeedFile{*this, "txtDGNSeedFile", -1, &Frame2};
  ui::UniButton cmdSelect_0{*this, "cmdSelect", 0, &Frame2};
  ui::UniButton cmdOpen_0{*this, "cmdOpen", 0, &Frame2};
  ui::Frame Frame4{*this, "Frame4", -1, &UniFrame6};
  ui::UniCombo cmbMSTNPath{*this, "cmbMSTNPath", -1, &Frame4};
  ui::UniButton cmdSelect_1{*this, "cmdSelect", 1, &Frame4};
  ui::UniFrame UniFrame8{*this, "UniFrame8", -1, &UniFrame6};
  ui::UniOption optAutoGenerateSPRSession{*this, "optAutoGenerateSPRSession", -1, &UniFrame8};
  ui::UniOption optUseExistingSPRSession{*this, "optUseExistingSPRSession", -1, &UniFrame8};
  ui::UniFrame UniFrame7{*this, "UniFrame7", -1, &UniFrame6};
  ui::UniText txtSPRWorkingDirectory{*this, "txtSPRWorkingDirectory", -1, &UniFrame7};
  ui::UniButton cmdSelect_4{*this, "cmdSelect", 4, &UniFrame7};
  ui::UniButton cmdOpen_3{*this, "cmdOpen", 3, &UniFrame7};
  ui::Frame Frame5{*this, "Frame5", -1, &UniFrame6};
  ui::UniText txtDRIFile{*this, "txtDRIFile", -1, &Frame5};
  ui::UniButton cmdSelect_2{*this, "cmdSelect", 2, &Frame5};
  ui::UniButton cmdOpen_1{*this, "cmdOpen", 1, &Frame5};
  ui::UniFrame UniFrame5{*this, "UniFrame5"};
  ui::UniText txtConfigFile{*this, "txtConfigFile", -1, &UniFrame5};
  ui::UniButton cmdSelect_3{*this, "cmdSelect", 3, &UniFrame5};

  // Clash Description.
  ui::UniCheck chkNeverOverwriteDescr{*this, "chkNeverOverwriteDescr"};
  ui::UniCheck chkNeverChangeDescr{*this, "chkNeverChangeDescr"};
  ui::UniFrame fraSample1{*this, "fraSample1"};
  ui::UniText txtDescription_0{*this, "txtDescription", 0, &fraSample1};
  ui::Frame Frame1{*this, "Frame1"};
  ui::UniText txtDescription_1{*this, "txtDescription", 1, &Frame1};
  ui::UniFrame UniFrame9{*this, "UniFrame9"};
  ui::UniText txtDescription_2{*this, "txtDescription", 2, &UniFrame9};
  ui::UniCheck chkShowDescrDialog{*this, "chkShowDescrDialog"};
  ui::UniCheck chkAddUserID{*this, "chkAddUserID"};

  // Volume Filter.
  ui::UniLabel UniLabel2{*this, "UniLabel2"};
  ui::UniCombo cmbArea{*this, "cmbArea"};
  ui::UniButton cmdDVCS{*this, "cmdDVCS"};
  ui::Frame Frame3{*this, "Frame3"};
  // Each coordinate box has its own frame, because the frame caption carries the label together
  // with the current clash extent.
  ui::Frame fEastingLow{*this, "fEastingLow", -1, &Frame3};
  ui::UniText txtEastingLow{*this, "txtEastingLow", -1, &fEastingLow};
  ui::Frame fEastingHigh{*this, "fEastingHigh", -1, &Frame3};
  ui::UniText txtEastingHigh{*this, "txtEastingHigh", -1, &fEastingHigh};
  ui::Frame fNorthingLow{*this, "fNorthingLow", -1, &Frame3};
  ui::UniText txtNorthingLow{*this, "txtNorthingLow", -1, &fNorthingLow};
  ui::Frame fNorthingHigh{*this, "fNorthingHigh", -1, &Frame3};
  ui::UniText txtNorthingHigh{*this, "txtNorthingHigh", -1, &fNorthingHigh};
  ui::Frame fElevationLow{*this, "fElevationLow", -1, &Frame3};
  ui::UniText txtElevationLow{*this, "txtElevationLow", -1, &fElevationLow};
  ui::Frame fElevationHigh{*this, "fElevationHigh", -1, &Frame3};
  ui::UniText txtElevationHigh{*this, "txtElevationHigh", -1, &fElevationHigh};
  ui::UniButton cmdClearSettings{*this, "cmdClearSettings"};

  // Advanced Filter.
  ui::UniFrame UniFrame10{*this, "UniFrame10"};
  ui::UniText txtPDSReportFile{*this, "txtPDSReportFile", -1, &UniFrame10};
  ui::UniButton cmdSelect_5{*this, "cmdSelect", 5, &UniFrame10};
  ui::UniButton cmdClearAdvancedFilter{*this, "cmdClearAdvancedFilter"};
  ui::UniFrame UniFrame4{*this, "UniFrame4"};
  ui::UniList lstFilterCols{*this, "lstFilterCols", -1, &UniFrame4};
  ui::UniFrame UniFrame3{*this, "UniFrame3"};
  ui::UniList lstFilterValues{*this, "lstFilterValues", -1, &UniFrame3};
  ui::UniText txtValue{*this, "txtValue", -1, &UniFrame3};
  ui::UniButton cmdSelectAll_0{*this, "cmdSelectAll", 0, &UniFrame3};
  ui::UniButton cmdSelectAll_1{*this, "cmdSelectAll", 1, &UniFrame3};

  // Advanced.
  ui::UniCheck chkAllowOpenLockedProject{*this, "chkAllowOpenLockedProject"};
  ui::UniLabel Label3{*this, "Label3"};
  ui::UniText txtSeparator{*this, "txtSeparator"};
  ui::UniFrame UniFrame1{*this, "UniFrame1"};
  ui::UniCheck chkShowFilterDialog{*this, "chkShowFilterDialog", -1, &UniFrame1};
  ui::UniCheck chkSetFilterAutomaticaly{*this, "chkSetFilterAutomaticaly", -1, &UniFrame1};
  ui::UniFrame UniFrame2{*this, "UniFrame2"};
  ui::PictureBox picComp_0{*this, "picComp", 0, &UniFrame2};
  ui::UniLabel lblCompA{*this, "lblCompA", -1, &UniFrame2};
  ui::PictureBox picComp_1{*this, "picComp", 1, &UniFrame2};
  ui::UniLabel lblCompB{*this, "lblCompB", -1, &UniFrame2};
  ui::UniCheck chkAutoReload{*this, "chkAutoReload"};
  ui::UniCheck chkLoadTipsAtStartup{*this, "chkLoadTipsAtStartup"};

  // Control arrays by index.
  ui::UniButton& cmdSelect(int index);
  ui::UniButton& cmdOpen(int index);  // 0, 1 and 3
  ui::UniText& txtDescription(int index);
  ui::PictureBox& picComp(int index);
  ui::UniButton& cmdSelectAll(int index);

 protected:
  void FormLoad() override;
  void FormUnload(bool& cancel) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void LayOut();
  void Connect();
  void ResetControls();
  void ShowPage(int tab);
  void LoadSettings(const std::string& iniFile);
  void SaveAdvancedFilter(int columnIndex);
  void SetVolumeCaptions();
  void SetVolumeDesignCaptions();
  void FillCoordinates(const InterferenceArea& area);
  void ApplyDependentEnabling();
  void ShowOpenDialog(ui::UiObject& target, const char* filter);
  OptionsInput Input() const;
  // The order matters to callers: FillCoordinates pairs these boxes with six numbers by position
  // alone.
  std::array<ui::UniText*, 6> VolumeBoxes();  // EastingLow, NorthingLow, ElevationLow, EastingHigh ...

  // It goes up before the selection in lstFilterValues is changed by code and comes down after the
  // catch block, so a failed read cannot leave it raised.
  bool fillingValues_ = false;  // the value list is filled or restored by code
  // The values of lstFilterValues as read, for the value search (reading them back from the list
  // costs more than the search itself).
  std::vector<std::string> filterValues_;
  // Uses can nest: Coordinate_Change raises it and then puts back the value it found instead of
  // false.
  bool fillingArea_ = false;    // the area handler fills the boxes
  bool loadingColumns_ = false;
};

}  // namespace qm
