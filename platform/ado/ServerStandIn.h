#pragma once
// A scripted stand-in for a database server reached through the Oracle provider or the SQL Server
// ODBC driver. Register it under the provider's name (ScopedServerProvider) and connections
// opened with that provider reach it. It checks each login, records every statement run on its
// sessions and answers statements through rules.
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ado/ServerProvider.h"

namespace qm::ado {

class ScriptedServer : public ServerProvider, public std::enable_shared_from_this<ScriptedServer> {
 public:
  enum class Dialect { Oracle, SQLServer };
  // Provider names to register the stand-ins under.
  static constexpr std::string_view kOracleProvider = "MSDAORA";
  static constexpr std::string_view kSQLServerDriver = "{SQL Server}";

  struct Call {
    std::string server;  // Data Source (Oracle) or Server (SQL Server)
    std::string user;    // "" for a trusted connection
    std::string sql;
    int32_t commandType = adCmdText;
  };
  // Answers a statement: fills rows and returns true when it returns rows; may set affected;
  // may raise (qm::Error) to fail the statement.
  using Handler = std::function<bool(const Call&, ServerRows&, int64_t& affected)>;

  explicit ScriptedServer(Dialect dialect) : dialect_(dialect) {}

  // Servers that can be reached (names compared without case). None added: every name can.
  void AddServer(std::string name) { servers_.insert(UpperKey(name)); }
  // Logins that may connect; none added: every login can. Trusted connections are refused
  // unless allowed.
  void AddLogin(std::string user, std::string password);
  void AllowTrusted(bool allow) { trusted_ = allow; }

  // Rules, the one added last tried first; the first whose prefix starts the statement (without
  // regard to case and leading blanks) answers it. A statement no rule matches succeeds without rows.
  void On(std::string prefix, Handler handler);
  void Answer(std::string prefix, ServerRows rows);
  void Fail(std::string prefix, int32_t number, std::string description);

  // The server's catalogue, which answers OpenSchema: tables (and views) with their columns, in
  // the order added. A rule whose prefix starts "OPENSCHEMA" answers instead (see Calls).
  struct Table {
    std::string schema;  // owner (Oracle) or schema (SQL Server)
    std::string name;
    std::string type = "TABLE";  // "TABLE", "VIEW", "SYSTEM TABLE"
    std::vector<ServerColumn> columns;
  };
  void AddTable(Table table) { tables_.push_back(std::move(table)); }

  // What happened, in order. An OpenSchema call is logged as "OPENSCHEMA <rowset>" followed by
  // its restrictions, each behind ", " (Empty and Null as nothing).
  const std::vector<std::string>& ConnectionStrings() const { return connectionStrings_; }
  const std::vector<Call>& Calls() const { return calls_; }
  std::vector<std::string> Statements() const;
  int LiveSessions() const { return static_cast<int>(live_.use_count()) - 1; }
  void ClearLog();

  // The provider's source and errors.
  std::string ProviderSource() const;
  std::shared_ptr<ServerSession> Open(std::string_view connectionString) override;

 private:
  class Session;
  struct Rule {
    std::string prefix;
    Handler handler;
  };
  static std::string UpperKey(std::string_view s);
  [[noreturn]] void RaiseProvider(std::string description) const;

  Dialect dialect_;
  std::set<std::string> servers_;
  std::vector<std::pair<std::string, std::string>> logins_;
  bool trusted_ = false;
  std::vector<Rule> rules_;
  std::vector<Table> tables_;
  std::vector<std::string> connectionStrings_;
  std::vector<Call> calls_;
  std::shared_ptr<int> live_ = std::make_shared<int>(0);  // one copy per open session
};

}  // namespace qm::ado
