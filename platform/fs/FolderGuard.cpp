#include "platform/fs/FolderGuard.h"

#include <cstdlib>
#include <iterator>

#include "platform/fs/Path.h"
#include "platform/fs/Site.h"

namespace sfs = std::filesystem;

namespace qm::fs {
namespace {

sfs::path Canonical(const sfs::path& p) {
  std::error_code ec;
  sfs::path c = sfs::weakly_canonical(sfs::absolute(p, ec), ec);
  return ec ? p.lexically_normal() : c;
}

bool IsUnderOrSame(const sfs::path& inner, const sfs::path& outer) {
  const sfs::path rel = inner.lexically_relative(outer);
  return !rel.empty() && *rel.begin() != "..";
}

void AddChildren(const sfs::path& dir, std::vector<sfs::path>& out) {
  std::error_code ec;
  for (sfs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) out.push_back(it->path());
}

}  // namespace

bool IsProtectedFolder(const sfs::path& dir, const std::vector<sfs::path>& extra) {
  const sfs::path target = Canonical(dir);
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
  for (const sfs::path& server : servers) AddChildren(server, guarded);
  guarded.insert(guarded.end(), servers.begin(), servers.end());
  guarded.insert(guarded.end(), extra.begin(), extra.end());
  for (const sfs::path& g : guarded)
    if (!g.empty() && IsUnderOrSame(Canonical(g), target)) return true;
  return false;
}

}  // namespace qm::fs
