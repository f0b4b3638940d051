#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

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
// The two association queries mostly take well under a second; a desktop that keeps them longer is
// asked through the opener alone.
constexpr int kAssociationLookupMs = 5000;
// Sub-folders of a data folder searched for a desktop file, as deep as the opener goes.
constexpr int kDesktopFileDepth = 8;

using Clock = std::chrono::steady_clock;

ShellHandler& Handler() {
  static ShellHandler h;
  return h;
}

bool IsBlankVariable(const char* name) {
  const char* v = std::getenv(name);
  return !v || !*v;
}

// The first line a query tool writes, up to a ";" and without blanks around it; "" when it writes
// none before `until` (it is then ended) or cannot be started. The window keeps painting meanwhile.
std::string QueryLine(const std::filesystem::path& tool, const std::vector<std::string>& args,
                      Clock::time_point until) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return "";
  StartInfo info;
  info.program = tool;
  info.args = args;
  info.stdio = {kNullDevice, fds[1], kNullDevice};
  Pid pid = 0;
  try {
    pid = Start(info);  // the child list reaps it
  } catch (const Error&) {
    ::close(fds[0]);
    ::close(fds[1]);
    return "";
  }
  ::close(fds[1]);
  std::string out;
  bool ended = false;
  while (!ended && Clock::now() < until) {
    pollfd p{fds[0], POLLIN, 0};
    const int ready = ::poll(&p, 1, kShellOpenPollMs);
    if (ready > 0) {
      char buf[512];
      const ssize_t n = ::read(fds[0], buf, sizeof buf);
      if (n > 0) out.append(buf, static_cast<size_t>(n));
      else ended = n == 0 || errno != EINTR;
    } else if (ready < 0 && errno != EINTR) {
      ended = true;
    }
    Pump();
  }
  ::close(fds[0]);
  if (!ended) {
    Kill(pid, 1);
    return "";
  }
  out = out.substr(0, out.find_first_of(";\n"));
  return std::string(TrimChars(out, " \t\r"));
}

// The first word of a desktop-file value as the opener reads it (quotes are not taken apart).
std::string FirstWord(std::string_view s) {
  const size_t b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return "";
  return std::string(s.substr(b, s.find_first_of(" \t", b) - b));
}

// A program the opener can run: a name with a folder as it stands, else the one found on the PATH
// the opener gets; an executable file whose "#!" interpreter, where it names one, is one too.
bool ProgramExists(const std::string& name) {
  if (name.empty()) return false;
  const std::filesystem::path file =
      name.find('/') == std::string::npos ? FindInPath(name) : std::filesystem::path(name);
  if (!IsExecutableFile(file)) return false;
  std::ifstream in(file, std::ios::binary);
  std::string line;
  if (!std::getline(in, line) || line.rfind("#!", 0) != 0) return true;
  const std::string interpreter = FirstWord(TrimChars(std::string_view(line).substr(2), " \t\r"));
  return interpreter.empty() || IsExecutableFile(interpreter);
}

// The value of a key in the "[Desktop Entry]" group of a desktop file; "" when it has none.
std::string DesktopKey(const std::filesystem::path& file, std::string_view key) {
  std::ifstream in(file);
  bool entry = false;
  for (std::string line; std::getline(in, line);) {
    if (line == "[Desktop Entry]") entry = true;
    else if (!line.empty() && line[0] == '[') entry = false;
    else if (entry && line.size() > key.size() && line.compare(0, key.size(), key) == 0 && line[key.size()] == '=')
      return line.substr(key.size() + 1);
  }
  return "";
}

// The desktop file `id` where the opener finds it below `dir`: dir/id, dir/vendor/app for
// "vendor-app.desktop", else the same in the sub-folders, depth first in name order.
std::filesystem::path FindDesktopFile(const std::filesystem::path& dir, const std::string& id, int depth) {
  auto readable = [](const std::filesystem::path& p) {
    std::error_code ec;
    return !std::filesystem::is_directory(p, ec) && ::access(p.c_str(), R_OK) == 0;
  };
  if (readable(dir / id)) return dir / id;
  if (const size_t dash = id.find('-'); dash != std::string::npos) {
    std::string vendorApp = id;
    vendorApp[dash] = '/';
    if (readable(dir / vendorApp)) return dir / vendorApp;
  }
  if (depth >= kDesktopFileDepth) return {};
  std::vector<std::filesystem::path> subs;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec))
    if (e.is_directory(ec)) subs.push_back(e.path());
  std::sort(subs.begin(), subs.end());
  for (const auto& sub : subs)
    if (auto found = FindDesktopFile(sub, id, depth + 1); !found.empty()) return found;
  return {};
}

