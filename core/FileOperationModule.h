#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/Error.h"

// The file helpers never raise: each keeps its last failure in one module-wide record and returns a
// failure value (false, "", 0, -1 or an empty list); on success it clears the record.
namespace qm {

struct FileOpError {
  int32_t ErrNumber = 0;  // 0: the last file helper succeeded
  std::string ErrSource;
  std::string ErrDescription;
};

// Message templates of the file helpers (description of error number 1).
inline constexpr std::string_view kMsgFileNotExists = "File '%0%' not exists";
inline constexpr std::string_view kMsgFileNotDeleted = "File '%0%' not deleted";
inline constexpr std::string_view kMsgFileAlreadyInUse = "File '%0%' already in use";
inline constexpr std::string_view kMsgFileIsAlreadyInUse = "File '%0%' is already in use";
inline constexpr std::string_view kMsgUserAbort = "User abort";
inline constexpr std::string_view kMsgErrorCode = "Error code: %0%";
inline constexpr std::string_view kMsgStartPathNotExists = "Start path '%0%' not exists";
inline constexpr std::string_view kMsgDirNameNotDefined = "Directory name not defined";
inline constexpr std::string_view kMsgDirExistsAlready = "Directory '%0%' exists already";
inline constexpr std::string_view kMsgCreatingDirFailed = "Creating directory '%0%' failed";
inline constexpr std::string_view kMsgDirWithDestFileNotExists = "Directory with destination file '%0%' not exists";
inline constexpr std::string_view kMsgDirNotExists = "Directory '%0%' not exists";
inline constexpr std::string_view kMsgDirWritePermissionDenied = "Directory '%0%': write permission denied";
// The plain description of a timed-out wait for a file: head, the limit in milliseconds, tail.
inline constexpr std::string_view kMsgFileExistsTimeoutHead = "Checking if file exists failed (timeout ";
inline constexpr std::string_view kMsgFileExistsTimeoutTail = " milliseconds is reached)";
std::string FileExistsTimeoutDescription(int64_t milliseconds);

// The stored error.
void ClearFileOpError();
void GetFileOpError(int32_t& number, std::string& source, std::string& description);
FileOpError GetFileOpError();
// Raises the stored error unchanged when its number is not 0; the record stays as it is.
void RaiseFileOpError();
// Puts a record back as it was read with GetFileOpError (code that must leave the record as it
// found it); a record with number 0 clears it.
void SetFileOpError(const FileOpError& error);

// Stores a failure caught by the file helper `procedure`: number and description as they are, source
// "procedure[:line][: <error source>]" (the error source only when not empty and not the
// application title).
void StoreFileOpError(std::string_view procedure, const Error& e, int line = 0);
// The same for whatever is being handled; call it inside a catch block.
void StoreCaughtFileOpError(std::string_view procedure, int line = 0);

// Temporary names: a random file name with extension and no folder ("" on failure), and the same
// without its extension.
std::string GetTempNameA();
std::string GetTempBaseName();

// Path texts; "/" counts as "\".
std::string GetFileFolder(std::string_view path);
std::string GetFileName(std::string_view path);
std::string GetFileBaseName(std::string_view path);
std::string GetFileExtension(std::string_view path);
std::string AddBackslash(std::string_view path);
std::string AddQuotes(std::string_view text);

// Upper bound of a list: size() - 1, so -1 when empty. A list that was never given bounds is a
// std::optional without value and gives -1 too.
template <typename T>
int32_t GetArrayUBound(const std::vector<T>& values) {
  return static_cast<int32_t>(values.size()) - 1;
}
template <typename T>
int32_t GetArrayUBound(const std::optional<std::vector<T>>& values) {
  return values ? GetArrayUBound(*values) : -1;
}

// True when text holds a character a file name may not contain: \ / : * ? " < > |, a blank unless
// allowBlank, and each character of extra. `forbidden` receives that set, except for an empty text,
// which gives false and leaves `forbidden` as it is.
bool HasSpecialChars(std::string_view text, std::string& forbidden, bool allowBlank = false,
                     std::string_view extra = {});

}  // namespace qm
