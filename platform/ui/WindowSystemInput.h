#pragma once

class QKeyEvent;

// What the program takes from the window system's input, where it has one (X11): the rules that make
// activation and keys behave as on Windows. Offscreen nothing is filtered.
namespace qm::ui {

// Installs the filter on the application's connection to the window system; once, on an X11
// display. EnsureApplication calls it.
void InstallWindowSystemInput();

// Whether a key press (or its shortcut override) is a repeat of a held key, as the window system
// reported it; Qt marks none of them so.
bool IsRepeatedKeyPress(const QKeyEvent& e);

// Lives from a modal window's entry point (a dialog form, message box, file box) until it returns:
// keys read meanwhile wait until that window is shown and active, at most a bound, and then reach
// it in order. On the stack of the entry point.
class ModalWindowComing {
 public:
  ModalWindowComing();
  ~ModalWindowComing();
  ModalWindowComing(const ModalWindowComing&) = delete;
  ModalWindowComing& operator=(const ModalWindowComing&) = delete;
};

}  // namespace qm::ui
