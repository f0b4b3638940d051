/*
 * Finds the command interpreter, starts it on a batch file and recovers the errorlevel afterwards.
 * StartBatchFile builds the interpreter's arguments first, then picks hidden, terminal window or
 * inherited handles, wrapping the same arguments when a terminal is used. The status file links
 * the two halves: its path is passed at the start, and ReadStatusFile reads and deletes it. It
 * must be read after the process has ended, because its content is checked against the exit
 * status.
 */
#include "platform/cmd/Launch.h"

#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <string>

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
  // A variable that is set but empty counts as no display.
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
  // When neither candidate is an executable file, the first path is still returned, so callers
  // must check it themselves, as StartBatchFile does.
  return own / "cmd";
}

process::Pid StartBatchFile(const sfs::path& batchFile, int32_t windowStyle, const sfs::path& statusFile) {
  sfs::path interpreter = InterpreterProgram();
  std::error_code ec;
  if (!sfs::is_regular_file(interpreter, ec)) throw fs::FsError(ENOENT);
  process::StartInfo info;
  info.program = interpreter;
  // The status option goes before "/c", giving "/status S /c B" for status file S and batch file
  // B.
  if (!statusFile.empty()) info.args = {"/status", statusFile.string()};
  info.args.insert(info.args.end(), {"/c", batchFile.string()});
  // The caller waits for the batch file: a killed caller leaves neither it nor its programs running.
  info.dieWithParent = true;
  if (windowStyle == 0) {
    info.stdio = {process::kNullDevice, process::kNullDevice, process::kNullDevice};
    return process::Start(info);
  }
  sfs::path xterm = HasDisplay() ? process::FindInPath("xterm") : sfs::path();
  if (!xterm.empty()) {
    std::vector<std::string> args;
    if (windowStyle == 2 || windowStyle == 6) args.push_back("-iconic");
    if (windowStyle == 3) args.push_back("-maximized");
    // xterm takes everything after "-e" as the command to run, so its own options must come first
    // and the interpreter with its arguments last.
    args.insert(args.end(), {"-T", batchFile.filename().string(), "-e", interpreter.string()});
    args.insert(args.end(), info.args.begin(), info.args.end());
    info.program = xterm;
    info.args = args;
  }
  return process::Start(info);
}

// With exit status 49, a stored 9009 is accepted, since 9009 & 0xFF is 49; with exit status 137 it
// is rejected and 137 is returned.
int ReadStatusFile(const sfs::path& statusFile, int exitCode) {
  std::ifstream f(statusFile);
  std::string text;
  std::getline(f, text);
  f.close();
  std::error_code ec;
  // Removal comes before the text is judged, so a file with unusable content is deleted too. A
  // failure to remove it is ignored.
  sfs::remove(statusFile, ec);
  int value = 0;
  const auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole first line must be one number that fits an int: an empty line, "12x" or an
  // overflowing value falls back to the exit code.
  if (text.empty() || err != std::errc() || end != text.data() + text.size()) return exitCode;
  // Only a value whose low 8 bits agree with the exit status belongs to this run.
  return (value & 0xFF) == (exitCode & 0xFF) ? value : exitCode;
}

}  // namespace qm::cmd
