// qstat: the queues of this computer and their requests.
//   qstat              one line per queue: "\\<computer>\<queue>; type=...; ..."
//   qstat -m QUEUE     a header line, then one line per queued or running request, ending "Id=<id>"
//   qstat -x QUEUE     the queue's attributes, "Destset = {<destination>};" for a pipe queue
#include <cstdio>
#include <string>
#include <vector>

#include "platform/runtime/HelpRequest.h"
#include "platform/runtime/Text.h"
#include "standins/queue/common/QueueState.h"

using namespace qm::queue;

namespace {

// Shown in two ways: a help request prints it on standard output with exit code 0, wrong arguments
// print it after "qstat: " with exit code 2.
constexpr const char* kUsage = "usage: qstat [-m queue | -x queue]";

struct Counts {
  int queued = 0, running = 0;
};

// The name must match exactly, letter case included. A request in a state other than Running
// counts as queued.
Counts Count(const std::vector<Request>& requests, const std::string& queue) {
  Counts c;
  for (const Request& r : requests)
    if (r.queue == queue) ++(r.state == RequestState::Running ? c.running : c.queued);
  return c;
}

// A name never carries a second "Id=" into its line.
std::string Shown(const std::string& name) {
  std::string out = name;
  // The letter case is ignored and only the "=" changes, so "job Id=5" is shown as "job Id_5" and
  // keeps its length. Writing the bound as i + 3 keeps names shorter than three characters from
  // wrapping the unsigned size.
  for (size_t i = 0; i + 3 <= out.size(); ++i)
    if (qm::EqualsNoCase(std::string_view(out).substr(i, 3), "id=")) out[i + 2] = '_';
  return out;
}

// Longer text is not cut: the column grows and the rest of the line moves right.
std::string Padded(std::string text, size_t width) {
  if (text.size() < width) text.resize(width, ' ');
  return text;
}

// The result points into the given vector, so the caller must keep that vector alive and unchanged
// while using it.
const QueueDef& Named(const std::vector<QueueDef>& queues, const std::string& name) {
  const QueueDef* q = FindQueue(queues, name);
  if (!q) throw QueueError("queue '" + name + "' does not exist on this computer");
  return *q;
}

int Summary(const std::vector<QueueDef>& queues, const std::vector<Request>& requests) {
  const std::string computer = ComputerName();
  for (const QueueDef& q : queues) {
    Counts c = Count(requests, q.name);
    std::string line = "\\\\" + computer + "\\" + q.name + "; type=" + (q.pipe ? "PIPE" : "BATCH") + "; ";
    if (q.pipe) line += "destination=" + q.destination + "; ";
    else line += "run_limit=" + std::to_string(q.runLimit) + "; running=" + std::to_string(c.running) + "; ";
    line += "queued=" + std::to_string(c.queued);
    PrintLine(1, line);
  }
  return 0;
}

int Listing(const QueueDef& q, const std::vector<Request>& requests) {
  Counts c = Count(requests, q.name);
  PrintLine(1, "Requests on " + std::string(q.pipe ? "pipe" : "batch") + " queue " + q.name + "@" + ComputerName() +
                   ": " + std::to_string(c.running) + " running, " + std::to_string(c.queued) + " queued");
  for (const Request& r : requests) {
    if (r.queue != q.name) continue;
    // A request that is not running reads ROUTING on a pipe queue and QUEUED on a batch queue.
    const char* state = r.state == RequestState::Running ? "RUNNING" : (q.pipe ? "ROUTING" : "QUEUED");
    PrintLine(1, "  " + Padded(Shown(r.name), 24) + " " + Padded(r.owner, 12) + " " + Padded(state, 8) + " " +
                     Padded(r.submitted, 19) + " Id=" + r.id);
  }
  return 0;
}

int Attributes(const QueueDef& q, const std::vector<Request>& requests) {
  Counts c = Count(requests, q.name);
  PrintLine(1, "Queue " + q.name + "@" + ComputerName());
  PrintLine(1, std::string("  Type = ") + (q.pipe ? "PIPE" : "BATCH") + ";");
  if (q.pipe) {
    PrintLine(1, "  Destset = {" + q.destination + "};");
  } else {
    PrintLine(1, "  Run_limit = " + std::to_string(q.runLimit) + ";");
    PrintLine(1, "  Running = " + std::to_string(c.running) + ";");
  }
  PrintLine(1, "  Queued = " + std::to_string(c.queued) + ";");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (qm::IsHelpRequest(argc, argv)) {
    std::printf("%s\n", kUsage);
    return 0;
  }
  const std::vector<std::string> args(argv + 1, argv + argc);
  // After this test args is either empty or holds exactly an option and a queue name, so args[1]
  // below exists and "not -m" means -x.
  if (!(args.empty() || (args.size() == 2 && (args[0] == "-m" || args[0] == "-x")))) {
    PrintLine(2, std::string("qstat: ") + kUsage);
    return 2;
  }
  try {
    std::vector<QueueDef> queues;
    std::vector<Request> requests;
    {
      // Both reads happen under one lock, so the requests fit the queues; qsub holds the same lock
      // while it submits. The inner block ends before printing, so slow output does not hold up a
      // submission.
      StateLock lock;
      queues = ReadQueues();
      requests = ReadRequests();
    }
    if (args.empty()) return Summary(queues, requests);
    const QueueDef& q = Named(queues, args[1]);
    return args[0] == "-m" ? Listing(q, requests) : Attributes(q, requests);
  } catch (const std::exception& e) {
    PrintLine(2, std::string("qstat: ") + e.what());
    return 1;
  }
}
