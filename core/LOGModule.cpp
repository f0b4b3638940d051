#include "core/LOGModule.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <vector>

#include "core/FileOperationModule.h"
#include "platform/fs/AtomicFile.h"
#include "platform/fs/FileInfo.h"
#include "platform/fs/Path.h"
#include "platform/runtime/Date.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Number.h"
#include "platform/runtime/Text.h"
#include "platform/ui/MessageBox.h"
#include "qm_version.h"

extern char** environ;

namespace qm {
namespace {

namespace sfs = std::filesystem;
using TimePoint = std::chrono::system_clock::time_point;

constexpr size_t kLogWidth = 120;
constexpr size_t kEnvNameColumn = 24;
constexpr int32_t kTaskModal = 0x2000;

std::string g_logPath;
std::atomic<int64_t> g_writeFailures{0};
// The first failed write of each log is reported; InitLOGFile starts a new log.
std::atomic<bool> g_failureReported{false};
std::string g_versionCache;
bool g_versionTwoDigits = false;
LogClock g_clock;

TimePoint ClockNow() { return g_clock ? g_clock() : std::chrono::system_clock::now(); }

struct LocalTime {
  int year, month, day, hour, minute, second, centis;
};

LocalTime Split(TimePoint tp) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(tp.time_since_epoch()).count();
  std::time_t t = static_cast<std::time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  int centis = static_cast<int>(((ms % 1000) + 1000) % 1000 / 10);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, centis};
}

std::string General(TimePoint tp) {
  LocalTime l = Split(tp);
  return GeneralDate(MakeDate(l.year, l.month, l.day, l.hour, l.minute, l.second));
}

sfs::path ExeHostPath() {
  std::error_code ec;
  sfs::path p = sfs::read_symlink("/proc/self/exe", ec);
  return ec ? sfs::path() : p;
}

std::string ExeBaseName() { return ExeHostPath().stem().string(); }

std::string ProgramFolder() { return AddBackslash(fs::ToWindowsPath(ExeHostPath().parent_path())); }

// The program as the system names it: folder, base name and ".exe" when that file exists.
std::string ModulePath() {
  std::string stem = ProgramFolder() + ExeBaseName();
  std::error_code ec;
  return stem + (sfs::exists(fs::ToHostPath(stem + ".exe"), ec) ? ".exe" : ".dll");
}

// TEMP as a Windows path text; a host path is turned into the Windows text of that folder.
std::string TempText() {
  const char* t = std::getenv("TEMP");
  std::string temp = t ? t : "";
  if (!temp.empty() && temp[0] == '/' && (temp.size() < 2 || temp[1] != '/')) temp = fs::ToWindowsPath(temp);
  return temp;
}

// Doubled backslashes become single ones (one pass), except the two that begin a UNC path.
std::string CollapseBackslashes(const std::string& s) {
  size_t i = s.rfind("\\\\", 0) == 0 ? 2 : 0;
  std::string out = s.substr(0, i);
  while (i < s.size()) {
    if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == '\\') {
      out += '\\';
      i += 2;
    } else {
      out += s[i++];
    }
  }
  return out;
}

// The log's lines are Windows-1252, so widths below count characters as bytes of that form.
std::string Ansi(std::string_view utf8) { return Utf8ToCp1252(utf8); }

std::string Banner(const std::string& ansi) {
  if (ansi.size() >= kLogWidth) return ansi.substr(0, kLogWidth);
  size_t before = static_cast<size_t>(RoundHalfEven((kLogWidth - ansi.size()) / 2.0));
  return std::string(before, '*') + ansi + std::string(kLogWidth - ansi.size() - before, '*');
}

std::string Boxed(const std::string& ansi) {
  std::string row = ansi;
  if (row.size() < kLogWidth - 1) row.resize(kLogWidth - 1, ' ');
  return row + "*";
}

