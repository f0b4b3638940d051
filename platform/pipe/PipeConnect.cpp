/*
 * Opens and closes the way between server and client: a server claims a name by locking a per-name
 * file, and a client finds that lock, reads the state letter in the file and connects to the
 * socket of the same name. The lock file is the state both sides share, since its lock tells that
 * a server lives and its record whether it listens. Binding, accepting and waiting for a client
 * are left to Listen and Start in the engine. Failures set the last error through Fail.
 */
#include "platform/pipe/Pipe.h"
#include "platform/pipe/PipeInternal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include "platform/runtime/Ticks.h"

namespace qm::pipe {

using namespace detail;

Handle CreateNamedPipeA(const std::string& full, uint32_t openMode, uint32_t pipeMode, uint32_t, uint32_t, uint32_t,
                        uint32_t defaultTimeoutMs) {
  std::string name;
  if (uint32_t e = ParseName(full, name, false)) return Fail(e), kInvalidHandle;
  auto p = std::make_shared<PipeEnd>();
  p->server = true;
  p->overlapped = (openMode & kFileFlagOverlapped) != 0;
  p->messageRead = (pipeMode & kPipeReadModeMessage) != 0;
  p->name = name;
  p->defaultTimeout = defaultTimeoutMs;
  uint32_t err = 0;
  p->dirFd = OpenRunFolder("pipe", err);
  if (p->dirFd.fd < 0) return Fail(err), kInvalidHandle;
  p->lockDir = OpenRunFolder("pipe.lock", err);
  if (p->lockDir.fd < 0) return Fail(err), kInvalidHandle;
  // The instance lock: a file that may have been removed by its last owner is locked again.
  for (int tries = 0;; ++tries) {
    Fd lf(::openat(p->lockDir.fd, name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (lf.fd < 0) return Fail(FromErrno(errno)), kInvalidHandle;
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    // The lock belongs to this open file description, so a second server fails here even within
    // the same process, and the kernel drops the lock when the process dies.
    if (::fcntl(lf.fd, F_OFD_SETLK, &fl) != 0) return Fail(kErrorPipeBusy), kInvalidHandle;
    struct stat a {
    }, b{};
    // An ending server may unlink the file between the open and the lock, which leaves this lock
    // on a nameless inode while another server creates and locks a new file. The claim is kept
    // only when the name still leads to the locked inode.
    if (::fstat(lf.fd, &a) == 0 && ::fstatat(p->lockDir.fd, name.c_str(), &b, AT_SYMLINK_NOFOLLOW) == 0 &&
        a.st_ino == b.st_ino && a.st_dev == b.st_dev) {
      p->lockFd = std::move(lf);
      break;
    }
    if (tries > 100) return Fail(kErrorPipeBusy), kInvalidHandle;
  }
  // Listening only once the socket is in place.
  std::string record = std::string(1, kDisconnected) + std::to_string(defaultTimeoutMs) + "\n";
  if (::ftruncate(p->lockFd.fd, 0) != 0 ||
      ::pwrite(p->lockFd.fd, record.data(), record.size(), 0) != static_cast<ssize_t>(record.size()))
    return Fail(kErrorAccessDenied), kInvalidHandle;
  if (uint32_t e = Listen(*p)) {
    p->Release();
    return Fail(e), kInvalidHandle;
  }
  return Insert(p);
}

bool ConnectNamedPipe(Handle h, Overlapped* ov) {
  auto p = Get<PipeEnd>(h);
  if (!p) return false;
  if (!p->server) return Fail(kErrorInvalidParameter), false;
  {
    std::lock_guard lock(p->m);
    if (p->state == PipeEnd::State::Connected) return Fail(kErrorPipeConnected), false;
  }
  return Start(h, Op{ov, Kind::Connect, nullptr, nullptr, 0}, nullptr);
}

bool DisconnectNamedPipe(Handle h) {
  auto p = Get<PipeEnd>(h);
  if (!p) return false;
  std::lock_guard lock(p->m);
  if (!p->server) return Fail(kErrorInvalidParameter), false;
  AbortAll(*p, kErrorPipeNotConnected);
  // Pending operations were completed above. With both sockets closed but the instance lock kept,
  // the name stays taken and a client's connect is refused, which CreateFileA reports as
  // kErrorPipeBusy.
  p->fd.reset();
  p->listenFd.reset();
  p->inbox.clear();
  p->frontOff = 0;
  p->eof = false;
  p->state = PipeEnd::State::Disconnected;
  WriteState(p->lockFd.fd, kDisconnected);
  return true;
}

namespace {

// The live instance of a name: the folders, and the lock file when a server holds it.
struct Instance {
  Fd dir, lockDir, lockFile;
};

uint32_t FindInstance(const std::string& name, Instance& in) {
  uint32_t err = 0;
  in.dir = OpenRunFolder("pipe", err);
  if (in.dir.fd < 0) return err;
  in.lockDir = OpenRunFolder("pipe.lock", err);
  if (in.lockDir.fd < 0) return err;
  in.lockFile = Fd(::openat(in.lockDir.fd, name.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
  if (in.lockFile.fd < 0 || !IsLocked(in.lockFile.fd)) return kErrorFileNotFound;
  return 0;
}

// Returns 0 for an empty or unreadable record and leaves the time-out untouched. The last byte of
// the zeroed buffer is kept free so that strtoul stops; "L5000" gives 'L' and 5000.
char ReadState(int lockFd, uint32_t* timeout) {
  char buf[32] = {};
  ssize_t n = ::pread(lockFd, buf, sizeof buf - 1, 0);
  if (n <= 0) return 0;
  if (timeout) *timeout = static_cast<uint32_t>(std::strtoul(buf + 1, nullptr, 10));
  return buf[0];
}

}  // namespace

Handle CreateFileA(const std::string& full) {
  std::string name;
  if (uint32_t e = ParseName(full, name, true)) return Fail(e), kInvalidHandle;
  Instance in;
  if (uint32_t e = FindInstance(name, in)) return Fail(e), kInvalidHandle;
  Fd target(::openat(in.dir.fd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (target.fd < 0) return Fail(FromErrno(errno)), kInvalidHandle;
  Fd s(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (s.fd < 0) return Fail(kErrorAccessDenied), kInvalidHandle;
  bool fits = false;
  sockaddr_un a = Address(ProcPath(target.fd), fits);
  int rc = 0, e = 0;
  {
    ConnectGate gate(in.lockFile.fd);
    rc = ::connect(s.fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    // Saved before the gate's destructor runs, whose flock call may overwrite errno.
    e = errno;
  }
  if (rc != 0) {
    if (e == EAGAIN || e == ECONNREFUSED) return Fail(kErrorPipeBusy), kInvalidHandle;
    return Fail(FromErrno(e)), kInvalidHandle;
  }
  if (!SameUser(s.fd, false)) return Fail(kErrorAccessDenied), kInvalidHandle;
  // The server may not have accepted yet; writing the letter now keeps waiters from taking the
  // pipe for free. TryAccept writes kListening back when it refuses a peer.
  WriteState(in.lockFile.fd, kConnected);
  auto p = std::make_shared<PipeEnd>();
  p->fd = std::move(s);
  p->state = PipeEnd::State::Connected;
  p->name = name;
  return Insert(p);
}

bool WaitNamedPipeA(const std::string& full, uint32_t timeoutMs) {
  std::string name;
  if (uint32_t e = ParseName(full, name, true)) return Fail(e), false;
  Instance in;
  if (uint32_t e = FindInstance(name, in)) return Fail(e), false;
  uint32_t limit = 0;
  if (ReadState(in.lockFile.fd, &limit) == kListening) return true;
  if (timeoutMs != kNmpWaitUseDefaultWait) limit = timeoutMs;
  // Asleep until the state record is written or the server lets its lock go; without a watch,
  // and as a bound on a missed wake-up, the state is looked at after pauses.
  Fd watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  // The loop looks at the state again after the watch is set, so a change made before that is not
  // missed.
  if (watch.fd >= 0 &&
      ::inotify_add_watch(watch.fd, ProcPath(in.lockFile.fd).c_str(), IN_MODIFY | IN_CLOSE_WRITE | IN_DELETE_SELF) < 0)
    watch.reset();
  uint32_t start = TickCount();
  uint32_t pauseUs = kWaitNamedPipeFirstPollUs;
  for (;;) {
    // The lock is checked first, because a server that died may have left a record that still says
    // kListening.
    if (!IsLocked(in.lockFile.fd)) return Fail(kErrorFileNotFound), false;
    if (ReadState(in.lockFile.fd, nullptr) == kListening) return true;
    const uint32_t spent = TicksSince(start);
    if (limit != kInfinite && spent >= limit) return Fail(kErrorSemTimeout), false;
    if (watch.fd >= 0) {
      uint32_t wait = kWaitNamedPipePollMs;
      // Cannot wrap, as spent is below limit here: with 7 ms allowed and 4 spent it waits 3.
      if (limit != kInfinite) wait = std::min(wait, limit - spent);
      pollfd p{watch.fd, POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(wait));
      alignas(inotify_event) char events[1024];
      while (::read(watch.fd, events, sizeof events) > 0) {}
    } else {
      ::usleep(pauseUs);
      // The pauses run 50, 100, 200 microseconds and so on up to 3200, then stay at 5000.
      pauseUs = std::min(pauseUs * 2, kWaitNamedPipePollMs * 1000);
    }
  }
}

bool GetNamedPipeServerProcessId(Handle h, uint32_t* processId) {
  auto p = Get<PipeEnd>(h);
  if (!p) return false;
  std::lock_guard lock(p->m);
  ucred cred{};
  socklen_t len = sizeof cred;
  // These are the credentials the kernel holds for the socket's peer, so on a server end the same
  // call gives the client's process.
  if (p->fd.fd < 0 || ::getsockopt(p->fd.fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.pid <= 0)
    return Fail(kErrorInvalidHandle), false;
  if (processId) *processId = static_cast<uint32_t>(cred.pid);
  return true;
}

}  // namespace qm::pipe
