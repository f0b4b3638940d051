#pragma once

// What the program takes from the window system's input, where it has one (X11): the rules that make
// activation and keys behave as on Windows. Offscreen nothing is filtered.
namespace qm::ui {

// Installs the filter on the application's connection to the window system; once, on an X11
// display. EnsureApplication calls it.
void InstallWindowSystemInput();

}  // namespace qm::ui
