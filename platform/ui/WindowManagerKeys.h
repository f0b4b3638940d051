#pragma once
// Keys the window manager keeps for itself on the desktop (Alt+Tab, Alt+Shift+Tab, Alt+F4,
// Alt+Escape). A popup of ours that holds the keyboard (an open value list) gets them instead of the
// window manager; it closes as the window manager's activation would close it and hands the key on.

class QKeyEvent;

namespace qm::ui {

bool IsWindowManagerKey(const QKeyEvent& e);

// Types `e` again through the X server (XTEST), with the modifiers it was pressed with, so that the
// window manager's own bindings see it. Call it once the keyboard grab is given back (the popup
// hidden): requests go out in order on the program's one connection. False where there is no X server
// or no XTEST (offscreen): the key is then dropped.
bool PassToWindowManager(const QKeyEvent& e);

}  // namespace qm::ui