bool IsSecretName(const std::string& name) {
  const std::string upper = UCase(name);
  for (const char* word : {"PASS", "PWD", "SECRET", "TOKEN", "KEY", "CRED"})
    if (upper.find(word) != std::string::npos) return true;
  return false;
}

// One environment row: the parts between "=" joined by a run of blanks as long as the distance of
// the name's length from 24. Values of variables that may hold secrets are masked.
std::string EnvRow(const std::string& entry) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t eq = entry.find('=', start);
    parts.push_back(Ansi(entry.substr(start, eq == std::string::npos ? std::string::npos : eq - start)));
    if (eq == std::string::npos) break;
    start = eq + 1;
  }
  const size_t n = parts[0].size();
  const std::string gap(n > kEnvNameColumn ? n - kEnvNameColumn : kEnvNameColumn - n, ' ');
  if (parts.size() > 1 && IsSecretName(parts[0])) return parts[0] + gap + "********";
  std::string row = parts[0];
  for (size_t i = 1; i < parts.size(); ++i) row += gap + parts[i];
  return row;
}

std::string Header(std::string_view description, TimePoint now) {
  const std::string module = ModulePath();
  const sfs::path exe = ExeHostPath();
  std::error_code ec;
  std::string date, size;
  if (auto t = fs::LastWriteTime(exe, ec)) date = General(*t);
  if (auto s = sfs::file_size(exe, ec); !ec) size = std::to_string(s);

  std::vector<std::string> rows;
  rows.push_back(std::string(kLogWidth, '*'));
  rows.push_back(Boxed("*  Application:   " + Ansi(kAppTitle)));
  rows.push_back(Boxed("*  Path:          " + Ansi(module)));
  rows.push_back(Boxed("*  Version:       " + Ansi(GetFileVersionString(module, false))));
  rows.push_back(Boxed("*  Date:          " + Ansi(date)));
  rows.push_back(Boxed("*  Size:          " + size + " Bytes"));
  if (!TrimSpaces(description).empty()) rows.push_back(Boxed("*  Description:   " + Ansi(description)));
  rows.push_back(std::string(kLogWidth, '*'));
  rows.push_back("");
  rows.push_back("Log starting at " + Ansi(General(now)));
  rows.push_back("");
  rows.push_back(Banner("Begin of environment variables"));
  for (char** e = environ; e && *e && **e; ++e) rows.push_back(EnvRow(*e));
  rows.push_back(Banner("End of environment variables"));
  rows.push_back("");
  std::string text;
  for (const auto& r : rows) text += r + "\r\n";
  return text;
}

// Counts a log write that failed; the first one of the log also goes to standard error, since the
// log itself cannot take it.
void LogWriteFailed(const std::string& what, const std::string& reason) {
  ++g_writeFailures;
  if (!g_failureReported.exchange(true))
    WriteConsoleError(what + ": " + reason + " (further failures of this log are only counted)");
}

// Appends (or, with truncate, replaces) bytes of the log; opened and closed for each write. A link
// in the log's place is not followed: TEMP may be a folder other users write to.
void WriteBytes(const std::string& windowsPath, const std::string& bytes, bool truncate = false) {
  int err = 0;
  const int fd = ::open(fs::ToHostPath(windowsPath).c_str(),
                        O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (truncate ? O_TRUNC : O_APPEND), 0600);
  if (fd < 0) {
    err = errno;
  } else {
    err = fs::WriteAll(fd, bytes);
    if (::close(fd) != 0 && err == 0 && errno != EINTR) err = errno;
  }
  if (err != 0) LogWriteFailed("cannot write the log " + windowsPath, std::strerror(err));
}

// Renames the start-up log to its new name; across file systems it is copied through platform/fs
// (a work file renamed into place, so no link at the new name is followed) and then removed.
void MoveFile(const std::string& windowsFrom, const std::string& windowsTo) {
  const sfs::path from = fs::ToHostPath(windowsFrom), to = fs::ToHostPath(windowsTo);
  std::error_code ec;
  sfs::rename(from, to, ec);
  if (!ec) return;
  try {
    fs::CopyFile(from, to);
  } catch (const Error& e) {
    LogWriteFailed("cannot move the log " + windowsFrom + " to " + windowsTo, e.Description());
    return;
  }
  sfs::remove(from, ec);
}

