/*
 * Keeps one appended text file per process in a folder per program, and reads such a folder back.
 * Append works under the object's mutex from checking the descriptor to the last byte, so threads
 * sharing a JournalFile do not mix their lines. ReadJournals skips names that do not start with a
 * number.
 */
#include "standins/journal/Journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>

#include "platform/fs/Site.h"

namespace qm::standin {

namespace sfs = std::filesystem;

sfs::path JournalFolder(const std::string& program) {
  sfs::path d = site::RunDir() / program;
  std::error_code ec;
  // True only when the folder was made just now; an existing one keeps its mode.
  if (sfs::create_directory(d, ec)) ::chmod(d.c_str(), 0700);
  return d;
}

JournalFile::~JournalFile() {
  if (fd_ >= 0) ::close(fd_);
}

void JournalFile::Append(const std::function<sfs::path()>& where, const std::string& line) {
  std::lock_guard lock(mutex_);
  struct stat st {};
  // No links left means the file was deleted: writes would succeed but land where no reader can
  // find them.
  if (fd_ >= 0 && (::fstat(fd_, &st) != 0 || st.st_nlink == 0)) {
    ::close(fd_);
    fd_ = -1;
  }
  if (fd_ < 0) fd_ = ::open(where().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd_ < 0) return;
  for (size_t done = 0; done < line.size();) {
    ssize_t n = ::write(fd_, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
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
