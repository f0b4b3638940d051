#pragma once
#include <sys/types.h>

#include <filesystem>
#include <string_view>

namespace qm::fs {

// Writes `bytes` to a hidden work file beside `file`, flushes it and renames it over `file`, so
// readers see the old content or the new one, never a part; the folder is flushed too, so the
// replacement survives a power loss. Returns false (and leaves `file` untouched) on any failure.
bool ReplaceFileAtomically(const std::filesystem::path& file, std::string_view bytes, mode_t mode);

// Flushes the folder that holds `file` (its entries: a rename or a new name). 0, or the errno.
int SyncFolderOf(const std::filesystem::path& file);

// Writes all of `bytes` to `fd`, retrying short writes and interrupted calls. Returns 0, or the errno
// of the failed write.
int WriteAll(int fd, std::string_view bytes);

// Creates or truncates `file` and writes `bytes` into it; raises the file-system error on failure. A
// private file is never written through a link and gets exactly `mode` (for files that hold secrets).
void WriteNewFile(const std::filesystem::path& file, std::string_view bytes, mode_t mode, bool privateFile = false);

// Closes a descriptor at scope end.
struct UniqueFd {
  int fd = -1;
  explicit UniqueFd(int f) : fd(f) {}
  ~UniqueFd();
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
};

}  // namespace qm::fs
