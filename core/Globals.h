#pragma once
#include <string>

// Run-wide values set by start-up and the main windows.
namespace qm {

extern std::string gSysTempDir;  // TEMP with a trailing backslash
extern std::string gTempDir;     // the run's own temporary folder with a trailing backslash
extern bool BatchMode;           // unattended run: message boxes show nothing
extern int gExecutionMode;       // -1 unset, 0 APPROVE, 1 CHECK
extern int gProcessExitCode;     // what the process ends with: 1 when a run could not do its work

}  // namespace qm
