#pragma once
#include <sys/wait.h>

#include "platform/process/Process.h"

namespace qm::test {

// Ends the viewers and launchers this test program was left with: a viewer whose launcher ended is
// this program's child (test programs are child subreapers).
inline void EndLeftViewers() {
  for (const process::Entry& e : process::Snapshot())
    if ((e.exeName == "spr.exe" || e.exeName == "revlaunch.exe") && e.parent == process::OwnPid()) {
      process::Kill(e.pid, 0);
      if (process::Wait(e.pid) < 0) ::waitpid(e.pid, nullptr, 0);
    }
}

}  // namespace qm::test
