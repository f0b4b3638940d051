#include <fcntl.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "platform/fs/Site.h"
#include "platform/pipe/PipeInternal.h"

namespace qm::pipe::detail {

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

}  // namespace qm::pipe::detail
