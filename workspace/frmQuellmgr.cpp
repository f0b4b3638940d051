/*
 * Runs the main window: it builds the menu and toolbar, lays out the grid and event log, and turns
 * commands into actions on the clashes. The constructor wires the control events to members,
 * FormLoad prepares an empty window, and Timer1 then hands over to StartupTimer. LayoutStep does
 * nothing while settingUp is set. Menu and toolbar commands first flush the pending grid filter,
 * so they work on the rows the user expects. Closing passes through QueryUnload, which may refuse,
 * and then FormUnload, which cleans up and opens the next form.
 */
#include "workspace/frmQuellmgr.h"

#include <QEvent>
#include <QLineEdit>
#include <optional>

#include "clashstore/ClashQueries.h"
#include "clashstore/OpenProject.h"
#include "core/AppState.h"
#include "core/ControlHelpers.h"
#include "core/INIFileModule.h"
#include "core/LOGModule.h"
#include "core/WindowHelpers.h"
#include "database/DB_BASE.h"
#include "localisation/FormTranslation.h"
#include "localisation/MessageModule.h"
#include "platform/ado/Connection.h"
#include "platform/runtime/Like.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Text.h"
#include "platform/ui/FormRegistry.h"
#include "platform/ui/Screen.h"
#include "shell/frmEnd.h"
#include "workspace/ClashGrid.h"
#include "workspace/MainCaption.h"
#include "workspace/ClashStatus.h"
#include "workspace/frmFilterMessage.h"
#include "workspace/frmSaveChanges.h"
#include "workspace/ProjectSession.h"
#include "workspace/RecentProjectMenu.h"
#include "workspace/ToolbarPictures.h"
#include "core/Folders.h"
#include "core/ProcessModule.h"
#include "database/GlobalCRIS.h"
#include "localisation/ControlLocking.h"
#include "pds/frmSelectProject.h"
#include "privileges/PrivilegeMgrModule.h"
#include "privileges/frmPrivilegeMgr.h"
#include "privileges/modMyPermissions.h"
#include "shell/frmUniTip.h"
#include "shell/modInit.h"
#include "shell/modMenu.h"
#include "workspace/frmQuellmgrInternal.h"

