#include "platform/process/Process.h"

#include <cctype>

#include <dirent.h>
#include <poll.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string_view>
#include <system_error>
#include <thread>

#include "platform/fs/FsError.h"
#include "platform/fs/Path.h"
#include "platform/fs/Site.h"

extern char** environ;

namespace qm::process {
namespace {

// How long Kill waits for the ended process to leave the process list.
constexpr auto kKillSettle = std::chrono::milliseconds(1000);

struct Child {
  bool ended = false;
  int exitCode = 0;
  std::optional<int> killCode;
  uint64_t serial = 0;    // tells a reused id apart
  bool reported = false;  // the exit code was handed out by Poll or Wait
  std::string siteMark;   // the site it was started for, as in its environment
  bool ownGroup = false;  // leads a process group of its own
};

// Ended children whose exit code was handed out are kept for a few later questions, then
// forgotten, so a long run does not collect every child it ever started.
constexpr size_t kKeepReported = 64;

// Never destroyed: the watchers of children (below) may still use them while the program ends.
std::mutex& Mutex() {
  static auto* m = new std::mutex;
  return *m;
}
std::map<Pid, Child>& Children() {
  static auto* c = new std::map<Pid, Child>;
  return *c;
}
std::deque<std::pair<Pid, uint64_t>>& Reported() {
  static auto* r = new std::deque<std::pair<Pid, uint64_t>>;
  return *r;
}

// Hands out the exit code of an ended child. Caller holds the mutex.
int ReportLocked(std::map<Pid, Child>::iterator it) {
  const Pid pid = it->first;
  Child& c = it->second;
  const int code = c.exitCode;
  if (!c.reported) {
    c.reported = true;
    Reported().emplace_back(pid, c.serial);
    while (Reported().size() > kKeepReported) {
      auto [old, serial] = Reported().front();
      Reported().pop_front();
      auto o = Children().find(old);
      if (o != Children().end() && o->second.serial == serial) Children().erase(o);
    }
  }
  return code;
}

int DecodeStatus(int status, const Child& c) {
  if (c.killCode) return *c.killCode;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Reaps every child of ours that has ended, so that none stays a zombie. Caller holds the mutex.
void ReapLocked() {
  for (auto& [pid, c] : Children()) {
    if (c.ended) continue;
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      c.ended = true;
      c.exitCode = DecodeStatus(status, c);
    }
  }
}

// The thread that is forking inside Start holds the table's lock already.
thread_local bool tForkingInStart = false;

// A fork from another thread must not copy the table's lock while a watcher holds it: the child
// (which may start programs of its own) would wait for it for ever.
void InstallForkGuard() {
  static const int installed = ::pthread_atfork(
      [] {
        if (!tForkingInStart) Mutex().lock();
      },
      [] {
        if (!tForkingInStart) Mutex().unlock();
      },
      [] {
        if (!tForkingInStart) Mutex().unlock();
      });
  (void)installed;
}

// Reaps the child as soon as it ends, so that no child of ours stays a zombie until somebody asks
// for it: a thread of its own waits on the child's process descriptor. Poll and Wait still hand out
// the exit code. Without process descriptors (or threads) the child is reaped at the next Start,
// Snapshot, Poll or Wait, as before. Called with the table's lock held, right after the start, so
// the descriptor names our child and not a later process of the same id.
void WatchChildLocked(Pid pid, uint64_t serial) {
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return;
  try {
    std::thread([pid, serial, fd] {
      ::pthread_setname_np(::pthread_self(), kChildWatchThreadName);
      pollfd p{fd, POLLIN, 0};
      while (::poll(&p, 1, -1) < 0 && errno == EINTR) {}
      ::close(fd);
      std::lock_guard lock(Mutex());
      auto it = Children().find(pid);
      if (it == Children().end() || it->second.serial != serial || it->second.ended) return;
      int status = 0;
      // Not ours to reap any more when a Wait of another thread got it first: it stores the code.
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        it->second.ended = true;
        it->second.exitCode = DecodeStatus(status, it->second);
      }
    }).detach();
  } catch (const std::system_error&) {
    ::close(fd);
  }
}

struct ProcInfo {
  bool ok = false;
  char state = '?';
  Pid parent = 0;
  Pid group = 0;
  std::string comm;
  uid_t uid = 0;
};

ProcInfo ReadProc(Pid pid) {
  ProcInfo info;
  std::string dir = "/proc/" + std::to_string(pid);
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return info;
  info.uid = st.st_uid;
  std::ifstream f(dir + "/stat");
  std::string line;
  if (!std::getline(f, line)) return info;
  auto open = line.find('(');
  auto close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return info;
  info.comm = line.substr(open + 1, close - open - 1);
  std::istringstream rest(line.substr(close + 1));
  long ppid = 0, pgrp = 0;
  rest >> info.state >> ppid >> pgrp;
  info.parent = static_cast<Pid>(ppid);
  info.group = static_cast<Pid>(pgrp);
  info.ok = static_cast<bool>(rest);
  return info;
}

bool Live(const ProcInfo& p) { return p.ok && p.state != 'Z' && p.state != 'X'; }

// The start time of a live process in clock ticks since boot (field 22 of its stat line); "" when
// it does not run.
std::string StartTicks(Pid pid) {
  if (!Live(ReadProc(pid))) return {};
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(f, line)) return {};
  const auto close = line.rfind(')');
  if (close == std::string::npos) return {};
  std::istringstream rest(line.substr(close + 1));
  std::string field;
  for (int i = 3; i <= 22 && (rest >> field); ++i) {
    if (i == 22) return field;
  }
  return {};
}

