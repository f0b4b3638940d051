#pragma once
#include <chrono>
#include <filesystem>

#include "batchcheck/queue/CVarizeveroQueue.h"
#include "platform/fs/Path.h"

namespace qm::test {

// Sets the last-write time of a job's log `minutes` back, as if the job had written nothing since:
// the queue job class then takes the job as hanging. False while the class has found no log.
// (Header only: the test links the queue library.)
inline bool AgeJobLog(const CVarizeveroQueue& job, int minutes) {
  if (job.GetLOGFile().empty()) return false;
  std::error_code ec;
  const std::filesystem::path log = fs::ToHostPath(job.GetLOGFile());
  std::filesystem::last_write_time(log, std::filesystem::file_time_type::clock::now() - std::chrono::minutes(minutes),
                                   ec);
  return !ec;
}

}  // namespace qm::test
