/*
 * Provides Windows-style calls for named pipes, events and waiting on top of Linux descriptors. A
 * handle is a number in a table of shared objects; a call looks up its object, locks it if it is a
 * pipe end, and reports failure through its return value and an error number kept per thread.
 * Operations that cannot finish at once stay in the pipe end's pending list. GetOverlappedResult
 * and WaitForSingleObject move them forward in the waiting thread and poll the descriptors between
 * attempts.
 */
#include "platform/pipe/Pipe.h"
#include "platform/pipe/PipeInternal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/fs/Site.h"
#include "platform/runtime/Text.h"
#include "platform/runtime/Ticks.h"

namespace qm::pipe {
namespace detail {
namespace {

thread_local uint32_t t_lastError = 0;

std::mutex g_uidMutex;
PeerUidSource g_uidSource;

// Guards the table and g_next. It is released before a pipe end's own mutex is taken: the shared
// pointer is copied out first, so the two locks are not nested.
std::mutex g_tableMutex;
std::map<Handle, std::shared_ptr<Object>> g_table;
Handle g_next = 0;

// User id of the process at the other end, or -1 if the kernel does not tell. A source that has
// been set replaces the kernel's answer; it runs under g_uidMutex, so it must not call
// SetPeerUidSource.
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

bool IsSep(char c) { return c == '\\' || c == '/'; }

}  // namespace

// Returns the error as well as storing it, so that it fits into a return statement, as in "return
// Fail(e), false".
uint32_t Fail(uint32_t error) {
  t_lastError = error;
  return error;
}

bool SameUser(int fd, bool serverSide) { return PeerUid(fd, serverSide) == static_cast<long>(::geteuid()); }

// ---- names and folders -------------------------------------------------------------------

// Splits "\\SERVER\pipe\NAME": 0 with the name for this computer (in lower case), else the error to
// report.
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
  // Only "." is accepted as the server. For another name a client gets the error for an
  // unreachable network path, a server the one for an invalid name.
  if (server != ".") return client ? kErrorBadNetPath : kErrorInvalidName;
  name = full.substr(end2 + 1);
  if (name.empty() || name == "." || name == "..") return kErrorInvalidName;
  // The limit applies to code points, not bytes. The loop also refuses separators and zero
  // characters, so the name can serve as a single file name.
  int chars = 0;
  for (size_t i = 0; i < name.size();) {
    char32_t c = NextCodePoint(name, i);
    if (c == U'\\' || c == U'/' || c == 0) return kErrorInvalidName;
    ++chars;
  }
  if (chars > kMaxPipeNameChars) return kErrorInvalidName;
  // Windows compares pipe names without case: one socket per name in any case.
  name = LCase(name);
  return 0;
}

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
  // The umask may have cut the mode given to mkdir, so a new folder gets it set again. A folder
  // that already existed keeps its mode.
  if (::mkdir(dir.c_str(), 0700) == 0) ::chmod(dir.c_str(), 0700);
  // O_NOFOLLOW together with O_DIRECTORY refuses a symbolic link in place of the folder. O_PATH
  // gives a descriptor that only marks the location, which is all ProcPath needs.
  Fd fd(::open(dir.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.fd < 0) error = FromErrno(errno);
  return fd;
}

// Path of a file in an open folder, such as /proc/self/fd/7/demo. It stays short however deep the
// folder lies, which matters for socket addresses, and still leads to the same folder after a
// rename.
std::string ProcPath(int fd, const std::string& leaf) {
  std::string p = "/proc/self/fd/" + std::to_string(fd);
  if (!leaf.empty()) p += "/" + leaf;
  return p;
}

sockaddr_un Address(const std::string& path, bool& fits) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  // The terminating zero must fit too, so the path has to be shorter than the field. When it is
  // not, the address is left without a path and the caller must check fits.
  fits = path.size() < sizeof a.sun_path;
  if (fits) std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
  return a;
}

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

Handle Insert(std::shared_ptr<Object> o) {
  std::lock_guard lock(g_tableMutex);
  do {
    g_next += 4;
    if (g_next <= 0 || g_next > 0x3FFFFFFF) g_next = 4;
  } while (g_table.count(g_next));
  g_table[g_next] = std::move(o);
  return g_next;
}

// The shared pointer keeps the object alive for the caller even if another thread closes the
// handle meanwhile.
std::shared_ptr<Object> Find(Handle h) {
  std::lock_guard lock(g_tableMutex);
  auto it = g_table.find(h);
  return it == g_table.end() ? nullptr : it->second;
}

}  // namespace detail

