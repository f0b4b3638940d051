/*
 * Answers Windows-style questions about host files from POSIX metadata: attribute bits, wildcard
 * matches, sorted listings, times and the ".exe" names of native programs. A pattern is compiled
 * to tokens and run through one recursive matcher, which the single-name test and the folder
 * listing share. A listing joins the parts: it reads each entry's attributes, derives the name to
 * show, matches it and finally sorts. Nothing is cached between calls, so an answer describes the
 * file system only at the moment of asking.
 */
#include "platform/fs/FileInfo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>

#include "platform/fs/FsError.h"
#include "platform/runtime/Text.h"

namespace sfs = std::filesystem;

namespace qm::fs {
namespace {

// Matching works on code points, so that "?" takes one whole character and not one byte of a
// longer sequence.
std::u32string Decode(std::string_view s) {
  std::u32string out;
  size_t pos = 0;
  while (pos < s.size()) out += NextCodePoint(s, pos);
  return out;
}

// Tokens of a Windows pattern as the file system reads it.
enum class Tok { Literal, Star, DosStar, Qm, DosDot };
// `ch` counts only for Literal and is stored in upper case, which Match relies on.
struct Token {
  Tok kind;
  char32_t ch = 0;
};

// Only the exact pattern "*.*" is reduced to "*". Otherwise the character after a "*" or "."
// decides its token: "a*.*" becomes Literal A, DosStar, DosDot, Star, and so still matches "abc",
// where DosDot and Star match nothing at the end.
std::vector<Token> Compile(std::string_view pattern) {
  std::u32string p = pattern == "*.*" ? std::u32string(1, U'*') : Decode(pattern);
  std::vector<Token> out;
  for (size_t i = 0; i < p.size(); ++i) {
    char32_t c = p[i];
    bool last = i + 1 == p.size();
    if (c == U'*') {
      out.push_back({!last && p[i + 1] == U'.' ? Tok::DosStar : Tok::Star});
    } else if (c == U'?') {
      out.push_back({Tok::Qm});
    } else if (c == U'.' && (last || p[i + 1] == U'*' || p[i + 1] == U'?')) {
      out.push_back({Tok::DosDot});
    } else {
      out.push_back({Tok::Literal, UpperChar(c)});
    }
  }
  return out;
}

// Matches tokens from `ti` on against the name from `ni` on, backtracking over the lengths a star
// may take. `lastDot` is the index of the name's final "."; for a name without one, callers pass
// size + 1, which no `k` reaches, so DosStar is then unlimited.
bool Match(const std::vector<Token>& t, size_t ti, const std::u32string& n, size_t ni, size_t lastDot) {
  if (ti == t.size()) return ni == n.size();
  switch (t[ti].kind) {
    case Tok::Star:
      for (size_t k = ni; k <= n.size(); ++k)
        if (Match(t, ti + 1, n, k, lastDot)) return true;
      return false;
    case Tok::DosStar:
      // Any run that does not swallow the name's final ".".
      for (size_t k = ni; k <= n.size(); ++k) {
        // The rest is tried before the stop below, so the run may end right at the final dot: in
        // "a.b.txt" lastDot is 3, and "*.txt" matches at k = 3.
        if (Match(t, ti + 1, n, k, lastDot)) return true;
        if (k == lastDot) return false;
      }
      return false;
    case Tok::Qm:
      if (ni < n.size() && n[ni] != U'.' && Match(t, ti + 1, n, ni + 1, lastDot)) return true;
      return (ni == n.size() || n[ni] == U'.') && Match(t, ti + 1, n, ni, lastDot);
    case Tok::DosDot:
      if (ni < n.size() && n[ni] == U'.') return Match(t, ti + 1, n, ni + 1, lastDot);
      return ni == n.size() && Match(t, ti + 1, n, ni, lastDot);
    case Tok::Literal: return ni < n.size() && UpperChar(n[ni]) == t[ti].ch && Match(t, ti + 1, n, ni + 1, lastDot);
  }
  return false;
}

bool StatFollow(const sfs::path& p, struct stat& st, std::error_code& ec) {
  if (::stat(p.c_str(), &st) == 0) return true;
  ec.assign(errno, std::generic_category());
  return false;
}

TimePoint ToTimePoint(int64_t sec, uint32_t nsec) {
  return TimePoint(
      std::chrono::duration_cast<TimePoint::duration>(std::chrono::seconds(sec) + std::chrono::nanoseconds(nsec)));
}

}  // namespace

bool IsHiddenName(std::string_view name) { return !name.empty() && name[0] == '.' && name != "." && name != ".."; }

// Folder and read-only bits describe a link's target, but hidden comes from the last name in the
// path itself.
std::optional<uint32_t> GetAttributes(const sfs::path& p, std::error_code& ec) {
  ec.clear();
  struct stat st {};
  if (!StatFollow(p, st, ec)) return std::nullopt;
  uint32_t a = S_ISDIR(st.st_mode) ? kAttrDirectory : kAttrArchive;
  if (!(st.st_mode & S_IWUSR)) a |= kAttrReadOnly;
  if (IsHiddenName(p.filename().string())) a |= kAttrHidden;
  return a;
}

bool IsReadOnly(const sfs::path& p) {
  std::error_code ec;
  auto a = GetAttributes(p, ec);
  return a && (*a & kAttrReadOnly);
}

sfs::file_status LookUp(const sfs::path& p) {
  std::error_code ec;
  const sfs::file_status st = sfs::status(p, ec);
  // The error code may be set for a plain absence too, so these two reasons must pass without a
  // throw.
  if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory) throw FsError(ec);
  return st;
}

