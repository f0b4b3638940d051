/*
 * Checks, copies, moves and deletes files and reads their dates and sizes, turning Windows paths
 * into host paths on the way. Most helpers run inside Guard, which clears the stored error on
 * success and otherwise stores it and returns the failure value. Helpers call one another and each
 * call may overwrite the record, so an inner error must be read before the next helper runs.
 * ShellFileOperation stands apart: it returns a code, which the copy, move and delete helpers turn
 * into errors.
 */
#include "core/FileOperations.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <vector>

#include "core/FileOperationModule.h"
#include "platform/fs/AtomicFile.h"
#include "platform/fs/FileInfo.h"
#include "platform/fs/FileLock.h"
#include "platform/fs/FolderGuard.h"
#include "platform/fs/FsError.h"
#include "platform/fs/Path.h"
#include "platform/fs/Site.h"
#include "platform/runtime/Date.h"
#include "platform/runtime/Pump.h"
#include "platform/runtime/Text.h"

namespace sfs = std::filesystem;

namespace qm {

// A variable, so the limit can be changed at run time; IsFileExistsA reads it once at the start of
// a call.
int64_t gIsFileExistsATimeoutMs = kIsFileExistsATimeoutMs;

namespace {

sfs::path Host(std::string_view path) { return fs::ToHostPath(path); }

Error NotExists(std::string_view path) { return OwnError(kAppTitle, kMsgFileNotExists, {path}); }

// Runs a helper body under the stored-error protocol.
template <class R, class F>
R Guard(std::string_view procedure, R failure, F body) {
  try {
    R result = body();
    // Cleared after the body, so errors left by inner helpers do not outlive a successful outer
    // call.
    ClearFileOpError();
    return result;
  } catch (...) {
    StoreCaughtFileOpError(procedure);
    return failure;
  }
}

double ToOleDate(fs::TimePoint t) {
  std::time_t secs = std::chrono::system_clock::to_time_t(t);
  // Brings a rounded-up value back to the whole second before: 10.7 s rounded to 11 becomes 10.
  if (std::chrono::system_clock::from_time_t(secs) > t) --secs;  // to_time_t may round
  std::tm local{};
  ::localtime_r(&secs, &local);
  // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 mean January 2024.
  return MakeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}

// Deletes the host file as the shell does: read-only files too, never one a writer holds.
void UnlinkHost(const sfs::path& p) {
  std::error_code ec;
  // Checked first because unlink succeeds even on a file that another process holds open. An error
  // in ec is passed over; unlink then reports its own.
  if (fs::IsWriterLocked(p, ec)) throw fs::FsError(EACCES);
  if (::unlink(p.c_str()) != 0 && errno != ENOENT) throw fs::FsError(errno);
}

void ThrowOnShellCode(int32_t code, bool aborted) {
  // An abort wins over the code, whatever the code is.
  if (aborted) throw OwnError(kAppTitle, kMsgUserAbort);
  if (code != 0) throw OwnError(kAppTitle, kMsgErrorCode, {std::to_string(code)});
}

// The in-use check of copy and move: re-raises what IsFileAlreadyInUse stored.
void CheckNotInUse(std::string_view path) {
  // A missing file is answered with false, so a destination that does not exist yet passes.
  if (IsFileAlreadyInUse(path)) {
    FileOpError e = GetFileOpError();
    if (e.ErrNumber != 0) throw Error(e.ErrNumber, e.ErrSource, e.ErrDescription);
  }
}

bool CopyOrMovePrologue(std::string_view source, std::string_view destination, bool checkInUse) {
  // A folder as source fails here too, since only something that is not a directory counts as a
  // file.
  if (!IsFileExists(source, kExistsFile)) throw NotExists(source);
  if (checkInUse) {
    CheckNotInUse(source);
    CheckNotInUse(destination);
  }
  return true;
}

}  // namespace

bool IsFileExists(std::string_view path, int32_t kind) {
  return Guard("IsFileExists", false, [&] {
    if (kind == kExistsDrive) return fs::DriveExists(path);
    // An unknown kind or an empty path is a plain false, with no error stored.
    if ((kind != kExistsFile && kind != kExistsFolder) || path.empty()) return false;
    // False for a path plainly not there; one that cannot be reached is false with the reason stored.
    const sfs::file_status st = fs::LookUp(Host(path));
    if (!sfs::exists(st)) return false;
    return kind == kExistsFolder ? sfs::is_directory(st) : !sfs::is_directory(st);
  });
}

bool IsFileReadOnly(std::string_view path) {
  return Guard("IsFileReadOnly", false, [&] { return IsFileExists(path, kExistsFile) && fs::IsReadOnly(Host(path)); });
}

bool CopyFileA(std::string_view source, std::string_view destination, bool useShell, bool checkInUse,
               bool /*overwrite*/) {
  return Guard("CopyFileA", false, [&] {
    CopyOrMovePrologue(source, destination, checkInUse);
    if (useShell) {
      bool aborted = false;
      int32_t code = ShellFileOperation(kShellCopy, source, destination, aborted);
      ThrowOnShellCode(code, aborted);
    } else {
      fs::CopyFile(Host(source), Host(destination));
    }
    Pump();
    return true;
  });
}

bool MoveFileA(std::string_view source, std::string_view destination, bool useShell, bool checkInUse) {
  return Guard("MoveFileA", false, [&] {
    CopyOrMovePrologue(source, destination, checkInUse);
    if (useShell) {
      bool aborted = false;
      int32_t code = ShellFileOperation(kShellMove, source, destination, aborted);
      ThrowOnShellCode(code, aborted);
      return true;
    }
    sfs::path src = Host(source);
    // Copied first and deleted last, so a failed copy leaves the source in place. When the
    // deletion is refused both files exist and the result is false.
    fs::CopyFile(src, Host(destination));
    // Deleted without force: a read-only source stays.
    if (fs::IsReadOnly(src)) throw fs::FsError(EACCES);
    UnlinkHost(src);
    return true;
  });
}

bool DeleteFileA(std::string_view path, bool useShell) {
  return Guard("DeleteFileA", false, [&] {
    // A blank path means there is nothing to delete and counts as success.
    if (path.find_first_not_of(' ') == std::string_view::npos) return true;
    if (useShell) {
      bool aborted = false;
      int32_t code = ShellFileOperation(kShellDelete, path, {}, aborted);
      if (aborted) throw OwnError(kAppTitle, kMsgUserAbort);
      // Code 32, the sharing violation, gets its own message; other codes go through
      // ThrowOnShellCode.
      if (code == 32) throw OwnError(kAppTitle, kMsgFileAlreadyInUse, {path});
      ThrowOnShellCode(code, false);
    } else {
      // Forced: a read-only file goes too; a file already gone counts as deleted.
      if (IsFileExists(path, kExistsFile)) UnlinkHost(Host(path));
    }
    // Looks again after either way of deleting, so success is not reported while the file is still
    // there.
    if (IsFileExists(path, kExistsFile)) throw OwnError(kAppTitle, kMsgFileNotDeleted, {path});
    return true;
  });
}

namespace {

double FileDate(std::string_view path, bool created) {
  sfs::path p = Host(path);
  // A failing is_directory gives false and its error is passed over; the time query below then
  // reports its own.
  std::error_code ec;
  if (sfs::is_directory(p, ec)) throw fs::FsError(ENOENT);  // a folder is no file
  auto t = created ? fs::CreationTime(p, ec) : fs::LastWriteTime(p, ec);
  if (!t) throw fs::FsError(ec);
  return ToOleDate(*t);
}

}  // namespace

double GetFileLastModifiedDate(std::string_view path) {
  // 0.0 stands for failure, so a caller must look at the stored error to learn the reason.
  return Guard("GetFileLastModifiedDate", 0.0, [&] { return FileDate(path, false); });
}

double GetFileDateCreated(std::string_view path) {
  return Guard("GetFileDateCreated", 0.0, [&] { return FileDate(path, true); });
}

// A float holds whole numbers exactly only up to 16,777,216; a file of 16,777,217 bytes is
// reported one byte smaller.
float GetFileSize(std::string_view path) { return static_cast<float>(GetFileSizeBytes(path)); }

int64_t GetFileSizeBytes(std::string_view path) {
  // Failures of both size functions are stored under this one name.
  return Guard("GetFileSize", int64_t{0}, [&] {
    if (!IsFileExists(path, kExistsFile)) throw NotExists(path);
    std::error_code ec;
    auto size = sfs::file_size(Host(path), ec);
    if (ec) throw fs::FsError(ec);
    return static_cast<int64_t>(size);
  });
}

bool IsFileAlreadyInUse(std::string_view path) {
  // Not through Guard: the in-use answer is true together with a stored error.
  try {
    if (!IsFileExists(path, kExistsFile)) throw NotExists(path);
    std::error_code ec;
    bool locked = fs::IsWriterLocked(Host(path), ec);
    // A lock state that cannot be determined counts as in use, with the reason's number stored.
    if (locked || ec) {
      // The open that a writer's lock refuses fails as a sharing violation: 70.
      int32_t number = locked ? fs::FsError(EACCES).Number() : fs::FsError(ec).Number();
      StoreFileOpError("IsFileAlreadyInUse",
                       Error(number, std::string(kAppTitle), MessageTemplate(kMsgFileIsAlreadyInUse, {path})));
      return true;
    }
    ClearFileOpError();
    return false;
  } catch (...) {
    // A missing file ends here: the answer is false, but with an error stored, unlike the false of
    // a free file.
    StoreCaughtFileOpError("IsFileAlreadyInUse");
    return false;
  }
}

bool IsFileReady(std::string_view path) {
  try {
    // Ready means present, not a folder and not locked by a writer. The record stays as the inner
    // helpers left it, so a locked file gives false with the in-use error stored.
    if (!IsFileExists(path, kExistsFile)) return false;
    if (IsFileAlreadyInUse(path) && GetFileOpError().ErrNumber != 0) return false;
    return true;
  } catch (...) {
    return false;
  }
}

bool IsFileExistsA(std::string_view path) {
  const int64_t limit = gIsFileExistsATimeoutMs;
  return Guard("IsFileExistsA", false, [&] {
    // The steady clock keeps the limit right when the system time is changed during the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit);
    for (;;) {
      // Tried before the clock is looked at, so even a limit of 0 tests the file once.
      if (IsFileReady(path)) return true;
      if (std::chrono::steady_clock::now() >= deadline)
        throw Error(kErrOwn, std::string(kAppTitle), FileExistsTimeoutDescription(limit));
      // Pumping between tries keeps the program's windows responsive during the wait.
      Pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(kIsFileExistsAPollMs));
    }
  });
}

