/*
 * Answers who the user is, which groups and accounts a directory holds, and which computer, domain
 * and network drives the workstation has. The facts come from the system's account database and
 * from site.ini and directory.ini in the site folder, and are looked up again on each query.
 * Callers reach one shared Source through Current, and SetSource replaces it. UserName and
 * ComputerName throw when they find no name, while the directory and drive queries swallow
 * exceptions and answer with nullopt or a shorter list.
 */
#include "platform/identity/Identity.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>

#include "platform/fs/Site.h"
#include "platform/profile/Profile.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Text.h"

namespace qm::identity {
namespace {

std::unique_ptr<Source>& Slot() {
  static std::unique_ptr<Source> source = std::make_unique<Source>();
  return source;
}

std::string LanGroup() {
  std::string g = std::string(TrimSpaces(site::Setting("Computer", "LanGroup")));
  return g.empty() ? "WORKGROUP" : g;
}

// Goes by the effective user id, not by environment variables such as USER, which a caller could
// have set to anything.
std::optional<std::string> AccountName() {
  struct passwd pw {};
  struct passwd* found = nullptr;
  std::vector<char> buf(16384);
  if (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &found) != 0 || !found) return std::nullopt;
  return std::string(found->pw_name);
}

std::optional<std::vector<std::string>> LocalGroups(const std::string& user) {
  struct passwd pw {};
  struct passwd* found = nullptr;
  std::vector<char> buf(16384);
  if (user.empty() || ::getpwnam_r(user.c_str(), &pw, buf.data(), buf.size(), &found) != 0 || !found)
    return std::nullopt;
  // When the array is too small, getgrouplist fails and stores the needed count in n, so the loop
  // grows the array and asks again. On success n is the number found, and the last resize cuts the
  // array down to it.
  int n = 64;
  std::vector<gid_t> gids(n);
  while (::getgrouplist(user.c_str(), found->pw_gid, gids.data(), &n) < 0) gids.resize(n);
  gids.resize(n);
  std::vector<std::string> names;
  for (gid_t g : gids) {
    struct group gr {};
    struct group* gfound = nullptr;
    std::vector<char> gbuf(65536);
    // A group id without a name stays in the list as its number, so the count of groups is not
    // silently reduced.
    if (::getgrgid_r(g, &gr, gbuf.data(), gbuf.size(), &gfound) == 0 && gfound) names.emplace_back(gfound->gr_name);
    else names.push_back(std::to_string(g));
  }
  return names;
}

// A name without an entry in [Servers] yields an empty setting and so counts as reachable; only
// the explicit word, in any case, blocks it.
bool Unreachable(const std::string& name) {
  return EqualsNoCase(std::string(TrimSpaces(site::Setting("Servers", name))), "unreachable");
}

// "Staff; ;Admins" gives Staff and Admins: names are trimmed and blank pieces dropped.
std::vector<std::string> SplitGroups(const std::string& list) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(';', start);
    if (end == std::string::npos) end = list.size();
    std::string g = std::string(TrimSpaces(list.substr(start, end - start)));
    if (!g.empty()) out.push_back(g);
    start = end + 1;
  }
  return out;
}

}  // namespace

// A missing account gives nullopt, but an error thrown by ComputerName, reached through
// UserDomain, passes on to the caller.
std::optional<Workstation> Source::QueryWorkstation() {
  std::optional<std::string> user = AccountName();
  if (!user) return std::nullopt;
  return Workstation{Utf8ToUtf16(LanGroup()), Utf8ToUtf16(UserDomain()), Utf8ToUtf16(*user)};
}

std::string Source::UserName() {
  std::optional<std::string> user = AccountName();
  if (!user) throw OwnError("UserName", "No user account for the user id %0%", {std::to_string(::geteuid())});
  return *user;
}

// The Name setting wins over COMPUTERNAME, and that over the host name, so a site can fix the name
// whatever machine it runs on.
std::string Source::ComputerName() {
  std::string name = std::string(TrimSpaces(site::Setting("Computer", "Name")));
  if (!name.empty()) return name;
  if (const char* env = std::getenv("COMPUTERNAME"); env && *env) return env;
  // The zero-filled array and the size reduced by one keep the text terminated even if gethostname
  // cuts a long name short.
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0 || !*host)
    throw OwnError("ComputerName", "The computer name cannot be read");
  return host;
}

// Without a configured domain the computer acts as its own domain.
std::string Source::UserDomain() {
  std::string domain = std::string(TrimSpaces(site::Setting("Computer", "Domain")));
  return domain.empty() ? ComputerName() : domain;
}

std::vector<std::optional<std::string>> Source::ComputerSystemDomains() { return {LanGroup()}; }

