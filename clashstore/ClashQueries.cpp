/*
 * Serves reads of the open project's clash data from the working database. GetClashes compares the
 * current options with ClashTableOptions, the record CreateClashTable builds from, and has the
 * grid table rebuilt when they differ or the table is gone, before it opens a recordset over it.
 * The counts run as single aggregate queries through Count; two of them narrow the grid table by
 * GetGridFilter, and the project total is kept in gTotal between calls. Errors are rethrown with
 * the public function's name attached.
 */
#include "clashstore/ClashQueries.h"

#include <array>
#include <memory>
#include <string>

#include "clashstore/AdvancedFilterLink.h"
#include "clashstore/GridTable.h"
#include "clashstore/TableNames.h"
#include "clashstore/modClashBase.h"
#include "clashstore/modDBBase.h"
#include "core/AppState.h"
#include "core/Options.h"
#include "database/DB_BASE.h"
#include "localisation/MessageModule.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Number.h"
#include "platform/runtime/Text.h"

namespace qm {
namespace {

// Turns a decimal comma into a point, so that "12,5" and "12.5" count as the same option and parse
// alike.
std::string Dotted(std::string text) {
  for (char& c : text)
    if (c == ',') c = '.';
  return text;
}

// The blank test ignores surrounding spaces, but the message quotes the value as it stands: a
// value of two spaces gives "not defined", while " -" is shown with its space.
std::string Defined(const std::string& what, const std::string& value) {
  return what + (TrimSpaces(value).empty() ? " not defined" : ": '" + value + "'");
}

RecordsetPtr OpenStatic(const std::string& sql, int32_t cursorLocation, int32_t options) {
  auto rs = std::make_shared<ado::Recordset>();
  rs->SetCursorLocation(cursorLocation);
  rs->Open(sql, WorkingMDBConn(), ado::adOpenStatic, ado::adLockOptimistic, options);
  return rs;
}

// The first field of the first row of a count query (0 without a row).
int32_t Count(const std::string& sql) {
  RecordsetPtr rs;
  try {
    rs = OpenStatic(sql, ado::adUseClient, ado::adCmdText);
    int32_t n = rs->Eof() ? 0 : CLng(rs->Value(size_t{0}).ToDouble());
    ResetRecordset(rs, false);
    return n;
  } catch (...) {
    // The error is taken before the cleanup, so what reaches the caller is the failure of the
    // query.
    Error e = CurrentError();
    ResetRecordset(rs, false);
    throw e;
  }
}

// The project and working database of the last total count, and that count.
struct TotalCount {
  // False until a count has succeeded; without it, an empty project and path would match the fresh
  // record and return 0 without a query.
  bool known = false;
  std::string project, workingDB;
  int32_t count = 0;
} gTotal;

}  // namespace

ado::RecordsetPtr GetClashes() {
  RecordsetPtr rs;
  try {
    WriteStatus("Loading clash table ...");
    const std::string separator = GetCompSeparator("");
    WriteStatus(Defined("Components separator", separator));

    std::array<std::string, 3> centre = {CStr(GetEastingCenter("")), CStr(GetNorthingCenter("")),
                                         CStr(GetElevationCenter(""))};
    WriteStatus("Easting center: " + centre[0] + "; northing center: " + centre[1] +
                "; elevation center: " + centre[2]);
    // From here on the numbers carry a point, the form in which they are compared with
    // ClashTableOptions and stored there; the status line above shows them as read.
    for (auto& c : centre) c = Dotted(c);

    const std::string area = GetVolumeFilterArea("");
    // With an action area set, the six bounds stay empty. The area thus replaces the volume
    // filter, and a volume bound changed meanwhile causes no rebuild.
    std::array<std::string, 6> bounds;
    if (!TrimSpaces(area).empty()) {
      WriteStatus("Action area: '" + area + "'");
    } else {
      bounds = {GetEastingLow(""),  GetNorthingLow(""),  GetElevationLow(""),
                GetEastingHigh(""), GetNorthingHigh(""), GetElevationHigh("")};
      WriteStatus("Easting low: " + bounds[0] + "; northing low: " + bounds[1] + "; elevation low: " + bounds[2] +
                  "; easting high: " + bounds[3] + "; northing high: " + bounds[4] + "; elevation high: " + bounds[5]);
      for (auto& b : bounds) b = Dotted(b);
    }

    const std::string advanced = LinkedGetAdvancedFilter("", "");
    WriteStatus(Defined("Advanced filter", advanced));

    rs = std::make_shared<ado::Recordset>();
    rs->SetCursorLocation(ado::adUseServer);

    ClashTableOptionsRecord& o = ClashTableOptions;
    // The comparison is on text, not on numeric value: a bound changed from "10" to "10.0"
    // rebuilds the table although it selects the same rows. A new option that shapes the grid
    // table must be added here and to the assignments below, or changing it has no effect.
    const bool same = o.Area == area && o.CompSeparator == separator && o.EastingLow == bounds[0] &&
                      o.NorthingLow == bounds[1] && o.ElevationLow == bounds[2] && o.EastingHigh == bounds[3] &&
                      o.NorthingHigh == bounds[4] && o.ElevationHigh == bounds[5] && o.EastingCenter == centre[0] &&
                      o.NorthingCenter == centre[1] && o.ElevationCenter == centre[2] && o.AdvancedFilter == advanced;
    // Equal options are not enough, as the table itself may be missing; the lookup is needed only
    // when they match.
    bool rebuild = same ? !IsMDBTableExists(GetClashTableName(), "", WorkingMDBConn()) : true;
    if (rebuild) {
      try {
        if (!same) {
          o.Area = area;
          o.CompSeparator = separator;
          o.EastingCenter = centre[0];
          o.NorthingCenter = centre[1];
          o.ElevationCenter = centre[2];
          o.EastingLow = bounds[0];
          o.NorthingLow = bounds[1];
          o.ElevationLow = bounds[2];
          o.EastingHigh = bounds[3];
          o.NorthingHigh = bounds[4];
          o.ElevationHigh = bounds[5];
          // The filter tables are filled before CreateClashTable runs, because for a filter of
          // this length its statement reads them instead of the filter text. An unchanged filter
          // finds them filled by an earlier call.
          if (o.AdvancedFilter != advanced) {
            o.AdvancedFilter = advanced;
            if (TextLength(advanced) >= kAdvancedFilterTableLength) LinkedFillAdvancedFilterTables("");
          }
        }
        CreateClashTable();
      } catch (...) {
        // A table that was not rebuilt must not pass for one built with these options.
        o = ClashTableOptionsRecord{};
        throw;
      }
    }

    // Opened only now, since a rebuild drops and recreates the table this recordset reads.
    rs->Open("SELECT * FROM [" + GetClashTableName() + "];", WorkingMDBConn(), ado::adOpenKeyset, ado::adLockOptimistic,
             ado::adCmdText);
    WriteStatus("Clash table loaded successfully (" + std::to_string(rs->RecordCount()) + " clashes)");
    return rs;
  } catch (...) {
    Error e = CurrentError();
    ResetRecordset(rs, false);
    throw e.Rethrown("GetClashes");
  }
}

int32_t GetTotalApprovedClashCount() {
  try {
    const std::string b = GetBaseClashTableName(), c = GetClashTableName();
    // The grid table decides for each clash it holds, because review edits reach the base table
    // only when SaveClashTable runs. The first half counts approved base rows absent from the
    // grid, the second approved grid rows. No clash can be in both, so UNION ALL counts none
    // twice.
    return Count("SELECT COUNT(*) FROM (SELECT clash_id FROM [" + b +
                 "] AS a WHERE(LCASE([status]) = 'approved' AND NOT EXISTS(SELECT 1 FROM [" + c +
                 "] AS b WHERE(a.clash_id = b.clash_id)))UNION ALL SELECT clash_id FROM [" + c +
                 "] WHERE(LCASE([status]) = 'approved'));");
  }
  QM_RETHROW("GetTotalApprovedClashCount")
}

int32_t GetApprovedClashCount() {
  try {
    const std::string f = GetGridFilter();
    // The parentheses keep a filter with OR from escaping the approved condition: "x OR y" must
    // become "approved AND (x OR y)".
    return Count("SELECT COUNT(*) FROM [" + GetClashTableName() + "] WHERE(LCASE([status]) = 'approved'" +
                 (TrimSpaces(f).empty() ? "" : " AND (" + f + ")") + ");");
  }
  QM_RETHROW("GetApprovedClashCount")
}

int32_t GetTotalClashCount() {
  try {
    const std::string project = GetCurrentProjectNo(), workingDB = GetWorkingMDBPath();
    if (gTotal.known && gTotal.project == project && gTotal.workingDB == workingDB) return gTotal.count;
    // Cleared before the query, so a failed count leaves nothing to reuse and the next call asks
    // the database again.
    gTotal.known = false;
    const int32_t n = Count("SELECT COUNT(*) FROM [" + GetBaseClashTableName() + "];");
    gTotal = {true, project, workingDB, n};
    return n;
  }
  QM_RETHROW("GetTotalClashCount")
}

int32_t GetClashCount() {
  try {
    const std::string f = GetGridFilter();
    return Count("SELECT COUNT(*) FROM [" + GetClashTableName() + "]" +
                 (TrimSpaces(f).empty() ? "" : " WHERE(" + f + ")") + ";");
  }
  QM_RETHROW("GetClashCount")
}

void GetClashRange(double& xMin, double& xMax, double& yMin, double& yMax, double& zMin, double& zMax) {
  xMin = xMax = yMin = yMax = zMin = zMax = 0;
  RecordsetPtr rs;
  try {
    rs = OpenStatic(
        "SELECT MAX(easting) AS x_max, MIN(easting) AS x_min, MAX(northing) AS y_max, MIN(northing) AS "
        "y_min, MAX(elevation) AS z_max, MIN(elevation) AS z_min FROM [" +
            GetBaseClashTableName() + "];",
        ado::adUseServer, ado::adOptionUnspecified);
    if (!rs->Eof()) {
      // An empty value reads as 0. The text gets a decimal point before Val, so "12,5" yields
      // 12.5.
      auto value = [&](const char* name) {
        ado::Variant v = GetDBvalue(rs->Value(std::string_view(name)));
        return v.IsEmpty() ? 0.0 : Val(Dotted(v.ToText()));
      };
      xMax = value("x_max");
      xMin = value("x_min");
      yMax = value("y_max");
      yMin = value("y_min");
      zMax = value("z_max");
      zMin = value("z_min");
    }
    ResetRecordset(rs, false);
  } catch (...) {
    Error e = CurrentError();
    // Zeroed again because the failure may come after some of the bounds were already assigned.
    xMin = xMax = yMin = yMax = zMin = zMax = 0;
    ResetRecordset(rs, false);
    throw e.Rethrown("GetClashRange");
  }
}

std::string GetGridFilter() {
  try {
    // A recordset that is absent, closed or unfiltered means no restriction, and the counts then
    // cover the whole grid table.
    if (ClashRecordset() && ClashRecordset()->State() == ado::adStateOpen && !ClashRecordset()->Filter().empty())
      return ClashRecordset()->FilterSql();
    return "";
  }
  QM_RETHROW("GetGridFilter")
}

}  // namespace qm
