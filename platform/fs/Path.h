#pragma once
#include <filesystem>
#include <string>
#include <string_view>

// The one place where a Windows path text of the system becomes a host path.
namespace qm::fs {

// "C:\Data\X.TXT" -> <drive map of C>/Data/X.TXT, "\\srv\share\rest" -> <site>/unc/srv/share/rest,
// "\tmp\x" -> /tmp/x; "/" counts as "\". Each component is resolved case-insensitively when the
// exact name does not exist. A relative text is taken relative to the current folder.
std::filesystem::path ToHostPath(std::string_view windowsPath);

// The reverse, for host paths handed to the system (program folder, TEMP ...): a path under a
// mapped drive becomes "X:\...", any other absolute host path the rooted form "\a\b".
std::string ToWindowsPath(const std::filesystem::path& hostPath);

}  // namespace qm::fs
