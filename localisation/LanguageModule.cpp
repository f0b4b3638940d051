/*
 * Keeps the run's language settings, locates the language files and turns English texts into the
 * current language. SetOmnixInfo can redirect the language folder and the settings file, so it has
 * to run before InitLanguage to take effect there; InitLanguage picks a language and hands it to
 * SetLanguage. TranslateText then finds a text by its digest in the current language file and adds
 * unknown texts to that file and to the master key file. Values come from the language folder
 * first, then from a copy in the user's folder, which also takes writes the first refuses.
 */
#include "localisation/LanguageModule.h"

#include <QString>

#include <optional>

#include "core/AppState.h"
#include "core/FileOperationModule.h"
#include "core/FileOperations.h"
#include "core/Folders.h"
#include "core/INIFileModule.h"
#include "core/LOGModule.h"
#include "core/Options.h"
#include "core/RegistryModule.h"
#include "localisation/CMD5.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Text.h"
#include "platform/ui/Control.h"

namespace qm {

namespace {

struct LocalisationState {
  bool TranslationActive = false;
  // Set by SetOmnixInfo when the parent folder holds both suite files; SuiteConfigFile then
  // replaces LanguageSettingsIni unless it is empty.
  bool SuiteMode = false;
  std::string SuiteConfigFile;
  // Ends with a "\" like the default folder, because file names are appended directly.
  std::string LanguageDirOverride;
  std::string LanguageSettingsIni;
  // Blank means no language chosen; GetCurrentLanguage then answers "Mnemonic".
  std::string CurrentLanguage;
  std::string LanguageFont;
  std::string SelectedLanguageItem;
};

// A function-local static is built on the first call, so the state does not depend on the order in
// which other globals are initialised.
LocalisationState& State() {
  static LocalisationState state;
  return state;
}

constexpr std::string_view kMnemonic = "Mnemonic";
constexpr std::string_view kDefaultFont = "MS Sans Serif";
constexpr std::string_view kEncodedPrefix = "~~~";
// A value no INI line can hold: tells a missing key from an empty one.
const std::string kMissing(1, '\x01');

// The folder of the program the language files lie beside, without a trailing "\".
std::string ProgramFolder() { return GetProgramFolder(); }

// The lookup runs between a failed file helper and the caller's reading of its stored error (a
// message box translates), so it leaves that record as it found it.
class KeepFileOpError {
 public:
  // Restoring in the destructor covers early returns and exceptions alike, and nested guards each
  // put back what they found.
  KeepFileOpError() : saved_(GetFileOpError()) {}
  ~KeepFileOpError() { SetFileOpError(saved_); }
  KeepFileOpError(const KeepFileOpError&) = delete;
  KeepFileOpError& operator=(const KeepFileOpError&) = delete;

