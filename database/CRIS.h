#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/DBServerAdmin.h"
#include "database/RISRead.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"

namespace qm {
namespace riswrite {
struct RISTools;
struct DumpRowEdit;
}  // namespace riswrite

// The door to the relational database of a PDS project: RIS through the RIS tools (kind 0), or
// an Oracle (1) or SQL Server (2) connection. The server kinds open an ado::Connection, which
// finds its provider through platform/ado/ServerProvider.h (tests register a ScriptedServer).
// Errors leave as qm::Error with "CRIS::<operation>" in front of their source.
class CRIS {
 public:
  CRIS();
  ~CRIS();  // removes the working folder this object made
  CRIS(const CRIS&) = delete;
  CRIS& operator=(const CRIS&) = delete;

  // --- back ends, tool folder and working folder ---
  void SetUseOra(const std::string& ServerName, const std::string& UserName, const std::string& Password);
  void SetUseSQL(const std::string& ServerName, const std::string& DBName, const std::string& UserName,
                 const std::string& Password);
  void SetUseRIS(const std::string& RISPath);
  int32_t GetDBConType();
  std::string GetRISPath();
  std::string GetTempDir();
  void ORAConnTest(const std::string& ServerName, const std::string& UserName, const std::string& Password);
  void SQLConnTest(const std::string& ServerName, const std::string& DBName, const std::string& UserName,
                   const std::string& Password);
  std::string GetDBServerName() const { return ServerName_; }
  std::string GetDBUserName() const { return UserName_; }
  // The BIN folder of the last registered RIS installation that holds risbatch and risunlod;
  // "" when none. Never raises.
  std::string FindRISPath();

  // --- writing ---
  int32_t DBWrite(const std::string& Schema, const std::string& SQL);

  // --- regional number format around text-driver reads ---
  void SetLanguageSettings();
  void RestoreLanguageSettings();

  // --- RIS schemas ---
  std::vector<std::string> RISGetSchemas(bool OnlyPDschemas, bool ForceRead);
  bool IsRISSchemaExists(const std::string& Schema, bool ForceRead);
  std::string RISGetSchemaFilePath();
  void RISCreateSchema(const std::vector<std::string>& NewSchemaNames, const std::string& ServerIPAddress,
                       int32_t DBType, const std::string& DBDir, const std::string& DBName,
                       const std::string& OSUserName, const std::string& OSUserPassword,
                       const std::vector<std::string>& SchemaUserNames,
                       const std::vector<std::string>& SchemaUserPasswords);
  void RISDropSchema(const std::vector<std::string>& SchemaNames);
  void RISClean(const std::string& Schema);

  // --- Writing: dump creation, listing, load, table copy (CRIS_LoadDumps.cpp) ---
  // Work in database/RISWrite.h (DumpCreate.cpp, DumpList.cpp, Load.cpp); these bind it to this object's working folder
  // and RIS tools.
  void RISDumpCreate(const std::string& FileName, const std::string& Schema, const std::string& MDBFile,
                     const std::vector<std::string>& TABLES,
                     const std::optional<std::vector<std::string>>& Conditions = std::nullopt,
                     bool CreateIndexesGrants = true, riswrite::DumpRowEdit* edit = nullptr);
  std::vector<std::string> RISDumpGetSchemas(const std::string& FileName);
  std::vector<std::string> RISDumpGetTables(const std::string& FileName);
  void RISLoad(const std::string& DumpFileName, const std::optional<std::vector<std::string>>& TABLES = std::nullopt,
               int32_t RisLoadType = 0, const std::string& NewDefaultSchemaName = "",
               const std::string& LOGFileName = "", int16_t CommitInterval = 25);
  // Copies tables with their rows into DestSchema (blank: the schema the unloaded dump names)
  // under the names DestTableName, matched by position; names without a partner keep theirs.
  // Unloads with views, indexes and grants, renames the tables in the dump, loads it.
  void RISTableCopy(const std::string& SourceSchema, const std::vector<std::string>& SourceTableName,
                    const std::string& DestSchema, const std::vector<std::string>& DestTableName,
                    int32_t RisLoadType = 0, const std::string& LOGFileName = "");

