#pragma once
// The program on one busy core: every thread of this process is held to one processor, and a thread
// of its own keeps that processor busy, so the program's event loop gets only a share of it (as on
// a loaded machine). Undone when it goes.
#include <dirent.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

namespace qm::test {

class BusyCore {
 public:
  BusyCore() {
    sched_getaffinity(0, sizeof before_, &before_);
    int cpu = 0;
    while (cpu < CPU_SETSIZE && !CPU_ISSET(cpu, &before_)) ++cpu;
    CPU_ZERO(&one_);
    CPU_SET(cpu, &one_);
    PinAll(one_);
    spinner_ = std::thread([this] {
      sched_setaffinity(0, sizeof one_, &one_);
      while (!stop_.load(std::memory_order_relaxed)) {}
    });
  }
  ~BusyCore() {
    stop_ = true;
    spinner_.join();
    PinAll(before_);
  }
  BusyCore(const BusyCore&) = delete;
  BusyCore& operator=(const BusyCore&) = delete;

 private:
  static void PinAll(const cpu_set_t& set) {
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return;
    while (dirent* t = readdir(tasks)) {
      if (t->d_name[0] == '.') continue;
      sched_setaffinity(static_cast<pid_t>(std::atoi(t->d_name)), sizeof set, &set);
    }
    closedir(tasks);
  }
  cpu_set_t before_{}, one_{};
  std::atomic<bool> stop_{false};
  std::thread spinner_;
};

}  // namespace qm::test
