#pragma once
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fs/FileLock.h"

// The batch queue's state in <site>/queue (0700, readable text):
//   queues.ini        the queue definitions: a section per queue, "Type=batch" with "RunLimit=n", or
//                     "Type=pipe" with "Destination=<batch queue>"
//   sequence          the next request number
//   lock              every change happens while a writer holds this lock
//   requests/<n>.req  one record per request (key=value lines), replaced by an atomic rename
//   requests/<n>.bat  the copy of the request's script
//   spool/<n>.out     what a running job writes, handed to the output file when the job ends
//   undelivered/      spooled output that could not be handed over
// A request is queued or running; it leaves the state when its job has ended and its output has
// been handed over. A request whose runner is gone is dropped by whoever reads the state next.
namespace qm::queue {

// The runner program, beside qsub.
inline constexpr std::string_view kRunnerProgram = "qrunner";
// A waiting runner looks for a free slot this often.
inline constexpr int kSlotPollMs = 100;
// A pipe queue hands a request on to its destination after this delay.
inline constexpr int kPipeDelayMs = 1000;
// qdel waits this long for the runner to end a running job.
inline constexpr int kDeleteWaitMs = 30000;

// A refusal of a queue program: the one line it prints.
class QueueError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct QueueDef {
  std::string name;
  bool pipe = false;
  int runLimit = 1;         // batch queues
  std::string destination;  // pipe queues
};

enum class RequestState { Queued, Running };

struct Request {
  int64_t number = 0;
  std::string id;  // number "." computer name
  std::string name;
  std::string queue;
  RequestState state = RequestState::Queued;
  std::string owner;
  std::string options;  // the switches as given to qsub, for the listing
  bool mergeErrors = false;
  bool exportEnvironment = false;
  std::filesystem::path script;  // the copy
  std::filesystem::path output;  // host paths
  std::filesystem::path errors;  // "" with mergeErrors
  pid_t runner = 0;
  uint64_t runnerStart = 0;        // the runner's start time in clock ticks since boot
  pid_t job = 0;                   // the job's process group
  int64_t arrivedMs = 0;           // entered its current queue (ms since the epoch): first come, first served
  std::string submitted, started;  // local times as text
};

// <site>/queue, made a private folder when missing, with requests/, spool/ and undelivered/.
std::filesystem::path QueueFolder();
std::filesystem::path DefinitionsFile();
std::filesystem::path RecordFile(int64_t number);
std::filesystem::path ScriptCopy(int64_t number);
std::filesystem::path SpoolFile(int64_t number, std::string_view kind);  // "out" or "err"

// The lock over the whole state.
class StateLock {
 public:
  StateLock();

 private:
  fs::WriterLock lock_;
};

// The definitions; a file that is missing or wrong raises QueueError.
std::vector<QueueDef> ReadQueues();
const QueueDef* FindQueue(const std::vector<QueueDef>& queues, std::string_view name);
// The default definitions text (the two PDS queues), and the text with the sections of `text` kept
// and every default queue it lacks added.
std::string WithDefaultQueues(std::string_view text);

// Letters, digits, "_", "-" and "." only, 1 to 64 characters.
bool IsQueueName(std::string_view name);

// Every request, by arrival; the caller holds the lock. Records of runners that are gone are
// removed on the way, with their script copies.
std::vector<Request> ReadRequests();
void WriteRequest(const Request& request);
// The record and the script copy.
void RemoveRequest(const Request& request);
// Spooled output that was not handed over goes to undelivered/, so nothing of it is lost.
void KeepUndelivered(int64_t number);
// The next request number; the caller holds the lock.
int64_t NextNumber();

// True while the recorded runner lives: the same process (start time), of this user, running the
// runner program.
bool RunnerLives(pid_t pid, uint64_t startTicks);
// The start time of a process in clock ticks since boot; nullopt when it is gone.
std::optional<uint64_t> ProcessStartTicks(pid_t pid);

std::string ComputerName();
std::string UserName();
std::string LocalTimeText();
int64_t NowMs();

// A path of a queue command's arguments: a Windows text or a host path, as the command
// interpreter takes them; relative to the current folder.
std::filesystem::path ArgumentPath(const std::string& text);

// Writes a line to stdout or stderr: Windows-1252 into files and pipes, UTF-8 into a terminal.
void PrintLine(int fd, std::string_view text);

}  // namespace qm::queue
