/*
 * Runs the project session of the main window: start-up, loading, saving, closing and the exchange
 * of settings files. Both load commands end in LoadProject, which first closes the open project;
 * CloseProject in turn asks SaveChanges about unsaved edits, and a cancel there travels back and
 * leaves the old project open. CloseProject leaves the controls locked, and a successful
 * LoadProject unlocks them. LoadProject and CloseProject pass errors to their caller, while the
 * commands behind the menu show them.
 */
#include "workspace/frmQuellmgr.h"

#include <optional>

#include "clashstore/OpenProject.h"
#include "core/AppState.h"
#include "core/INIFileModule.h"
#include "core/LOGModule.h"
#include "core/Options.h"
#include "core/WindowHelpers.h"
#include "database/DB_BASE.h"
#include "localisation/FormTranslation.h"
#include "localisation/MessageModule.h"
#include "platform/ado/Connection.h"
#include "platform/runtime/Date.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Pump.h"
#include "platform/runtime/Text.h"
#include "platform/ui/FormRegistry.h"
#include "platform/ui/Screen.h"
#include "shell/frmEnd.h"
#include "workspace/ClashGrid.h"
#include "workspace/MainCaption.h"
#include "workspace/frmFilterMessage.h"
#include "workspace/frmSaveChanges.h"
#include "workspace/ProjectSession.h"
#include "workspace/RecentProjectMenu.h"
#include "clashstore/ProjectLoad.h"
#include "clashstore/SaveToFile.h"
#include "clashstore/SaveToPDS.h"
#include "core/CRecentItem.h"
#include "core/FileOperationModule.h"
#include "core/Folders.h"
#include "core/FileOperations.h"
#include "core/ProcessModule.h"
#include "core/RegistryModule.h"
#include "localisation/ControlLocking.h"
#include "pds/frmSelectProject.h"
#include "platform/fs/Path.h"
#include "privileges/PrivilegeMgrModule.h"
#include "privileges/frmPrivilegeMgr.h"
#include "privileges/modMyPermissions.h"
#include "shell/frmUniTip.h"
#include "shell/modInit.h"

