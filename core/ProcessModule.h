#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "platform/runtime/Error.h"

// Processes, shell-open and waiting. Only processes of this site (the own process and those whose
// environment names the site, see platform/process/Process.h) are seen or ended; executable names are
// compared whole and without case in the "name.exe" view ("spr.exe" for the native spr).
namespace qm {

// Id of the first process (ascending ids) whose executable name equals exeName; 0 when none.
int32_t GetExePID(const std::string& exeName);
// Ends every process of that name of this site with exit code 0; with onlyOrphans only those whose
// parent is gone (a process adopted by init counts as orphaned). The result of the last attempt;
// false when none was made.
bool KillApp(const std::string& exeName, bool onlyOrphans);
bool IsProcessExists(int32_t processId);
// Ends the process at once (the own process ends with exitCode). False when it is not a live
// process of this site nor a child this program started.
bool KillProcess(int32_t processId, int32_t exitCode);
// The parent's id; 0 when the process is not listed, its parent is init, or anything fails.
int32_t GetParentPID(int32_t processId);

// Asks the shell to perform the verb on the file (seam: qm::process::SetShellHandler). result gets
// the shell's code; below 33 raises error 1 with the code's text ("File: '%0%' not found" ...) and
// no source. With lateFailure, an opener still running when the shell answered is watched on the
// window's thread while the program goes on; should it end reporting a failure to open (not what
// the program it handed the file to ended with), lateFailure gets the error that would have been
// raised.
void ShellExec(const std::string& verb, const std::string& file, const std::string& parameters,
               const std::string& directory, int32_t& result,
               std::function<void(const Error&)> lateFailure = {});

// Suspends the thread; windows are not serviced meanwhile.
void SleepA(int32_t milliseconds);
// Pumps window messages only when input is waiting.
void DoEventsIfInput();
// DoEventsIfInput in a loop over many rows, at every kStepsPerInputCheck-th step (counted from 1)
// only: a pump per row costs more than the rows, and the window still answers within a few thousand.
inline constexpr int64_t kStepsPerInputCheck = 4096;
void DoEventsIfInputAt(int64_t step);

}  // namespace qm
