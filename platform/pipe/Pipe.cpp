#include "platform/pipe/Pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/fs/Site.h"
#include "platform/runtime/Text.h"
#include "platform/runtime/Ticks.h"

namespace qm::pipe {
namespace {

thread_local uint32_t t_lastError = 0;

uint32_t Fail(uint32_t error) {
  t_lastError = error;
  return error;
}

std::mutex g_uidMutex;
PeerUidSource g_uidSource;

long PeerUid(int fd, bool serverSide) {
  {
    std::lock_guard lock(g_uidMutex);
    if (g_uidSource) return g_uidSource(fd, serverSide);
  }
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return -1;
  return static_cast<long>(cred.uid);
}

bool SameUser(int fd, bool serverSide) { return PeerUid(fd, serverSide) == static_cast<long>(::geteuid()); }

// ---- names and folders -------------------------------------------------------------------

bool IsSep(char c) { return c == '\\' || c == '/'; }

// Splits "\\SERVER\pipe\NAME": 0 with the name for this computer, else the error to report.
uint32_t ParseName(const std::string& full, std::string& name, bool client) {
  if (full.size() < 2 || !IsSep(full[0]) || !IsSep(full[1])) return kErrorInvalidName;
  size_t p = 2;
  size_t end = p;
  while (end < full.size() && !IsSep(full[end])) ++end;
  std::string server = full.substr(p, end - p);
  if (end >= full.size()) return kErrorInvalidName;
  size_t q = end + 1;
  size_t end2 = q;
  while (end2 < full.size() && !IsSep(full[end2])) ++end2;
  if (!EqualsNoCase(full.substr(q, end2 - q), "pipe") || end2 >= full.size()) return kErrorInvalidName;
  if (server.empty()) return kErrorInvalidName;
  if (server != ".") return client ? kErrorBadNetPath : kErrorInvalidName;
  name = full.substr(end2 + 1);
  if (name.empty() || name == "." || name == "..") return kErrorInvalidName;
  int chars = 0;
  for (size_t i = 0; i < name.size();) {
    char32_t c = NextCodePoint(name, i);
    if (c == U'\\' || c == U'/' || c == 0) return kErrorInvalidName;
    ++chars;
  }
  if (chars > kMaxPipeNameChars) return kErrorInvalidName;
  return 0;
}

// An fd that closes itself.
struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& o) noexcept : fd(o.fd) { o.fd = -1; }
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd = o.fd;
      o.fd = -1;
    }
    return *this;
  }
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  int release() {
    int f = fd;
    fd = -1;
    return f;
  }
};

uint32_t FromErrno(int e) {
  switch (e) {
    case ENOENT: return kErrorFileNotFound;
    case EACCES:
    case EPERM: return kErrorAccessDenied;
    case ENAMETOOLONG: return kErrorInvalidName;
    default: return kErrorAccessDenied;
  }
}

// Opens (creating it 0700 when missing) a folder of the run folder.
Fd OpenRunFolder(const char* leaf, uint32_t& error) {
  std::filesystem::path dir;
  try {
    dir = site::RunDir() / leaf;
  } catch (...) {
    error = kErrorAccessDenied;
    return Fd();
  }
  if (::mkdir(dir.c_str(), 0700) == 0) ::chmod(dir.c_str(), 0700);
  Fd fd(::open(dir.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.fd < 0) error = FromErrno(errno);
  return fd;
}

std::string ProcPath(int fd, const std::string& leaf = {}) {
  std::string p = "/proc/self/fd/" + std::to_string(fd);
  if (!leaf.empty()) p += "/" + leaf;
  return p;
}

sockaddr_un Address(const std::string& path, bool& fits) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  fits = path.size() < sizeof a.sun_path;
  if (fits) std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
  return a;
}

// State record of a live instance in its lock file: the state letter, then the default time-out.
constexpr char kListening = 'L';
constexpr char kConnected = 'C';
constexpr char kDisconnected = 'D';

void WriteState(int lockFd, char state) {
  if (lockFd >= 0) (void)!::pwrite(lockFd, &state, 1, 0);
}

