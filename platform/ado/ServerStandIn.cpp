/*
 * Plays a database server from a script. Open logs the connection string, checks server and login,
 * and hands out a Session that shares the ScriptedServer. Each statement is logged there and then
 * offered to the rules, and a schema request takes the same path before falling back to the tables
 * added. Log, rules and tables belong to the server, so its sessions all see the same ones.
 */
#include "platform/ado/ServerStandIn.h"

#include "platform/ado/Connection.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Text.h"

namespace qm::ado {

class ScriptedServer::Session : public ServerSession {
 public:
  // token_ is a copy of live_, whose use count LiveSessions reads, so destroying the session
  // lowers the number. owner_ is declared first and therefore already set when token_ reads
  // through it.
  Session(std::shared_ptr<ScriptedServer> server, std::string serverName, std::string user)
      : owner_(std::move(server)), token_(owner_->live_), serverName_(std::move(serverName)), user_(std::move(user)) {}

  bool Execute(std::string_view sql, int32_t commandType, int64_t& affected, ServerRows& rows) override {
    Call call{serverName_, user_, std::string(sql), commandType};
    // Logged before any rule runs, so a statement that a rule fails is recorded too. The handler
    // gets the local call, which stays valid if the log changes meanwhile.
    owner_->calls_.push_back(call);
    affected = 0;
    std::string text = UCase(LTrimSpaces(sql));
    // Walking backward lets a later rule override an earlier one. Both sides are upper case
    // without leading blanks, so a rule for "select" answers "  Select 1".
    for (auto rule = owner_->rules_.rbegin(); rule != owner_->rules_.rend(); ++rule)
      if (text.rfind(rule->prefix, 0) == 0) return rule->handler(call, rows, affected);
    return false;
  }

  void OpenSchema(int32_t schema, const std::vector<Variant>& restrictions, ServerRows& rows) override {
    std::string sql = "OPENSCHEMA " + std::to_string(schema);
    for (const Variant& r : restrictions) sql += ", " + r.ToText();
    int64_t affected = 0;
    ServerRows scripted;
    // Going through Execute logs the request and lets a rule answer it. Only the rule's rows are
    // used; the columns stay those the caller prepared.
    if (Execute(sql, adCmdText, affected, scripted)) {
      rows.rows = std::move(scripted.rows);
    } else {
      for (const Table& t : owner_->tables_) {
        if (schema == adSchemaTables) {
          // The catalogue is Null, so a restriction on TABLE_CATALOG leaves none of these rows.
          rows.rows.push_back({Variant::Null(), Variant(t.schema), Variant(t.name), Variant(t.type)});
          continue;
        }
        int64_t ordinal = 0;
        for (const ServerColumn& c : t.columns) {
          bool text = c.type == adVarWChar || c.type == adWChar || c.type == adVarChar || c.type == adChar ||
                      c.type == adLongVarWChar || c.type == adLongVarChar;
          // The ordinal starts at 1 in each table, every column is reported as nullable, and only
          // character types have a length.
          rows.rows.push_back({Variant::Null(), Variant(t.schema), Variant(t.name), Variant(c.name), Variant(++ordinal),
                               Variant(true), Variant(static_cast<int64_t>(c.type)),
                               text ? Variant(static_cast<int64_t>(c.size)) : Variant::Null()});
        }
      }
    }
    // Rows from a rule are restricted as well, so a script may return more than was asked for.
    RestrictSchemaRows(rows, restrictions);
  }

 private:
  std::shared_ptr<ScriptedServer> owner_;
  std::shared_ptr<int> token_;
  std::string serverName_;
  std::string user_;
};

std::string ScriptedServer::UpperKey(std::string_view s) { return UCase(s); }

void ScriptedServer::AddLogin(std::string user, std::string password) {
  logins_.emplace_back(std::move(user), std::move(password));
}

void ScriptedServer::On(std::string prefix, Handler handler) {
  rules_.push_back({UCase(LTrimSpaces(prefix)), std::move(handler)});
}

void ScriptedServer::Answer(std::string prefix, ServerRows rows) {
  // The lambda keeps its own rows and copies them out, so one rule can answer any number of times.
  On(std::move(prefix), [rows = std::move(rows)](const Call&, ServerRows& out, int64_t&) {
    out = rows;
    return true;
  });
}

void ScriptedServer::Fail(std::string prefix, int32_t number, std::string description) {
  std::string source = ProviderSource();
  // The return type is written out because a body that only throws would be deduced as void, which
  // does not fit Handler.
  On(std::move(prefix), [=](const Call&, ServerRows&, int64_t&) -> bool { throw Error(number, source, description); });
}

std::vector<std::string> ScriptedServer::Statements() const {
  std::vector<std::string> out;
  for (const auto& c : calls_) out.push_back(c.sql);
  return out;
}

// Rules, logins, tables and open sessions are kept.
void ScriptedServer::ClearLog() {
  connectionStrings_.clear();
  calls_.clear();
}

std::string ScriptedServer::ProviderSource() const {
  return dialect_ == Dialect::Oracle ? "Microsoft OLE DB Provider for Oracle"
                                     : "Microsoft OLE DB Provider for ODBC Drivers";
}

void ScriptedServer::RaiseProvider(std::string description) const {
  throw Error(kErrProvider, ProviderSource(), std::move(description));
}

std::shared_ptr<ServerSession> ScriptedServer::Open(std::string_view cs) {
  // Logged before the checks, so refused attempts appear as well.
  connectionStrings_.emplace_back(cs);
  const bool oracle = dialect_ == Dialect::Oracle;
  std::string server = ConnectionStringValue(cs, oracle ? "Data Source" : "Server");
  std::string user = ConnectionStringValue(cs, oracle ? "User Id" : "Uid");
  std::string password = ConnectionStringValue(cs, oracle ? "Password" : "Pwd");
  bool trusted = !oracle && EqualsNoCase(ConnectionStringValue(cs, "Trusted_Connection"), "True");

  // The server is checked before the login, so an unknown server is reported even when the
  // password is wrong too.
  if (!servers_.empty() && !servers_.count(UpperKey(server))) {
    if (oracle) RaiseProvider("ORA-12154: TNS:could not resolve the connect identifier specified");
    RaiseProvider("[Microsoft][ODBC SQL Server Driver][DBNETLIB]SQL Server does not exist or access denied.");
  }
  if (trusted) {
    if (!trusted_)
      RaiseProvider(
          "[Microsoft][ODBC SQL Server Driver][SQL Server]Login failed. The login is from an untrusted domain.");
    // A trusted connection skips the login list, and its calls are logged without a user even if
    // the string named one.
    user.clear();
  } else if (!logins_.empty()) {
    bool ok = false;
    // User names are compared without case, passwords exactly.
    for (const auto& [u, p] : logins_) ok = ok || (EqualsNoCase(u, user) && p == password);
    if (!ok) {
      if (oracle) RaiseProvider("ORA-01017: invalid username/password; logon denied");
      RaiseProvider("[Microsoft][ODBC SQL Server Driver][SQL Server]Login failed for user '" + user + "'.");
    }
  }
  // shared_from_this requires that a shared_ptr owns the ScriptedServer; otherwise it throws. The
  // session then keeps the server alive.
  return std::make_shared<Session>(shared_from_this(), server, user);
}

}  // namespace qm::ado
