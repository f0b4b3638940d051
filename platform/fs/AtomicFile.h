#pragma once
#include <sys/types.h>

#include <filesystem>
#include <string_view>

namespace qm::fs {

// Writes `bytes` to a hidden work file beside `file`, flushes it and renames it over `file`, so
// readers see the old content or the new one, never a part. Returns false (and leaves `file`
// untouched) on any failure.
bool ReplaceFileAtomically(const std::filesystem::path& file, std::string_view bytes, mode_t mode);

// Closes a descriptor at scope end.
struct UniqueFd {
  int fd = -1;
  explicit UniqueFd(int f) : fd(f) {}
  ~UniqueFd();
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
};

}  // namespace qm::fs
