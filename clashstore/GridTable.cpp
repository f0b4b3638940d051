/*
 * Builds the grid table and carries its review columns back to the base table. CreateClashTable
 * first calls SaveClashTable, then drops the old table, has LongestSplit find how many part
 * columns the descriptions need, fills the new table under the advanced filter and finally deletes
 * the rows outside the area or volume. The options come from ClashTableOptions, which must be set
 * before the call, as must the filter tables when the advanced filter is long. All statements run
 * on the shared working connection.
 */
#include "clashstore/GridTable.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "clashstore/AdvancedFilterLink.h"
#include "clashstore/TableNames.h"
#include "clashstore/WorkingDB.h"
#include "clashstore/modClashBase.h"
#include "clashstore/modDBBase.h"
#include "core/AppState.h"
#include "core/LOGModule.h"
#include "core/ProcessModule.h"
#include "database/DB_BASE.h"
#include "localisation/MessageModule.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Number.h"
#include "platform/runtime/Text.h"

namespace qm {
namespace {

// A component description, formed as base_clash_table forms it, and the distinct ones of the project.
constexpr const char* kDescription =
    "[primary_descript] & IIf([secondary_descript]<>'' And Not [secondary_descript] Is Null,'-' & "
    "[secondary_descript],'')";
const std::string kDescriptionsSql =
    std::string("SELECT ") + kDescription + " From pdtable_134 GROUP BY " + kDescription + ";";

// The search resumes behind the inserted text, so a replacement containing the searched text is
// not replaced again. The searched text must not be empty, or the search would match at every
// position.
std::string ReplaceAll(std::string text, std::string_view find, std::string_view by) {
  for (size_t p = 0; (p = text.find(find, p)) != std::string::npos; p += by.size()) text.replace(p, find.size(), by);
  return text;
}

// A number of the options as the statements take it; a text that is no number gives none.
std::optional<double> OptionNumber(const std::string& text) { return ParseNumber(ReplaceAll(text, ",", ".")); }

// A number written into SQL: always with a decimal point.
std::string SqlNumber(double value) { return ReplaceAll(CStr(value), ",", "."); }

// The largest count of (overlapping) separators in any component description. A separator that
// cannot overlap itself occurs as often as Replace removes it, so one aggregate gives the count;
// otherwise, and for texts longer than the count's 16 bits reach, the descriptions are read and counted.
int LongestSplit(const std::string& separator, RecordsetPtr& rs) {
  // A separator can overlap itself when a proper prefix equals the suffix of the same length: "--"
  // and "-/-" do at b = 1, "-/" does not. A single character never enters the loop. The recordset
  // is the caller's variable, so CreateClashTable can release it if a read here throws.
  bool overlaps = false;
  for (size_t b = 1; b < separator.size() && !overlaps; ++b)
    overlaps = separator.compare(0, b, separator, separator.size() - b, b) == 0;
  if (!overlaps) {
    const std::string sep = SQLString(separator);
    rs = MDBRead("SELECT MAX(Len(d) - Len(Replace(d, " + sep + ", ''))), MAX(Len(d)), Len(" + sep + ") FROM (SELECT " +
                     kDescription + " AS d From pdtable_134);",
                 WorkingMDBConn(), ado::adLockReadOnly, false);
    const ado::Variant removed = rs->Value(size_t{0}), longest = rs->Value(size_t{1});
    const int64_t length = rs->Value(size_t{2}).ToLong();
    ResetRecordset(rs, false);
    // The maximum over no rows is Null: without components there is nothing to split.
    if (removed.IsNull() || removed.IsEmpty()) return 0;
    // Characters removed divided by the separator's length give the count: "A-B-C" shrinks from 5
    // to 3 with "-", so 2. The length is measured by the database too, keeping both numbers in the
    // same unit, and a length of 0 is kept out of the division.
    if (longest.ToLong() < 8000 && length > 0) return static_cast<int>(removed.ToLong() / length);
  }
  int k = 0;
  // Replace would undercount here: it takes a single "--" out of "a---b", where two overlapping
  // ones occur.
  rs = MDBRead(kDescriptionsSql, WorkingMDBConn(), ado::adLockOptimistic, false);
  for (; !rs->Eof(); rs->MoveNext()) {
    ado::Variant v = rs->Value(size_t{0});
    if (!v.IsNull() && !v.IsEmpty()) {
      const std::string text = v.ToText();
      if (!text.empty()) k = std::max<int>(k, GetSubStringCount(text, separator));
    }
    DoEventsIfInput();
  }
  ResetRecordset(rs, false);
  return k;
}

void Execute(const std::string& sql) {
  // Without a connection this raises the ADO error for a closed object instead of dereferencing a
  // null pointer.
  if (!WorkingMDBConn()) ado::Raise(ado::kErrObjectClosed, "Operation is not allowed when the object is closed.");
  WorkingMDBConn()->Execute(sql, nullptr, ado::adOptionUnspecified);
}

// The area filter, or else the volume filter, as a DELETE of the rows outside; "" for neither.
std::string OutsideFilterSql(const ClashTableOptionsRecord& o, const std::array<double, 3>& centre) {
  // A clash stays when either of its components lies in the area, whatever the letter case; hence
  // AND between the two "not equal" tests. The volume bounds are not looked at in this case.
  if (!TrimSpaces(o.Area).empty())
    return "DELETE * FROM [" + GetClashTableName() + "] WHERE(LCASE([action_area_a]) <> " + SQLString(LCase(o.Area)) +
           " AND LCASE([action_area_b]) <> " + SQLString(LCase(o.Area)) + ");";
  struct Bound {
    const std::string& text;
    const char* test;
    size_t axis;
  };
  const Bound bounds[] = {{o.EastingLow, "easting >= ", 0},     {o.EastingHigh, "easting <= ", 0},
                          {o.NorthingLow, "northing >= ", 1},   {o.NorthingHigh, "northing <= ", 1},
                          {o.ElevationLow, "elevation >= ", 2}, {o.ElevationHigh, "elevation <= ", 2}};
  bool any = false;
  std::string joined;
  for (const Bound& b : bounds) {
    if (!TrimSpaces(b.text).empty()) any = true;
    if (!joined.empty()) joined += " AND ";
    std::optional<double> v = OptionNumber(std::string(TrimSpaces(b.text)));
    // Bounds are given in the shifted system, but the columns tested are unshifted, so the centre
    // is subtracted: with centre 1000, a low of 1200 becomes "easting >= 200". A blank or
    // unreadable bound becomes TRUE, which restricts nothing and keeps the AND chain valid.
    joined += v ? b.test + SqlNumber(*v - centre[b.axis]) : std::string("TRUE");
  }
  if (!any) return "";
  return "DELETE * FROM [" + GetClashTableName() + "] WHERE NOT(" + ReplaceAll(joined, ",", ".") + ");";
}

}  // namespace

size_t TextLength(std::string_view text) {
  size_t n = 0;
  // Counts UTF-16 units: a code point from 0x10000 up takes two, others one. The byte length would
  // be larger for text with umlauts and would reach the filter limit too early.
  for (size_t pos = 0; pos < text.size();) n += NextCodePoint(text, pos) >= 0x10000 ? 2 : 1;
  return n;
}

void SaveClashTable() {
  try {
    if (!IsMDBTableExists(GetClashTableName(), "", WorkingMDBConn())) return;
    CheckIfMaxDBSizeIsReached("", true);
    const std::string c = "[" + GetClashTableName() + "]", b = "[" + GetBaseClashTableName() + "]";
    // The inner join touches only clashes present in the grid table; those a filter left out keep
    // their values in the base table.
    Execute("UPDATE " + c + " INNER JOIN " + b + " ON (" + c + ".[clash_id] = " + b + ".[clash_id]) SET " + b +
            ".[status] = " + c + ".[status], " + b + ".[action] = " + c + ".[action], " + b +
            ".[review_comment] = " + c + ".[review_comment], " + b + ".[recent_review_date] = " + c +
            ".[recent_review_date], " + b + ".[action_discipline] = " + c + ".[action_discipline];");
  }
  QM_RETHROW("SaveClashTable")
}

void CreateClashTable() {
  RecordsetPtr rs;
  try {
    WriteStatus("Creating clash table ...");
    // Must come before the drop: review edits not yet saved exist only in the old grid table.
    SaveClashTable();
    const std::string table = GetClashTableName();
    MDBDropTable(table, "", WorkingMDBConn());
    const ClashTableOptionsRecord& o = ClashTableOptions;

    // The number of separators, not of parts: k separators need k + 1 columns. An empty separator
    // leaves it at 0, which keeps the descriptions whole.
    int k = 0;
    if (!o.CompSeparator.empty()) k = LongestSplit(o.CompSeparator, rs);

    const std::array<double, 3> centre = {OptionNumber(o.EastingCenter).value_or(0),
                                          OptionNumber(o.NorthingCenter).value_or(0),
                                          OptionNumber(o.ElevationCenter).value_or(0)};
    // One centre other than 0 is enough for all three shifted columns; a centre that is blank or
    // no number counts as 0.
    const bool dvcs = centre[0] != 0 || centre[1] != 0 || centre[2] != 0;
    std::string d;
    if (dvcs)
      d = ", (easting + " + SqlNumber(centre[0]) + ") AS easting_dvcs, (northing + " + SqlNumber(centre[1]) +
          ") AS northing_dvcs, (elevation + " + SqlNumber(centre[2]) + ") AS elevation_dvcs";
    // The same length limit decides in GetClashes whether the filter tables are filled, so both
    // places must use the same constant and TextLength.
    std::string w;
    if (!TrimSpaces(o.AdvancedFilter).empty())
      w = " WHERE(" +
          (TextLength(o.AdvancedFilter) < kAdvancedFilterTableLength ? o.AdvancedFilter : LinkedGetAdvancedFilter3()) +
          ")";
    const std::string from = " FROM [" + GetBaseClashTableName() + "]" + w + " ORDER BY [clash_id];";
    // These three lists serve both branches below. The INSERT names no target columns, so their
    // names and order must stay in step with the CREATE TABLE text.
    const std::string head =
        "clash_id, type, status, action, review_comment, recent_review_date, discipline_structure, model_structure, "
        "site_id_structure, site_id_a, discipline_a, area_a, model_a, model_status_a, ";
    const std::string middle = "action_area_a, site_id_b, discipline_b, area_b, model_b, model_status_b, ";
    const std::string tail = "action_area_b, action_discipline, easting, northing, elevation";

    if (k > 0) {
      std::string create = "CREATE TABLE [" + table +
                           "] (clash_id INT, type VARCHAR(255), status VARCHAR(255), [action] VARCHAR(255), "
                           "review_comment VARCHAR(255), recent_review_date TIMESTAMP, discipline_structure "
                           "VARCHAR(255), model_structure VARCHAR(255), site_id_structure VARCHAR(255), site_id_a "
                           "VARCHAR(255), discipline_a VARCHAR(255), area_a VARCHAR(255), model_a VARCHAR(255), "
                           "model_status_a VARCHAR(255), ";
      // Columns run from 0 to k: with "-" and "PIPE-6-A" as the description with most separators,
      // k is 2 and comp_a_0 to comp_a_2 are created.
      for (int i = 0; i <= k; ++i) create += "comp_a_" + std::to_string(i) + " VARCHAR(255), ";
      create +=
          "action_area_a VARCHAR(255), site_id_b VARCHAR(255), discipline_b VARCHAR(255), area_b VARCHAR(255), "
          "model_b VARCHAR(255), model_status_b VARCHAR(255), ";
      for (int i = 0; i <= k; ++i) create += "comp_b_" + std::to_string(i) + " VARCHAR(255), ";
      create +=
          "action_area_b VARCHAR(255), action_discipline VARCHAR(255), easting DOUBLE, northing DOUBLE, "
          "elevation DOUBLE";
      if (dvcs) create += ", easting_dvcs DOUBLE, northing_dvcs DOUBLE, elevation_dvcs DOUBLE";
      create += ");";
      Execute(create);
      Execute("ALTER TABLE [" + table + "] ADD PRIMARY KEY (clash_id);");
      // Each part column is cut from the whole description as the row is copied.
      const std::string sep = SQLString(o.CompSeparator);
      // For side "comp_a", separator "-" and i = 1 this yields "qm_splitpart(comp_a, '-', 1) AS
      // comp_a_1, ". The trailing comma is wanted, since another column list always follows.
      auto parts = [&](const char* side) {
        std::string list;
        for (int i = 0; i <= k; ++i) {
          const std::string n = std::to_string(i);
          list.append("qm_splitpart(").append(side).append(", ").append(sep).append(", ").append(n);
          list.append(") AS ").append(side).append("_").append(n).append(", ");
        }
        return list;
      };
      Execute("INSERT INTO [" + table + "] SELECT " + head + parts("comp_a") + middle + parts("comp_b") + tail + d +
              from);
    } else {
      // Reached when no separator is set or no description contains it; the columns are then
      // called comp_a and comp_b, without a number.
      Execute("SELECT " + head + "comp_a, " + middle + "comp_b, " + tail + d + " INTO [" + table + "]" + from);
    }

    // The DELETE tests only action areas and unshifted coordinates, which both forms of the table
    // have, so it serves either branch.
    const std::string outside = OutsideFilterSql(o, centre);
    if (!outside.empty()) Execute(outside);

    MDBCreateIndex(table, "clash_id", "", WorkingMDBConn(), false);
    WriteStatus("Clash table created successfully");
  } catch (...) {
    // An error while releasing the recordset is swallowed, so the caller gets the one that stopped
    // the build. The old table may be gone by then, or the new one only partly done.
    Error e = CurrentError();
    try {
      ResetRecordset(rs, false);
    } catch (...) {}
    throw e.Rethrown("CreateClashTable");
  }
}

}  // namespace qm