// The data folders whose "applications" the opener searches, in its order.
std::vector<std::filesystem::path> DataFolders() {
  std::vector<std::filesystem::path> dirs;
  if (const char* own = std::getenv("XDG_DATA_HOME"); own && *own) dirs.emplace_back(own);
  else if (const char* home = std::getenv("HOME"); home && *home)
    dirs.push_back(std::filesystem::path(home) / ".local/share");
  const char* system = std::getenv("XDG_DATA_DIRS");
  std::istringstream list(system && *system ? system : "/usr/local/share/:/usr/share/");
  for (std::string dir; std::getline(list, dir, ':');)
    if (!dir.empty()) dirs.emplace_back(dir);
  return dirs;
}

// Whether the file's type has a default program that exists, looked up as the opener does before it
// runs that program: the type (xdg-mime query filetype), its default desktop file (xdg-mime query
// default), that file's program (the first word of Exec) and, for a program that wants a terminal
// while none is at hand, the terminal program. The opener looks associations up only on a display.
bool HasDefaultProgram(const std::filesystem::path& file) {
  if (IsBlankVariable("DISPLAY") && IsBlankVariable("WAYLAND_DISPLAY")) return false;
  const std::filesystem::path mime = FindInPath("xdg-mime");
  if (mime.empty()) return false;
  const Clock::time_point until = Clock::now() + std::chrono::milliseconds(kAssociationLookupMs);
  const std::string type = QueryLine(mime, {"query", "filetype", file.string()}, until);
  if (type.empty()) return false;
  const std::string id = QueryLine(mime, {"query", "default", type}, until);
  if (id.empty()) return false;
  for (const auto& dir : DataFolders()) {
    const std::filesystem::path desktop = FindDesktopFile(dir / "applications", id, 0);
    if (desktop.empty()) continue;
    if (!ProgramExists(FirstWord(DesktopKey(desktop, "Exec")))) return false;
    if (DesktopKey(desktop, "Terminal") != "true") return true;
    if (const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC); tty >= 0) {
      ::close(tty);
      return true;
    }
    const char* terminal = std::getenv("TERMINAL");
    return ProgramExists(terminal && *terminal ? FirstWord(terminal) : "x-terminal-emulator");
  }
  return false;
}

int32_t DefaultShell(const ShellRequest& r, RunningOpener* runningOpener) {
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
  // Looked up while the opener starts. It runs that program, often until the user closes it: its
  // answer says nothing more about the opening, but for a file gone meanwhile.
  if (HasDefaultProgram(host)) {
    const RunningOpener opener{pid, true};
    int code = 0;
    const State state = Poll(pid, &code);
    if (state == State::Ended) return LateOpenerAnswer(opener, code);
    if (runningOpener && state == State::Running) *runningOpener = opener;
    return kShellOk;
  }
  // Else the opener mostly answers at once when it finds no program for the file; one that is still
  // running has most likely handed the file to a program.
  const auto until = Clock::now() + std::chrono::milliseconds(gShellOpenCheckMs);
  int code = 0;
  while (Poll(pid, &code) == State::Running) {
    if (Clock::now() >= until) {
      if (runningOpener) *runningOpener = {pid, false};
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

int32_t LateOpenerAnswer(const RunningOpener& opener, int exitCode) {
  if (exitCode == kOpenerFileNotFound) return kShellFileNotFound;
  if (opener.defaultProgram) return kShellOk;  // what that program ended with
  switch (exitCode) {
    case kOpenerNoProgram:
    case kOpenerFailed: return kShellNoAssociation;
    default: return kShellOk;  // what the program it handed the file to ended with
  }
}

void SetShellHandler(ShellHandler handler) { Handler() = std::move(handler); }

int32_t ShellExecute(const ShellRequest& request, RunningOpener* runningOpener) {
  if (runningOpener) *runningOpener = {};
  return Handler() ? Handler()(request) : DefaultShell(request, runningOpener);
}

}  // namespace qm::process
