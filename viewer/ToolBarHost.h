#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "platform/ui/Form.h"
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

// What the toolbar calls of the viewer: the front end, the viewer state, the review redraw and the
// tool-window hooks. Each part starts as the viewer's own function; tests put fakes in its place.
struct ClashToolBarViewer {
  std::function<void(int32_t clashId, const std::string& modelA, const std::string& modelB, double x, double y,
                     double z)>
      ShowClashInViewer;
  std::function<int16_t()> ViewerZoomIn;
  std::function<int16_t()> ViewerZoomOut;
  std::function<void()> ViewerHighLightClash;
  std::function<void()> CloseViewer;
  std::function<bool()> IsViewerActive;
  std::function<bool()> IsCompAFound;
  std::function<bool()> IsCompBFound;
  std::function<void()> SPRRedraw;
  std::function<void(ui::WindowHandle, int32_t)> HookToolBar;
  std::function<void(ui::WindowHandle)> UnhookToolBar;
};

// The viewer's own functions.
ClashToolBarViewer RealClashToolBarViewer();
// Replaces the whole set (RealClashToolBarViewer() puts the viewer's own back).
void SetClashToolBarViewer(ClashToolBarViewer viewer);
const ClashToolBarViewer& GetClashToolBarViewer();

}  // namespace qm