// The two directions are not mirror images: setting takes all three write bits, clearing gives
// back only the owner's. Mode 0664 becomes 0444 and then 0644.
void SetReadOnly(const sfs::path& p, bool readOnly, std::error_code& ec) {
  if (readOnly)
    sfs::permissions(p, sfs::perms::owner_write | sfs::perms::group_write | sfs::perms::others_write,
                     sfs::perm_options::remove, ec);
  else sfs::permissions(p, sfs::perms::owner_write, sfs::perm_options::add, ec);
}

bool MatchesWildcard(std::string_view name, std::string_view pattern) {
  std::u32string n = Decode(name);
  size_t lastDot = n.rfind(U'.');
  return Match(Compile(pattern), 0, n, 0, lastDot == std::u32string::npos ? n.size() + 1 : lastDot);
}

std::vector<ListEntry> List(const sfs::path& dir, std::string_view pattern, ListKind kind, std::error_code& ec,
                            bool includeHidden) {
  ec.clear();
  std::vector<ListEntry> out;
  std::vector<Token> tokens = Compile(pattern);
  auto matches = [&](const std::string& name) {
    std::u32string n = Decode(name);
    size_t lastDot = n.rfind(U'.');
    return Match(tokens, 0, n, 0, lastDot == std::u32string::npos ? n.size() + 1 : lastDot);
  };
  sfs::directory_iterator it(dir, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const sfs::path& host = it->path();
    std::string raw = host.filename().string();
    if (!includeHidden && IsHiddenName(raw)) continue;
    // A separate error code, because a failure on one entry must not end the loop, which runs on
    // `ec`.
    std::error_code aec;
    auto attrs = GetAttributes(host, aec);
    if (!attrs) attrs = kAttrArchive;  // a dangling link shows as a plain file
    bool isDir = (*attrs & kAttrDirectory) != 0;
    if ((kind == ListKind::Files && isDir) || (kind == ListKind::Folders && !isDir)) continue;
    std::string shown = isDir ? raw : WindowsFileName(host);
    // Either name may match, so a native program "tool" is found by "*.exe" as well as by "tool".
    if (!matches(shown) && !matches(raw)) continue;
    out.push_back({shown, host, *attrs});
  }
  // A listing that broke off midway is dropped whole, not returned as if complete.
  if (ec) return {};
  std::sort(out.begin(), out.end(), [](const ListEntry& a, const ListEntry& b) {
    std::string ua = UCase(a.name), ub = UCase(b.name);
    // Names that differ only in case compare equal in upper case; the exact name then settles
    // their order.
    return ua != ub ? ua < ub : a.name < b.name;
  });
  return out;
}

std::optional<TimePoint> CreationTime(const sfs::path& p, std::error_code& ec) {
  ec.clear();
  struct statx stx {};
  if (::statx(AT_FDCWD, p.c_str(), 0, STATX_BTIME | STATX_MTIME, &stx) != 0) {
    ec.assign(errno, std::generic_category());
    return std::nullopt;
  }
  // The returned mask tells whether the file system supplied a birth time; asking for it is no
  // guarantee.
  if (stx.stx_mask & STATX_BTIME) return ToTimePoint(stx.stx_btime.tv_sec, stx.stx_btime.tv_nsec);
  return ToTimePoint(stx.stx_mtime.tv_sec, stx.stx_mtime.tv_nsec);
}

std::optional<TimePoint> LastWriteTime(const sfs::path& p, std::error_code& ec) {
  ec.clear();
  struct stat st {};
  if (!StatFollow(p, st, ec)) return std::nullopt;
  return ToTimePoint(st.st_mtim.tv_sec, static_cast<uint32_t>(st.st_mtim.tv_nsec));
}

bool IsNativeExecutable(const sfs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !(st.st_mode & 0111)) return false;
  return p.filename().string().find('.') == std::string::npos;
}

std::string WindowsFileName(const sfs::path& p) {
  std::string name = p.filename().string();
  return IsNativeExecutable(p) ? name + ".exe" : name;
}

sfs::path ResolveExeView(const sfs::path& p) {
  std::error_code ec;
  // The link itself is looked at, so even a dangling link counts as existing and is returned
  // unchanged.
  if (sfs::symlink_status(p, ec).type() != sfs::file_type::not_found && !ec) return p;
  std::string name = p.filename().string();
  if (name.size() <= 4 || !EqualsNoCase(name.substr(name.size() - 4), ".exe")) return p;
  std::string stem = name.substr(0, name.size() - 4);
  sfs::path dir = p.parent_path();
  // The exact spelling is tried first and saves reading the folder.
  if (IsNativeExecutable(dir / stem)) return dir / stem;
  std::string best;
  for (sfs::directory_iterator it(dir.empty() ? sfs::path(".") : dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string n = it->path().filename().string();
    // Of several spellings the smallest in byte order wins, so the result does not depend on the
    // order in which the folder is read.
    if (EqualsNoCase(n, stem) && IsNativeExecutable(dir / n) && (best.empty() || n < best)) best = n;
  }
  return best.empty() ? p : dir / best;
}

// An existing folder passes through the same checks as a new one. lstat keeps a link from passing
// as the folder it points to, and the mode is narrowed only after ownership is established.
bool MakeOwnPrivateFolder(const sfs::path& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
  return (st.st_mode & 077) == 0 || ::chmod(dir.c_str(), 0700) == 0;
}

}  // namespace qm::fs