std::string ExeName(Pid pid, const std::string& comm) {
  std::string link = "/proc/" + std::to_string(pid) + "/exe";
  char buf[4096];
  ssize_t n = ::readlink(link.c_str(), buf, sizeof buf - 1);
  std::string name = comm;
  if (n > 0) {
    std::string target(buf, static_cast<size_t>(n));
    const std::string deleted = " (deleted)";
    if (target.size() > deleted.size() && target.ends_with(deleted)) target.resize(target.size() - deleted.size());
    name = std::filesystem::path(target).filename().string();
  }
  // Native programs carry no extension; the system knows them as "name.exe".
  if (!name.empty() && name.find('.') == std::string::npos) name += ".exe";
  return name;
}

// A site folder as compared: normal form, no trailing separator.
std::string SiteText(const std::filesystem::path& p) {
  std::string s = p.lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// The value of QUELLMARK_SITE in the environment the process was started with (the first entry, as
// getenv reads it); nothing when it has none or its environment cannot be read.
std::optional<std::string> SiteMarkOf(Pid pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
  const std::string prefix = std::string(kSiteVariable) + "=";
  std::string entry;
  while (std::getline(f, entry, '\0'))
    if (entry.compare(0, prefix.size(), prefix) == 0) return entry.substr(prefix.size());
  return std::nullopt;
}

// Tells the processes of this process's site: the same folder by name, or by file identity (a link,
// another spelling).
class SiteMatcher {
 public:
  SiteMatcher() {
    try {
      own_ = SiteText(site::ConfiguredRoot());
    } catch (...) {
      return;  // no site: no other process belongs to it
    }
    struct stat st {};
    if (::stat(own_.c_str(), &st) == 0) {
      ownId_ = true;
      dev_ = st.st_dev;
      ino_ = st.st_ino;
    }
  }

  // `started` is the mark a child of ours was started with: until it has execed, its environment
  // reads as ours from the start of this program (without a site set later) or as nothing.
  bool Matches(Pid pid, const std::string* started = nullptr) {
    if (own_.empty()) return false;
    std::optional<std::string> mark = started ? std::optional<std::string>(*started) : SiteMarkOf(pid);
    if (!mark || mark->empty()) return false;
    std::filesystem::path folder(*mark);
    if (folder.is_relative()) {
      // Named from that process's working folder.
      char buf[4096];
      const std::string link = "/proc/" + std::to_string(pid) + "/cwd";
      const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
      if (n <= 0) return false;
      folder = std::filesystem::path(std::string(buf, static_cast<size_t>(n))) / folder;
    }
    const std::string text = SiteText(folder);
    if (auto it = known_.find(text); it != known_.end()) return it->second;
    bool same = text == own_;
    struct stat st {};
    if (!same && ownId_ && ::stat(text.c_str(), &st) == 0) same = st.st_dev == dev_ && st.st_ino == ino_;
    known_[text] = same;
    return same;
  }

 private:
  std::string own_;
  bool ownId_ = false;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
  std::map<std::string, bool> known_;
};

// The guard of a group that dies with its starter, told so by the parent-death signal: ends every
// process of its group, itself included.
void EndOwnGroup(int) { ::kill(0, SIGKILL); }

// Starts the program as posix_spawn would with the same standard handles, closing every other
// descriptor, and with the parent-death signal set before it runs: it is killed when the starting
// thread ends. With a process group of its own, the child forked here stays as the group's guard and
// the program runs as its child: the guard ends the whole group when the starting thread ends, and
// ends itself as the program does (a signal's end as 128 + its number). The children only make
// async-signal-safe calls until they exec; a failure reaches the parent through a pipe that closes
// on exec. Returns 0 or the errno of the failure.
int SpawnDyingWithParent(pid_t& pid, const StartInfo& info, const std::array<int, 3>& src, char* const* argv,
                         char* const* envp) {
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return errno;
  // Above the standard handles, so that setting them up cannot overwrite it.
  int report = ::fcntl(pipeFds[1], F_DUPFD_CLOEXEC, 3);
  const int reportErr = errno;
  ::close(pipeFds[1]);
  if (report < 0) {
    ::close(pipeFds[0]);
    return reportErr;
  }
  const pid_t parent = ::getpid();
  const char* program = info.program.c_str();
  const char* workDir = info.workDir.empty() ? nullptr : info.workDir.c_str();
  pid = ::fork();
  if (pid < 0) {
    const int e = errno;
    ::close(pipeFds[0]);
    ::close(report);
    return e;
  }
  if (pid == 0) {
    auto fail = [report](int e) {
      while (::write(report, &e, sizeof e) < 0 && errno == EINTR) {}
      ::_exit(127);
    };
    if (info.newProcessGroup) {
      if (::setpgid(0, 0) != 0) fail(errno);
      struct sigaction end {};
      end.sa_handler = EndOwnGroup;
      sigemptyset(&end.sa_mask);
      sigset_t term;
      sigemptyset(&term);
      sigaddset(&term, SIGTERM);
      if (::sigaction(SIGTERM, &end, nullptr) != 0 || ::sigprocmask(SIG_UNBLOCK, &term, nullptr) != 0 ||
          ::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0)
        fail(errno);
      if (::getppid() != parent) ::_exit(127);  // the starter is gone already
      const pid_t guard = ::getpid();
      const pid_t program = ::_Fork();
      if (program < 0) fail(errno);
      if (program > 0) {
        ::close_range(0, ~0U, 0);  // the guard holds none of the program's descriptors
        int status = 0;
        while (::waitpid(program, &status, 0) < 0)
          if (errno != EINTR) ::_exit(127);
        ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
      }
      end.sa_handler = SIG_DFL;
      if (::sigaction(SIGTERM, &end, nullptr) != 0 || ::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail(errno);
      if (::getppid() != guard) ::_exit(127);
    } else {
      if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail(errno);
      if (::getppid() != parent) ::_exit(127);  // the starter is gone already
    }
    for (int i = 0; i < 3; ++i) {
      if (src[i] == kNullDevice) {
        int fd = ::open("/dev/null", i == 0 ? O_RDONLY : O_WRONLY);
        if (fd < 0) fail(errno);
        if (fd != i) {
          if (::dup2(fd, i) < 0) fail(errno);
          ::close(fd);
        }
      } else if (src[i] >= 0 && src[i] != i && ::dup2(src[i], i) < 0) {
        fail(errno);
      }
    }
    if (report > 3) ::close_range(3, static_cast<unsigned>(report) - 1, 0);
    ::close_range(static_cast<unsigned>(report) + 1, ~0U, 0);
    if (workDir && ::chdir(workDir) != 0) fail(errno);
    ::execve(program, argv, envp);
    fail(errno);
  }
  ::close(report);
  int error = 0;
  ssize_t n;
  do n = ::read(pipeFds[0], &error, sizeof error);
  while (n < 0 && errno == EINTR);
  ::close(pipeFds[0]);
  if (n != static_cast<ssize_t>(sizeof error)) return 0;  // the program runs
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  pid = 0;
  return error;
}

}  // namespace

Pid OwnPid() { return static_cast<Pid>(::getpid()); }

std::vector<std::string> WithSiteMark(std::vector<std::string> env) {
  const std::string prefix = std::string(kSiteVariable) + "=";
  auto entry = std::find_if(env.begin(), env.end(),
                            [&](const std::string& e) { return e.compare(0, prefix.size(), prefix) == 0; });
  std::filesystem::path folder;
  try {
    // The site the program would take from that environment, named absolutely.
    folder = site::ConfiguredRoot([&](const char* name) -> const char* {
      const std::string key = std::string(name) + "=";
      for (const std::string& e : env)
        if (e.compare(0, key.size(), key) == 0) return e.c_str() + key.size();
      return nullptr;
    });
  } catch (...) {
    return env;  // no site
  }
  std::string mark = prefix + folder.string();
  if (entry == env.end()) env.push_back(std::move(mark));
  else *entry = std::move(mark);
  return env;
}

namespace {
// The site marks of the children this program started that have not ended.
std::map<Pid, std::string> StartedMarks() {
  std::lock_guard lock(Mutex());
  std::map<Pid, std::string> marks;
  for (const auto& [pid, c] : Children())
    if (!c.ended) marks.emplace(pid, c.siteMark);
  return marks;
}
}  // namespace

bool IsOfThisSite(Pid pid) {
  if (pid <= 0) return false;
  const ProcInfo p = ReadProc(pid);
  if (!Live(p)) return false;
  if (pid == OwnPid()) return true;
  const std::map<Pid, std::string> started = StartedMarks();
  const auto it = started.find(pid);
  return p.uid == ::geteuid() && SiteMatcher().Matches(pid, it == started.end() ? nullptr : &it->second);
}

bool Exists(Pid pid) { return pid > 0 && Live(ReadProc(pid)); }

std::string ProcessIdentity(Pid pid) {
  if (pid <= 0) return {};
  const std::string ticks = StartTicks(pid);
  return ticks.empty() ? std::string() : std::to_string(pid) + ":" + ticks;
}

namespace {

class FolderList {
 public:
  void AddHost(std::string dir) {
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    if (dir.empty() || dir[0] != '/' || dir.find(':') != std::string::npos) return;
    if (std::find(out_.begin(), out_.end(), dir) == out_.end()) out_.emplace_back(dir);
  }
  void AddHostList(const std::string& list) {
    std::istringstream dirs(list);
    for (std::string dir; std::getline(dirs, dir, ':');) AddHost(dir);
  }
  // One entry of a Windows list: a host list when it starts with "/", else a Windows path.
  void AddWindowsEntry(const std::string& entry) {
    if (entry.empty()) return;
    if (entry[0] == '/') return AddHostList(entry);
    try {
      AddHost(fs::ToHostPath(entry).string());
    } catch (...) {}  // an entry that names no reachable folder is passed over
  }
  std::vector<std::filesystem::path> Take() { return std::move(out_); }

 private:
  std::vector<std::filesystem::path> out_;
};

bool StartsWithEntries(std::string_view value, std::string_view front) {
  return !front.empty() && value.substr(0, front.size()) == front &&
         (value.size() == front.size() || value[front.size()] == ';');
}

}  // namespace

std::string HostPathList(const std::vector<std::filesystem::path>& folders) {
  std::string list;
  for (const auto& dir : folders) list += (list.empty() ? "" : ":") + dir.string();
  return list;
}

std::string UserPathPart(const std::string& value, const std::string& machine) {
  return StartsWithEntries(value, machine) ? value.substr(std::min(value.size(), machine.size() + 1)) : value;
}

std::vector<std::filesystem::path> PathFolders(const std::string& value, const std::string& machine) {
  FolderList folders;
  if (StartsWithEntries(value, machine)) {
    std::istringstream entries(machine);
    for (std::string entry; std::getline(entries, entry, ';');) folders.AddWindowsEntry(entry);
  }
  folders.AddHostList(UserPathPart(value, machine));
  return folders.Take();
}

std::vector<std::filesystem::path> WindowsPathFolders(const std::string& value, const std::string& hostPath) {
  FolderList folders;
  for (size_t at = 0; at <= value.size();) {
    const std::string_view rest = std::string_view(value).substr(at);
    if (StartsWithEntries(rest, hostPath)) {
      folders.AddHostList(hostPath);
      at += hostPath.size() + 1;
      continue;
    }
    const size_t end = std::min(value.find(';', at), value.size());
    folders.AddWindowsEntry(value.substr(at, end - at));
    at = end + 1;
  }
  return folders.Take();
}

std::vector<std::filesystem::path> PathFolders(const std::string& value) {
  const char* machine = std::getenv(kMachinePathVariable);
  return PathFolders(value, machine ? machine : "");
}

bool IsExecutableFile(const std::filesystem::path& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(file.c_str(), X_OK) == 0;
}

std::filesystem::path FindInPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  for (const auto& dir : PathFolders(path ? path : ""))
    if (IsExecutableFile(dir / name)) return dir / name;
  return {};
}

