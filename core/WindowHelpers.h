#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ui/Form.h"

// Window helpers of the system: loaded-form test, the window-position store, window search, close
// box and topmost switch.
namespace qm {

// True when a loaded form has that name (blanks trimmed, case ignored).
bool IsFormLoaded(const std::string& formName);

// The form's position in its section (named like the form) of the per-user Config.ini
// (GetConfigIniFile, asked again for every key written). Save raises what it meets (the
// configuration folder, the INI layer); restore ignores every error and, when the configuration
// folder cannot be had, leaves the form where it is.
void SaveFormPosition(ui::Form& frm);
void RestoreFormPosition(ui::Form& frm);
// The same on the given file.
void SaveFormPosition(ui::Form& frm, std::string_view configIniFile);
void RestoreFormPosition(ui::Form& frm, std::string_view configIniFile);

// The first window whose title matches the case-sensitive wildcard pattern: the program's own
// forms, newest first, then the windows other programs of the site published. 0 when none matched
// or on any error. Pending window messages are processed between two windows.
ui::WindowHandle FindWindowByTitle(const std::string& pattern);

// Removes the close item: the user can no longer close the form from its frame.
void DisableXButton(ui::Form& frm);

// Non-zero when the window's topmost state was set.
int32_t SetWindowTopMost(ui::WindowHandle hWnd, bool topMost);

}  // namespace qm