// Keeps the previous log as ".bak". Neither end is followed when it is a link: the old log is read
// only when it is a plain file and the copy replaces whatever stands at the ".bak" name.
void KeepBackup(const sfs::path& log, const sfs::path& bak) {
  const int fd = ::open(log.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  fs::UniqueFd in(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
  std::string bytes;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      LogWriteFailed("cannot keep the log as " + fs::ToWindowsPath(bak), std::strerror(errno));
      return;
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<size_t>(n));
  }
  if (!fs::ReplaceFileAtomically(bak, bytes, 0600))
    LogWriteFailed("cannot keep the log as " + fs::ToWindowsPath(bak), "the copy could not be written");
}

// The default button's answer per button set (0 to 5) in the order of the buttons.
int16_t DefaultAnswer(int32_t style) {
  static const std::vector<int16_t> kSets[] = {{1}, {1, 2}, {3, 4, 5}, {6, 7, 2}, {6, 7}, {4, 2}};
  const int32_t set = style & 0xF;
  if (set > 5) return 0;
  const auto& answers = kSets[set];
  size_t def = static_cast<size_t>((style & 0x300) >> 8);
  return answers[std::min(def, answers.size() - 1)];
}

std::string OwnVersion() {
  // QM_VERSION_TEXT may have fewer than four parts; the missing ones are 0.
  std::vector<std::string> parts;
  std::stringstream s(QM_VERSION_TEXT);
  for (std::string p; std::getline(s, p, '.');)
    parts.push_back(std::to_string(std::strtoul(p.c_str(), nullptr, 10) & 0xFFFF));
  parts.resize(4, "0");
  return parts[0] + "." + parts[1] + "." + parts[2] + "." + parts[3];
}

}  // namespace

void SetLogClock(LogClock clock) { g_clock = std::move(clock); }

std::string GetLOGFilePath() { return g_logPath; }

int64_t GetLOGWriteFailures() { return g_writeFailures; }

void InitLOGFile(std::string_view description, std::string_view baseName, std::string_view logFile) {
  try {
    const std::string pid = std::to_string(::getpid());
    const std::string exeBase = ExeBaseName();
    std::string startupLog;
    const std::string ownSuffix = std::string("_") + LCase(exeBase) + "_pid" + pid + ".log";
    if (!g_logPath.empty() && LCase(GetFileName(g_logPath)).ends_with(ownSuffix)) startupLog = g_logPath;

    std::error_code ec;
    const std::string folder = GetFileFolder(logFile);
    if (!logFile.empty() && !folder.empty() && sfs::is_directory(fs::ToHostPath(folder), ec)) {
      g_logPath = std::string(logFile);
    } else {
      const std::string temp = AddBackslash(TempText());
      std::string dir = temp + std::string(kAppTitle) + "\\";
      // The log folder must be the user's own: the header lists the environment.
      if (!fs::MakeOwnPrivateFolder(fs::ToHostPath(dir))) dir = temp;
      const LocalTime t = Split(ClockNow());
      char stamp[96];
      std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d_%02d%02d%02d_", t.year, t.month, t.day, t.hour, t.minute,
                    t.second);
      const std::string name = TrimSpaces(baseName).empty() ? exeBase + "_PID" + pid : std::string(baseName);
      g_logPath = CollapseBackslashes(dir + stamp + name + ".log");
    }

    g_failureReported = false;
    const sfs::path host = fs::ToHostPath(g_logPath);
    KeepBackup(host, fs::ToHostPath(g_logPath + ".bak"));
    if (!startupLog.empty()) {
      const sfs::path from = fs::ToHostPath(startupLog);
      if (sfs::is_regular_file(from, ec)) {
        if (!sfs::equivalent(from, host, ec)) MoveFile(startupLog, g_logPath);
        return;
      }
    }
    WriteBytes(g_logPath, Header(description, ClockNow()), true);
  } catch (...) {}
}

