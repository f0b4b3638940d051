#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

// Windows views of host files: attributes, wildcard listing, times, the "name.exe" view.
// All paths here are host paths (see Path.h for Windows texts).
namespace qm::fs {

// Windows attribute bits.
inline constexpr uint32_t kAttrReadOnly = 1;
inline constexpr uint32_t kAttrHidden = 2;
inline constexpr uint32_t kAttrSystem = 4;
inline constexpr uint32_t kAttrDirectory = 16;
inline constexpr uint32_t kAttrArchive = 32;
inline constexpr uint32_t kAttrNormal = 128;

// Read-only is the absence of the owner's write bit; hidden is a name starting with ".";
// directory is a folder (a symbolic link counts as what it points to). Plain files carry
// kAttrArchive. std::nullopt and ec set when the path does not exist.
std::optional<uint32_t> GetAttributes(const std::filesystem::path& p, std::error_code& ec);
bool IsReadOnly(const std::filesystem::path& p);  // false when missing
// The status of a host path, links followed. A path plainly not there (no such entry, or a file where
// a folder would be on the way) is file_type::not_found; any other failure to look (no search right on
// a folder on the way, a loop of links, an I/O error) raises FsError with its reason.
std::filesystem::file_status LookUp(const std::filesystem::path& p);
// Sets or clears read-only (the owner's write bit; group and others follow as Windows has no more).
void SetReadOnly(const std::filesystem::path& p, bool readOnly, std::error_code& ec);
bool IsHiddenName(std::string_view name);

// Windows wildcard match of one name: case-insensitive, "*" any run, "?" one character (none at
// a "." or at the end), "*.*" everything, a trailing "." or ".*" also matches names without a dot.
bool MatchesWildcard(std::string_view name, std::string_view pattern);

enum class ListKind { Files, Folders, All };
struct ListEntry {
  std::string name;            // as the system sees it: a native executable shows as "name.exe"
  std::filesystem::path host;  // the host path of the entry
  uint32_t attributes = 0;
};
// The entries of a folder whose names match a pattern, without hidden entries unless asked, in a
// stable order (case-insensitive by name, then exact). ec set when the folder cannot be listed.
std::vector<ListEntry> List(const std::filesystem::path& dir, std::string_view pattern, ListKind kind,
                            std::error_code& ec, bool includeHidden = false);

// Creation time (birth time where the file system records it, else the last-write time) and
// last-write time. std::nullopt and ec set when the path does not exist.
using TimePoint = std::chrono::system_clock::time_point;
std::optional<TimePoint> CreationTime(const std::filesystem::path& p, std::error_code& ec);
std::optional<TimePoint> LastWriteTime(const std::filesystem::path& p, std::error_code& ec);

// The "name.exe" view of native programs. A native executable is a regular file with an execute
// bit and no "." in its name.
bool IsNativeExecutable(const std::filesystem::path& p);
// The name the system sees for a host file: "risbatch" -> "risbatch.exe" when it is a native
// executable, else the file name unchanged.
std::string WindowsFileName(const std::filesystem::path& p);
// p when it exists; else, when its name ends in ".exe" (any case) and the folder holds a native
// executable of the name without it (matched case-insensitively), that program; else p.
std::filesystem::path ResolveExeView(const std::filesystem::path& p);

// Makes `dir` (its parent must exist) as a folder of the current user's alone: a folder that
// another user owns, or a link in its place, is refused; an own folder open to others is narrowed
// to mode 0700. True when `dir` is such a folder afterwards.
bool MakeOwnPrivateFolder(const std::filesystem::path& dir);

}  // namespace qm::fs
