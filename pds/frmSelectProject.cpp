/*
 * Lets the user pick a control file and one of the projects it leads to, and hands the choice back
 * through two strings. Loading the form clears the results and arms a one-shot timer, and the
 * default control file is read on its tick. The form's reads all go through ReadControlFile, which
 * locks the controls, fills the list, and on failure leaves a reduced set of controls usable. The
 * closing handlers set the result members and unload the form, after which ShowMe copies them to
 * the caller.
 */
#include "pds/frmSelectProject.h"

#include "core/AppState.h"
#include "core/INIFileModule.h"
#include "core/Options.h"
#include "core/WindowHelpers.h"
#include "localisation/ControlLocking.h"
#include "localisation/MessageModule.h"
#include "pds/PDSProjectModule.h"
#include "pds/ProjFileModule.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Pump.h"
#include "platform/runtime/Text.h"
#include "platform/ui/Screen.h"

namespace qm {

namespace {
constexpr const char* kNoProject = "PDS-Project not defined";
constexpr long kOpenFlags = 0x81802;
}  // namespace

std::string GetDefaultControlFile() {
  // A value made of blanks counts as missing, but any other value is returned as it was read; only
  // the fallback is trimmed here.
  std::string file = GetIniValue(GetConfigIniFile(), kAppTitle, "ControlFile", "", true, false);
  if (TrimSpaces(file).empty()) file = std::string(TrimSpaces(GetPDShellValue("ControlFile")));
  return file;
}

std::vector<std::string> ReadControlFileProjects(const std::string& controlFile) {
  WriteStatus("Reading control file: '" + controlFile + "'...");
  // With false the script's variables stay out of this process, so trying several control files
  // leaves its environment as it was.
  ProjFileInfo info = GetProjFile(controlFile, false);
  WriteStatus("Reading proj_file (PROJ_ADDR: '" + info.ProjAddr + "'; PROJ_FILE: '" + info.ProjFile + "')...");
  std::vector<ProjectInfo> projects = GetProjFileProjects(info);
  WriteStatus(std::to_string(projects.size()) + " projects found");
  // Raising here sends an empty list down the same error path in ReadControlFile as a file that
  // cannot be read.
  if (projects.empty()) throw OwnError("", "No PDS-Projects in control file found");
  std::vector<std::string> numbers;
  for (const ProjectInfo& p : projects) numbers.push_back(p.ProjectNo);
  return numbers;
}

int FindPreselectedProject(const std::string& controlFile, const std::vector<std::string>& projects) {
  if (projects.empty()) return -1;
  std::string remembered = GetIniValue(GetConfigIniFile(), controlFile, "Project", "", true, false);
  if (!TrimSpaces(remembered).empty()) {
    for (size_t i = 0; i < projects.size(); ++i) {
      // With the projects "A1" and "b2" and "B2" remembered, this returns 1.
      if (EqualsNoCase(projects[i], remembered)) return static_cast<int>(i);
      Pump();
    }
  }
  // Reached when nothing is remembered or the remembered project is no longer in the list.
  return 0;
}

frmSelectProject::frmSelectProject() : ui::Form("frmSelectProject") {
  SetBorderStyle(ui::kBorderFixedDialog);
  Move(0, 0, 6000, 5400);
  UniFrame1.Move(120, 120, 5760, 900);
  txtControlFile.Move(120, 360, 4200, 315);
  cmdSelectFile.Move(4440, 345, 1200, 345);
  UniFrame2.Move(120, 1140, 5760, 2760);
  lstProjects.Move(120, 300, 5520, 2340);
  chkAutoReload.Move(120, 4020, 5760, 300);
  cmdLoad4File.Move(120, 4500, 2400, 375);
  cmdOK.Move(3360, 4500, 1200, 375);
  cmdCancel.Move(4680, 4500, 1200, 375);
  UniFrame1.SetCaption("Select control file");
  UniFrame2.SetCaption("Select PDS project");
  cmdSelectFile.SetCaption("&Browse...");
  cmdLoad4File.SetCaption("Load clashes from file...");
  cmdOK.SetCaption("OK");
  cmdCancel.SetCaption("Cancel");
  chkAutoReload.SetCaption("Load this project when Quellmark starts");
  cmdOK.SetDefault(true);
  cmdCancel.SetCancel(true);

  QObject::connect(&cmdSelectFile, &QPushButton::clicked, this, [this] { cmdSelectFile_Click(); });
  QObject::connect(&cmdLoad4File, &QPushButton::clicked, this, [this] { cmdLoad4File_Click(); });
  QObject::connect(&cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
  QObject::connect(&cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
  QObject::connect(&lstProjects, &QListWidget::itemDoubleClicked, this, [this] { lstProjects_DblClick(); });
  // Each read runs perl: the box is read when the user is done with it, never per keystroke.
  QObject::connect(&txtControlFile, &QLineEdit::editingFinished, this, [this] { txtControlFile_EditingFinished(); });
  Timer1.OnTimer = [this] { Timer1_Timer(); };
}

void frmSelectProject::ShowMe(std::string& controlFile, std::string& project, bool showLoad4File) {
  cmdLoad4File.SetVisible(showLoad4File);
  // Returns only when the dialog has closed, so the handlers have set the results by the time they
  // are copied below.
  Show(true);
  controlFile = resultFile_;
  project = resultProject_;
}

void frmSelectProject::FormLoad() {
  resultFile_.clear();
  resultProject_.clear();
  lastRead_.clear();
  // With the box emptied, SetControlFile sees a non-empty default as a change and reads it, even
  // if it is the file shown last time; an empty default reads nothing.
  txtControlFile.SetText("");
  lstProjects.Clear();
  // A failed read in an earlier showing may have left the text box, the check box and OK disabled.
  for (ui::Control* c : Controls()) c->SetEnabled(true);
  // A caption or position that cannot be restored does not keep the form from opening.
  try {
    std::string caption = "Select PDS Project";
    SetCaption(FormatMessageText(caption, true, true));
    RestoreFormPosition(*this);
  } catch (...) {}
  Timer1.SetInterval(1);
}

void frmSelectProject::Timer1_Timer() {
  // Stop the timer first: the read below lets events run, and a timer left at 1 ms could tick
  // again in the middle of it.
  Timer1.SetInterval(0);
  try {
    chkAutoReload.SetValue(GetAutoLoad() ? 1 : 0);
    WriteStatus("Getting default control file...");
    SetControlFile(GetDefaultControlFile());
  } catch (...) {
    ShowMessage(CurrentError(), 48);
  }
}

void frmSelectProject::SetControlFile(const std::string& path) {
  if (txtControlFile.Text() == path) return;
  txtControlFile.SetText(path);
  ReadControlFile();
}

void frmSelectProject::txtControlFile_EditingFinished() {
  // Qt also emits this signal when the box loses focus, for instance as the form closes or the box
  // is disabled. Those cases, and text that was already read, must not run the script.
  if (!IsLoaded() || !isVisible() || !txtControlFile.isEnabled() || txtControlFile.Text() == lastRead_) return;
  ReadControlFile(true);
}

void frmSelectProject::ReadControlFile(bool typed) {
  const std::string path = txtControlFile.Text();
  // Recorded before the read, so a file that failed is not run again when the box is left with the
  // same text.
  lastRead_ = path;
  // Declared outside the try block so that the handler can give the lock back.
  std::string state;
  try {
    state = LockFormControls({}, this);
    lstProjects.Clear();
    std::vector<std::string> projects = ReadControlFileProjects(path);
    for (const std::string& p : projects) lstProjects.AddItem(p);
    lstProjects.SetListIndex(FindPreselectedProject(path, projects));
    UnlockFormControls(state, {}, this, true);
    // An earlier failed read left OK disabled; a list that has now been read makes it usable
    // again.
    if (!cmdOK.isEnabled()) cmdOK.SetEnabled(true);
  } catch (...) {
    Error e = CurrentError();
    // Give the lock back, but leave the check box and OK off until a file reads, and the text too
    // unless the user typed it: a typed name is corrected where it was typed.
    if (typed) UnlockFormControls(state, {&chkAutoReload, &cmdOK}, this, false);
    else UnlockFormControls(state, {&txtControlFile, &chkAutoReload, &cmdOK}, this, false);
    ShowMessage(e, 48);
    lstProjects.Clear();
    txtControlFile.SetEnabled(typed);
    chkAutoReload.SetEnabled(false);
    cmdOK.SetEnabled(false);
    // Whatever failed, the user can still browse for another file, load a database or cancel.
    for (ui::Control* c : std::initializer_list<ui::Control*>{&cmdSelectFile, &lstProjects, &cmdCancel, &cmdLoad4File})
      c->SetEnabled(true);
    ui::Screen::SetMousePointer(ui::kPointerDefault);
  }
}

void frmSelectProject::cmdSelectFile_Click() {
  try {
    const std::string text = txtControlFile.Text();
    std::string initDir;
    // "C:\pds\ctl.cmd" gives the start folder "C:\pds\"; a bare file name gives none.
    size_t cut = text.find_last_of("\\/");
    if (cut != std::string::npos) initDir = std::string(TrimSpaces(text.substr(0, cut + 1)));
    Dialog.InitDir = initDir;
    Dialog.Filter = "Control file (*.cmd)|*.cmd";
    Dialog.FileName = "";
    Dialog.Flags = kOpenFlags;
    Dialog.CancelError = false;
    if (!Dialog.ShowOpen()) return;
    txtControlFile.SetText(Dialog.FileName);
    // Called directly and not through SetControlFile, so choosing the same file again reads it
    // again.
    ReadControlFile();
  } catch (...) {
    ShowMessage(CurrentError(), 48);
  }
}

void frmSelectProject::cmdLoad4File_Click() {
  try {
    Dialog.InitDir = "";
    Dialog.Filter = "Quellmark access database (*.mdb)|*.mdb";
    Dialog.FileName = "";
    Dialog.Flags = kOpenFlags;
    Dialog.CancelError = false;
    if (!Dialog.ShowOpen()) return;
    resultFile_ = Dialog.FileName;
    resultProject_.clear();
    SaveAutoLoad();
    Unload();
  } catch (...) {
    ShowMessage(CurrentError(), 48);
  }
}

void frmSelectProject::cmdOK_Click() {
  try {
    const int index = lstProjects.ListIndex();
    // A blank entry counts as no selection. The error is shown by the handler below, and the
    // dialog stays open because Unload is not reached.
    if (index < 0 || TrimSpaces(lstProjects.List(index)).empty()) throw OwnError("", kNoProject);
    resultFile_ = txtControlFile.Text();
    resultProject_ = lstProjects.List(index);
    SaveAutoLoad();
    Unload();
  } catch (...) {
    ShowMessage(CurrentError(), 48);
  }
}

// Unlike OK and loading from a file, this path does not save the auto-load choice.
void frmSelectProject::cmdCancel_Click() {
  resultFile_.clear();
  resultProject_.clear();
  Unload();
}

void frmSelectProject::lstProjects_DblClick() {
  // After a failed read OK is off, and a double click must not get round that.
  if (cmdOK.isEnabled()) cmdOK_Click();
}

void frmSelectProject::SaveAutoLoad() { SetAutoLoad(chkAutoReload.Value() == 1); }

void frmSelectProject::FormUnload(bool& cancel) {
  (void)cancel;
  // An error while saving the position is dropped so that the form still closes.
  try {
    SaveFormPosition(*this);
  } catch (...) {}
}

}  // namespace qm
