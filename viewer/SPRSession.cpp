#include "viewer/SPRSession.h"

#include <sys/stat.h>

#include <optional>
#include <vector>

#include "core/AppState.h"
#include "core/FileOperationModule.h"
#include "core/FileOperations.h"
#include "core/Folders.h"
#include "core/Options.h"
#include "core/ProcessModule.h"
#include "core/RegionalFormat.h"
#include "platform/automation/Review.h"
#include "platform/fs/AtomicFile.h"
#include "platform/fs/FileInfo.h"
#include "platform/fs/Path.h"
#include "platform/process/CommandStart.h"
#include "platform/process/Process.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Number.h"
#include "platform/runtime/Pump.h"
#include "platform/runtime/Text.h"
#include "platform/runtime/Ticks.h"
#include "platform/ui/WinApi.h"
#include "viewer/ViewerWindow.h"
#include "viewer/modShowClash.h"

namespace qm {

int32_t gSPRStartWaitMs = kSPRStartWaitMs;
int32_t gSPRRetryWaitMs = kSPRRetryWaitMs;
uint32_t gSPRRetryLimitMs = kSPRRetryLimitMs;
uint32_t gSPRExitWaitMs = kSPRExitWaitMs;

namespace {

constexpr const char* kNotInstalled = "SmartPlant Review not found or not correct installed";
constexpr const char* kViewerExe = "spr.exe";
constexpr int32_t kShowMinimizedWithFocus = 2;

automation::DrApi& Api() { return automation::ApiOf(gReviewApi); }

// A new API object in place of the one held.
void RenewReviewApi() {
  gReviewApi.reset();
  gReviewApi = automation::CreateObject(automation::kDrApiProgId);
  if (!gReviewApi) throw Error(kErrOwn, "", kNotInstalled);
}

// An SPROpen under way and what it started, so that a close meanwhile ends it: the launcher and
// the viewer it took for its own, 0 while there is none.
struct Opening {
  process::Pid launcher = 0;
  int32_t viewer = 0;
  bool ended = false;  // a close ended it
};
Opening* gOpening = nullptr;

// Thrown by the waits of an open that a close ended: the open gives up and leaves the state as the
// close left it.
struct OpenEnded {};

class OpeningScope {
 public:
  explicit OpeningScope(Opening& opening) : outer_(gOpening) { gOpening = &opening; }
  ~OpeningScope() { gOpening = outer_; }
  OpeningScope(const OpeningScope&) = delete;
  OpeningScope& operator=(const OpeningScope&) = delete;

