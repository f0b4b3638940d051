#pragma once

// The commands of the Help menu, shared by both main windows.
namespace qm {

// Opens the manual "<program folder>\Help\Quellmark [en].pdf" with the application associated with
// it; a failure is shown in the central message box.
void ShowManual();
// Shows the About box modally; returns when it closes.
void ShowAbout();

}  // namespace qm