// "." asks the system's own accounts; other names are sections of directory.ini with users as keys
// and group lists as values. An unknown user, an unreachable directory and an exception all end in
// nullopt, so callers cannot tell them apart.
std::optional<std::vector<std::string>> Source::BindUser(const std::string& directory, const std::string& user) {
  try {
    if (user.empty() || directory.empty()) return std::nullopt;
    if (directory == ".") return LocalGroups(user);
    if (Unreachable(directory)) return std::nullopt;
    std::filesystem::path file = site::Root() / "directory.ini";
    if (auto groups = profile::ReadValue(file, directory, user)) return SplitGroups(*groups);
    // The split is at the first dot: "srv1.corp.local" without an entry of its own is tried as
    // server srv1 in domain corp.local. Both halves must be non-empty, and neither may be marked
    // unreachable.
    size_t dot = directory.find('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 >= directory.size()) return std::nullopt;
    std::string server = directory.substr(0, dot);
    std::string domain = directory.substr(dot + 1);
    if (Unreachable(server) || Unreachable(domain)) return std::nullopt;
    if (auto groups = profile::ReadValue(file, domain, user)) return SplitGroups(*groups);
    return std::nullopt;
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<std::vector<Account>> Source::ListAccounts(const std::string& directory) {
  try {
    std::vector<std::string> users, groups;
    if (directory == ".") {
      ::setpwent();
      while (struct passwd* pw = ::getpwent()) users.emplace_back(pw->pw_name);
      ::endpwent();
      ::setgrent();
      while (struct group* gr = ::getgrent()) groups.emplace_back(gr->gr_name);
      ::endgrent();
    } else {
      if (directory.empty() || Unreachable(directory)) return std::nullopt;
      std::filesystem::path file = site::Root() / "directory.ini";
      // Tells a directory that is not listed, which gives nullopt, from a listed one without
      // entries, which gives an empty list.
      bool known = false;
      for (const std::string& s : profile::SectionNames(file)) known = known || EqualsNoCase(s, directory);
      if (!known) return std::nullopt;
      profile::SectionValues section = profile::ReadSection(file, directory);
      for (const auto& kv : section.Entries()) {
        users.push_back(kv.key);
        for (std::string& g : SplitGroups(kv.value)) groups.push_back(std::move(g));
      }
    }
    // unique removes only neighbours, so sorting must come first. Group names repeat for each user
    // who has them. The comparison is exact, so Staff and staff both stay.
    auto tidy = [](std::vector<std::string>& v) {
      std::sort(v.begin(), v.end());
      v.erase(std::unique(v.begin(), v.end()), v.end());
    };
    tidy(users);
    tidy(groups);
    std::vector<Account> out;
    for (auto& u : users) out.push_back({u, false});
    for (auto& g : groups) out.push_back({g, true});
    return out;
  } catch (...) {
    return std::nullopt;
  }
}

// An exception ends the search, and the names gathered so far are returned.
std::vector<std::string> Source::DirectoryDomains() {
  std::vector<std::string> out;
  try {
    for (const std::string& s : profile::SectionNames(site::Root() / "directory.ini"))
      if (!Unreachable(s)) out.push_back(s);
  } catch (...) {}
  return out;
}

std::optional<std::vector<NetworkDrive>> Source::ConnectedDrives() {
  try {
    namespace fs = std::filesystem;
    const fs::path unc = (site::Root() / "unc").lexically_normal();
    std::vector<NetworkDrive> drives;
    for (const auto& [key, setting] : site::Section("Drives")) {
      std::string name = std::string(TrimSpaces(key));
      // Accepts "S" and "S:" as keys and skips longer names.
      if (name.empty() || !std::isalpha(static_cast<unsigned char>(name[0])) ||
          (name.size() > 1 && name.substr(1) != ":"))
        continue;
      char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
      std::string value = std::string(TrimSpaces(setting));
      if (value.empty()) continue;
      for (char& c : value)
        if (c == '\\') c = '/';
      fs::path folder = fs::path(value).is_absolute() ? fs::path(value) : site::Root() / value;
      // Purely textual, so the share's folder need not exist. With S=drives/s the result is
      // ../drives/s, which lies outside unc and is skipped as a local drive.
      fs::path rel = folder.lexically_normal().lexically_relative(unc);
      if (rel.empty() || *rel.begin() == "..") continue;
      // Each part brings its own backslash, so the single one here completes the leading pair:
      // unc/srv/data gives \\srv\data. Folders below the share are kept as well.
      std::string remote = "\\";
      size_t parts = 0;
      for (const fs::path& part : rel) {
        if (part.empty() || part == ".") continue;
        remote.append("\\").append(part.string());
        ++parts;
      }
      if (parts < 2) continue;  // a server alone is no share
      drives.push_back({std::string(1, letter) + ":", remote});
    }
    std::sort(drives.begin(), drives.end(),
              [](const NetworkDrive& a, const NetworkDrive& b) { return a.localName < b.localName; });
    return drives;
  } catch (...) {
    return std::nullopt;
  }
}

Source& Current() { return *Slot(); }

// Passing null brings back the default Source. The replaced one is destroyed, so a reference
// obtained earlier from Current must not be used afterwards.
void SetSource(std::unique_ptr<Source> source) { Slot() = source ? std::move(source) : std::make_unique<Source>(); }

}  // namespace qm::identity
