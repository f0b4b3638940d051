#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::ui {
class UiObject;
}

// Language files and the text lookup. Every English text of the user interface is keyed by its MD5
// digest (CMD5) in one INI file per language ("<Language folder>\<name>.ini", section "General");
// texts met for the first time are added to the master key file (Mnemonic.ini) and to the current
// language file, so the language editor can translate them.
//
// The language folder lies beside the program ("<program folder>\Language\"). When that folder is not
// writable (an installed program), new texts go to the same file names in the user's configuration
// folder ("<GetConfigDir>Language\"); every read looks in the language folder first and then there.
namespace qm {

// Tests: the state of a new run, with the language files beside programFolder instead of beside the
// running program ("" for the running program).
void ResetLocalisationForTests(const std::string& programFolder);

void EnableTranslation();
bool IsTranslationActive();

// Host-suite detection: the suite's settings file and language folder, when the program runs inside it.
void SetOmnixInfo();
// Chooses the language of the run from the settings file (section/key "Language", default "English");
// creates the language folder and English.ini when missing. Raises error 1 when no English.ini can be
// made.
void InitLanguage(const std::string& settingsIni);
// Sets the current language and reads its font; never raises.
void SetLanguage(const std::string& name);

std::string GetLanguageDir();      // with a trailing "\"
std::string GetLanguageFile();     // GetLanguageDir() + GetCurrentLanguage() + ".ini"
std::string GetMnemonicFile();     // GetLanguageDir() + "Mnemonic.ini"
std::string GetAppMnemonicFile();  // program folder + "\Language\Mnemonic.ini"
std::string GetMnemonicName();     // "Mnemonic"
std::string GetCurrentLanguage();  // "Mnemonic" while no language is set
std::string GetLanguageFont();
std::string GetLanguageSettingsIni();
std::string GetSelectedLanguageItem();
void SetSelectedLanguageItem(const std::string& key);

// The per-user copy of the language folder: "<configuration folder>Language\"; "" when the
// configuration folder cannot be had.
std::string GetUserLanguageDir();
// False when the language folder cannot take new files or keys (no owner write bit on the folder,
// or the folder is missing and cannot be created).
bool IsLanguageDirWritable();
// Reads a value of a language file (a path inside the language folder, as GetLanguageFile gives it);
// a missing or blank value is read from the user's copy of the same file. defaultValue is given when
// the key is in neither file.
std::string ReadLanguageValue(const std::string& file, const std::string& section, const std::string& key,
                              const std::optional<std::string>& defaultValue = std::nullopt);
// The values of many keys of one section of a language file, each as ReadLanguageValue reads it,
// nullopt where ReadLanguageValue would give its default. The file and its user copy are read once.
std::vector<std::optional<std::string>> ReadLanguageValues(const std::string& file, const std::string& section,
                                                           const std::vector<std::string>& keys);
// Writes a value of a language file: into the language folder when it is writable and the file takes
// it, else into the user's copy. Returns false when neither could be written.
bool WriteLanguageValue(const std::string& file, const std::string& section, const std::string& key,
                        const std::string& value);

// True when the text contains a letter A-Z or a-z.
bool IsTranslatable(std::string_view text);
// True when a UTF-16 code unit of the text is 0x100 or above.
bool HasWideCharacters(std::string_view text);
// Stored form of a language-file value: the text unchanged, or "~~~" + the hex of its UTF-16LE
// bytes (trailing "00" pairs dropped) for texts Windows-1252 cannot hold. Texts with a line break
// or NUL are stored encoded as well, since an INI line cannot hold them, and so are texts that
// start with "~~~".
std::string EncodeLanguageText(std::string_view text);
// The text of a stored value; a value that is not valid "~~~" hex is returned unchanged.
std::string DecodeLanguageText(std::string_view stored);

// The translation of an English text into the current language (the text itself while none is
// known). Never raises.
std::string TranslateText(const std::string& text);
// The same for a control: its English text is kept in its Tag from the first translation on; the
// control gets the translation and the language font. The text argument is not used.
std::string TranslateText(ui::UiObject* control, const std::string& text);

}  // namespace qm
