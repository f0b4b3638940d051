/*
 * Loads and closes the project shown in the check window and ties the window to the settings
 * files. LoadProject leads: it closes the current project, locks the controls, sets the project
 * definition, log and permissions, fills the model tree and ends with LoadSetting4INI, which puts
 * the stored options and tree checks on screen. CloseProject leaves the controls locked, and only
 * a load that succeeds unlocks them. The short methods at the end pass the window's menu, dialog
 * and callbacks to namespace functions of the same names.
 */
#include <optional>

#include "batchcheck/CheckReport.h"
#include "batchcheck/CheckSettings.h"
#include "batchcheck/frmCheck.h"
#include "clashstore/OpenProject.h"
#include "clashstore/ProjectDefinition.h"
#include "core/AppState.h"
#include "core/IdentityModule.h"
#include "core/INIFileModule.h"
#include "core/LOGModule.h"
#include "localisation/ControlLocking.h"
#include "localisation/MessageModule.h"
#include "pds/modeltree/modTools.h"
#include "pds/modeltree/modTreeView.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Text.h"
#include "platform/ui/Screen.h"
#include "privileges/PrivilegeMgrModule.h"
#include "privileges/modMyPermissions.h"
#include "shell/modInit.h"
#include "workspace/MainCaption.h"
#include "workspace/ProjectSession.h"
#include "workspace/RecentProjectMenu.h"
#include "workspace/frmQuellmgr.h"

