#pragma once
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

// The journals of the stand-in programs: one text file per process, <site>/run/<program>/<pid>.journal.
namespace qm::standin {

// The journal folder of a stand-in in the current site (made 0700 when missing).
std::filesystem::path JournalFolder(const std::string& program);
// Every journal in the folder, each as its lines (without line ends), by process id.
std::vector<std::pair<int, std::vector<std::string>>> ReadJournals(const std::filesystem::path& folder);

}  // namespace qm::standin
