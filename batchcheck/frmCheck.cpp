/*
 * Runs the batch check's main window from load to unload. The constructor places the controls and
 * wires their signals, FormLoad resets and restores them and arms a timer, and the timer step
 * picks the project and either runs the check at once (BatchMode) or hands over to the menu. User
 * commands pass through MenuClick or the control handlers, which show a raised error as a message.
 * The loading flag keeps the layout still until start-up begins, and startupDone_ holds the
 * start-up step to one run per load. FormUnload undoes the start-up, then opens the approval
 * window or the shutdown form.
 */
#include "batchcheck/frmCheck.h"

#include <QEvent>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QToolTip>
#include <optional>

#include "batchcheck/CheckRun.h"
#include "batchcheck/CheckSettings.h"
#include "batchcheck/CheckWindow.h"
#include "batchcheck/EnvFileStatus.h"
#include "batchcheck/frmCheckOptions.h"
#include "clashstore/ClashMaintenance.h"
#include "core/AppState.h"
#include "core/ControlHelpers.h"
#include "core/FileOperationModule.h"
#include "core/Folders.h"
#include "core/Globals.h"
#include "core/INIFileModule.h"
#include "core/LOGModule.h"
#include "core/Options.h"
#include "core/WindowHelpers.h"
#include "database/GlobalCRIS.h"
#include "localisation/ControlLocking.h"
#include "localisation/FormTranslation.h"
#include "localisation/MessageModule.h"
#include "pds/modeltree/modTools.h"
#include "pds/modeltree/modTreeView.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Number.h"
#include "platform/runtime/Pump.h"
#include "platform/runtime/Text.h"
#include "platform/ui/FormRegistry.h"
#include "platform/ui/Screen.h"
#include "shell/frmEnd.h"
#include "shell/frmUniTip.h"
#include "shell/modInit.h"
#include "workspace/MainCaption.h"
#include "workspace/ProjectSession.h"
#include "workspace/RecentProjectMenu.h"

