/*
 * Binds the clash recordset to the grid and keeps the two in step while the user filters, sorts,
 * groups and edits. ShowClashesInGrid opens the rows and rebuilds the columns from the config
 * file, RefreshClashes requeries the open recordset, and FreeGrid stores the layout and takes
 * everything down. The filter bar is the source of the row filter: ApplyFilterBar composes its
 * texts into the recordset's Filter, and FilterChange adds the error message, the user's place and
 * the counts in the caption. Steps that move the current row note the place first and hand it to
 * RestorePlace.
 */
#include "workspace/frmQuellmgr.h"

#include <optional>

#include "clashstore/ClashQueries.h"
#include "clashstore/TableNames.h"
#include "clashstore/OpenProject.h"
#include "core/AppState.h"
#include "core/INIFileModule.h"
#include "core/Options.h"
#include "core/WindowHelpers.h"
#include "database/DB_BASE.h"
#include "localisation/MessageModule.h"
#include "platform/ado/Connection.h"
#include "platform/runtime/Date.h"
#include "platform/runtime/Like.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Pump.h"
#include "platform/runtime/Text.h"
#include "platform/ui/FormRegistry.h"
#include "platform/ui/Screen.h"
#include "workspace/ClashGrid.h"
#include "workspace/frmFilterMessage.h"
#include "workspace/frmSaveChanges.h"
#include "core/FileOperationModule.h"
#include "privileges/modMyPermissions.h"
#include "workspace/frmQuellmgrInternal.h"

namespace qm {

using namespace quellmgr_detail;

namespace {

using Bookmark = ado::Recordset::Bookmark;

}  // namespace

// ---- the grid -------------------------------------------------------------------------------

void frmQuellmgr::ShowClashesInGrid() {
  // An error is held until the layout and the filter step have run, so that a failed build still
  // gets both before the caller hears of it.
  std::optional<Error> failure;
  try {
    TDBGrid.Detach();
    int64_t currentId = 0;
    // The row is remembered by clash_id because the recordset is replaced below, and a bookmark
    // belongs to the recordset it was taken from. 0 means there is no row to return to.
    if (OnRow(ClashRecordset())) currentId = static_cast<int64_t>(ClashRecordset()->Value("clash_id").ToDouble());
    // Settings reloaded over the open project keep the user's sort and grouping.
    std::string sort;
    std::vector<std::string> grouped;
    keptWidths_.clear();
    // Sort, grouping and widths have to be read before ResetRecordset and ClearFields drop them.
    // On the first load nothing is open, so all three stay empty.
    if (IsOpen(ClashRecordset())) {
      sort = ClashRecordset()->Sort();
      for (int c : TDBGrid.GroupColumns()) grouped.push_back(TDBGrid.Columns(c).DataField());
      for (int c = 0; c < TDBGrid.ColumnCount(); ++c)
        keptWidths_[TDBGrid.Columns(c).DataField()] = TDBGrid.Columns(c).Width();
    }
    ResetRecordset(ClashRecordset(), false);
    ClashRecordset() = gGridStore.GetClashes();
    TDBGrid.ClearFields();
    TDBGrid.SetDataSource(ClashRecordset());
    TDBGrid.ReBind();
    TDBGrid.Detach();
    TDBGrid.SetGroupByCaption(kGroupByHint);
    // The grid's display option of a bound project: the filter bar (off again in FreeGrid and
    // while the window has no project).
    TDBGrid.SetFilterBar(true);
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
      // A negative order leaves the column where the binding put it.
      if (s.order >= 0) c.SetOrder(s.order);
      if (s.restoreFilter) c.SetFilterText(s.filterText);
    }
    // Runs after the loop, when a stored status filter is already in the bar and "Unapproved" is
    // recognised without asking. The text only takes effect in the FilterChange at the end.
    SetAutoFilter();
    RestoreSort(sort, grouped);
    TDBGrid.ReBind();
    storedWidthsDue_ = true;
    if (ClashRecordset()->RecordCount() > 0 && currentId > 0) {
      // Find searches forward from the current row, so it has to start at the first one. The count
      // is tested before, as there is no first row to move to in an empty recordset.
      ClashRecordset()->MoveFirst();
      ClashRecordset()->Find("clash_id = " + std::to_string(currentId));
    }
  } catch (...) {
    failure = CurrentError();
  }
  LayoutStep();
  FilterChange();
  if (failure) throw failure->Rethrown("ShowClashesInGrid");
}

// Grouping wins over the plain sort. Each field is appended behind those already grouped, which
// keeps the old nesting: for status and discipline, status goes in at position 0 and discipline at
// 1. A field that has no column any more is skipped, and an error only costs the old order, not
// the build.
void frmQuellmgr::RestoreSort(const std::string& sort, const std::vector<std::string>& grouped) {
  try {
    if (!grouped.empty()) {
      for (const std::string& field : grouped)
        for (int c = 0; c < TDBGrid.ColumnCount(); ++c)
          if (TDBGrid.Columns(c).DataField() == field)
            TDBGrid.GroupColumnIn(c, static_cast<int>(TDBGrid.GroupColumns().size()));
    } else if (!sort.empty()) {
      ClashRecordset()->SetSort(sort);
    }
  } catch (...) {}
}

