// qdel: deletes a request of this computer's queues.
//   qdel [-k] ID
// A queued request is removed. A running one (only with -k) is ended by its runner, which ends the
// job's process group and hands over the output; qdel waits for that. Only the runner recorded for
// the request is signalled, and only while it is that process: alive, the user's own, running the
// runner program and started when recorded.
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/runtime/HelpRequest.h"
#include "standins/queue/common/QueueState.h"

using namespace qm::queue;

namespace {

constexpr const char* kUsage = "usage: qdel [-k] request-id";
constexpr int kDeletePollMs = 20;

std::optional<Request> Find(const std::string& id) {
  for (const Request& r : ReadRequests())
    if (r.id == id) return r;
  return std::nullopt;
}

// Signals the runner through a descriptor of the process checked to be it, so that an id taken by
// another process meanwhile is never signalled.
bool SignalRunner(const Request& r) {
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, r.runner, 0));
  if (fd < 0) return false;
  bool sent = false;
  if (RunnerLives(r.runner, r.runnerStart)) sent = ::syscall(SYS_pidfd_send_signal, fd, SIGTERM, nullptr, 0) == 0;
  ::close(fd);
  return sent;
}

int NotFound(const std::string& id) {
  PrintLine(1, "Request " + id + " not found");
  return 1;
}

int Delete(const std::string& id, bool kill) {
  {
    StateLock lock;
    std::optional<Request> r = Find(id);
    if (!r) return NotFound(id);
    if (r->state == RequestState::Running && !kill) {
      PrintLine(2, "qdel: request " + id + " is running; -k ends it");
      return 1;
    }
    if (r->state == RequestState::Queued) {
      RemoveRequest(*r);
      SignalRunner(*r);  // it would also find its record gone
      PrintLine(1, "Request " + id + " successfully deleted.");
      return 0;
    }
    if (!SignalRunner(*r)) {
      PrintLine(2, "qdel: the runner of request " + id + " cannot be signalled");
      return 1;
    }
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeleteWaitMs);
  while (std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kDeletePollMs));
    StateLock lock;
    if (!Find(id)) {
      PrintLine(1, "Request " + id + " successfully deleted.");
      return 0;
    }
  }
  PrintLine(2, "qdel: request " + id + " did not end within " + std::to_string(kDeleteWaitMs / 1000) + " seconds");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (qm::IsHelpRequest(argc, argv)) {
    std::printf("%s\n", kUsage);
    return 0;
  }
  std::vector<std::string> args(argv + 1, argv + argc);
  bool kill = !args.empty() && args[0] == "-k";
  if (kill) args.erase(args.begin());
  if (args.size() != 1 || args[0].empty() || args[0][0] == '-') {
    PrintLine(2, std::string("qdel: ") + kUsage);
    return 2;
  }
  try {
    return Delete(args[0], kill);
  } catch (const std::exception& e) {
    PrintLine(2, std::string("qdel: ") + e.what());
    return 1;
  }
}
