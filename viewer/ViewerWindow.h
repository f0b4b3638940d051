#pragma once
#include "platform/ui/Form.h"

// The main window of the clash viewer in use.
namespace qm {

// SmartPlant Review ("ShowClashesInSPR" on): the first top-level window whose title begins with
// "SmartPlant Review"; MicroStation: a top-level window of the class "MSTNTop". hWnd receives its
// handle (0 when none); true when one was found. Errors reach the caller.
bool GetViewerWindow(ui::WindowHandle& hWnd);

}  // namespace qm
