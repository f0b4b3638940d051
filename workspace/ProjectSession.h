#pragma once

#include <string>
#include <vector>

// The decisions of the approval window's project session, without a window.
namespace qm {

inline constexpr int kRecentProjectSlots = 10;

// The recent-project menu caption of the item (project + "|||" + file) at position 1 .. 10:
// "&" + position + " " + project + " (" + file + ")".
std::string RecentProjectCaption(int position, const std::string& item);
// Splits a recent-project caption into project (the second blank-separated part) and file (after
// the first "(", one trailing ")" removed). Raises error 1 "False config in ini file." when there
// are fewer than two parts or no "(".
void ParseRecentProject(const std::string& caption, std::string& project, std::string& file);
// True for a slot caption that names no project: blank or "-".
bool IsEmptyRecentCaption(const std::string& caption);

// What the start-up does first.
struct StartupChoice {
  bool autoLoad = false;   // open a project without the selection dialog
  bool pushStart = false;  // put startItem at the top of the recent list first
  std::string startItem;   // project + "|||" + control file
};
// autoLoad: a project switch was given, or the AutoLoad setting is on. topCaption is the caption
// of the first recent slot. A saved project database at the top stays on top; otherwise the start
// project (when project and control file are known) is pushed to the top.
StartupChoice ChooseStartupProject(const std::string& switchProject, bool autoLoadSetting,
                                   const std::string& topCaption, const std::string& startControlFile,
                                   const std::string& startProject);

// The warnings (message templates with their arguments) that the settings cannot be saved: the
// options file missing in a folder that is not writable (when it lies apart from Config.ini, or
// Config.ini exists), or the options file read-only.
std::vector<std::string> SettingsWriteWarnings(const std::string& configIniFile, const std::string& optionsFile);

// True for a control file (extension "cmd", any case); anything else is a saved project database.
bool IsControlFile(const std::string& file);

// The file name the Save As box proposes: the saved database's own name, else project + "_clashes".
std::string ProposedSaveName(const std::string& definitionFile, const std::string& projectNo);
// The folder a file box opens in: the folder of the open project's saved definition file (no trailing
// "\"); "" when the project came from PDS, none is open or the folder is gone (the dialog then takes
// the folder last chosen).
std::string ProjectFolder();

// The choices of the save prompt.
struct SavePromptState {
  int selected = 1;  // the preselected option
  bool writeBackEnabled = false;
  bool discardEnabled = false;
};
SavePromptState SavePromptChoices(bool online, bool mayWriteBack, bool allowDiscard);

// The status front end's filter for the selected clashes: "clash_id IN (17, 4, 230)"; "" for none.
std::string SelectedClashFilter(const std::vector<std::string>& clashIds);

}  // namespace qm
