#pragma once
#include <functional>

#include "platform/ui/Form.h"
#include "platform/ui/Timer.h"

namespace qm {

// Delay between loading the shutdown form and the shutdown; tests shorten it.
extern int gEndTimerMs;  // 100

// How the process ends once every window is unloaded: busy (an operation still showed the
// hourglass) ends the own process at once, else the application's event loop ends; the code is
// gProcessExitCode.
// Tests replace it; an empty action restores that default.
using ProcessEndAction = std::function<void(bool busy)>;
void SetProcessEndAction(ProcessEndAction action);

// The invisible shutdown form: a main window that closes for good loads it hidden; its timer then
// unloads every other window (last loaded first), logs the end and ends the process.
class frmEnd : public ui::Form {
  Q_OBJECT

 public:
  frmEnd();
  ui::Timer Timer1;

 protected:
  void FormLoad() override;

 private:
  void OnTimer();
};

// Loads the shutdown form without showing it (what the main windows do when they close for good).
void LoadShutdownForm();

}  // namespace qm
