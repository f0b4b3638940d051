#pragma once
#include <filesystem>
#include <vector>

namespace qm::fs {

// True for a host folder that a recursive delete must never remove: the host root and the folders
// right under it, the site with its drives/ and unc/ folders, every drive folder, every server and
// share folder under unc/, and HOME, TEMP, TMP and TMPDIR (host paths or Windows texts) together
// with every folder above them. `extra` adds further folders, each with the folders above it.
bool IsProtectedFolder(const std::filesystem::path& dir, const std::vector<std::filesystem::path>& extra = {});

// Deletes a folder tree in-process, read-only files included, links removed as links and never
// followed. Raises FsError: EACCES for what IsProtectedFolder protects or a folder replaced while it
// was being removed, ENOTDIR for what is not a folder.
void RemoveFolderTree(const std::filesystem::path& dir);
// The one guarded removal of a run's own folder: deletes dir as RemoveFolderTree does, but only when
// dir is a strict sub-folder of parent and no link itself. False, with nothing removed, otherwise.
bool RemoveSubFolderTree(const std::filesystem::path& dir, const std::filesystem::path& parent);

}  // namespace qm::fs
