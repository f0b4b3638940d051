#pragma once
#include <string>

#include "platform/ui/Form.h"

// The layout of the SmartPlant Review windows in an INI file (module modShowClash): the main window
// (section "SPRwindow") and the four views of its MDI client ("main view", "plan view",
// "elevation view", "text view"), each with `Visible` and, for a visible window whose placement can
// be read, `WinState` and `NormalPosition` (left, top, right, bottom joined by the character 2).
// Errors leave with the procedure's name in front of the source, joined by ":" alone. UI thread.
namespace qm {

inline constexpr const char* kSPRWindowSection = "SPRwindow";
inline constexpr const char* kSPRViewSections[] = {"main view", "plan view", "elevation view", "text view"};
inline constexpr char kNormalPositionSeparator = '\x02';

// Deletes the five sections, then saves the main window and the views found.
void SPRSaveWindowPos2Ini(const std::string& iniFile);
// Applies the saved sections to the main window and the views found; the file is not changed.
void SPRLoadWindowPos5Ini(const std::string& iniFile);
void SaveWindowInfo2Ini(const std::string& iniFile, const std::string& section, ui::WindowHandle hWnd);
// Changes the window only when the section holds a show state, a visible flag and a rectangle.
void LoadWindowInfo5Ini(const std::string& iniFile, const std::string& section, ui::WindowHandle hWnd);

}  // namespace qm
