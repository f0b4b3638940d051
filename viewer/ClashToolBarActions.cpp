/*
 * Carries out the clash toolbar's buttons on the recordset behind its grid. Status changes, steps
 * and typed numbers first move or requery the recordset and then show the row it ended on, through
 * the caller's own show function or through ShowToolBarClash, which drives the viewer and stamps
 * the review date. Refusals meant for the user are thrown, while stamping and most of refreshing
 * swallow their errors. The remaining functions style grid cells and keep the zoom factor, the
 * view control state and the column widths in INI files.
 */
#include "viewer/ClashToolBarActions.h"

#include <cmath>

#include "clashstore/OpenProject.h"
#include "core/AppState.h"
#include "core/ColumnWidth.h"
#include "core/DisciplineColour.h"
#include "core/INIFileModule.h"
#include "core/Options.h"
#include "core/WindowHelpers.h"
#include "localisation/MessageModule.h"
#include "platform/runtime/Date.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Like.h"
#include "platform/runtime/Number.h"
#include "platform/runtime/Pump.h"
#include "platform/runtime/Text.h"
#include "platform/ui/FormRegistry.h"
#include "viewer/ToolBarHost.h"

namespace qm {
namespace {

bool OnRow(const ado::Recordset& rs) { return rs.State() == ado::adStateOpen && !rs.Bof() && !rs.Eof(); }

// Returns 0 for "no row", so callers must test for 0 before they restore a bookmark.
ado::Recordset::Bookmark CurrentBookmark(const ado::Recordset& rs) { return OnRow(rs) ? rs.GetBookmark() : 0; }

std::string CurrentText(const ado::Recordset& rs, const char* field) {
  return OnRow(rs) ? rs.Value(std::string_view(field)).ToText() : std::string();
}

void Show(ado::Recordset& rs, const ClashShow& show) {
  if (show) show();
  else ShowToolBarClash(rs);
}

// In a Like pattern "#" stands for one digit: "model_a" and "model_a_1" belong to side a,
// "model_a_12" does not.
bool IsSide(const std::string& field, char side) {
  const std::string one = std::string("*_") + side;
  return Like(field, one) || Like(field, one + "_#");
}

}  // namespace

bool HasClashes(const ado::RecordsetPtr& rs) { return rs && rs->State() == ado::adStateOpen && rs->RecordCount() > 0; }

void ShowToolBarClash(ado::Recordset& rs, const std::function<void()>& shown, const std::function<bool()>& closed) {
  try {
    const ClashToolBarViewer& viewer = GetClashToolBarViewer();
    const std::string id = CurrentText(rs, "clash_id");
    viewer.ShowClashInViewer(CLng(Val(id)), CurrentText(rs, "model_a"), CurrentText(rs, "model_b"),
                             Val(CurrentText(rs, "easting")), Val(CurrentText(rs, "northing")),
                             Val(CurrentText(rs, "elevation")));
    // The display may have let the user close the toolbar, so this test comes before the messages,
    // the callback and the write to the row.
    if (closed && closed()) return;
    if (GetShowClashesInSPR()) {
      if (!viewer.IsCompAFound()) ShowMessage(MessageTemplate("Component A for clash_id %0% not found", {id}), 48);
      if (!viewer.IsCompBFound()) ShowMessage(MessageTemplate("Component B for clash_id %0% not found", {id}), 48);
    }
    if (shown) shown();
    // Comes last, so a display that throws leaves the row without a new review date.
    StampReviewDate(rs);
  }
  QM_RETHROW("ShowClash")
}

void StampReviewDate(ado::Recordset& rs) {
  try {
    rs.Fields(std::string_view("recent_review_date")).SetValue(ado::Variant::Date(Now()));
    rs.Update();
    // Reached only when the update succeeded, so a failed write does not mark the data as
    // modified.
    SetClashDataModified(true);
  } catch (...) {}
}

void RefreshToolBarGrid(ado::Recordset& rs, ui::TDBGrid* grid) {
  try {
    if (rs.State() != ado::adStateOpen) return;
    // The row and the grid position are read before the requery, which moves the recordset to a
    // new place.
    const ado::Recordset::Bookmark mark = CurrentBookmark(rs);
    const int col = grid ? grid->Col() : 0;
    const int leftCol = grid ? grid->LeftCol() : 0;
    const ui::Bookmark firstRow = grid ? grid->FirstRow() : 0;
    if (grid) grid->Detach();
    // Has its own catch so that a failed requery still reaches ReBind and the grid is not left
    // detached.
    try {
      rs.Requery();
    } catch (...) {}
    if (grid) grid->ReBind();
    // Caught separately as well: a column or row that can no longer be set must not keep the
    // current clash from being restored below.
    try {
      if (grid && col > 0) grid->SetCol(col);
      if (grid && firstRow != 0) grid->SetFirstRow(firstRow);
      if (grid && leftCol > 0) grid->SetLeftCol(leftCol);
    } catch (...) {}
    // A clash that left the set cannot be found again; the recordset stays where the requery put it.
    if (!rs.Bof() && !rs.Eof() && mark != 0) rs.SetBookmark(mark);
  } catch (...) {}
  // Stands outside the catch, so it also runs after a swallowed error, but not after the early
  // return for a closed recordset.
  Pump();
}

void SetToolBarClashStatus(ado::Recordset& rs, int32_t actionCode, ui::TDBGrid* grid, const ClashShow& show) {
  const std::string id(TrimSpaces(CurrentText(rs, "clash_id")));
  // An empty id would build the condition "clash_id IN ()", which is not valid SQL.
  if (id.empty()) throw OwnError(kAppTitle, "No clash selected");
  const auto& setStatus = GetClashToolBarHost().SetClashStatus;
  if (!setStatus) throw OwnError(kAppTitle, "Changing the clash status is not available");
  int32_t count = 0;
  if (!setStatus("clash_id IN (" + id + ")", actionCode, count, true, true)) return;
  const double before = Val(id);
  RefreshToolBarGrid(rs, grid);
  // Must come before the comparison: without a row the id reads as empty text, which would differ
  // from the old one and start a show with no clash.
  if (rs.RecordCount() == 0) throw Error(2, std::string(kAppTitle), "No more clashes found");
  // If clash 12 is still in the set after the refresh, it stays current and nothing is shown
  // again. If it left and the requery stopped on 15, then 15 is shown.
  if (Val(CurrentText(rs, "clash_id")) != before) Show(rs, show);
}

void StepToClash(ado::Recordset& rs, int button, const ClashShow& show) {
  const ado::Recordset::Bookmark before = CurrentBookmark(rs);
  const bool backwards = button == kButtonFirst || button == kButtonPrevious;
  switch (button) {
    case kButtonFirst: rs.MoveFirst(); break;
    case kButtonPrevious: rs.MovePrevious(); break;
    case kButtonNext: rs.MoveNext(); break;
    // Every index other than first, previous and next ends here, kButtonLast included.
    default: rs.MoveLast(); break;
  }
  const bool atEnd = backwards ? rs.Bof() : rs.Eof();
  // Two signs of the end are needed. Next on the last row runs into Eof, while Last on the last
  // row just stays there, which only the unchanged bookmark reveals. In both cases the recordset
  // is put back on the end row before the error.
  if (atEnd || CurrentBookmark(rs) == before) {
    if (backwards) rs.MoveFirst();
    else rs.MoveLast();
    throw OwnError(kAppTitle, backwards ? "The first clash is reached" : "The last clash is reached");
  }
  Show(rs, show);
}

void GoToTypedClash(ado::Recordset& rs, const std::string& typed, const ClashShow& show) {
  // IsNumeric also accepts fractions and digit grouping, so texts with a comma or a point are
  // refused separately.
  if (!IsNumeric(typed) || typed.find_first_of(",.") != std::string::npos)
    throw OwnError(kAppTitle, "Incorrect clash_id '%0%'", {typed});
  const ado::Recordset::Bookmark before = CurrentBookmark(rs);
  rs.MoveFirst();
  // Find searches forward from the current row, hence the MoveFirst above. Converting to a number
  // and back normalises the text, so "007" looks for 7.
  rs.Find("clash_id = " + CStr(CDbl(TrimSpaces(typed))));
  if (rs.Eof()) {
    if (before != 0) rs.SetBookmark(before);
    throw OwnError(kAppTitle, "clash_id %0% not found", {typed});
  }
  Show(rs, show);
}

void ZoomToolBarViewer(bool in) {
  const ClashToolBarViewer& viewer = GetClashToolBarViewer();
  const int16_t factor = in ? viewer.ViewerZoomIn() : viewer.ViewerZoomOut();
  WriteIniValue(GetUserIniFile(), "ShowClash", "ScaleFactor", std::to_string(factor));
}

std::string ToggleViewControl(const std::string& shown, ui::ToolbarButton& button) {
  // `shown` is the stored text, so an empty or missing setting counts as hidden and the click
  // opens the view control.
  if (Val(shown) == 1) {
    button.SetValue(false);
    if (IsFormLoaded("frmViewControl")) ui::FormObject("frmViewControl").Unload();
    GetClashToolBarViewer().SPRRedraw();
  } else {
    button.SetValue(true);
    ui::FormObject("frmViewControl").Show(false, nullptr);
  }
  const std::string now = button.Value() ? "1" : "0";
  // The section name ends with the project number, so each project remembers its own state:
  // project "12" writes to "Options12".
  WriteIniValue(GetUserIniFile(), "Options" + GetCurrentProjectNo(), "ShowViewControl", now);
  return now;
}

bool IsComponentColumn(const std::string& field) { return IsSide(field, 'a') || IsSide(field, 'b'); }

// Sets only the attributes that apply and leaves the rest of the style as passed in; in review
// mode a side that was not found keeps its normal background.
void ToolBarCellStyle(const std::string& field, const std::string& text, bool review, ui::CellStyle& style) {
  if (review) {
    const ClashToolBarViewer& viewer = GetClashToolBarViewer();
    if (IsSide(field, 'a') && viewer.IsCompAFound()) style.backColor = GetCompAColor();
    else if (IsSide(field, 'b') && viewer.IsCompBFound()) style.backColor = GetCompBColor();
  } else if (Like(field, "*discipline*")) {
    style.foreColor = DisciplineColour(text);
    style.bold = true;
  }
}

StoredColumnWidth ReadStoredColumnWidth(const std::string& field, double gridWidth) {
  double width = 0;
  switch (
      StoredWidthAction(GetIniValue(GetConfigIniFile(), "ToolbarColumnsWidth", field, "", true), gridWidth, width)) {
    case WidthAction::AutoSize: return {StoredColumnWidth::kAutoSize, 0};
    case WidthAction::Set: return {StoredColumnWidth::kWidth, width};
    case WidthAction::None: break;
  }
  return {};
}

void ApplyStoredColumnWidths(ui::TDBGrid& grid) {
  for (int i = 0; i < grid.ColumnCount(); ++i) {
    ui::TDBColumn& column = grid.Columns(i);
    const StoredColumnWidth stored = ReadStoredColumnWidth(column.DataField(), grid.Width());
    if (stored.kind == StoredColumnWidth::kAutoSize) column.AutoSize();
    else if (stored.kind == StoredColumnWidth::kWidth) column.SetWidth(stored.twips);
  }
}

void SaveColumnWidths(ui::TDBGrid& grid) {
  const std::string file = GetConfigIniFile();
  // Clears the whole section first, so that keys of columns the grid no longer has do not remain.
  WriteIniValue(file, kToolBarWidthsSection, std::nullopt, std::nullopt);
  for (int i = 0; i < grid.ColumnCount(); ++i) {
    const ui::TDBColumn& column = grid.Columns(i);
    // Rounded to whole twips, so 1234.6 is stored as "1235" and no decimal separator gets into the
    // file.
    WriteIniValue(file, kToolBarWidthsSection, column.DataField(), std::to_string(std::lround(column.Width())));
  }
}

}  // namespace qm
