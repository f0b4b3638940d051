#include "platform/process/ProgramStart.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/fs/FileInfo.h"
#include "platform/fs/Path.h"
#include "platform/fs/Site.h"
#include "platform/process/Process.h"
#include "platform/registry/Registry.h"

namespace qm::process {
namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

void SetWhenUnset(const char* name, const std::string& value) {
  if (Env(name).empty() && !value.empty()) ::setenv(name, value.c_str(), 1);
}

std::string AccountName() {
  struct passwd pw {};
  struct passwd* found = nullptr;
  char buffer[4096];
  if (::getpwuid_r(::geteuid(), &pw, buffer, sizeof buffer, &found) == 0 && found && found->pw_name)
    return found->pw_name;
  return Env("USER");
}

// %NAME% references replaced by the variables; unknown names stay as written, as Windows leaves them.
std::string ExpandReferences(const std::string& text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    size_t open = text.find('%', i);
    if (open == std::string::npos) break;
    size_t close = text.find('%', open + 1);
    if (close == std::string::npos) break;
    out += text.substr(i, open - i);
    std::string name = text.substr(open + 1, close - open - 1);
    const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
    if (value) {
      out += value;
      i = close + 1;
    } else {
      out += '%';
      i = open + 1;
    }
  }
  return out + text.substr(i);
}

std::string MachinePath() {
  try {
    registry::Value v;
    if (registry::QueryValue(registry::kLocalMachine, kMachineEnvironmentKey, "", kMachinePathValue, v) !=
        registry::Status::kOk)
      return {};
    if (v.type != registry::kSz && v.type != registry::kExpandSz) return {};
    std::string text = v.data.substr(0, v.data.find('\0'));
    return v.type == registry::kExpandSz ? ExpandReferences(text) : text;
  } catch (...) {
    return {};
  }
}

// A folder of the user's own that nobody else can write, as it stands (nothing is made or changed).
bool IsOwnClosedFolder(const std::filesystem::path& dir) {
  struct stat st {};
  return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 022) == 0;
}

// TEMP on the site's drive T: ("T:\", 3 characters, which the batch servers' TEMP limits take) when
// the drive's folder is the user's own and closed to others: the unmapped <site>/drives/t is made
// so (0700); a folder site.ini maps the drive to is taken only as it stands. "" otherwise.
std::string SiteTempDrive() {
  try {
    const std::filesystem::path folder = site::DriveFolder(kTempDrive);
    const bool mapped = !site::Setting("Drives", std::string(1, kTempDrive)).empty();
    if (mapped ? IsOwnClosedFolder(folder) : fs::MakeOwnPrivateFolder(folder))
      return std::string(1, kTempDrive) + ":\\";
  } catch (...) {}
  return {};
}

// TEMP's default: a folder of the user's own that the system sees under a short name. The site's
// drive T:; else TMPDIR when only its owner, the user, can write it; else, made 0700,
// $XDG_CACHE_HOME/quellmark when that path holds no blank, "." or "~" (which the RIS work folders
// refuse), else Quellmark-<uid> in TMPDIR or /tmp. A folder another user owns is refused: "" and the
// reason in `refused`.
std::string DefaultTempFolder(std::string& refused) {
  namespace sfs = std::filesystem;
  if (std::string drive = SiteTempDrive(); !drive.empty()) return drive;
  const std::string tmp = Env("TMPDIR");
  // A TMPDIR of the user's own that nobody else can write is already private.
  if (!tmp.empty() && tmp[0] == '/' && IsOwnClosedFolder(tmp)) return tmp;
  const std::string cache = Env("XDG_CACHE_HOME");
  if (!cache.empty() && cache[0] == '/' && cache.find_first_of(" .~") == std::string::npos) {
    std::error_code ec;
    sfs::create_directories(cache, ec);
    const sfs::path dir = sfs::path(cache) / "quellmark";
    if (fs::MakeOwnPrivateFolder(dir)) return dir.string();
  }
  const sfs::path dir = sfs::path(!tmp.empty() && tmp[0] == '/' ? tmp : "/tmp") /
                        ("Quellmark-" + std::to_string(::geteuid()));
  if (fs::MakeOwnPrivateFolder(dir)) return dir.string();
  refused = "The temporary folder '" + dir.string() +
            "' belongs to another user or cannot be made; TEMP stays unset (set TEMP to a folder of your own)";
  return {};
}

}  // namespace

std::string FillWindowsEnvironment() {
  // The site's mark, which everything the program starts inherits, however it is started.
  try {
    SetWhenUnset("QUELLMARK_SITE", site::ConfiguredRoot().string());
  } catch (...) {}
  const std::string home = Env("HOME");
  std::string refused;
  if (Env("TEMP").empty()) {
    SetWhenUnset("TEMP", DefaultTempFolder(refused));
    if (!refused.empty()) std::fprintf(stderr, "%s\n", refused.c_str());
  }
  std::string config = Env("XDG_CONFIG_HOME");
  if (config.empty() && !home.empty()) config = home + "/.config";
  // Folders the system reads as Windows paths get their Windows texts.
  SetWhenUnset("APPDATA", config.empty() ? config : fs::ToWindowsPath(config));
  SetWhenUnset("USERPROFILE", home.empty() ? home : fs::ToWindowsPath(home));
  SetWhenUnset("COMPUTERNAME", registry::LocalComputerName());
  SetWhenUnset("USERNAME", AccountName());
  std::string machine = MachinePath();
  while (!machine.empty() && machine.back() == ';') machine.pop_back();
  // The user's PATH: without the machine's entries that an earlier call put in front.
  const std::string path = UserPathPart(Env("PATH"), Env(kMachinePathVariable));
  if (path != Env("PATH")) ::setenv("PATH", path.c_str(), 1);
  ::unsetenv(kMachinePathVariable);
  if (!machine.empty()) {
    std::string joined = path.empty() ? machine : machine + ";" + path;
    ::setenv("PATH", joined.c_str(), 1);
    ::setenv(kMachinePathVariable, machine.c_str(), 1);
  }
  return refused;
}

std::string ArgumentText(const std::string& arg) {
  if (arg.find('/', 1) == std::string::npos) return arg;
  return fs::ToWindowsPath(std::filesystem::path(arg));
}

std::string BuildArgumentString(const std::vector<std::string>& args) {
  std::string out;
  for (const std::string& a : args) {
    std::string text = ArgumentText(a);
    if (text.empty() || text.find_first_of(" \t") != std::string::npos) text = "\"" + text + "\"";
    if (!out.empty()) out += ' ';
    out += text;
  }
  return out;
}

std::string BuildArgumentString(int argc, const char* const* argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc && argv[i]; ++i) args.emplace_back(argv[i]);
  return BuildArgumentString(args);
}

bool HasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
    if (!Env(name).empty()) return true;
  return false;
}

ScopedEnvironmentValue::ScopedEnvironmentValue(const char* name, const std::string& value) : name_(name) {
  if (const char* v = std::getenv(name)) {
    wasSet_ = true;
    old_ = v;
  }
  ::setenv(name, value.c_str(), 1);
}

ScopedEnvironmentValue::~ScopedEnvironmentValue() {
  if (wasSet_) ::setenv(name_.c_str(), old_.c_str(), 1);
  else ::unsetenv(name_.c_str());
}

}  // namespace qm::process