void WriteLOG(std::string_view text) {
  try {
    if (TrimSpaces(g_logPath).empty() || TrimSpaces(text).empty()) return;
    const LocalTime t = Split(ClockNow());
    char stamp[96];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d.%02d  ", t.year, t.month, t.day, t.hour, t.minute,
                  t.second, t.centis);
    WriteBytes(g_logPath, stamp + Ansi(text) + "\r\n");
  } catch (...) {}
}

void WriteConsoleError(std::string_view text) {
  try {
    std::string line = ExeBaseName() + ": " + std::string(text);
    if (line.empty() || line.back() != '\n') line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  } catch (...) {}
}

void WriteLOGFileContent(std::string_view file) {
  try {
    std::error_code ec;
    const sfs::path source = fs::ToHostPath(file);
    if (g_logPath.empty() || !sfs::is_regular_file(source, ec)) return;
    const std::string name = Ansi(file);
    WriteBytes(g_logPath, "\r\n" + Banner("Begin of '" + name + "' file") + "\r\n");
    std::ifstream in(source, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    if (!in) return;
    // The file is ANSI like the log: its lines are copied as they are, each ended by CR LF.
    std::string block;
    const std::string bytes = content.str();
    size_t start = 0;
    for (; start < bytes.size();) {
      size_t nl = bytes.find('\n', start);
      std::string line = bytes.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
      if (nl != std::string::npos && !line.empty() && line.back() == '\r') line.pop_back();
      block += line + "\r\n";
      if (nl == std::string::npos) break;
      start = nl + 1;
      if (start == bytes.size()) block += "\r\n";  // a final line break ends with an empty line
    }
    block += Banner("End of '" + name + "' file") + "\r\n\r\n";
    WriteBytes(g_logPath, block);
  } catch (...) {}
}

int16_t MsgBoxW(std::string_view prompt, int32_t buttons, std::string_view title, bool interactive, QWidget* owner,
                bool keepOnTop) {
  if (!interactive) return DefaultAnswer(buttons);
  try {
    ui::MessageBoxRequest r;
    r.prompt = std::string(prompt);
    r.style = buttons | kTaskModal;
    r.title = std::string(title);
    r.owner = owner;
    r.keepOnTop = keepOnTop;
    return static_cast<int16_t>(ui::ShowMessageBox(r));
  } catch (...) {
    return 0;
  }
}

std::string GetFileVersion(std::string_view file) {
  try {
    const std::string path = TrimSpaces(file).empty() ? ProgramFolder() + ExeBaseName() + ".exe" : std::string(file);
    std::error_code ec;
    // Only the programs of this build carry version information.
    const bool own = sfs::equivalent(fs::ToHostPath(path), ExeHostPath(), ec);
    ClearFileOpError();
    return own ? OwnVersion() : "0.0.0.0";
  } catch (...) {
    StoreCaughtFileOpError("GetFileVersion");
    return {};
  }
}

std::string GetFileVersionString(std::string_view file, bool twoDigits) {
  if (!TrimSpaces(g_versionCache).empty() && g_versionTwoDigits == twoDigits) return g_versionCache;
  std::string v = GetFileVersion(file);
  if (twoDigits) {
    std::string padded;
    std::stringstream s(v);
    bool first = true;
    for (std::string p; std::getline(s, p, '.'); first = false)
      padded += std::string(first ? "" : ".") + (p.size() < 2 ? std::string(2 - p.size(), '0') + p : p);
    v = padded;
  }
  g_versionCache = v;
  g_versionTwoDigits = twoDigits;
  return g_versionCache;
}

}  // namespace qm