using namespace detail;

uint32_t GetLastError() { return t_lastError; }
void SetLastError(uint32_t error) { t_lastError = error; }

void SetPeerUidSource(PeerUidSource source) {
  std::lock_guard lock(g_uidMutex);
  g_uidSource = std::move(source);
}

bool PeekNamedPipe(Handle h, void* buffer, uint32_t bufferSize, uint32_t* bytesRead, uint32_t* total, uint32_t* left) {
  auto p = Get<PipeEnd>(h);
  if (!p) return false;
  std::lock_guard lock(p->m);
  if (uint32_t e = StateError(*p)) return Fail(e), false;
  Drain(*p);
  // The end of the pipe is reported only once the inbox is empty, so data that arrived before the
  // other end closed can still be read.
  if (p->inbox.empty() && p->eof) return Fail(kErrorBrokenPipe), false;
  uint32_t avail = Available(*p);
  if (total) *total = avail;
  if (left)
    *left = p->messageRead && !p->inbox.empty() ? static_cast<uint32_t>(p->inbox.front().size() - p->frontOff) : 0;
  uint32_t copied = 0;
  if (buffer && bufferSize) {
    char* out = static_cast<char*>(buffer);
    // Only the first message can be partly read already; the copy starts behind that part, and
    // later messages start at 0. In message mode it stops after the first message. The inbox
    // itself is left unchanged.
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

// True means that a read need not wait: data is there, the other end has closed, or the pipe is in
// an error state that the next call will report. While no client is connected, it watches the
// listening socket instead.
bool WaitForPipeInput(Handle h, uint32_t timeoutMs) {
  auto p = Get<PipeEnd>(h);
  if (!p) return false;
  const uint32_t start = TickCount();
  std::unique_lock lock(p->m);
  for (;;) {
    pollfd fd{-1, POLLIN, 0};
    if (uint32_t e = StateError(*p); e == kErrorPipeListening) {
      fd.fd = p->listenFd.fd;
    } else {
      if (e) return true;
      Drain(*p);
      if (!p->inbox.empty() || p->eof) return true;
      fd.fd = p->fd.fd;
    }
    const uint32_t spent = TicksSince(start);
    if (spent >= timeoutMs || fd.fd < 0) return false;
    // Unlocked during the poll so that other threads can use the pipe; the state is therefore
    // examined afresh in the next round.
    lock.unlock();
    ::poll(&fd, 1, static_cast<int>(std::min<uint32_t>(timeoutMs - spent, 0x7FFFFFFF)));
    lock.lock();
  }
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
    // A request marked pending that this pipe does not know would never finish, so it is refused
    // instead of waited for.
    for (const Op& op : p->pending) known = known || op.ov == ov;
    if (!known) return Fail(kErrorInvalidParameter), false;
    if (!wait) return Fail(kErrorIoIncomplete), false;
    // The poll has no time limit when there are descriptors to watch; without one it pauses 10 ms
    // before the next attempt.
    std::vector<pollfd> fds;
    PollSet(*p, fds);
    lock.unlock();
    ::poll(fds.data(), fds.size(), fds.empty() ? 10 : -1);
    lock.lock();
  }
  // The byte count is handed out even when the operation failed; Internal then holds the error
  // number, and 0 means success.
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

// The handle leaves the table first, so no later call can find it; then a pipe's pending
// operations are aborted and its resources released. Threads already working with the object keep
// it alive until they let go.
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
  // Only events with manual reset exist; a request for one that resets itself is refused.
  if (!manualReset) return Fail(kErrorInvalidParameter), 0;
  auto e = std::make_shared<Event>();
  // A counter above zero makes the descriptor readable, so a set event wakes every poll that
  // watches it.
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
      // Collected anew in each round, because other threads may open or close pipes during the
      // wait.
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
    // Tested after the pipes were driven, since completing an operation may set this event. It
    // also means that a timeout of 0 still drives them once.
    if (e->Signalled()) return kWaitObject0;
    int wait = -1;
    if (timeoutMs != kInfinite) {
      uint32_t spent = TicksSince(start);
      if (spent >= timeoutMs) return kWaitTimeout;
      // poll takes a signed number of milliseconds, so longer waits are cut to its maximum and the
      // loop goes round again.
      wait = static_cast<int>(std::min<uint32_t>(timeoutMs - spent, 0x7FFFFFFF));
    }
    ::poll(fds.data(), fds.size(), wait);
  }
}

void Sleep(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace qm::pipe
