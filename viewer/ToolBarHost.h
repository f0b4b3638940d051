#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "platform/ui/TDBGrid.h"

// What the clash toolbar needs of the approval workspace above it: the status front end, the main
// window's clash grid and the main window's visibility. The workspace installs it when it
// registers its windows; a part left empty is not available (the toolbar reports it or skips it).
namespace qm {

struct ClashToolBarHost {
  // SetClashStatus(filter, actionCode, updatedCount, allowDialog, showMessage) of the workspace.
  std::function<bool(const std::string&, int32_t, int32_t&, bool, bool)> SetClashStatus;
  // The main window's grid, bound to ClashRecordset(); nullptr when the window does not exist.
  std::function<ui::TDBGrid*()> MainGrid;
  std::function<void(bool)> SetMainWindowVisible;
};

void SetClashToolBarHost(ClashToolBarHost host);
const ClashToolBarHost& GetClashToolBarHost();

}  // namespace qm
