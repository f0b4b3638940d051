/*
 * Ends the program from a hidden form. LoadShutdownForm loads it, FormLoad starts the timer, and
 * OnTimer unloads the other windows, logs the end, unloads its own form and calls the end action.
 * Failures in the unload steps are swallowed so that the end action is still reached.
 */
#include "shell/frmEnd.h"

#include <QCoreApplication>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/Globals.h"
#include "core/LOGModule.h"
#include "core/ProcessModule.h"
#include "platform/process/Process.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Pump.h"
#include "platform/ui/FormRegistry.h"
#include "platform/ui/Screen.h"

namespace qm {

int gEndTimerMs = 100;

namespace {

ProcessEndAction& EndAction() {
  static ProcessEndAction action;
  return action;
}

void DefaultEnd(bool busy) {
  if (busy) {
    const int32_t pid = process::OwnPid();
    if (pid != 0) KillProcess(pid, gProcessExitCode);
  }
  QCoreApplication::exit(gProcessExitCode);
}

}  // namespace

void SetProcessEndAction(ProcessEndAction action) { EndAction() = std::move(action); }

frmEnd::frmEnd() : ui::Form("frmEnd"), Timer1(*this, "Timer1") {
  SetBorderStyle(ui::kBorderNone);
  Timer1.OnTimer = [this] { OnTimer(); };
}

void frmEnd::FormLoad() {
  Timer1.SetInterval(gEndTimerMs);
  Pump();
}

void frmEnd::OnTimer() {
  bool busy = false;
  try {
    Timer1.SetInterval(0);
  } catch (...) {}
  try {
    // Read before the unloading starts, since closing windows may change the pointer.
    busy = ui::Screen::MousePointer() != ui::kPointerDefault;
  } catch (...) {}
  // Iterates over a copy, because unloading changes the live list. The check below compares
  // addresses before f is dereferenced, as the form may be gone.
  std::vector<ui::Form*> loaded = ui::Forms();
  for (auto it = loaded.rbegin(); it != loaded.rend(); ++it) {
    try {
      ui::Form* f = *it;
      // A handler of an earlier unload may have unloaded this one already.
      const auto& now = ui::Forms();
      if (std::find(now.begin(), now.end(), f) == now.end()) continue;
      if (f->Name() != Name()) f->Unload(ui::kUnloadAppWindows);
    } catch (...) {}
  }
  WriteLOG(std::string(kAppTitle) + " successfully unloaded");
  try {
    Unload();
  } catch (...) {}
  try {
    Pump();
  } catch (...) {}
  // Killing the process skips the normal flush of C streams, so buffered output is written out
  // first.
  std::fflush(nullptr);
  if (EndAction()) EndAction()(busy);
  else DefaultEnd(busy);
}

void LoadShutdownForm() {
  ui::Form& f = ui::FormObject("frmEnd");
  f.Load();
  f.Hide();
}

}  // namespace qm
