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
#include "workspace/frmFilterMessage.h"

namespace qm {

GridStoreCalls gGridStore = {GetClashes,    GetTotalClashCount, GetTotalApprovedClashCount,
                             GetClashCount, GetApprovedClashCount, GetGridFilter};

namespace {

using Bookmark = ado::Recordset::Bookmark;
constexpr double kLogHeight = 1500;  // the event window's own height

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
    } catch (...) {
    }
  };
  TDBDropDown.OnFetchCellStyle = [this](int, ui::Bookmark, const std::string& text, ui::CellStyle& style) {
    if (!valueListForDiscipline_) return;
    style.foreColor = DisciplineColour(text);
    style.bold = true;
  };
  AddSystemMenuAndBar();
}

void frmQuellmgr::TranslateForm() { TranslateFormA(*this); }

void frmQuellmgr::AddSystemMenuAndBar() {
  try {
    auto add = [this](const MenuEntry& e) {
      UniMenuAddItem(UniMenu1, e.key, e.caption, e.parent, e.tag, "", {}, {}, true, e.visible);
    };
    for (const MenuEntry& e : kMenuTree) add(e);
    for (int i = 1; i <= 10; ++i)
      UniMenuAddItem(UniMenu1, "Menu_File_RecentProject" + std::to_string(i), "-", "Menu_File", false, "", {}, {},
                     true, false);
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
    WriteStatus("Starting " + UniCaption1.Caption() + " ...");
  } catch (...) {
    ShowMessage(CurrentError(), 48);
  }
}

void frmQuellmgr::FormUnload(bool& cancel) {
  (void)cancel;
  try {
    if (Tag() == "Check")
      ui::FormObject("frmCheck").Show(false);
    else
      LoadShutdownForm();
  } catch (...) {
    ShowMessage(CurrentError(), 48);
  }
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
  } catch (...) {
  }
  try {
    if (col > 0) TDBGrid.SetCol(col);
  } catch (...) {
  }
  try {
    if (firstRow > 0) TDBGrid.SetFirstRow(firstRow);
  } catch (...) {
  }
  try {
    if (OnRow(gClashRecordset) && bookmark > 0) gClashRecordset->SetBookmark(bookmark);
  } catch (...) {
  }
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
      } catch (...) {
      }
      try {
        TDBGrid.Detach();
        gClashRecordset->Requery();
      } catch (...) {
      }
      try {
        TDBGrid.ReBind();
      } catch (...) {
      }
      RestorePlace(bookmark, col, leftCol, firstRow);
      try {
        SetAutoFilter();
      } catch (...) {
      }
    }
  } catch (...) {
  }
  try {
    Pump();
    LayoutStep();
    FilterChange();
  } catch (...) {
  }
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
  } catch (...) {
  }
}

void frmQuellmgr::RowColChange() {
  try {
    const Bookmark b = TDBGrid.CurrentBookmark();
    if (b == 0) return;
    TDBGrid.SelBookmarksClear();
    TDBGrid.SelBookmarksAdd(b);
  } catch (...) {
  }
}

void frmQuellmgr::AfterColUpdate(int col) {
  (void)col;
  try {
    if (!OnRow(gClashRecordset)) return;
    gClashRecordset->Fields(std::string_view("recent_review_date")).SetValue(ado::Variant::Date(Now()));
    gClashRecordset->Update();
    SetClashDataModified(true);
  } catch (...) {
  }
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
      } catch (...) {
      }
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
    } catch (...) {
    }
  }
  RestorePlace(bookmark, col, leftCol, 0);
  filterBusy_ = true;
  try {
    if (TDBGrid.FilterActive()) TDBGrid.SetEditActive(true);
  } catch (...) {
  }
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
    const std::string sql = ValueListQuery(name, field, GetClashTableName(), f, TDBGrid.FilterActive(), GetClashTableName());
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
    } catch (...) {
    }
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
  } catch (...) {
  }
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
  } catch (...) {
  }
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
      } catch (...) {
      }
    }
  } catch (...) {
  }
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

}  // namespace qm
