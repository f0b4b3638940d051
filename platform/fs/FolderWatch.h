#pragma once
#include <cstdint>
#include <filesystem>

namespace qm::fs {

// Notices entries removed from a folder through the kernel's file events, so that a wait can end
// when it happens instead of after a fixed pause. A file replaced by a rename is no removal. A
// folder that cannot be watched gives an inactive watch, which never notices anything.
class FolderWatch {
 public:
  explicit FolderWatch(const std::filesystem::path& folder);
  ~FolderWatch();
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  bool Active() const { return fd_ >= 0; }
  // Waits up to `milliseconds` (0: only looks) for an entry to have been removed since the watch
  // began or since the last call that returned true; true when one was. Uses no processor while it
  // waits.
  bool Wait(int32_t milliseconds);

 private:
  int fd_ = -1;
};

}  // namespace qm::fs
