#pragma once
#include <functional>
#include <memory>
#include <string>

class QMessageBox;
class QString;
class QWidget;

// The message-box seam: every message box of the system is shown through it, so tests can script
// the answers and see what was asked.
namespace qm::ui {

struct MessageBoxRequest {
  std::string prompt;
  int style = 0;  // Windows message-box style: button set | icon | default button | task-modal
  std::string title;
  QWidget* owner = nullptr;
  bool keepOnTop = false;  // above all other windows (windows kept on top were lowered for it)
};

// Returns the Windows answer code (1 OK, 2 Cancel, 3 Abort, 4 Retry, 5 Ignore, 6 Yes, 7 No), 0 on failure.
using MessageBoxHandler = std::function<int(const MessageBoxRequest&)>;

// A message box, a dialog, a modal form or the control lock comes up: the open menus and popups (a
// value list) close first, innermost first, as a modal window ends the menu mode on Windows, so the
// new window takes the keys and none is left open under it. Every modal entry point calls it.
void CloseMenusForModal();

// Replaces the handler (tests); an empty handler restores the Qt message box.
void SetMessageBoxHandler(MessageBoxHandler handler);
int ShowMessageBox(const MessageBoxRequest& request);

// The Qt box the seam shows when no handler is set, not yet shown: centred on its owner (the window
// the user works in when the request names none), at least as wide as its title needs, and kept on
// top while a window of the program is kept on top, so that none hides it.
std::unique_ptr<QMessageBox> NewMessageBox(const MessageBoxRequest& request);
// The width in pixels a box needs for its title to stand whole in the window frame.
int MessageBoxTitleWidth(const QString& title);

}  // namespace qm::ui