 private:
  FileOpError saved_;
};

// The user's copy of a file of the language folder: the same name in GetUserLanguageDir().
std::string UserCopyOf(const std::string& file) {
  // Empty when there is no user folder or when the copy would be the file itself, so callers never
  // fall back to the file that has just failed them.
  const std::string dir = GetUserLanguageDir();
  if (dir.empty()) return {};
  const std::string copy = dir + GetFileName(file);
  return EqualsNoCase(copy, file) ? std::string() : copy;
}

bool LanguageFileExists(const std::string& file) {
  if (IsFileExists(file, 0)) return true;
  const std::string copy = UserCopyOf(file);
  return !copy.empty() && IsFileExists(copy, 0);
}

std::optional<std::string> Present(std::string value) {
  if (value == kMissing) return std::nullopt;
  return value;
}

// What a language file gives for a key, from its own value and the one of its user copy (nullopt:
// no such key): the first that is not blank, else "" when either has the key, else nullopt. The
// copy is asked only when needed.
template <class CopyValue>
std::optional<std::string> PickLanguageValue(std::optional<std::string> own, CopyValue&& copyValue) {
  if (own && !IsBlank(*own)) return own;
  // The callable runs only once the own value proved missing or blank, which spares
  // ReadLanguageValue a look at the second file. An own "" with "Hallo" in the copy gives "Hallo".
  std::optional<std::string> copied = copyValue();
  if (copied && !IsBlank(*copied)) return copied;
  if (own || copied) return std::string();
  return std::nullopt;
}

// Language names become file names; a name that could leave the language folder is not one.
bool IsPlainLanguageName(std::string_view name) { return name.find_first_of("\\/:") == std::string_view::npos; }

}  // namespace

void ResetLocalisationForTests(const std::string& programFolder) {
  State() = LocalisationState{};
  SetProgramFolder(programFolder);
}

void EnableTranslation() { State().TranslationActive = true; }
bool IsTranslationActive() { return State().TranslationActive; }

void SetOmnixInfo() {
  try {
    auto& st = State();
    const std::string suite = GetFileFolder(ProgramFolder());
    if (IsFileExists(suite + "Qora.ini", 0) && IsFileExists(suite + "Qora.exe", 0)) {
      st.SuiteMode = true;
      const RegValue v = GetRegValue(HKEY_CURRENT_USER, "Software\\Varizevero\\PD_QORA", "ConfigFile", "", true);
      const auto* text = std::get_if<std::string>(&v);
      // A registry value that is not text leaves the path empty, and GetLanguageSettingsIni then
      // stays with the file given to InitLanguage.
      st.SuiteConfigFile = text ? *text : std::string();
      if (IsFileExists(suite + "Language\\", 1)) st.LanguageDirOverride = suite + "Language\\";
    }
  }
  QM_RETHROW("SetOmnixInfo")
}

void InitLanguage(const std::string& settingsIni) {
  try {
    WriteLOG("Setting language...");
    // Stored before the read below, because GetLanguageSettingsIni may return it.
    State().LanguageSettingsIni = settingsIni;
    std::string name = GetIniValue(GetLanguageSettingsIni(), "Language", "Language", "English");
    const std::string dir = GetLanguageDir();
    if (!IsFileExists(dir, 1)) CreateFolderA(dir);
    // The name comes from an editable file, so one with "\", "/" or ":" is treated like a language
    // without a file and English is used.
    if (!IsPlainLanguageName(name) || !LanguageFileExists(dir + name + ".ini")) {
      const std::string english = dir + "English.ini";
      if (!LanguageFileExists(english)) {
        WriteLOG(dir + "English.ini not found. A new one will be created.");
        // Writing one value creates the file, in the user's copy if the language folder refuses
        // it. The check after it accepts either place.
        WriteLanguageValue(english, "Language", "Font", "Tahoma");
      }
      if (!LanguageFileExists(english)) {
        throw OwnError("", "Language definition file '%0%' not found", {english});
      }
      // Only this run falls back to English; the name in the settings file stays as it was.
      name = "English";
    }
    SetLanguage(name);
    WriteLOG("Language: '" + name + "'");
  }
  QM_RETHROW("InitLanguage")
}

void SetLanguage(const std::string& name) {
  auto& st = State();
  // Set before the font is read, because GetLanguageFile builds its path from it.
  st.CurrentLanguage = name;
  KeepFileOpError keep;
  try {
    // The default font applies only when no "Font" key exists; a blank one gives "", and users of
    // the font then leave fonts unchanged. If reading raises, the previous font stays.
    st.LanguageFont = ReadLanguageValue(GetLanguageFile(), "Language", "Font", std::string(kDefaultFont));
  } catch (...) {}
}

std::string GetLanguageDir() {
  const auto& st = State();
  if (!st.LanguageDirOverride.empty()) return st.LanguageDirOverride;
  return ProgramFolder() + "\\Language\\";
}

std::string GetLanguageFile() { return GetLanguageDir() + GetCurrentLanguage() + ".ini"; }
std::string GetMnemonicFile() { return GetLanguageDir() + std::string(kMnemonic) + ".ini"; }
// Always beside the program, whereas GetMnemonicFile follows the suite's language folder when one
// is set.
std::string GetAppMnemonicFile() { return ProgramFolder() + "\\Language\\Mnemonic.ini"; }
std::string GetMnemonicName() { return std::string(kMnemonic); }

std::string GetCurrentLanguage() {
  const auto& st = State();
  return IsBlank(st.CurrentLanguage) ? std::string(kMnemonic) : st.CurrentLanguage;
}

std::string GetLanguageFont() { return State().LanguageFont; }

std::string GetLanguageSettingsIni() {
  const auto& st = State();
  return st.SuiteMode && !st.SuiteConfigFile.empty() ? st.SuiteConfigFile : st.LanguageSettingsIni;
}

std::string GetSelectedLanguageItem() { return State().SelectedLanguageItem; }
void SetSelectedLanguageItem(const std::string& key) { State().SelectedLanguageItem = key; }

std::string GetUserLanguageDir() {
  try {
    // If no configuration folder can be had the result is empty, which callers take as "no user
    // copy".
    return GetConfigDir() + "Language\\";
  } catch (...) {
    return {};
  }
}

bool IsLanguageDirWritable() {
  KeepFileOpError keep;
  const std::string dir = GetLanguageDir();
  // The question has a side effect: a missing language folder is created before it is tested.
  if (!IsFileExists(dir, 1) && !CreateFolderA(dir)) return false;
  return IsFolderWritable(dir);
}

std::string ReadLanguageValue(const std::string& file, const std::string& section, const std::string& key,
                              const std::optional<std::string>& defaultValue) {
  KeepFileOpError keep;
  const std::optional<std::string> value =
      PickLanguageValue(Present(GetIniValue(file, section, key, kMissing)), [&]() -> std::optional<std::string> {
        const std::string copy = UserCopyOf(file);
        if (copy.empty() || !IsFileExists(copy, 0)) return std::nullopt;
        return Present(GetIniValue(copy, section, key, kMissing));
      });
  // The default stands in for a key absent from both files; a key that is blank gives "".
  return value ? *value : defaultValue.value_or(std::string());
}

std::vector<std::optional<std::string>> ReadLanguageValues(const std::string& file, const std::string& section,
                                                           const std::vector<std::string>& keys) {
  KeepFileOpError keep;
  // Each file's section is read once for all keys instead of once per key, and the result has one
  // entry per key in the same order.
  const profile::SectionValues own = GetIniSection(file, section);
  profile::SectionValues copied;
  if (const std::string copy = UserCopyOf(file); !copy.empty() && IsFileExists(copy, 0)) {
    copied = GetIniSection(copy, section);
  }
  auto valueIn = [](const profile::SectionValues& values, const std::string& key) -> std::optional<std::string> {
    const profile::KeyValue* kv = values.Find(key);
    if (!kv) return std::nullopt;
    return kv->value;
  };
  std::vector<std::optional<std::string>> result;
  result.reserve(keys.size());
  for (const std::string& key : keys) {
    result.push_back(PickLanguageValue(valueIn(own, key), [&] { return valueIn(copied, key); }));
  }
  return result;
}

bool WriteLanguageValue(const std::string& file, const std::string& section, const std::string& key,
                        const std::string& value) {
  KeepFileOpError keep;
  // A value that lands in the language folder needs no copy, since reading prefers that folder. A
  // refused write goes on to the user's copy, and false means neither took it.
  if (IsLanguageDirWritable() && WriteIniValue(file, section, key, value) != 0) return true;
  const std::string copy = UserCopyOf(file);
  if (copy.empty()) return false;
  const std::string dir = GetFileFolder(copy);
  if (!IsFileExists(dir, 1) && !CreateFolderA(dir)) return false;
  return WriteIniValue(copy, section, key, value) != 0;
}

// Only ASCII letters count, so "12:30", "..." or a purely Cyrillic text comes back untranslated
// and is never recorded.
bool IsTranslatable(std::string_view text) {
  for (char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
  }
  return false;
}

bool HasWideCharacters(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    // NextCodePoint moves pos forward. U+00E9 stays below the limit, U+20AC lies above it.
    if (NextCodePoint(text, pos) >= 0x100) return true;
  }
  return false;
}

