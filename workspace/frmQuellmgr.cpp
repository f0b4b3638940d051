#include "workspace/frmQuellmgr.h"

#include <QEvent>
#include <QLineEdit>
#include <optional>

#include "clashstore/ClashQueries.h"
#include "clashstore/TableNames.h"
#include "clashstore/modDBBase.h"
#include "core/AppState.h"
#include "core/ControlHelpers.h"
#include "core/INIFileModule.h"
#include "core/LOGModule.h"
#include "core/Options.h"
#include "core/WindowHelpers.h"
#include "database/DB_BASE.h"
#include "localisation/FormTranslation.h"
#include "localisation/MessageModule.h"
#include "platform/ado/Connection.h"
#include "platform/runtime/Date.h"
#include "platform/runtime/Like.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Pump.h"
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
#include "clashstore/ProjectLoad.h"
#include "clashstore/SaveToFile.h"
#include "clashstore/SaveToPDS.h"
#include "core/CRecentItem.h"
#include "core/FileOperationModule.h"
#include "core/FileOperations.h"
#include "core/Folders.h"
#include "core/ProcessModule.h"
#include "core/RegistryModule.h"
#include "database/GlobalCRIS.h"
#include "localisation/ControlLocking.h"
#include "pds/frmSelectProject.h"
#include "platform/fs/Path.h"
#include "privileges/PrivilegeMgrModule.h"
#include "privileges/frmPrivilegeMgr.h"
#include "privileges/modMyPermissions.h"
#include "shell/frmUniTip.h"
#include "shell/modInit.h"
#include "shell/modMenu.h"

