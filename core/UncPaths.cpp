/*
 * Translates a folder path as a server sees it into one this workstation can open. LocalPath2UNC
 * normalises the path, gathers candidates and picks one; for a drive path on another computer the
 * candidates come from GetServerShares, which reads the server's share list from its registry, and
 * optionally from GetMappedDrivePath, which swaps a UNC prefix for a connected drive letter.
 * Folders are compared as prefixes, so both sides must end with a backslash first. The share lists
 * sit in a static cache shared by all callers.
 */
#include "core/UncPaths.h"

#include <cstdlib>
#include <map>
#include <variant>

#include "core/FileOperationModule.h"
#include "core/RegistryModule.h"
#include "platform/identity/Identity.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Like.h"
#include "platform/runtime/Pump.h"
#include "platform/runtime/Text.h"

namespace qm {
namespace {

constexpr std::string_view kSharesKey = "SYSTEM\\CurrentControlSet\\Services\\lanmanserver\\Shares";

// Shares per server for the run, keyed "k_" + server without regard to case.
std::map<std::string, std::vector<ServerShare>>& ShareCache() {
  // The static is built on the first call and lives until the program ends, so references to its
  // entries stay valid while other servers are added.
  static std::map<std::string, std::vector<ServerShare>> cache;
  return cache;
}

std::string WithBackslash(std::string s) {
  if (s.empty() || s.back() != '\\') s += '\\';
  return s;
}

bool IsDrivePath(const std::string& path) { return Like(path, "?:\\*"); }

// The rest of `path` lies under `folder` when folder is a prefix of it, letters in any case.
// A plain prefix, not a pattern: "D:\Data[1]\" must still hold "D:\Data[1]\x\".
bool LiesUnder(const std::string& path, const std::string& folder) { return StartsWithNoCase(path, folder); }

std::vector<ServerShare> ReadShares(const std::string& server) {
  std::vector<ServerShare> shares;
  std::vector<std::string> names = GetRegValueNames(HKEY_LOCAL_MACHINE, kSharesKey, server);
  for (const std::string& name : names) {
    if (name.empty()) continue;
    RegValue raw = GetRegValue(HKEY_LOCAL_MACHINE, kSharesKey, name, server, false);
    std::string value = std::holds_alternative<std::string>(raw) ? std::get<std::string>(raw) : "";
    // A drive share such as "D$" whose value is blank gets its folder from its name: "Path=D:\;",
    // which the parsing below then reads like a stored value.
    if (TrimSpaces(value).empty() && LikeNoCase(name, "?$")) value = "Path=" + name.substr(0, 1) + ":\\;";
    if (value.empty()) continue;
    // The search runs on a lower-case copy, but the position is used on the original, so the
    // folder keeps its letters. "Type=0;Path=D:\pds;" gives "D:\pds", stored as "D:\pds\"; a value
    // without a semicolon after the path is skipped.
    size_t p = LCase(value).find("path=");
    if (p == std::string::npos) continue;
    size_t end = value.find(';', p);
    if (end == std::string::npos) continue;
    std::string sharePath = std::string(TrimSpaces(std::string_view(value).substr(p + 5, end - p - 5)));
    if (sharePath.empty()) continue;
    shares.push_back({name, WithBackslash(sharePath)});
  }
  return shares;
}

}  // namespace

std::vector<ServerShare> GetServerShares(const std::string& server) {
  try {
    if (TrimSpaces(server).empty()) return {};
    std::vector<ServerShare>& entry = ShareCache()["k_" + LCase(server)];
    // A server that gave no share is read again next time.
    if (entry.empty()) entry = ReadShares(server);
    // A blank name in the first share makes the whole list count as empty.
    if (!entry.empty() && TrimSpaces(entry.front().ShareName).empty()) return {};
    return entry;
  } catch (...) {
    return {};
  }
}

std::string GetMappedDrivePath(const std::string& uncPath) {
  try {
    std::string unc = WithBackslash(uncPath);
    std::optional<std::vector<identity::NetworkDrive>> drives = identity::Current().ConnectedDrives();
    if (!drives) return {};
    for (const identity::NetworkDrive& drive : *drives) {
      // The closing backslash keeps a drive on \\srv\proj from matching \\srv\proj2\.
      std::string remote = WithBackslash(drive.remoteName);
      if (LiesUnder(unc, remote)) {
        std::string local = drive.localName;
        if (!TrimSpaces(local).empty() && local.back() != '\\') local += '\\';
        // With P: connected to \\srv\proj, the path \\srv\proj\x gives "P:\" plus "x\", so
        // "P:\x\".
        return local + std::string(TrimSpaces(std::string_view(unc).substr(remote.size())));
      }
      Pump();
    }
    return {};
  } catch (...) {
    return {};
  }
}

std::string LocalPath2UNC(const std::string& server, const std::string& path, bool tryMappedDrives) {
  try {
    if (TrimSpaces(server).empty()) throw OwnError(kAppTitle, "Server name not defined");
    if (TrimSpaces(path).empty()) throw OwnError(kAppTitle, "Path name not defined");
    std::string normal = path;
    for (char& c : normal)
      if (c == '/') c = '\\';
    normal = WithBackslash(normal);

    std::vector<std::string> candidates;
    if (!IsDrivePath(normal)) {
      std::string unc = server + (normal.front() == '\\' ? "" : "\\") + normal;
      if (unc.rfind("\\\\", 0) != 0) unc = "\\\\" + unc;
      candidates.push_back(unc);
    } else {
      const char* computer = std::getenv("COMPUTERNAME");
      if (computer && EqualsNoCase(server, computer)) {
        candidates.push_back(normal);
      } else {
        for (const ServerShare& share : GetServerShares(server)) {
          if (!LiesUnder(normal, share.SharePath)) continue;
          std::string base = "\\\\" + server + "\\" + share.ShareName + "\\";
          if (tryMappedDrives) {
            std::string drive = GetMappedDrivePath(base);
            if (!drive.empty()) base = drive;
          }
          candidates.push_back(base + std::string(TrimSpaces(std::string_view(normal).substr(share.SharePath.size()))));
        }
      }
    }

    // The shortest drive form wins, else the shortest other form; the first of equal length.
    const std::string* best = nullptr;
    // Pass 0 looks at drive forms only and pass 1, reached when there was none, at the rest. The
    // pointer into candidates holds because nothing is added any more.
    for (int pass = 0; pass < 2 && !best; ++pass) {
      for (const std::string& c : candidates) {
        if (IsDrivePath(c) != (pass == 0)) continue;
        if (!best || c.size() < best->size()) best = &c;
      }
    }
    if (!best || TrimSpaces(*best).empty())
      throw OwnError(kAppTitle, "Directory '%0%' on server '%1%' not existing or not accessible", {normal, server});
    ClearFileOpError();
    return *best;
  } catch (...) {
    // The errors thrown above end here too, so a caller tells failure by the empty result.
    StoreCaughtFileOpError("LocalPath2UNC");
    return {};
  }
}

}  // namespace qm
