/*
 * Converts between Windows path texts and host paths by way of the site's drive map and its unc
 * folder. ToHostPath picks a base folder from the form of the text, folds the dots as text and
 * only then looks up the components on disk, so its result depends on what exists at that moment.
 * ToWindowsPath compares path components without looking for the path itself on disk. SameFile and
 * the share form of DriveExists build on ToHostPath.
 */
#include "platform/fs/Path.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "platform/fs/FileInfo.h"
#include "platform/fs/Site.h"
#include "platform/runtime/Text.h"

namespace sfs = std::filesystem;

namespace qm::fs {
namespace {

// Empty components vanish: "\a\\b\" gives a and b, so leading, doubled and trailing separators
// leave no trace.
std::vector<std::string> Split(std::string_view s) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < s.size()) {
    size_t j = s.find('\\', i);
    if (j == std::string_view::npos) j = s.size();
    if (j > i) out.emplace_back(s.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

// Looks at the entry itself, so a dangling link counts as existing; a failed look-up counts as
// absent.
bool Exists(const sfs::path& p) {
  std::error_code ec;
  return sfs::symlink_status(p, ec).type() != sfs::file_type::not_found && !ec;
}

// The entry of dir named `name`: the exact name when it exists, else the first entry equal to it
// without regard to case, else the native program behind "x.exe". Empty when there is none.
sfs::path FindChild(const sfs::path& dir, const std::string& name) {
  sfs::path exact = dir / name;
  if (Exists(exact)) return exact;
  std::error_code ec;
  std::string best;
  for (sfs::directory_iterator it(dir.empty() ? sfs::path(".") : dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string n = it->path().filename().string();
    // Directory order is arbitrary, so the smallest name in byte order wins: asked for "readme",
    // README is taken before Readme.
    if (EqualsNoCase(n, name) && (best.empty() || n < best)) best = n;
  }
  if (!best.empty()) return dir / best;
  sfs::path program = ResolveExeView(exact);
  return program != exact ? program : sfs::path();
}

// Folds "." and ".." as Windows does; the first `keep` components (server and share) stay.
std::vector<std::string> Fold(const std::vector<std::string>& parts, size_t keep, bool relative) {
  // With keep 2, srv, share, "..", x gives srv, share, x. In a relative path a, "..", "..", b
  // gives "..", b: the first ".." removes a, the second has nothing left to remove and stays.
  std::vector<std::string> out;
  for (const auto& c : parts) {
    if (c == ".") continue;
    if (c == "..") {
      if (out.size() > keep && out.back() != "..") {
        out.pop_back();
        continue;
      }
      if (relative) out.push_back(c);  // climbs above the current folder
      continue;                        // never above a root or a share
    }
    out.push_back(c);
  }
  return out;
}

// After the first component that is not found, the rest is appended as written without touching
// the disk. A path to a file still to be created therefore keeps its spelling below the last
// existing folder.
sfs::path Resolve(sfs::path base, const std::vector<std::string>& parts) {
  bool found = true;
  for (const auto& c : parts) {
    if (found) {
      sfs::path child = FindChild(base, c);
      if (!child.empty()) {
        base = std::move(child);
        continue;
      }
      found = false;
    }
    base /= c;
  }
  return base;
}

// Compares whole components, so /a/bc is not under /a/b. A path equal to base matches with an
// empty rest; rest is left untouched when there is no match.
bool IsUnder(const sfs::path& p, const sfs::path& base, sfs::path& rest) {
  auto [bi, pi] = std::mismatch(base.begin(), base.end(), p.begin(), p.end());
  if (bi != base.end()) {
    // A trailing empty element of base ("dir/") still counts as a match.
    if (!(std::next(bi) == base.end() && bi->empty())) return false;
  }
  rest.clear();
  for (; pi != p.end(); ++pi)
    if (!pi->empty()) rest /= *pi;
  return true;
}

std::string Backslashed(const sfs::path& rel) {
  std::string s = rel.generic_string();
  std::replace(s.begin(), s.end(), '/', '\\');
  return s;
}

bool IsDriveLetter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

}  // namespace

sfs::path ToHostPath(std::string_view windowsPath) {
  std::string s(windowsPath);
  std::replace(s.begin(), s.end(), '/', '\\');
  if (s.empty()) return {};
  // Device prefixes "\\?\" and "\\.\" name the path that follows.
  if (s.rfind("\\\\?\\", 0) == 0 || s.rfind("\\\\.\\", 0) == 0) {
    std::string rest = s.substr(4);
    // "\\?\UNC\srv\share" is turned into "\\srv\share" and converted again from the start.
    if (rest.size() >= 4 && EqualsNoCase(rest.substr(0, 4), "UNC\\")) return ToHostPath("\\\\" + rest.substr(4));
    return ToHostPath(rest);
  }
  if (s.rfind("\\\\", 0) == 0) {
    auto parts = Fold(Split(s.substr(2)), 2, false);
    return Resolve(site::Root() / "unc", parts);
  }
  if (s.size() >= 2 && s[1] == ':' && IsDriveLetter(s[0])) {
    // Split drops the leading separator, so "C:x" is taken from the drive's folder just like
    // "C:\x".
    auto parts = Fold(Split(s.substr(2)), 0, false);
    return Resolve(site::DriveFolder(s[0]), parts);
  }
  if (s[0] == '\\') return Resolve("/", Fold(Split(s), 0, false));
  return Resolve({}, Fold(Split(s), 0, true));
}

std::string ToWindowsPath(const sfs::path& hostPath) {
  if (hostPath.empty()) return {};
  if (hostPath.is_relative()) return Backslashed(hostPath);
  sfs::path p = hostPath.lexically_normal();
  const sfs::path root = site::Root();
  sfs::path rest;

  // Mapped drives first (the deepest folder wins), then the default drives/<letter> folders.
  char best = 0;
  size_t bestDepth = 0;
  sfs::path bestRest;
  for (const auto& [key, value] : site::Section("Drives")) {
    if (key.size() != 1 || !IsDriveLetter(key[0]) || value.empty()) continue;
    sfs::path folder = site::DriveFolder(key[0]);
    size_t depth = static_cast<size_t>(std::distance(folder.begin(), folder.end()));
    // With C on /data and D on /data/x, /data/x/f becomes D:\f, as depth 3 beats depth 2. At equal
    // depth the entry that comes first in site.ini stays.
    if (IsUnder(p, folder, rest) && depth > bestDepth) {
      best = key[0];
      bestDepth = depth;
      bestRest = rest;
    }
  }
  if (!best && IsUnder(p, root / "drives", rest) && !rest.empty()) {
    std::string letter = rest.begin()->string();
    // The folder counts only while its letter still maps there. For a letter mapped elsewhere, the
    // text would not convert back to this path.
    if (letter.size() == 1 && IsDriveLetter(letter[0]) && site::DriveFolder(letter[0]) == root / "drives" / letter) {
      best = letter[0];
      bestRest = rest.lexically_relative(letter);
      // The drive folder itself yields ".", which must go so that the result is "C:\" and not
      // "C:\.".
      if (bestRest == ".") bestRest.clear();
    }
  }
  if (best) {
    return std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(best)))) + ":\\" +
           Backslashed(bestRest);
  }
  std::string out = "\\";
  if (IsUnder(p, root / "unc", rest) && !rest.empty()) {
    out += '\\';
  } else {
    // Called only for its output: it strips the root, leaving a/b to go behind the single
    // backslash.
    IsUnder(p, "/", rest);
  }
  out += Backslashed(rest);
  return out;
}

