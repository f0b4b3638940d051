/*
 * Reads installed programs from the subkeys of one machine-wide registry key, keeps those whose
 * program file exists, and picks a default path from that list, which is read anew on each call.
 */
#include "core/MSTNInstallations.h"

#include <string_view>
#include <variant>

#include "core/FileOperations.h"
#include "core/RegistryModule.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Like.h"
#include "platform/runtime/Text.h"

namespace qm {

std::vector<MSTNInstallation> GetMSTNInstallations() {
  try {
    constexpr std::string_view kBase = "Software\\Bentley\\MicroStation";
    std::vector<MSTNInstallation> installations;
    // A key without sub-keys lists one empty name: the values of the key itself are read then.
    for (const std::string& name : GetRegSubKeys(HKEY_LOCAL_MACHINE, kBase)) {
      std::string key = name.empty() ? std::string(kBase) : std::string(kBase) + "\\" + name;
      auto text = [&key](std::string_view value) {
        RegValue v = GetRegValue(HKEY_LOCAL_MACHINE, key, value, "", true);
        // A value of another type than text counts as empty, so it drops the entry as a path but
        // not as a version.
        return std::holds_alternative<std::string>(v) ? std::string(TrimSpaces(std::get<std::string>(v)))
                                                      : std::string();
      };
      std::string pathName = text("PathName");
      if (pathName.empty() || !IsFileExists(pathName, kExistsFile)) continue;
      installations.push_back({pathName, text("Version")});
    }
    return installations;
  } catch (...) {
    // A failure midway also discards the entries already found, so callers cannot tell it from no
    // installation.
    return {};
  }
}

std::string GetDefaultMSTNPath() {
  try {
    std::vector<MSTNInstallation> installations = GetMSTNInstallations();
    // The first "07." version wins over list order: with "08.11" before "07.01", the second path
    // is returned; "7.1" does not match.
    for (const MSTNInstallation& i : installations)
      if (Like(i.Version, "07.*")) return i.PathName;
    return installations.empty() ? std::string() : installations.front().PathName;
  }
  QM_RETHROW("GetDefaultMSTNPath")
}

}  // namespace qm
