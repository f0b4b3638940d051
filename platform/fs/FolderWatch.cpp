/*
 * Wraps one inotify descriptor: the constructor arms it, Wait polls and drains it, and the
 * destructor closes it. A descriptor of -1 marks the inactive watch.
 */
#include "platform/fs/FolderWatch.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>

namespace qm::fs {

FolderWatch::FolderWatch(const std::filesystem::path& folder) {
  fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) return;
  if (::inotify_add_watch(fd_, folder.c_str(), IN_DELETE | IN_ONLYDIR) < 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

FolderWatch::~FolderWatch() {
  if (fd_ >= 0) ::close(fd_);
}

bool FolderWatch::Wait(int32_t milliseconds) {
  if (fd_ < 0) return false;
  pollfd p{fd_, POLLIN, 0};
  int rc;
  do rc = ::poll(&p, 1, milliseconds < 0 ? 0 : milliseconds);
  while (rc < 0 && errno == EINTR);
  if (rc <= 0) return false;
  // Every pending event is taken: one wake-up stands for all changes so far.
  alignas(inotify_event) char buffer[4096];
  // The descriptor is non-blocking, so read fails once the queue is empty and ends the loop
  // instead of hanging.
  while (::read(fd_, buffer, sizeof buffer) > 0) {}
  return true;
}

}  // namespace qm::fs
