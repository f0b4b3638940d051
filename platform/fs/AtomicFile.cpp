#include "platform/fs/AtomicFile.h"

#include <fcntl.h>
#include <stdio.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/fs/FileInfo.h"
#include "platform/fs/FileLock.h"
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

int ReadAll(const std::filesystem::path& file, std::string& bytes) {
  bytes.clear();
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat st {};
  int e = ::fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : EISDIR;
  // One byte more than its size, so the read that finds the end needs no more room.
  if (e == 0) bytes.resize(static_cast<size_t>(st.st_size) + 1);
  size_t done = 0;
  while (e == 0) {
    if (done == bytes.size()) bytes.resize(done * 2);  // it grew meanwhile
    const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) e = errno;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  bytes.resize(e == 0 ? done : 0);
  return e;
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

namespace {

// The one replace-by-rename: the work file gets `mode` and takes the place of `dst`; the folder is
// flushed. 0, or the errno.
int RenameInto(const std::filesystem::path& work, const std::filesystem::path& dst, mode_t mode) {
  if (::chmod(work.c_str(), mode & 07777) != 0 || ::rename(work.c_str(), dst.c_str()) != 0) return errno;
  return SyncFolderOf(dst);
}

}  // namespace

std::filesystem::path CreateWorkFileBeside(const std::filesystem::path& dst, int& fd) {
  std::string name = ".";
  name += dst.filename().string();
  name += ".XXXXXX";
  std::string tmpl = (dst.parent_path() / name).string();
  fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) throw FsError(errno == ENOENT ? ENOTDIR : errno);  // no such folder: "Path not found"
  return tmpl;
}

void ReplaceFile(const std::filesystem::path& file, std::string_view bytes, mode_t mode) {
  CheckReplaceable(file);  // before the work, so a refused target costs nothing
  int fd = -1;
  const std::filesystem::path work = CreateWorkFileBeside(file, fd);
  int e = WriteAll(fd, bytes);
  if (::fsync(fd) != 0 && e == 0) e = errno;
  if (::close(fd) != 0 && e == 0) e = errno;
  try {
    if (e != 0) throw FsError(e);
    // A replacement whose folder could not be flushed is in place but reported as failed.
    CommitWorkFile(work, file, mode);
  } catch (...) {
    ::unlink(work.c_str());  // gone already when the rename was made
    throw;
  }
}

bool ReplaceFileAtomically(const std::filesystem::path& file, std::string_view bytes, mode_t mode) {
  int fd = -1;
  std::filesystem::path work;
  try {
    work = CreateWorkFileBeside(file, fd);
  } catch (...) {
    return false;
  }
  bool ok = WriteAll(fd, bytes) == 0;
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  // A replacement whose folder could not be flushed is in place but reported as failed.
  if (ok) ok = RenameInto(work, file, mode) == 0;
  if (!ok) ::unlink(work.c_str());  // gone already when the rename was made
  return ok;
}

void CheckReplaceable(const std::filesystem::path& dst) {
  std::error_code ec;
  auto attrs = GetAttributes(dst, ec);
  if (!attrs) return;  // a new file
  if (*attrs & (kAttrDirectory | kAttrReadOnly)) throw FsError(EACCES);
  if (IsWriterLocked(dst, ec)) throw FsError(EACCES);
}

void CommitWorkFile(const std::filesystem::path& work, const std::filesystem::path& dst, mode_t mode) {
  CheckReplaceable(dst);
  if (int e = RenameInto(work, dst, mode)) throw FsError(e);
}

void CopyFile(const std::filesystem::path& src, const std::filesystem::path& dst) {
  namespace sfs = std::filesystem;
  std::error_code ec;
  if (sfs::exists(dst, ec) && sfs::equivalent(src, dst, ec)) throw FsError(EACCES);
  CheckReplaceable(dst);

  UniqueFd in(::open(src.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.fd < 0) throw FsError(errno);
  struct stat st {};
  if (::fstat(in.fd, &st) != 0) throw FsError(errno);
  if (S_ISDIR(st.st_mode)) throw FsError(EACCES);

  int fd = -1;
  const sfs::path work = CreateWorkFileBeside(dst, fd);
  try {
    {
      UniqueFd out(fd);
      std::vector<char> buf(1 << 20);
      for (;;) {
        ssize_t n = ::read(in.fd, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw FsError(errno);
        if (n == 0) break;
        if (int e = WriteAll(out.fd, std::string_view(buf.data(), static_cast<size_t>(n)))) throw FsError(e);
      }
      const timespec times[2] = {st.st_atim, st.st_mtim};
      ::futimens(out.fd, times);
      if (::fdatasync(out.fd) != 0) throw FsError(errno);
    }
    CommitWorkFile(work, dst, st.st_mode);
  } catch (...) {
    ::unlink(work.c_str());
    throw;
  }
}

mode_t NewFileMode() {
  // Read, never set: the umask belongs to the process, and setting it to read it would give a file
  // another thread creates meanwhile the mode it was set to.
  mode_t mask = 077;  // kernels without the line: the narrowest mode
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Umask:", 0) == 0) {
      mask = static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8)) & 0777;
      break;
    }
  }
  return 0666 & ~mask;
}

int SyncFolderOf(const std::filesystem::path& file) {
  const std::filesystem::path dir = file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int e = ::fsync(fd) == 0 || errno == EINVAL ? 0 : errno;  // some file systems cannot sync a folder
  ::close(fd);
  return e;
}

bool RenameToNewName(const std::filesystem::path& from, const std::filesystem::path& to) {
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
}

}  // namespace qm::fs