// Whether some open file holds the instance lock of the file.
bool IsLocked(int fd) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  if (::fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
  return fl.l_type != F_UNLCK;
}

// ---- handle table ------------------------------------------------------------------------

struct Object {
  virtual ~Object() = default;
};

struct Event : Object {
  int efd = -1;
  ~Event() override {
    if (efd >= 0) ::close(efd);
  }
  bool Signalled() const {
    pollfd p{efd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1;
  }
  void Set() const {
    if (Signalled()) return;
    uint64_t one = 1;
    (void)!::write(efd, &one, sizeof one);
  }
  void Reset() const {
    uint64_t v;
    while (::read(efd, &v, sizeof v) > 0) {}
  }
};

enum class Kind { Connect, Read, Write };
struct Op {
  Overlapped* ov;
  Kind kind;
  void* rbuf;
  const void* wbuf;
  uint32_t count;
};

struct PipeEnd : Object {
  std::mutex m;
  bool server = false;
  bool overlapped = false;
  bool messageRead = false;
  enum class State { Listening, Connected, Disconnected } state = State::Disconnected;
  Fd listenFd;
  Fd fd;
  Fd lockFd;   // server: holds the instance lock; client: for the state record
  Fd dirFd;    // server: run/pipe
  Fd lockDir;  // server: run/pipe.lock
  std::string name;
  uint32_t defaultTimeout = 0;
  std::deque<std::string> inbox;
  size_t frontOff = 0;
  bool eof = false;
  std::vector<Op> pending;

  ~PipeEnd() override { Release(); }

