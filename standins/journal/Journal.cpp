#include "standins/journal/Journal.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include "platform/fs/Site.h"

namespace qm::standin {

namespace sfs = std::filesystem;

sfs::path JournalFolder(const std::string& program) {
  sfs::path d = site::RunDir() / program;
  std::error_code ec;
  if (sfs::create_directory(d, ec)) ::chmod(d.c_str(), 0700);
  return d;
}

std::vector<std::pair<int, std::vector<std::string>>> ReadJournals(const sfs::path& folder) {
  std::vector<std::pair<int, std::vector<std::string>>> out;
  std::error_code ec;
  for (const auto& e : sfs::directory_iterator(folder, ec)) {
    if (e.path().extension() != ".journal") continue;
    int pid = 0;
    try {
      pid = std::stoi(e.path().stem().string());
    } catch (...) {
      continue;
    }
    std::ifstream in(e.path(), std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    out.emplace_back(pid, std::move(lines));
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace qm::standin
