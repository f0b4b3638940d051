#pragma once
// Database servers reached through a provider or driver of their own (the Oracle OLE DB provider
// "MSDAORA", the ODBC driver "SQL Server"). No such server exists on this machine: a Connection
// whose connection string names one opens only when a provider for it has been registered (a
// stand-in, see ServerStandIn.h); otherwise it fails as ADO does when a provider is not installed.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ado/Ado.h"
#include "platform/ado/Variant.h"

namespace qm::ado {

// The command types a server statement can have (ADO CommandTypeEnum).
inline constexpr int32_t adCmdStoredProc = 4;

// What a server statement returns when it returns rows.
struct ServerColumn {
  std::string name;
  DataType type = adVarWChar;
  int32_t size = 255;
};
struct ServerRows {
  std::vector<ServerColumn> columns;
  std::vector<std::vector<Variant>> rows;
};

// One open session on a server. Statements are the server's own SQL, passed unchanged.
class ServerSession {
 public:
  virtual ~ServerSession() = default;
  // Runs one statement (adCmdText or adOptionUnspecified) or one stored procedure by name
  // (adCmdStoredProc). Returns true and fills `rows` when the statement returns rows; `affected`
  // receives the rows a data statement touched (-1 otherwise). Failures raise qm::Error with the
  // provider's number, source and description.
  virtual bool Execute(std::string_view sql, int32_t commandType, int64_t& affected, ServerRows& rows) = 0;
  // Fills `rows` with a schema rowset (Connection::OpenSchema gives its columns and restrictions;
  // SchemaRowset and RestrictSchemaRows below help). Sessions that have no catalogue raise 3251.
  virtual void OpenSchema(int32_t schema, const std::vector<Variant>& restrictions, ServerRows& rows);
};

// The columns of the schema rowset `schema` (adSchemaTables or adSchemaColumns) and no rows;
// raises 3251 for any other rowset.
ServerRows SchemaRowset(int32_t schema);
// Keeps the rows that meet the restrictions, which stand for the first columns in order (Empty or
// Null: any value; texts compared without case). Raises 3001 for more restrictions than columns.
void RestrictSchemaRows(ServerRows& rows, const std::vector<Variant>& restrictions);

class ServerProvider {
 public:
  virtual ~ServerProvider() = default;
  // Opens a session for the whole connection string (credentials are part of it); raises the
  // provider's error when the server is unreachable or the login is refused.
  virtual std::shared_ptr<ServerSession> Open(std::string_view connectionString) = 0;
};

// Registers `provider` for connection strings whose "Provider" (version suffix ignored, e.g.
// "MSDAORA" for "MSDAORA.1") or "Driver" (braces included, e.g. "{SQL Server}") equals `name`
// without regard to case. A null provider removes the registration.
void RegisterServerProvider(std::string_view name, std::shared_ptr<ServerProvider> provider);
// The provider registered for this connection string, or null when it names none.
std::shared_ptr<ServerProvider> FindServerProvider(std::string_view connectionString);

// Registers a provider for the lifetime of the object and restores the previous one afterwards.
class ScopedServerProvider {
 public:
  ScopedServerProvider(std::string_view name, std::shared_ptr<ServerProvider> provider);
  ~ScopedServerProvider();
  ScopedServerProvider(const ScopedServerProvider&) = delete;
  ScopedServerProvider& operator=(const ScopedServerProvider&) = delete;

 private:
  std::string name_;
  std::shared_ptr<ServerProvider> previous_;
};

namespace detail {
struct Session;
struct Rows;
// Hooks of the engine (Session.cpp): opening a server session for a connection string that names
// a server provider, and running a statement on it.
std::shared_ptr<ServerSession> OpenServerSession(std::string_view connectionString);
bool ExecuteOnServer(ServerSession& server, std::string_view sql, int32_t commandType, int64_t* affected, Rows* rows);
// Server rows as the engine's rows.
void ToRows(ServerRows&& from, Rows& to);
}  // namespace detail

}  // namespace qm::ado