  // --- reading, extraction, imports (CRIS_Unload.cpp) and the schema catalogue (CRIS_Catalog.cpp) ---
  // A SELECT's rows as a client-side static recordset on its first row. RIS: the table is
  // unloaded, read through the text driver and detached; the server kinds run it on Conn_.
  ado::RecordsetPtr DBRead(const std::string& Schema, const std::string& SQL, int32_t LockType);
  std::vector<std::string> DBGetTables(const std::string& Schema, bool Refresh);
  std::vector<std::string> DBGetCols(const std::string& Schema, const std::string& Table, bool WithTypes, bool Refresh);
  bool IsTableExists(const std::string& Schema, const std::string& Table, bool Refresh);
  bool IsColumnExists(const std::string& Schema, const std::string& Table, const std::string& Column, bool Refresh);
  // Tables of a schema into a RIS dump (TABLES missing: all; Conditions match TABLES by position).
  // Names must be RIS names and conditions hold no double quote or line break. After a failure no
  // file remains at FileName.
  void RISUnload(const std::string& FileName, const std::string& Schema,
                 const std::optional<std::vector<std::string>>& TABLES = std::nullopt,
                 const std::optional<std::vector<std::string>>& Conditions = std::nullopt,
                 const std::string& NewDefaultSchemaName = "", int32_t RisUnloadFormat = 1,
                 bool ReplaceCreateSchemaWithDefaultSchema = false, bool UnloadViewsIndexesGrants = false);
  // The table of a one-table SELECT as a text table (data file and Schema.ini in the working
  // folder); SQL is rewritten to read it. The caller deletes both files after use.
  void Extract2File(const std::string& Schema, std::string& SQL, std::string& LoadFileName, std::string& SchemaFileName,
                    std::string* OutputTableName = nullptr, bool Replace32768With0 = false,
                    const std::optional<std::string>& DumpFileName = std::nullopt);
  void DBImport2Access(const std::string& Schema, const std::string& SQL, const std::string& MDBFile,
                       const std::string& OutputTable = "", bool InsertIntoExistingTable = false);
  void RISDumpImport2Access(const std::string& FileName, const std::string& Schema, const std::string& SQL,
                            const std::string& MDBFile, const std::string& OutputTable = "",
                            bool InsertIntoExistingTable = false);
  ado::RecordsetPtr RISDumpRead(const std::string& FileName, const std::string& Schema, const std::string& SQL);
  // The rows of a table as the schema holds them now. RIS: the table is unloaded in the variable
  // layout and its rows counted in the dump; the server kinds count them on Conn_.
  int32_t CountRows(const std::string& Schema, const std::string& Table);
  // The same for several tables at once (one unload), by the names as given.
  std::map<std::string, int32_t> CountRows(const std::string& Schema, const std::vector<std::string>& Tables);

  // --- Oracle and SQL Server users and server lists (CRIS_Servers.cpp) ---
  // Each user method connects with the administrator account given and closes again; the
  // object's own connection, kind and names stay as they were.
  void ORACreateUser(const std::string& ServerName, const std::string& SystemUserName,
                     const std::string& SystemUserPassword, const std::vector<std::string>& NewUserNames,
                     const std::vector<std::string>& NewUserPasswords, const std::string& DefaultTableSpace,
                     const std::string& TempTableSpace);
  void SQLCreateUser(const std::string& ServerName, const std::string& DBName, const std::string& SystemUserName,
                     const std::string& SystemUserPassword, const std::vector<std::string>& NewUserNames,
                     const std::vector<std::string>& NewUserPasswords);
  void ORADropUser(const std::string& ServerName, const std::string& SystemUserName,
                   const std::string& SystemUserPassword, const std::vector<std::string>& UserNames);
  void SQLDropUser(const std::string& ServerName, const std::string& DBName, const std::string& SystemUserName,
                   const std::string& SystemUserPassword, const std::vector<std::string>& UserNames);
  bool IsORAUserExists(const std::string& ServerName, const std::string& SystemUserName,
                       const std::string& SystemUserPassword, const std::string& UserName);
  bool IsSQLUserExists(const std::string& ServerName, const std::string& DBName, const std::string& SystemUserName,
                       const std::string& SystemUserPassword, const std::string& UserName);
  std::vector<std::string> GetRegisteredSQLServers();
  std::vector<std::string> GetTNSNames();
  std::vector<std::string> GetSQLServerDatabases(const std::string& ServerName, const std::string& UserName,
                                                 const std::string& Password);

