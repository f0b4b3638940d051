/*
 * Reads, checks and writes the language editor's data as plain rows, without touching a window.
 * ReadLanguageRows takes the keys from the master list and pairs each source text with its target
 * text; WriteLanguageFile takes rows back and stores only changed texts. Texts are decoded on
 * reading and encoded on writing, so rows hold readable text. Values are read with the user's copy
 * as a fallback, whereas the write test and the writing address only the given file.
 */
#include "localisation/LanguageEditor.h"

#include <algorithm>
#include <optional>
#include <unordered_set>

#include "core/FileOperationModule.h"
#include "core/FileOperations.h"
#include "core/INIFileModule.h"
#include "localisation/LanguageModule.h"
#include "localisation/frmInputBox.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Number.h"
#include "platform/runtime/Pump.h"
#include "platform/runtime/Text.h"

namespace qm {

namespace {

// Appends the keys of section "General" that `known` (the upper case of the keys so far) lacks.
void AppendKeys(const std::string& file, std::vector<std::string>& keys, std::unordered_set<std::string>& known) {
  // Asked without a key, the INI layer returns the section's keys joined by ";".
  const std::string list = GetIniValue(file, "General", std::nullopt, std::nullopt, false, true);
  size_t start = 0;
  while (start <= list.size() && !list.empty()) {
    // When no ";" is left, min turns npos into the end of the list, start then moves past it and
    // the loop stops. "a;;b" yields "a" and "b".
    const size_t end = std::min(list.find(';', start), list.size());
    std::string key = list.substr(start, end - start);
    // The set holds upper-case forms, so the first spelling met is the one kept.
    if (!key.empty() && known.insert(UCase(key)).second) keys.push_back(std::move(key));
    start = end + 1;
  }
}

}  // namespace

LanguageDisplaySettings ReadLanguageDisplaySettings(const std::string& file, const std::string& defaultFont) {
  LanguageDisplaySettings s;
  const auto values = ReadLanguageValues(file, "Language", {"font", "bold", "fontsize"});
  // Defaults replace missing keys only; a "font" entry that exists but is blank gives an empty
  // name.
  s.font = values[0].value_or(defaultFont);
  s.bold = Val(values[1].value_or("0")) == 1;
  const double size = Val(values[2].value_or("8"));
  if (size > 0) s.size = size;
  return s;
}

std::vector<std::string> ReadLanguageKeyList(const std::string& fallback) {
  std::string file = GetAppMnemonicFile();
  if (!IsFileExists(file, kExistsFile)) file = fallback;
  std::vector<std::string> keys;
  std::unordered_set<std::string> known;
  AppendKeys(file, keys, known);
  // New texts of a run whose language folder was not writable were keyed in the user's copy.
  if (const std::string userDir = GetUserLanguageDir(); !userDir.empty()) {
    const std::string copy = userDir + GetFileName(GetAppMnemonicFile());
    // The comparison keeps a fallback that is itself the user's copy from being read twice.
    if (!EqualsNoCase(copy, file) && IsFileExists(copy, kExistsFile)) AppendKeys(copy, keys, known);
  }
  return keys;
}

std::string ReadLanguageText(const std::string& file, const std::string& key) {
  return ReadLanguageTexts(file, {key}).front();
}

std::vector<std::string> ReadLanguageTexts(const std::string& file, const std::vector<std::string>& keys) {
  std::vector<std::string> texts;
  texts.reserve(keys.size());
  for (const std::optional<std::string>& value : ReadLanguageValues(file, "General", keys)) {
    // Every key gets an entry, blank or not, because ReadLanguageRows pairs keys and texts by
    // index.
    texts.push_back(!value || IsBlank(*value) ? std::string() : DecodeLanguageText(*value));
  }
  return texts;
}

std::vector<LanguageRow> ReadLanguageRows(const std::string& sourceFile, const std::string& targetFile) {
  const std::vector<std::string> keys = ReadLanguageKeyList(sourceFile);
  const std::vector<std::optional<std::string>> sources = ReadLanguageValues(sourceFile, "General", keys);
  std::vector<std::string> targets;
  if (!targetFile.empty()) targets = ReadLanguageTexts(targetFile, keys);
  std::vector<LanguageRow> rows;
  for (size_t i = 0; i < keys.size(); ++i) {
    // Only the row is dropped; i still counts the key, so keys, sources and targets stay aligned.
    if (!sources[i] || IsBlank(*sources[i])) continue;
    rows.push_back({keys[i], DecodeLanguageText(*sources[i]), targets.empty() ? std::string() : targets[i]});
  }
  return rows;
}

void CheckNewLanguageName(const std::string& name, const std::vector<std::string>& targets) {
  const std::string_view trimmed = TrimSpaces(name);
  // "Mnemonic" is taken too, since its file is the master key list.
  const bool exists =
      EqualsNoCase(trimmed, GetMnemonicName()) ||
      std::any_of(targets.begin(), targets.end(), [&](const std::string& t) { return EqualsNoCase(t, trimmed); });
  if (exists) throw OwnError("", kMsgLanguageExists);
}

std::string LanguageTargetFile(const std::string& name) {
  const std::string trimmed(TrimSpaces(name));
  // Tested after trimming: " " is refused here, while " German " leads to "German.ini".
  if (trimmed.empty()) throw OwnError("", kMsgEmptyValue);
  // The name becomes a file name in the language folder and must not lead out of it.
  std::string forbidden;
  if (HasSpecialChars(trimmed, forbidden, true)) throw OwnError("", kMsgNameSpecialChars, {forbidden});
  return GetLanguageDir() + trimmed + ".ini";
}

void CheckLanguageFileWritable(const std::string& file) {
  const std::string section(kAppTitle);
  const std::string probe = GetTempNameA();
  WriteIniValue(file, section, "WritePermissionTest", probe);
  Pump();
  // What is read back decides, not the result of the write. An empty probe would prove nothing and
  // counts as a failure.
  if (probe.empty() || GetIniValue(file, section, "WritePermissionTest", std::nullopt) != probe) {
    throw OwnError("", kMsgLanguagePermissionDenied, {file});
  }
  // This removes the whole section, so nothing else may be kept under the application title in a
  // language file.
  WriteIniValue(file, section, std::nullopt, std::nullopt);
}

void WriteLanguageFile(const std::string& file, const std::string& font, const std::vector<LanguageRow>& rows) {
  auto write = [&](std::string_view section, const std::vector<profile::KeyValue>& values) {
    if (WriteIniValues(file, section, values) == 0) throw OwnError("", kMsgLanguagePermissionDenied, {file});
  };
  // The font goes first, so a file that refuses it raises before any text is written.
  write("Language", {{"Font", font}});
  // Only texts that differ from the file's are written, so saving an unchanged grid leaves the file
  // as it is. A later row of a key replaces an earlier one, as it would when written one by one.
  const profile::SectionValues current = GetIniSection(file, "General");
  std::vector<bool> decided(current.Entries().size(), false);
  std::vector<profile::KeyValue> changes;
  // Going backwards lets the last row of a key decide. With "B" in the file and rows "A" then "B"
  // for one key, "B" matches and sets the mark, and "A" is passed over instead of being written.
  for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
    if (row->key.empty()) continue;
    std::string stored = EncodeLanguageText(row->target);
    if (const profile::KeyValue* kv = current.Find(row->key)) {
      // Find returns a pointer into Entries(), so its distance from the start is the entry's index
      // in decided.
      const size_t at = static_cast<size_t>(kv - current.Entries().data());
      if (decided[at]) continue;
      decided[at] = true;
      // Comparing with the trimmed text keeps outer blanks alone from counting as a change.
      if (kv->value == TrimSpaces(stored)) continue;
    }
    changes.push_back({row->key, std::move(stored)});
  }
  // Keys new to the file have no mark and can occur twice; reversing restores row order, so the
  // later row again comes last.
  std::reverse(changes.begin(), changes.end());
  if (!changes.empty()) write("General", changes);
}

}  // namespace qm
