#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "platform/ado/Recordset.h"
#include "platform/ui/TDBGrid.h"
#include "platform/ui/UniToolbar.h"

// The clash toolbar's work without its window: each action runs on the grid recordset (the
// toolbar's grid and the main window's share its current record), the viewer (GetClashToolBarViewer)
// and the workspace (GetClashToolBarHost). Own errors are number 1 with a message template, the
// empty set number 2. UI thread only.
namespace qm {

// The window's height and the grid's (twips), and the watchdog's interval.
inline constexpr double kToolBarHeightTwips = 1942;
inline constexpr double kToolBarGridHeightTwips = 1012;
inline constexpr int kToolBarWatchdogMs = 100;
// The Config.ini section of the grid's column widths; INI sections compare without case, so it is
// also read as "ToolbarColumnsWidth".
inline constexpr const char* kToolBarWidthsSection = "ToolBarColumnsWidth";
// Button indexes (from 1).
inline constexpr int kButtonFirst = 6, kButtonPrevious = 7, kButtonNext = 8, kButtonLast = 9, kButtonClashId = 11,
                     kButtonGoTo = 12, kButtonRefresh = 14, kButtonZoomIn = 15, kButtonZoomOut = 16,
                     kButtonViewControl = 17, kButtonReport = 19, kToolBarButtonCount = 19;

// True when the recordset is open and has records.
bool HasClashes(const ado::RecordsetPtr& rs);

// Shows the current clash in the viewer, warns about a component the review display did not find,
// calls `shown` (the toolbar arms its watchdog there) and stamps the review date. Raises with
// "ShowClash" in front of the source. Once `closed` tells that the toolbar was closed during the
// display, the rest is left out.
void ShowToolBarClash(ado::Recordset& rs, const std::function<void()>& shown = {},
                      const std::function<bool()>& closed = {});
// How the actions below show a clash: the toolbar's own show; empty for ShowToolBarClash.
using ClashShow = std::function<void()>;
// The current row's recent_review_date becomes now, the row is written and the clash data marked
// modified; errors are ignored.
void StampReviewDate(ado::Recordset& rs);
// Requeries the recordset keeping the current clash and, with a grid, its current column, first
// visible row and column; errors are ignored.
void RefreshToolBarGrid(ado::Recordset& rs, ui::TDBGrid* grid);

// Buttons 1 to 4 (action codes 1, 2, 3 and 0): the status of the current clash through the host's
// SetClashStatus, the grid refreshed, and the clash shown when the current one left the set.
// Nothing changes when the description dialog was cancelled.
void SetToolBarClashStatus(ado::Recordset& rs, int32_t actionCode, ui::TDBGrid* grid, const ClashShow& show = {});
// Buttons 6 to 9: first, previous, next, last; at either end the grid stays on the end row and
// "The first clash is reached" or "The last clash is reached" is raised without a show.
void StepToClash(ado::Recordset& rs, int button, const ClashShow& show = {});
// Button 12: the clash of the typed number. A text that is not a whole number raises "Incorrect
// clash_id '%0%'"; a number not in the set "clash_id %0% not found" with the recordset back on its row.
void GoToTypedClash(ado::Recordset& rs, const std::string& typed, const ClashShow& show = {});
// Buttons 15 and 16: zooms and stores the new scale factor under "ScaleFactor".
void ZoomToolBarViewer(bool in);
// Button 17: closes the view control when `shown` reads 1 (and redraws the review views), else
// shows it; the button's pressed state follows. Stores and returns the new "ShowViewControl" text.
std::string ToggleViewControl(const std::string& shown, ui::ToolbarButton& button);

// Whether a grid column asks for its cells' styles: a field named "*_a", "*_b", "*_a_#" or "*_b_#".
bool IsComponentColumn(const std::string& field);
// A cell's style. Review mode: the component columns of a side found by the last display get that
// side's colour as background. MicroStation mode: "*discipline*" columns the discipline's colour as
// text colour, in bold.
void ToolBarCellStyle(const std::string& field, const std::string& text, bool review, ui::CellStyle& style);

// The width stored for a column: none (missing or not a number), autosize (at least the grid's
// width) or that width in twips.
struct StoredColumnWidth {
  enum Kind { kNone, kAutoSize, kWidth } kind = kNone;
  double twips = 0;
};
StoredColumnWidth ReadStoredColumnWidth(const std::string& field, double gridWidth);
// Applies the stored widths to the grid's columns.
void ApplyStoredColumnWidths(ui::TDBGrid& grid);
// Replaces the stored widths by the grid's: one key per column, its field name = its width.
void SaveColumnWidths(ui::TDBGrid& grid);

}  // namespace qm
