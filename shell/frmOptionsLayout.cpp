/*
 * Places and labels the widgets of the settings dialog, maps array indexes to widgets and switches
 * between the five pages. Controls in a frame are positioned relative to it and disappear with it.
 * Pages, and some frames within the first page, lie over one another at the same place: ShowPage
 * decides which page is seen, and the viewer option handlers decide which of those frames. The
 * volume captions start as plain text and receive their numbers when that page is opened.
 */
#include <array>
#include <vector>

#include "platform/runtime/Error.h"
#include "shell/frmOptions.h"

namespace qm {

// --- look ---

void frmOptions::LayOut() {
  Move(0, 0, 9300, 7800);
  UniCaption1.Move(0, 0, 9300, 330);
  UniCaption1.SetCaption("Options");
  tbsOptions.Move(120, 420, 9060, 390);
  // The order of the captions fixes the tab numbers. It has to match the lists in ShowPage and the
  // cases in tbsOptions_Click, where General is 1 and Advanced is 5.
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
  // Frame2 and UniFrame8 share one rectangle, and Frame4, UniFrame7 and Frame5 share the one
  // below. The option handlers keep at most one frame of each group visible, so a new position or
  // size has to be given to the whole group.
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
  // An execution file that is not among the entries can be typed in as well.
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
  // UniFrame6 ends at 900 + 4980 = 5880, so this frame starts 60 below it. It sits directly on the
  // form and not in UniFrame6, so the choice of viewer does not affect it.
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
  // Low and high of one axis are neighbours here because the loop turns the position into a column
  // and a row. VolumeBoxes lists the three lows first, so one index must not be used for both
  // arrays.
  const std::array<ui::Frame*, 6> frames = {&fEastingLow,   &fEastingHigh,  &fNorthingLow,
                                            &fNorthingHigh, &fElevationLow, &fElevationHigh};
  // Even positions go to the left column and odd ones to the right, with one row per axis. For
  // fNorthingHigh, i is 3: x = 120 + 1 * 4440 = 4560 and y = 360 + 1 * 930 = 1290. The last row
  // ends at 2220 + 840 = 3060, inside the 3240 of Frame3.
  for (size_t i = 0; i < frames.size(); ++i) frames[i]->Move(120 + (i % 2) * 4440, 360 + (i / 2) * 930, 4320, 840);
  SetVolumeDesignCaptions();
  // The same position fits all six boxes, since each is measured from its own frame.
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
  // The filter keeps a yes or no for each value, so several rows must be selectable at once.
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
  // It is indented below chkSetFilterAutomaticaly because it depends on it: the click handler of
  // that box ticks and enables this one, or clears and locks it.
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

// Gives the frames text without numbers, so the layout can be built without asking for the clash
// range. SetVolumeCaptions replaces the same seven captions later.
void frmOptions::SetVolumeDesignCaptions() {
  Frame3.SetCaption("Show clashes inside this volume only");
  fEastingLow.SetCaption("Easting low:");
  fEastingHigh.SetCaption("Easting high:");
  fNorthingLow.SetCaption("Northing low:");
  fNorthingHigh.SetCaption("Northing high:");
  fElevationLow.SetCaption("Elevation low:");
  fElevationHigh.SetCaption("Elevation high:");
}

// The pointers refer to members of this form and are valid as long as it lives. The array itself
// is built anew on each call.
std::array<ui::UniText*, 6> frmOptions::VolumeBoxes() {
  return {&txtEastingLow, &txtNorthingLow, &txtElevationLow, &txtEastingHigh, &txtNorthingHigh, &txtElevationHigh};
}

// An index outside 0 to 5 ends in std::out_of_range from at(). A negative index is caught too,
// because the cast turns it into a huge number.
ui::UniButton& frmOptions::cmdSelect(int i) {
  std::array<ui::UniButton*, 6> a = {&cmdSelect_0, &cmdSelect_1, &cmdSelect_2,
                                     &cmdSelect_3, &cmdSelect_4, &cmdSelect_5};
  return *a.at(static_cast<size_t>(i));
}
// Index 2 has no button, so it raises an error instead of yielding a neighbour's button.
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
// There is no range check here: 0 gives component A, and any other index gives component B.
ui::PictureBox& frmOptions::picComp(int i) { return i == 0 ? picComp_0 : picComp_1; }
ui::UniButton& frmOptions::cmdSelectAll(int i) { return i == 0 ? cmdSelectAll_0 : cmdSelectAll_1; }

// Goes through all pages in one pass, showing the chosen one and hiding the others. Tab 3 shows
// pages[2], the volume filter, and a number outside 1 to 5 hides all five. The tab strip, OK and
// Cancel are in no list and so stay visible.
void frmOptions::ShowPage(int tab) {
  // Controls inside a frame are not listed, as they follow their frame. A new control placed
  // directly on the form must be added to its page here, or it stays visible on the other pages
  // too.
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

}  // namespace qm
