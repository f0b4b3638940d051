/*
 * Builds the flat clash table of the working database, in which codes and index numbers of the
 * pdtable_* tables are resolved to text. InitClashTables is the entry: it either rebuilds the
 * derived tables in a fixed order or adds the action column to a saved database.
 * CreateBaseClashTable combines the select list kColumns with the joins of FromClause twice, first
 * to shape an empty table from a few sample rows and then to fill it in one INSERT. In between it
 * retypes columns and swaps four entries of the list for expressions that translate dates and
 * codes. The primary key set at the end doubles as the check that no clash came out twice, and the
 * kLookups queries then look for the cause.
 */
#include "clashstore/BaseClashTable.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "clashstore/AdvancedFilters.h"
#include "clashstore/CodeTables.h"
#include "clashstore/IntersectionTables.h"
#include "clashstore/StoreSteps.h"
#include "clashstore/TableNames.h"
#include "clashstore/WorkingDB.h"
#include "clashstore/modClashBase.h"
#include "clashstore/modDBBase.h"
#include "core/AppState.h"
#include "core/TimeModule.h"
#include "database/DB_BASE.h"
#include "localisation/MessageModule.h"
#include "platform/ado/Catalog.h"
#include "platform/ado/Connection.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Text.h"

namespace qm {
namespace {

// Runs one statement on the working database connection and returns the affected rows;
// CreateBaseClashTable takes its clash count from the INSERT this way.
int32_t Execute(const std::string& sql) {
  int32_t affected = 0;
  MDBWrite(sql, GetWorkingMDBConn(), affected);
  return affected;
}

// The order is binding: kTypeColumn and its neighbours address entries by position, so an entry
// inserted or moved here means adjusting them. The aliases become the column names that the later
// ALTER and UPDATE statements use. Easting, northing and elevation are box midpoints rounded to
// four decimals: min_x 1 and max_x 1.24691 give 1.123455, scaled to 11234.55, formatted as 11235
// and divided back to 1.1235. A missing bound gives NULL.
const char* const kColumns[] = {
    "[pdtable_132].[unique_clash_id] AS [clash_id]",
    "recent_clash_type AS [type]",
    "IIf([if_approval_status] = 2, 'Approved', 'Unapproved') AS status",
    "IIF([if_approval_status] = 2 AND [pdtable_135].[action] = 2, 'Approve Real', IIF([if_approval_status] = 2 AND "
    "[pdtable_135].[action] = 3, 'Approve False', 'Unapprove')) & ' Clash' AS [action]",
    "pdtable_135.review_comment",
    "pdtable_135.review_date as recent_review_date",
    "IIf([pdtable_119].[site_id] Is Null, 'No SiteID',[pdtable_119].[site_id]) AS site_id_a",
    "pdtable_111.discipline_name AS discipline_a",
    "pdtable_112_2.area_name AS area_a",
    "pdtable_113.model_no AS model_a",
    "pdtable_113.model_status AS model_status_a",
    "pdtable_134!primary_descript & IIf(pdtable_134!secondary_descript<>'' And Not pdtable_134!secondary_descript Is "
    "Null,'-' & pdtable_134!secondary_descript,'') AS comp_a",
    "IIf([pdtable_119_1].[site_id] Is Null,'No SiteID', [pdtable_119_1].[site_id]) AS site_id_b",
    "pdtable_111_1.discipline_name AS discipline_b",
    "pdtable_112_3.area_name AS area_b",
    "pdtable_113_1.model_no AS model_b",
    "pdtable_113_1.model_status AS model_status_b",
    "pdtable_134_1!primary_descript & IIf(pdtable_134_1!secondary_descript<>'' And Not "
    "pdtable_134_1!secondary_descript Is Null,'-' & pdtable_134_1!secondary_descript,'') AS comp_b",
    "pdtable_111_2.discipline_name AS action_discipline",
    "IIf(IsNull(pdtable_112.area_name),'Project',pdtable_112.area_name) AS action_area_a",
    "IIf(IsNull(pdtable_112_1.area_name),'Project',pdtable_112_1.area_name) AS action_area_b",
    "IIf(Not min_x Is Null And Not max_x Is Null,Format((max_x+min_x)/2*(10^4),'0')/(10^4),Null) AS easting",
    "IIf(Not min_y Is Null And Not max_y Is Null,Format((max_y+min_y)/2*(10^4),'0')/(10^4),Null) AS northing",
    "IIf(Not min_z Is Null And Not max_z Is Null,Format((max_z+min_z)/2*(10^4),'0')/(10^4),Null) AS elevation",
};

// The RIGHT JOIN keeps a clash that has no intersection row, and the LEFT JOINs keep one whose
// lookup finds nothing; its columns are then NULL. Some tables are joined several times:
// pdtable_111, pdtable_113, pdtable_119 and pdtable_134 serve side a, and their _1 aliases side b.
// pdtable_112 and pdtable_112_1 give the action areas, while pdtable_112_2 and pdtable_112_3 give
// the areas of the two models, and pdtable_111_2 gives the action discipline.
std::string FromClause() {
  return "FROM (((((((([" + GetIntersectionTableName() +
         "] RIGHT JOIN ((((((pdtable_132 LEFT JOIN pdtable_134 ON pdtable_132.comp_a_unique_id = "
         "pdtable_134.unique_comp_id AND pdtable_132.model_index_no_a = pdtable_134.model_index_no) LEFT JOIN "
         "pdtable_134 AS pdtable_134_1 ON pdtable_132.comp_b_unique_id = pdtable_134_1.unique_comp_id AND "
         "pdtable_132.model_index_no_b = pdtable_134_1.model_index_no) LEFT JOIN pdtable_111 ON "
         "pdtable_132.discipline_index_a = pdtable_111.discipline_indx_no) LEFT JOIN pdtable_111 AS pdtable_111_1 ON "
         "pdtable_132.discipline_index_b = pdtable_111_1.discipline_indx_no) LEFT JOIN pdtable_113 ON "
         "(pdtable_132.discipline_index_a = pdtable_113.discipline_indx_no) AND (pdtable_132.model_index_no_a = "
         "pdtable_113.model_index_no)) LEFT JOIN pdtable_113 AS pdtable_113_1 ON (pdtable_132.discipline_index_b = "
         "pdtable_113_1.discipline_indx_no) AND (pdtable_132.model_index_no_b = pdtable_113_1.model_index_no)) ON [" +
         GetIntersectionTableName() +
         "].unique_clash_id = pdtable_132.unique_clash_id) LEFT JOIN pdtable_112 ON pdtable_132.area_index_no = "
         "pdtable_112.area_index_no) LEFT JOIN pdtable_112 AS pdtable_112_1 ON pdtable_132.area_index_no_b = "
         "pdtable_112_1.area_index_no) LEFT JOIN pdtable_111 AS pdtable_111_2 ON pdtable_132.action_discipline = "
         "pdtable_111_2.discipline_indx_no) LEFT JOIN pdtable_135 ON pdtable_132.unique_clash_id = "
         "pdtable_135.unique_clash_id) LEFT JOIN pdtable_112 AS pdtable_112_2 ON (pdtable_113.area_index_no = "
         "pdtable_112_2.area_index_no) AND (pdtable_113.discipline_indx_no = pdtable_112_2.discipline_indx_no)) LEFT "
         "JOIN pdtable_112 AS pdtable_112_3 ON (pdtable_113_1.area_index_no = pdtable_112_3.area_index_no) AND "
         "(pdtable_113_1.discipline_indx_no = pdtable_112_3.discipline_indx_no)) LEFT JOIN pdtable_119 ON "
         "pdtable_113.model_index_no = pdtable_119.model_index_no) LEFT JOIN pdtable_119 AS pdtable_119_1 ON "
         "pdtable_113_1.model_index_no = pdtable_119_1.model_index_no";
}

// A lookup table whose key occurs twice multiplies the clash's rows; the checker cannot mend that.
struct Lookup {
  const char* table;
  const char* keys;    // the key columns as the status line names them
  const char* select;  // the first duplicated key among those the clashes use, as one text
};

// Each query groups by the key that a join in FromClause uses, so a changed join needs its query
// changed too. pdtable_112 appears twice because the action areas join on the area index alone and
// the model areas on area and discipline together. The EXISTS part leaves out duplicates that no
// join of interest reaches, and appending text turns a numeric key into text, such as "7, 3" for a
// pair.
const Lookup kLookups[] = {
    {"pdtable_119", "model_index_no",
     "SELECT TOP 1 t.model_index_no & '' FROM pdtable_119 AS t WHERE EXISTS(SELECT 1 FROM pdtable_132 AS c WHERE "
     "c.model_index_no_a = t.model_index_no OR c.model_index_no_b = t.model_index_no) GROUP BY t.model_index_no "
     "HAVING COUNT(*) > 1 ORDER BY t.model_index_no;"},
    {"pdtable_112", "area_index_no",
     "SELECT TOP 1 t.area_index_no & '' FROM pdtable_112 AS t WHERE EXISTS(SELECT 1 FROM pdtable_132 AS c WHERE "
     "c.area_index_no = t.area_index_no OR c.area_index_no_b = t.area_index_no) GROUP BY t.area_index_no HAVING "
     "COUNT(*) > 1 ORDER BY t.area_index_no;"},
    {"pdtable_112", "area_index_no, discipline_indx_no",
     "SELECT TOP 1 t.area_index_no & ', ' & t.discipline_indx_no FROM pdtable_112 AS t WHERE EXISTS(SELECT 1 FROM "
     "pdtable_113 AS m WHERE m.area_index_no = t.area_index_no AND m.discipline_indx_no = t.discipline_indx_no) "
     "GROUP BY t.area_index_no, t.discipline_indx_no HAVING COUNT(*) > 1 ORDER BY t.area_index_no, "
     "t.discipline_indx_no;"},
    {"pdtable_111", "discipline_indx_no",
     "SELECT TOP 1 t.discipline_indx_no & '' FROM pdtable_111 AS t WHERE EXISTS(SELECT 1 FROM pdtable_132 AS c WHERE "
     "c.discipline_index_a = t.discipline_indx_no OR c.discipline_index_b = t.discipline_indx_no OR "
     "c.action_discipline = t.discipline_indx_no) GROUP BY t.discipline_indx_no HAVING COUNT(*) > 1 ORDER BY "
     "t.discipline_indx_no;"},
    {"pdtable_113", "discipline_indx_no, model_index_no",
     "SELECT TOP 1 t.discipline_indx_no & ', ' & t.model_index_no FROM pdtable_113 AS t WHERE EXISTS(SELECT 1 FROM "
     "pdtable_132 AS c WHERE (c.discipline_index_a = t.discipline_indx_no AND c.model_index_no_a = t.model_index_no) "
     "OR (c.discipline_index_b = t.discipline_indx_no AND c.model_index_no_b = t.model_index_no)) GROUP BY "
     "t.discipline_indx_no, t.model_index_no HAVING COUNT(*) > 1 ORDER BY t.discipline_indx_no, t.model_index_no;"},
    {"pdtable_134", "unique_comp_id, model_index_no",
     "SELECT TOP 1 t.unique_comp_id & ', ' & t.model_index_no FROM pdtable_134 AS t WHERE EXISTS(SELECT 1 FROM "
     "pdtable_132 AS c WHERE (c.comp_a_unique_id = t.unique_comp_id AND c.model_index_no_a = t.model_index_no) OR "
     "(c.comp_b_unique_id = t.unique_comp_id AND c.model_index_no_b = t.model_index_no)) GROUP BY t.unique_comp_id, "
     "t.model_index_no HAVING COUNT(*) > 1 ORDER BY t.unique_comp_id, t.model_index_no;"},
};

// Names the first lookup table whose duplicated key doubled clash rows; checks that fail say nothing.
void ReportDuplicatedLookup() {
  // The search stops at the first hit, so the order of kLookups decides which table is named when
  // several hold duplicates.
  for (const Lookup& l : kLookups) {
    // Declared outside the try so that the recordset can still be reset after a failed read.
    RecordsetPtr rs;
    try {
      rs = MDBRead(l.select, GetWorkingMDBConn(), ado::adLockReadOnly, false);
      if (!rs->Eof()) {
        // The key is copied out before the recordset is reset, as the message needs it afterwards.
        const std::string key = rs->Value(size_t{0}).ToText();
        ResetRecordset(rs, false);
        WriteStatus("Table '" + std::string(l.table) + "' holds more than one row for " + l.keys + " = " + key);
        return;
      }
    } catch (...) {}
    // Reached when the query found nothing or failed; the next lookup is then tried.
    ResetRecordset(rs, false);
  }
}

// Where the fill changes a column of kColumns.
constexpr size_t kTypeColumn = 1, kReviewDateColumn = 5, kModelStatusAColumn = 10, kModelStatusBColumn = 16;

// A model status as its text: the code updates ran one after the other, each on what the one
// before had left, so a text that reads like a later code became that code's text.
std::string ModelStatusText(const std::string& column) {
  // Returns an SQL expression, not a value: nested IIFs that compare the column's text with each
  // code. A code without a definition keeps its number as text, and with no definitions at all the
  // expression is just the CStr conversion.
  const std::vector<CodeDefinition> statuses = GetModelStatus();
  std::vector<std::pair<std::string, std::string>> finals;
  for (const CodeDefinition& s : statuses) {
    std::string value = std::to_string(s.Code);
    // A code defined twice needs one test only: the loop below already runs through all
    // definitions, and the first one for the code wins.
    if (std::any_of(finals.begin(), finals.end(), [&](const auto& f) { return f.first == value; })) continue;
    const std::string code = value;
    // One pass without restarting, so the order of the definitions counts. With 1 = "2" followed
    // by 2 = "Final", code 1 becomes "2" and then "Final"; with the two definitions the other way
    // round it stays "2".
    for (const CodeDefinition& t : statuses)
      if (value == std::to_string(t.Code)) value = t.Text;
    finals.emplace_back(code, value);
  }
  const std::string text = "CStr(" + column + ")";
  std::string sql = text;
  // Built from the inside out, starting with the last code, so that the first code ends up as the
  // outermost test.
  for (auto it = finals.rbegin(); it != finals.rend(); ++it)
    sql = "IIF(" + text + " = " + SQLString(it->first) + ", " + SQLString(it->second) + ", " + sql + ")";
  return sql;
}

// Returns the ADO type number that the catalog reports for the column, matching its name without
// case; a missing column raises an error instead of returning a default.
int32_t ColumnType(const std::string& table, const std::string& column) {
  ado::Catalog cat;
  cat.SetActiveConnection(GetWorkingMDBConn());
  for (const ado::CatalogColumn& c : cat.Table(table).columns)
    if (EqualsNoCase(c.name, column)) return c.type;
  ado::Raise(ado::kErrNotFoundInCollection,
             "Item cannot be found in the collection corresponding to the requested name or ordinal.");
}

void UpgradeActionColumn(const std::string& table) {
  // An existing column is left as it is, which makes a second call harmless to the values already
  // stored.
  if (IsMDBColumnExists(table, "action", "", GetWorkingMDBConn())) return;
  Execute("ALTER TABLE [" + table + "] ADD COLUMN [action] VARCHAR(255);");
  // The LEFT JOIN also reaches clashes without a review row: their action is NULL, both tests fail
  // and they get 'Unapprove Clash'. Only pdtable_135 is consulted here, whereas the expression in
  // kColumns also requires the approval status 2.
  Execute("UPDATE [" + table + "] LEFT JOIN pdtable_135 ON [" + table +
          "].clash_id = pdtable_135.unique_clash_id SET [" + table +
          "].[action] = IIF([pdtable_135].[action] = 2, 'Approve Real', IIF([pdtable_135].[action] = 3, 'Approve "
          "False', 'Unapprove')) & ' Clash';");
}

}  // namespace

void InitClashTables(bool bRebuild) {
  try {
    // Reset in both modes, before any step that can fail.
    ClashTableOptions = ClashTableOptionsRecord{};
    if (bRebuild) {
      StoreStep(kInitStepIntersection);
      // Has to run before pdtable_133 is dropped, since it reads the clash boxes, and before the
      // base table, whose FROM clause joins its result.
      CreateIntersectionTable();
      // The clash boxes are read by nothing else: their room goes to the tables that follow (the
      // working database has a size limit).
      MDBDropTable("pdtable_133", "", GetWorkingMDBConn());
      StoreStep(kInitStepLinkages);
      CreateLinkageTable();
      StoreStep(kInitStepBaseClashTable);
      CreateBaseClashTable();
      StoreStep(kInitStepAdvancedFilters);
      CreateAdvancedFilterTables();
      // The upgrade below is not needed after a rebuild, because kColumns already supplies the
      // action column.
      return;
    }
    UpgradeActionColumn(GetBaseClashTableName());
    // A database saved before the grid was first built has no grid table; the grid request makes it.
    if (IsMDBTableExists(GetClashTableName(), "", GetWorkingMDBConn())) UpgradeActionColumn(GetClashTableName());
  }
  QM_RETHROW("InitClashTables")
}

// The old table is dropped first and nothing here rolls back, so after a failure the table has to
// be built again.
void CreateBaseClashTable() {
  try {
    const std::string table = GetBaseClashTableName();
    WriteStatus("Creating base clash table ...");
    int32_t clashCount = 0;
    MDBDropTable(table, "", GetWorkingMDBConn());

    // The table takes its column types from the first rows of the statement, as one that copied
    // every row would, and changes them while it is empty; then one pass fills it with the values
    // those changes and the code updates gave, code by code, before.
    std::string columns;
    for (size_t i = 0; i < std::size(kColumns); ++i) columns += (i ? ", " : "") + std::string(kColumns[i]);
    // Shared by both statements: the TOP rows that decide the column types are thereby those with
    // the lowest clash ids.
    const std::string order = " ORDER BY pdtable_132.unique_clash_id;";
    Execute("SELECT TOP " + std::to_string(ado::kSelectIntoTypeRows) + " " + columns + " INTO [" + table + "] " +
            FromClause() + order);
    // Only the column layout is wanted. Sample rows left in place would be inserted again by the
    // full pass and break the primary key.
    Execute("DELETE * FROM [" + table + "];");

    // A working copy of the select list; the entries replaced below keep their aliases.
    std::vector<std::string> fill(std::begin(kColumns), std::end(kColumns));
    // Read before any ALTER, because the type found here decides whether the review date must be
    // converted from a number.
    const int32_t reviewType = ColumnType(table, "recent_review_date");
    // Date and time types: adDate, adDBDate, adDBTime, adDBTimeStamp.
    if (reviewType != 7 && reviewType != 133 && reviewType != 134 && reviewType != 135) {
      if (reviewType != ado::adDouble) Execute("ALTER TABLE [" + table + "] ALTER COLUMN [recent_review_date] DOUBLE;");
      Execute("ALTER TABLE [" + table + "] ALTER COLUMN [recent_review_date] TIMESTAMP;");
      // A review date of 0 becomes NULL, and so does a NULL one, because its comparison is not
      // true. The conversion is an SQL fragment appended directly to the column.
      fill[kReviewDateColumn] = "IIF(pdtable_135.review_date <> 0, pdtable_135.review_date " +
                                GetTimeStamp2DateSqlForm() + ", NULL) AS recent_review_date";
    }

    const std::vector<CodeDefinition> types = GetClashTypes();
    Execute("ALTER TABLE [" + table + "] ALTER COLUMN [type] VARCHAR(255);");
    std::string type = "CStr(recent_clash_type)";
    // Without definitions the code itself stays as text, since a SWITCH needs at least one pair.
    if (!types.empty()) {
      std::string entries;
      for (size_t i = 0; i < types.size(); ++i)
        entries +=
            (i ? ", " : "") + type + " = " + SQLString(std::to_string(types[i].Code)) + ", " + SQLString(types[i].Text);
      // SWITCH yields NULL when no pair matches, so with codes 1 and 2 defined a clash of type 9
      // gets no type. Model statuses differ: an unknown code stays visible there.
      type = "SWITCH(" + entries + ")";
    }
    fill[kTypeColumn] = type + " AS [type]";

    // The columns must be text before the INSERT, which writes status texts where the source may
    // hold numbers.
    for (const char* column : {"model_status_a", "model_status_b"})
      Execute("ALTER TABLE [" + table + "] ALTER COLUMN [" + column + "] VARCHAR(255);");
    fill[kModelStatusAColumn] = ModelStatusText("pdtable_113.model_status") + " AS model_status_a";
    fill[kModelStatusBColumn] = ModelStatusText("pdtable_113_1.model_status") + " AS model_status_b";

    // These columns are not part of the select list; the INSERT leaves them without a value and
    // the UPDATE after it fills them.
    for (const char* side : {"discipline", "model", "site_id"})
      Execute("ALTER TABLE [" + table + "] ADD COLUMN [" + std::string(side) + "_structure] VARCHAR(255);");
    std::string values;
    for (size_t i = 0; i < fill.size(); ++i) values += (i ? ", " : "") + fill[i];
    // The returned count is one of joined rows, so a duplicated lookup key raises it; the primary
    // key below rejects that case before the count is reported.
    clashCount = Execute("INSERT INTO [" + table + "] SELECT " + values + " " + FromClause() + order);

    // The structures compare the sides as the table's columns do (without case).
    std::string structures;
    // The greater text goes first, so two filled sides give the same structure whichever is a:
    // "Piping" against "Steel" and "Steel" against "Piping" both become "Steel - Piping". Grouping
    // by structure then does not depend on the side.
    for (const char* side : {"discipline", "model", "site_id"}) {
      const std::string s = side, a = "[" + s + "_a]", b = "[" + s + "_b]";
      structures += (structures.empty() ? "" : ", ") + std::string("[") + s + "_structure] = IIF(" + a + " > " + b +
                    ", " + a + " & ' - ' & " + b + ", " + b + " & ' - ' & " + a + ")";
    }
    Execute("UPDATE [" + table + "] SET " + structures + ";");

    // The key and the indexes come once the table is full.
    try {
      // The key demands a unique clash_id, which is how rows multiplied by the joins are noticed.
      Execute("ALTER TABLE [" + table + "] ADD PRIMARY KEY (clash_id);");
    } catch (...) {
      // Comes before the throw so that the status line naming the table and key precedes the error
      // message.
      ReportDuplicatedLookup();
      throw OwnError("", "Double clashes in PDS-Project '%0%' found.%1%Please run PDS Interference Checker again",
                     {GetCurrentProjectNo(), "\r\n"});
    }

    // Announced here rather than in InitClashTables because the index step lies inside this
    // method.
    StoreStep(kInitStepBaseClashIndexes);
    CreateIndex4AllColumns(table, "", GetWorkingMDBConn());
    WriteStatus("Base clash table created successfully (" + std::to_string(clashCount) + " clashes found)");
  }
  QM_RETHROW("CreateBaseClashTable")
}

}  // namespace qm