Pid Start(const StartInfo& info) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  std::vector<int> temps;
  struct Cleanup {
    posix_spawn_file_actions_t* a;
    std::vector<int>* t;
    ~Cleanup() {
      posix_spawn_file_actions_destroy(a);
      for (int fd : *t) ::close(fd);
    }
  } cleanup{&actions, &temps};

  // A source that is itself one of 0..2 is copied first, so that the dup2 steps cannot overwrite
  // each other.
  std::array<int, 3> src = info.stdio;
  for (int i = 0; i < 3; ++i) {
    if (src[i] >= 0 && src[i] <= 2 && src[i] != i) {
      int copy = ::fcntl(src[i], F_DUPFD_CLOEXEC, 3);
      if (copy < 0) throw fs::FsError(errno);
      temps.push_back(copy);
      src[i] = copy;
    }
  }
  for (int i = 0; i < 3; ++i) {
    if (src[i] == kNullDevice)
      posix_spawn_file_actions_addopen(&actions, i, "/dev/null", i == 0 ? O_RDONLY : O_WRONLY, 0);
    else if (src[i] >= 0 && src[i] != i) posix_spawn_file_actions_adddup2(&actions, src[i], i);
  }
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (!info.workDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, info.workDir.c_str());

  std::vector<std::string> argvText;
  argvText.push_back(info.argv0.empty() ? info.program.string() : info.argv0);
  argvText.insert(argvText.end(), info.args.begin(), info.args.end());
  std::vector<char*> argv;
  for (auto& a : argvText) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> envText;
  if (info.env) {
    envText = *info.env;
  } else {
    for (char** e = environ; *e; ++e) envText.emplace_back(*e);
  }
  envText = WithSiteMark(std::move(envText));
  // Programs split PATH at ":" only: the machine's Windows entries in front become host folders.
  std::string machine;
  const std::string machinePrefix = std::string(kMachinePathVariable) + "=";
  std::erase_if(envText, [&](const std::string& e) {
    if (e.compare(0, machinePrefix.size(), machinePrefix) != 0) return false;
    machine = e.substr(machinePrefix.size());
    return true;
  });
  for (std::string& e : envText) {
    if (e.compare(0, 5, "PATH=") != 0) continue;
    e = "PATH=" + HostPathList(PathFolders(e.substr(5), machine));
  }
  std::string siteMark;
  const std::string markPrefix = std::string(kSiteVariable) + "=";
  for (const std::string& e : envText)
    if (e.compare(0, markPrefix.size(), markPrefix) == 0) siteMark = e.substr(markPrefix.size());
  std::vector<char*> envp;
  for (auto& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  char** envArg = envp.data();

  InstallForkGuard();
  std::lock_guard lock(Mutex());
  ReapLocked();
  pid_t pid = 0;
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  if (info.newSession) {
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  } else if (info.newProcessGroup) {
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  }
  tForkingInStart = true;
  int rc = info.dieWithParent ? SpawnDyingWithParent(pid, info, src, argv.data(), envArg)
                              : ::posix_spawn(&pid, info.program.c_str(), &actions, &attr, argv.data(), envArg);
  tForkingInStart = false;
  posix_spawnattr_destroy(&attr);
  if (rc != 0) throw fs::FsError(rc);
  static uint64_t serial = 0;
  Child child;
  child.serial = ++serial;
  child.siteMark = std::move(siteMark);
  child.ownGroup = info.newProcessGroup || info.newSession;
  Children()[static_cast<Pid>(pid)] = child;
  WatchChildLocked(static_cast<Pid>(pid), child.serial);
  return static_cast<Pid>(pid);
}

