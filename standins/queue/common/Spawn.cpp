/*
 * Starts a program through posix_spawn. Spawn turns its options into file actions for descriptors
 * and folder, attributes for session, group and signals, and the argument and environment arrays,
 * then returns the child's pid without waiting; reaping is left to the caller. Local guard objects
 * release the actions and copied descriptors on return and on a throw.
 */
#include "standins/queue/common/Spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cstring>

#include "standins/queue/common/QueueState.h"

extern char** environ;

namespace qm::queue {

pid_t Spawn(const SpawnOptions& o) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  struct Cleanup {
    posix_spawn_file_actions_t* a;
    posix_spawnattr_t* t;
    ~Cleanup() {
      posix_spawn_file_actions_destroy(a);
      posix_spawnattr_destroy(t);
    }
  } cleanup{&actions, &attr};

  // Sources are moved above 2 first, so that no dup2 overwrites a later source.
  int src[3] = {o.in, o.out, o.err};
  std::vector<int> copies;
  // With out=2 and err=1, for example, dup2(2, 1) would replace descriptor 1 before it is copied
  // to 2.
  for (int& fd : src) {
    if (fd >= 0 && fd <= 2) {
      int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
      if (copy < 0) throw QueueError(std::string("cannot start a program: ") + std::strerror(errno));
      copies.push_back(copy);
      fd = copy;
    }
  }
  struct CloseCopies {
    std::vector<int>* c;
    ~CloseCopies() {
      for (int fd : *c) ::close(fd);
    }
  } closeCopies{&copies};
  for (int i = 0; i < 3; ++i) {
    if (src[i] < 0) posix_spawn_file_actions_addopen(&actions, i, "/dev/null", i == 0 ? O_RDONLY : O_WRONLY, 0);
    else posix_spawn_file_actions_adddup2(&actions, src[i], i);
  }
  // This has to follow the dup2 actions, whose sources lie above 2 and are closed here.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (!o.workDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, o.workDir.c_str());

  // Blocked and ignored signals survive an exec, so without these flags a job would inherit the
  // runner's blocked SIGTERM and ignored SIGPIPE.
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (o.detach == Detach::NewSession) flags |= POSIX_SPAWN_SETSID;
  if (o.detach == Detach::NewGroup) {
    flags |= POSIX_SPAWN_SETPGROUP;
    // Group 0 means the child's own pid, so the returned pid also serves the runner for killpg.
    posix_spawnattr_setpgroup(&attr, 0);
  }
  posix_spawnattr_setflags(&attr, flags);
  sigset_t mask;
  sigemptyset(&mask);
  if (o.termBlocked) sigaddset(&mask, SIGTERM);
  posix_spawnattr_setsigmask(&attr, &mask);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int s : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGPIPE, SIGCHLD}) sigaddset(&defaults, s);
  posix_spawnattr_setsigdefault(&attr, &defaults);

  std::vector<std::string> argvText{o.program.string()};
  argvText.insert(argvText.end(), o.args.begin(), o.args.end());
  std::vector<char*> argv;
  for (std::string& a : argvText) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envText;
  std::vector<char*> envp;
  char** envArg = environ;
  if (o.env) {
    envText = *o.env;
    for (std::string& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    envArg = envp.data();
  }
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, o.program.c_str(), &actions, &attr, argv.data(), envArg);
  // posix_spawn returns the error number itself, so errno is not consulted.
  if (rc != 0) throw QueueError("cannot start '" + o.program.string() + "': " + std::strerror(rc));
  return pid;
}

}  // namespace qm::queue
