#pragma once
#include <sys/types.h>

#include <filesystem>

#include "platform/fs/FolderGuard.h"

// Host-side steps shared by the file operations and the folder operations. They raise qm::Error
// with the platform's number (fs::FsError).
namespace qm::fileops {

// A hidden, unique work file beside dst ("." + a temporary name).
std::filesystem::path WorkFileBeside(const std::filesystem::path& dst);
// Refuses (70) a destination that is read-only, held by a writer, or a folder.
void CheckReplaceable(const std::filesystem::path& dst);
// Puts a complete work file in place of dst in one step, with the given mode.
void CommitWorkFile(const std::filesystem::path& work, const std::filesystem::path& dst, mode_t mode);
// Copies src over dst through a work file beside it; mode and last-write time come along.
void CopyHostFile(const std::filesystem::path& src, const std::filesystem::path& dst);
// Deletes a folder tree in-process, read-only files included, symbolic links not followed.
// Refuses (70) what fs::IsProtectedFolder protects (roots, the site, HOME and TEMP and above).
inline void RemoveFolderTree(const std::filesystem::path& dir) { fs::RemoveFolderTree(dir); }

}  // namespace qm::fileops
