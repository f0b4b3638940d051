/*
 * Marks a file as in use by an exclusive flock on an open descriptor, and tests for that mark. The
 * lock object owns its descriptor, with -1 for nothing held; a move hands it over. The test
 * briefly takes the same lock through its own descriptor, so it also notices locks held by this
 * process.
 */
#include "platform/fs/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fs/FsError.h"

namespace qm::fs {

WriterLock::WriterLock(const std::filesystem::path& file, Open mode) {
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) throw FsError(errno);
  int rc;
  do rc = ::flock(fd, LOCK_EX);
  while (rc != 0 && errno == EINTR);
  // Truncation waits for the lock; O_TRUNC in the open would empty the file under a writer still
  // at work.
  if (rc != 0 || (mode == Open::Truncate && ::ftruncate(fd, 0) != 0)) {
    int e = errno;
    ::close(fd);
    throw FsError(e);
  }
  fd_ = fd;
}

WriterLock WriterLock::TryTake(const std::filesystem::path& file) {
  WriterLock lock;
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) throw FsError(errno);
  int rc;
  do rc = ::flock(fd, LOCK_EX | LOCK_NB);
  while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    int e = errno;
    ::close(fd);
    // Being held elsewhere is an ordinary result, not an error: the lock goes back empty.
    if (e == EWOULDBLOCK) return lock;
    throw FsError(e);
  }
  lock.fd_ = fd;
  return lock;
}

WriterLock::~WriterLock() { Release(); }

WriterLock::WriterLock(WriterLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

WriterLock& WriterLock::operator=(WriterLock&& other) noexcept {
  if (this != &other) {
    Release();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

void WriterLock::Release() {
  if (fd_ >= 0) {
    ::close(fd_);  // closing the last descriptor releases the lock
    fd_ = -1;
  }
}

bool IsWriterLocked(const std::filesystem::path& file, std::error_code& ec) {
  ec.clear();
  // O_NONBLOCK keeps the open from waiting, for instance on a FIFO without a writer.
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    ec.assign(errno, std::generic_category());
    return false;
  }
  bool locked = false;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) locked = true;
    else ec.assign(errno, std::generic_category());
  }
  ::close(fd);
  return locked;
}

}  // namespace qm::fs
