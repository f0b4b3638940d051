#include "clashstore/IntersectionTables.h"

#include <cstdint>
#include <string>

#include "clashstore/ProjectSettings.h"
#include "clashstore/TableNames.h"
#include "clashstore/modDBBase.h"
#include "core/AppState.h"
#include "database/DB_BASE.h"
#include "localisation/MessageModule.h"
#include "platform/runtime/Error.h"

namespace qm {
namespace {

void Execute(const std::string& sql) {
  int32_t affected = 0;
  MDBWrite(sql, GetWorkingMDBConn(), affected);
}

// Units of resolution per master unit. Missing or broken working units would give a wrong box
// silently (an empty dgn_settings reads as -1 and -1), so they are refused.
int32_t UorPerMaster() {
  const int64_t uorPerSub = GetUorPerSub();
  const int64_t subPerMast = GetSubPerMast();
  const int64_t d = uorPerSub * subPerMast;
  if (uorPerSub <= 0 || subPerMast <= 0 || d > INT32_MAX)
    throw OwnError("", "Working units of project '%0%' not defined", {GetCurrentProjectNo()});
  return static_cast<int32_t>(d);
}

// One bound of one axis: the lower bound takes the larger of the lower ends, the upper bound the
// smaller of the upper ends, NULL when the ranges do not meet.
std::string Bound(const char* first, const char* axis, const char* side, const std::string& d, const char* name) {
  auto a = [&](const char* end) { return std::string("comp_a_range_") + axis + "_" + end; };
  auto b = [&](const char* end) { return std::string("comp_b_range_") + axis + "_" + end; };
  return std::string(first) + "(" + a("lo") + " <= " + b(side) + " And " + b(side) + " <= " + a("hi") + ", " + b(side) +
         " / " + d + ", " + (std::string(axis) == "x" ? "IIF(" : "IIf(") + b("lo") + " <= " + a(side) + " And " +
         a(side) + " <= " + b("hi") + ", " + a(side) + " / " + d + ", NULL)) " + name;
}

}  // namespace

void CreateIntersectionTable() {
  try {
    const std::string table = GetIntersectionTableName();
    WriteStatus("Creating intersection table ...");
    MDBDropTable(table, "", GetWorkingMDBConn());
    const std::string d = std::to_string(UorPerMaster());
    Execute("CREATE TABLE [" + table +
            "] ([unique_clash_id] INT, [min_x] DOUBLE, [max_x] DOUBLE, [min_y] DOUBLE, [max_y] DOUBLE, [min_z] DOUBLE, "
            "[max_z] DOUBLE);");
    Execute("INSERT INTO [" + table + "] SELECT unique_clash_id, " + Bound("IIF", "x", "lo", d, "AS min_x") + ", " +
            Bound("IIf", "x", "hi", d, "AS max_x") + ", " + Bound("IIf", "y", "lo", d, "AS min_y") + ", " +
            Bound("IIf", "y", "hi", d, "AS max_y") + ", " + Bound("IIf", "z", "lo", d, "AS min_z") + ", " +
            Bound("IIf", "z", "hi", d, "as max_z") + " FROM pdtable_133;");
    MDBCreateIndex(table, "unique_clash_id", "", GetWorkingMDBConn(), false);
    WriteStatus("Intersection table created successfully");
  }
  QM_RETHROW("CreateIntersectionTable")
}

void CreateLinkageTable() {
  try {
    WriteStatus("Creating linkages table ...");
    MDBDropTable(GetLinkageTableName(), "", GetWorkingMDBConn());
    if (!IsMDBColumnExists("pdtable_134", "partition_no", "", GetWorkingMDBConn()))
      Execute("ALTER TABLE [pdtable_134] ADD COLUMN [partition_no] INT;");
    if (!IsMDBColumnExists("pdtable_134", "linkage", "", GetWorkingMDBConn()))
      Execute("ALTER TABLE [pdtable_134] ADD COLUMN [linkage] VARCHAR(255);");
    // The partition and the four kinds of linkage in one pass over the components: the linkage
    // takes the partition the row gets, and the kinds' conditions exclude each other; a row of
    // none of them keeps its linkage.
    const char* const kinds[][2] = {
        {"([comp_table_number] Between 3 And 8) AND ([comp_row_number] < 0)",
         "'0 ' & [comp_table_number] & ' ' & ([comp_row_number] + 2 ^ 32)-524288*[pdtable_113].[partition_no] & ' ' & "
         "[pdtable_113].[partition_no]*8"},
        {"([comp_table_number] Between 3 And 8) AND ([comp_row_number] > 0)",
         "'0 ' & [comp_table_number] & ' ' & [comp_row_number]-524288*[pdtable_113].[partition_no] & ' ' & "
         "[pdtable_113].[partition_no]*8"},
        {"[comp_table_number]=21 Or [comp_table_number]=22",
         "IIf([comp_table_number]=21,'-32768 ','0 ') & [comp_table_number] & ' ' & [comp_row_number] & ' 0'"},
        {"[comp_table_number]=36 OR [comp_table_number]=91 OR [comp_table_number]=92",
         "'4171 ' & [comp_table_number] & ' ' & [comp_row_number] & ' 0'"},
    };
    std::string cases;
    for (const auto& k : kinds) cases += std::string(cases.empty() ? "" : ", ") + "(" + k[0] + "), " + k[1];
    Execute(
        "UPDATE [pdtable_134] LEFT JOIN [pdtable_113] ON ([pdtable_134].[model_index_no] = "
        "[pdtable_113].[model_index_no]) SET [pdtable_134].[partition_no] = [pdtable_113].[partition_no], "
        "[pdtable_134].[linkage] = SWITCH(" +
        cases + ", True, [pdtable_134].[linkage]);");
    Execute(
        "SELECT [pdtable_132].[unique_clash_id], [pdtable_134].[linkage] AS [linkage_a], [pdtable_134_1].[linkage] "
        "AS [linkage_b] INTO [" +
        GetLinkageTableName() +
        "] FROM([pdtable_132] LEFT JOIN [pdtable_134] ON [pdtable_132].[comp_a_unique_id] = "
        "[pdtable_134].[unique_comp_id]) LEFT JOIN [pdtable_134] AS pdtable_134_1 ON "
        "[pdtable_132].[comp_b_unique_id] = [pdtable_134_1].[unique_comp_id];");
    WriteStatus("Linkages table created successfully");
  }
  QM_RETHROW("CreateLinkageTable")
}

}  // namespace qm
