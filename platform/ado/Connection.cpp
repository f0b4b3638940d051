/*
 * Parses and quotes connection strings, and ties a Connection to its engine session. Open creates
 * the session and Close lets it go; whether session_ is set is the whole open or closed state.
 * Statements and transactions fetch the session through Session(), which raises when there is
 * none. Recordsets receive the shared session too, so the engine can outlive Close.
 */
#include "platform/ado/Connection.h"

#include "platform/ado/Recordset.h"
#include "platform/ado/Session.h"
#include "platform/runtime/Text.h"

namespace qm::ado {
namespace {

// Splits a connection string into key/value pairs; values may be quoted with "", '' or {}.
template <typename F>
void ForEachPair(std::string_view s, F&& f) {
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == ';')) ++i;
    size_t eq = s.find('=', i);
    // A tail without an equals sign ends the parsing; pairs already passed to f stand.
    if (eq == std::string_view::npos) return;
    std::string key(s.substr(i, eq - i));
    while (!key.empty() && key.back() == ' ') key.pop_back();
    i = eq + 1;
    while (i < s.size() && s[i] == ' ') ++i;
    std::string value;
    if (i < s.size() && (s[i] == '"' || s[i] == '\'' || s[i] == '{')) {
      char close = s[i] == '{' ? '}' : s[i];
      ++i;
      while (i < s.size()) {
        if (s[i] == close) {
          // A doubled quote stands for one quote inside the value. Braces have no such escape, so
          // the first closing brace ends the value.
          if (close != '}' && i + 1 < s.size() && s[i + 1] == close) {
            value += close;
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        value += s[i++];
      }
      // Braces stay part of the value, while quotes are removed. Whatever follows the closing mark
      // up to the next semicolon is skipped.
      if (close == '}') value = "{" + value + "}";
      while (i < s.size() && s[i] != ';') ++i;
    } else {
      size_t semi = s.find(';', i);
      if (semi == std::string_view::npos) semi = s.size();
      value = std::string(s.substr(i, semi - i));
      while (!value.empty() && value.back() == ' ') value.pop_back();
      i = semi;
    }
    f(key, value);
  }
}

}  // namespace

// The first pair with the key wins, even when its value is empty; later repeats are ignored.
std::string ConnectionStringValue(std::string_view cs, std::string_view key) {
  std::string found;
  bool have = false;
  ForEachPair(cs, [&](const std::string& k, const std::string& v) {
    if (!have && EqualsNoCase(k, key)) {
      found = v;
      have = true;
    }
  });
  return found;
}

// Inverse of the quoted form read by ForEachPair: a;b"c becomes "a;b""c". Outer blanks need quotes
// because the parser trims unquoted values.
std::string ConnectionStringQuote(std::string_view value) {
  bool needs = value.find_first_of(";'\"{}") != std::string_view::npos ||
               (!value.empty() && (value.front() == ' ' || value.back() == ' '));
  if (!needs) return std::string(value);
  std::string s = "\"";
  for (char c : value) {
    if (c == '"') s += '"';
    s += c;
  }
  return s + "\"";
}

Connection::Connection() = default;
Connection::~Connection() = default;

void Connection::SetConnectionString(std::string_view s) {
  if (session_) Raise(kErrObjectOpen, "Operation is not allowed when the object is open.");
  connectionString_ = std::string(s);
}

void Connection::SetMode(int32_t mode) {
  if (session_) Raise(kErrObjectOpen, "Operation is not allowed when the object is open.");
  mode_ = mode;
}

void Connection::Open(std::string_view cs, std::string_view, std::string_view password, int32_t) {
  if (session_) Raise(kErrObjectOpen, "Operation is not allowed when the object is open.");
  // An empty argument keeps the string set earlier through SetConnectionString or a previous Open.
  if (!cs.empty()) connectionString_ = std::string(cs);
  session_ = detail::OpenSession(connectionString_, password, mode_);
}

void Connection::Close() {
  if (!session_) Raise(kErrObjectClosed, "Operation is not allowed when the object is closed.");
  // Recordsets may still hold the session, so releasing it here need not close the database; the
  // open transaction has to be ended explicitly.
  if (session_->transactionLevel > 0) sqlite3_exec(session_->db, "ROLLBACK", nullptr, nullptr, nullptr);
  session_.reset();  // recordsets that still hold the engine keep it until they go
}

int32_t Connection::State() const { return session_ ? adStateOpen : adStateClosed; }

std::shared_ptr<detail::Session> Connection::Session() const {
  if (!session_) Raise(kErrObjectClosed, "Operation is not allowed when the object is closed.");
  return session_;
}

std::shared_ptr<Recordset> Connection::Execute(std::string_view sql, int32_t* recordsAffected, int32_t) {
  auto s = Session();
  WillExecute(sql, adOpenForwardOnly, adLockReadOnly);
  auto rs = std::make_shared<Recordset>();
  detail::Rows rows;
  int64_t n = -1;
  // The count is requested only when the caller wants it. The lock gives the recordset a shared
  // owner of this connection, or null when no shared_ptr owns it.
  if (s->Execute(sql, recordsAffected ? &n : nullptr, &rows))
    rs->Attach(std::move(rows), std::string(sql), s, weak_from_this().lock(), adLockReadOnly);
  if (recordsAffected) *recordsAffected = static_cast<int32_t>(n);
  return rs;
}

void Connection::BeginTrans() {
  auto s = Session();
  s->Exec("BEGIN");
  // Counted after the BEGIN, so if Exec throws, the level stays as it was. CommitTrans and
  // RollbackTrans keep the same order.
  ++s->transactionLevel;
}

void Connection::CommitTrans() {
  auto s = Session();
  if (s->transactionLevel == 0) Raise(kErrProvider, "No transaction is active.");
  s->Exec("COMMIT");
  --s->transactionLevel;
}

void Connection::RollbackTrans() {
  auto s = Session();
  if (s->transactionLevel == 0) Raise(kErrProvider, "No transaction is active.");
  s->Exec("ROLLBACK");
  --s->transactionLevel;
}

}  // namespace qm::ado
