#pragma once
// The program on one busy core: every thread of this process is held to one processor, and a thread
// of its own keeps that processor busy, so the program's event loop gets only a share of it (as on
// a loaded machine). With the display too, the programs this one started (the test's X server and
// window manager) share that processor. Undone when it goes. Header only: users link qm_process.
#include <dirent.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/process/Process.h"

namespace qm::test {

class BusyCore {
 public:
  enum Sharing { kProgram, kProgramAndDisplay, kDisplay };
  explicit BusyCore(Sharing sharing = kProgram) : sharing_(sharing) {
    sched_getaffinity(0, sizeof before_, &before_);
    int cpu = 0;
    while (cpu < CPU_SETSIZE && !CPU_ISSET(cpu, &before_)) ++cpu;
    CPU_ZERO(&one_);
    CPU_SET(cpu, &one_);
    if (sharing != kProgram)
      for (process::Pid pid : process::LiveChildren()) {
        cpu_set_t was;
        if (sched_getaffinity(static_cast<pid_t>(pid), sizeof was, &was) != 0) continue;
        children_.emplace_back(static_cast<pid_t>(pid), was);
        PinAll(static_cast<pid_t>(pid), one_);
      }
    if (sharing != kDisplay) PinAll(::getpid(), one_);
    spinner_ = std::thread([this] {
      sched_setaffinity(0, sizeof one_, &one_);
      while (!stop_.load(std::memory_order_relaxed)) {}
    });
  }
  ~BusyCore() {
    stop_ = true;
    spinner_.join();
    if (sharing_ != kDisplay) PinAll(::getpid(), before_);
    for (const auto& [pid, was] : children_) PinAll(pid, was);
  }
  BusyCore(const BusyCore&) = delete;
  BusyCore& operator=(const BusyCore&) = delete;

 private:
  static void PinAll(pid_t process, const cpu_set_t& set) {
    const std::string folder = "/proc/" + std::to_string(process) + "/task";
    DIR* tasks = opendir(folder.c_str());
    if (!tasks) return;
    while (dirent* t = readdir(tasks)) {
      if (t->d_name[0] == '.') continue;
      sched_setaffinity(static_cast<pid_t>(std::atoi(t->d_name)), sizeof set, &set);
    }
    closedir(tasks);
  }
  Sharing sharing_;
  cpu_set_t before_{}, one_{};
  std::vector<std::pair<pid_t, cpu_set_t>> children_;
  std::atomic<bool> stop_{false};
  std::thread spinner_;
};

}  // namespace qm::test
