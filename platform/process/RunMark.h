#pragma once
// The mark of a folder that a run of the program makes for itself directly in TEMP (a main window's
// run folder, a workbook conversion): it names the process that made the folder and the folder
// itself, so that a later start can tell the folder of an ended run from a copy or a moved folder.
#include <filesystem>
#include <string>

namespace qm::process {

inline constexpr const char* kRunMarkName = ".quellmark-run";

// Writes the mark into the host folder: "<pid>:<start time>" of the process (`identity`, this
// process when empty), then the folder's device and inode, then its absolute path, one a line.
// Raises the file-system error when it cannot.
void MarkRunFolder(const std::filesystem::path& folder, const std::string& identity = "");

// The process the mark of the host folder names, "" when the folder is no marked run folder of this
// user: a link, a mark that is no regular file of the user's, one larger than a mark of that folder
// can be (left unread), or a mark written in another folder (a copy, a folder moved or renamed since).
std::string RunFolderProcess(const std::filesystem::path& folder);

// True when the mark of the host folder is its own (RunFolderProcess) and names a process that no
// longer runs (an id reused by a later process has another start time).
bool IsRunFolderOfEndedProcess(const std::filesystem::path& folder);

}  // namespace qm::process
