#pragma once
#include <functional>
#include <string>

// Handing a clash over from the main window to the viewer (frmQuellmgr::PrepareShowClash).
namespace qm {

// The builder of the SmartPlant Review session of the filtered clashes, returning its control
// file: DesignReviewSessionAutoCreate; tests put another in its place.
extern std::function<std::string()> gReviewSessionBuilder;

// Gives the clash toolbar what it needs of the workspace: SetClashStatus, the grid and the
// visibility of the main window that opened it. RegisterWorkspaceForms calls it.
void InstallClashToolBarHost();

}  // namespace qm
