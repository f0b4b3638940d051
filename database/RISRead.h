#pragma once
// The parts of reading PDS data that do not depend on the database access object itself:
// statement analysis, the unload request, the readers of the RIS catalogue unload, the
// export of an ADO result into a text table, and the ADO catalogue.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ado/Connection.h"

namespace qm::risread {

// Table name and WHERE condition of a SELECT on one table. Keywords count as whole words only
// ("valid_from" is no FROM, "sort_order" no ORDER). A condition holding UCASE, LCASE or a double
// quote comes back empty (the whole table is then unloaded). Raises own errors "SQL statement not
// defined" and "Table name not found in SQL statement" with the source "CRIS::ParseSQL".
void ParseSQL(std::string_view SQL, std::string& Table, std::string& WhereClause);

// The statement rewritten to read the data file: from the FROM on, the first occurrence of Table
// becomes LoadFileName + " AS [" + Table + "]".
std::string RewriteSelect(std::string_view SQL, std::string_view Table, std::string_view LoadFileName);

// The one line (without its CR LF) of an unload request for risunlod -f. Missing lists are
// null; one name or condition is a list of one.
std::string RISUnloadSpec(std::string_view Schema, const std::vector<std::string>* TABLES,
                          const std::vector<std::string>* Conditions, int32_t RisUnloadFormat,
                          bool UnloadViewsIndexesGrants);

// Keyed texts whose keys compare without regard to case.
struct NoCaseLess {
  bool operator()(const std::string& a, const std::string& b) const;
};
using TextCache = std::map<std::string, std::string, NoCaseLess>;

// Table names of a catalogue unload, in file order ("create table " statements).
std::vector<std::string> ReadUnloadTableNames(std::string_view text);
// Column definitions of `table` (exact case) in a catalogue unload; every statement read also
// replaces its entry "k_" + schema + "|" + name in `columnCache`. Empty when the table is absent.
std::vector<std::string> ReadUnloadColumns(std::string_view text, std::string_view schema, std::string_view table,
                                           TextCache& columnCache);

// True when `name` is one of the entries, compared without case, whole entries only, untrimmed.
bool ListHoldsName(const std::vector<std::string>& list, std::string_view name);

// The text joined and split at a separator; an empty text splits into no entries.
std::string JoinTexts(const std::vector<std::string>& list, std::string_view sep);
std::vector<std::string> SplitTexts(std::string_view text, std::string_view sep);

// Oracle (kind 1) or SQL Server (kind 2): switches the connection to `Schema` (Oracle: an
// identifier, checked; SQL Server: REVERT, then EXECUTE AS LOGIN with the name as a literal).
void SwitchSchema(ado::Connection& conn, int32_t kind, std::string_view Schema);
// The statement without one trailing ";" (blanks after it ignored); a ";" anywhere else stays.
std::string WithoutTrailingSemicolon(std::string_view SQL);

// Runs SQL on the server connection and writes its rows, tab-delimited, as workDir + temporary
// base name + ".txt" with its section in workDir + "Schema.ini". On failure both files are
// deleted, both paths empty, and the error leaves with "CRIS::ADOUnloadAndParse" in front.
void ADOUnloadAndParse(ado::Connection& conn, int32_t kind, const std::string& workDir, std::string_view Schema,
                       std::string_view SQL, std::string& LoadFileName, std::string& SchemaFileName,
                       bool Replace32768With0);

// The table and column lists of a server schema, read from the connection's schema rowsets
// (base tables only; SQL Server gets "REVERT" first), cached per schema (and table) for the life of
// the owner; names in lower case. Tables named like "RI##_T##" are left out. A blank schema
// restricts nothing.
class ADOCatalog {
 public:
  std::vector<std::string> ADOGetTables(ado::Connection* conn, int32_t kind, const std::string& Schema, bool Refresh);
  std::vector<std::string> ADOGetCols(ado::Connection* conn, int32_t kind, const std::string& Schema,
                                      const std::string& Table, bool Refresh);

 private:
  TextCache AdoTableCache_;
  TextCache AdoColumnCache_;
};

}  // namespace qm::risread
