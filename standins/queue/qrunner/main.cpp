// qrunner: the runner qsub leaves behind for one request.
//   qrunner SITE NUMBER   (standard input: a pipe that ends when qsub has ended)
// It waits for a slot of its queue (run limit, first come first served; a pipe queue hands the
// request on to its destination after a short delay), runs the script copy with the command
// interpreter as the leader of a process group of its own, appends the output to the request's
// output file under the writer lock and takes the request out of the queue. SIGTERM (sent by qdel
// after its checks) ends the job's process group, or a request still waiting.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/cmd/Launch.h"
#include "platform/fs/AtomicFile.h"
#include "platform/fs/FileLock.h"
#include "platform/process/ProgramStart.h"
#include "standins/queue/common/QueueState.h"
#include "standins/queue/common/Spawn.h"

extern char** environ;

namespace sfs = std::filesystem;
using namespace qm::queue;

namespace {

// How long the runner keeps ending a killed job's process group until none of it is left.
constexpr int kGroupEndMs = 2000;
// Environment variables a fresh logon keeps; the rest of it is what Windows sets.
constexpr const char* kLogonVariables[] = {"HOME", "USER",   "LOGNAME",         "LANG",         "LC_ALL",
                                           "TZ",   "TMPDIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME"};
constexpr const char* kLogonPath = "/usr/local/bin:/usr/bin:/bin";

int gTermFd = -1;  // signalfd of SIGTERM

// Waits up to timeoutMs for SIGTERM; true when it came.
bool WaitForTerm(int timeoutMs, int otherFd = -1, bool* otherReady = nullptr) {
  pollfd fds[2] = {{gTermFd, POLLIN, 0}, {otherFd, POLLIN, 0}};
  int n = otherFd >= 0 ? 2 : 1;
  int rc;
  do rc = ::poll(fds, n, timeoutMs);
  while (rc < 0 && errno == EINTR);
  if (otherReady) *otherReady = n == 2 && (fds[1].revents != 0);
  if (rc > 0 && (fds[0].revents & POLLIN)) {
    signalfd_siginfo info;
    while (::read(gTermFd, &info, sizeof info) < 0 && errno == EINTR) {}
    return true;
  }
  return false;
}

std::optional<Request> Find(const std::vector<Request>& all, int64_t number) {
  for (const Request& r : all)
    if (r.number == number) return r;
  return std::nullopt;
}

// The environment of a fresh logon on this computer: the kept variables, the site, then what
// Windows sets (TEMP, COMPUTERNAME ... and the machine PATH in front).
void UseLogonEnvironment(const std::string& site) {
  std::vector<std::pair<std::string, std::string>> kept;
  for (const char* name : kLogonVariables)
    if (const char* v = std::getenv(name)) kept.emplace_back(name, v);
  ::clearenv();
  for (const auto& [name, value] : kept) ::setenv(name.c_str(), value.c_str(), 1);
  ::setenv("PATH", kLogonPath, 1);
  ::setenv("QUELLMARK_SITE", site.c_str(), 1);
  qm::process::FillWindowsEnvironment();
}

int OpenSpool(const sfs::path& file) {
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) throw QueueError("cannot write " + file.string() + ": " + std::strerror(errno));
  return fd;
}

