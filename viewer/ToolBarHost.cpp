/*
 * Keeps the two process-wide sets of callbacks through which the clash toolbar reaches the
 * workspace above it and the viewer. The workspace set starts empty, the viewer set with the real
 * functions. A setter replaces a whole set in place, so a reference from a getter shows the new
 * one.
 */
#include "viewer/ToolBarHost.h"

#include "viewer/SPRSession.h"
#include "viewer/ToolWindowHooks.h"
#include "viewer/ViewerFrontEnd.h"
#include "viewer/modShowClash.h"

namespace qm {
namespace {

ClashToolBarHost& Host() {
  // Built on first use and not destroyed at exit, so late callers still find it.
  static auto* host = new ClashToolBarHost();
  return *host;
}

ClashToolBarViewer& Viewer() {
  static auto* viewer = new ClashToolBarViewer(RealClashToolBarViewer());
  return *viewer;
}

}  // namespace

void SetClashToolBarHost(ClashToolBarHost host) { Host() = std::move(host); }
const ClashToolBarHost& GetClashToolBarHost() { return Host(); }

ClashToolBarViewer RealClashToolBarViewer() {
  ClashToolBarViewer v;
  v.ShowClashInViewer = ShowClashInViewer;
  v.ViewerZoomIn = ViewerZoomIn;
  v.ViewerZoomOut = ViewerZoomOut;
  v.ViewerHighLightClash = ViewerHighLightClash;
  v.CloseViewer = CloseViewer;
  v.IsViewerActive = IsViewerActive;
  v.IsCompAFound = IsCompAFound;
  v.IsCompBFound = IsCompBFound;
  v.SPRRedraw = SPRRedraw;
  v.HookToolBar = HookToolBar;
  v.UnhookToolBar = UnhookToolBar;
  return v;
}

void SetClashToolBarViewer(ClashToolBarViewer viewer) { Viewer() = std::move(viewer); }
const ClashToolBarViewer& GetClashToolBarViewer() { return Viewer(); }

}  // namespace qm
