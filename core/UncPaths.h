#pragma once
#include <string>
#include <vector>

// Server-local paths (a project folder such as D:\pds\proj\ on the project's server) turned into
// paths this workstation can reach: a UNC path through one of the server's shares, or a drive
// letter connected to that share.
namespace qm {

// One share of a server: its published name and its folder on the server (ending with "\").
struct ServerShare {
  std::string ShareName;
  std::string SharePath;
};

// The reachable form of path on server, ending with "\"; "" on failure, the reason in FileOpError
// ("Server name not defined", "Path name not defined", "Directory '%0%' on server '%1%' not
// existing or not accessible"). A path on this computer comes back as it is; a path without drive
// becomes \\server\path\. Among the shares that hold the path the shortest result wins, a drive
// form (with tryMappedDrives) before any UNC form. Never raises.
std::string LocalPath2UNC(const std::string& server, const std::string& path, bool tryMappedDrives);

// The server's shares from its registry, read once per run and kept while not empty. Empty when
// there is none or the registry cannot be read; never raises.
std::vector<ServerShare> GetServerShares(const std::string& server);

// uncPath through a connected network drive of this workstation ("P:\proj\x\"), or "".
std::string GetMappedDrivePath(const std::string& uncPath);

}  // namespace qm
