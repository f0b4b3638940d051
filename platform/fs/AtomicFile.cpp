#include "platform/fs/AtomicFile.h"

#include <fcntl.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/fs/FsError.h"

namespace qm::fs {

UniqueFd::~UniqueFd() {
  if (fd >= 0) ::close(fd);
}

int WriteAll(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    done += static_cast<size_t>(n);
  }
  return 0;
}

void WriteNewFile(const std::filesystem::path& file, std::string_view bytes, mode_t mode, bool privateFile) {
  int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (privateFile ? O_NOFOLLOW : 0);
  int fd = ::open(file.c_str(), flags, mode);
  if (fd < 0) throw FsError(errno);
  int e = privateFile && ::fchmod(fd, mode) != 0 ? errno : 0;
  if (e == 0) e = WriteAll(fd, bytes);
  if (::close(fd) != 0 && e == 0) e = errno;
  if (e != 0) throw FsError(e);
}

bool ReplaceFileAtomically(const std::filesystem::path& file, std::string_view bytes, mode_t mode) {
  std::string name = ".";
  name += file.filename().string();
  name += ".XXXXXX";
  std::string tmpl = (file.parent_path() / name).string();
  int fd = ::mkstemp(tmpl.data());
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, mode) == 0 && WriteAll(fd, bytes) == 0;
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  if (ok) ok = ::rename(tmpl.c_str(), file.c_str()) == 0;
  if (!ok) ::unlink(tmpl.c_str());
  return ok && SyncFolderOf(file) == 0;
}

int SyncFolderOf(const std::filesystem::path& file) {
  const std::filesystem::path dir = file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int e = ::fsync(fd) == 0 || errno == EINVAL ? 0 : errno;  // some file systems cannot sync a folder
  ::close(fd);
  return e;
}

}  // namespace qm::fs
