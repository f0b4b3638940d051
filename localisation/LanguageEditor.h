#pragma once
#include <string>
#include <vector>

// The work of the language editor, without its window: reading the rows of a source and a target
// language file, checking new names and target files, and writing a target file.
namespace qm {

inline constexpr std::string_view kMsgLanguageExists = "The inputed language exists";
inline constexpr std::string_view kMsgLanguageCheckingFile = "Checking to language file '%0%'...";
inline constexpr std::string_view kMsgLanguagePermissionDenied =
    "Writing to language file '%0%' failed: permission denied";

// Display settings of section "Language" of a language file.
struct LanguageDisplaySettings {
  std::string font;   // "font", default the caller's
  bool bold = false;  // "bold" numerically exactly 1
  double size = 8;    // "fontsize", default 8
};
LanguageDisplaySettings ReadLanguageDisplaySettings(const std::string& file, const std::string& defaultFont);

// One row of the editor: the key and the decoded texts of the source and the target.
struct LanguageRow {
  std::string key;
  std::string source;
  std::string target;
};

// The keys of the master key list, in file order: the program folder's Mnemonic.ini
// (GetAppMnemonicFile), else `fallback` when that file does not exist; keys only the user's copy
// holds follow.
std::vector<std::string> ReadLanguageKeyList(const std::string& fallback);
// A key's decoded text in a language file, "" when the key is missing or blank.
std::string ReadLanguageText(const std::string& file, const std::string& key);
// The decoded texts of the keys in a language file ("" for a missing or blank key), in key order.
std::vector<std::string> ReadLanguageTexts(const std::string& file, const std::vector<std::string>& keys);
// One row per key of the key list whose value in sourceFile is not blank, the target text read
// from targetFile when it is not empty.
std::vector<LanguageRow> ReadLanguageRows(const std::string& sourceFile, const std::string& targetFile);

// Raises error 1 kMsgLanguageExists when the name, trimmed, is one of targets or "Mnemonic" (case
// ignored).
void CheckNewLanguageName(const std::string& name, const std::vector<std::string>& targets);

// The language file of a target name: language folder + trimmed name + ".ini". A name that could
// leave the folder (any character HasSpecialChars refuses, blanks allowed) or is blank is refused
// with the input box's messages.
std::string LanguageTargetFile(const std::string& name);

// The write test: writes a random value as "WritePermissionTest" into the section named after the
// application title, reads it back and removes the section. Raises kMsgLanguagePermissionDenied with
// the file when the value does not come back (the file's read-only attribute included); the file
// is then left unchanged.
void CheckLanguageFileWritable(const std::string& file);

// Writes "Font" of section "Language" and, for every row with a key, its target text (encoded) into
// section "General". Raises what the INI layer raises, and error 1 kMsgLanguagePermissionDenied
// when a value is refused.
void WriteLanguageFile(const std::string& file, const std::string& font, const std::vector<LanguageRow>& rows);

}  // namespace qm