// Zero means "not remembered" for each argument, and that part is left alone. Every step has its
// own try, so that a column or row that no longer exists does not keep the others from being
// restored. The bookmark comes last, so the current row is settled after the scrolling; it is
// skipped when a filter has left no row.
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
    if (OnRow(ClashRecordset()) && bookmark > 0) ClashRecordset()->SetBookmark(bookmark);
  } catch (...) {}
}

// The steps are guarded one by one because the grid is detached in between: if Requery fails,
// ReBind must still run, or the grid would stay detached. The bookmark can be reused here, unlike
// in ShowClashesInGrid, since the recordset object stays the same.
void frmQuellmgr::RefreshClashes() {
  try {
    if (IsOpen(ClashRecordset())) {
      Bookmark bookmark = 0, firstRow = 0;
      int col = 0, leftCol = 0;
      try {
        if (OnRow(ClashRecordset())) bookmark = ClashRecordset()->GetBookmark();
        col = TDBGrid.Col();
        leftCol = TDBGrid.LeftCol();
        firstRow = TDBGrid.FirstRow();
      } catch (...) {}
      try {
        TDBGrid.Detach();
        ClashRecordset()->Requery();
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
  // Runs without an open recordset too, so that the layout and the caption are brought up to date
  // in that case as well.
  try {
    Pump();
    LayoutStep();
    FilterChange();
  } catch (...) {}
}

// The order matters. The layout is saved while columns and recordset still exist, then the grid
// lets go of the recordset, and only then is the recordset reset. CloseProject also calls this
// with nothing loaded, where SaveColumnLayout returns at once.
void frmQuellmgr::FreeGrid() {
  try {
    SaveColumnLayout();
    while (!TDBGrid.GroupColumns().empty()) TDBGrid.GroupColumnOut(static_cast<int>(TDBGrid.GroupColumns().size()) - 1);
    TDBGrid.Detach();
    TDBGrid.SetDataSource(nullptr);
    TDBGrid.ClearFields();
    TDBGrid.ReBind();  // nothing bound: an empty grid that paints again
    // Otherwise the next project would take over the widths of this one instead of its own stored
    // ones.
    keptWidths_.clear();
    appliedStoredWidths_.clear();
    ResetRecordset(ClashRecordset(), false);
    for (int i = 0; i < TDBGrid.ColumnCount(); ++i) TDBGrid.Columns(i).SetVisible(false);
    TDBGrid.SetFilterBar(false);
    TDBGrid.SetCaption("");
  }
  QM_RETHROW("FreeGrid")
}

void frmQuellmgr::SetGridText(const std::string& messageTemplate) {
  try {
    std::string text = messageTemplate;
    text = FormatMessageText(text, true, true);
    // The caption takes at most 127 characters of the text; a shorter one passes whole.
    TDBGrid.SetGroupByCaption(text.substr(0, 127));
  }
  QM_RETHROW("SetGridText")
}

void frmQuellmgr::SaveColumnLayout() {
  // Without this test an empty grid would clear the stored layout below and write nothing in its
  // place.
  if (!IsOpen(ClashRecordset())) return;
  const std::string config = GetConfigIniFile();
  // The sections are emptied first, so that fields the present recordset lacks leave no old
  // entries behind.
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
    // All four counts are read before the caption is touched; if one fails, the caption is cleared
    // rather than showing figures that no longer fit.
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

// An edit in whichever column stamps the current row with the time of the change and marks the
// data as modified, which is what makes CloseProject offer to save.
void frmQuellmgr::AfterColUpdate(int col) {
  (void)col;
  try {
    if (!OnRow(ClashRecordset())) return;
    ClashRecordset()->Fields(std::string_view("recent_review_date")).SetValue(ado::Variant::Date(Now()));
    ClashRecordset()->Update();
    SetClashDataModified(true);
  } catch (...) {}
}

// ---- filter bar, value lists, sorts ---------------------------------------------------------

void frmQuellmgr::ApplyFilterBar() {
  // Column i is paired with recordset field i to get the type, so column indexes must follow the
  // field order. SetOrder is given the display position separately.
  std::vector<FilterCell> cells;
  for (int i = 0; i < TDBGrid.ColumnCount(); ++i) {
    ui::TDBColumn& c = TDBGrid.Columns(i);
    cells.push_back({c.DataField(), c.FilterText(), ClashRecordset()->Fields(static_cast<size_t>(i)).Type()});
  }
  const std::string filter = ComposeGridFilter(cells);
  // Setting a filter moves the current row, so an unchanged one is not set again.
  if (filter != ClashRecordset()->Filter()) ClashRecordset()->SetFilter(filter);
}

void frmQuellmgr::FilterChange() {
  const int pointer = ui::Screen::MousePointer();
  ui::Screen::SetMousePointer(ui::kPointerHourglass);
  int col = 0, leftCol = 0;
  Bookmark bookmark = 0;
  std::optional<Error> failure;
  try {
    col = TDBGrid.Col();
    leftCol = TDBGrid.LeftCol();
    if (IsOpen(ClashRecordset())) {
      // Only the column of the current cell is tested. The error thrown here is caught below,
      // shown, and the cell's text cleared; a text of spaces alone passes.
      if (TDBGrid.ColumnCount() > col && TDBGrid.Columns(col).DataField() == "recent_review_date" &&
          !TrimSpaces(TDBGrid.Columns(col).FilterText()).empty())
        throw OwnError("", "Filtering '%0%' is not available", {TDBGrid.Columns(col).DataField()});
      try {
        if (OnRow(ClashRecordset())) bookmark = ClashRecordset()->GetBookmark();
      } catch (...) {}
      ApplyFilterBar();
    }
  } catch (...) {
    failure = CurrentError();
  }
  if (failure) {
    ShowMessage(*failure, 48);
    try {
      if (TDBGrid.ColumnCount() > col) TDBGrid.Columns(col).SetFilterText("");
      // The refused text may have replaced one that filtered the rows: filter by what the bar now shows.
      if (IsOpen(ClashRecordset())) ApplyFilterBar();
    } catch (...) {}
  }
  // First row 0 leaves the scroll position to the grid, since the former top row may have been
  // filtered out.
  RestorePlace(bookmark, col, leftCol, 0);
  // Switching on edit mode may open the value list; while the flag is set, DropDownOpen returns at
  // once.
  filterBusy_ = true;
  try {
    if (TDBGrid.FilterActive()) TDBGrid.SetEditActive(true);
  } catch (...) {}
  filterBusy_ = false;
  // Has to follow the filter, so that the counts belong to the rows now shown.
  UpdateClashCounts();
  ui::Screen::SetMousePointer(pointer);
}

// Only writes the text into the status cell; both callers run FilterChange afterwards, which
// filters the rows. A status cell that already reads "Unapproved" skips the question. With the
// dialog switched off nothing can be cancelled, and the GetSetAutoFilter option alone decides.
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
  ado::RecordsetPtr rs;
  try {
    const std::string f = gGridStore.GetGridFilter();
    ui::TDBColumn& column = TDBGrid.Columns(TDBGrid.Col());
    const std::string name = column.Caption(), field = column.DataField();
    const std::string sql =
        ValueListQuery(name, field, GetClashTableName(), f, TDBGrid.FilterActive(), GetClashTableName());
    // Within a second the same list shows its last fill; another column's or source's list is filled.
    if (sql == valueListQuery_ && !ValueListFillDue(lastValueListFill_, now)) return;
    ui::Screen::SetMousePointer(ui::kPointerHourglass);
    // Cleared until the fill has succeeded. If it fails from here on, the next opening does not
    // match the query and fills again, even within the second.
    valueListQuery_.clear();
    auto query = std::make_shared<ado::Recordset>();
    query->SetCursorLocation(ado::adUseClient);
    query->Open(sql, WorkingMDBConn(), ado::adOpenStatic, ado::adLockBatchOptimistic, ado::adCmdText);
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
    // The list ends up with one empty row in either case: values A and B give three rows, while A
    // and a null give two.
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
    // The member keeps the list alive for the drop-down after this method returns.
    valueList_ = rs;
    valueListQuery_ = sql;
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

// Sorting keeps the recordset, so the bookmark taken before still finds the row afterwards. The
// new sort is worked out from the present one and the clicked field.
void frmQuellmgr::HeadClick(int col) {
  ui::Screen::SetMousePointer(ui::kPointerHourglass);
  try {
    Bookmark bookmark = OnRow(ClashRecordset()) ? ClashRecordset()->GetBookmark() : 0;
    const int current = TDBGrid.Col(), leftCol = TDBGrid.LeftCol();
    const Bookmark firstRow = TDBGrid.FirstRow();
    const std::string sort = ClashRecordset()->Sort();
    ClashRecordset()->SetSort(HeaderClickSort(sort, TDBGrid.Columns(col).DataField()));
    RestorePlace(bookmark, current, leftCol, firstRow);
  } catch (...) {}
  ui::Screen::SetMousePointer(ui::kPointerDefault);
}

// Sorts the rows by the grouped fields in grouping order, so that equal values lie next to each
// other and form one group.
void frmQuellmgr::GroupColChange() {
  if (!IsOpen(ClashRecordset())) return;
  ui::Screen::SetMousePointer(ui::kPointerHourglass);
  try {
    Bookmark bookmark = OnRow(ClashRecordset()) ? ClashRecordset()->GetBookmark() : 0;
    const int current = TDBGrid.Col(), leftCol = TDBGrid.LeftCol();
    const Bookmark firstRow = TDBGrid.FirstRow();
    std::vector<std::string> fields;
    for (int c : TDBGrid.GroupColumns()) {
      fields.push_back(TDBGrid.Columns(c).DataField());
      Pump();
    }
    ClashRecordset()->SetSort(GroupingSort(fields));
    RestorePlace(bookmark, current, leftCol, firstRow);
  } catch (...) {}
  ui::Screen::SetMousePointer(ui::kPointerDefault);
}

}  // namespace qm
