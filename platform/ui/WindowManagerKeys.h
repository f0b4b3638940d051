#pragma once
// Keys the window manager keeps for itself on the desktop (Alt+Tab, Alt+Shift+Tab, Alt+F4,
// Alt+Escape). A popup of ours that holds the keyboard (an open value list) gets them instead of the
// window manager; it closes as the window manager's activation would close it, taking nothing.

class QKeyEvent;

namespace qm::ui {

bool IsWindowManagerKey(const QKeyEvent& e);

}  // namespace qm::ui
