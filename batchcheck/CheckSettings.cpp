/*
 * Reads and writes the check settings that sit in one options-file section per project, and
 * carries out the settings-file and options commands. The file commands share one path: the dialog
 * is shown first with the windows still free, an empty answer ends the command, and only then does
 * Locked run the copy and the callback. An error in either phase ends in ShowMessage, so callers
 * get no exception from it. CheckListFileUse differs, as it reports a refusal by throwing.
 */
#include "batchcheck/CheckSettings.h"

#include "batchcheck/CheckOptions.h"
#include "core/AppState.h"
#include "core/FileOperationModule.h"
#include "core/Globals.h"
#include "core/INIFileModule.h"
#include "localisation/ControlLocking.h"
#include "localisation/MessageModule.h"
#include "platform/runtime/Error.h"
#include "platform/ui/FormRegistry.h"
#include "workspace/RecentProjectMenu.h"

namespace qm {

namespace {

constexpr int kStyleExclamation = 48;
constexpr const char* kSettingsFilter = "Quellmark config file (*.ini)|*.ini";

// The fallback serves twice: as the default for a missing key and as the result for text that is
// neither "1" nor "0". With fallback true, a stored "yes" therefore reads as true and a stored "0"
// as false.
bool ReadFlag(const std::string& file, const char* key, bool fallback) {
  const std::string v = GetIniValue(file, CheckSection(), key, fallback ? "1" : "0");
  if (v == "1") return true;
  if (v == "0") return false;
  return fallback;
}

// Prepares the dialog; the chosen file, or "" when cancelled.
std::string AskSettingsFile(ui::CommonDialog& dialog, bool save) {
  dialog.Filter = kSettingsFilter;
  dialog.FileName = "";
  // Saving may name a new file and asks before overwriting; opening insists on a file that exists.
  dialog.Flags = save ? (ui::kOfnExplorer | ui::kOfnPathMustExist | ui::kOfnOverwritePrompt)
                      : (ui::kOfnExplorer | ui::kOfnPathMustExist | ui::kOfnFileMustExist);
  // With CancelError off, a cancel comes back as a false result and becomes "", which the callers
  // take as the end of the command.
  dialog.CancelError = false;
  return (save ? dialog.ShowSave() : dialog.ShowOpen()) ? dialog.FileName : std::string();
}

void CopyOrRaise(const std::string& source, const std::string& destination) {
  // Turns the false result into an exception, so that steps placed after the copy are skipped when
  // it fails.
  if (!CopyOptionsFile(source, destination)) RaiseFileOpError();
}

// Runs the step with every window locked; an error is shown, and the windows are unlocked in
// every case.
void Locked(const std::function<void()>& step) {
  const std::string lock = LockFormControls();
  try {
    step();
  } catch (...) {
    ShowMessage(CurrentError(), kStyleExclamation);
  }
  UnlockFormControls(lock, {}, nullptr, false);
}

}  // namespace

std::string CheckSection() { return "Check" + GetCurrentProjectNo(); }

CheckSettings ReadCheckSettings(const std::string& optionsFile) {
  CheckSettings s;
  s.envBuilder = ReadFlag(optionsFile, "EnvBuilder", true);
  s.forceEnvBuilder = ReadFlag(optionsFile, "chkForceEnvBuilder", false);
  s.intChecker = ReadFlag(optionsFile, "IntChecker", true);
  s.intCheckerMode = ReadIntCheckerMode(optionsFile);
  return s;
}

void StoreCheckBoxSetting(const std::string& key, bool checked) {
  if (BatchMode) return;
  WriteIniValue(GetUserIniFile(), CheckSection(), key, checked ? "1" : "0");
}

void CheckListFileUse(bool envBuilder, bool intChecker, bool areaMode, const std::string& intCheckerCaption,
                      const std::string& areaCaption, const std::string& projectCaption) {
  if (!envBuilder)
    throw OwnError("",
                   "List file is only applicable for envelope generation. Please enable first 'Generate "
                   "envelope files'");
  // Envelope generation is known to be on here. The Interference Checker for the complete project
  // passes; only its combination with selected areas is refused.
  if (intChecker && areaMode)
    throw OwnError("",
                   "List file is only applicable for envelope generation. Please disable first '%0% for %1%' or "
                   "select '%0% for %2%'",
                   {intCheckerCaption, areaCaption, projectCaption});
}

void UpdateRecentProjects(ui::UniMenu& menu, const std::string& item, bool remove) {
  RefreshRecentProjectMenu(menu, "CheckRecentProjects", item, remove);
}

void LoadSettingsFromFile(ui::CommonDialog& dialog, const std::function<void()>& reload) {
  std::string chosen;
  try {
    chosen = AskSettingsFile(dialog, false);
  } catch (...) {
    ShowMessage(CurrentError(), kStyleExclamation);
    return;
  }
  if (chosen.empty()) return;
  Locked([&] {
    // The copy has to come before the reload, which would otherwise read the old settings. A
    // failed copy raises and leaves the reload out.
    CopyOrRaise(chosen, GetUserIniFile());
    reload();
  });
}

void SaveSettingsToFile(ui::CommonDialog& dialog, const std::function<void()>& saveTree) {
  std::string chosen;
  try {
    chosen = AskSettingsFile(dialog, true);
  } catch (...) {
    ShowMessage(CurrentError(), kStyleExclamation);
    return;
  }
  if (chosen.empty()) return;
  Locked([&] {
    // The tree state must reach the options file before that file is copied, or the saved copy
    // would lack it.
    saveTree();
    CopyOrRaise(GetUserIniFile(), chosen);
  });
}

void ShowCheckOptions(const std::function<void()>& reloadAll, const std::function<void(int mode)>& showMode) {
  // Kept from before the dialog, because a changed path is the sign that another options file was
  // chosen.
  const std::string before = GetUserIniFile();
  try {
    ui::FormObject("frmCheckOptions").Show(true);
  } catch (...) {
    ShowMessage(CurrentError(), kStyleExclamation);
  }
  // This also runs after the dialog failed, so the window is brought into line with the options
  // file either way.
  Locked([&] {
    if (GetUserIniFile() != before) reloadAll();
    else showMode(ReadIntCheckerMode(GetUserIniFile()));
  });
}

}  // namespace qm
