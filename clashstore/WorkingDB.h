#pragma once
#include <string>
#include <string_view>

#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"

// Services the clash store shares around its own Access databases: the database password, the
// indexes of the working database and the file-size guard.
namespace qm {

// One statement on a PDS project schema through gCRIS (made when missing). A read gives the
// static recordset on its first row; errors of the database access class pass unchanged.
ado::RecordsetPtr PDSDBRead(const std::string& schema, const std::string& sql);
void PDSDBWrite(const std::string& schema, const std::string& sql);

// Puts the program's database password on the Access database at mdbPath, which must have none
// yet and must not be open anywhere. Raises the engine's error with "SetDBPassword" in front.
void SetDBPassword(std::string_view mdbPath);

// The indexes CreateStIndex makes on the copied PDS tables; a null column: every column. The large
// clash tables get only the keys that rows are looked up by: the clean-up, the joins of the derived
// tables and the approval filter's joins; an index on every column of pdtable_132, or on columns
// that are only ever scanned, would cost the load its time and the working database its room.
struct StandardIndex {
  const char* table;
  const char* column;
};
inline constexpr StandardIndex kStandardIndexes[] = {
    {"pdtable_111", "discipline_indx_no"},
    {"pdtable_112", "discipline_indx_no"},
    {"pdtable_112", "area_index_no"},
    {"pdtable_113", "discipline_indx_no"},
    {"pdtable_113", "area_index_no"},
    {"pdtable_113", "model_index_no"},
    {"pdtable_113", "partition_no"},
    {"pdtable_113", "model_no"},
    {"pdtable_113", "model_type"},
    {"pdtable_116", "sub_project_ndx_no"},
    {"pdtable_117", "area_index_no"},
    {"pdtable_117", "sub_project_ndx_no"},
    {"pdtable_119", "model_index_no"},
    {"pdtable_119", "site_id"},
    {"pdtable_132", "unique_clash_id"},
    {"pdtable_132", "comp_a_unique_id"},
    {"pdtable_132", "comp_b_unique_id"},
    {"pdtable_132", "discipline_index_a"},
    {"pdtable_132", "discipline_index_b"},
    {"pdtable_133", "unique_clash_id"},
    {"pdtable_134", "unique_comp_id"},
    {"pdtable_135", "unique_clash_id"},
};

// The standard indexes of the PDS tables copied into the working database, on WorkingMDBConn().
// An index that cannot be made gets its failure line and the next one follows.
void CreateStIndex();

// Gives every column of the table (name compared with case) an index named after the column,
// replacing an index of that name. The columns come from conn when open, else from the file at
// mdbPath; the statements always run on conn. Never raises.
void CreateIndex4AllColumns(std::string_view tableName, std::string_view mdbPath, ado::ConnectionPtr& conn);

// The size limit of the clash store's databases in bytes: 2^31.
float GetMaxDBSize();
// Raises own error 1 when the database (blank: the working database) has reached the limit; above
// 80 percent of it shows the warning box when asked.
void CheckIfMaxDBSizeIsReached(std::string_view mdbPath, bool showWarning);

}  // namespace qm