int32_t ShellFileOperation(int32_t function, std::string_view source, std::string_view destination, bool& aborted) {
  // Nothing below sets this to true, so failures show in the returned code alone.
  aborted = false;
  constexpr int32_t kNotFound = 2, kAccessDenied = 5, kSharingViolation = 32, kUnknown = 0x402;
  // Translates a raised error into a shell code: number 70 becomes 5, and a number not listed
  // becomes 0x402.
  auto code = [&](const Error& e) {
    switch (e.Number()) {
      case 53:
      case 76: return kNotFound;
      case 70: return kAccessDenied;
      default: return kUnknown;
    }
  };
  try {
    sfs::path src = Host(source);
    std::error_code ec;
    // symlink_status does not follow links, so a link whose target is gone still counts as present
    // and can be deleted.
    if (!sfs::exists(sfs::symlink_status(src, ec))) return kNotFound;
    if (fs::IsWriterLocked(src, ec)) return kSharingViolation;
    switch (function) {
      case kShellDelete:
        // A link to a folder is not a directory here, so only the link is removed and the target's
        // content stays.
        if (sfs::is_directory(sfs::symlink_status(src, ec))) fs::RemoveFolderTree(src);
        else if (::unlink(src.c_str()) != 0) throw fs::FsError(errno);
        return 0;
      case kShellCopy:
      case kShellMove: {
        sfs::path dst = Host(destination);
        if (destination.empty()) return kNotFound;
        // Copying "x.txt" to an existing folder "b" therefore writes "b\x.txt".
        if (sfs::is_directory(dst, ec)) dst /= src.filename();  // into an existing folder
        if (sfs::is_directory(src, ec)) {
          if (function == kShellMove) {
            // rename moves the whole tree in one step, but only within one file system; otherwise
            // the failure comes back as a code.
            if (::rename(src.c_str(), dst.c_str()) != 0) throw fs::FsError(errno);
          } else {
            // Files already at the target are overwritten; others there stay, so the trees are
            // merged.
            sfs::copy(src, dst, sfs::copy_options::recursive | sfs::copy_options::overwrite_existing, ec);
            if (ec) throw fs::FsError(ec);
          }
          return 0;
        }
        fs::CopyFile(src, dst);
        // Runs after the copy and also removes a read-only source, which MoveFileA without the
        // shell refuses to do.
        if (function == kShellMove) UnlinkHost(src);
        return 0;
      }
      default: return kUnknown;
    }
  } catch (const Error& e) {
    return code(e);
  } catch (...) {
    return kUnknown;
  }
}

}  // namespace qm