State Poll(Pid pid, int* exitCode) {
  std::lock_guard lock(Mutex());
  auto it = Children().find(pid);
  if (it == Children().end()) return State::Unknown;
  Child& c = it->second;
  if (!c.ended) {
    int status = 0;
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == 0) return State::Running;
    if (r != pid) {
      Children().erase(it);  // reaped elsewhere: nothing left to ask
      return State::Unknown;
    }
    c.ended = true;
    c.exitCode = DecodeStatus(status, c);
  }
  const int code = ReportLocked(it);
  if (exitCode) *exitCode = code;
  return State::Ended;
}

int Wait(Pid pid) {
  {
    std::lock_guard lock(Mutex());
    auto it = Children().find(pid);
    if (it == Children().end()) return -1;
    if (it->second.ended) return ReportLocked(it);
  }
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid, &status, 0);
  } while (r < 0 && errno == EINTR);
  std::lock_guard lock(Mutex());
  auto it = Children().find(pid);
  if (it == Children().end()) return -1;
  if (r == pid) {
    it->second.ended = true;
    it->second.exitCode = DecodeStatus(status, it->second);
  } else if (!it->second.ended) {
    Children().erase(it);  // reaped outside this table: no code to give
    return -1;
  }
  // Ended here, or reaped meanwhile by another thread's Snapshot, Start or Poll, which stored the code.
  return ReportLocked(it);
}