namespace qm {

namespace {

constexpr int kStyleExclamation = 48;
constexpr int kStyleInformation = 64;
constexpr int kAnswerYes = 6;

// The third field names the parent's key, which stands in an earlier row; it is blank for a
// top-level menu. MenuClick, FormLoad and LayoutStep find entries by these key texts, so a key
// changed here has to change there too.
constexpr MainMenuEntry kMenuHead[] = {
    {"Menu_File", "&File", "", true, true},
    {"Menu_File_SelectProject", "&Select PDS project...", "Menu_File", true, true},
    {"Menu_File_Minus_0", "-", "Menu_File", false, true},
    {"Menu_File_LoadSettings", "Load settings from file...", "Menu_File", true, true},
    {"Menu_File_SaveSettings", "Save settings to file...", "Menu_File", true, true},
    {"Menu_File_MinusRecentProject", "-", "Menu_File", false, false},
};
// Passed after kMenuHead because its first rows hang under the "Menu_File" that the head declares.
// "Menu_Tools_PrivilegeManager" has no branch in MenuClick and ends in MainMenuClick.
constexpr MainMenuEntry kMenuTail[] = {
    {"Menu_File_Minus_1", "-", "Menu_File", false, true},
    {"Menu_File_Approve", "Switch to Approval Module...", "Menu_File", true, true},
    {"Menu_File_Minus_2", "-", "Menu_File", false, true},
    {"Menu_File_Exit", "E&xit", "Menu_File", true, true},
    {"Menu_View", "&View", "", true, true},
    {"Menu_View_EventWindow", "&Event window", "Menu_View", true, true},
    {"Menu_Tools", "&Tools", "", true, true},
    {"Menu_Tools_CheckENVFile", "&Report status of envelope files for selected models...", "Menu_Tools", true, true},
    {"Menu_Tools_Minus_0", "-", "Menu_Tools", true, true},
    {"Menu_Tools_CleanClashHistory", "Clean history of all clashes in PDS...", "Menu_Tools", true, true},
    {"Menu_Tools_DeleteAllClashes", "Delete all clashes from PDS...", "Menu_Tools", true, true},
    {"Menu_Tools_Minus_1", "-", "Menu_Tools", true, true},
    {"Menu_Tools_PrivilegeManager", "&Privilege manager...", "Menu_Tools", true, true},
    {"Menu_Tools_Options", "&Options...", "Menu_Tools", true, true},
};

// The design client area and the event window's fixed height, in twips.
constexpr double kDesignClientWidth = 9450, kDesignClientHeight = 8895;
// Applied once, in the constructor; LayoutStep reads the height back from lstLog and passes it on
// unchanged, so this value lasts while the window is resized.
constexpr double kLogHeight = 1035;
// The option buttons carry no text of their own: the labels beside them are their texts.
constexpr double kOptionWidth = 300;

// Swallows whatever the step raises, so that one failing step does not keep the next from running.
// Fit just for steps whose failure may go unreported, such as storing a setting or tidying up at
// unload.
void Ignore(const std::function<void()>& step) {
  try {
    step();
  } catch (...) {}
}

}  // namespace

frmCheck::frmCheck() : ui::Form("frmCheck") {
  // The window's frame shows the caption (SetMainCaption writes both).
  UniCaption1.hide();
  Picture1.Move(0, 0, 9465, 6000);
  tvwTreeView.Move(105, 105, 9255, 5790);
  tvwTreeView.SetCheckboxes(true);
  tvwTreeView.SetOLEDropMode(true);
  // Without tracking, Qt sends move events only while a mouse button is held down. The tree's
  // tooltip follows the bare pointer, and the viewport is the widget that eventFilter watches for
  // those moves.
  tvwTreeView.setMouseTracking(true);
  tvwTreeView.viewport()->setMouseTracking(true);
  // The heading spans its frame and breaks into two lines.
  chkEnvBuilder.Move(105, 6090, 3270, 435);
  chkEnvBuilder.SetWordWrap(true);
  chkEnvBuilder.SetCaption("Generate envelope files for selected interference areas and models");
  UniFrame2.Move(105, 6195, 3270, 1065);
  chkForceEnvBuilder.Move(105, 525, 2955, 225);
  chkForceEnvBuilder.SetCaption("Force generation of envelope files");
  chkIntChecker.Move(3990, 6090, 2220, 330);
  chkIntChecker.SetCaption("Run Interference Checker");
  UniFrame1.Move(3990, 6195, 3060, 1065);
  optArea.Move(105, 250, kOptionWidth, 225);
  UniLabel1.Move(420, 255, 2475, 210);
  UniLabel1.SetCaption("Selected areas");
  optProject.Move(105, 510, kOptionWidth, 225);
  UniLabel2.Move(420, 510, 2535, 210);
  UniLabel2.SetCaption("Complete project");
  UniLabel3.Move(105, 795, 2850, 210);
  UniLabel3.SetCaption("Go to menu Options to change settings");
  // Each check box lies across the top edge of its frame as the frame's heading.
  for (ui::UniCheck* heading : {&chkEnvBuilder, &chkIntChecker}) {
    // The box tops at 6090 lie 105 twips above the frame tops at 6195, so box and frame overlap.
    // The filled background covers the frame's line behind the text, and raise() puts the box in
    // front of the frame.
    heading->setAutoFillBackground(true);
    heading->raise();
  }
  cmdStart.Move(8190, 6195, 1170, 330);
  cmdStart.SetCaption("Start");
  lstLog.Move(105, 7350, 9255, kLogHeight);
  lstLog.SetToolTipText("Click here to open LOG file");
  StatusBar.Move(0, 8565, 9450, 330);
  // A provisional place: BindProgressBar moves the bar into the status bar, and LayoutStep then
  // positions it there.
  ProgressBar.Move(1785, 7770, 2550, 375);
  ProgressBar.setTextVisible(false);

  // The menu has to be filled before the next line, which takes the menu bar's size hint for the
  // window's height.
  AddSystemMenuAndBar();
  // The menu bar takes its room from the Qt window's own area, so its height is added to the
  // design height; otherwise the lowest controls would lose that much space.
  Move(0, 0, kDesignClientWidth, kDesignClientHeight + ui::PixelsToTwips(UniMenu1.sizeHint().height()));

  UniMenu1.OnClick = [this](const std::string& key) { MenuClick(key); };
  Timer1.OnTimer = [this] { StartupTimer(); };
  connect(&cmdStart, &QPushButton::clicked, this, [this] { cmdStart_Click(); });
  // stateChanged also fires when code sets the box, so loading settings into the three check boxes
  // shows or hides their frames as a click would. The option buttons below use clicked, which
  // answers the user alone; ShowIntCheckerMode makes up for that.
  connect(&chkEnvBuilder, &QCheckBox::stateChanged, this, [this] { chkEnvBuilder_Click(); });
  connect(&chkForceEnvBuilder, &QCheckBox::stateChanged, this, [this] { chkForceEnvBuilder_Click(); });
  connect(&chkIntChecker, &QCheckBox::stateChanged, this, [this] { chkIntChecker_Click(); });
  connect(&optArea, &QRadioButton::clicked, this, [this] { optArea_Click(); });
  connect(&optProject, &QRadioButton::clicked, this, [this] { optProject_Click(); });
  tvwTreeView.OnExpand = [this](ui::Node& node) { tvwTreeView_Expand(node); };
  tvwTreeView.OnNodeCheck = [this](ui::Node& node) { tvwTreeView_NodeCheck(node); };
  tvwTreeView.OnOLEDragOver = [this](const ui::DataObject& data, int& effect) {
    tvwTreeView_OLEDragOver(data, effect);
  };
  tvwTreeView.OnOLEDragDrop = [this](const ui::DataObject& data) { tvwTreeView_OLEDragDrop(data); };
  // Mouse events of a Qt scroll area arrive at its viewport, not at the widget itself. Both
  // viewports are kept so that eventFilter can tell by pointer which one an event belongs to.
  logViewport_ = lstLog.viewport();
  logViewport_->installEventFilter(this);
  treeViewport_ = tvwTreeView.viewport();
  treeViewport_->installEventFilter(this);
}

void frmCheck::TranslateForm() { TranslateFormA(*this); }

// Adds a panel just when it is missing, so a repeated call does not double them. Both keys are
// needed later: SetStatusBarText raises without "p1", and LayoutStep sets the widths of both.
void frmCheck::AddSystemMenuAndBar() {
  try {
    AddMainMenu(UniMenu1, kMenuHead, kMenuTail);
    if (!StatusBar.Panels("p1")) StatusBar.AddPanel("p1");
    if (!StatusBar.Panels("p2")) StatusBar.AddPanel("p2");
  }
  // The macro supplies the catch clause of the try block above, so no statement may come between
  // the two.
  QM_RETHROW("AddSystemMenuAndBar")
}

// ---- loading, activation and the start-up step ---------------------------------------------------

void frmCheck::setVisible(bool visible) {
  // An unattended run never shows its window.
  ui::Form::setVisible(visible && !BatchMode);
}

// Does the quick part of loading and leaves project choice and the check itself to StartupTimer.
// An error is shown here and not passed on to the caller.
void frmCheck::FormLoad() {
  // The object outlives an unload: the boxes and the lines of an earlier load go.
  ResetFormControls(*this, [this] { lstLog.Clear(); });
  try {
    // While this is set LayoutStep returns at once, so resize events from restoring the position
    // do not rearrange half-prepared controls. StartupTimer clears it.
    loading = true;
    setVisible(!BatchMode);
    UniFrame1.hide();
    UniFrame2.hide();
    lstLog.hide();
    SetMainCaption(*this, false, true);
    WriteStatus("Starting " + UniCaption1.Caption() + " ...");
    RestoreFormPosition(*this);
    if (!BatchMode)
      if (ui::MenuItem* item = UniMenu1.Menus()("Menu_View_EventWindow"))
        item->SetChecked(GetIniValue(GetConfigIniFile(), "Check", "EventWindow", "", true) != "0");
    TranslateForm();
    InitLanguageMenu(*this);
    // The shortest wait: the start-up step comes from the event loop once loading has returned, so
    // its dialogs and a whole unattended check do not run inside FormLoad.
    Timer1.SetInterval(1);
  } catch (...) {
    ShowMessage(CurrentError(), kStyleExclamation);
    // Without its start-up step an unattended run would wait for ever: it fails and ends.
    if (BatchMode) {
      // StartupTimer normally makes this call, but the timer is not armed when an earlier step
      // raised.
      BeginUnattendedRun();
      // Deferred to the next turn of the event loop so that the form is not unloaded from within
      // its own load.
      QTimer::singleShot(0, this, [this] { Unload(); });
    }
  }
}

// An unattended window that still gets activated is hidden again. A change between normal,
// maximised and minimised also needs a new layout; LayoutStep itself skips the minimised case.
void frmCheck::changeEvent(QEvent* e) {
  ui::Form::changeEvent(e);
  if (e->type() == QEvent::ActivationChange && isActiveWindow() && BatchMode) hide();
  if (e->type() == QEvent::WindowStateChange) LayoutStep();
}

// The second half of loading. An error from any step is kept in failure and shown after the try
// block, so an unattended run reaches its Unload on success and on failure alike.
void frmCheck::StartupTimer() {
  // Stopped first because Pump and the dialogs below let events through while this step is still
  // running; startupDone_ turns away a tick that arrives all the same. FormUnload clears that flag
  // for the next load.
  Timer1.SetInterval(0);
  if (startupDone_) return;
  startupDone_ = true;
  if (BatchMode) BeginUnattendedRun();
  std::optional<Error> failure;
  try {
    // Must precede LayoutStep, which does nothing while loading is set. The progress bar is bound
    // before it too, because the layout's progress coordinates count from the status bar.
    loading = false;
    BindProgressBar();
    LayoutStep();
    Pump();
    SetStatusBarText("Please select project");
    CloseProject();
    // The run gets a folder of its own under gSysTempDir. FormUnload removes gTempDir only where
    // it differs from gSysTempDir, so the shared folder stays if this line was not reached.
    gTempDir = AddBackslash(CreateTempDir(gSysTempDir));
    MarkRunTempFolder(gTempDir);
    UpdateRecentProjects("", false);

    const std::string config = GetConfigIniFile();
    // A non-blank start value wins over the one remembered in the ini file; control file and
    // project below follow the same rule.
    const std::string options =
        !IsBlank(gStartConfigFile) ? gStartConfigFile : GetIniValue(config, "Check", "UserConfigFile", "", true);
    try {
      SetUserIniFile(options);
    } catch (...) {
      // A settings file that cannot be used does not end the start: the reason goes to the status
      // line, and the remembered path is cleared so that the next start does not try it again.
      WriteStatus(CurrentError().Description());
      WriteIniValue(config, "Check", "UserConfigFile", std::nullopt);
    }
    if (!BatchMode)
      for (const std::string& warning : SettingsWriteWarnings(config, GetUserIniFile()))
        ShowMessageBox(warning, kStyleInformation);

    const std::string controlFile = !IsBlank(gStartControlFile)
                                        ? gStartControlFile
                                        : GetIniValue(config, std::string(kAppTitle), "ControlFile", "", true);
    // The remembered project is stored in a section named after the control file, so controlFile
    // has to be settled first.
    const std::string project =
        !IsBlank(gStartProject) ? gStartProject : GetIniValue(config, controlFile, "Project", "", true);
    if (BatchMode) {
      // An error in loading skips the check and goes to the outer catch; neither call shows a
      // message of its own here.
      LoadProject(controlFile, project);
      RunCheck();
    } else {
      const CheckStartup startup = ChooseCheckStartup(gStartProject, GetAutoLoad(), controlFile, project);
      ui::MenuItem* start = nullptr;
      if (startup.autoLoad) {
        // Failing to prepare the recent-project entry is no error: start stays null and the user
        // gets the project selection instead.
        try {
          if (!startup.pushItem.empty()) UpdateRecentProjects(startup.pushItem, false);
          start = UniMenu1.Menus()("Menu_File_RecentProject1");
        } catch (...) {}
      }
      // The check module's own tips: those of tip.txt are for the approval window.
      ui::FormObjectAs<frmUniTip>("frmUniTip").ShowMe(this, GetProgramFolder() + "\\" + kCheckTipFile);
      // The first recent entry can be a placeholder without a project, which counts as no entry.
      if (start && IsEmptyRecentCaption(start->Caption())) start = nullptr;
      // Loads by way of the menu, as if the user had picked the entry. "Menu_File_RecentProject1"
      // has no branch in MenuClick, so it goes to MainMenuClick with LoadProject as callback; an
      // error is shown by MenuClick and does not reach the catch below.
      MenuClick(start ? start->Key() : "Menu_File_SelectProject");
    }
  } catch (...) {
    failure = CurrentError();
  }
  if (failure) ShowMessage(*failure, kStyleExclamation);
  if (BatchMode) Unload();
}

// ---- status bar and progress bar ----------------------------------------------------------------

void frmCheck::SetStatusBarText(const std::string& text) {
  try {
    std::string msg = text;
    const std::string shown = FormatMessageText(msg, true, true);
    ui::StatusPanel* panel = StatusBar.Panels("p1");
    if (!panel) throw Error(35601, "StatusBar", "Element not found");
    panel->SetText(shown);
    // The steps set the status bar to the status line they just wrote: standard error shows it once.
    if (BatchMode && !IsBlank(shown) && shown != LastStatusLine()) WriteConsoleError(shown);
  }
  QM_RETHROW("SetStatusBarText")
}

// Moves the progress bar into the status bar and resets it to 0 of 10. A failure is only written
// to the status line, since the check can go on without the bar.
void frmCheck::BindProgressBar() {
  try {
    // Notes the handle of the form that holds the bar, for ReleaseProgressBar. It must be read
    // before AddChild changes the parent; if the parent is not a form, the tag keeps its earlier
    // value.
    if (auto* previous = dynamic_cast<ui::Form*>(ProgressBar.Widget()->parentWidget()))
      ProgressBar.SetTag(std::to_string(previous->hWnd()));
    StatusBar.AddChild(ProgressBar);
    ProgressBar.SetMin(0);
    ProgressBar.SetMax(10);
    ProgressBar.SetValue(0);
    ProgressBar.SetVisible(true);
  } catch (...) {
    // Builds one line of number, source path and text. Error 35601 "Element not found" from
    // "StatusBar" would read "35601:BindProgressBar:StatusBar:Element not found"; a source that is
    // empty or just the application title is left out.
    const Error e = CurrentError();
    std::string source = "BindProgressBar";
    if (!e.Source().empty() && e.Source() != kAppTitle) source += ":" + e.Source();
    WriteStatus(std::to_string(e.Number()) + ":" + source + ":" + e.Description());
  }
}

// Counterpart of BindProgressBar: hides the bar and returns it to the form whose handle is in the
// tag. A tag without a number, or a handle that finds no form, leaves the bar where it is.
void frmCheck::ReleaseProgressBar() {
  try {
    ProgressBar.SetVisible(false);
    if (IsNumeric(ProgressBar.Tag()))
      if (ui::Form* previous = ui::FormByHandle(static_cast<ui::WindowHandle>(Val(ProgressBar.Tag()))))
        ui::SetContainer(ProgressBar, previous);
  }
  QM_RETHROW("ReleaseProgressBar")
}

// ---- layout and the event window ----------------------------------------------------------------

void frmCheck::resizeEvent(QResizeEvent* e) {
  ui::Form::resizeEvent(e);
  LayoutStep();
}

// Collects the current sizes, lets ComputeCheckLayout work out the places and applies them. Runs
// on resizing, on a window state change, at start-up and when the event window is toggled; errors
// are dropped, as the next such event lays out afresh.
void frmCheck::LayoutStep() {
  try {
    if (loading || WindowState() == ui::kStateMinimized) return;
    // The menu bar lies inside the Qt window; the window's own area begins below it.
    const double menu = UniMenu1.isVisibleTo(this) ? ui::PixelsToTwips(UniMenu1.height()) : 0;
    // The menu item's check mark is the one record of whether the event window shows; without the
    // item the log counts as hidden.
    const ui::MenuItem* item = UniMenu1.Menus()("Menu_View_EventWindow");
    CheckLayoutInput in;
    in.width = Width();
    in.height = Height();
    in.frameHeight = menu;
    in.logHeight = lstLog.Height();
    in.showLog = item && item->Checked();
    in.startWidth = cmdStart.Width();
    in.statusHeight = StatusBar.Height();
    const CheckLayoutResult r = ComputeCheckLayout(in);
    // Resizing a visible window brings a resizeEvent and with it another LayoutStep. The
    // comparison ends this: a size that ComputeCheckLayout returns unchanged is not set again.
    if (r.width != in.width || r.height != in.height) resize(ui::TwipsToPixels(r.width), ui::TwipsToPixels(r.height));
    Picture1.Move(0, menu, r.pictureWidth, r.pictureHeight);
    tvwTreeView.Move(r.treeLeft, r.treeTop, r.treeWidth, r.treeHeight);
    // The computed tops count from below the menu bar, so menu is added for controls placed
    // directly in the window. The progress bar lies in the status bar and goes without it.
    chkEnvBuilder.SetTop(menu + r.checkTop);
    chkIntChecker.SetTop(menu + r.checkTop);
    UniFrame1.SetTop(menu + r.frameTop);
    UniFrame2.SetTop(menu + r.frameTop);
    lstLog.setVisible(r.logVisible);
    if (r.logVisible) lstLog.Move(r.logLeft, menu + r.logTop, r.logWidth, in.logHeight);
    cmdStart.Move(r.startLeft, menu + r.startTop, in.startWidth, cmdStart.Height());
    StatusBar.Move(0, menu + r.statusTop, r.statusWidth, in.statusHeight);
    StatusBar.Panels("p1")->SetWidth(r.panel1Width);
    StatusBar.Panels("p2")->SetWidth(r.panel2Width);
    ProgressBar.Move(r.progressLeft, r.progressTop, r.progressWidth, r.progressHeight);
    ProgressBar.ZOrder();
  } catch (...) {}
}

// The mark is flipped before LayoutStep because the layout reads it there. FormLoad takes any
// stored value but "0" as checked, so a missing entry shows the event window.
void frmCheck::ToggleEventWindow() {
  try {
    ui::MenuItem* item = UniMenu1.Menus()("Menu_View_EventWindow");
    item->SetChecked(!item->Checked());
    LayoutStep();
    WriteIniValue(GetConfigIniFile(), "Check", "EventWindow", item->Checked() ? "1" : "0");
  }
  QM_RETHROW("ToggleEventWindow")
}

void frmCheck::lstLog_Click() { OpenRunLogFile(); }

// Turns raw viewport events into the log's click and the tree's pointer moves. These still go on
// to the base class; just the tree's tooltip event is consumed, or the view would answer it with
// the items' own tips.
bool frmCheck::eventFilter(QObject* watched, QEvent* event) {
  if (watched == logViewport_ && event->type() == QEvent::MouseButtonRelease) lstLog_Click();
  if (watched == treeViewport_) {
    if (event->type() == QEvent::MouseMove) tvwTreeView_MouseMove(static_cast<QMouseEvent*>(event)->pos());
    if (event->type() == QEvent::ToolTip) {
      // The tree's own tooltip, set by the pointer's moves, not the items'.
      auto* help = static_cast<QHelpEvent*>(event);
      if (tvwTreeView.toolTip().isEmpty()) QToolTip::hideText();
      else QToolTip::showText(help->globalPos(), tvwTreeView.toolTip(), &tvwTreeView);
      return true;
    }
  }
  return ui::Form::eventFilter(watched, event);
}

// ---- the check options --------------------------------------------------------------------------

void frmCheck::chkEnvBuilder_Click() {
  // The frame with the dependent options shows only while its box is checked. It is switched
  // before the setting is stored, so a failed write does not affect the display.
  UniFrame2.setVisible(chkEnvBuilder.Value() == 1);
  Ignore([this] { StoreCheckBoxSetting("EnvBuilder", chkEnvBuilder.Value() == 1); });
}

void frmCheck::chkForceEnvBuilder_Click() {
  // This key carries the control's name, unlike "EnvBuilder" and "IntChecker"; the code that reads
  // the setting must use the same spelling.
  Ignore([this] { StoreCheckBoxSetting("chkForceEnvBuilder", chkForceEnvBuilder.Value() == 1); });
}

void frmCheck::chkIntChecker_Click() {
  UniFrame1.setVisible(chkIntChecker.Value() == 1);
  Ignore([this] { StoreCheckBoxSetting("IntChecker", chkIntChecker.Value() == 1); });
}

void frmCheck::optArea_Click() {
  // Bold type marks the chosen mode on the labels, since the option buttons have no text of their
  // own.
  UniLabel1.SetFontBold(true);
  UniLabel2.SetFontBold(false);
}

void frmCheck::optProject_Click() {
  UniLabel1.SetFontBold(false);
  UniLabel2.SetFontBold(true);
}

// Mode 2 selects the complete project, any other value the selected areas. The click handlers are
// called by hand because setting a button from code does not emit clicked, and the bold label
// would stay on the old choice.
void frmCheck::ShowIntCheckerMode(int mode) {
  if (mode == 2) {
    optProject.SetValue(true);
    optProject_Click();
  } else {
    optArea.SetValue(true);
    optArea_Click();
  }
}

// ---- the tree -----------------------------------------------------------------------------------

void frmCheck::tvwTreeView_Expand(ui::Node& node) {
  // The hourglass is more than decoration: QueryUnload takes it as the sign of running work and
  // asks before closing. The reset stands after the catch so that it happens after an error as
  // well.
  ui::Screen::SetMousePointer(ui::kPointerHourglass);
  try {
    NodeExpand(node, tvwTreeView, GetUserIniFile(), CheckSection(), false);
  } catch (...) {
    ShowMessage(CurrentError(), kStyleExclamation);
  }
  ui::Screen::SetMousePointer(ui::kPointerDefault);
}

void frmCheck::tvwTreeView_NodeCheck(ui::Node& node) {
  ui::Screen::SetMousePointer(ui::kPointerHourglass);
  try {
    NodeCheck(node);
  } catch (...) {
    ShowMessage(CurrentError(), kStyleExclamation);
  }
  ui::Screen::SetMousePointer(ui::kPointerDefault);
}

void frmCheck::tvwTreeView_MouseMove(const QPoint& pixels) {
  try {
    ui::Node* node = nullptr;
    try {
      // Clears the old tip first, so that moving off a node does not leave its text behind. If
      // finding the node raises, node stays null and there is no tip.
      tvwTreeView.SetToolTipText("");
      node = ui::TreeView::NodeOf(tvwTreeView.itemAt(pixels));
    } catch (...) {}
    // Text tags are shown as tips and numeric ones are not: a node tagged "12" gets none.
    if (node && !IsNumeric(node->Tag())) tvwTreeView.SetToolTipText(node->Tag());
  } catch (...) {
    ShowMessage(CurrentError(), kStyleExclamation);
  }
}

// Offers a copy for files and refuses other data, so the pointer shows during the drag whether a
// drop will be taken.
void frmCheck::tvwTreeView_OLEDragOver(const ui::DataObject& data, int& effect) {
  effect = data.GetFormat(ui::kClipFormatFiles) ? ui::kDropEffectCopy : ui::kDropEffectNone;
}

void frmCheck::tvwTreeView_OLEDragDrop(const ui::DataObject& data) {
  // The controls stay locked during the import, and the key returned here is needed to release
  // them. The unlock follows the catch, so a failed import does not leave the window locked.
  const std::string lock = LockFormControls();
  try {
    // Of several dropped files the first alone is imported.
    if (!data.files.empty()) ImportFile(GetCurrentProjectNo(), data.files.front(), tvwTreeView);
  } catch (...) {
    ShowMessage(CurrentError(), kStyleExclamation);
  }
  UnlockFormControls(lock, {}, nullptr, false);
}

// ---- commands -----------------------------------------------------------------------------------

void frmCheck::MenuClick(const std::string& key) {
  try {
    if (key == "Menu_File_SelectProject") SelectProject();
    else if (key == "Menu_File_LoadSettings") LoadSettingsFromFile();
    else if (key == "Menu_File_SaveSettings") SaveSettingsToFile();
    else if (key == "Menu_File_Approve") SwitchToApprovalModule();
    else if (key == "Menu_File_Exit") ExitCheckWindow();
    else if (key == "Menu_View_EventWindow") ToggleEventWindow();
    else if (key == "Menu_Tools_CheckENVFile") ReportENVFileStatus();
    else if (key == "Menu_Tools_CleanClashHistory") CleanClashHistory();
    else if (key == "Menu_Tools_DeleteAllClashes") DeleteAllClashes();
    else if (key == "Menu_Tools_Options") ShowCheckOptions();
    else
      MainMenuClick(*this, UniMenu1, key, false,
                    [this](const std::string& file, const std::string& project) { LoadProject(file, project); });
  } catch (...) {
    ShowMessage(CurrentError(), kStyleExclamation);
  }
}

// Shows the error itself, whereas StartupTimer calls RunCheck directly so that an unattended
// failure reaches its own handling.
void frmCheck::cmdStart_Click() {
  try {
    RunCheck();
  } catch (...) {
    ShowMessage(CurrentError(), kStyleExclamation);
  }
}

// The qm:: is needed: inside the class the plain name finds this member and hides the free
// function.
void frmCheck::RunCheck() { qm::RunCheck(*this); }

void frmCheck::ReportENVFileStatus() { qm::ReportENVFileStatus(*this); }

void frmCheck::SwitchToApprovalModule() {
  // Set before Unload because both closing steps read it: FormUnload opens the approval window for
  // this tag, and QueryUnload clears it when the user decides to stay.
  SetTag("Approve");
  Unload();
}

void frmCheck::ExitCheckWindow() { Unload(); }

// ---- closing ------------------------------------------------------------------------------------

void frmCheck::QueryUnload(bool& cancel, int unloadMode) {
  (void)unloadMode;
  // Asks only while the hourglass is on, and any answer but Yes cancels the closing. If asking
  // fails, cancel keeps its value and the error is shown.
  try {
    // Nobody can answer in an unattended run, and its default No would keep the process alive.
    if (!BatchMode && ui::Screen::MousePointer() == ui::kPointerHourglass &&
        ShowMessage(
            "There are running processes. Exiting this program may raise unexpected errors. Do you really want to "
            "close this window?",
            308) != kAnswerYes)
      cancel = true;
  } catch (...) {
    ShowMessage(CurrentError(), kStyleExclamation);
  }
  // A cancelled module switch is forgotten, so a later Exit ends the run.
  if (cancel) SetTag("");
}

// Each clean-up call is wrapped by itself, so a failure in one does not stop those after it. The
// cancel argument is not used: a refusal has to come from QueryUnload.
void frmCheck::FormUnload(bool& cancel) {
  (void)cancel;
  Timer1.SetInterval(0);
  Ignore([] { WriteStatus("Finishing ..."); });
  Ignore([this] { SetStatusBarText("Finishing..."); });
  Ignore([this] { CloseProject(); });
  Ignore([this] { SaveFormPosition(*this); });
  Ignore([] {
    // Guards the system's own temp folder, which gTempDir may still name when start-up failed
    // before making the run's folder.
    if (gTempDir != gSysTempDir) RemoveRunTempFolder(gTempDir);
  });
  Ignore([] { ReleaseCRIS(); });
  Ignore([this] { ReleaseProgressBar(); });
  Ignore([] { WriteStatus("Bye ..."); });
  // The object can be loaded again; without this reset StartupTimer would return at once on the
  // next load.
  startupDone_ = false;
  Ignore([this] {
    // The tag decides what follows this window: the approval window after a module switch,
    // otherwise the shutdown form that ends the run.
    if (Tag() == "Approve") ui::FormObject("frmQuellmgr").Show(false);
    else LoadShutdownForm();
  });
}

// Registers factories by name, not finished windows. It has to run before either form is requested
// by its name.
void RegisterBatchCheckForms() {
  ui::RegisterForm("frmCheck", [] { return std::make_unique<frmCheck>(); });
  ui::RegisterForm("frmCheckOptions", [] { return std::make_unique<frmCheckOptions>(); });
}

}  // namespace qm