namespace qm {

// The store is reached through this table of functions, so an entry can be exchanged without
// touching the callers.
GridStoreCalls gGridStore = {GetClashes,    GetTotalClashCount,    GetTotalApprovedClashCount,
                             GetClashCount, GetApprovedClashCount, GetGridFilter};

// ApproveSelected calls the status change through this variable and reports an error when it is
// empty.
SetClashStatusCall gSetClashStatus = SetClashStatus;

// The form is looked up at each call, not when this variable is initialised.
SelectProjectCall gSelectProject = [](std::string& controlFile, std::string& project, bool showFileButton) {
  ui::FormObjectAs<frmSelectProject>("frmSelectProject").ShowMe(controlFile, project, showFileButton);
};

using namespace quellmgr_detail;

namespace {

constexpr double kLogHeight = 1500;  // the event window's own height

// Each parent stands before its children. The table stops at the separator for recent projects,
// and kMenuTreeTail carries on after it.
constexpr MainMenuEntry kMenuTree[] = {
    {"Menu_File", "&File", "", true, true},
    {"Menu_File_LoadClashes4PDS", "Load clashes from &PDS...", "Menu_File", true, true},
    {"Menu_File_LoadClashes4File", "Load clashes from &file...", "Menu_File", true, true},
    {"Menu_File_Minus_0", "-", "Menu_File", false, true},
    {"Menu_File_LoadSettings", "Load settings from file...", "Menu_File", true, true},
    {"Menu_File_SaveSettings", "Save settings to file...", "Menu_File", true, true},
    {"Menu_File_Minus_1", "-", "Menu_File", true, true},
    {"Menu_File_Save", "&Save changes...", "Menu_File", true, true},
    {"Menu_File_Minus_2", "-", "Menu_File", true, true},
    {"Menu_File_Check", "Switch to Envelope Builder and Interference Checker Module...", "Menu_File", true, true},
    {"Menu_File_MinusRecentProject", "-", "Menu_File", false, false},
};
// The first two entries still belong to "Menu_File", which is defined in kMenuTree, so this table
// depends on that one.
constexpr MainMenuEntry kMenuTreeTail[] = {
    {"Menu_File_Minus_4", "-", "Menu_File", false, true},
    {"Menu_File_Exit", "E&xit", "Menu_File", true, true},
    {"Menu_Clash", "&Clash", "", true, true},
    {"Menu_Clash_ApproveReal", "&Approve Real selected clashes...", "Menu_Clash", true, true},
    {"Menu_Clash_ApproveFalse", "&Approve False selected clashes...", "Menu_Clash", true, true},
    {"Menu_Clash_Unapprove", "&Unapprove selected clashes...", "Menu_Clash", true, true},
    {"Menu_Clash_SetDescription", "Set description for selected clashes...", "Menu_Clash", true, true},
    {"Menu_Clash_Minus_0", "-", "Menu_Clash", true, true},
    {"Menu_Clash_Show", "&Show selected clash...", "Menu_Clash", true, true},
    {"Menu_View", "&View", "", true, true},
    {"Menu_View_EventWindow", "&Event window", "Menu_View", true, true},
    {"Menu_Tools", "&Tools", "", true, true},
    {"Menu_Tools_Report", "&Report...", "Menu_Tools", true, true},
    {"Menu_Tools_ApprovalFilter", "&Approval filter...", "Menu_Tools", true, true},
    {"Menu_Tools_Minus_0", "-", "Menu_Tools", true, true},
    {"Menu_Tools_PrivilegeManager", "&Privilege manager...", "Menu_Tools", true, true},
    {"Menu_Tools_Options", "&Options...", "Menu_Tools", true, true},
};

// The toolbar: key (empty for a separator), tooltip and picture, by index from 1.
struct ToolbarEntry {
  const char* key;
  const char* tip;
  int picture;
};
// ToolbarClick works by position, and separators count: "Show" is button 7 and "SaveChanges"
// button 10. Inserting or moving an entry means changing the cases there too.
constexpr ToolbarEntry kToolbarButtons[] = {
    {"Approve Real Clash", "Approve Real selected clashes", 1},
    {"Approve False Clash", "Approve False selected clashes", 2},
    {"Unapprove Clash", "Unapprove selected clashes", 3},
    {"Description", "Set description for selected clashes", 4},
    {"Approvalfilter", "Show approval filter", 5},
    {"", "", 0},
    {"Show", "Show selected clash", 6},
    {"Report", "Create report...", 7},
    {"", "", 0},
    {"SaveChanges", "Save changes...", 8},
};

}  // namespace

frmQuellmgr::frmQuellmgr()
    : ui::Form("frmQuellmgr"),
      UniCaption1(*this, "UniCaption1"),
      Toolbar(*this, "Toolbar"),
      UniMenu1(*this, "UniMenu1"),
      TDBGrid(*this, "TDBGrid"),
      TDBDropDown(*this, "TDBDropDown"),
      lstLog(*this, "lstLog"),
      Timer1(*this, "Timer1"),
      Dialog(*this, "Dialog") {
  Move(0, 0, 12000, 9000);
  // The window's frame shows the caption (SetMainCaption sets both); the toolbar has pictures only.
  UniCaption1.hide();
  Toolbar.setToolButtonStyle(Qt::ToolButtonIconOnly);
  Toolbar.setIconSize(QSize(24, 24));
  lstLog.SetToolTipText("Click here to open LOG file");
  lstLog.SetHeight(kLogHeight);
  TDBDropDown.hide();
  TDBGrid.OnFilterChange = [this] { FilterChange(); };
  // The filter takes effect after a pause in typing. A command may come sooner, which is why
  // MenuClick and ToolbarClick call FlushFilterChange.
  TDBGrid.SetFilterTypingPause(kFilterTypingPauseMs);
  TDBGrid.OnHeadClick = [this](int col) { HeadClick(col); };
  TDBGrid.OnGroupColChange = [this] { GroupColChange(); };
  TDBGrid.OnAfterColUpdate = [this](int col) { AfterColUpdate(col); };
  // A refused cell edit leaves the cell as it was; the status line says why.
  TDBGrid.OnError = [](const Error& e) { WriteStatus(e.Description()); };
  TDBGrid.OnFetchCellStyle = [this](int col, ui::Bookmark, const std::string& text, ui::CellStyle& style) {
    FetchCellStyle(col, text, style);
  };
  TDBDropDown.OnDropDownOpen = [this] { DropDownOpen(); };
  TDBDropDown.OnDropDownClose = [this] {
    try {
      // The column count is tested first because an empty grid has no current column to look up.
      if (TDBGrid.ColumnCount() > 0 && TDBGrid.Columns(TDBGrid.Col()).DataField() == "action_discipline")
        TDBGrid.SetEditActive(false);
    } catch (...) {}
  };
  TDBDropDown.OnFetchCellStyle = [this](int, ui::Bookmark, const std::string& text, ui::CellStyle& style) {
    // The same drop-down serves other value lists, which keep their normal style.
    if (!valueListForDiscipline_) return;
    style.foreColor = DisciplineColour(text);
    style.bold = true;
  };
  AddSystemMenuAndBar();
  UniMenu1.OnClick = [this](const std::string& key) { MenuClick(key); };
  Toolbar.OnButtonClick = [this](ui::ToolbarButton& b) { ToolbarClick(b.Index()); };
  Timer1.OnTimer = [this] { StartupTimer(); };
  // ToolbarClick shows a clash through this function object rather than the member, so the step
  // can be replaced.
  prepareShowClash = [this](bool showToolbar, bool& cancelled) { PrepareShowClash(showToolbar, cancelled); };
  // In a Qt scroll area the mouse events arrive at the viewport, not at the list itself, so the
  // filter has to sit there.
  logViewport_ = lstLog.viewport();
  logViewport_->installEventFilter(this);
}

// The release opens the log, but the event still goes on to the base class, so the list handles
// the click as usual.
bool frmQuellmgr::eventFilter(QObject* watched, QEvent* event) {
  if (watched == logViewport_ && event->type() == QEvent::MouseButtonRelease) lstLog_Click();
  return ui::Form::eventFilter(watched, event);
}

void frmQuellmgr::TranslateForm() { TranslateFormA(*this); }

void frmQuellmgr::AddSystemMenuAndBar() {
  try {
    AddMainMenu(UniMenu1, kMenuTree, kMenuTreeTail);
    // An empty key marks a separator. Separators are added like buttons and so take up an index.
    for (const ToolbarEntry& b : kToolbarButtons)
      Toolbar.AddButton(b.key, "", *b.key ? ui::kButtonDefault : ui::kButtonSeparator, ToolbarPicture(b.picture),
                        b.tip);
  }
  QM_RETHROW("AddSystemMenuAndBar")
}

void frmQuellmgr::resizeEvent(QResizeEvent* e) {
  ui::Form::resizeEvent(e);
  UniCaption1.Move(0, 0, Width(), 330);
  LayoutStep();
}

void frmQuellmgr::changeEvent(QEvent* e) {
  ui::Form::changeEvent(e);
  if (e->type() == QEvent::ActivationChange && isActiveWindow()) Toolbar.update();
}

void frmQuellmgr::FormLoad() {
  try {
    SetMainCaption(*this, false, false);
    // Blocks LayoutStep, so resizing during the load, such as by RestoreFormPosition, does not lay
    // out a half-prepared window.
    settingUp = true;
    lstLog.hide();
    // The object outlives an unload: the lines of an earlier load go.
    lstLog.Clear();
    WriteStatus("Starting " + UniCaption1.Caption() + " ...");
    for (int i = 0; i < TDBGrid.ColumnCount(); ++i) TDBGrid.Columns(i).SetVisible(false);
    TDBGrid.SetFilterBar(false);
    RestoreFormPosition(*this);
    // Only a stored "0" hides the event window; with no stored value it is shown.
    if (ui::MenuItem* item = UniMenu1.Menus()("Menu_View_EventWindow"))
      item->SetChecked(GetIniValue(GetConfigIniFile(), "Approve", "EventWindow", "", true) != "0");
    TranslateForm();
    InitLanguageMenu(*this);
    // The rest of the start is left to StartupTimer, so the load itself can finish first.
    Timer1.SetInterval(1);
  } catch (...) {
    ShowMessage(CurrentError(), 48);
  }
}

void frmQuellmgr::QueryUnload(bool& cancel, int unloadMode) {
  (void)unloadMode;
  try {
    // The question is asked when there is nothing to save, that is, with unmodified data or in
    // read-only mode. With modified, writable data it is skipped, and CloseProject can cancel
    // instead. An answer other than 6 keeps the window open.
    if (!(IsClashDataModified() && !IsReadOnlyMode()) &&
        ShowMessage("Do you really want to close this window?", 292) != 6)
      cancel = true;
    if (!cancel) {
      bool cancelled = false;
      // The first argument allows saving, which read-only mode rules out. The cancel comes back
      // through the second one.
      CloseProject(!IsReadOnlyMode(), cancelled);
      cancel = cancelled;
    }
  } catch (...) {
    ShowMessage(CurrentError(), 48);
  }
  // A cancelled module switch is forgotten, so a later Exit ends the run.
  if (cancel) SetTag("");
}

// Each step has its own try block, so a failure in one, such as saving the position, does not stop
// the later ones, above all the opening of the next form.
void frmQuellmgr::FormUnload(bool& cancel) {
  (void)cancel;
  auto step = [](const std::function<void()>& f) {
    try {
      f();
    } catch (...) {}
  };
  step([] { WriteStatus("Finishing ..."); });
  step([this] { SetGridText("Finishing..."); });
  step([this] { SaveFormPosition(*this); });
  step([this] {
    // The name is forgotten only when the folder was really removed.
    if (!madeTempDir_.empty() && RemoveRunTempFolder(madeTempDir_)) madeTempDir_.clear();
    ado::SetScratchFolder({});
  });
  step([] { ReleaseCRIS(); });
  step([] { WriteStatus("Bye ..."); });
  step([this] {
    // The tag "Check" marks a switch to the other module; without it the close ends the run
    // through the shutdown form.
    if (Tag() == "Check") ui::FormObject("frmCheck").Show(false);
    else LoadShutdownForm();
  });
}

void frmQuellmgr::LoadSetting4INI() {
  try {
    WriteStatus("Loading settings from '" + GetUserIniFile() + "' ...");
    WriteLOGFileContent(GetUserIniFile());
    ShowClashesInGrid();
  }
  QM_RETHROW("LoadSetting4INI")
}

// ---- layout -----------------------------------------------------------------------------------

void frmQuellmgr::LayoutStep() {
  try {
    if (settingUp || WindowState() == 1) return;
    // The least size is the window's own, so the window manager keeps it: narrowed below it by the
    // user, the window neither moves nor cuts its content off at its edge.
    setMinimumSize(ui::TwipsToPixels(kMinWindowWidth), kMinWindowHeightPixels);
    ui::MenuItem* item = UniMenu1.Menus()("Menu_View_EventWindow");
    // The menu bar lies inside the Qt window; the window's own area begins below it.
    const double menu = UniMenu1.isVisibleTo(this) ? ui::PixelsToTwips(UniMenu1.height()) : 0;
    LayoutInput in;
    in.width = Width();
    in.height = Height();
    // Width() measures the whole window in twips and width() the inside in pixels, so the
    // difference is the frame. The menu bar is added to the frame height because content starts
    // below it. At 15 twips per pixel, a height of 9000, an inside of 560 pixels (8400) and a menu
    // of 20 pixels (300) give 900.
    in.frameWidth = Width() - ui::PixelsToTwips(width());
    in.frameHeight = Height() - ui::PixelsToTwips(height()) + menu;
    in.twipsPerPixel = ui::Screen::TwipsPerPixelY();
    in.toolbarHeight = ui::PixelsToTwips(Toolbar.sizeHint().height());
    in.logHeight = lstLog.Height();
    in.eventWindow = item && item->Checked();
    const LayoutResult r = ComputeLayout(in);
    // Size is set only when the layout asks for another one, since setting it can raise
    // resizeEvent and run this method again.
    if (r.width != in.width) SetWidth(r.width);
    if (r.height != in.height) SetHeight(r.height);
    // ComputeLayout counts from below the menu bar, so the menu height is added to each top
    // position.
    Toolbar.Move(0, menu, r.width - in.frameWidth, in.toolbarHeight);
    TDBGrid.Move(r.gridLeft, menu + r.gridTop, r.gridWidth, r.gridHeight);
    lstLog.setVisible(r.logVisible);
    if (r.logVisible) lstLog.Move(r.logLeft, menu + r.logTop, r.logWidth, in.logHeight);
    const std::string config = GetConfigIniFile();
    // Widths are applied only when storedWidthsDue_ is set. An ordinary resize skips the loop and
    // leaves the columns as the user sized them.
    for (int i = 0; storedWidthsDue_ && i < TDBGrid.ColumnCount(); ++i) {
      try {
        ui::TDBColumn& c = TDBGrid.Columns(i);
        const std::string stored = GetIniValue(config, "ColumnsWidth", c.DataField(), "", true);
        std::string& applied = appliedStoredWidths_[c.DataField()];
        const auto kept = keptWidths_.find(c.DataField());
        // A kept width wins while the stored value is empty or the same as last applied. With
        // "1200" applied before and 1500 kept, 1500 stays; if the stored value has since become
        // "900", the stored one is used. The comparison must come before applied is overwritten.
        const bool keep = kept != keptWidths_.end() && (stored.empty() || stored == applied);
        applied = stored;
        if (keep) {
          c.SetWidth(kept->second);
          continue;
        }
        double w = 0;
        // With None the column keeps its present width.
        switch (StoredWidthAction(stored, TDBGrid.Width(), w)) {
          case WidthAction::AutoSize: c.AutoSize(); break;
          case WidthAction::Set: c.SetWidth(w); break;
          case WidthAction::None: break;
        }
      } catch (...) {}
    }
    // Both are reset after one pass, so the kept widths are not used a second time.
    storedWidthsDue_ = false;
    keptWidths_.clear();
  } catch (...) {}
}

void frmQuellmgr::ToggleEventWindow() {
  try {
    ui::MenuItem* item = UniMenu1.Menus()("Menu_View_EventWindow");
    item->SetChecked(!item->Checked());
    // LayoutStep reads the tick just changed, so it must run after SetChecked. The window also
    // changes before the choice is written.
    LayoutStep();
    WriteIniValue(GetConfigIniFile(), "Approve", "EventWindow", item->Checked() ? "1" : "0");
  }
  QM_RETHROW("ToggleEventWindow")
}

// ---- menus and toolbar -------------------------------------------------------------------------

void frmQuellmgr::MenuClick(const std::string& key) {
  TDBGrid.FlushFilterChange();  // a command acts on the rows the typed filter shows
  try {
    bool cancelled = false;
    // Keys not handled in this chain go to MainMenuClick, for example
    // "Menu_Tools_PrivilegeManager". It gets LoadProject as a callback for opening a project.
    if (key == "Menu_File_LoadClashes4PDS") LoadClashes4PDS(false);
    else if (key == "Menu_File_LoadClashes4File") LoadClashes4File();
    else if (key == "Menu_File_LoadSettings") LoadSettings4File();
    else if (key == "Menu_File_SaveSettings") SaveSettings2File();
    else if (key == "Menu_File_Save") SaveChanges(false, cancelled);
    else if (key == "Menu_File_Check") SwitchToCheckModule();
    else if (key == "Menu_File_Exit") ExitProgram();
    else if (key == "Menu_Clash_ApproveReal") Menu_Clash_ApproveReal();
    else if (key == "Menu_Clash_ApproveFalse") Menu_Clash_ApproveFalse();
    else if (key == "Menu_Clash_Unapprove") Menu_Clash_Unapprove();
    else if (key == "Menu_Clash_SetDescription") Menu_Clash_SetDescription();
    else if (key == "Menu_Clash_Show") Menu_Clash_Show();
    else if (key == "Menu_View_EventWindow") ToggleEventWindow();
    else if (key == "Menu_Tools_Report") ShowReport();
    else if (key == "Menu_Tools_ApprovalFilter") ShowApprovalFilter();
    else if (key == "Menu_Tools_Options") ShowOptions();
    else
      MainMenuClick(*this, UniMenu1, key, IsReadOnlyMode(),
                    [this](const std::string& file, const std::string& project) { LoadProject(file, project); });
  } catch (...) {
    ShowMessage(CurrentError(), 48);
  }
}

// The index is the toolbar position, 1 to 4. The selected rows become a filter on their clash ids,
// which is passed to the status change.
void frmQuellmgr::ApproveSelected(int index) {
  if (TDBGrid.SelectedRowCount() == 0 || ClashRecordset()->RecordCount() == 0)
    throw OwnError("", "No clashes selected");
  // The ids of the selected rows among those shown, in the order of selection, read in one pass
  // over a copy of the selection.
  const std::vector<ui::Bookmark> selected = TDBGrid.SelBookmarks();
  std::vector<std::string> ids = TDBGrid.Columns("clash_id").CellTexts(selected);
  // Rows without an id would add nothing to identify a clash. If no id remains and the filter
  // comes out empty, the method ends quietly.
  std::erase_if(ids, [](const std::string& id) { return id.empty(); });
  // Pending input may change the selection here; the ids are already copied, so the action keeps
  // to the rows chosen before.
  DoEventsIfInput();
  const std::string filter = SelectedClashFilter(ids);
  if (filter.empty()) return;
  // Buttons 1 to 3 equal their action codes. Button 4 sets a description, which is action 0.
  const int32_t action = index == 4 ? 0 : index;
  if (!gSetClashStatus) throw OwnError("", "Clash status changes not available");
  int32_t count = 0;
  // The grid is refreshed only when the change reports success, so a cancelled action leaves it
  // alone.
  if (gSetClashStatus(filter, action, count, true, true)) RefreshClashes();
}

void frmQuellmgr::ToolbarClick(int index) {
  // Without an open clash recordset there is nothing to act on, so every button is ignored.
  if (!IsOpen(ClashRecordset())) return;
  TDBGrid.FlushFilterChange();
  // The controls stay locked while the command runs, so a second click can't start another. The
  // unlock stands after the catch block and so also follows an error.
  const std::string lock = LockFormControls();
  try {
    bool cancelled = false;
    switch (index) {
      case 1:
      case 2:
      case 3:
      case 4: ApproveSelected(index); break;
      case 5: ShowApprovalFilter(); break;
      case 7: prepareShowClash(true, cancelled); break;
      case 8: ShowReport(); break;
      case 10: SaveChanges(false, cancelled); break;
      default: break;
    }
  } catch (...) {
    ShowMessage(CurrentError(), 48);
  }
  UnlockFormControls(lock);
}

void frmQuellmgr::SetMenuItemProperty(const std::string& key, const std::string& propertyName,
                                      const std::string& value) {
  // The qualifier is needed because the member of the same name hides the free function.
  qm::SetMenuItemProperty(UniMenu1, key, propertyName, value);
}

// A string literal as value would pick this overload, because C++ prefers turning a pointer into
// bool over building a std::string. Text has to be passed as a std::string.
void frmQuellmgr::SetMenuItemProperty(const std::string& key, const std::string& propertyName, bool value) {
  qm::SetMenuItemProperty(UniMenu1, key, propertyName, value);
}

namespace {

// A dialog of another subsystem, shown modally with the default pointer.
void ShowModalByName(const char* name, ui::Form* owner) {
  const int pointer = ui::Screen::MousePointer();
  ui::Screen::SetMousePointer(ui::kPointerDefault);
  try {
    ui::FormObject(name).Show(true, owner);
  } catch (...) {
    // The pointer is put back before the message appears, as this path returns early.
    ui::Screen::SetMousePointer(pointer);
    ShowMessageBox(CurrentError(), 48);
    return;
  }
  ui::Screen::SetMousePointer(pointer);
}

}  // namespace

void frmQuellmgr::ShowApprovalFilter() { ShowModalByName("frmApprovalFilter", this); }

void frmQuellmgr::ShowReport() {
  try {
    // The column layout is stored before the dialog opens; if that fails, the report is not shown.
    SaveColumnLayout();
  } catch (...) {
    ShowMessageBox(CurrentError(), 48);
    return;
  }
  ShowModalByName("frmOutput", this);
}

// Saving the layout and showing the dialog share one try block, so a failed save also keeps the
// options closed.
void frmQuellmgr::ShowOptions() {
  try {
    SaveColumnLayout();
    ui::FormObject("frmOptions").Show(true, this);
  } catch (...) {
    ShowMessage(CurrentError(), 48);
  }
}

}  // namespace qm
