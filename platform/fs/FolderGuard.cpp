/*
 * Deletes whole folder trees without following the links inside them, and refuses folders that
 * are, or contain, places the program or user depends on. RemoveSubFolderTree first confines the
 * target to a given parent, then hands it to RemoveFolderTree, which checks type and protection
 * before emptying the folder depth first through open descriptors. Deletion is not one step: a
 * failure midway raises FsError and leaves whatever was not yet removed.
 */
#include "platform/fs/FolderGuard.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <iterator>

#include "platform/fs/AtomicFile.h"
#include "platform/fs/FsError.h"
#include "platform/fs/Path.h"
#include "platform/fs/Site.h"

namespace sfs = std::filesystem;

namespace qm::fs {
namespace {

// Resolves links in the part of the path that exists and tolerates a missing tail; if that fails,
// the path is only tidied as text.
sfs::path Canonical(const sfs::path& p) {
  std::error_code ec;
  sfs::path c = sfs::weakly_canonical(sfs::absolute(p, ec), ec);
  return ec ? p.lexically_normal() : c;
}

// Compares whole path components, not text: "/a/b/c" against "/a/b" gives "c" and passes, "/a/bc"
// gives "../bc" and fails. Equal paths give ".", which passes too.
bool IsUnderOrSame(const sfs::path& inner, const sfs::path& outer) {
  const sfs::path rel = inner.lexically_relative(outer);
  return !rel.empty() && *rel.begin() != "..";
}

void AddChildren(const sfs::path& dir, std::vector<sfs::path>& out) {
  std::error_code ec;
  for (sfs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) out.push_back(it->path());
}

}  // namespace

// Protection reaches upwards, not downwards: with HOME=/srv/home/u, both /srv/home/u and /srv/home
// are refused, while HOME alone does not protect /srv/home/u/work.
bool IsProtectedFolder(const sfs::path& dir, const std::vector<sfs::path>& extra) {
  const sfs::path target = Canonical(dir);
  // The root counts as a component: "/x" has two, "/x/y" three.
  if (std::distance(target.begin(), target.end()) <= 2) return true;  // "/" and "/x"
  const sfs::path root = site::Root();
  std::vector<sfs::path> guarded = {root, root / "drives", root / "unc"};
  for (const char* var : {"HOME", "TEMP", "TMP", "TMPDIR"}) {
    const char* v = std::getenv(var);
    if (v && *v) guarded.push_back(*v == '/' ? sfs::path(v) : ToHostPath(v));
  }
  for (const auto& [key, value] : site::Section("Drives"))
    if (key.size() == 1) guarded.push_back(site::DriveFolder(key[0]));
  AddChildren(root / "drives", guarded);
  std::vector<sfs::path> servers;
  AddChildren(root / "unc", servers);
  // Two levels are guarded here: the folders directly under "unc" and the entries directly inside
  // each of them.
  for (const sfs::path& server : servers) AddChildren(server, guarded);
  guarded.insert(guarded.end(), servers.begin(), servers.end());
  guarded.insert(guarded.end(), extra.begin(), extra.end());
  for (const sfs::path& g : guarded)
    if (!g.empty() && IsUnderOrSame(Canonical(g), target)) return true;
  return false;
}

namespace {

// Empties the open folder `dir` (which it closes) without following any link: every entry is
// looked at and opened relative to its folder, links are removed as links.
void EmptyFolderAt(int dir) {
  // On success the stream owns the descriptor and closedir closes it; only the failure path may
  // close it by hand.
  DIR* d = ::fdopendir(dir);
  if (!d) {
    int e = errno;
    ::close(dir);
    throw FsError(e);
  }
  std::unique_ptr<DIR, int (*)(DIR*)> guard(d, ::closedir);
  for (;;) {
    // readdir returns null both at the end and on an error; only an errno cleared beforehand tells
    // them apart.
    errno = 0;
    dirent* ent = ::readdir(d);
    if (!ent) {
      if (errno != 0) throw FsError(errno);
      break;
    }
    const char* name = ent->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    struct stat st {};
    if (::fstatat(::dirfd(d), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      // An entry that vanished meanwhile is already what the caller wants, so it is passed over,
      // as in the removals below.
      if (errno == ENOENT) continue;
      throw FsError(errno);
    }
    if (S_ISDIR(st.st_mode)) {
      int sub = ::openat(::dirfd(d), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0) throw FsError(errno);
      // Each level of nesting keeps its own descriptor open until the recursion returns.
      EmptyFolderAt(sub);
      if (::unlinkat(::dirfd(d), name, AT_REMOVEDIR) != 0 && errno != ENOENT) throw FsError(errno);
    } else if (::unlinkat(::dirfd(d), name, 0) != 0 && errno != ENOENT) {
      throw FsError(errno);
    }
  }
  ::rewinddir(d);
}

}  // namespace

void RemoveFolderTree(const sfs::path& dir) {
  std::error_code ec;
  sfs::path target = sfs::absolute(dir, ec).lexically_normal();
  if (ec) throw FsError(ENOTDIR);
  // A trailing slash survives normalization as an empty file name: "/a/b/" is cut to "/a/b" so
  // that lstat sees the entry itself.
  if (target.has_parent_path() && !target.has_filename()) target = target.parent_path();
  struct stat st {};
  if (::lstat(target.c_str(), &st) != 0) throw FsError(errno == ENOENT ? ENOTDIR : errno);
  if (S_ISLNK(st.st_mode)) {
    // A link is removed as a link; whatever it points to stays.
    struct stat to {};
    if (::stat(target.c_str(), &to) != 0 || !S_ISDIR(to.st_mode)) throw FsError(ENOTDIR);
    // The check resolves the link, so a link to a protected folder is refused as well, although
    // only the link would go.
    if (IsProtectedFolder(target)) throw FsError(EACCES);
    if (::unlink(target.c_str()) != 0) throw FsError(errno);
    return;
  }
  if (!S_ISDIR(st.st_mode)) throw FsError(ENOTDIR);
  if (IsProtectedFolder(target)) throw FsError(EACCES);
  const std::string name = target.filename().string();
  if (name.empty() || name == "." || name == "..") throw FsError(EACCES);
  int parent = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent < 0) throw FsError(errno);
  UniqueFd parentFd(parent);
  int top = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (top < 0) throw FsError(errno == ELOOP ? ENOTDIR : errno);
  struct stat opened {};
  // Device and inode must equal those lstat saw, which ties the checks above to the folder now
  // open.
  if (::fstat(top, &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) {
    ::close(top);
    throw FsError(EACCES);  // replaced since it was checked
  }
  EmptyFolderAt(top);
  if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0) throw FsError(errno);
}

// False means that one of the checks here refused and nothing was touched; refusals and failures
// of RemoveFolderTree are raised instead.
bool RemoveSubFolderTree(const sfs::path& dir, const sfs::path& parent) {
  std::error_code ec;
  sfs::path target = sfs::absolute(dir, ec).lexically_normal();
  if (ec) return false;
  if (target.has_parent_path() && !target.has_filename()) target = target.parent_path();
  const std::string name = target.filename().string();
  if (name.empty() || name == "." || name == "..") return false;
  struct stat st {};
  if (::lstat(target.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;  // missing, a link or a file
  // The folder's own parent, resolved, must lie at or under the resolved parent: never TEMP itself.
  const sfs::path resolved = Canonical(target.parent_path()) / name;
  const sfs::path outer = Canonical(parent);
  // "." means the target is the parent itself, which IsUnderOrSame alone would let through.
  if (!IsUnderOrSame(resolved, outer) || resolved.lexically_relative(outer) == ".") return false;
  RemoveFolderTree(resolved);
  return true;
}

}  // namespace qm::fs
