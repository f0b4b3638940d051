/*
 * Obtains the MicroStation automation object, starting the program first when its main window is
 * not found, and polls until the server answers, the started process ends or the wait limit
 * passes.
 */
#include "pds/modMSTN.h"

#include "core/FileOperations.h"
#include "core/ProcessModule.h"
#include "platform/fs/Path.h"
#include "platform/process/Process.h"
#include "platform/process/WindowRecords.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Pump.h"
#include "platform/runtime/Text.h"
#include "platform/runtime/Ticks.h"

namespace qm {

uint32_t gMSTNOpenWaitMs = kMSTNOpenWaitMs;

namespace {
constexpr const char* kProgId = "MicroStation.Application";
constexpr const char* kMainWindowClass = "MSTNTop";
}  // namespace

std::shared_ptr<automation::Object> MSTNOpen(const std::string& exePath) {
  try {
    // Stays 0 when a window was already there, so the early exit below applies only to a process
    // started here.
    int32_t started = 0;
    if (process::FindWindowRecordByClass(kMainWindowClass).handle == 0) {
      std::string exe(TrimSpaces(exePath));
      if (exe.empty()) exe = GetDefaultMSTNPath();
      if (!IsFileExists(exe, kExistsFile)) {
        if (exe.empty()) throw OwnError("", "MicroStation EXE-File not defined");
        throw OwnError("", "MicroStation EXE-File : '%0%' not existing", {exe});
      }
      process::StartInfo info;
      info.program = fs::ToHostPath(exe);
      info.args = {"/Automation"};
      info.stdio = {process::kNullDevice, process::kNullDevice, process::kInherit};
      started = process::Start(info);
    }
    // The server needs a moment to come up: ask until it answers or the time is over.
    uint32_t start = TickCount();
    for (;;) {
      try {
        return automation::CreateObject(kProgId);
      } catch (const Error& e) {
        // Only this error can mean that the server is still coming up; any other ends the wait at
        // once.
        if (e.Number() != automation::kErrCannotCreateObject) throw;
        // A started process that has ended will not answer any more. Otherwise 30000 ms at 100 ms
        // per round allows at most about 300 tries.
        bool gone = started != 0 && !IsProcessExists(started);
        if (gone || TicksSince(start) >= gMSTNOpenWaitMs)
          throw Error(e.Number(), e.Source(), "MicroStation not correctly installed or not found");
      }
      Pump();
      SleepA(static_cast<int32_t>(kMSTNOpenPollMs));
    }
  }
  QM_RETHROW("MSTNOpen")
}

}  // namespace qm
