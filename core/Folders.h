#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Folders, whole-file reading and text replacement, on Windows path texts. Like the file
// operations they never raise and keep their failure in FileOpError. A failed or empty list is an
// empty vector (upper bound -1).
namespace qm {

// ReplaceInFile works in blocks of at most this many bytes, each cut after its last line break.
inline constexpr size_t kReplaceBlockSize = 20000000;

// Full paths of the files matching a wildcard pattern; with recursive, every sub-folder's matches
// (depth first) come before the start folder's own. Hidden entries are skipped.
std::vector<std::string> FindFile(std::string_view start, std::string_view pattern, bool recursive);
// Creates the folder and any missing folders above it; false when it exists already.
bool CreateFolderA(std::string_view path);
// Deletes the folder with everything in it (read-only files too). Roots, the site, HOME and TEMP
// are refused.
bool DeleteFolderA(std::string_view path, bool useShell = false);
// Removes a temporary folder this run made with CreateTempDir: `made` when it is gTempDir, differs
// from gSysTempDir, lies strictly inside it and is no link; or `made` when it lies strictly inside
// gTempDir (itself strictly inside gSysTempDir) and is no link; or `made` when CreateTempDir made
// that very folder (same file identity) in this process, strictly inside gSysTempDir, and it is no
// link; or `made` when it lies directly in gSysTempDir, is no link, belongs to the user and holds its
// own mark of a run that no longer runs (MarkRunTempFolder). In-process, never through a command line.
// True when it was removed.
bool RemoveRunTempFolder(std::string_view made);
// Called by CreateTempDir: remembers the new folder's identity for RemoveRunTempFolder.
void NoteRunTempFolder(std::string_view made);
// For the run folder a main window makes directly in TEMP: a hidden mark naming this process (id and
// start time) and the folder itself (process::MarkRunFolder), so that a later start can tell the
// folder of a killed run from a copy of it.
void MarkRunTempFolder(std::string_view made);
// At start: removes, through RemoveRunTempFolder, the folders directly in gSysTempDir whose own marks
// name processes that no longer run; those of running processes, unmarked ones and copied or moved
// ones stay. The number removed.
int RemoveStaleRunFolders();
// True when a new file can be created in the folder (and it has the owner's write bit).
bool IsFolderWritable(std::string_view folder);
// Lets the user pick a folder through the folder dialog of the common-dialog seam: the chosen
// folder with a trailing "\", "" when cancelled (and always in batch mode). A non-blank start
// folder is remembered for later calls.
std::string BrowseForFolder(std::string_view title, std::string_view start);
// The whole file as text (Windows-1252 on disk, UTF-8 in memory).
std::string ReadFile2String(std::string_view file);
// The file's lines without their breaks (CR LF or LF); a final break gives a last empty line.
std::vector<std::string> ReadFile2Array(std::string_view file);
// Replaces, without regard to case, every find[i] by replace[i] (pairs up to the shorter list;
// blank find texts are skipped) in the file, block by block. The result is written beside the file
// and put in its place in one step; a read-only file or one in use is refused and left unchanged.
void ReplaceInFile(std::string_view file, const std::vector<std::string>& find,
                   const std::vector<std::string>& replace);
void ReplaceInFile(std::string_view file, std::string_view find, std::string_view replace);

}  // namespace qm
