#include "core/INIFileModule.h"

#include "platform/fs/Path.h"
#include "platform/profile/Profile.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Text.h"

namespace qm {
namespace {

std::string Join(const std::vector<std::string>& parts, char sep) {
  std::string s;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) s += sep;
    s += parts[i];
  }
  return s;
}

std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t p = s.find(sep, start);
    parts.push_back(s.substr(start, p - start));
    if (p == std::string::npos) break;
    start = p + 1;
  }
  return parts;
}

}  // namespace

int32_t WriteIniValue(std::string_view file, std::string_view section, IniText key, IniText value) {
  try {
    return profile::WriteProfileString(fs::ToHostPath(file), section, key, value) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

std::string GetIniValue(std::string_view file, IniText section, IniText key, IniText defaultValue,
                        bool singleValue, bool bigBuffer) {
  try {
    const size_t n = bigBuffer ? kIniBigBuffer : kIniSmallBuffer;
    std::string buffer;
    size_t c = profile::GetProfileString(fs::ToHostPath(file), section, key, defaultValue, n, buffer);
    if (c == 0) return {};
    if (!singleValue) {
      // Drop the last character (the terminator of the last list item); the buffer holds UTF-8.
      while (!buffer.empty() && (static_cast<unsigned char>(buffer.back()) & 0xC0) == 0x80) buffer.pop_back();
      if (!buffer.empty()) buffer.pop_back();
    }
    std::string text(TrimSpaces(buffer));
    std::string out;
    for (char ch : text) {
      if (ch != '\0') out += ch;
      else if (!singleValue) out += ';';
    }
    return std::string(TrimSpaces(out));
  } catch (...) {
    return {};
  }
}

void GetIniSection2Array(std::string_view file, std::string_view section, std::vector<std::string>& keys,
                         std::vector<std::string>& values, bool keysOnly) {
  try {
    std::string list = GetIniValue(file, section, std::nullopt, std::nullopt, false, true);
    keys = list.empty() ? std::vector<std::string>{} : Split(list, ';');
    if (keysOnly) return;
    values.assign(keys.size(), std::string());
    for (size_t i = 0; i < keys.size(); ++i) values[i] = GetIniValue(file, section, keys[i], std::nullopt, true, false);
  } catch (...) {
    keys.clear();
    values.clear();
    throw CurrentError().RethrownColon("GetIniSection2Array");
  }
}

}  // namespace qm
