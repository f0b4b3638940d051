/*
 * Reads and writes text settings in the current user's registry branch. Both functions check the
 * names, build the same key path through SettingsKey and turn any failure into a plain result, so
 * callers need no error handling.
 */
#include "core/UserSettings.h"

#include <cstdint>

#include "platform/registry/Registry.h"

namespace qm {
namespace {

namespace reg = qm::registry;

std::string SettingsKey(const std::string& appName, const std::string& section) {
  return "Software\\Brelwick\\" + appName + "\\" + section;
}

// Names that would change the key path are refused rather than filed elsewhere.
bool IsPlainName(const std::string& name) {
  return !name.empty() && name.find('\\') == std::string::npos && name.find('/') == std::string::npos;
}

}  // namespace

std::string GetSetting(const std::string& appName, const std::string& section, const std::string& key,
                       const std::string& defaultValue) {
  try {
    // The value name may hold a backslash, since it is no part of the key path; it only must not
    // be empty.
    if (!IsPlainName(appName) || !IsPlainName(section) || key.empty()) return defaultValue;
    reg::Value v;
    if (reg::QueryValue(reg::kCurrentUser, SettingsKey(appName, section), "", key, v) != reg::Status::kOk)
      return defaultValue;
    if (v.type == reg::kSz || v.type == reg::kExpandSz) {
      // Registry text can carry its closing null in the data, so it is cut at the first one.
      const size_t nul = v.data.find('\0');
      return nul == std::string::npos ? v.data : v.data.substr(0, nul);
    }
    if (v.type == reg::kDword && v.data.size() >= 4) {
      uint32_t n = 0;
      // The bytes are stored lowest first: 2C 01 00 00 gives 300, and FF FF FF FF reads as -1
      // after the signed cast. The cast to unsigned char stops bytes above 7F from spreading their
      // sign.
      for (size_t i = 0; i < 4; ++i) n |= static_cast<uint32_t>(static_cast<unsigned char>(v.data[i])) << (8 * i);
      return std::to_string(static_cast<int32_t>(n));
    }
  } catch (...) {}
  return defaultValue;
}

bool SaveSetting(const std::string& appName, const std::string& section, const std::string& key,
                 const std::string& value) {
  try {
    if (!IsPlainName(appName) || !IsPlainName(section) || key.empty()) return false;
    const std::string path = SettingsKey(appName, section);
    return reg::CreateKey(reg::kCurrentUser, path, "") == reg::Status::kOk &&
           reg::SetValue(reg::kCurrentUser, path, "", reg::SzValue(key, value)) == reg::Status::kOk;
  } catch (...) {
    return false;
  }
}

}  // namespace qm