namespace qm {

namespace {

// The file dialog's flags of an Open box and of a Save As box.
constexpr long kOpenFlags = ui::kOfnExplorer | ui::kOfnFileMustExist | ui::kOfnPathMustExist;
// The target of a save may be new, so it need not exist; an existing one is only replaced after
// the dialog has asked.
constexpr long kSaveFlags = ui::kOfnExplorer | ui::kOfnPathMustExist | ui::kOfnOverwritePrompt;

}  // namespace

// ---- the project session -----------------------------------------------------------------------

void frmQuellmgr::StartupTimer() {
  // Stops the timer first: Pump and the dialogs below process events, and a second tick would
  // start all this again.
  Timer1.SetInterval(0);
  std::optional<Error> failure;
  try {
    // Has to be cleared before LayoutStep, as there is no layout while it is set.
    settingUp = false;
    LayoutStep();
    Pump();
    SetGridText("Please select project");
    bool cancelled = false;
    // Nothing is loaded yet; the call brings menus, caption and grid into the state of a window
    // without a project.
    CloseProject(false, cancelled);
    // Raises the number of locks Jet allows on one file, since large updates otherwise stop with a
    // lock count error.
    SetRegValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Jet\\4.0\\Engines\\Jet 4.0", "MaxLocksPerFile", 500000.0);
    madeTempDir_ = AddBackslash(CreateTempDir(gSysTempDir));
    MarkRunTempFolder(madeTempDir_);
    gTempDir = madeTempDir_;
    ado::SetScratchFolder(fs::ToHostPath(madeTempDir_));
    RefreshRecentProjects("", false);

    const std::string config = GetConfigIniFile();
    const std::string options = !TrimSpaces(gStartConfigFile).empty()
                                    ? gStartConfigFile
                                    : GetIniValue(config, "Approve", "UserConfigFile", "", true);
    // An options file that cannot be used does not stop the start. The reason goes to the log, and
    // the stored entry is removed so that the next start does not meet it again.
    try {
      SetUserIniFile(options);
    } catch (...) {
      WriteStatus(CurrentError().Description());
      WriteIniValue(config, "Approve", "UserConfigFile", std::nullopt);
    }
    for (const std::string& warning : SettingsWriteWarnings(config, GetUserIniFile())) ShowMessageBox(warning, 64);

    const std::string controlFile = !TrimSpaces(gStartControlFile).empty()
                                        ? gStartControlFile
                                        : GetIniValue(config, std::string(kAppTitle), "ControlFile", "", true);
    // The project is stored in a section named after its control file, as LoadProject writes it:
    // with ControlFile=X, the number is read from Project in section X. A start value wins over
    // both stored ones.
    const std::string project =
        !TrimSpaces(gStartProject).empty() ? gStartProject : GetIniValue(config, controlFile, "Project", "", true);
    ui::MenuItem* top = UniMenu1.Menus()("Menu_File_RecentProject1");
    StartupChoice choice;
    try {
      choice = ChooseStartupProject(gStartProject, GetAutoLoad(), top ? top->Caption() : "", controlFile, project);
      // Puts the start project on the recent list, so that the first entry clicked below can be
      // that project. The pointer taken before is used again afterwards, so refreshing the menu
      // must keep its items and only change them.
      if (choice.pushStart) RefreshRecentProjects(choice.startItem, false);
    } catch (...) {}
    ui::FormObjectAs<frmUniTip>("frmUniTip").ShowMe(this, "");
    if (!choice.autoLoad || !top || IsEmptyRecentCaption(top->Caption())) LoadClashes4PDS(true);
    else MenuClick(top->Key());
  } catch (...) {
    failure = CurrentError();
  }
  if (failure) {
    ShowMessage(*failure, 48);
    try {
      bool cancelled = false;
      CloseProject(false, cancelled);
    } catch (...) {}
  }
}

// project is "" for a saved database; the number is then known only after InitClashes. It starts
// out as the argument, so that a load failing earlier still has an entry to take off the recent
// list.
void frmQuellmgr::LoadProject(const std::string& file, const std::string& project) {
  bool cancelled = false;
  CloseProject(true, cancelled);
  if (cancelled) return;
  std::optional<Error> failure;
  std::string projectNo = project;
  const std::string lock = LockFormControls();
  const double start = Now();
  try {
    if (IsControlFile(file)) SetGridText("Loading project '%0%'...|||" + project);
    else SetGridText("Loading project from file '%0%'...|||" + file);
    InitClashes(file, project);
    projectNo = GetCurrentProjectNo();
    SetMainCaption(*this, true, false);
    // Only a control file becomes the default of the next start; a saved database leaves the
    // stored pair alone.
    if (IsControlFile(file)) {
      const std::string config = GetConfigIniFile();
      WriteIniValue(config, std::string(kAppTitle), "ControlFile", file);
      WriteIniValue(config, file, "Project", projectNo);
    }
    LoadSetting4INI();
  } catch (...) {
    failure = CurrentError().Rethrown("LoadProject");
  }
  try {
    // The same call serves both outcomes: a loaded project is put on the list, one that failed is
    // removed.
    RefreshRecentProjects(projectNo + "|||" + file, failure.has_value());
  } catch (...) {}
  if (!failure) {
    try {
      // Now counts in days, so the difference is a fraction of a day: 90 seconds are about 0.00104
      // and show as 00:01:30.
      WriteStatus("Project loaded successfully (elapsed time %0%)|||" + FormatDate(Now() - start, "hh:mm:ss"));
    } catch (...) {}
    UnlockFormControls(lock, {}, nullptr, true);
  } else {
    // The reason is written to the group-by caption, which FreeGrid does not clear, so it stays
    // readable after the close. There is no unlock on this path, because a window without a
    // project keeps its controls locked.
    try {
      SetGridText(failure->Description());
    } catch (...) {}
    try {
      CloseProject(false, cancelled);
    } catch (...) {}
  }
  // Comes after the unlock, which could otherwise enable controls that the permissions switch off.
  ApplyMyPermissions(*this, IsReadOnlyMode());
  if (failure) throw *failure;
}

// cancelled is only passed on to SaveChanges and not reset here, so callers start it at false.
// With askSave false, unsaved changes are dropped without a question.
void frmQuellmgr::CloseProject(bool askSave, bool& cancelled) {
  try {
    if (IsClashDataModified() && askSave) {
      SaveChanges(true, cancelled);
      if (cancelled) return;
    }
    LockFormControls();  // the controls stay locked until the next load
    if (IsFormLoaded("frmClashToolBar")) ui::FormObject("frmClashToolBar").Unload();
    const std::string effective = GetEffectiveDRIFile();
    // The configured file is the user's own and stays; only a different one in effect is deleted.
    // For a.dri the last four characters are cut off, and a.dr, a.mdb and a.mdb2 go too.
    if (!fs::SameFile(effective, GetDRIFile(""))) {
      // A review session generated for this project goes with it, with its namesakes.
      DeleteFileA(effective);
      if (LCase(GetFileExtension(effective)) == "dri") {
        const std::string base = effective.substr(0, effective.size() - 4);
        for (const char* ext : {".dr", ".mdb", ".mdb2"}) DeleteFileA(base + ext);
      }
    }
    SetDRIFileOverride("");
    // FreeGrid goes first: it saves the column layout, which needs the open recordset, and unbinds
    // the grid before the data is freed.
    FreeGrid();
    FreeClashes();
    PrivilegeMyPermissionReset();
    PrivilegeDBClose();
    // The lock above has disabled these as well, but they must work without a project, or none
    // could be opened.
    for (const char* key : {"Menu_File_LoadClashes4PDS", "Menu_File_LoadClashes4File", "Menu_File_SaveSettings",
                            "Menu_File_Check", "Menu_View_EventWindow"})
      if (ui::MenuItem* item = UniMenu1.Menus()(key)) item->SetEnabled(true);
    for (int i = 1; i <= kRecentProjectSlots; ++i)
      SetMenuItemProperty("Menu_File_RecentProject" + std::to_string(i), "Enabled", true);
    // The edits are gone with the data, so a later close must not ask about them.
    SetClashDataModified(false);
    SetMainCaption(*this, false, false);
    ui::Screen::SetMousePointer(ui::kPointerDefault);
  }
  QM_RETHROW("CloseProject")
}

// Where something is written, cancelled is set to true beforehand and back to false only after
// success, so that an exception on the way keeps the project open. Discard leaves the caller's
// value as it is, which therefore has to be false on entry.
void frmQuellmgr::SaveChanges(bool allowDiscard, bool& cancelled) {
  const std::string lock = LockFormControls();
  try {
    frmSaveChanges& prompt = ui::FormObjectAs<frmSaveChanges>("frmSaveChanges");
    prompt.ShowForm(allowDiscard);
    switch (prompt.GetStatus()) {
      case 0:
        // A failed write-back keeps the project open with its changes, and so do local reviews
        // that it could not write (it has said which and why).
        cancelled = true;
        if (!SaveClashes2PDS().empty()) break;
        SetClashDataModified(false);
        cancelled = false;
        break;
      case 1: {
        cancelled = true;
        Dialog.InitDir = ProjectFolder();
        Dialog.Filter = "Quellmark access database(*.mdb)|*.mdb";
        Dialog.FileName = ProposedSaveName(GetProjectDefinitionFile(), GetCurrentProjectNo());
        Dialog.Flags = kSaveFlags;
        // Makes a cancelled dialog raise kErrCancel, which skips the save and leaves cancelled
        // true. The handler below shows no message for it.
        Dialog.CancelError = true;
        Dialog.ShowSave();
        SaveClashes2File(Dialog.FileName);
        SetClashDataModified(false);
        cancelled = false;
        break;
      }
      case 2: break;                     // discard: the caller frees the data
      default: cancelled = true; break;  // 3 cancel, -1 no choice: nothing is lost
    }
  } catch (...) {
    const Error e = CurrentError();
    if (e.Number() != ui::kErrCancel) ShowMessage(e, 48);
  }
  try {
    ui::FormObject("frmSaveChanges").Unload();
  } catch (...) {}
  // Dialog is shared with the other file commands, which expect a cancel as a return value and not
  // as an error.
  Dialog.CancelError = false;
  UnlockFormControls(lock);
}

void frmQuellmgr::RefreshRecentProjects(const std::string& item, bool remove) {
  RefreshRecentProjectMenu(UniMenu1, "RecentProjects", item, remove);
}

void frmQuellmgr::LoadClashes4PDS(bool showFileButton) {
  try {
    std::string file, project;
    gSelectProject(file, project, showFileButton);
    // Both texts are empty only after Cancel; a saved database comes with a path and no project,
    // so either one is enough to load.
    if (!TrimSpaces(project).empty() || !TrimSpaces(file).empty()) LoadProject(file, project);
  } catch (...) {
    ShowMessage(CurrentError(), 48);
  }
}

namespace {

// Sets the file dialog up for one box; the chosen file, or "" when cancelled.
std::string AskFile(ui::CommonDialog& dialog, const char* filter, long flags, bool save) {
  dialog.InitDir = ProjectFolder();
  dialog.Filter = filter;
  // Clears the name that an earlier box left in the shared dialog.
  dialog.FileName = "";
  dialog.Flags = flags;
  dialog.CancelError = false;
  return (save ? dialog.ShowSave() : dialog.ShowOpen()) ? dialog.FileName : std::string();
}

// Runs the step with every window locked; its error is raised after the unlock.
void RunLocked(const std::function<void()>& step) {
  const std::string lock = LockFormControls();
  std::optional<Error> failure;
  try {
    step();
  } catch (...) {
    failure = CurrentError();
  }
  UnlockFormControls(lock);
  if (failure) throw *failure;
}

// A failed copy names both files and the reason.
void CopySettingsFile(const std::string& from, const std::string& to) {
  if (CopyOptionsFile(from, to)) return;
  // Read straight after the failed copy, before another file operation can replace it.
  const FileOpError e = GetFileOpError();
  std::string reason = e.ErrDescription;
  FormatMessageText(reason, false, false);
  throw Error(e.ErrNumber, e.ErrSource,
              MessageTemplate("File '%0%' cannot be copied to '%1%': %2%", {from, to, reason}));
}

}  // namespace

void frmQuellmgr::LoadClashes4File() {
  try {
    const std::string file = AskFile(Dialog, "Quellmark access database (*.mdb)|*.mdb", kOpenFlags, false);
    if (!file.empty()) LoadProject(file, "");
  } catch (...) {
    ShowMessage(CurrentError(), 48);
  }
}

void frmQuellmgr::LoadSettings4File() {
  try {
    const std::string file = AskFile(Dialog, "Quellmark config file (*.ini)|*.ini", kOpenFlags, false);
    if (file.empty()) return;
    // The chosen file is copied over the user's settings and then re-read, so later changes go to
    // the copy and not to the chosen file. The dialog is already closed when the lock is taken.
    RunLocked([&] {
      CopySettingsFile(file, GetUserIniFile());
      LoadSetting4INI();
    });
  } catch (...) {
    ShowMessage(CurrentError(), 48);
  }
}

void frmQuellmgr::SaveSettings2File() {
  try {
    const std::string file = AskFile(Dialog, "Quellmark config file (*.ini)|*.ini", kSaveFlags, true);
    if (file.empty()) return;
    RunLocked([&] {
      SaveColumnLayout();
      CopySettingsFile(GetUserIniFile(), file);
    });
  } catch (...) {
    ShowMessage(CurrentError(), 48);
  }
}

void frmQuellmgr::SwitchToCheckModule() {
  // The Tag must be set before Unload, because it decides where the unloading window leads.
  SetTag("Check");
  Unload();
}

void frmQuellmgr::ExitProgram() { Unload(); }

void frmQuellmgr::lstLog_Click() { OpenRunLogFile(); }

}  // namespace qm
