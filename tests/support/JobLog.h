#pragma once
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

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

// True once the log holds `then` somewhere after `first`; false while there is no log (a job's
// folder may go while it is looked at).
inline bool LogSaysAfter(const std::filesystem::path& log, const std::string& first, const std::string& then) {
  std::ifstream in(log, std::ios::binary);
  if (!in) return false;
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  const size_t at = text.find(first);
  return at != std::string::npos && text.find(then, at) != std::string::npos;
}

}  // namespace qm::test
