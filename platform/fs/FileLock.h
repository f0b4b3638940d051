#pragma once
#include <filesystem>
#include <system_error>

// "File in use": a writer that others wait for holds an exclusive flock on the file while it
// writes; a file is in use while such a lock is held.
namespace qm::fs {

// Holds the writer lock on a file for its lifetime. Opens the file for reading and writing
// (creating it when missing), waits for any other writer, then truncates it when asked. Write
// through fd() or any other descriptor of the file; release by destruction or Release().
// Throws qm::Error (FsError) when the file cannot be opened or locked.
class WriterLock {
 public:
  enum class Open { Keep, Truncate };
  explicit WriterLock(const std::filesystem::path& file, Open mode = Open::Keep);
  // Takes the lock only when no one else holds it: the result is not Held() while another holds
  // it. Throws like the constructor when the file cannot be opened.
  static WriterLock TryTake(const std::filesystem::path& file);
  WriterLock() = default;
  ~WriterLock();
  WriterLock(WriterLock&& other) noexcept;
  WriterLock& operator=(WriterLock&& other) noexcept;
  WriterLock(const WriterLock&) = delete;
  WriterLock& operator=(const WriterLock&) = delete;

  int fd() const { return fd_; }
  bool Held() const { return fd_ >= 0; }
  void Release();

 private:
  int fd_ = -1;
};

// The in-use test: a non-blocking exclusive flock on a fresh descriptor. True while a writer
// holds the lock. When the file cannot be opened ec is set and the result is false.
bool IsWriterLocked(const std::filesystem::path& file, std::error_code& ec);

}  // namespace qm::fs
