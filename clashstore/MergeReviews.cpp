#include "clashstore/MergeReviews.h"

#include <memory>
#include <string>

#include "clashstore/TableNames.h"
#include "core/TimeModule.h"
#include "database/DB_BASE.h"
#include "localisation/MessageModule.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "platform/runtime/Error.h"

namespace qm {
namespace {

constexpr std::string_view kProc = "MergeReviews2PDSTables";

int32_t Execute(ConnectionPtr& conn, const std::string& sql) {
  int32_t affected = 0;
  conn->Execute(sql, &affected, ado::adOptionUnspecified);
  return affected;
}

// The first field of the first row as a whole number (NULL and no row: 0).
int32_t Count(ConnectionPtr& conn, RecordsetPtr& rs, const std::string& sql) {
  rs = std::make_shared<ado::Recordset>();
  rs->Open(sql, conn, ado::adOpenStatic, ado::adLockOptimistic, ado::adCmdText);
  int32_t n = 0;
  if (!rs->Eof()) n = static_cast<int32_t>(rs->Value(size_t{0}).ToLong());
  rs->Close();
  return n;
}

// The PDS codes of the local review texts.
std::string ActionCode(const std::string& t) {
  return "IIF(LCASE(" + t + ".[action]) = 'approve real clash', 2, IIF(LCASE(" + t +
         ".[action]) = 'approve false clash', 3, 1))";
}
std::string StatusCode(const std::string& t) { return "IIF(LCASE(" + t + ".[status]) = 'approved', 2, 1)"; }

// The one comparison of a local discipline name with a pdtable_111 row's: the local text on the
// left, so that its column's collation (letter case ignored) decides.
std::string SameName(const std::string& local, const std::string& row) {
  return local + ".[action_discipline] = " + row + ".[discipline_name]";
}

// The completion date of the latest check of either area of the pdtable_132 row, any discipline.
const std::string kLatestCheck =
    "(SELECT MAX([completion_date]) FROM [pdtable_131] WHERE([pdtable_131].[area_index_no] = "
    "[pdtable_132].[area_index_no] OR [pdtable_131].[area_index_no] = [pdtable_132].[area_index_no_b]))";

std::string IdList(const std::vector<int32_t>& ids) {
  std::string s;
  for (size_t k = 0; k < ids.size() && k < kUnwrittenIdsShown; ++k) s += (k ? ", " : "") + std::to_string(ids[k]);
  if (ids.size() > kUnwrittenIdsShown) s += ", ...";
  return s;
}

}  // namespace

std::string UnwrittenReviewsText(const std::vector<int32_t>& Unwritten) {
  return std::to_string(Unwritten.size()) + (Unwritten.size() == 1 ? " local review was" : " local reviews were") +
         " not written (clash_id " + IdList(Unwritten) +
         "): PDS holds a newer review of the clash, its areas were checked again after the review or never checked, "
         "or the clash is no longer in PDS";
}

void MergeReviews2PDSTables(std::string_view TempMdbPath, std::string_view SchemaName, bool& ChangesFound,
                            int32_t& MergedCount132, int32_t& MergedCount135, std::vector<int32_t>& Unwritten) {
  const std::string schema(SchemaName);
  const std::string base = "[" + GetBaseClashTableName() + "]";
  ConnectionPtr conn;
  RecordsetPtr rs;
  int32_t current132 = 0, current135 = 0;
  Unwritten.clear();
  try {
    // 1. connection
    conn = std::make_shared<ado::Connection>();
    conn->Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + ado::ConnectionStringQuote(TempMdbPath) + ";", "", "",
               ado::adOptionUnspecified);

    // 2. indexes of the joins and the latest-check look-ups
    const bool notUnique = false;
    MDBCreateIndex(GetBaseClashTableName(), "clash_id", "", conn, notUnique);
    MDBCreateIndex("pdtable_132", "unique_clash_id", "", conn, notUnique);
    MDBCreateIndex("pdtable_135", "unique_clash_id", "", conn, notUnique);
    MDBCreateIndex("pdtable_131", "area_index_no", "", conn, notUnique);

    // 3. the latest check per discipline and area (ties stay)
    Execute(
        conn,
        "DELETE FROM [pdtable_131] AS a WHERE(EXISTS(SELECT 1 FROM [pdtable_131] AS b WHERE(a.[discipline_indx_no] = "
        "b.[discipline_indx_no] AND a.[area_index_no] = b.[area_index_no] AND b.[completion_date] > "
        "a.[completion_date])));");

    // 4. current counts
    current132 = Count(conn, rs, "SELECT COUNT(*) FROM [pdtable_132];");
    WriteStatus("pdtable_132 (schema '" + schema + "'): current records count " + std::to_string(current132));
    current135 = Count(conn, rs, "SELECT COUNT(*) FROM [pdtable_135];");
    WriteStatus("pdtable_135 (schema '" + schema + "'): current records count " + std::to_string(current135));

    // 5.
    WriteStatus("Checking for changes ...");

    // 6. the local review as a PDS time stamp (the INT column takes the nearest whole second)
    Execute(conn, "ALTER TABLE " + base + " ADD COLUMN [review_timestamp] INT;");
    Execute(conn, "UPDATE " + base + " SET [review_timestamp] = ([recent_review_date] " + GetDate2TimeStampSqlForm() +
                      ") * 3600 * 24 WHERE(NOT [recent_review_date] IS NULL);");

    // 7. the PDS reviews before any change
    MDBDropTable("org_pdtable_135", "", conn);
    Execute(conn, "SELECT * INTO [org_pdtable_135] FROM [pdtable_135];");
    MDBCreateIndex("org_pdtable_135", "unique_clash_id", "", conn, notUnique);

    // 8. candidates for new review rows
    MDBDropTable("_temp_table2", "", conn);
    Execute(conn, "SELECT * INTO [_temp_table2] FROM [pdtable_135] WHERE(1 = 0);");
    Execute(conn, "INSERT INTO [_temp_table2] SELECT " + base +
                      ".[clash_id] AS [unique_clash_id], 0 AS [review_date], "
                      "0 AS [review_user_no], 0 AS [responsib_user_no], 0 AS [action], NULL AS [review_comment], 0 AS "
                      "[approval_method] FROM " +
                      base + ", [pdtable_132] WHERE([pdtable_132].[unique_clash_id] = " + base + ".[clash_id] AND " +
                      base + ".[review_timestamp] >= " + kLatestCheck + ");");
    Execute(conn,
            "DELETE * FROM [_temp_table2] AS a WHERE(EXISTS(SELECT 1 FROM [pdtable_132], [pdtable_135] AS b "
            "WHERE(a.[unique_clash_id] = b.[unique_clash_id] AND [pdtable_132].[unique_clash_id] = "
            "[b].[unique_clash_id] AND b.[review_date] >= " +
                kLatestCheck + ")));");

    // 9. numbering after the highest PDS number, in ascending clash order
    MDBDropTable("_temp_table", "", conn);
    Execute(conn, "SELECT * INTO [_temp_table] FROM [pdtable_135] WHERE(1 = 0);");
    int32_t ignored = 0;
    MDBWrite("ALTER TABLE [_temp_table] ADD COLUMN [ID] COUNTER;", conn, ignored);
    rs = MDBRead("SELECT MAX([system_unique_no]) FROM [pdtable_135];", conn, ado::adLockOptimistic, false);
    if (!rs->Eof()) {
      ado::Variant highest = rs->Value(size_t{0});
      int64_t start = highest.IsNull() ? 1 : highest.ToLong() + 1;
      if (start > INT32_MAX)
        throw Error(kErrOwn, "", "No number left for new records in pdtable_135 (highest " + highest.ToText() + ")");
      SetAutoNumberColumnStartID("_temp_table", "ID", static_cast<int32_t>(start), "", conn);
    }
    ResetRecordset(rs, false);
    Execute(conn, "INSERT INTO [_temp_table] SELECT * FROM [_temp_table2] ORDER BY [unique_clash_id];");

    // 10. new review rows
    int32_t inserted =
        Execute(conn,
                "INSERT INTO [pdtable_135] SELECT [ID] AS [system_unique_no], [unique_clash_id], [review_date], "
                "[review_user_no], [responsib_user_no], [action], [review_comment], [approval_method] FROM "
                "[_temp_table];");
    WriteStatus("pdtable_135: " + std::to_string(inserted) + " records inserted");

    // 11. the newest review row of each clash brought in line with a newer local review
    int32_t updated = Execute(
        conn, "UPDATE [pdtable_135] INNER JOIN " + base + " ON ([pdtable_135].[unique_clash_id] = " + base +
                  ".[clash_id]) SET [pdtable_135].[review_date] = " + base +
                  ".[review_timestamp], [pdtable_135].[action] = " + ActionCode(base) +
                  ", [pdtable_135].[review_comment] = " + base +
                  ".[review_comment], [pdtable_135].[approval_method] = " + StatusCode(base) +
                  " WHERE([pdtable_135].[system_unique_no] = (SELECT MAX([pdtable_135_1].[system_unique_no]) FROM "
                  "[pdtable_135] "
                  "AS [pdtable_135_1] WHERE([pdtable_135].[unique_clash_id] = [pdtable_135_1].[unique_clash_id])) AND "
                  "[pdtable_135].[review_date] < " +
                  base + ".[review_timestamp] AND ([pdtable_135].[action] <> " + ActionCode(base) +
                  " OR [pdtable_135].[review_comment] <> " + base +
                  ".[review_comment] OR ([pdtable_135].[review_comment] IS NULL AND NOT " + base +
                  ".[review_comment] IS NULL) OR (NOT [pdtable_135].[review_comment] IS NULL AND " + base +
                  ".[review_comment] IS NULL)));");
    if (updated > 0) ChangesFound = true;
    WriteStatus("pdtable_135: " + std::to_string(updated - inserted) + " records updated");

    // 12. the clash rows: status, latest check of either area and action discipline. The working
    // table holds the name the load read through PDS's index, so a name still equal to that index's
    // name was not touched and keeps the index (two rows may share a name). A changed name takes the
    // lowest index of that name; a name without a discipline row keeps the PDS one. A discipline the
    // user cleared (no name where PDS's index names one) becomes 0, PDS's "no action discipline",
    // which the next load reads as empty; where PDS's index names none, the empty name is as loaded.
    const std::string status = StatusCode(base);
    const std::string blank =
        "(" + base + ".[action_discipline] IS NULL OR Trim(" + base + ".[action_discipline]) = '')";
    const std::string current = "[current].[discipline_indx_no] = [pdtable_132].[action_discipline]";
    const std::string named = "EXISTS(SELECT 1 FROM [pdtable_111] AS [current] WHERE(" + current +
                              " AND NOT [current].[discipline_name] IS NULL AND Trim([current].[discipline_name]) "
                              "<> ''))";
    const std::string untouched = "EXISTS(SELECT 1 FROM [pdtable_111] AS [current] WHERE(" + current + " AND " +
                                  SameName(base, "[current]") + "))";
    const std::string chosen = "(SELECT MIN([named].[discipline_indx_no]) FROM [pdtable_111] AS [named] WHERE(" +
                               SameName(base, "[named]") + "))";
    // NULL: PDS's value stays.
    const std::string discipline =
        "IIF(" + blank + ", IIF(" + named + ", 0, NULL), IIF(" + untouched + ", NULL, " + chosen + "))";
    int32_t updated132 = Execute(
        conn,
        "UPDATE [pdtable_132] INNER JOIN " + base + " ON ([pdtable_132].[unique_clash_id] = " + base +
            ".[clash_id]) SET [pdtable_132].[if_approval_status] = " + status +
            ", [pdtable_132].[recent_review_date] = IIF(" + kLatestCheck +
            " IS NULL, [pdtable_132].[recent_review_date], " + kLatestCheck +
            "), [pdtable_132].[action_discipline] = IIF(" + discipline +
            " IS NULL, [pdtable_132].[action_discipline], " + discipline +
            ") WHERE(([pdtable_132].[if_approval_status] <> " + status +
            " OR [pdtable_132].[if_approval_status] IS NULL OR [pdtable_132].[recent_review_date] <> " + kLatestCheck +
            " OR ([pdtable_132].[recent_review_date] IS NULL AND NOT " + kLatestCheck +
            " IS NULL) OR [pdtable_132].[action_discipline] <> " + discipline +
            " OR ([pdtable_132].[action_discipline] IS NULL AND NOT " + discipline + " IS NULL)) AND (" + base +
            ".[review_timestamp] > (SELECT MAX([review_date]) FROM [org_pdtable_135] "
            "WHERE([pdtable_132].[unique_clash_id] = [org_pdtable_135].[unique_clash_id])) OR EXISTS(SELECT 1 FROM "
            "[pdtable_135] WHERE([pdtable_132].[unique_clash_id] = [pdtable_135].[unique_clash_id] AND NOT "
            "EXISTS(SELECT 1 "
            "FROM [org_pdtable_135] WHERE([pdtable_135].[unique_clash_id] = "
            "[org_pdtable_135].[unique_clash_id]))))));");
    if (updated132 > 0) ChangesFound = true;
    WriteStatus("pdtable_132: " + std::to_string(updated132) + " records updated");

    // Local reviews the merged tables do not hold: reviewed in the working database (a date PDS has
    // no review of) and status, action or comment differing from the clash row or its newest review.
    rs = MDBRead(
        "SELECT [b].[clash_id] FROM " + base +
            " AS [b] LEFT JOIN [pdtable_132] ON ([pdtable_132].[unique_clash_id] = "
            "[b].[clash_id]) WHERE(NOT [b].[review_timestamp] IS NULL AND NOT EXISTS(SELECT 1 FROM [org_pdtable_135] "
            "WHERE([org_pdtable_135].[unique_clash_id] = [b].[clash_id] AND [org_pdtable_135].[review_date] = "
            "[b].[review_timestamp])) AND ([pdtable_132].[unique_clash_id] IS NULL OR "
            "[pdtable_132].[if_approval_status] IS "
            "NULL OR [pdtable_132].[if_approval_status] <> " +
            StatusCode("[b]") +
            " OR NOT EXISTS(SELECT 1 FROM "
            "[pdtable_135] WHERE([pdtable_135].[unique_clash_id] = [b].[clash_id] AND [pdtable_135].[system_unique_no] "
            "= "
            "(SELECT MAX([pdtable_135_1].[system_unique_no]) FROM [pdtable_135] AS [pdtable_135_1] "
            "WHERE([pdtable_135_1].[unique_clash_id] = [b].[clash_id])) AND [pdtable_135].[action] = " +
            ActionCode("[b]") +
            " AND ([pdtable_135].[review_comment] = [b].[review_comment] OR ([pdtable_135].[review_comment] IS NULL "
            "AND "
            "[b].[review_comment] IS NULL)))))) ORDER BY [b].[clash_id];",
        conn, ado::adLockOptimistic, false);
    for (; !rs->Eof(); rs->MoveNext()) Unwritten.push_back(static_cast<int32_t>(rs->Value(size_t{0}).ToLong()));
    ResetRecordset(rs, false);
    if (!Unwritten.empty())
      WriteStatus("Local reviews that the merge rules leave unwritten: " + std::to_string(Unwritten.size()) +
                  " (clash_id " + IdList(Unwritten) + ")");

    // 13. merged counts
    MergedCount132 = Count(conn, rs, "SELECT COUNT(*) FROM [pdtable_132];");
    WriteStatus("pdtable_132 (Quellmark database): records count " + std::to_string(MergedCount132));
    MergedCount135 = Count(conn, rs, "SELECT COUNT(*) FROM [pdtable_135];");
    WriteStatus("pdtable_135 (Quellmark database): records count " + std::to_string(MergedCount135));

    // 14.
    ResetRecordset(rs, false);
    CloseMDBConnection(conn, false);
  } catch (...) {
    Error e = CurrentError();
    ResetRecordset(rs, false);
    CloseMDBConnection(conn, false);
    throw e.Rethrown(kProc);
  }

  // 15. refusals
  if (current132 != MergedCount132 || MergedCount132 == 0)
    throw Error(kErrOwn, std::string(kProc),
                "Incorrect records count in pdtable_132 (project schema " + std::to_string(current132) +
                    ", Quellmark database " + std::to_string(MergedCount132) + " records)");
  if (current135 > MergedCount135)
    throw Error(kErrOwn, std::string(kProc),
                "Incorrect records count in pdtable_135 (project schema " + std::to_string(current135) +
                    ", Quellmark database " + std::to_string(MergedCount135) + " records)");
  if (!ChangesFound)
    throw Error(kErrOwn, std::string(kProc),
                "No changes found between Quellmark database and project schema '" + schema + "'");
}

}  // namespace qm
