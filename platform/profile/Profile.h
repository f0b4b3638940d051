#pragma once
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The private-profile (INI) engine. Files are Windows-1252 on disk with CR LF line ends; texts in
// memory are UTF-8. Every call reads the file as it is now: nothing is cached.
//
// File rules:
//  - "[name]" opens a section; section and key names compare without regard to case (ASCII and the
//    letters of Windows-1252). The first section of a name and the first key of a name in it win.
//  - "key=value": key and value are trimmed of blanks and tabs; a value enclosed in one matching
//    pair of double or single quotes is read without them.
//  - A line whose first non-blank character is ";" is a comment; a line without "=" is not a key.
//    Neither is listed, both are kept as they are when the file is rewritten.
//  - Lines before the first section belong to no section.
// Writes are atomic (a new file renamed over the old one, mode kept) and serialised between
// processes by an exclusive lock on the file's folder; readers never see a half-written file.
namespace qm::profile {

// An optional text: std::nullopt stands for an absent (null) argument, "" for an empty one.
using OptText = std::optional<std::string_view>;

// The read of the private-profile API: copies into `out` what a buffer of `capacity` characters
// would receive and returns the number of characters copied, without the final terminator.
//  - section absent: the section names, each followed by NUL; key absent: the key names of the
//    section, each followed by NUL. A list that does not fit is cut to capacity - 2 characters.
//  - otherwise the value, or the default (trailing blanks removed; absent = "") when the section or
//    key is missing. A value that does not fit is cut to capacity - 1 characters.
// A missing or unreadable file reads as an empty one.
size_t GetProfileString(const std::filesystem::path& file, OptText section, OptText key, OptText def, size_t capacity,
                        std::string& out);

// The write of the private-profile API. Returns false when nothing could be written (section
// absent, folder missing, file read-only, I/O failure).
//  - key and value present: sets the key, creating the file and the section when missing.
//  - value absent: deletes the key (every occurrence in every section of that name).
//  - key absent: deletes the section (every section of that name) with all its lines.
bool WriteProfileString(const std::filesystem::path& file, OptText section, OptText key, OptText value);

// One key of a section and its value.
struct KeyValue {
  std::string key;
  std::string value;
};

// Sets every key of `values` in the section, in their order, as that many WriteProfileString calls
// would, but reads and rewrites the file once. All or nothing: when one key or value is refused,
// or the file cannot be written, returns false and the file is left as it was.
bool WriteProfileStrings(const std::filesystem::path& file, std::string_view section,
                         const std::vector<KeyValue>& values);

// One change of WriteProfileEdits, as WriteProfileString takes it: key and value present set the key,
// value absent deletes the key, key absent deletes the section.
struct Edit {
  std::string section;
  std::optional<std::string> key;
  std::optional<std::string> value;
};

// Applies the edits in their order, as that many WriteProfileString calls would, but reads and
// rewrites the file once. All or nothing, as WriteProfileStrings.
bool WriteProfileEdits(const std::filesystem::path& file, const std::vector<Edit>& edits);

// The keys of a section with their values, found by name as the engine compares names.
class SectionValues {
 public:
  SectionValues() = default;
  // A later entry whose name an earlier one has is kept but never found.
  explicit SectionValues(std::vector<KeyValue> entries);
  const std::vector<KeyValue>& Entries() const { return entries_; }
  const KeyValue* Find(std::string_view key) const;  // nullptr when there is no key of that name

 private:
  std::vector<KeyValue> entries_;
  std::unordered_map<std::string, size_t> index_;  // folded Windows-1252 name -> entry
};

// Every key of a section with its value, in file order, as ReadValue reads them one by one: the
// first section of the name, the first key of each name, values unquoted. A missing file or
// section gives no entries. Values are not cut to any buffer.
SectionValues ReadSection(const std::filesystem::path& file, std::string_view section);
// Each of `sections`, in that order, as ReadSection reads it, from one read of the file.
std::vector<SectionValues> ReadSections(const std::filesystem::path& file, const std::vector<std::string>& sections);

// Conveniences over the same rules.
std::optional<std::string> ReadValue(const std::filesystem::path& file, std::string_view section,
                                     std::string_view key);  // nullopt when section or key is missing
std::vector<std::string> SectionNames(const std::filesystem::path& file);
std::vector<std::string> KeyNames(const std::filesystem::path& file, std::string_view section);

}  // namespace qm::profile
