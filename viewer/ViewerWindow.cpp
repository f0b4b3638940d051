/*
 * Looks the viewer's window up afresh on each call, so a handle is never kept after its window
 * closes.
 */
#include "viewer/ViewerWindow.h"

#include "core/Options.h"
#include "core/WindowHelpers.h"
#include "platform/process/WindowRecords.h"

namespace qm {

bool GetViewerWindow(ui::WindowHandle& hWnd) {
  if (GetShowClashesInSPR()) hWnd = FindWindowByTitle("SmartPlant Review*");
  else hWnd = process::FindWindowRecordByClass("MSTNTop").handle;
  return hWnd != 0;
}

}  // namespace qm