namespace qm {

namespace {
constexpr int kStyleExclamation = 48;
constexpr int16_t kCheckPermissionCount = 11;
}  // namespace

void frmCheck::SelectProject() {
  try {
    std::string controlFile, project;
    gSelectProject(controlFile, project, false);
    // If either name is blank nothing is loaded and the current project stays open.
    if (!IsBlank(controlFile) && !IsBlank(project)) LoadProject(controlFile, project);
  } catch (...) {
    ShowMessage(CurrentError(), kStyleExclamation);
  }
}

void frmCheck::LoadProject(const std::string& controlFile, const std::string& project) {
  // A failure is kept here and thrown in the last line, because the recent list, the status bar
  // and the permissions have to be updated in both outcomes.
  std::optional<Error> failure;
  std::string lock;
  try {
    CloseProject();
    lock = LockFormControls();
    SetStatusBarText(MessageTemplate("Loading project '%0%'...", {project}));
    // Comes before the log and the tree, which both ask for the current project number.
    SetProjectDefinition(controlFile, project);
    InitLOGFile("", GetCurrentProjectNo(), "");
    WriteStatus(MessageTemplate("Loading project '%0%' ('%1%') ...", {project, controlFile}));
    PrivilegePermissionsSet(kCheckPermissionCount, GetPermissionDBFileName(controlFile));
    PrivilegeMyPermissionInit();
    // Checked before the tree is filled and the config file written, so a refused user does not
    // change the stored project.
    if (!IsPermissionGranted(0))
      throw OwnError("", "You (user: '%0%') don't have permissions to run Envelope Builder and Interference Checker",
                     {GetCurrentUserName()});
    SetMainCaption(*this, true, true);
    TreeInit(GetCurrentProjectNo(), tvwTreeView, false);
    const std::string config = GetConfigIniFile();
    // Two linked entries: the program's section names the control file, and a section named after
    // that control file names the project. Each control file thus keeps its own last project.
    WriteIniValue(config, std::string(kAppTitle), "ControlFile", controlFile);
    WriteIniValue(config, controlFile, "Project", project);
    LoadSetting4INI();
  } catch (...) {
    failure = CurrentError().Rethrown("LoadProject");
  }
  try {
    // A project that failed to load is taken off the recent list; one that loaded is put on it.
    UpdateRecentProjects(project + "|||" + controlFile, failure.has_value());
  } catch (...) {}
  if (!failure) {
    try {
      SetStatusBarText("");
      WriteStatus("Project loaded successfully");
      SetStatusBarText("");
    } catch (...) {}
    UnlockFormControls(lock, {}, nullptr, true);
  } else {
    try {
      SetStatusBarText(failure->Description());
    } catch (...) {}
    try {
      // Clears what a half-finished load left in the tree and the definition. An error here is
      // dropped, so the caller gets the first one.
      CloseProject();
    } catch (...) {}
  }
  try {
    // Stands after the unlock, which could otherwise enable the two options again.
    optArea.SetEnabled(false);
    optProject.SetEnabled(false);
    ApplyMyPermissions(*this, false);
  } catch (...) {}
  if (failure) throw *failure;
}

void frmCheck::CloseProject() {
  try {
    LockFormControls();  // everything stays locked until the next load
    ReportClose(false, true);
    // The checks must be saved while the tree still has its nodes. An unattended run leaves the
    // stored checks as they are.
    if (!BatchMode) TreeSave2INI(GetUserIniFile(), tvwTreeView, CheckSection());
    tvwTreeView.Nodes().Clear();
    ClearProjectDefinition();
    // Opened again after the lock above, so that the user can still reach another project; a key
    // missing from the menu is skipped.
    for (const char* key :
         {"Menu_File_SelectProject", "Menu_File_SaveSettings", "Menu_File_Approve", "Menu_View_EventWindow"})
      if (ui::MenuItem* item = UniMenu1.Menus()(key)) item->SetEnabled(true);
    for (int i = 1; i <= kRecentProjectSlots; ++i)
      SetMenuItemProperty("Menu_File_RecentProject" + std::to_string(i), "Enabled", true);
    SetMainCaption(*this, false, true);
    ui::Screen::SetMousePointer(ui::kPointerDefault);
  }
  QM_RETHROW("CloseProject")
}

void frmCheck::LoadSetting4INI() {
  try {
    const std::string options = GetUserIniFile();
    WriteStatus("Loading settings from '" + options + "' ...");
    WriteLOGFileContent(options);
    ui::Node* models = nullptr;
    try {
      TreeGetNode("Models", tvwTreeView, models);
    } catch (...) {
      models = nullptr;
    }
    if (models) {
      // Clears the old checks from the top node before new ones are loaded, and calls the handler
      // directly to treat it as a check by the user. A tree without "Models" skips this.
      models->SetChecked(false);
      tvwTreeView_NodeCheck(*models);
    }
    const CheckSettings s = ReadCheckSettings(options);
    chkEnvBuilder.SetValue(s.envBuilder ? 1 : 0);
    chkForceEnvBuilder.SetValue(s.forceEnvBuilder ? 1 : 0);
    chkIntChecker.SetValue(s.intChecker ? 1 : 0);
    // The frames follow their boxes also when a value did not change.
    UniFrame2.setVisible(chkEnvBuilder.Value() == 1);
    UniFrame1.setVisible(chkIntChecker.Value() == 1);
    ShowIntCheckerMode(s.intCheckerMode);
    // A start list takes the place of the stored tree checks, once: the name is cleared after the
    // import, so later calls read the options file. CheckListFileUse looks at the boxes, so they
    // must be filled before.
    if (!IsBlank(gStartListFile)) {
      if (BatchMode)
        CheckListFileUse(chkEnvBuilder.Value() == 1, chkIntChecker.Value() == 1, optArea.Value(),
                         chkIntChecker.Caption(), UniLabel1.Caption(), UniLabel2.Caption());
      ImportFile(GetCurrentProjectNo(), gStartListFile, tvwTreeView);
      gStartListFile.clear();
    } else {
      TreeLoad4INI(options, tvwTreeView, CheckSection());
    }
  }
  QM_RETHROW("LoadSetting4INI")
}

void frmCheck::UpdateRecentProjects(const std::string& item, bool remove) {
  // Without the qm:: prefix the name would find this member, which takes other arguments, and the
  // call would not compile.
  qm::UpdateRecentProjects(UniMenu1, item, remove);
}

void frmCheck::SetMenuItemProperty(const std::string& key, const std::string& propertyName, const std::string& value) {
  qm::SetMenuItemProperty(UniMenu1, key, propertyName, value);
}

void frmCheck::SetMenuItemProperty(const std::string& key, const std::string& propertyName, bool value) {
  qm::SetMenuItemProperty(UniMenu1, key, propertyName, value);
}

void frmCheck::LoadSettingsFromFile() {
  qm::LoadSettingsFromFile(Dialog, [this] { LoadSetting4INI(); });
}

void frmCheck::SaveSettingsToFile() {
  qm::SaveSettingsToFile(Dialog, [this] { TreeSave2INI(GetUserIniFile(), tvwTreeView, CheckSection()); });
}

void frmCheck::ShowCheckOptions() {
  // Passes two callbacks, one that reloads all settings and one that only updates the displayed
  // mode.
  qm::ShowCheckOptions([this] { LoadSetting4INI(); }, [this](int mode) { ShowIntCheckerMode(mode); });
}

}  // namespace qm
