#pragma once
#include <cstdint>
#include <string>

// The SmartPlant Review session of the clash viewer (module modShowClash): opening a session file
// in a viewer that shows it already or through the launcher, ending the viewer, review statuses
// as errors, the clash palette and the redraw of the main view. UI thread only.
namespace qm {

// Waits of SPROpen, each round pumping window messages first: the launcher's start (rounds of
// gSPRStartWaitMs), each retry while the viewer is still starting (rounds of gSPRRetryWaitMs) and
// the limit of those retries, after which SPROpen gives up without an error. A viewer that is not
// there after the launcher's start is looked for again every gSPRRetryWaitMs while the launcher
// still runs, within the same limit. A viewer ended before (by SPRClose, or to open another file)
// is waited for (rounds of gSPRRetryWaitMs) at most gSPRExitWaitMs before the next one is started.
// Tests shorten them.
inline constexpr int32_t kSPRStartWaitRounds = 3;
inline constexpr int32_t kSPRStartWaitMs = 1000;
inline constexpr int32_t kSPRRetryWaitRounds = 11;
inline constexpr int32_t kSPRRetryWaitMs = 500;
inline constexpr uint32_t kSPRRetryLimitMs = 120000;
inline constexpr uint32_t kSPRExitWaitMs = 30000;
extern int32_t gSPRStartWaitMs;
extern int32_t gSPRRetryWaitMs;
extern uint32_t gSPRRetryLimitMs;
extern uint32_t gSPRExitWaitMs;

// The review's options that SPROpen sets to 1.0 with applyOptions, in this order.
inline constexpr int32_t kSPROpenOptions[] = {16, 17, 2};

// True when a viewer shows sessionFile and gReviewApi is attached to it. A viewer window showing the
// same path (case ignored) is reused and brought up; one showing another is ended. Otherwise the
// launcher "bin\revlaunch.exe" below the program folder is started with the path as the rest of its
// command line. Gives up with false and no error when no viewer process comes, when a viewer that is
// still starting is not the launcher's child, when it is still starting after gSPRRetryLimitMs, or
// when its process id reads 0; every other failure is raised with "SPROpen" in front of its source.
// A viewer met still registered but no longer answering (462, on its way out) is waited for until it
// has gone, as a viewer ended before, and another is started, within gSPRRetryLimitMs.
// Either way gReviewPID is -1 after an error, and the launcher this call started is ended (after an
// open, once it has ended by itself or gSPRRetryLimitMs passed). Its waits let the windows run
// throughout; a close meanwhile (SPRClose) ends the open: it gives up at once with false and no
// error and leaves the viewer state as the close left it.
bool SPROpen(const std::string& sessionFile, bool applyOptions);
// Waits until the viewer last ended here has gone (its windows with it), at most gSPRExitWaitMs.
void AwaitLeavingViewer();
// Ends the viewer unless keepRunning; always releases gReviewApi and sets gReviewPID to -1. Never
// raises. Called while an SPROpen waits, it ends that open, and unless keepRunning also what the open
// started: its launcher and the viewer on its way, whether its process was known yet or not.
void SPRClose(bool keepRunning);
// How many sessions SPRClose has ended so far: a display that finds the number changed was ended.
uint64_t ReviewSessionsEnded();
// Raises 1 "SmartPlant Review not found or not correct installed" without an API object, and a
// status other than 0 as an error of that number with the review's text for it. No source.
void SPRCheckResult(int32_t status);
// Writes the component colours (CompAColor, CompBColor) into the two colour lines of the clash
// palette file; raises (source "PaletteSetColor") and leaves the file as it was on failure.
void PaletteSetColor();
// Has the viewer draw its main view anew (reads view 0 and writes it back unchanged).
void SPRRedraw();

}  // namespace qm