  // The longest time the end of the object tries to remove its working folder.
  static inline int64_t gTeardownLimitMs = 60000;

 private:
  friend struct CRISTestPeer;

  // What the writing side needs of this object: working folder, RIS tools, their error text.
  riswrite::RISTools RISWriteTools();

  // --- back ends ---
  void SetRISPath(const std::string& path);
  void SetTempDir();

  // --- writing ---
  void RISWrite(const std::string& Schema, const std::string& SQL);
  int32_t ADOWrite(const std::string& Schema, const std::string& SQL);

  // --- RIS tool runs ---
  // The RIS error text (a message template) of a tool's output file; "" when it reported none.
  std::string RISGetError(const std::string& OutputFileName);
  // Runs one risbatch query ("show schema names;") and returns the lines of its output.
  std::vector<std::string> RISBatchQuery(const std::string& query);
  // Runs a command line hidden and waited, the batch file in the working folder; returns its exit code.
  int32_t ExecRISTool(const std::string& command, const std::string& outputFile);
  // The tools end with a non-zero code when they failed. Such a failure whose output holds no RIS
  // error box (the output could not be written) is raised here; one with a box is left to the
  // box's check.
  void CheckRISToolExit(const std::string& tool, int32_t code, const std::string& outputFile);

  // --- reading (CRIS_Unload.cpp) and the schema catalogue (CRIS_Catalog.cpp) ---
  void ParseSQL(const std::string& SQL, std::string& Table, std::string& WhereClause);
  void RISDumpParse(const std::string& DumpFileName, const std::string& Schema, const std::string& Table,
                    std::string& LoadFileName, std::string& SchemaFileName, bool Replace32768With0);
  void ADOUnloadAndParse(const std::string& Schema, const std::string& SQL, std::string& LoadFileName,
                         std::string& SchemaFileName, bool Replace32768With0);
  std::vector<std::string> RISGetTables(const std::string& Schema, bool Refresh);
  std::vector<std::string> RISGetCols(const std::string& Schema, const std::string& Table, bool WithTypes,
                                      bool Refresh);
  std::vector<std::string> ADOGetTables(const std::string& Schema, bool Refresh);
  std::vector<std::string> ADOGetCols(const std::string& Schema, const std::string& Table, bool Refresh);
  // Runs risunlod on the definitions of `tablePart` (" table all" or " table <name>") and returns
  // the text of its unload; the two working files are named into `unloadFile` and `consoleFile`.
  std::string RISCatalogUnload(const std::string& Schema, const std::string& tablePart, std::string& unloadFile,
                               std::string& consoleFile);

  std::string TempDir_;
  bool OwnTempDir_ = false;
  int32_t ConType_ = -1;
  std::string RISPath_;
  ado::ConnectionPtr Conn_;
  std::string ServerName_;
  std::string UserName_;
  std::string SavedDecimal_;
  std::string SavedThousand_;

  // Caches, one per operation.
  std::map<bool, std::vector<std::string>> SchemaCache_;

  // Caches of the reading side.
  risread::TextCache TableCache_;
  risread::TextCache ColumnCache_;
  risread::ADOCatalog AdoCatalog_;

  // Lists of the server side.
  dbserver::ServerLists ServerLists_;
};

}  // namespace qm