bool WaitForEnd(Pid pid, int timeoutMs) {
  {
    std::lock_guard lock(Mutex());
    auto it = Children().find(pid);
    if (it != Children().end() && it->second.ended) return true;
  }
  // A process descriptor becomes readable when the process ends, without reaping it: Poll still
  // collects the exit code.
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) {
    if (errno == ESRCH) return true;  // no such process (any more)
    std::this_thread::sleep_for(std::chrono::milliseconds(std::max(timeoutMs, 0)));
    return false;
  }
  pollfd p{fd, POLLIN, 0};
  int r;
  do {
    r = ::poll(&p, 1, std::max(timeoutMs, 0));
  } while (r < 0 && errno == EINTR);
  ::close(fd);
  return r > 0;
}

// Calls visit(id, info) for every process in /proc until it returns false; false when /proc cannot be read.
template <class Visit>
bool ForEachProcess(Visit visit) {
  DIR* d = ::opendir("/proc");
  if (!d) return false;
  while (dirent* e = ::readdir(d)) {
    char* end = nullptr;
    const long pid = std::strtol(e->d_name, &end, 10);
    if (*end != 0 || pid <= 0) continue;
    if (!visit(static_cast<Pid>(pid), ReadProc(static_cast<Pid>(pid)))) break;
  }
  ::closedir(d);
  return true;
}

