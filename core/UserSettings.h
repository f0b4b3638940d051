#pragma once
#include <string>

// The per-user settings of the program: text values in the registry of this computer under
// HKEY_CURRENT_USER "Software\Brelwick\<application>\<section>", one value per key.
namespace qm {

// The application name the program's settings are filed under: the executable's name.
inline constexpr const char* kSettingsAppName = "Quellmark";
// The key the settings lie under, as messages name it.
inline constexpr const char* kSettingsKeyPrefix = "HKEY_CURRENT_USER\\Software\\Brelwick\\";

// The stored text; a REG_DWORD value reads as its decimal text. The default when the key or value
// is missing, of another type, or the registry cannot be read. Never raises.
std::string GetSetting(const std::string& appName, const std::string& section, const std::string& key,
                       const std::string& defaultValue = "");
// Stores the value as text (REG_SZ), creating the key when missing. False on any failure; never
// raises.
bool SaveSetting(const std::string& appName, const std::string& section, const std::string& key,
                 const std::string& value);

}  // namespace qm
