#include "platform/cmd/Launch.h"

#include <unistd.h>

#include <cstdlib>

#include "platform/fs/FsError.h"

namespace qm::cmd {
namespace {

namespace sfs = std::filesystem;

sfs::path OwnFolder() {
  std::error_code ec;
  sfs::path self = sfs::read_symlink("/proc/self/exe", ec);
  return ec ? sfs::path() : self.parent_path();
}

bool HasDisplay() {
  for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* d = std::getenv(v);
    if (d && *d) return true;
  }
  return false;
}

}  // namespace

sfs::path InterpreterProgram() {
  sfs::path own = OwnFolder();
  for (const sfs::path& p : {own / "cmd", own.parent_path() / "bin" / "cmd"}) {
    std::error_code ec;
    if (sfs::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0) return p;
  }
  return own / "cmd";
}

process::Pid StartBatchFile(const sfs::path& batchFile, int32_t windowStyle) {
  sfs::path interpreter = InterpreterProgram();
  std::error_code ec;
  if (!sfs::is_regular_file(interpreter, ec)) throw fs::FsError(ENOENT);
  process::StartInfo info;
  info.program = interpreter;
  info.args = {"/c", batchFile.string()};
  if (windowStyle == 0) {
    info.stdio = {process::kNullDevice, process::kNullDevice, process::kNullDevice};
    return process::Start(info);
  }
  sfs::path xterm = HasDisplay() ? process::FindInPath("xterm") : sfs::path();
  if (!xterm.empty()) {
    std::vector<std::string> args;
    if (windowStyle == 2 || windowStyle == 6) args.push_back("-iconic");
    if (windowStyle == 3) args.push_back("-maximized");
    args.insert(args.end(), {"-T", batchFile.filename().string(), "-e", interpreter.string()});
    args.insert(args.end(), info.args.begin(), info.args.end());
    info.program = xterm;
    info.args = args;
  }
  return process::Start(info);
}

}  // namespace qm::cmd
