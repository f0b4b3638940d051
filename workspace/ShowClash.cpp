/*
 * Prepares the switch from the clash grid to an external viewer and tells the clash toolbar which
 * main window it works for. PrepareShowClash checks the selection, asks for options, stops if a
 * viewer window is open, sets the session file and then swaps the main window for the toolbar. It
 * records that window in a shared pointer, from which the host callbacks find the grid and the
 * window to show or hide.
 */
#include "workspace/ShowClash.h"

#include <QPointer>
#include <optional>

#include "core/Options.h"
#include "core/WindowHelpers.h"
#include "platform/runtime/Error.h"
#include "platform/ui/FormRegistry.h"
#include "review/ReviewSession.h"
#include "viewer/SPRSession.h"
#include "viewer/ToolBarHost.h"
#include "viewer/ViewerWindow.h"
#include "workspace/ClashStatus.h"
#include "workspace/frmQuellmgr.h"
#include "workspace/frmShowClashOptions.h"

namespace qm {

std::function<std::string()> gReviewSessionBuilder = DesignReviewSessionAutoCreate;

namespace {

// The main window that opened the toolbar last.
QPointer<frmQuellmgr>& ShowingWindow() {
  // Allocated once and not freed, so no destructor runs at program exit. The QPointer turns null
  // when the window is destroyed, and MainWindow then falls back to the lookup by name.
  static auto* window = new QPointer<frmQuellmgr>();
  return *window;
}

frmQuellmgr* MainWindow() {
  if (ShowingWindow()) return ShowingWindow().data();
  return dynamic_cast<frmQuellmgr*>(ui::FindForm("frmQuellmgr"));
}

void UnloadIfLoaded(const char* name) {
  try {
    if (IsFormLoaded(name)) ui::FormObject(name).Unload();
  } catch (...) {}
}

}  // namespace

void InstallClashToolBarHost() {
  ClashToolBarHost host;
  host.SetClashStatus = SetClashStatus;
  host.MainGrid = []() -> ui::TDBGrid* {
    frmQuellmgr* w = MainWindow();
    return w ? &w->TDBGrid : nullptr;
  };
  host.SetMainWindowVisible = [](bool visible) {
    if (frmQuellmgr* w = MainWindow()) w->setVisible(visible);
  };
  SetClashToolBarHost(std::move(host));
}

void frmQuellmgr::PrepareShowClash(bool showToolbar, bool& cancelled) {
  std::optional<Error> failure;
  try {
    if (showToolbar) {
      const size_t selected = TDBGrid.SelectedRowCount();
      if (selected == 0 || TDBGrid.CurrentBookmark() == 0) throw OwnError(kAppTitle, "Please select one clash first");
      if (selected > 1) throw OwnError(kAppTitle, "Can not show more than one clash");
    }
    cancelled = false;
    if (GetShowClashDialog()) {
      bool ok = false;
      ui::FormObjectAs<frmShowClashOptions>("frmShowClashOptions").ShowForm(ok);
      cancelled = !ok;
    }
    if (!cancelled) {
      // Read after the options dialog closes, so a choice stored there takes effect.
      const bool review = GetShowClashesInSPR();
      if (!IsProjectSchemaExists() && !review)
        throw OwnError(kAppTitle, "Showing clashes in MicroStation is not available in offline mode");
      // A viewer this program asked to end a moment ago may still show its windows.
      if (review) AwaitLeavingViewer();
      ui::WindowHandle viewer = 0;
      if (GetViewerWindow(viewer))
        throw OwnError(kAppTitle,
                       review ? "Please close all SmartPlant Review windows" : "Please close all Microstation windows");
      std::string session;
      if (review && GetAutoGenerateSPRSession()) session = gReviewSessionBuilder();
      // Set even when no session was built, which replaces the file of an earlier call.
      SetDRIFileOverride(session);
      if (showToolbar) {
        // Recorded before the toolbar shows, since its host callbacks look the window up; hiding
        // comes last, so a toolbar that fails to open leaves this window visible.
        ShowingWindow() = this;
        ui::FormObject("frmClashToolBar").Show(false, nullptr);
        Hide();
      }
    }
  } catch (...) {
    failure = CurrentError();
  }
  UnloadIfLoaded("frmShowClashOptions");
  if (failure) {
    UnloadIfLoaded("frmClashToolBar");
    throw failure->Rethrown("PrepareShowClash");
  }
}

}  // namespace qm