std::vector<Entry> Snapshot() {
  {
    std::lock_guard lock(Mutex());
    ReapLocked();
  }
  std::vector<Entry> out;
  const uid_t me = ::geteuid();
  const Pid own = OwnPid();
  SiteMatcher site;
  const std::map<Pid, std::string> started = StartedMarks();
  const bool listed = ForEachProcess([&](Pid pid, const ProcInfo& p) {
    if (!Live(p) || p.uid != me) return true;
    const auto child = started.find(pid);
    if (pid != own && !site.Matches(pid, child == started.end() ? nullptr : &child->second)) return true;
    Entry entry;
    entry.pid = pid;
    entry.parent = p.parent == 1 ? 0 : p.parent;
    entry.exeName = ExeName(entry.pid, p.comm);
    out.push_back(std::move(entry));
    return true;
  });
  if (!listed) throw fs::FsError(errno);
  std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.pid < b.pid; });
  return out;
}

std::vector<Pid> LiveChildren() {
  std::vector<Pid> out;
  const Pid own = OwnPid();
  ForEachProcess([&](Pid pid, const ProcInfo& p) {
    if (Live(p) && p.parent == own) out.push_back(pid);
    return true;
  });
  std::sort(out.begin(), out.end());
  return out;
}

bool Kill(Pid pid, int exitCode) {
  if (pid <= 0) return false;  // 0 and negative ids would address process groups
  if (pid == OwnPid()) std::_Exit(exitCode);
  ProcInfo p = ReadProc(pid);
  if (!Live(p) || p.uid != ::geteuid()) return false;
  bool mine = false;
  {
    std::lock_guard lock(Mutex());
    auto it = Children().find(pid);
    if (it != Children().end() && it->second.ended) return false;  // gone; the id may be another's now
    if (it != Children().end()) {
      it->second.killCode = exitCode;
      mine = true;
    }
  }
  if (!mine && !SiteMatcher().Matches(pid)) return false;  // another site's, or of none
  if (::kill(pid, SIGKILL) != 0) return false;
  if (mine) {
    Wait(pid);
    return true;
  }
  auto until = std::chrono::steady_clock::now() + kKillSettle;
  while (Live(ReadProc(pid)) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return true;
}

bool KillGroup(Pid pid, int exitCode) {
  if (pid <= 0) return false;
  {
    std::lock_guard lock(Mutex());
    auto it = Children().find(pid);
    if (it == Children().end() || it->second.ended || !it->second.ownGroup) return false;
    it->second.killCode = exitCode;
    // Not reaped yet (the lock keeps the reapers out), so the group of that id is still its own.
    if (::kill(-pid, SIGKILL) != 0) return false;
  }
  Wait(pid);
  auto groupRuns = [pid] {
    bool found = false;
    ForEachProcess([&](Pid, const ProcInfo& p) {
      found = Live(p) && p.group == pid;
      return !found;
    });
    return found;
  };
  const auto until = std::chrono::steady_clock::now() + kKillSettle;
  while (groupRuns() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return true;
}

}  // namespace qm::process
