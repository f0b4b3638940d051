/*
 * Reads and writes INI values through the profile layer, tidies what was read and turns free texts
 * into usable keys and back. The writers return 1 or 0 and the readers give empty results on
 * failure, except GetIniSection2Array, which clears its lists and rethrows. Keys that share a
 * section should come from IniKeysFromTexts, which also separates texts whose keys would collide;
 * TextFromIniKey reverses both forms.
 */
#include "core/INIFileModule.h"

#include "platform/fs/Path.h"
#include "platform/profile/Profile.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Text.h"

namespace qm {
namespace {

std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t p = s.find(sep, start);
    // For the last part p is npos, and substr limits the huge length to the end of the text.
    // "a;;b" gives "a", "" and "b", and an empty text gives one empty part.
    parts.push_back(s.substr(start, p - start));
    if (p == std::string::npos) break;
    start = p + 1;
  }
  return parts;
}

// What the read of the private-profile API copied, as GetIniValue hands it on: trimmed of blanks,
// NULs dropped (single value) or turned into ";" (list), trimmed again.
std::string BufferText(const std::string& buffer, bool singleValue) {
  // "A", NUL, "B" becomes "A;B" for a list and "AB" for a single value. The second trim is needed
  // because a dropped NUL can leave a blank at the edge.
  std::string text(TrimSpaces(buffer));
  std::string out;
  for (char ch : text) {
    if (ch != '\0') out += ch;
    else if (!singleValue) out += ';';
  }
  return std::string(TrimSpaces(out));
}

// The first n - 1 characters of a UTF-8 text, as a buffer of n characters receives them.
std::string CutToBuffer(std::string text, size_t n) {
  size_t pos = 0;
  // Steps over whole code points, so no UTF-8 sequence is split. With n = 4, "abcdef" becomes
  // "abc"; n of 0 or 1 gives an empty text.
  for (size_t chars = 0; pos < text.size() && chars + 1 < n; ++chars) NextCodePoint(text, pos);
  text.resize(pos);
  return text;
}

}  // namespace

