#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ado/Connection.h"

namespace qm {

// How the Oracle and SQL Server kinds reach their server. The default opens the ADO connection
// with the connection string and runs statements on it; tests put a provider of their own in
// its place (SetCRISServerProvider).
class CRISServerProvider {
 public:
  virtual ~CRISServerProvider() = default;
  // Opens conn with the connection string, an empty user and password and option -1.
  virtual void Open(ado::Connection& conn, const std::string& connectionString);
  // Runs one statement; returns the affected-record count.
  virtual int32_t Execute(ado::Connection& conn, const std::string& sql);
};
// nullptr puts the default back.
void SetCRISServerProvider(std::shared_ptr<CRISServerProvider> provider);
CRISServerProvider& GetCRISServerProvider();

// The door to the relational database of a PDS project: RIS through the RIS tools (kind 0), or
// an Oracle (1) or SQL Server (2) connection. Errors leave as qm::Error with "CRIS::<operation>"
// in front of their source.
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

  // --- Writing: dump creation, listing, load, table copy ---
  // Work in database/RISWrite.h; these bind it to this object's working folder and RIS tools.
  void RISDumpCreate(const std::string& FileName, const std::string& Schema, const std::string& MDBFile,
                     const std::vector<std::string>& TABLES,
                     const std::optional<std::vector<std::string>>& Conditions = std::nullopt,
                     bool CreateIndexesGrants = true);
  std::vector<std::string> RISDumpGetSchemas(const std::string& FileName);
  std::vector<std::string> RISDumpGetTables(const std::string& FileName);
  void RISLoad(const std::string& DumpFileName, const std::optional<std::vector<std::string>>& TABLES = std::nullopt,
               int32_t RisLoadType = 0, const std::string& NewDefaultSchemaName = "",
               const std::string& LOGFileName = "", int16_t CommitInterval = 25);

  // Connection strings of the server kinds.
  static std::string OraConnectionString(const std::string& server, const std::string& user, const std::string& password);
  static std::string SQLConnectionString(const std::string& server, const std::string& database,
                                         const std::string& user, const std::string& password);

  // The longest time the end of the object tries to remove its working folder.
  static inline int64_t gTeardownLimitMs = 60000;

 private:
  friend struct CRISTestPeer;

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
  // Runs a command line hidden and waited, the batch file in the working folder.
  void ExecRISTool(const std::string& command, const std::string& outputFile);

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
};

}  // namespace qm
