#pragma once
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace qm::fs {

// Writes `bytes` to a hidden work file beside `file`, flushes it and renames it over `file`, so
// readers see the old content or the new one, never a part; the folder is flushed too, so the
// replacement survives a power loss. Returns false (and leaves `file` untouched) on any failure.
bool ReplaceFileAtomically(const std::filesystem::path& file, std::string_view bytes, mode_t mode);
// The same for files a user names (the grid export): what CheckReplaceable refuses is never replaced
// (the check CommitWorkFile makes), and failures raise FsError with the reason.
void ReplaceFile(const std::filesystem::path& file, std::string_view bytes, mode_t mode);

// The mode a file the program creates gets: read and write for all, less the umask. The umask is read
// without being changed, so files other threads create meanwhile keep theirs.
mode_t NewFileMode();

// Flushes the folder that holds `file` (its entries: a rename or a new name). 0, or the errno.
int SyncFolderOf(const std::filesystem::path& file);

// Writes all of `bytes` to `fd`, retrying short writes and interrupted calls. Returns 0, or the errno
// of the failed write (EIO when write wrote nothing).
int WriteAll(int fd, std::string_view bytes);

// Reads a whole regular file into `bytes` (its room kept for the next read) in as few reads as it
// takes. 0, or the errno (EISDIR for anything but a regular file).
int ReadAll(const std::filesystem::path& file, std::string& bytes);

// Creates a hidden work file beside `dst` ("." + its name + a unique suffix), 0600, open for
// writing into `fd` (the caller closes it). Raises FsError; ENOTDIR ("Path not found") when the
// folder of `dst` is missing.
std::filesystem::path CreateWorkFileBeside(const std::filesystem::path& dst, int& fd);

// Refuses (EACCES) a destination that is read-only, held by a writer, or a folder; a missing one
// passes.
void CheckReplaceable(const std::filesystem::path& dst);

// Puts a complete, closed work file in place of `dst` in one step with the given mode and flushes the
// folder, after CheckReplaceable. Raises FsError; the work file is then left to the caller.
void CommitWorkFile(const std::filesystem::path& work, const std::filesystem::path& dst, mode_t mode);

// Copies `src` over `dst` through a work file beside it, so a failed copy leaves `dst` as it was;
// mode and last-write time come along. Refuses (EACCES) a copy onto itself, a folder as source and
// what CheckReplaceable refuses, ENOTDIR when dst's folder is missing. Raises FsError.
void CopyFile(const std::filesystem::path& src, const std::filesystem::path& dst);

// Renames `from` to `to` only when nothing has that name, in one step (no file that appears meanwhile
// is replaced). False, with nothing changed, when it cannot: a name taken, another file system ...
bool RenameToNewName(const std::filesystem::path& from, const std::filesystem::path& to);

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
