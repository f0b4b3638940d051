#pragma once
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "core/FileOperationModule.h"
#include "platform/fs/FileLock.h"
#include "platform/fs/Path.h"

namespace qm::test {

// The stored error as one comparable value.
struct Stored {
  int32_t number;
  std::string source;
  std::string description;
  bool operator==(const Stored&) const = default;
};
inline Stored StoredError() {
  FileOpError e = GetFileOpError();
  return {e.ErrNumber, e.ErrSource, e.ErrDescription};
}
inline void PrintTo(const Stored& s, std::ostream* os) {
  *os << "{" << s.number << ", \"" << s.source << "\", \"" << s.description << "\"}";
}
inline const Stored kCleared{0, "", ""};

// Each test works in a folder C:\<test name>\ of the temporary site: dir is its host path, W() its
// Windows text and W(rest) that of a path in it.
struct SiteFolderTest : ::testing::Test {
  std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  std::filesystem::path dir = fs::ToHostPath("C:\\") / name;
  void SetUp() override { std::filesystem::create_directories(dir); }
  std::string W(const std::string& rest = "") const { return "C:\\" + name + (rest.empty() ? "" : "\\" + rest); }
  static Stored Own(const std::string& source, const std::string& description) { return {1, source, description}; }
};

// Files of a host folder whose names start with "." (work files left behind).
inline int HiddenFiles(const std::filesystem::path& dir) {
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().filename().string()[0] == '.') ++n;
  return n;
}

// A second process that takes the writer lock on a file (creating it), writes `text` and holds
// the lock for `holdMs`. Returns once the lock is taken.
class LockingWriter {
 public:
  LockingWriter(const std::filesystem::path& file, int holdMs, const std::string& text = "done") {
    int ready[2];
    if (::pipe(ready) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      fs::WriterLock lock(file, fs::WriterLock::Open::Truncate);
      ssize_t w = ::write(ready[1], "x", 1);
      ::usleep(static_cast<useconds_t>(holdMs) * 1000);
      w = ::write(lock.fd(), text.data(), text.size());
      ::_exit(w == static_cast<ssize_t>(text.size()) ? 0 : 1);
    }
    ::close(ready[1]);
    char c;
    if (::read(ready[0], &c, 1) != 1) throw std::runtime_error("writer did not start");
    ::close(ready[0]);
  }
  ~LockingWriter() { Wait(); }
  int Wait() {
    int status = 0;
    if (pid_ > 0) ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }

 private:
  pid_t pid_ = -1;
};

}  // namespace qm::test
