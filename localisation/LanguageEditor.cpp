#include "localisation/LanguageEditor.h"

#include <algorithm>
#include <optional>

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

bool IsBlank(std::string_view s) { return TrimSpaces(s).empty(); }

void AppendKeys(const std::string& file, std::vector<std::string>& keys) {
  const std::string list = GetIniValue(file, "General", std::nullopt, std::nullopt, false, true);
  size_t start = 0;
  while (start <= list.size() && !list.empty()) {
    const size_t end = std::min(list.find(';', start), list.size());
    std::string key = list.substr(start, end - start);
    const bool known = std::any_of(keys.begin(), keys.end(), [&](const std::string& k) { return EqualsNoCase(k, key); });
    if (!key.empty() && !known) keys.push_back(std::move(key));
    start = end + 1;
  }
}

// Reads the "General" texts of one language file; a blank or missing value is taken from the user's
// copy of the file, as the text lookup takes it. Whether that copy exists is asked once.
class TextReader {
 public:
  explicit TextReader(std::string file) : file_(std::move(file)) {
    if (const std::string userDir = GetUserLanguageDir(); !userDir.empty()) {
      const std::string copy = userDir + GetFileName(file_);
      if (!EqualsNoCase(copy, file_) && IsFileExists(copy, kExistsFile)) copy_ = copy;
    }
  }
  std::string Value(const std::string& key) const {
    if (copy_.empty()) return GetIniValue(file_, "General", key, std::nullopt);
    return ReadLanguageValue(file_, "General", key);
  }

 private:
  std::string file_;
  std::string copy_;
};

// A value no INI line can hold: tells a missing key from an empty one.
const std::string kMissing(1, '\x01');

}  // namespace

LanguageDisplaySettings ReadLanguageDisplaySettings(const std::string& file, const std::string& defaultFont) {
  LanguageDisplaySettings s;
  s.font = ReadLanguageValue(file, "Language", "font", defaultFont);
  s.bold = Val(ReadLanguageValue(file, "Language", "bold", std::string("0"))) == 1;
  const double size = Val(ReadLanguageValue(file, "Language", "fontsize", std::string("8")));
  if (size > 0) s.size = size;
  return s;
}

std::vector<std::string> ReadLanguageKeyList(const std::string& fallback) {
  std::string file = GetAppMnemonicFile();
  if (!IsFileExists(file, kExistsFile)) file = fallback;
  std::vector<std::string> keys;
  AppendKeys(file, keys);
  // New texts of a run whose language folder was not writable were keyed in the user's copy.
  if (const std::string userDir = GetUserLanguageDir(); !userDir.empty()) {
    const std::string copy = userDir + GetFileName(GetAppMnemonicFile());
    if (!EqualsNoCase(copy, file) && IsFileExists(copy, kExistsFile)) AppendKeys(copy, keys);
  }
  return keys;
}

std::string ReadLanguageText(const std::string& file, const std::string& key) {
  const std::string value = ReadLanguageValue(file, "General", key);
  return IsBlank(value) ? std::string() : DecodeLanguageText(value);
}

std::vector<std::string> ReadLanguageTexts(const std::string& file, const std::vector<std::string>& keys) {
  const TextReader reader(file);
  std::vector<std::string> texts;
  texts.reserve(keys.size());
  for (const std::string& key : keys) {
    const std::string value = reader.Value(key);
    texts.push_back(IsBlank(value) ? std::string() : DecodeLanguageText(value));
  }
  return texts;
}

std::vector<LanguageRow> ReadLanguageRows(const std::string& sourceFile, const std::string& targetFile) {
  std::vector<LanguageRow> rows;
  const TextReader source(sourceFile);
  std::optional<TextReader> target;
  if (!targetFile.empty()) target.emplace(targetFile);
  for (const std::string& key : ReadLanguageKeyList(sourceFile)) {
    const std::string value = source.Value(key);
    if (IsBlank(value)) continue;
    LanguageRow row{key, DecodeLanguageText(value), {}};
    if (target) {
      const std::string stored = target->Value(key);
      if (!IsBlank(stored)) row.target = DecodeLanguageText(stored);
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

void CheckNewLanguageName(const std::string& name, const std::vector<std::string>& targets) {
  const std::string_view trimmed = TrimSpaces(name);
  const bool exists = EqualsNoCase(trimmed, GetMnemonicName()) ||
                      std::any_of(targets.begin(), targets.end(), [&](const std::string& t) { return EqualsNoCase(t, trimmed); });
  if (exists) throw OwnError("", kMsgLanguageExists);
}

std::string LanguageTargetFile(const std::string& name) {
  const std::string trimmed(TrimSpaces(name));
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
  if (probe.empty() || GetIniValue(file, section, "WritePermissionTest", std::nullopt) != probe) {
    throw OwnError("", kMsgLanguagePermissionDenied, {file});
  }
  WriteIniValue(file, section, std::nullopt, std::nullopt);
}

void WriteLanguageFile(const std::string& file, const std::string& font, const std::vector<LanguageRow>& rows) {
  auto write = [&](std::string_view section, std::string_view key, std::string_view value) {
    if (WriteIniValue(file, section, key, value) == 0) throw OwnError("", kMsgLanguagePermissionDenied, {file});
  };
  write("Language", "Font", font);
  for (const LanguageRow& row : rows) {
    if (row.key.empty()) continue;
    const std::string stored = EncodeLanguageText(row.target);
    // Every write rewrites the whole file: a key that already holds the text is left as it is.
    if (GetIniValue(file, "General", row.key, kMissing) == TrimSpaces(stored)) continue;
    write("General", row.key, stored);
  }
}

}  // namespace qm