int32_t WriteIniValues(std::string_view file, std::string_view section, const std::vector<profile::KeyValue>& values) {
  try {
    return profile::WriteProfileStrings(fs::ToHostPath(file), section, values) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

int32_t WriteIniEdits(std::string_view file, const std::vector<profile::Edit>& edits) {
  try {
    return profile::WriteProfileEdits(fs::ToHostPath(file), edits) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

std::vector<profile::SectionValues> GetIniSections(std::string_view file, const std::vector<std::string>& sections) {
  try {
    std::vector<profile::SectionValues> all = profile::ReadSections(fs::ToHostPath(file), sections);
    for (profile::SectionValues& section : all) {
      std::vector<profile::KeyValue> entries = section.Entries();
      for (auto& e : entries) e.value = BufferText(CutToBuffer(std::move(e.value), kIniSmallBuffer), true);
      section = profile::SectionValues(std::move(entries));
    }
    return all;
  } catch (...) {
    // One empty entry for each requested section keeps the positions matching, and gives
    // GetIniSection a first element even after a failure.
    return std::vector<profile::SectionValues>(sections.size());
  }
}

profile::SectionValues GetIniSection(std::string_view file, std::string_view section) {
  return std::move(GetIniSections(file, {std::string(section)}).front());
}

int32_t WriteIniValue(std::string_view file, std::string_view section, IniText key, IniText value) {
  try {
    return profile::WriteProfileString(fs::ToHostPath(file), section, key, value) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

std::string GetIniValue(std::string_view file, IniText section, IniText key, IniText defaultValue, bool singleValue,
                        bool bigBuffer) {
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
    return BufferText(buffer, singleValue);
  } catch (...) {
    return {};
  }
}

void GetIniSection2Array(std::string_view file, std::string_view section, std::vector<std::string>& keys,
                         std::vector<std::string>& values, bool keysOnly) {
  try {
    // The key list as the list read gives it, without a buffer's limit, so a long section
    // (a saved model tree) is read whole.
    const profile::SectionValues all = profile::ReadSection(fs::ToHostPath(file), section);
    std::string list;
    for (size_t i = 0; i < all.Entries().size(); ++i) list += (i ? ";" : "") + all.Entries()[i].key;
    list = std::string(TrimSpaces(list));
    keys = list.empty() ? std::vector<std::string>{} : Split(list, ';');
    // With keysOnly the caller's values list is left as it was, not emptied.
    if (keysOnly) return;
    values.assign(keys.size(), std::string());
    for (size_t i = 0; i < keys.size(); ++i)
      if (const profile::KeyValue* kv = all.Find(keys[i]))
        values[i] = BufferText(CutToBuffer(kv->value, kIniSmallBuffer), true);
  } catch (...) {
    keys.clear();
    values.clear();
    throw CurrentError().RethrownColon("GetIniSection2Array");
  }
}

namespace {
constexpr std::string_view kKeyMarker = "~~~";

// Refuses texts an INI line would not give back unchanged: a leading ";" or "[" starts a comment
// or a section, "=" ends the key, and outer blanks are lost. A text that starts with the marker is
// refused too, since it would be decoded when read.
bool KeyHoldsTextAsItIs(std::string_view text) {
  if (text.empty() || text.substr(0, kKeyMarker.size()) == kKeyMarker) return false;
  if (text.front() == ';' || text.front() == '[') return false;
  if (TrimChars(text, " \t").size() != text.size()) return false;
  for (unsigned char ch : text)
    if (ch == '=' || (ch < 0x20 && ch != 0x01 && ch != 0x02) || ch == 0x7F) return false;
  bool lossy = false;
  Utf8ToCp1252(text, &lossy);
  return !lossy;
}
}  // namespace

std::string IniKeyFromText(std::string_view text) { return IniKeyFromText(text, false); }

std::string IniKeyFromText(std::string_view text, bool alwaysEncoded) {
  if (!alwaysEncoded && KeyHoldsTextAsItIs(text)) return std::string(text);
  static const char* digits = "0123456789ABCDEF";
  std::string key(kKeyMarker);
  for (unsigned char ch : text) {
    // Two hex digits for each byte: "a=" becomes "~~~613D". An empty text becomes the bare marker,
    // which decodes to an empty text again.
    key += digits[ch >> 4];
    key += digits[ch & 15];
  }
  return key;
}

std::vector<std::string> IniKeysFromTexts(const std::vector<std::string>& texts) {
  std::vector<profile::KeyValue> plain;
  plain.reserve(texts.size());
  for (const std::string& t : texts) plain.push_back({IniKeyFromText(t), ""});
  const profile::SectionValues index(plain);  // finds the first key of each name
  std::vector<std::string> keys;
  keys.reserve(texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    const profile::KeyValue* first = index.Find(plain[i].key);
    // A twin is a different text whose key the profile lookup treats as an earlier one. If "ab"
    // and "AB" match there, the first stays "ab" and the second becomes "~~~4142"; equal texts
    // share one key.
    const bool twin = first && first != &index.Entries()[i] && texts[i] != TextFromIniKey(first->key);
    keys.push_back(twin ? IniKeyFromText(texts[i], true) : plain[i].key);
  }
  return keys;
}

// Never fails: a key without the marker, with an odd number of digits or with a character that is
// no hex digit comes back unchanged, so "~~~4G" stays "~~~4G".
std::string TextFromIniKey(std::string_view key) {
  if (key.substr(0, kKeyMarker.size()) != kKeyMarker) return std::string(key);
  std::string_view hex = key.substr(kKeyMarker.size());
  if (hex.size() % 2) return std::string(key);
  auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string text;
  for (size_t i = 0; i < hex.size(); i += 2) {
    int hi = digit(hex[i]), lo = digit(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::string(key);
    text += static_cast<char>(hi * 16 + lo);
  }
  return text;
}

}  // namespace qm
