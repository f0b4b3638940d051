/*
 * Finds and ends processes by walking a fresh snapshot of the process list, and opens files
 * through the shell, whose answer codes become errors with readable texts. An opener that outlives
 * the shell's answer is polled by a Qt timer until it ends, and a late failure goes to a callback.
 * Errors of the process functions take two ways: searching by name or id rethrows them, while
 * ending one process or asking for its parent turns them into false or 0.
 */
#include "core/ProcessModule.h"

#include <QCoreApplication>
#include <QTimer>
#include <chrono>
#include <thread>

#include "platform/process/Process.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Pump.h"
#include "platform/runtime/Text.h"

namespace qm {
namespace {

// How often an opener still running after the shell's check is asked whether it has ended.
constexpr int kOpenerWatchMs = 200;

// Codes 2, 3 and 31 get their texts in ShellError, which names the file or folder.
const char* ShellErrorText(int32_t code) {
  switch (code) {
    case 5: return "Access denied";
    case 8: return "Out of memory";
    case 11: return "Invalid 'EXE-file' or error in 'EXE-image'";
    case 26: return "A sharing violation occurred";
    case 27: return "Incomplete or invalid file association";
    case 28: return "DDE Time out";
    case 29: return "DDE transaction failed";
    case 30: return "DDE busy";
    case 31: return "No association for file extension";
    case 32: return "DLL not found";
    default: return "Unknown error";
  }
}

// The error of a shell answer below 33: the file is named, and for no program what to install.
Error ShellError(int32_t result, const std::string& file, const std::string& directory) {
  // Code 31 has two causes with different remedies: xdg-open itself is missing, or it is there but
  // no program handles the file. The narrower test has to come first, since the second one matches
  // every 31.
  std::string description;
  if (result == 2) description = MessageTemplate("File: '%0%' not found", {file});
  else if (result == 3) description = MessageTemplate("Path: '%0%' not found", {directory});
  else if (result == 31 && process::FindInPath("xdg-open").empty())
    description = MessageTemplate(
        "No association for file extension: '%0%'. Install xdg-utils (xdg-open) and a program that opens such files",
        {file});
  else if (result == 31)
    description = MessageTemplate(
        "No association for file extension: '%0%'. Install a program that opens such files and make it the "
        "default one (xdg-mime default)",
        {file});
  else description = ShellErrorText(result);
  return Error(kErrOwn, "", description);
}

// The pointer leads into snap, so the caller must keep that vector alive as long as it uses the
// entry.
const process::Entry* Find(const std::vector<process::Entry>& snap, int32_t pid) {
  for (const auto& e : snap)
    if (e.pid == pid) return &e;
  return nullptr;
}

}  // namespace

int32_t GetExePID(const std::string& exeName) {
  try {
    for (const auto& e : process::Snapshot())
      if (EqualsNoCase(e.exeName, exeName)) return e.pid;
    return 0;
  }
  QM_RETHROW("GetExePID")
}

bool KillApp(const std::string& exeName, bool onlyOrphans) {
  try {
    bool result = false;
    // One snapshot serves the whole loop, so a process started meanwhile is not touched.
    const auto snap = process::Snapshot();
    for (const auto& e : snap) {
      if (!EqualsNoCase(e.exeName, exeName)) continue;
      // The parent counts wherever it runs: a process whose starter lives is no orphan.
      if (onlyOrphans && e.parent != 0 && process::Exists(e.parent)) continue;
      // A failed attempt does not end the loop. With three matches of which only the second fails,
      // the result is true, because the third overwrites it.
      result = KillProcess(e.pid, 0);
    }
    return result;
  }
  QM_RETHROW("KillApp")
}

bool IsProcessExists(int32_t processId) {
  try {
    return Find(process::Snapshot(), processId) != nullptr;
  }
  QM_RETHROW("IsProcessExists")
}

bool KillProcess(int32_t processId, int32_t exitCode) {
  try {
    return process::Kill(processId, exitCode);
  } catch (...) {
    return false;
  }
}

int32_t GetParentPID(int32_t processId) {
  try {
    const auto snapshot = process::Snapshot();  // Find points into it
    const auto* e = Find(snapshot, processId);
    return e ? e->parent : 0;
  } catch (...) {
    return 0;
  }
}

void ShellExec(const std::string& verb, const std::string& file, const std::string& parameters,
               const std::string& directory, int32_t& result, std::function<void(const Error&)> lateFailure) {
  process::RunningOpener opener;
  result = process::ShellExecute({verb, file, parameters, directory}, lateFailure ? &opener : nullptr);
  // The code is already in result when the error is raised, so a caller that catches it can still
  // read it.
  if (result < 33) throw ShellError(result, file, directory);
  // A pid of 0 means that there is no opener to watch, and a timer needs the application object
  // for its events.
  if (opener.pid == 0 || !QCoreApplication::instance()) return;
  // Polled on the window's thread, so the failure is told there.
  auto* watch = new QTimer(QCoreApplication::instance());
  // The values are captured by copy or move because the handler runs after ShellExec has returned.
  // The application object owns the timer until it deletes itself.
  QObject::connect(watch, &QTimer::timeout, [watch, opener, file, directory, lateFailure = std::move(lateFailure)] {
    int code = 0;
    const process::State state = process::Poll(opener.pid, &code);
    if (state == process::State::Running) return;
    // The timer stops before the callback runs: if lateFailure opens a dialog with its own event
    // loop, a running timer would fire again and report twice.
    watch->stop();
    watch->deleteLater();
    // When the opener is neither running nor ended there is no exit code to judge, so 42 is used;
    // like any number from 33 up, it reports nothing.
    const int32_t answer = state == process::State::Ended ? process::LateOpenerAnswer(opener, code) : 42;
    try {
      if (answer < 33) lateFailure(ShellError(answer, file, directory));
    } catch (...) {}  // nothing may leave a timer's handler into the event loop
  });
  watch->start(kOpenerWatchMs);
}

void SleepA(int32_t milliseconds) {
  if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void DoEventsIfInput() {
  if (InputPending()) Pump();
}

void DoEventsIfInputAt(int64_t step) {
  // Steps 4096, 8192 and so on check for input. A step of 0 would check as well, which is why
  // counting starts at 1.
  if (step % kStepsPerInputCheck == 0) DoEventsIfInput();
}

}  // namespace qm
