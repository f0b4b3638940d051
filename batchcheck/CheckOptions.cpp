/*
 * Reads, checks and stores the settings of the check options dialog. The values live in several
 * stores: the chosen options file, the configuration file that remembers which options file is in
 * use, and the application's own settings. Reading replaces unusable counts by defaults, while the
 * input check refuses them with a message. CheckCheckOptionsInput is meant to run before
 * WriteCheckOptions, which tests no ranges itself and writes the stores one after the other.
 */
#include "batchcheck/CheckOptions.h"

#include <initializer_list>
#include <string_view>

#include "core/AppState.h"
#include "core/FileOperations.h"
#include "core/INIFileModule.h"
#include "core/Options.h"
#include "core/UserSettings.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Number.h"
#include "platform/runtime/Text.h"

namespace qm {

namespace {

constexpr const char* kWriteDenied = "File '%0%': write permission denied";

// Lets the checks read as a list of conditions: the first false one leaves by exception, so later
// checks may rely on earlier ones.
void Check(bool ok, const char* text, std::initializer_list<std::string_view> args = {}) {
  if (!ok) throw OwnError("", text, args);
}

[[noreturn]] void WriteDenied(const std::string& file) { throw OwnError("", kWriteDenied, {file}); }

// A whole number as the dialog takes it: numeric, without a decimal or group separator.
bool IsWholeNumberText(const std::string& text) {
  return IsNumeric(text) && text.find(',') == std::string::npos && text.find('.') == std::string::npos;
}

// Only the form of the number is tested here, not its range: a stored 5000 is shown as it stands
// and is refused by CheckCount when the user presses OK.
std::string StoredCount(const std::string& file, const char* key, const char* fallback) {
  const std::string value = GetIniValue(file, "Check", key, std::nullopt);
  return IsWholeNumberText(value) ? value : fallback;
}

void CheckCount(std::string& text, const char* wrongText, const char* rangeText) {
  text = std::string(TrimSpaces(text));
  Check(IsWholeNumberText(text), wrongText, {text});
  // Reached only by text that passed the number test. Both ends are valid: 0 and 999 pass, 1000
  // does not.
  const double value = Val(text);
  Check(value >= 0 && value <= 999, rangeText, {text});
}

std::string BoolText(bool on) { return on ? "1" : "0"; }

}  // namespace

int IntCheckerModeOf(const std::string& stored) { return stored == "2" ? 2 : 1; }

int ReadIntCheckerMode(const std::string& optionsFile) {
  // The project number is part of the section name, so each project keeps its own mode, while the
  // two counts in plain "Check" hold for all projects.
  return IntCheckerModeOf(GetIniValue(optionsFile, "Check" + GetCurrentProjectNo(), "IntCheckerMode", "1"));
}

CheckOptionsValues ReadCheckOptions(const std::string& optionsFile) {
  try {
    CheckOptionsValues v;
    v.maxJobsCount = StoredCount(optionsFile, "MaxJobsCount", "0");
    v.jobTimeOut = StoredCount(optionsFile, "JobTimeOut", "20");
    v.intCheckerMode = ReadIntCheckerMode(optionsFile);
    v.autoLoad = GetAutoLoad();
    // Only a stored "0" turns the tips off, so they show when nothing has been stored yet.
    v.showTipsAtStartup = GetSetting(kSettingsAppName, "Options", "ShowTipsAtStartup", "") != "0";
    return v;
  }
  QM_RETHROW("LoadSettings")
}

void CheckCheckOptionsInput(CheckOptionsInput& in) {
  // The configuration file is tested as well as the options file, because WriteCheckOptions writes
  // to both.
  const std::string config = GetConfigIniFile();
  Check(!IsFileReadOnly(config), kWriteDenied, {config});
  Check(!IsBlank(in.configFile), "User config file not defined");
  Check(IsOptionsFileAvailable(in.configFile), "User config file '%0%' not exists", {in.configFile});
  Check(!IsFileReadOnly(in.configFile), kWriteDenied, {in.configFile});
  CheckCount(in.maxJobsCount, "Max jobs count: '%0%' is not correct",
             "Max jobs count '%0%' is not correct (valid range: 0-999)");
  CheckCount(in.jobTimeOut, "Job timeout: '%0%' is not correct",
             "Job timeout '%0%' is not correct (valid range: 0-999)");
}

void WriteCheckOptions(const CheckOptionsInput& in) {
  try {
    // Has to come first: GetUserIniFile below must already return the newly chosen file, or the
    // settings would go to the previous one.
    SetUserIniFile(in.configFile);
    const std::string config = GetConfigIniFile();
    const std::string options = GetUserIniFile();
    auto write = [](const std::string& file, const std::string& section, const char* key, const std::string& value) {
      // A result of 0 means the value was not written. The exception stops the remaining writes,
      // and those already made stay.
      if (WriteIniValue(file, section, key, value) == 0) WriteDenied(file);
    };
    write(config, "Check", "UserConfigFile", in.configFile);
    write(options, "Check", "MaxJobsCount", in.maxJobsCount);
    write(options, "Check", "JobTimeOut", in.jobTimeOut);
    write(options, "Check" + GetCurrentProjectNo(), "IntCheckerMode", in.intCheckerMode == 2 ? "2" : "1");
    if (!SaveSetting(kSettingsAppName, "Options", "ShowTipsAtStartup", BoolText(in.showTipsAtStartup)))
      WriteDenied(kSettingsKeyPrefix + std::string(kSettingsAppName) + "\\Options");
    SetAutoLoad(in.autoLoad);
    // The value is read back to find out whether it was really stored.
    if (GetAutoLoad() != in.autoLoad) WriteDenied(config);
  }
  QM_RETHROW("WriteCheckOptions")
}

}  // namespace qm
