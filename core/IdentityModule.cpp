#include "core/IdentityModule.h"

#include <cstdlib>

#include "platform/identity/Identity.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Text.h"

namespace qm {
namespace {

struct IdentityCache {
  std::string currentUser;  // workstation query
  std::string logonServer, domain, computer, user;
  std::string groupsUser;
  std::vector<std::string> groups;
};

IdentityCache& Cache() {
  static IdentityCache cache;
  return cache;
}

// Texts of the workstation service: a text that holds no character from U+0100 up is a string of
// ANSI bytes widened one by one; anything else is real UTF-16.
std::string WorkstationText(const std::u16string& text) {
  std::u16string t = text.substr(0, text.find(u'\0'));
  bool wide = false;
  for (char16_t c : t)
    if (c >= 0x100) wide = true;
  if (!wide) {
    std::string bytes;
    for (char16_t c : t) bytes.push_back(static_cast<char>(c));
    return Cp1252ToUtf8(bytes);
  }
  return Utf16ToUtf8(t);
}

// Runs `read` into `slot` while the slot is blank; a failure empties it and leaves with `proc`.
template <typename Read>
std::string Cached(std::string& slot, const char* proc, Read read) {
  try {
    if (TrimSpaces(slot).empty()) slot = read();
    return slot;
  } catch (...) {
    slot.clear();
    throw CurrentError().Rethrown(proc);
  }
}

}  // namespace

std::string GetWorkstationInfo() {
  try {
    std::optional<identity::Workstation> info = identity::Current().QueryWorkstation();
    if (!info) return {};
    std::string lanGroup = WorkstationText(info->lanGroup);
    std::string logonDomain = WorkstationText(info->logonDomain);
    Cache().currentUser = WorkstationText(info->userName);
    return lanGroup.empty() ? logonDomain : lanGroup;
  } catch (...) {
    return {};
  }
}

std::string GetCurrentUserName() {
  if (TrimSpaces(Cache().currentUser).empty()) GetWorkstationInfo();
  return Cache().currentUser;
}

std::string GetMyUserName() {
  return Cached(Cache().user, "GetMyUserName", [] { return identity::Current().UserName(); });
}

std::string GetMyComputerName() {
  return Cached(Cache().computer, "GetMyComputerName", [] { return identity::Current().ComputerName(); });
}

std::string GetMyDomainName() {
  return Cached(Cache().domain, "GetMyDomainName", [] {
    identity::Source& source = identity::Current();
    std::string domain = source.UserDomain();
    if (EqualsNoCase(domain, source.ComputerName())) {
      // A local account: the computer's own domain (or workgroup) instead.
      for (const std::optional<std::string>& item : source.ComputerSystemDomains()) {
        if (item) domain = *item;
        if (!TrimSpaces(domain).empty()) break;
      }
    }
    return domain;
  });
}

std::string GetLogonServerName() {
  return Cached(Cache().logonServer, "GetLogonServerName", [] {
    const char* env = std::getenv("LOGONSERVER");
    std::string value = env ? env : "";
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
      if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == '\\') {
        ++i;
        continue;
      }
      out.push_back(value[i]);
    }
    return out;
  });
}

std::vector<std::string> GetAllGroupsOfUser(const std::string& userName, const std::string& domain) {
  IdentityCache& cache = Cache();
  try {
    if (userName == cache.groupsUser) return cache.groups;
    cache.groupsUser = userName;
    cache.groups.clear();
    // The directory is chosen from what the site and the system say about the logon, never from
    // LOGONSERVER, which the user can set to anything.
    std::string d = TrimSpaces(domain).empty() ? identity::Current().UserDomain() : domain;
    if (EqualsNoCase(d, GetMyComputerName())) d.assign(1, '.');  // this computer
    if (std::optional<std::vector<std::string>> groups = identity::Current().BindUser(d, userName)) {
      for (const std::string& g : *groups) {
        if (cache.groups.empty() || !TrimSpaces(cache.groups.back()).empty()) cache.groups.emplace_back();
        cache.groups.back() = g;
      }
    }
    if (!cache.groups.empty() && TrimSpaces(cache.groups.front()).empty()) cache.groups.clear();
    return cache.groups;
  } catch (...) {
    cache.groups.clear();
    throw CurrentError().Rethrown("GetAllGroupsOfUser");
  }
}

void ResetIdentityCache() { Cache() = IdentityCache{}; }

}  // namespace qm
