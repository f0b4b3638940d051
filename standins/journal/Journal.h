#pragma once
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// The journals of the stand-in programs: one text file per process, <site>/run/<program>/<pid>.journal.
namespace qm::standin {

// The journal folder of a stand-in in the current site (made 0700 when missing).
std::filesystem::path JournalFolder(const std::string& program);
// Every journal in the folder, each as its lines (without line ends), by process id.
std::vector<std::pair<int, std::vector<std::string>>> ReadJournals(const std::filesystem::path& folder);

// A journal file kept open: each line reaches the file in one write, before Append returns. The
// file is named (by `where`) when it is opened; one removed meanwhile is made anew.
class JournalFile {
 public:
  JournalFile() = default;
  ~JournalFile();
  JournalFile(const JournalFile&) = delete;
  JournalFile& operator=(const JournalFile&) = delete;
  void Append(const std::function<std::filesystem::path()>& where, const std::string& line);

 private:
  std::mutex mutex_;
  int fd_ = -1;
};

}  // namespace qm::standin
