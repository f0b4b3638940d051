#pragma once
#include <functional>
#include <string>

#include "platform/ui/CommonDialog.h"
#include "platform/ui/UniMenu.h"

// The project and settings side of the check window, without the window: the per-project check
// settings of the options file, the list-file rule of unattended runs, the recent-projects menu
// and the settings-file and options commands.
namespace qm {

// The section of the current project's check settings: "Check" + project number.
std::string CheckSection();

// The per-project check settings; a stored value other than "0" and "1" (mode: "1" and "2") reads
// as its default.
struct CheckSettings {
  bool envBuilder = true;
  bool forceEnvBuilder = false;
  bool intChecker = true;
  int intCheckerMode = 1;  // 1 selected areas, 2 complete project
};
CheckSettings ReadCheckSettings(const std::string& optionsFile);

// Stores a check box's value ("1"/"0") under its key for the current project, except in an
// unattended run, which never changes the remembered choices.
void StoreCheckBoxSetting(const std::string& key, bool checked);

// Refuses a list file that an unattended run cannot apply: without envelope generation, or with the
// Interference Checker on for selected areas. The captions are the displayed ones.
void CheckListFileUse(bool envBuilder, bool intChecker, bool areaMode, const std::string& intCheckerCaption,
                      const std::string& areaCaption, const std::string& projectCaption);

// The recent-projects list of the check module ("CheckRecentProjects" of Config.ini) into the menu.
void UpdateRecentProjects(ui::UniMenu& menu, const std::string& item, bool remove);

// Asks for a settings file and copies it over the options file, then reloads through `reload`;
// every window locked meanwhile. Errors are shown.
void LoadSettingsFromFile(ui::CommonDialog& dialog, const std::function<void()>& reload);
// Asks for a file, lets `saveTree` put the tree state into the options file, then copies the
// options file there; every window locked meanwhile. Errors are shown.
void SaveSettingsToFile(ui::CommonDialog& dialog, const std::function<void()>& saveTree);
// Shows the options dialog modally, then with every window locked: `reloadAll` when another
// options file was chosen, else `showMode` with the stored Interference Checker mode. Errors are
// shown.
void ShowCheckOptions(const std::function<void()>& reloadAll, const std::function<void(int mode)>& showMode);

}  // namespace qm
