#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// One job on a batch queue of the Varizevero queue system: submitted with qsub, watched with
// qstat until it has left its queue (and the destination of a pipe queue), its log found in the
// work folder, killed with qdel when its log stops changing. Every queue command runs hidden through
// ExecA into an output file in the work folder. Failures are raised as qm::Error; number 2 is a job
// killed for lack of progress.
namespace qm {

namespace fs {
class FolderWatch;
}

// The longest pause of WaitForJob between two polls; tests shorten gWaitForJobSleepMs. The wait for
// each command's output file is IsFileExistsA's (gIsFileExistsATimeoutMs).
inline constexpr int32_t kWaitForJobSleepMs = 500;
extern int32_t gWaitForJobSleepMs;

// The rest of a wait for queued jobs between two polls: it pumps window messages and ends early
// once a request has left the local queue since the watch began or since the last rest, so a
// finished job is polled at once while a waiting caller uses next to no processor. Without a local
// queue to watch it rests the whole pause. Make it before the first poll, so that no change is
// missed.
class QueueWatch {
 public:
  QueueWatch();
  ~QueueWatch();
  QueueWatch(const QueueWatch&) = delete;
  QueueWatch& operator=(const QueueWatch&) = delete;
  // Rests up to `milliseconds`; true when it ended because a request left the queue.
  bool Rest(int32_t milliseconds);

 private:
  std::unique_ptr<fs::FolderWatch> watch_;
};

class CVarizeveroQueue {
 public:
  // The work folder starts as the TEMP folder; raises when TEMP is not an existing folder.
  CVarizeveroQueue();
  // Forgets the job; a running job is not killed.
  ~CVarizeveroQueue();
  CVarizeveroQueue(const CVarizeveroQueue&) = delete;
  CVarizeveroQueue& operator=(const CVarizeveroQueue&) = delete;

  // True once the job has left its queue (and the pipe queue's destination). Kills the job and
  // raises error 2 when its log has not changed for timeOutMinutes (> 0) minutes.
  bool IsJobReady(const int32_t& timeOutMinutes);
  // Submits a request: the job script before its first "|", the submit command after it (without
  // "|" the whole text is both). Returns true; every failure raises.
  bool StartJob(const std::string& request, const std::string& logFile, bool killRunning, int32_t& processId,
                bool setTempEnvironment);
  // Deletes the job with qdel; true when qdel reported it deleted, every failure raises.
  bool KillJob();
  // Polls IsJobReady until it returns true, resting in between (a QueueWatch, up to
  // gWaitForJobSleepMs).
  void WaitForJob(int32_t& timeOutMinutes);
  std::string GetRequestID() const { return RequestID_; }
  std::string GetQueueName() const { return QueueName_; }
  double GetStartTime() const { return StartTime_; }
  double GetEndTime() const { return EndTime_; }
  std::string GetLOGFile() const { return LOGFile_; }
  // An existing folder, else TEMP; a value of one character counts as empty. Ends with "\".
  void SetTempDirectory(const std::string& directory);
  std::string GetTempDirectory() const { return TempDirectory_; }
  // The queues qstat lists; empty when it lists none.
  std::vector<std::string> GetAllQueueNames();

 private:
  void ResetJob();
  std::string GetPipeQueueName() const { return PipeQueueName_; }
  bool IsRequestIDFound(const std::string& queue);
  std::string ReadPipeQueueName();
  // The file created soonest at or after `after`, the first one winning a tie; empty when none.
  std::string FindFileByDate(const std::string& folder, const std::string& pattern,
                             std::chrono::system_clock::time_point after);
  // A fresh command output file in the work folder, deleted before use.
  std::string NewOutputFile() const;
  // Runs a queue command hidden into the output file and waits for it.
  void RunCommand(const std::string& command, const std::string& outputFile, int32_t& processId) const;
  // The same into a fresh output file, which must appear (else `missing`) and hold something (else
  // `empty`); returns the file.
  std::string RunChecked(const std::string& command, std::string_view missing, std::string_view empty) const;

  std::string TempDirectory_;
  std::string QueueName_;
  std::string PipeQueueName_;
  std::string RequestID_;
  double StartTime_ = 0;
  double EndTime_ = 0;
  // Just before the submit command ran: no file of the job can be older.
  std::chrono::system_clock::time_point SubmittedAt_;
  std::string LOGFileSpec_;
  std::string LOGFile_;
};

}  // namespace qm
