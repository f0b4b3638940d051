/*
 * Holds the current project and the name of the per-user options file, and works out where
 * configuration files lie. Most paths build on GetConfigDir, which also creates the folder, so
 * even asking for a file name can touch the disk or raise. The default options file counts as
 * available and empty until it is written, and the availability and copy functions share that
 * rule. Temporary folders and small text and colour helpers complete it.
 */
#include "core/AppState.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "core/FileOperationModule.h"
#include "core/FileOperations.h"
#include "core/Folders.h"
#include "core/IdentityModule.h"
#include "platform/fs/AtomicFile.h"
#include "platform/fs/Path.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Text.h"

namespace qm {
namespace {

constexpr std::string_view kMsgConfigDirNotExists = "Directory '%0%' to save configurations file not exists";

ProjFileInfo gProjFileInfo;
ProjectInfo gProjectInfo;
std::string gUserIniFile;

// An unset variable reads as an empty text, since a std::string must not be built from a null
// pointer.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

bool EndsWithSeparator(const std::string& s) { return !s.empty() && (s.back() == '\\' || s.back() == '/'); }

// Makes the folder in one step, readable by its owner only; missing parents are made first.
// Failures are own errors of the folder helper, as its stored error would read.
void MakePrivateFolder(const std::string& path) {
  std::filesystem::path host = fs::ToHostPath(path);
  std::error_code ec;
  // An error here is not examined: if a parent is still missing, mkdir fails next and reports it.
  if (host.has_parent_path()) std::filesystem::create_directories(host.parent_path(), ec);
  // mkdir refuses a name that already exists, so a folder made by someone else is never taken
  // over. The mode is given at creation, leaving no moment with wider rights.
  if (::mkdir(host.c_str(), 0700) != 0) {
    // Saved at once, before building the error can change errno.
    int err = errno;
    throw OwnError("CreateFolderA", err == EEXIST ? kMsgDirExistsAlready : kMsgCreatingDirFailed, {path});
  }
}

}  // namespace

void SetProjFileInfo(const ProjFileInfo& info) { gProjFileInfo = info; }
void SetProjectInfo(const ProjectInfo& info) { gProjectInfo = info; }
ProjFileInfo GetProjFileInfo() { return gProjFileInfo; }

// The placeholder is only returned, not stored, so the project record itself stays empty.
std::string GetCurrentProjectNo() {
  return gProjectInfo.ProjectNo.empty() ? std::string("NO_PROJECT") : gProjectInfo.ProjectNo;
}

// A variable holding only blanks counts as unset. The result ends with a backslash, which callers
// rely on when they append a file name.
std::string GetConfigDir() {
  try {
    std::string d = Env("APPDATA");
    if (TrimSpaces(d).empty()) d = Env("USERPROFILE");
    if (TrimSpaces(d).empty())
      throw Error(kErrOwn, std::string(kAppTitle), MessageTemplate(kMsgConfigDirNotExists, {d}));
    if (!EndsWithSeparator(d)) d += "\\";
    d += "Brelwick\\" + std::string(kAppTitle) + "\\";
    // The folder is made only when missing, and a stored folder error is raised again with its own
    // number and source.
    if (!IsFileExists(d, kExistsFolder) && !CreateFolderA(d)) {
      FileOpError e = GetFileOpError();
      if (e.ErrNumber != 0) throw Error(e.ErrNumber, e.ErrSource, e.ErrDescription);
    }
    return d;
  }
  QM_RETHROW("GetConfigDir")
}

std::string GetConfigIniFile() { return GetConfigDir() + "Config.ini"; }

std::string DefaultUserIniFile() { return GetConfigDir() + GetCurrentUserName() + ".ini"; }

bool IsDefaultUserIniFile(const std::string& file) {
  auto backslashed = [](std::string s) {
    std::replace(s.begin(), s.end(), '/', '\\');
    return s;
  };
  // A blank name is answered before the default is worked out, which could create the
  // configuration folder or raise.
  if (IsBlank(file)) return false;
  return EqualsNoCase(backslashed(file), backslashed(DefaultUserIniFile()));
}

namespace {

// Whether file is the program's own options file and nothing has written it: it is plainly not there.
// An own file that cannot be reached raises the reason.
bool IsOwnFileNotWritten(const std::string& file) {
  // The name is compared first, so a missing file of any other name is simply "not own" and raises
  // nothing here.
  if (!IsDefaultUserIniFile(file) || IsFileExists(file, kExistsFile)) return false;
  RaiseFileOpError();  // stored only when the look-up itself failed
  return true;
}

// The same file as the host resolves it, or the program's own file in two spellings before it exists.
bool IsSameOptionsFile(const std::string& a, const std::string& b) {
  return fs::SameFile(a, b) || (IsDefaultUserIniFile(a) && IsDefaultUserIniFile(b));
}

}  // namespace

bool IsOptionsFileAvailable(const std::string& file) {
  return IsFileExists(file, kExistsFile) || IsOwnFileNotWritten(file);
}

// Reports failure as CopyFileA does, by false and a stored error, even where a helper raises.
bool CopyOptionsFile(const std::string& from, const std::string& to) {
  try {
    if (!IsSameOptionsFile(from, to)) {
      // An ordinary source goes to CopyFileA, whose result is returned directly; only the
      // unwritten own file is replaced by empty content below.
      if (!IsOwnFileNotWritten(from)) return CopyFileA(from, to, false, false, true);
      fs::ReplaceFile(fs::ToHostPath(to), "", fs::NewFileMode());
    }
    // Removes an error left by an earlier operation, so that true is not accompanied by a stale
    // one.
    ClearFileOpError();
    return true;
  } catch (...) {
    StoreCaughtFileOpError("CopyFileA");
    return false;
  }
}

void SetUserIniFile(const std::string& path) {
  if (TrimSpaces(path).empty()) {
    gUserIniFile = DefaultUserIniFile();
    return;
  }
  std::string folder = GetFileFolder(path);
  // Checked before the assignment, which is why a refused path leaves the previous file in force.
  if (!IsFileExists(folder, kExistsFolder)) throw OwnError("SetUserIniFile", kMsgConfigDirNotExists, {folder});
  gUserIniFile = path;
}

std::string GetUserIniFile() {
  // The default depends on the environment and the user name, so it is settled at the first
  // request and then kept.
  if (TrimSpaces(gUserIniFile).empty()) SetUserIniFile("");
  return gUserIniFile;
}

std::string CreateTempDir(const std::string& parentDir) {
  try {
    if (TrimSpaces(parentDir).empty()) throw OwnError("CreateFolderA", kMsgDirNameNotDefined);
    std::string path = AddBackslash(parentDir) + GetTempBaseName();
    // The name is registered as a temporary folder of this run only after it was really created.
    MakePrivateFolder(path);
    NoteRunTempFolder(path);
    return path;
  }
  QM_RETHROW("CreateTempDir")
}

int16_t GetSubStringCount(const std::string& text, const std::string& search) {
  if (search.empty()) return 0;
  int32_t count = 0;
  size_t from = 0;
  while (true) {
    size_t q = text.find(search, from);
    // The count fits 16 bits here because the check below has already turned larger ones into 0.
    if (q == std::string::npos) return static_cast<int16_t>(count);
    // Count and positions are 16-bit: running past them gives 0.
    if (++count > INT16_MAX || q + 1 > static_cast<size_t>(INT16_MAX)) return 0;
    // Moves on by one character, not by the length of search, so matches may overlap: "aa" in
    // "aaa" is found at 0 and 1 and gives 2.
    from = q + 1;
  }
}

// Removes one occurrence at most: "a.bak.bak" without ".bak" is "a.bak". A text equal to the
// suffix becomes empty.
std::string RemoveSuffix(const std::string& text, const std::string& suffix) {
  if (!suffix.empty() && text.size() >= suffix.size() &&
      text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0)
    return text.substr(0, text.size() - suffix.size());
  return text;
}

// For 0x0080FF the low byte 255 gives R = 1, the next byte 128 gives G = 128 / 255 = 0.501961, and
// B is 0.
ColorRGB Color2RGB(int32_t color) {
  auto part = [](uint32_t byte) {
    return static_cast<float>(std::nearbyint(static_cast<double>(byte) / 255.0 * 1e6) / 1e6);
  };
  // Made unsigned so that a negative colour value is masked and shifted as plain bits.
  uint32_t c = static_cast<uint32_t>(color);
  return {part(c & 0xFF), part((c & 0xFF00) >> 8), part((c & 0xFF0000) >> 16)};
}

}  // namespace qm
