#include "platform/process/RunMark.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "platform/fs/AtomicFile.h"
#include "platform/fs/FsError.h"
#include "platform/process/Process.h"

namespace qm::process {
namespace {

// The folder's device and inode, which a copy does not share; nothing for a link or a non-folder.
std::optional<std::string> FolderIdentity(const std::filesystem::path& folder) {
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

// The folder's absolute path, the folders above it with links resolved, so that each spelling of
// TEMP gives the same text.
std::string FolderPlace(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(folder, ec).lexically_normal();
  if (!p.has_filename()) p = p.parent_path();
  const std::filesystem::path parent = std::filesystem::weakly_canonical(p.parent_path(), ec);
  return ((ec ? p.parent_path() : parent) / p.filename()).string();
}

std::string MarkText(const std::string& identity, const std::string& folderId, const std::string& place) {
  return identity + "\n" + folderId + "\n" + place + "\n";
}

// The longest "<pid>:<start time>" a mark can hold: two numbers of at most 20 digits.
constexpr size_t kMaxIdentity = 41;

}  // namespace

void MarkRunFolder(const std::filesystem::path& folder, const std::string& identity) {
  const auto id = FolderIdentity(folder);
  if (!id) throw fs::FsError(ENOTDIR);
  const std::string who = identity.empty() ? ProcessIdentity(OwnPid()) : identity;
  fs::WriteNewFile(folder / kRunMarkName, MarkText(who, *id, FolderPlace(folder)), 0600, true);
}

std::string RunFolderProcess(const std::filesystem::path& folder) {
  struct stat st {};
  const auto id = FolderIdentity(folder);
  if (!id || ::lstat(folder.c_str(), &st) != 0 || st.st_uid != ::geteuid()) return {};
  const std::filesystem::path mark = folder / kRunMarkName;
  if (::lstat(mark.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return {};
  // Larger than the mark of this folder can be: no mark of ours, and not read.
  const std::string place = FolderPlace(folder);
  if (static_cast<uintmax_t>(st.st_size) > MarkText("", *id, place).size() + kMaxIdentity) return {};
  std::string text;
  if (fs::ReadAll(mark, text) != 0) return {};
  const size_t end = text.find('\n');
  if (end == std::string::npos || end == 0) return {};
  const std::string who = text.substr(0, end);
  return text == MarkText(who, *id, place) ? who : std::string();
}

bool IsRunFolderOfEndedProcess(const std::filesystem::path& folder) {
  const std::string owner = RunFolderProcess(folder);
  const auto colon = owner.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  Pid pid = 0;
  for (char c : owner.substr(0, colon)) {
    if (c < '0' || c > '9' || pid > 100000000) return false;  // a mark this program did not write
    pid = pid * 10 + (c - '0');
  }
  return pid > 0 && ProcessIdentity(pid) != owner;
}

}  // namespace qm::process