 private:
  Opening* outer_;
};

void ThrowIfEnded() {
  if (gOpening && gOpening->ended) throw OpenEnded{};
}

// Sleeps `ms` with the windows alive, so that a close is answered at once: it ends the open
// waiting here (OpenEnded).
constexpr int32_t kRestSliceMs = 50;
void Rest(int32_t ms) {
  const uint32_t from = TickCount();
  for (;;) {
    Pump();
    ThrowIfEnded();
    const uint32_t spent = TicksSince(from);
    if (spent >= static_cast<uint32_t>(std::max(ms, 0))) return;
    SleepA(std::min<int32_t>(kRestSliceMs, ms - static_cast<int32_t>(spent)));
  }
}

void WaitRounds(int32_t rounds, int32_t ms) {
  for (int32_t i = 0; i < rounds; ++i) Rest(ms);
}

// The viewer answers this way while it is still starting.
bool IsStillStarting(const Error& e) {
  return LCase(e.Description()) == "unknown error" ||
         UCase(e.Description()).find("DR_NO_DR_AVAIL") != std::string::npos;
}

// A viewer still registered that no longer answers is on its way out (it ended, or was asked to).
bool IsGoing(const Error& e) { return e.Number() == automation::kErrServerGone; }

bool IsRunning(process::Pid launcher) {
  return launcher > 0 && process::Poll(launcher) == process::State::Running;
}

// The viewer of this site, looked up by name. On a busy machine it may come after the start wait:
// while the launcher this call started still runs, it is on its way.
int32_t FindStartedViewer(process::Pid launcher) {
  int32_t pid = GetExePID(kViewerExe);
  const uint32_t from = TickCount();
  while (pid == 0 && IsRunning(launcher) && TicksSince(from) < gSPRRetryLimitMs) {
    WaitRounds(1, gSPRRetryWaitMs);
    pid = GetExePID(kViewerExe);
  }
  return pid != 0 ? pid : GetExePID(kViewerExe);  // the launcher may have ended right after the look
}

// A viewer asked to end may take a while to go; until it has, a lookup by name would find it
// instead of the one started next. The last one asked, until a start has waited for it.
int32_t gLeavingViewer = 0;

void WaitUntilGone(int32_t pid) {
  if (pid <= 0) return;
  const uint32_t from = TickCount();
  while (IsProcessExists(pid) && TicksSince(from) < gSPRExitWaitMs) WaitRounds(1, gSPRRetryWaitMs);
}

// The launcher ends once it has had the viewer attach the session; the viewer may answer before
// that, and a launcher ended then leaves the viewer without the session.
void AwaitLauncher(process::Pid launcher) {
  const uint32_t from = TickCount();
  while (IsRunning(launcher) && TicksSince(from) < gSPRRetryLimitMs) {
    Pump();
    ThrowIfEnded();
    process::WaitForEnd(launcher, std::min(gSPRRetryWaitMs, kRestSliceMs));
  }
}

// Ends the launcher this call started, when it still runs, and reaps it. Nothing else is ended.
void EndLauncher(process::Pid launcher) {
  if (launcher <= 0) return;
  try {
    const process::State state = process::Poll(launcher);
    if (state == process::State::Unknown) return;
    if (state == process::State::Running) process::Kill(launcher, 0);
    process::Wait(launcher);
  } catch (...) {}
}

// Ends what an open ended by a close started: the viewer it took for its own; the launcher with
// whatever it started (the viewer on its way); a viewer the launcher left behind before the open
// looked for it, found by name as the open would have found it.
void EndOpening(const Opening& opening) {
  try {
    if (opening.viewer > 0) process::Kill(opening.viewer, 0);
    const bool launcherEnded = opening.launcher > 0 && !process::KillGroup(opening.launcher, 0);
    if (opening.viewer <= 0 && launcherEnded)
      if (const int32_t left = GetExePID(kViewerExe); left > 0) process::Kill(left, 0);
  } catch (...) {}
}

// How many sessions SPRClose has ended.
uint64_t gSessionsEnded = 0;

// Ends the session without counting it as closed (the open ending a viewer that shows another file).
void EndSession(bool keepRunning) {
  try {
    if (!keepRunning && gReviewApi) {
      if (gReviewPID > 0) gLeavingViewer = gReviewPID;
      int32_t status = 0;
      Api().ExitViewer(status);
    }
  } catch (...) {}
  gReviewApi.reset();
  gReviewPID = -1;
}

// The fraction as the runtime writes a single-precision number, with the user's decimal separator.
std::string FractionText(float value) {
  std::string text = CStrSingle(value);
  const std::string separator = GetDecimalSeparator();
  for (size_t p = text.find('.'); p != std::string::npos; p = text.find('.', p + separator.size()))
    text.replace(p, 1, separator);
  return text;
}

std::string ColourLine(int32_t colour) {
  const ColorRGB c = Color2RGB(colour);
  return " color " + FractionText(c.R) + " " + FractionText(c.G) + " " + FractionText(c.B);
}

}  // namespace

bool SPROpen(const std::string& sessionFile, bool applyOptions) {
  Opening opening;
  const OpeningScope scope(opening);
  bool opened = false;
  process::Pid launcher = 0;
  // The viewer seen as the launcher's child. The launcher ends once the viewer has the session, and
  // the viewer's parent is then another process: the one seen stays the one it started.
  int32_t launched = 0;
  const auto startedByLauncher = [&](int32_t pid) {
    if (pid != 0 && pid != launched && GetParentPID(pid) == launcher) launched = pid;
    return pid != 0 && pid == launched;
  };
  // The viewer this open takes for its own; a close ends it (the state is the close's then).
  const auto take = [&](int32_t pid) {
    ThrowIfEnded();
    opening.viewer = pid;
    gReviewPID = pid;
  };
  std::optional<Error> pending;
  try {
    AwaitLeavingViewer();  // its windows would be taken for a viewer to reuse
    ui::WindowHandle hWnd = 0;
    if (GetViewerWindow(hWnd)) {
      RenewReviewApi();
      std::string name, folder;
      int32_t status = 0;
      Api().FileName(0, name, status);
      Api().FileFolder(0, folder, status);
      if (LCase(AddBackslash(folder) + name) == LCase(sessionFile)) {
        opened = true;
        if (ui::IsIconic(hWnd)) ui::ShowWindow(hWnd, ui::SW_RESTORE);
        ui::BringWindowToTop(hWnd);
      } else {
        const int32_t leaving = gReviewPID > 0 ? gReviewPID : GetExePID(kViewerExe);
        EndSession(false);
        gLeavingViewer = leaving;
      }
    }
    bool gaveUp = false;
    std::optional<uint32_t> retriesFrom;
    for (bool start = !opened;;) {
      if (start) {
        AwaitLeavingViewer();
        // In a group of its own, which the viewer it starts joins: a close ends both at once.
        launcher = process::StartCommandLine(AddBackslash(GetProgramFolder()) + "bin\\revlaunch.exe " + sessionFile,
                                             kShowMinimizedWithFocus, true);
        opening.launcher = launcher;
        launched = 0;
        WaitRounds(kSPRStartWaitRounds, gSPRStartWaitMs);
        take(FindStartedViewer(launcher));
        if (gReviewPID == 0) {
          gaveUp = true;
        } else {
          startedByLauncher(gReviewPID);
          RenewReviewApi();
        }
      }
      if (!retriesFrom) retriesFrom = TickCount();
      start = false;
      while (!gaveUp) {
        std::optional<Error> probe;
        try {
          double value = 0;
          int32_t status = 0;
          Api().OptionRead(16, value, status);
          SPRCheckResult(status);
        } catch (const Error& e) {
          probe = e;
        }
        if (!probe) break;
        if (IsGoing(*probe) && TicksSince(*retriesFrom) < gSPRRetryLimitMs) {
          // Met as it goes: once it has gone another is started, as when none was there.
          gLeavingViewer = gReviewPID > 0 ? gReviewPID : GetExePID(kViewerExe);
          EndLauncher(launcher);
          launcher = opening.launcher = 0;
          opened = false;
          start = true;
          break;
        }
        if (!IsStillStarting(*probe)) throw *probe;
        take(GetExePID(kViewerExe));
        if (gReviewPID == 0 || (launcher != 0 && !startedByLauncher(gReviewPID)) ||
            TicksSince(*retriesFrom) >= gSPRRetryLimitMs) {
          opened = false;
          gaveUp = true;
          break;
        }
        WaitRounds(kSPRRetryWaitRounds, gSPRRetryWaitMs);
      }
      if (!start) break;
    }
    if (!gaveUp) {
      if (applyOptions) {
        for (int32_t option : kSPROpenOptions) {
          int32_t status = 0;
          Api().OptionWrite(option, 1.0, status);
          SPRCheckResult(status);
        }
      }
      int32_t status = 0;
      Api().ProcessId(gReviewPID, status);
      if (gReviewPID != 0) opened = true;
    }
    if (opened) AwaitLauncher(launcher);
  } catch (const OpenEnded&) {
  } catch (...) {
    if (!opening.ended) {
      pending = CurrentError().Rethrown("SPROpen");
      gReviewPID = -1;
      opened = false;
    }
  }
  EndLauncher(launcher);
  if (opening.ended) return false;
  if (pending) throw *pending;
  return opened;
}

void AwaitLeavingViewer() {
  WaitUntilGone(gLeavingViewer);
  gLeavingViewer = 0;
}

void SPRClose(bool keepRunning) {
  ++gSessionsEnded;
  EndSession(keepRunning);
  if (gOpening && !gOpening->ended) {
    gOpening->ended = true;
    if (!keepRunning) EndOpening(*gOpening);
  }
}

uint64_t ReviewSessionsEnded() { return gSessionsEnded; }

void SPRCheckResult(int32_t status) {
  if (!gReviewApi) throw Error(kErrOwn, "", kNotInstalled);
  if (status != 0) {
    std::string text;
    Api().ErrorString(status, text);
    throw Error(status, "", text);
  }
}

void PaletteSetColor() {
  try {
    const std::string file = GetClashPaletteFile();
    if (!IsFileExists(file, kExistsFile)) throw Error(kErrOwn, "", MessageTemplate("File: '%0%' not exists", {file}));
    const std::filesystem::path host = fs::ToHostPath(file);
    if (IsFileReadOnly(file)) {
      std::error_code ec;
      fs::SetReadOnly(host, false, ec);
      if (IsFileReadOnly(file)) throw Error(kErrOwn, "", MessageTemplate("File: '%0%' is read only", {file}));
    }
    std::vector<std::string> lines = ReadFile2Array(file);
    int colourLines = 0;
    for (std::string& line : lines) {
      if (line.size() < 6 || line.compare(1, 5, "color") != 0) continue;
      line = ColourLine(colourLines == 0 ? GetCompAColor() : GetCompBColor());
      ++colourLines;
    }
    if (colourLines != 2) throw Error(kErrOwn, "", MessageTemplate("Incorrect pallette file: '%0%'", {file}));
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) text += (i ? "\r\n" : "") + lines[i];
    // What follows the last "end" is dropped; a palette without one is written whole.
    if (size_t end = text.rfind("end"); end != std::string::npos) text.resize(end + 3);
    text += "\r\n";
    struct stat st {};
    const mode_t mode = ::stat(host.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
    if (!fs::ReplaceFileAtomically(host, Utf8ToCp1252(text), mode)) throw Error(75, "", "Path/File access error");
  }
  QM_RETHROW("PaletteSetColor")
}

void SPRRedraw() {
  if (!gReviewApi) throw Error(kErrOwn, "", "SmartPlant Review is not available");
  automation::ObjectPtr view = automation::CreateObject(automation::kDrViewDblProgId);
  auto& record = automation::RecordOf<automation::DrViewDbl>(view);
  int32_t status = 0;
  Api().ViewDblRead(0, record, status);
  SPRCheckResult(status);
  Api().ViewDblWrite(0, record, status);
  SPRCheckResult(status);
}

}  // namespace qm
