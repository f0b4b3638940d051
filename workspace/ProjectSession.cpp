/*
 * Holds the decisions around opening and saving a project: the recent list, the startup choice,
 * write warnings, the save prompt and the filter for selected clashes. A recent project travels as
 * an item "project|||file" and is shown as a menu caption, which ParseRecentProject takes apart
 * again; ChooseStartupProject relies on that to judge the top entry. The caption format and its
 * parser must therefore change together.
 */
#include "workspace/ProjectSession.h"

#include "clashstore/OpenProject.h"
#include "core/AppState.h"
#include "core/FileOperationModule.h"
#include "core/FileOperations.h"
#include "core/Folders.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Text.h"

namespace qm {

namespace {

constexpr std::string_view kItemSeparator = "|||";

[[noreturn]] void FalseConfig() { throw OwnError("", "False config in ini file."); }

}  // namespace

// Position 2 with "P100|||C:\a\p.mdb" gives "&2 P100 (C:\a\p.mdb)". Anything after a second
// separator is dropped, and an item without a separator gets empty parentheses.
std::string RecentProjectCaption(int position, const std::string& item) {
  const size_t sep = item.find(kItemSeparator);
  const std::string project = item.substr(0, sep);
  std::string file;
  if (sep != std::string::npos) {
    file = item.substr(sep + kItemSeparator.size());
    file = file.substr(0, file.find(kItemSeparator));
  }
  return "&" + std::to_string(position) + " " + project + " (" + file + ")";
}

void ParseRecentProject(const std::string& caption, std::string& project, std::string& file) {
  try {
    // The parts between single blanks; the first is the access-key number.
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
      const size_t blank = caption.find(' ', start);
      parts.push_back(caption.substr(start, blank == std::string::npos ? std::string::npos : blank - start));
      if (blank == std::string::npos) break;
      start = blank + 1;
    }
    // Both checks come before the outputs are assigned, so a malformed caption leaves project and
    // file as they were.
    if (parts.size() < 2) FalseConfig();
    const size_t p = caption.find('(');
    if (p == std::string::npos) FalseConfig();
    // Only the word after the access key is taken, so the project number must not contain a blank.
    // The file may, as it is cut from the first "(" instead.
    project = parts[1];
    file = RemoveSuffix(caption.substr(p + 1), ")");
  }
  QM_RETHROW("ParseRecentProject")
}

bool IsEmptyRecentCaption(const std::string& caption) { return TrimSpaces(caption).empty() || caption == "-"; }

StartupChoice ChooseStartupProject(const std::string& switchProject, bool autoLoadSetting,
                                   const std::string& topCaption, const std::string& startControlFile,
                                   const std::string& startProject) {
  StartupChoice c;
  c.autoLoad = !TrimSpaces(switchProject).empty() || autoLoadSetting;
  if (!c.autoLoad) return c;
  bool savedDatabaseOnTop = false;
  if (!IsEmptyRecentCaption(topCaption)) {
    // A top caption that cannot be parsed counts as no saved database and does not stop the
    // startup.
    try {
      std::string project, file;
      ParseRecentProject(topCaption, project, file);
      savedDatabaseOnTop = LCase(GetFileExtension(file)) == "mdb";
    } catch (...) {}
  }
  // A saved database at the top of the list takes precedence over the start project, which needs
  // both its number and its control file.
  if (!savedDatabaseOnTop && !TrimSpaces(startProject).empty() && !TrimSpaces(startControlFile).empty()) {
    c.pushStart = true;
    c.startItem = startProject + std::string(kItemSeparator) + startControlFile;
  }
  return c;
}

std::vector<std::string> SettingsWriteWarnings(const std::string& configIniFile, const std::string& optionsFile) {
  std::vector<std::string> out;
  const std::string folder = GetFileFolder(optionsFile);
  const bool apart = LCase(GetFileFolder(configIniFile)) != LCase(folder);
  const bool optionsExist = IsFileExists(optionsFile, kExistsFile);
  // The folder matters only while the options file has yet to be created. An existing file is
  // tested for read-only below, so at most one warning results.
  if ((apart || IsFileExists(configIniFile, kExistsFile)) && !optionsExist && !IsFolderWritable(folder))
    out.push_back("Directory '%0%': write permission denied.%1%Program settings cannot be saved!|||" + folder +
                  "|||\r\n");
  if (optionsExist && IsFileReadOnly(optionsFile))
    out.push_back("File '%0%': write permission denied.%1%Program settings cannot be saved!|||" + optionsFile +
                  "|||\r\n");
  return out;
}

bool IsControlFile(const std::string& file) { return LCase(GetFileExtension(file)) == "cmd"; }

std::string ProposedSaveName(const std::string& definitionFile, const std::string& projectNo) {
  if (!definitionFile.empty()) return GetFileName(definitionFile);
  return projectNo + "_clashes";
}

SavePromptState SavePromptChoices(bool online, bool mayWriteBack, bool allowDiscard) {
  SavePromptState s;
  s.writeBackEnabled = online && mayWriteBack;
  // Choice 0 is preselected only when writing back is enabled; otherwise the prompt starts on 1.
  s.selected = s.writeBackEnabled ? 0 : 1;
  s.discardEnabled = allowDiscard;
  return s;
}

std::string ProjectFolder() {
  const std::string file = GetProjectDefinitionFile();
  if (TrimSpaces(file).empty() || GetCurrentProjectNo() == "NO_PROJECT") return {};
  // The trailing backslash is removed before the folder is tested and returned.
  const std::string folder = RemoveSuffix(GetFileFolder(file), "\\");
  return IsFileExists(folder, kExistsFolder) ? folder : std::string();
}

// The ids are joined without quotes, so they must be numeric text: "3" and "7" give "clash_id IN
// (3, 7)". No ids give an empty string, as SQL has no empty IN list.
std::string SelectedClashFilter(const std::vector<std::string>& clashIds) {
  std::string ids;
  for (const std::string& id : clashIds) ids += (ids.empty() ? "" : ", ") + id;
  return ids.empty() ? std::string() : "clash_id IN (" + ids + ")";
}

}  // namespace qm
