#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// File operations on Windows path texts. None of them raises: each returns its failure value and
// leaves its failure in FileOpError (core/FileOperationModule.h), or clears it on success.
namespace qm {

// The wait of IsFileExistsA: its limit (tests shorten gIsFileExistsATimeoutMs) and poll interval.
inline constexpr int64_t kIsFileExistsATimeoutMs = 120000;
inline constexpr int kIsFileExistsAPollMs = 50;
extern int64_t gIsFileExistsATimeoutMs;

// Kinds of IsFileExists.
inline constexpr int32_t kExistsFile = 0;
inline constexpr int32_t kExistsFolder = 1;
inline constexpr int32_t kExistsDrive = 2;

// Shell file-operation functions.
inline constexpr int32_t kShellMove = 1;
inline constexpr int32_t kShellCopy = 2;
inline constexpr int32_t kShellDelete = 3;

// True when a file (kind 0), folder (1) or drive/share (2) of that name exists; other kinds: false.
// A path that cannot be reached (no search right on a folder on the way, a loop, an I/O error) is
// false too, with its reason stored; a path plainly not there stores nothing.
bool IsFileExists(std::string_view path, int32_t kind = kExistsFile);
// True when a file exists there without the owner's write bit; a missing file gives false.
bool IsFileReadOnly(std::string_view path);
// Copies a file, always replacing the destination (overwrite is kept for the callers' sake). The
// destination appears complete or not at all. A read-only or in-use destination refuses (70).
bool CopyFileA(std::string_view source, std::string_view destination, bool useShell = false, bool checkInUse = false,
               bool overwrite = true);
// Copy, then deletion of the source without force: a read-only source stays and the move fails
// (70) after the copy was made.
bool MoveFileA(std::string_view source, std::string_view destination, bool useShell = false, bool checkInUse = false);
// Deletes a file, read-only or not; a blank path or a missing file is success. A file in use
// refuses (70). Targets that must not be replaced are refused by their writers' own checks.
bool DeleteFileA(std::string_view path, bool useShell = false);
// Local date values (days since 1899-12-30); 0 on failure (also for a folder path).
double GetFileLastModifiedDate(std::string_view path);
double GetFileDateCreated(std::string_view path);
// Size in bytes, single precision; 0 on failure.
float GetFileSize(std::string_view path);
// The same size exactly, for limits that single precision cannot tell apart.
int64_t GetFileSizeBytes(std::string_view path);
// True while a writer holds its lock on the file; then FileOpError holds 70 and "File '%0%' is
// already in use". A missing file gives false with "File '%0%' not exists" stored.
bool IsFileAlreadyInUse(std::string_view path);
// True when the file exists and is not in use; leaves FileOpError as the inner tests left it.
bool IsFileReady(std::string_view path);
// Waits, pumping, until the file is ready: true at once or as soon as it is, false after the limit.
bool IsFileExistsA(std::string_view path);
// The shell's file operation, done in-process without a progress window; deleted items do not go
// to a recycle bin. Returns 0 on success, else a Windows error code (2 not found, 5 access denied,
// 32 in use); aborted is always set to false. It never touches FileOpError.
int32_t ShellFileOperation(int32_t function, std::string_view source, std::string_view destination, bool& aborted);

}  // namespace qm
