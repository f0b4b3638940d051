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

// The standard indexes of the PDS tables copied into the working database, on gWorkingMDBConn.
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