  void Release() {
    listenFd.reset();
    fd.reset();
    if (server && lockFd.fd >= 0) {
      ::unlinkat(dirFd.fd, name.c_str(), 0);
      ::unlinkat(lockDir.fd, name.c_str(), 0);
    }
    lockFd.reset();
  }
};

std::mutex g_tableMutex;
std::map<Handle, std::shared_ptr<Object>> g_table;
Handle g_next = 0;

Handle Insert(std::shared_ptr<Object> o) {
  std::lock_guard lock(g_tableMutex);
  do {
    g_next += 4;
    if (g_next <= 0 || g_next > 0x3FFFFFFF) g_next = 4;
  } while (g_table.count(g_next));
  g_table[g_next] = std::move(o);
  return g_next;
}

std::shared_ptr<Object> Find(Handle h) {
  std::lock_guard lock(g_tableMutex);
  auto it = g_table.find(h);
  return it == g_table.end() ? nullptr : it->second;
}

template <class T>
std::shared_ptr<T> Get(Handle h) {
  auto p = std::dynamic_pointer_cast<T>(Find(h));
  if (!p) Fail(kErrorInvalidHandle);
  return p;
}

// ---- the pipe engine (called with the pipe's mutex held) -----------------------------------

// Binds a fresh listener at run/pipe/NAME: bound under a short name in run/, then renamed over
// the socket name, so long names and a stale socket are both handled.
uint32_t Listen(PipeEnd& p) {
  static std::atomic<unsigned> counter{0};
  uint32_t err = 0;
  Fd runDir;
  try {
    runDir = Fd(::open(site::RunDir().c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  } catch (...) {
    return kErrorAccessDenied;
  }
  if (runDir.fd < 0) return FromErrno(errno);
  Fd s(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (s.fd < 0) return kErrorAccessDenied;
  std::string tmp = ".pipe-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
  bool fits = false;
  sockaddr_un a = Address(ProcPath(runDir.fd, tmp), fits);
  ::unlinkat(runDir.fd, tmp.c_str(), 0);
  if (!fits || ::bind(s.fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return FromErrno(errno);
  ::fchmodat(runDir.fd, tmp.c_str(), 0600, 0);
  if (::renameat(runDir.fd, tmp.c_str(), p.dirFd.fd, p.name.c_str()) != 0) {
    err = FromErrno(errno);
    ::unlinkat(runDir.fd, tmp.c_str(), 0);
    return err;
  }
  if (::listen(s.fd, 0) != 0) return kErrorAccessDenied;
  p.listenFd = std::move(s);
  p.state = PipeEnd::State::Listening;
  WriteState(p.lockFd.fd, kListening);
  return 0;
}

class ConnectGate {
 public:
  explicit ConnectGate(int fd) : fd_(fd) {
    while (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {}
  }
  ~ConnectGate() {
    if (fd_ >= 0) ::flock(fd_, LOCK_UN);
  }
  ConnectGate(const ConnectGate&) = delete;
  ConnectGate& operator=(const ConnectGate&) = delete;

 private:
  int fd_;
};

// Takes a waiting client of the same user; refused peers are closed.
bool TryAccept(PipeEnd& p) {
  if (p.state != PipeEnd::State::Listening) return p.state == PipeEnd::State::Connected;
  // Clients connect under this gate, so none can be queued between the accept and the listener's close
  // (a queued connection would be dropped with it after the client was told it is connected).
  ConnectGate gate(p.lockFd.fd);
  for (;;) {
    Fd c(::accept4(p.listenFd.fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (c.fd < 0) return false;
    if (!SameUser(c.fd, true)) {
      WriteState(p.lockFd.fd, kListening);
      continue;
    }
    p.fd = std::move(c);
    p.listenFd.reset();  // a second client is refused from now on
    p.state = PipeEnd::State::Connected;
    p.inbox.clear();
    p.frontOff = 0;
    p.eof = false;
    WriteState(p.lockFd.fd, kConnected);
    return true;
  }
}

// Moves every message that has arrived into the inbox; notes the peer's end.
void Drain(PipeEnd& p) {
  if (p.fd.fd < 0) return;
  for (;;) {
    ssize_t len = ::recv(p.fd.fd, nullptr, 0, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
    if (len < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) p.eof = true;
      return;
    }
    if (len == 0) {  // empty messages are never sent, so this is the peer's end
      p.eof = true;
      return;
    }
    std::string msg(static_cast<size_t>(len), '\0');
    ssize_t got = ::recv(p.fd.fd, msg.data(), msg.size(), MSG_DONTWAIT);
    if (got <= 0) {
      if (got == 0) p.eof = true;
      return;
    }
    msg.resize(static_cast<size_t>(got));
    p.inbox.push_back(std::move(msg));
  }
}

uint32_t Available(const PipeEnd& p) {
  size_t n = 0;
  for (const auto& m : p.inbox) n += m.size();
  return static_cast<uint32_t>(n - p.frontOff);
}

// 0 done, kErrorIoPending when it would wait, else the error.
uint32_t StateError(PipeEnd& p) {
  if (!p.server) return p.fd.fd < 0 ? kErrorPipeNotConnected : 0;
  if (p.state == PipeEnd::State::Listening && !TryAccept(p)) return kErrorPipeListening;
  if (p.state == PipeEnd::State::Disconnected) return kErrorPipeNotConnected;
  return 0;
}

uint32_t TryRead(PipeEnd& p, void* buf, uint32_t count, uint32_t& got) {
  got = 0;
  if (uint32_t e = StateError(p)) return e;
  Drain(p);
  if (p.inbox.empty()) return p.eof ? kErrorBrokenPipe : kErrorIoPending;
  char* out = static_cast<char*>(buf);
  if (p.messageRead) {
    std::string& m = p.inbox.front();
    size_t rest = m.size() - p.frontOff;
    size_t n = std::min<size_t>(rest, count);
    if (n) std::memcpy(out, m.data() + p.frontOff, n);
    got = static_cast<uint32_t>(n);
    if (n < rest) {
      p.frontOff += n;
      return kErrorMoreData;
    }
    p.inbox.pop_front();
    p.frontOff = 0;
    return 0;
  }
  while (got < count && !p.inbox.empty()) {
    std::string& m = p.inbox.front();
    size_t n = std::min<size_t>(m.size() - p.frontOff, count - got);
    std::memcpy(out + got, m.data() + p.frontOff, n);
    got += static_cast<uint32_t>(n);
    p.frontOff += n;
    if (p.frontOff == m.size()) {
      p.inbox.pop_front();
      p.frontOff = 0;
    }
  }
  return 0;
}

uint32_t TryWrite(PipeEnd& p, const void* buf, uint32_t count, uint32_t& done) {
  done = 0;
  if (uint32_t e = StateError(p)) return e;
  if (count > kMaxMessageBytes) return kErrorInvalidParameter;
  if (count == 0) return 0;
  ssize_t n = ::send(p.fd.fd, buf, count, MSG_DONTWAIT | MSG_NOSIGNAL);
  if (n < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return kErrorIoPending;
    p.eof = true;
    return kErrorNoData;
  }
  done = static_cast<uint32_t>(n);
  return 0;
}

uint32_t TryConnect(PipeEnd& p) {
  if (p.state == PipeEnd::State::Connected) return kErrorPipeConnected;
  if (p.state == PipeEnd::State::Disconnected) {
    if (uint32_t e = Listen(p)) return e;
  }
  return TryAccept(p) ? 0 : kErrorIoPending;
}

uint32_t TryOp(PipeEnd& p, const Op& op, uint32_t& bytes) {
  bytes = 0;
  switch (op.kind) {
    case Kind::Connect: {
      uint32_t e = TryConnect(p);
      return e == kErrorPipeConnected ? 0 : e;
    }
    case Kind::Read: return TryRead(p, op.rbuf, op.count, bytes);
    case Kind::Write: return TryWrite(p, op.wbuf, op.count, bytes);
  }
  return kErrorInvalidParameter;
}

void SignalEvent(Handle h) {
  if (auto e = std::dynamic_pointer_cast<Event>(Find(h))) e->Set();
}
void ClearEvent(Handle h) {
  if (auto e = std::dynamic_pointer_cast<Event>(Find(h))) e->Reset();
}

void Complete(const Op& op, uint32_t status, uint32_t bytes) {
  op.ov->InternalHigh = bytes;
  op.ov->Internal = status;
  if (op.ov->hEvent) SignalEvent(op.ov->hEvent);
}

// Retries the pending operations in order; finished ones complete.
void Progress(PipeEnd& p) {
  for (size_t i = 0; i < p.pending.size();) {
    uint32_t bytes = 0;
    uint32_t e = TryOp(p, p.pending[i], bytes);
    if (e == kErrorIoPending || e == kErrorPipeListening) {
      ++i;
      continue;
    }
    Op op = p.pending[i];
    p.pending.erase(p.pending.begin() + static_cast<long>(i));
    Complete(op, e, bytes);
  }
}

void AbortAll(PipeEnd& p, uint32_t status) {
  auto ops = std::move(p.pending);
  p.pending.clear();
  for (const Op& op : ops) Complete(op, status, 0);
}

// Descriptors whose readiness may move the pending operations on.
void PollSet(PipeEnd& p, std::vector<pollfd>& fds) {
  for (const Op& op : p.pending) {
    if (op.kind == Kind::Connect || p.state == PipeEnd::State::Listening) {
      if (p.listenFd.fd >= 0) fds.push_back({p.listenFd.fd, POLLIN, 0});
    } else if (p.fd.fd >= 0) {
      fds.push_back({p.fd.fd, static_cast<short>(op.kind == Kind::Read ? POLLIN : POLLOUT), 0});
    }
  }
}

// Starts an operation: done at once, pending (overlapped handles) or run to its end (others).
bool Start(Handle h, Op op, uint32_t* bytesOut) {
  auto p = Get<PipeEnd>(h);
  if (!p) return false;
  std::unique_lock lock(p->m);
  if (op.ov) {
    if (op.ov->hEvent) ClearEvent(op.ov->hEvent);
    op.ov->Internal = kStatusPending;
    op.ov->InternalHigh = 0;
  }
  for (;;) {
    uint32_t bytes = 0;
    uint32_t e = TryOp(*p, op, bytes);
    if (bytesOut) *bytesOut = bytes;
    bool wouldWait = e == kErrorIoPending || (op.kind == Kind::Connect && e == kErrorPipeListening);
    if (!wouldWait) {
      if (op.ov) Complete(op, e, bytes);
      if (op.kind == Kind::Connect && e == 0 && p->overlapped) return Fail(kErrorPipeConnected), false;
      if (e) return Fail(e), false;
      return true;
    }
    if (p->overlapped && op.ov) {
      p->pending.push_back(op);
      return Fail(kErrorIoPending), false;
    }
    std::vector<pollfd> fds;
    p->pending.push_back(op);
    PollSet(*p, fds);
    p->pending.pop_back();
    lock.unlock();
    ::poll(fds.data(), fds.size(), fds.empty() ? 10 : -1);
    lock.lock();
  }
}

}  // namespace

uint32_t GetLastError() { return t_lastError; }
void SetLastError(uint32_t error) { t_lastError = error; }

void SetPeerUidSource(PeerUidSource source) {
  std::lock_guard lock(g_uidMutex);
  g_uidSource = std::move(source);
}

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
    if (::fcntl(lf.fd, F_OFD_SETLK, &fl) != 0) return Fail(kErrorPipeBusy), kInvalidHandle;
    struct stat a {
    }, b{};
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
    e = errno;
  }
  if (rc != 0) {
    if (e == EAGAIN || e == ECONNREFUSED) return Fail(kErrorPipeBusy), kInvalidHandle;
    return Fail(FromErrno(e)), kInvalidHandle;
  }
  if (!SameUser(s.fd, false)) return Fail(kErrorAccessDenied), kInvalidHandle;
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
  uint32_t start = TickCount();
  for (;;) {
    if (limit != kInfinite && TicksSince(start) >= limit) return Fail(kErrorSemTimeout), false;
    Sleep(kWaitNamedPipePollMs);
    if (!IsLocked(in.lockFile.fd)) return Fail(kErrorFileNotFound), false;
    if (ReadState(in.lockFile.fd, nullptr) == kListening) return true;
  }
}

bool GetNamedPipeServerProcessId(Handle h, uint32_t* processId) {
  auto p = Get<PipeEnd>(h);
  if (!p) return false;
  std::lock_guard lock(p->m);
  ucred cred{};
  socklen_t len = sizeof cred;
  if (p->fd.fd < 0 || ::getsockopt(p->fd.fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.pid <= 0)
    return Fail(kErrorInvalidHandle), false;
  if (processId) *processId = static_cast<uint32_t>(cred.pid);
  return true;
}

bool PeekNamedPipe(Handle h, void* buffer, uint32_t bufferSize, uint32_t* bytesRead, uint32_t* total, uint32_t* left) {
  auto p = Get<PipeEnd>(h);
  if (!p) return false;
  std::lock_guard lock(p->m);
  if (uint32_t e = StateError(*p)) return Fail(e), false;
  Drain(*p);
  if (p->inbox.empty() && p->eof) return Fail(kErrorBrokenPipe), false;
  uint32_t avail = Available(*p);
  if (total) *total = avail;
  if (left)
    *left = p->messageRead && !p->inbox.empty() ? static_cast<uint32_t>(p->inbox.front().size() - p->frontOff) : 0;
  uint32_t copied = 0;
  if (buffer && bufferSize) {
    char* out = static_cast<char*>(buffer);
    size_t off = p->frontOff;
    for (const auto& m : p->inbox) {
      size_t n = std::min<size_t>(m.size() - off, bufferSize - copied);
      std::memcpy(out + copied, m.data() + off, n);
      copied += static_cast<uint32_t>(n);
      off = 0;
      if (copied == bufferSize || p->messageRead) break;
    }
  }
  if (bytesRead) *bytesRead = copied;
  return true;
}

bool ReadFile(Handle h, void* buffer, uint32_t count, uint32_t* bytesRead, Overlapped* ov) {
  return Start(h, Op{ov, Kind::Read, buffer, nullptr, count}, bytesRead);
}

bool WriteFile(Handle h, const void* buffer, uint32_t count, uint32_t* bytesWritten, Overlapped* ov) {
  return Start(h, Op{ov, Kind::Write, nullptr, buffer, count}, bytesWritten);
}

bool GetOverlappedResult(Handle h, Overlapped* ov, uint32_t* bytes, bool wait) {
  auto p = Get<PipeEnd>(h);
  if (!p || !ov) return false;
  std::unique_lock lock(p->m);
  for (;;) {
    if (ov->Internal == kStatusPending) Progress(*p);
    if (ov->Internal != kStatusPending) break;
    bool known = false;
    for (const Op& op : p->pending) known = known || op.ov == ov;
    if (!known) return Fail(kErrorInvalidParameter), false;
    if (!wait) return Fail(kErrorIoIncomplete), false;
    std::vector<pollfd> fds;
    PollSet(*p, fds);
    lock.unlock();
    ::poll(fds.data(), fds.size(), fds.empty() ? 10 : -1);
    lock.lock();
  }
  if (bytes) *bytes = static_cast<uint32_t>(ov->InternalHigh);
  if (ov->Internal != 0) return Fail(static_cast<uint32_t>(ov->Internal)), false;
  return true;
}

bool CancelIo(Handle h) {
  auto p = Get<PipeEnd>(h);
  if (!p) return false;
  std::lock_guard lock(p->m);
  AbortAll(*p, kErrorOperationAborted);
  return true;
}

bool CloseHandle(Handle h) {
  std::shared_ptr<Object> o;
  {
    std::lock_guard lock(g_tableMutex);
    auto it = g_table.find(h);
    if (it == g_table.end()) return Fail(kErrorInvalidHandle), false;
    o = std::move(it->second);
    g_table.erase(it);
  }
  if (auto p = std::dynamic_pointer_cast<PipeEnd>(o)) {
    std::lock_guard lock(p->m);
    AbortAll(*p, kErrorOperationAborted);
    p->Release();
  }
  return true;
}

Handle CreateEventA(bool manualReset, bool initialState) {
  if (!manualReset) return Fail(kErrorInvalidParameter), 0;
  auto e = std::make_shared<Event>();
  e->efd = ::eventfd(initialState ? 1 : 0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (e->efd < 0) return Fail(kErrorAccessDenied), 0;
  return Insert(e);
}

bool SetEvent(Handle h) {
  auto e = Get<Event>(h);
  if (!e) return false;
  e->Set();
  return true;
}

bool ResetEvent(Handle h) {
  auto e = Get<Event>(h);
  if (!e) return false;
  e->Reset();
  return true;
}

uint32_t WaitForSingleObject(Handle h, uint32_t timeoutMs) {
  auto e = Get<Event>(h);
  if (!e) return kWaitFailed;
  uint32_t start = TickCount();
  for (;;) {
    // Pipes whose pending operations signal this event are driven while waiting.
    std::vector<std::shared_ptr<PipeEnd>> pipes;
    {
      std::lock_guard lock(g_tableMutex);
      for (auto& [k, o] : g_table)
        if (auto p = std::dynamic_pointer_cast<PipeEnd>(o)) pipes.push_back(p);
    }
    std::vector<pollfd> fds{{e->efd, POLLIN, 0}};
    for (auto& p : pipes) {
      std::lock_guard lock(p->m);
      bool mine = false;
      for (const Op& op : p->pending) mine = mine || (op.ov && op.ov->hEvent == h);
      if (!mine) continue;
      Progress(*p);
      PollSet(*p, fds);
    }
    if (e->Signalled()) return kWaitObject0;
    int wait = -1;
    if (timeoutMs != kInfinite) {
      uint32_t spent = TicksSince(start);
      if (spent >= timeoutMs) return kWaitTimeout;
      wait = static_cast<int>(std::min<uint32_t>(timeoutMs - spent, 0x7FFFFFFF));
    }
    ::poll(fds.data(), fds.size(), wait);
  }
}

void Sleep(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace qm::pipe