namespace qm {

GridStoreCalls gGridStore = {GetClashes,    GetTotalClashCount,    GetTotalApprovedClashCount,
                             GetClashCount, GetApprovedClashCount, GetGridFilter};

SetClashStatusCall gSetClashStatus = SetClashStatus;

SelectProjectCall gSelectProject = [](std::string& controlFile, std::string& project, bool showFileButton) {
  ui::FormObjectAs<frmSelectProject>("frmSelectProject").ShowMe(controlFile, project, showFileButton);
};

namespace {

using Bookmark = ado::Recordset::Bookmark;
constexpr double kLogHeight = 1500;  // the event window's own height
// The file dialog's flags of an Open box and of a Save As box.
constexpr long kOpenFlags = ui::kOfnExplorer | ui::kOfnFileMustExist | ui::kOfnPathMustExist;
constexpr long kSaveFlags = ui::kOfnExplorer | ui::kOfnPathMustExist | ui::kOfnOverwritePrompt;

bool IsOpen(const ado::RecordsetPtr& rs) { return rs && rs->State() == ado::adStateOpen; }
bool OnRow(const ado::RecordsetPtr& rs) { return IsOpen(rs) && !rs->Bof() && !rs->Eof(); }

// The menu tree: key, caption, parent, caption kept in the tag, created visible.
struct MenuEntry {
  const char* key;
  const char* caption;
  const char* parent;
  bool tag;
  bool visible;
};
constexpr MenuEntry kMenuTree[] = {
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
constexpr MenuEntry kMenuTreeTail[] = {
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
    {"Menu_Lang", "&Language", "", true, true},
    {"Menu_Lang_Editor", "Language editor", "Menu_Lang", true, true},
    {"Menu_Lang_Minus", "-", "Menu_Lang", true, true},
    {"Menu_Help", "&Help", "", true, true},
    {"Menu_Help_Manual", "Manual...", "Menu_Help", true, true},
    {"Menu_Help_Minus_0", "-", "Menu_Help", true, true},
    {"Menu_Help_About", "&About...", "Menu_Help", true, true},
};

// The toolbar: key (empty for a separator) and tooltip, by index from 1.
constexpr std::pair<const char*, const char*> kToolbarButtons[] = {
    {"Approve Real Clash", "Approve Real selected clashes"},
    {"Approve False Clash", "Approve False selected clashes"},
    {"Unapprove Clash", "Unapprove selected clashes"},
    {"Description", "Set description for selected clashes"},
    {"Approvalfilter", "Show approval filter"},
    {"", ""},
    {"Show", "Show selected clash"},
    {"Report", "Create report..."},
    {"", ""},
    {"SaveChanges", "Save changes..."},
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
  lstLog.SetToolTipText("Click here to open LOG file");
  lstLog.SetHeight(kLogHeight);
  TDBDropDown.hide();
  TDBGrid.OnFilterChange = [this] { FilterChange(); };
  TDBGrid.OnHeadClick = [this](int col) { HeadClick(col); };
  TDBGrid.OnGroupColChange = [this] { GroupColChange(); };
  TDBGrid.OnRowColChange = [this] { RowColChange(); };
  TDBGrid.OnAfterColUpdate = [this](int col) { AfterColUpdate(col); };
  TDBGrid.OnFetchCellStyle = [this](int col, ui::Bookmark, const std::string& text, ui::CellStyle& style) {
    FetchCellStyle(col, text, style);
  };
  TDBDropDown.OnDropDownOpen = [this] { DropDownOpen(); };
  TDBDropDown.OnDropDownClose = [this] {
    try {
      if (TDBGrid.ColumnCount() > 0 && TDBGrid.Columns(TDBGrid.Col()).DataField() == "action_discipline")
        TDBGrid.SetEditActive(false);
    } catch (...) {}
  };
  TDBDropDown.OnFetchCellStyle = [this](int, ui::Bookmark, const std::string& text, ui::CellStyle& style) {
    if (!valueListForDiscipline_) return;
    style.foreColor = DisciplineColour(text);
    style.bold = true;
  };
  AddSystemMenuAndBar();
  UniMenu1.OnClick = [this](const std::string& key) { MenuClick(key); };
  Toolbar.OnButtonClick = [this](ui::ToolbarButton& b) { ToolbarClick(b.Index()); };
  Timer1.OnTimer = [this] { StartupTimer(); };
  prepareShowClash = [this](bool showToolbar, bool& cancelled) { PrepareShowClash(showToolbar, cancelled); };
  logViewport_ = lstLog.viewport();
  logViewport_->installEventFilter(this);
}

bool frmQuellmgr::eventFilter(QObject* watched, QEvent* event) {
  if (watched == logViewport_ && event->type() == QEvent::MouseButtonRelease) lstLog_Click();
  return ui::Form::eventFilter(watched, event);
}

void frmQuellmgr::TranslateForm() { TranslateFormA(*this); }

void frmQuellmgr::AddSystemMenuAndBar() {
  try {
    auto add = [this](const MenuEntry& e) {
      UniMenuAddItem(UniMenu1, e.key, e.caption, e.parent, e.tag, "", {}, {}, true, e.visible);
    };
    for (const MenuEntry& e : kMenuTree) add(e);
    for (int i = 1; i <= 10; ++i)
      UniMenuAddItem(UniMenu1, "Menu_File_RecentProject" + std::to_string(i), "-", "Menu_File", false, "", {}, {}, true,
                     false);
    for (const MenuEntry& e : kMenuTreeTail) add(e);
    if (ui::MenuItem* manual = UniMenu1.Menus()("Menu_Help_Manual")) manual->SetShortcut("F1");
    for (const auto& [key, tip] : kToolbarButtons)
      Toolbar.AddButton(key, "", *key ? ui::kButtonDefault : ui::kButtonSeparator, {}, tip);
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
    settingUp = true;
    lstLog.hide();
    WriteStatus("Starting " + UniCaption1.Caption() + " ...");
    for (int i = 0; i < TDBGrid.ColumnCount(); ++i) TDBGrid.Columns(i).SetVisible(false);
    TDBGrid.SetFilterBar(false);
    RestoreFormPosition(*this);
    if (ui::MenuItem* item = UniMenu1.Menus()("Menu_View_EventWindow"))
      item->SetChecked(GetIniValue(GetConfigIniFile(), "Approve", "EventWindow", "", true) != "0");
    TranslateForm();
    InitLanguageMenu(*this);
    Timer1.SetInterval(1);
  } catch (...) {
    ShowMessage(CurrentError(), 48);
  }
}

void frmQuellmgr::QueryUnload(bool& cancel, int unloadMode) {
  (void)unloadMode;
  try {
    if (!(IsClashDataModified() && !IsReadOnlyMode()) &&
        ShowMessage("Do you really want to close this window?", 292) != 6)
      cancel = true;
    if (!cancel) {
      bool cancelled = false;
      CloseProject(!IsReadOnlyMode(), cancelled);
      cancel = cancelled;
    }
  } catch (...) {
    ShowMessage(CurrentError(), 48);
  }
  // A cancelled module switch is forgotten, so a later Exit ends the run.
  if (cancel) SetTag("");
}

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
    if (!madeTempDir_.empty() && RemoveRunTempFolder(madeTempDir_)) madeTempDir_.clear();
    ado::SetScratchFolder({});
  });
  step([] { ReleaseCRIS(); });
  step([] { WriteStatus("Bye ..."); });
  step([this] {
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

// ---- the grid -------------------------------------------------------------------------------

void frmQuellmgr::ShowClashesInGrid() {
  std::optional<Error> failure;
  try {
    TDBGrid.Detach();
    int64_t currentId = 0;
    if (OnRow(gClashRecordset)) currentId = static_cast<int64_t>(gClashRecordset->Value("clash_id").ToDouble());
    ResetRecordset(gClashRecordset, false);
    gClashRecordset = gGridStore.GetClashes();
    TDBGrid.ClearFields();
    TDBGrid.SetDataSource(gClashRecordset);
    TDBGrid.ReBind();
    TDBGrid.Detach();
    TDBGrid.SetGroupByCaption(kGroupByHint);
    const std::string config = GetConfigIniFile();
    const int n = TDBGrid.ColumnCount();
    for (int i = 0; i < n; ++i) {
      ui::TDBColumn& c = TDBGrid.Columns(i);
      const std::string name = c.DataField();
      ColumnSetup s = SetupColumn(name, IsReadOnlyMode(), GetIniValue(config, "ColumnsOrder", name, "", true),
                                  GetIniValue(config, "ColumnsFilter", name, "", true), n);
      c.SetConvertEmptyCell(true);
      c.SetLocked(s.locked);
      c.SetButton(s.editDropDown);
      c.SetAutoDropDown(s.editDropDown);
      if (s.dropDown) {
        c.SetDropDown(&TDBDropDown);
        c.SetFilterButton(true);
      }
      if (s.bold) c.SetFontBold(true);
      if (s.fetchStyle) c.SetFetchStyle(true);
      if (s.order >= 0) c.SetOrder(s.order);
      if (s.restoreFilter) c.SetFilterText(s.filterText);
    }
    SetAutoFilter();
    TDBGrid.ReBind();
    if (gClashRecordset->RecordCount() > 0 && currentId > 0) {
      gClashRecordset->MoveFirst();
      gClashRecordset->Find("clash_id = " + std::to_string(currentId));
    }
  } catch (...) {
    failure = CurrentError();
  }
  LayoutStep();
  FilterChange();
  if (failure) throw failure->Rethrown("ShowClashesInGrid");
}

void frmQuellmgr::RestorePlace(Bookmark bookmark, int col, int leftCol, Bookmark firstRow) {
  try {
    if (leftCol > 0) TDBGrid.SetLeftCol(leftCol);
  } catch (...) {}
  try {
    if (col > 0) TDBGrid.SetCol(col);
  } catch (...) {}
  try {
    if (firstRow > 0) TDBGrid.SetFirstRow(firstRow);
  } catch (...) {}
  try {
    if (OnRow(gClashRecordset) && bookmark > 0) gClashRecordset->SetBookmark(bookmark);
  } catch (...) {}
}

void frmQuellmgr::RefreshClashes() {
  try {
    if (IsOpen(gClashRecordset)) {
      Bookmark bookmark = 0, firstRow = 0;
      int col = 0, leftCol = 0;
      try {
        if (OnRow(gClashRecordset)) bookmark = gClashRecordset->GetBookmark();
        col = TDBGrid.Col();
        leftCol = TDBGrid.LeftCol();
        firstRow = TDBGrid.FirstRow();
      } catch (...) {}
      try {
        TDBGrid.Detach();
        gClashRecordset->Requery();
      } catch (...) {}
      try {
        TDBGrid.ReBind();
      } catch (...) {}
      RestorePlace(bookmark, col, leftCol, firstRow);
      try {
        SetAutoFilter();
      } catch (...) {}
    }
  } catch (...) {}
  try {
    Pump();
    LayoutStep();
    FilterChange();
  } catch (...) {}
}

void frmQuellmgr::FreeGrid() {
  try {
    SaveColumnLayout();
    while (!TDBGrid.GroupColumns().empty()) TDBGrid.GroupColumnOut(static_cast<int>(TDBGrid.GroupColumns().size()) - 1);
    TDBGrid.Detach();
    TDBGrid.SetDataSource(nullptr);
    TDBGrid.ClearFields();
    ResetRecordset(gClashRecordset, false);
    for (int i = 0; i < TDBGrid.ColumnCount(); ++i) TDBGrid.Columns(i).SetVisible(false);
    TDBGrid.SetCaption("");
  }
  QM_RETHROW("FreeGrid")
}

void frmQuellmgr::SetGridText(const std::string& messageTemplate) {
  try {
    std::string text = messageTemplate;
    text = FormatMessageText(text, true, true);
    TDBGrid.SetGroupByCaption(text.substr(0, 127));
  }
  QM_RETHROW("SetGridText")
}

void frmQuellmgr::SaveColumnLayout() {
  if (!IsOpen(gClashRecordset)) return;
  const std::string config = GetConfigIniFile();
  for (const char* section : {"ColumnsOrder", "ColumnsWidth", "ColumnsFilter"})
    WriteIniValue(config, section, std::nullopt, std::nullopt);
  for (int i = 0; i < TDBGrid.ColumnCount(); ++i) {
    ui::TDBColumn& c = TDBGrid.Columns(i);
    WriteIniValue(config, "ColumnsOrder", c.DataField(), std::to_string(c.Order()));
    WriteIniValue(config, "ColumnsWidth", c.DataField(), WidthText(c.Width()));
    WriteIniValue(config, "ColumnsFilter", c.DataField(), c.FilterText());
  }
}

void frmQuellmgr::UpdateClashCounts() {
  try {
    const int32_t t = gGridStore.GetTotalClashCount(), a = gGridStore.GetTotalApprovedClashCount();
    const int32_t f = gGridStore.GetClashCount(), b = gGridStore.GetApprovedClashCount();
    TDBGrid.SetCaption(ClashCountCaption(t, a, f, b));
  } catch (...) {
    TDBGrid.SetCaption("");
  }
}

void frmQuellmgr::FetchCellStyle(int col, const std::string& text, ui::CellStyle& style) {
  try {
    if (!Like(TDBGrid.Columns(col).DataField(), "*discipline*")) return;
    style.foreColor = DisciplineColour(text);
    style.bold = true;
  } catch (...) {}
}

void frmQuellmgr::RowColChange() {
  try {
    const Bookmark b = TDBGrid.CurrentBookmark();
    if (b == 0) return;
    TDBGrid.SelBookmarksClear();
    TDBGrid.SelBookmarksAdd(b);
  } catch (...) {}
}

void frmQuellmgr::AfterColUpdate(int col) {
  (void)col;
  try {
    if (!OnRow(gClashRecordset)) return;
    gClashRecordset->Fields(std::string_view("recent_review_date")).SetValue(ado::Variant::Date(Now()));
    gClashRecordset->Update();
    SetClashDataModified(true);
  } catch (...) {}
}

// ---- filter bar, value lists, sorts ---------------------------------------------------------

void frmQuellmgr::FilterChange() {
  const int pointer = ui::Screen::MousePointer();
  ui::Screen::SetMousePointer(ui::kPointerHourglass);
  int col = 0, leftCol = 0;
  Bookmark bookmark = 0;
  std::optional<Error> failure;
  try {
    col = TDBGrid.Col();
    leftCol = TDBGrid.LeftCol();
    if (IsOpen(gClashRecordset)) {
      if (TDBGrid.ColumnCount() > col && TDBGrid.Columns(col).DataField() == "recent_review_date" &&
          !TrimSpaces(TDBGrid.Columns(col).FilterText()).empty())
        throw OwnError("", "Filtering '%0%' is not available", {TDBGrid.Columns(col).DataField()});
      try {
        if (OnRow(gClashRecordset)) bookmark = gClashRecordset->GetBookmark();
      } catch (...) {}
      std::vector<FilterCell> cells;
      for (int i = 0; i < TDBGrid.ColumnCount(); ++i) {
        ui::TDBColumn& c = TDBGrid.Columns(i);
        cells.push_back({c.DataField(), c.FilterText(), gClashRecordset->Fields(static_cast<size_t>(i)).Type()});
      }
      const std::string filter = ComposeGridFilter(cells);
      if (filter != gClashRecordset->Filter()) gClashRecordset->SetFilter(filter);
    }
  } catch (...) {
    failure = CurrentError();
  }
  if (failure) {
    ShowMessage(*failure, 48);
    try {
      if (TDBGrid.ColumnCount() > col) TDBGrid.Columns(col).SetFilterText("");
    } catch (...) {}
  }
  RestorePlace(bookmark, col, leftCol, 0);
  filterBusy_ = true;
  try {
    if (TDBGrid.FilterActive()) TDBGrid.SetEditActive(true);
  } catch (...) {}
  filterBusy_ = false;
  UpdateClashCounts();
  ui::Screen::SetMousePointer(pointer);
}

void frmQuellmgr::SetAutoFilter() {
  try {
    ui::TDBColumn& status = TDBGrid.Columns("status");
    if (status.FilterText() != "Unapproved") {
      bool cancelled = false;
      if (GetShowFilterDialog()) {
        bool ok = false;
        ui::FormObjectAs<frmFilterMessage>("frmFilterMessage").ShowForm(ok);
        cancelled = !ok;
      }
      if (GetSetAutoFilter() && !cancelled) {
        WriteStatus("Setting automatic filter ...");
        status.SetFilterText("Unapproved");
      }
    }
    if (IsFormLoaded("frmFilterMessage")) ui::FormObject("frmFilterMessage").Unload();
  }
  QM_RETHROW("SetAutoFilter")
}

void frmQuellmgr::DropDownOpen() {
  if (filterBusy_) return;
  const int64_t now = gValueListClock();
  if (!ValueListFillDue(lastValueListFill_, now)) return;
  ui::Screen::SetMousePointer(ui::kPointerHourglass);
  ado::RecordsetPtr rs;
  try {
    const std::string f = gGridStore.GetGridFilter();
    ui::TDBColumn& column = TDBGrid.Columns(TDBGrid.Col());
    const std::string name = column.Caption(), field = column.DataField();
    const std::string sql =
        ValueListQuery(name, field, GetClashTableName(), f, TDBGrid.FilterActive(), GetClashTableName());
    auto query = std::make_shared<ado::Recordset>();
    query->SetCursorLocation(ado::adUseClient);
    query->Open(sql, gWorkingMDBConn, ado::adOpenStatic, ado::adLockBatchOptimistic, ado::adCmdText);
    const std::string g = query->Fields(size_t{0}).Name();
    // The rows of a query are read-only here: the list is a local copy that can take the empty row.
    rs = std::make_shared<ado::Recordset>();
    rs->AppendField(g, ado::adVarWChar, 255);
    rs->Open("", nullptr, ado::adOpenStatic, ado::adLockBatchOptimistic, ado::adCmdText);
    bool hasNull = false;
    for (query->MoveFirst(); !query->Eof(); query->MoveNext()) {
      const ado::Variant v = query->Value(size_t{0});
      hasNull = hasNull || v.IsNull();
      rs->AddNew();
      rs->Fields(size_t{0}).SetValue(v);
      rs->Update();
    }
    query->Close();
    if (!hasNull) {
      rs->AddNew();
      rs->Update();
    }
    rs->MoveFirst();
    rs->SetSort(g + " ASC");
    TDBDropDown.ClearFields();
    TDBDropDown.SetDataSource(rs);
    TDBDropDown.ReBind();
    TDBDropDown.SetListField(g);
    if (TDBDropDown.ColumnCount() > 0) {
      TDBDropDown.Columns(0).AutoSize();
      valueListForDiscipline_ = column.FetchStyle();
      TDBDropDown.Columns(0).SetFetchStyle(column.FetchStyle());
    }
    valueList_ = rs;
  } catch (...) {
    Error e = CurrentError();
    try {
      if (IsOpen(rs)) rs->Close();
    } catch (...) {}
    rs.reset();
    ShowMessage(e, 48);
  }
  lastValueListFill_ = now;
  ui::Screen::SetMousePointer(ui::kPointerDefault);
}

void frmQuellmgr::HeadClick(int col) {
  ui::Screen::SetMousePointer(ui::kPointerHourglass);
  try {
    Bookmark bookmark = OnRow(gClashRecordset) ? gClashRecordset->GetBookmark() : 0;
    const int current = TDBGrid.Col(), leftCol = TDBGrid.LeftCol();
    const Bookmark firstRow = TDBGrid.FirstRow();
    const std::string sort = gClashRecordset->Sort();
    gClashRecordset->SetSort(HeaderClickSort(sort, TDBGrid.Columns(col).DataField()));
    RestorePlace(bookmark, current, leftCol, firstRow);
  } catch (...) {}
  ui::Screen::SetMousePointer(ui::kPointerDefault);
}

void frmQuellmgr::GroupColChange() {
  if (!IsOpen(gClashRecordset)) return;
  ui::Screen::SetMousePointer(ui::kPointerHourglass);
  try {
    Bookmark bookmark = OnRow(gClashRecordset) ? gClashRecordset->GetBookmark() : 0;
    const int current = TDBGrid.Col(), leftCol = TDBGrid.LeftCol();
    const Bookmark firstRow = TDBGrid.FirstRow();
    std::vector<std::string> fields;
    for (int c : TDBGrid.GroupColumns()) {
      fields.push_back(TDBGrid.Columns(c).DataField());
      Pump();
    }
    gClashRecordset->SetSort(GroupingSort(fields));
    RestorePlace(bookmark, current, leftCol, firstRow);
  } catch (...) {}
  ui::Screen::SetMousePointer(ui::kPointerDefault);
}

// ---- layout -----------------------------------------------------------------------------------

void frmQuellmgr::LayoutStep() {
  try {
    if (settingUp || WindowState() == 1) return;
    ui::MenuItem* item = UniMenu1.Menus()("Menu_View_EventWindow");
    LayoutInput in;
    in.width = Width();
    in.height = Height();
    in.frameWidth = Width() - ui::PixelsToTwips(width());
    in.frameHeight = Height() - ui::PixelsToTwips(height());
    in.twipsPerPixel = ui::Screen::TwipsPerPixelY();
    in.toolbarHeight = ui::PixelsToTwips(Toolbar.sizeHint().height());
    in.logHeight = lstLog.Height();
    in.eventWindow = item && item->Checked();
    const LayoutResult r = ComputeLayout(in);
    if (r.width != in.width) SetWidth(r.width);
    if (r.height != in.height) SetHeight(r.height);
    Toolbar.Move(0, 0, r.width - in.frameWidth, in.toolbarHeight);
    TDBGrid.Move(r.gridLeft, r.gridTop, r.gridWidth, r.gridHeight);
    lstLog.setVisible(r.logVisible);
    if (r.logVisible) lstLog.Move(r.logLeft, r.logTop, r.logWidth, in.logHeight);
    const std::string config = GetConfigIniFile();
    for (int i = 0; i < TDBGrid.ColumnCount(); ++i) {
      try {
        ui::TDBColumn& c = TDBGrid.Columns(i);
        double w = 0;
        switch (StoredWidthAction(GetIniValue(config, "ColumnsWidth", c.DataField(), "", true), TDBGrid.Width(), w)) {
          case WidthAction::AutoSize: c.AutoSize(); break;
          case WidthAction::Set: c.SetWidth(w); break;
          case WidthAction::None: break;
        }
      } catch (...) {}
    }
  } catch (...) {}
}

void frmQuellmgr::ToggleEventWindow() {
  try {
    ui::MenuItem* item = UniMenu1.Menus()("Menu_View_EventWindow");
    item->SetChecked(!item->Checked());
    LayoutStep();
    WriteIniValue(GetConfigIniFile(), "Approve", "EventWindow", item->Checked() ? "1" : "0");
  }
  QM_RETHROW("ToggleEventWindow")
}

// ---- the project session -----------------------------------------------------------------------

namespace {

// Two paths naming the same file as the file-system layer resolves them.
bool SameFile(const std::string& a, const std::string& b) {
  if (a == b) return true;
  if (TrimSpaces(a).empty() || TrimSpaces(b).empty()) return false;
  return fs::ToHostPath(a).lexically_normal() == fs::ToHostPath(b).lexically_normal();
}

}  // namespace

void frmQuellmgr::StartupTimer() {
  Timer1.SetInterval(0);
  std::optional<Error> failure;
  try {
    settingUp = false;
    LayoutStep();
    Pump();
    SetGridText("Please select project");
    bool cancelled = false;
    CloseProject(false, cancelled);
    SetRegValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Jet\\4.0\\Engines\\Jet 4.0", "MaxLocksPerFile", 500000.0);
    madeTempDir_ = AddBackslash(CreateTempDir(gSysTempDir));
    gTempDir = madeTempDir_;
    ado::SetScratchFolder(fs::ToHostPath(madeTempDir_));
    RefreshRecentProjects("", false);

    const std::string config = GetConfigIniFile();
    const std::string options = !TrimSpaces(gStartConfigFile).empty()
                                    ? gStartConfigFile
                                    : GetIniValue(config, "Approve", "UserConfigFile", "", true);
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
    const std::string project =
        !TrimSpaces(gStartProject).empty() ? gStartProject : GetIniValue(config, controlFile, "Project", "", true);
    ui::MenuItem* top = UniMenu1.Menus()("Menu_File_RecentProject1");
    StartupChoice choice;
    try {
      choice = ChooseStartupProject(gStartProject, GetAutoLoad(), top ? top->Caption() : "", controlFile, project);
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
    RefreshRecentProjects(projectNo + "|||" + file, failure.has_value());
  } catch (...) {}
  if (!failure) {
    try {
      WriteStatus("Project loaded successfully (elapsed time %0%)|||" + FormatDate(Now() - start, "hh:mm:ss"));
    } catch (...) {}
    UnlockFormControls(lock, {}, nullptr, true);
  } else {
    try {
      SetGridText(failure->Description());
    } catch (...) {}
    try {
      CloseProject(false, cancelled);
    } catch (...) {}
  }
  ApplyMyPermissions(*this);
  if (failure) throw *failure;
}

void frmQuellmgr::CloseProject(bool askSave, bool& cancelled) {
  try {
    if (IsClashDataModified() && askSave) {
      SaveChanges(true, cancelled);
      if (cancelled) return;
    }
    LockFormControls();  // the controls stay locked until the next load
    if (IsFormLoaded("frmClashToolBar")) ui::FormObject("frmClashToolBar").Unload();
    const std::string effective = GetEffectiveDRIFile();
    if (!SameFile(effective, GetDRIFile(""))) {
      // A review session generated for this project goes with it, with its namesakes.
      DeleteFileA(effective);
      if (LCase(GetFileExtension(effective)) == "dri") {
        const std::string base = effective.substr(0, effective.size() - 4);
        for (const char* ext : {".dr", ".mdb", ".mdb2"}) DeleteFileA(base + ext);
      }
    }
    SetDRIFileOverride("");
    FreeGrid();
    FreeClashes();
    PrivilegeMyPermissionReset();
    PrivilegeDBClose();
    for (const char* key : {"Menu_File_LoadClashes4PDS", "Menu_File_LoadClashes4File", "Menu_File_SaveSettings",
                            "Menu_File_Check", "Menu_View_EventWindow"})
      if (ui::MenuItem* item = UniMenu1.Menus()(key)) item->SetEnabled(true);
    for (int i = 1; i <= kRecentProjectSlots; ++i)
      SetMenuItemProperty("Menu_File_RecentProject" + std::to_string(i), "Enabled", true);
    SetClashDataModified(false);
    SetMainCaption(*this, false, false);
    ui::Screen::SetMousePointer(ui::kPointerDefault);
  }
  QM_RETHROW("CloseProject")
}

void frmQuellmgr::SaveChanges(bool allowDiscard, bool& cancelled) {
  const std::string lock = LockFormControls();
  try {
    frmSaveChanges& prompt = ui::FormObjectAs<frmSaveChanges>("frmSaveChanges");
    prompt.ShowForm(allowDiscard);
    switch (prompt.GetStatus()) {
      case 0:
        // A failed write-back keeps the project open with its changes.
        cancelled = true;
        SaveClashes2PDS();
        SetClashDataModified(false);
        cancelled = false;
        break;
      case 1: {
        cancelled = true;
        Dialog.Filter = "Quellmark access database(*.mdb)|*.mdb";
        Dialog.FileName = ProposedSaveName(GetProjectDefinitionFile(), GetCurrentProjectNo());
        Dialog.Flags = kSaveFlags;
        Dialog.CancelError = true;
        Dialog.ShowSave();
        SaveClashes2File(Dialog.FileName);
        SetClashDataModified(false);
        cancelled = false;
        break;
      }
      case 3: cancelled = true; break;
      default: break;  // 2 discard: the caller frees the data; -1 no choice
    }
  } catch (...) {
    const Error e = CurrentError();
    if (e.Number() != ui::kErrCancel) ShowMessage(e, 48);
  }
  try {
    ui::FormObject("frmSaveChanges").Unload();
  } catch (...) {}
  Dialog.CancelError = false;
  UnlockFormControls(lock);
}

void frmQuellmgr::RefreshRecentProjects(const std::string& item, bool remove) {
  try {
    CRecentItem recent;
    recent.Initialize(GetConfigIniFile(), "RecentProjects", kRecentProjectSlots, false);
    if (!item.empty()) {
      if (remove) recent.RemoveRecentItem(item);
      else recent.PushRecentItem(item);
    }
    const std::vector<std::string> items = recent.GetRecentItems();
    SetMenuItemProperty("Menu_File_MinusRecentProject", "Visible", !items.empty());
    for (int i = 0; i < kRecentProjectSlots; ++i) {
      const std::string key = "Menu_File_RecentProject" + std::to_string(i + 1);
      if (i < static_cast<int>(items.size())) {
        SetMenuItemProperty(key, "Caption", RecentProjectCaption(i + 1, items[i]));
        SetMenuItemProperty(key, "Visible", true);
      } else {
        SetMenuItemProperty(key, "Visible", false);
      }
    }
  } catch (...) {
    const Error e = CurrentError();
    WriteStatus(e.Source() + ":" + e.Description());
  }
}

void frmQuellmgr::LoadClashes4PDS(bool showFileButton) {
  try {
    std::string file, project;
    gSelectProject(file, project, showFileButton);
    if (!TrimSpaces(project).empty() || !TrimSpaces(file).empty()) LoadProject(file, project);
  } catch (...) {
    ShowMessage(CurrentError(), 48);
  }
}

namespace {

// Sets the file dialog up for one box; the chosen file, or "" when cancelled.
std::string AskFile(ui::CommonDialog& dialog, const char* filter, long flags, bool save) {
  dialog.Filter = filter;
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

void CopySettingsFile(const std::string& from, const std::string& to) {
  bool inUse = false;
  if (!CopyFileA(from, to, false, inUse, true)) RaiseFileOpError();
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
  SetTag("Check");
  Unload();
}

void frmQuellmgr::ExitProgram() { Unload(); }

void frmQuellmgr::lstLog_Click() {
  try {
    int32_t result = 0;
    ShellExec("Open", GetLOGFilePath(), "", "", result);
  } catch (...) {
    ShowMessage(CurrentError(), 48);
  }
}

// ---- menus and toolbar -------------------------------------------------------------------------

void frmQuellmgr::MenuClick(const std::string& key) {
  try {
    bool cancelled = false;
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
    else if (key == "Menu_Tools_PrivilegeManager") {
      if (ui::FormObjectAs<frmPrivilegeMgr>("frmPrivilegeMgr").ShowMe(false)) {
        PrivilegeMyPermissionInit();
        ApplyMyPermissions(*this);
      }
    } else if (key == "Menu_Help_Manual") ShowManual();
    else if (key == "Menu_Help_About") ShowAbout();
    else if (Like(key, "Menu_Lang*")) LanguageMenuClick(*this, key, false, nullptr);
    else if (Like(key, "Menu_File_RecentProject#*")) {
      ui::MenuItem* item = UniMenu1.Menus()(key);
      std::string project, file;
      ParseRecentProject(item ? item->Caption() : "", project, file);
      LoadProject(file, project);
    }
  } catch (...) {
    ShowMessage(CurrentError(), 48);
  }
}

void frmQuellmgr::ApproveSelected(int index) {
  if (TDBGrid.SelBookmarks().empty() || gClashRecordset->RecordCount() == 0) throw OwnError("", "No clashes selected");
  std::vector<std::string> ids;
  ui::TDBColumn& id = TDBGrid.Columns("clash_id");
  for (const ui::Bookmark b : TDBGrid.SelBookmarks()) {
    const std::string text = id.CellText(b);
    if (!text.empty()) ids.push_back(text);
    DoEventsIfInput();
  }
  const std::string filter = SelectedClashFilter(ids);
  if (filter.empty()) return;
  const int32_t action = index == 4 ? 0 : index;
  if (!gSetClashStatus) throw OwnError("", "Clash status changes not available");
  int32_t count = 0;
  if (gSetClashStatus(filter, action, count, true, true)) RefreshClashes();
}

void frmQuellmgr::ToolbarClick(int index) {
  if (!IsOpen(gClashRecordset)) return;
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
  try {
    ui::MenuItem* item = UniMenu1.Menus()(key);
    if (!item) return;
    if (propertyName == "Caption") item->SetCaption(value);
    else if (propertyName == "Shortcut") item->SetShortcut(value);
  } catch (...) {}
}

void frmQuellmgr::SetMenuItemProperty(const std::string& key, const std::string& propertyName, bool value) {
  try {
    ui::MenuItem* item = UniMenu1.Menus()(key);
    if (!item) return;
    if (propertyName == "Enabled") item->SetEnabled(value);
    else if (propertyName == "Checked") item->SetChecked(value);
    else if (propertyName == "Visible") item->SetVisible(value);
  } catch (...) {}
}

namespace {

// A dialog of another subsystem, shown modally with the default pointer.
void ShowModalByName(const char* name, ui::Form* owner) {
  const int pointer = ui::Screen::MousePointer();
  ui::Screen::SetMousePointer(ui::kPointerDefault);
  try {
    ui::FormObject(name).Show(true, owner);
  } catch (...) {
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
    SaveColumnLayout();
  } catch (...) {
    ShowMessageBox(CurrentError(), 48);
    return;
  }
  ShowModalByName("frmOutput", this);
}

void frmQuellmgr::ShowOptions() {
  try {
    SaveColumnLayout();
    ui::FormObject("frmOptions").Show(true, this);
  } catch (...) {
    ShowMessage(CurrentError(), 48);
  }
}

}  // namespace qm