std::string EncodeLanguageText(std::string_view text) {
  // Plain whenever the file's Windows-1252 holds the text and an INI line can carry it; a text
  // that starts like an encoded one is encoded too, so it reads back as it was.
  const bool lineBreak = text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
  bool lossy = false;
  Utf8ToCp1252(text, &lossy);
  if (!lossy && !lineBreak && !text.starts_with(kEncodedPrefix)) return std::string(text);
  static const char kHex[] = "0123456789ABCDEF";
  const QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  std::string out(kEncodedPrefix);
  // Each UTF-16 unit becomes four hex digits, low byte first: U+0416 gives "~~~1604". A character
  // beyond U+FFFF takes two units, so U+1F600 gives "~~~3DD800DE".
  for (const QChar ch : s) {
    const char16_t unit = ch.unicode();
    for (const unsigned byte : {unit & 0xFFu, unsigned(unit) >> 8}) {
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
  while (out.size() >= kEncodedPrefix.size() + 2 && out.ends_with("00")) out.resize(out.size() - 2);
  // Zero bytes at the end have been cut, so a final "A" is stored as "41" instead of "4100".
  // DecodeLanguageText supplies the missing high byte; NUL characters at the very end of a text
  // are lost.
  return out;
}

std::string DecodeLanguageText(std::string_view stored) {
  if (!stored.starts_with(kEncodedPrefix)) return std::string(stored);
  const std::string_view hex = stored.substr(kEncodedPrefix.size());
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::u16string units;
  int low = -1;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    const int hi = digit(hex[i]), lo = digit(hex[i + 1]);
    // One character that is not a hex digit makes the whole value count as plain text, returned
    // with its prefix.
    if (hi < 0 || lo < 0) return std::string(stored);
    const int byte = hi * 16 + lo;
    if (low < 0) {
      low = byte;
    } else {
      // The first byte of a pair is the low one: "1604" gives 0x16 | 0x04 << 8 = 0x0416.
      units += static_cast<char16_t>(low | (byte << 8));
      low = -1;
    }
  }
  // A single byte left over is a last unit whose zero high byte was cut, so "41" gives "A".
  if (low >= 0) units += static_cast<char16_t>(low);
  return QString::fromStdU16String(units).toStdString();
}

namespace {

// The translation of source; new texts are added to the master key file and the language file.
std::string LookUp(const std::string& text) {
  KeepFileOpError keep;
  std::string key;
  try {
    // The digest of the exact English text is the key, so changing even one character of a source
    // text makes it a new entry without its old translation.
    key = CMD5().DigestStrToHexStr(text, false);
  } catch (...) {
    return text;
  }
  try {
    // English texts are written as they stand; only what an INI line cannot hold is encoded.
    const std::string stored = EncodeLanguageText(text);
    const std::string mnemonic = GetMnemonicFile();
    // The master file collects each text met, whichever language is current, and
    // ReadLanguageKeyList builds the editor's rows from such a list.
    if (IsBlank(ReadLanguageValue(mnemonic, "General", key))) {
      WriteLanguageValue(mnemonic, "General", key, stored);
    }
    const std::string file = GetLanguageFile();
    const std::string value = ReadLanguageValue(file, "General", key);
    // A blank value counts as untranslated: the English text is written in its place and returned.
    // When the current file is the master file itself, the second write is left out.
    if (IsBlank(value)) {
      if (!EqualsNoCase(file, mnemonic)) WriteLanguageValue(file, "General", key, stored);
      return text;
    }
    return DecodeLanguageText(value);
  } catch (...) {
    // Translation must not stop the caller, so any failure shows the English text.
    return text;
  }
}

}  // namespace

std::string TranslateText(const std::string& text) {
  if (!IsTranslatable(text)) return text;
  return LookUp(text);
}

std::string TranslateText(ui::UiObject* control, const std::string& text) {
  if (!control) return TranslateText(text);  // with a control its Tag is the text
  const std::string type = control->TypeName();
  const bool isTextBox = type == "UniText" || type == "TextBox";
  std::string current;
  if (isTextBox) {
    current = control->Text();
  } else if (type == "UniToolbar") {
    current = control->ToolTipText();
  } else if (type == "UniToolbox2.Button") {
    current = control->Caption();
    // A button without a caption is translated by its tooltip, which is also where the result goes
    // below.
    if (current.empty()) current = control->ToolTipText();
  } else {
    current = control->Caption();
  }
  // The first call saves the English text before it is replaced. Later calls read the Tag, so a
  // switch from German to French still looks up the English text; code that changes a caption must
  // change the Tag too, or the next translation brings the old text back.
  if (IsBlank(control->Tag())) control->SetTag(current);
  const std::string source = control->Tag();
  // The font is set before the test below, so controls showing only digits or symbols get it as
  // well.
  if (const std::string font = GetLanguageFont(); !IsBlank(font)) control->SetFontName(font);
  if (!IsTranslatable(source)) return source;

  const std::string result = LookUp(source);
  if (isTextBox) {
    if (control->Text() != result) control->SetText(result);
  } else if (!control->Caption().empty()) {
    // Setting only on a difference spares controls that already show the result.
    if (control->Caption() != result) {
      std::string caption = result;
      // "&" marks an access key in a caption, which a title does not need; the returned text still
      // contains it.
      if (type == "UniCaption") std::erase(caption, '&');
      control->SetCaption(caption);
    }
  } else if (control->ToolTipText() != result) {
    // Reached only when the caption is empty, so the tooltip of a control that has a caption is
    // not changed.
    control->SetToolTipText(result);
  }
  return result;
}

}  // namespace qm
