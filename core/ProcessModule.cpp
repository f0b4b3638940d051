#include "core/ProcessModule.h"

#include <chrono>
#include <thread>

#include "platform/process/Process.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Pump.h"
#include "platform/runtime/Text.h"

namespace qm {
namespace {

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
    const auto snap = process::Snapshot();
    for (const auto& e : snap) {
      if (!EqualsNoCase(e.exeName, exeName)) continue;
      // The parent counts wherever it runs: a process whose starter lives is no orphan.
      if (onlyOrphans && e.parent != 0 && process::Exists(e.parent)) continue;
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
               const std::string& directory, int32_t& result) {
  result = process::ShellExecute({verb, file, parameters, directory});
  if (result >= 33) return;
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
  throw Error(kErrOwn, "", description);
}

void SleepA(int32_t milliseconds) {
  if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void DoEventsIfInput() {
  if (InputPending()) Pump();
}

}  // namespace qm
