#include "core/ExecA.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "core/FileOperationModule.h"
#include "core/Globals.h"
#include "platform/cmd/Launch.h"
#include "platform/fs/AtomicFile.h"
#include "platform/fs/FsError.h"
#include "platform/fs/Path.h"
#include "platform/process/Process.h"
#include "platform/runtime/Pump.h"
#include "platform/runtime/Text.h"

namespace qm {
namespace {

bool FolderExists(const std::string& windowsPath) {
  if (TrimSpaces(windowsPath).empty()) return false;
  std::error_code ec;
  return std::filesystem::is_directory(fs::ToHostPath(windowsPath), ec);
}

void WriteBatchFile(const std::filesystem::path& host, const std::string& text) {
  fs::WriteNewFile(host, Utf8ToCp1252(text), 0666);
}

// The output file goes into the line as the caller passes it, as a rule between double quotes. A
// quote or line break inside the name would end it there and let the rest redirect elsewhere.
bool IsSafeOutputFile(const std::string& outputFile) {
  std::string_view name = TrimSpaces(outputFile);
  if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
  return name.find_first_of("\"\r\n") == std::string_view::npos;
}

}  // namespace

int32_t ExecA(const std::string& command, const std::string& outputFile, int32_t windowStyle,
              const std::string& batchFolder, int32_t& processId, bool wait) {
  int32_t result = -1;
  processId = -1;
  std::filesystem::path batchHost, statusHost;
  try {
    std::string folder;
    if (!TrimSpaces(batchFolder).empty()) {
      folder = batchFolder;
    } else if (FolderExists(gTempDir)) {
      folder = gTempDir;
    } else {
      const char* temp = std::getenv("TEMP");
      folder = temp ? temp : "";
    }
    if (!IsSafeOutputFile(outputFile)) throw fs::FsError(EINVAL);
    static const process::Pid ownPid = process::OwnPid();
    std::string batchPath = AddBackslash(folder) + std::to_string(ownPid) + GetTempBaseName() + ".bat";
    std::string text = command;
    if (!TrimSpaces(outputFile).empty()) text += " >> " + outputFile + " 2>&1";
    text += "\r\n";
    batchHost = fs::ToHostPath(batchPath);
    WriteBatchFile(batchHost, text);

    // The exit status holds 8 bits only; the whole errorlevel (9009 ...) comes through a status file.
    if (wait) statusHost = batchHost.string() + ".status";
    processId = cmd::StartBatchFile(batchHost, windowStyle, statusHost);
    if (wait) {
      while (true) {
        int code = -1;
        process::State st = process::Poll(processId, &code);
        if (st == process::State::Ended) {
          result = cmd::ReadStatusFile(statusHost, code);
          break;
        }
        if (st == process::State::Unknown) break;
        Pump();
        // Wakes as the program ends: a short tool run costs no more than the run itself.
        process::WaitForEnd(processId, kExecPollMs);
      }
    }
    ClearFileOpError();
  } catch (...) {
    StoreCaughtFileOpError("ExecA");
    result = -1;
    processId = -1;
  }
  if (wait && !batchHost.empty()) {
    std::error_code ec;
    std::filesystem::remove(batchHost, ec);
    if (!statusHost.empty()) std::filesystem::remove(statusHost, ec);
  }
  return result;
}

}  // namespace qm