// Appends a spool file to its target under the target's writer lock; what cannot be handed over
// stays in undelivered/.
void Deliver(int64_t number, const char* kind, const sfs::path& target) {
  const sfs::path spool = SpoolFile(number, kind);
  std::error_code ec;
  if (!sfs::exists(spool, ec)) return;
  try {
    std::string bytes;
    {
      qm::fs::UniqueFd in(::open(spool.c_str(), O_RDONLY | O_CLOEXEC));
      if (in.fd < 0) throw QueueError("cannot read the spool");
      char buffer[65536];
      ssize_t n;
      while ((n = ::read(in.fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<size_t>(n));
    }
    if (!bytes.empty()) {
      qm::fs::WriterLock lock(target);
      if (::lseek(lock.fd(), 0, SEEK_END) < 0 || qm::fs::WriteAll(lock.fd(), bytes) != 0)
        throw QueueError("cannot append to the output file");
    }
    sfs::remove(spool, ec);
  } catch (...) {
    KeepUndelivered(number);
  }
}

// Reaps every ended child; the runner is the subreaper of its job, so orphans of the job come here.
void ReapChildren() {
  int status = 0;
  while (::waitpid(-1, &status, WNOHANG) > 0) {}
}

// Ends every process of the job's group and reaps them.
void EndGroup(pid_t group) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGroupEndMs);
  while (::killpg(group, SIGKILL) == 0 && std::chrono::steady_clock::now() < until) {
    ReapChildren();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ReapChildren();
}

// Runs the job; true when it ended by itself, false when SIGTERM ended it.
bool RunJob(const Request& r, const std::vector<std::string>* env) {
  int out = OpenSpool(SpoolFile(r.number, "out"));
  int err = r.mergeErrors ? out : OpenSpool(SpoolFile(r.number, "err"));
  SpawnOptions o;
  o.program = qm::cmd::InterpreterProgram();
  o.args = {"/c", r.script.string()};
  o.env = env;
  const char* home = std::getenv("HOME");
  std::error_code ec;
  if (home && sfs::is_directory(home, ec)) o.workDir = home;
  else o.workDir = "/";
  o.out = out;
  o.err = err;
  o.detach = Detach::NewGroup;
  pid_t job = 0;
  try {
    job = Spawn(o);
  } catch (const std::exception& e) {
    qm::fs::WriteAll(err, std::string("qrunner: ") + e.what() + "\r\n");
    ::close(out);
    if (err != out) ::close(err);
    return true;
  }
  ::close(out);
  if (err != out) ::close(err);
  {
    StateLock lock;
    if (std::optional<Request> now = Find(ReadRequests(), r.number)) {
      now->job = job;
      WriteRequest(*now);
    }
  }
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, job, 0));
  while (true) {
    bool ended = false;
    if (WaitForTerm(pidfd >= 0 ? -1 : 50, pidfd, &ended)) {
      EndGroup(job);
      if (pidfd >= 0) ::close(pidfd);
      return false;
    }
    int status = 0;
    pid_t rc = ::waitpid(job, &status, WNOHANG);
    if (rc == job || (rc < 0 && errno == ECHILD)) break;
  }
  if (pidfd >= 0) ::close(pidfd);
  return true;
}

int Run(const std::string& site, int64_t number) {
  ::setenv("QUELLMARK_SITE", site.c_str(), 1);
  sigset_t term;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  ::sigprocmask(SIG_BLOCK, &term, nullptr);
  gTermFd = ::signalfd(-1, &term, SFD_CLOEXEC);
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGHUP, SIG_IGN);
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);

  // No job starts before qsub has ended (its end of the pipe closes then), so the request id is out
  // before any file of the job exists.
  char c;
  ssize_t n;
  do n = ::read(0, &c, 1);
  while (n > 0 || (n < 0 && errno == EINTR));
  const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    ::dup2(fd, 0);
    ::close(fd);
  }

  // A site that was removed is never made again by its runner.
  const sfs::path queueFolder = sfs::path(site) / "queue";
  auto siteGone = [&] {
    std::error_code ec;
    return !sfs::is_directory(queueFolder, ec);
  };

  Request request;
  bool terminated = false;
  while (true) {
    if (siteGone()) return 1;
    {
      StateLock lock;
      std::vector<Request> all = ReadRequests();
      std::optional<Request> mine = Find(all, number);
      if (!mine) return 0;  // deleted while it waited
      if (terminated) {
        RemoveRequest(*mine);
        return 0;
      }
      std::vector<QueueDef> queues;
      try {
        queues = ReadQueues();
      } catch (const QueueError&) {
        // Definitions being edited: the request keeps waiting.
      }
      const QueueDef* q = FindQueue(queues, mine->queue);
      if (!q) {
        // A queue that is no longer defined takes no request.
      } else if (q->pipe) {
        if (NowMs() - mine->arrivedMs >= kPipeDelayMs) {
          mine->queue = q->destination;
          mine->arrivedMs = NowMs();
          WriteRequest(*mine);
          continue;
        }
      } else {
        int running = 0;
        bool earlierWaits = false;
        for (const Request& other : all) {
          if (other.queue != mine->queue || other.number == number) continue;
          if (other.state == RequestState::Running) ++running;
          else if (other.arrivedMs < mine->arrivedMs || (other.arrivedMs == mine->arrivedMs && other.number < number))
            earlierWaits = true;
        }
        if (running < q->runLimit && !earlierWaits) {
          mine->state = RequestState::Running;
          mine->started = LocalTimeText();
          WriteRequest(*mine);
          request = *mine;
          break;
        }
      }
    }
    terminated = WaitForTerm(kSlotPollMs);
  }

  std::vector<std::string> logon;
  const std::vector<std::string>* env = nullptr;
  if (!request.exportEnvironment) {
    UseLogonEnvironment(site);
    for (char** e = environ; *e; ++e) logon.emplace_back(*e);
    env = &logon;
  }
  RunJob(request, env);
  if (siteGone()) return 1;
  Deliver(request.number, "out", request.output);
  if (!request.mergeErrors) Deliver(request.number, "err", request.errors);
  StateLock lock;
  RemoveRequest(request);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  char* end = nullptr;
  long long number = std::strtoll(argv[2], &end, 10);
  if (!end || *end != 0 || number <= 0) return 2;
  try {
    return Run(argv[1], number);
  } catch (...) {
    return 1;
  }
}