bool DriveExists(std::string_view windowsText) {
  std::string s(windowsText);
  std::replace(s.begin(), s.end(), '/', '\\');
  if (s.rfind("\\\\", 0) == 0) {
    auto parts = Split(s.substr(2));
    if (parts.size() != 2) return false;
    std::error_code ec;
    return sfs::is_directory(ToHostPath(s), ec);
  }
  bool driveText = (s.size() == 1 && IsDriveLetter(s[0])) || (s.size() >= 2 && s.size() <= 3 && IsDriveLetter(s[0]) &&
                                                              s[1] == ':' && (s.size() == 2 || s[2] == '\\'));
  if (!driveText) return false;
  std::error_code ec;
  return sfs::is_directory(site::DriveFolder(s[0]), ec);
}

bool SameFile(std::string_view a, std::string_view b) {
  if (a == b) return true;
  if (IsBlank(a) || IsBlank(b)) return false;
  const std::filesystem::path x = ToHostPath(a), y = ToHostPath(b);
  std::error_code ec;
  // The textual comparison comes first because equivalent needs existing files; two spellings of a
  // file not yet created can still match. An error from equivalent counts as different.
  return x.lexically_normal() == y.lexically_normal() || std::filesystem::equivalent(x, y, ec);
}

}  // namespace qm::fs
