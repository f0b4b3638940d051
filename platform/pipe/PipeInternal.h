/*
 * Declares the state behind the handles and the helpers that work on it. A handle leads through
 * Find to an Object, which Get narrows to an Event or a PipeEnd. An operation travels as an Op:
 * Start tries it, and if it would wait on an overlapped end parks it in pending, where Progress
 * retries it until it finishes or AbortAll ends it.
 */
#pragma once
// What the pipe's source files (handles and names, the engine, the ends' opening) share.
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/pipe/Pipe.h"

namespace qm::pipe::detail {

uint32_t Fail(uint32_t error);
bool SameUser(int fd, bool serverSide);

uint32_t ParseName(const std::string& full, std::string& name, bool client);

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

uint32_t FromErrno(int e);

Fd OpenRunFolder(const char* leaf, uint32_t& error);

std::string ProcPath(int fd, const std::string& leaf = {});
sockaddr_un Address(const std::string& path, bool& fits);

// State record of a live instance in its lock file: the state letter, then the default time-out.
constexpr char kListening = 'L';
constexpr char kConnected = 'C';
constexpr char kDisconnected = 'D';

void WriteState(int lockFd, char state);

bool IsLocked(int fd);

struct Object {
  virtual ~Object() = default;
};

// Signalled while the counter behind efd is not zero. Polling does not consume it, so it stays set
// until Reset, whose loop needs a non-blocking efd to end.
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
  // Bytes of the front message already handed out: after reading 4 of 10 this is 4, and Available
  // counts 6.
  size_t frontOff = 0;
  bool eof = false;
  std::vector<Op> pending;

  ~PipeEnd() override { Release(); }

  void Release() {
    listenFd.reset();
    fd.reset();
    // The names go while the lock is still held; otherwise a new server could already have claimed
    // the name and would lose its own files here.
    if (server && lockFd.fd >= 0) {
      ::unlinkat(dirFd.fd, name.c_str(), 0);
      ::unlinkat(lockDir.fd, name.c_str(), 0);
    }
    lockFd.reset();
  }
};

Handle Insert(std::shared_ptr<Object> o);
std::shared_ptr<Object> Find(Handle h);

template <class T>
std::shared_ptr<T> Get(Handle h) {
  auto p = std::dynamic_pointer_cast<T>(Find(h));
  if (!p) Fail(kErrorInvalidHandle);
  return p;
}

// Uses flock, which on local Linux files does not conflict with the fcntl lock a living server
// holds on the same file, so clients can still enter.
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

// The pipe engine, called with the pipe's mutex held.
uint32_t Listen(PipeEnd& p);
void Drain(PipeEnd& p);
uint32_t Available(const PipeEnd& p);
uint32_t StateError(PipeEnd& p);
void Progress(PipeEnd& p);
void AbortAll(PipeEnd& p, uint32_t status);
void PollSet(PipeEnd& p, std::vector<pollfd>& fds);
// Unlike the calls above, this takes the pipe's mutex itself, so the caller must not hold it.
bool Start(Handle h, Op op, uint32_t* bytesOut);

}  // namespace qm::pipe::detail
