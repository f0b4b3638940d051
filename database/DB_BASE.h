#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ado/Catalog.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"

// The Access layer every subsystem uses for the program's own databases. It keeps no state:
// callers own their connections and recordsets and pass their variables by reference (an empty
// pointer is an empty variable).
namespace qm {

using ado::ConnectionPtr;
using ado::RecordsetPtr;

// --- connections and queries ---
ConnectionPtr Connect2MDB(std::string_view MDBPath, std::string_view Password);
RecordsetPtr MDBRead(std::string_view SQL, ConnectionPtr& Conn, int32_t LockType, bool Disconnect);
RecordsetPtr MDBWrite(std::string_view SQL, ConnectionPtr& Conn, int32_t& RecordsAffected);
void CloseMDBConnection(ConnectionPtr& Conn, bool WaitForUnlock);
// A transaction on a connection where none is open on it yet (else the work joins the open one):
// Commit ends it, and one not committed is rolled back when the object goes.
class MDBTransaction {
 public:
  explicit MDBTransaction(const ConnectionPtr& Conn);
  ~MDBTransaction();
  MDBTransaction(const MDBTransaction&) = delete;
  MDBTransaction& operator=(const MDBTransaction&) = delete;
  void Commit();

 private:
  ConnectionPtr conn_;
  bool own_ = false;
};
void ResetRecordset(RecordsetPtr& RS, bool CreateNew);
// The field's value, Empty for the database's NULL (raises as "GetDBvalue" without a current row).
ado::Variant GetDBvalue(const ado::Field& Value);
ado::Variant GetDBvalue(const ado::Variant& Value);
bool IsAdoDataTypeString(int16_t DataType);
std::string SQLQuote(std::string_view Text);
std::string SQLEscape(std::string_view Text);
std::string SQLString(std::string_view Text);

// The longest wait of CloseMDBConnection for the lock file, in milliseconds of pauses.
inline int32_t gMDBUnlockWaitLimit = 60000;

// --- schema operations (ADOX) ---
bool IsMDBTableExists(std::string_view TableName, std::string_view MDBPath, ConnectionPtr& Conn);
// IsMDBTableExists on an open connection for callers that must fail closed: an error of reading the
// catalogue (a closed connection included) is raised, never taken for a missing table.
bool MDBTableExists(std::string_view TableName, ConnectionPtr& Conn);
bool IsMDBColumnExists(std::string_view TableName, std::string_view ColumnName, std::string_view MDBPath,
                       ConnectionPtr& Conn);
void MDBDropTable(std::string_view TableName, std::string_view MDBPath, ConnectionPtr& Conn);
bool MDBCreateIndex(std::string_view TableName, std::string_view ColumnName, std::string_view MDBPath,
                    ConnectionPtr& Conn, const bool& PrimaryUnique);
// Column names in catalogue order; an empty list when there are none or the table cannot be read.
std::vector<std::string> GetMDBColumnNames(std::string_view TableName, std::string_view MDBPath, ConnectionPtr& Conn);
// Table names of the database on Conn (when open) or of the file at MDBPath (an ".xls" path as a
// workbook), in catalogue order, without the engine's own "MSys" tables and with every "$" removed.
// An empty list when there is none or the database cannot be read; never raises.
std::vector<std::string> MDBGetTables(std::string_view MDBPath, ConnectionPtr& Conn);
bool CreateMDB(std::string_view MDBPath, uint8_t EngineType, std::string_view Password, bool ShowStatus);
bool IsMDBWritable(std::string_view MDBPath, ConnectionPtr& Conn);
// Raises when the next AutoNumber value cannot be set (a silent failure would repeat identifiers).
void SetAutoNumberColumnStartID(std::string_view TableName, std::string_view ColumnName, int32_t StartID,
                                std::string_view MDBPath, ConnectionPtr& Conn);

// The status lines of the schema operations go to WriteStatus; a sink set here (tests) takes them
// instead. An empty sink restores WriteStatus.
void SetDBStatusSink(std::function<void(std::string_view)> sink);

}  // namespace qm
