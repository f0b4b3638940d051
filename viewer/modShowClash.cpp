/*
 * Holds the clash viewer's shared state and tells from the running viewer and the loaded toolbar
 * whether clashes are being shown.
 */
#include "viewer/modShowClash.h"

#include "core/Options.h"
#include "core/ProcessModule.h"
#include "core/WindowHelpers.h"
#include "platform/ui/WinApi.h"

namespace qm {

int32_t gReviewPID = 0;
automation::ObjectPtr gReviewApi;
automation::ObjectPtr gMSTNApp;
ClashPoint gClashPoint;
ClashBox gMSTNClashBox;
ClashBox gSPRClashBox;
double gClashBoxDiagonal = 0;
int16_t gScaleFactor = 0;
bool gCompAFound = false;
bool gCompBFound = false;
std::string gCompAQuery;
std::string gCompBQuery;

bool IsViewerActive() {
  bool up;
  // Only the viewer of the current mode counts: an open MicroStation window does not help while
  // SmartPlant Review is chosen.
  if (GetShowClashesInSPR()) up = IsProcessExists(gReviewPID);
  else up = ui::FindWindowA("MSTNTop", nullptr) != 0;
  const bool toolbar = IsFormLoaded("frmClashToolBar");
  return up && toolbar;
}

int32_t GetReviewPID() { return gReviewPID; }
bool IsCompAFound() { return gCompAFound; }
bool IsCompBFound() { return gCompBFound; }

}  // namespace qm
