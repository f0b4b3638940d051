#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/profile/Profile.h"

// INI access of the system. `file` is a Windows path text; an absent (std::nullopt) text differs
// from an empty one, as the private-profile functions make it differ.
namespace qm {

using IniText = std::optional<std::string_view>;

inline constexpr size_t kIniSmallBuffer = 32768;  // 2^15 characters
inline constexpr size_t kIniBigBuffer = 1048576;  // 2^20 characters

// Sets a key (file and section created when missing); value absent deletes the key, key absent
// deletes the section. Non-zero when written, 0 when not.
int32_t WriteIniValue(std::string_view file, std::string_view section, IniText key, IniText value);

// Sets every key of `values` in the section with one rewrite of the file, as that many WriteIniValue
// calls would set them. All or nothing: a refused key or value, or a file that cannot be written,
// gives 0 and leaves the file as it was. Non-zero when written.
int32_t WriteIniValues(std::string_view file, std::string_view section, const std::vector<profile::KeyValue>& values);

// One value (singleValue true): the stored value trimmed of blanks, the trimmed default when the
// key or section is missing, "" for an empty value or a missing key without default.
// Key list (key and default absent, singleValue false): the key names joined by ";" ("" when the
// section is missing or empty); with the section absent too, the section names.
// Never raises: any failure gives "".
std::string GetIniValue(std::string_view file, IniText section, IniText key, IniText defaultValue,
                        bool singleValue = true, bool bigBuffer = false);

// Applies the edits in their order with one rewrite of the file, as that many WriteIniValue calls
// would. All or nothing, as WriteIniValues. Non-zero when written.
int32_t WriteIniEdits(std::string_view file, const std::vector<profile::Edit>& edits);

// Every key of a section in file order with its value as the one-value form of GetIniValue reads it
// (trimmed, cut to the small buffer), the file read once; Find compares names as GetIniValue does.
// Never raises: any failure gives no keys.
profile::SectionValues GetIniSection(std::string_view file, std::string_view section);
// Each of `sections`, in that order, as GetIniSection reads it, the file read once.
std::vector<profile::SectionValues> GetIniSections(std::string_view file, const std::vector<std::string>& sections);

// The key names of a section in file order and, unless keysOnly, the value of each at the same
// index (each cut to the small buffer). No keys: both empty. On failure both are cleared and the
// error is raised again with "GetIniSection2Array" in front of its source.
void GetIniSection2Array(std::string_view file, std::string_view section, std::vector<std::string>& keys,
                         std::vector<std::string>& values, bool keysOnly = false);

// INI keys made from item texts (model numbers, list items ...): a text that a key line holds and
// reads back unchanged is its own key; any other text (empty, blanks or tabs at either end, "=",
// a line break or another control character but chr(1) and chr(2), a leading ";" or "[", a
// character Windows-1252 lacks, or the marker itself at the start) becomes "~~~" + the hex digits of
// its UTF-8 bytes. TextFromIniKey undoes it; a key that is not such a hex form is returned as it is.
std::string IniKeyFromText(std::string_view text);
// The "~~~" hex form whatever the text; for a key that must differ from another key of the same
// section that only its letter case sets apart (key names compare without case).
std::string IniKeyFromText(std::string_view text, bool alwaysEncoded);
std::string TextFromIniKey(std::string_view key);

// The keys of one section made from a list of item texts, in list order: each as IniKeyFromText
// makes it, except that a key an earlier one already has as the INI names compare (without case)
// takes the "~~~" hex form, so case-only twins both keep their key. TextFromIniKey undoes each.
std::vector<std::string> IniKeysFromTexts(const std::vector<std::string>& texts);

}  // namespace qm
