#pragma once
#include <filesystem>
#include <string>
#include <string_view>

// The one place where a Windows path text of the system becomes a host path.
namespace qm::fs {

// "C:\Data\X.TXT" -> <drive map of C>/Data/X.TXT, "\\srv\share\rest" -> <site>/unc/srv/share/rest,
// "\tmp\x" -> /tmp/x; "/" counts as "\". Each component is resolved case-insensitively when the
// exact name does not exist, and "name.exe" finds the native program "name" (FileInfo.h). "." and
// ".." are folded as Windows does; ".." never climbs above a drive root or a share. A relative
// text is taken relative to the current folder and stays relative. "" gives an empty path.
std::filesystem::path ToHostPath(std::string_view windowsPath);

// The reverse, for host paths handed to the system (program folder, TEMP ...): a path under a
// mapped drive becomes "X:\...", one under <site>/unc "\\server\share\...", any other absolute
// host path the rooted form "\a\b"; a relative path only has its separators turned into "\".
std::string ToWindowsPath(const std::filesystem::path& hostPath);

// True when the text names an existing drive or share: "C", "C:", "C:\" (its folder of the drive
// map exists) or "\\server\share" (its folder under <site>/unc exists).
bool DriveExists(std::string_view windowsText);

// True when two Windows path texts name the same file as the host resolves them (the same text, the
// same host path, or a link to it); a blank text names no file.
bool SameFile(std::string_view a, std::string_view b);

}  // namespace qm::fs
