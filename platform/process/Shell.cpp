#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <mutex>

#include "platform/fs/FileInfo.h"
#include "platform/fs/Path.h"
#include "platform/process/CommandLine.h"
#include "platform/process/Process.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Pump.h"
#include "platform/runtime/Text.h"

namespace qm::process {
namespace {

constexpr int32_t kShellOk = 42;
constexpr int32_t kShellFileNotFound = 2;
constexpr int32_t kShellPathNotFound = 3;
constexpr int32_t kShellAccessDenied = 5;
constexpr int32_t kShellBadExe = 11;
constexpr int32_t kShellNoAssociation = 31;
// xdg-open's exit codes for a file it cannot find, for no program that opens it, for a failed opening.
constexpr int kOpenerFileNotFound = 2;
constexpr int kOpenerNoProgram = 3;
constexpr int kOpenerFailed = 4;
constexpr int kShellOpenPollMs = 20;

ShellHandler& Handler() {
  static ShellHandler h;
  return h;
}

int32_t DefaultShell(const ShellRequest& r, Pid* runningOpener) {
  std::string verb = LCase(r.verb);
  if (!verb.empty() && verb != "open" && verb != "explore") return kShellNoAssociation;
  std::filesystem::path workDir;
  if (!r.directory.empty()) {
    workDir = fs::ToHostPath(r.directory);
    std::error_code ec;
    if (!std::filesystem::is_directory(workDir, ec)) return kShellPathNotFound;
  }
  if (r.file.empty()) return kShellFileNotFound;
  std::filesystem::path host = fs::ToHostPath(r.file);
  std::error_code ec;
  if (!std::filesystem::exists(host, ec)) return kShellFileNotFound;
  StartInfo info;
  info.workDir = workDir;
  info.stdio = {kNullDevice, kNullDevice, kNullDevice};
  const bool program = fs::IsNativeExecutable(host);
  if (program) {
    info.program = host;
    info.args = SplitCommandLine(r.parameters);
  } else {
    info.program = FindInPath("xdg-open");
    if (info.program.empty()) return kShellNoAssociation;
    info.args = {host.string()};
  }
  Pid pid = 0;
  try {
    pid = Start(info);  // not waited for beyond the check below; the child list reaps it later
  } catch (const Error& e) {
    return e.Number() == 70 ? kShellAccessDenied : kShellBadExe;
  }
  if (program) return kShellOk;
  // The opener mostly answers at once when it finds no program for the file; one that is still
  // running has most likely handed the file to its program.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(gShellOpenCheckMs);
  int code = 0;
  while (Poll(pid, &code) == State::Running) {
    if (std::chrono::steady_clock::now() >= until) {
      if (runningOpener) *runningOpener = pid;
      return kShellOk;
    }
    Pump();
    WaitForEnd(pid, kShellOpenPollMs);
  }
  switch (code) {
    case 0: return kShellOk;
    case kOpenerFileNotFound: return kShellFileNotFound;
    default: return kShellNoAssociation;  // no program for the file, or it failed to start
  }
}

}  // namespace

int gShellOpenCheckMs = 3000;

int32_t LateOpenerAnswer(int exitCode) {
  switch (exitCode) {
    case kOpenerFileNotFound: return kShellFileNotFound;
    case kOpenerNoProgram:
    case kOpenerFailed: return kShellNoAssociation;
    default: return kShellOk;  // what the program it handed the file to ended with
  }
}

void SetShellHandler(ShellHandler handler) { Handler() = std::move(handler); }

int32_t ShellExecute(const ShellRequest& request, Pid* runningOpener) {
  if (runningOpener) *runningOpener = 0;
  return Handler() ? Handler()(request) : DefaultShell(request, runningOpener);
}

}  // namespace qm::process
