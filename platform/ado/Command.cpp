/*
 * Runs a command text over an open connection in one of two ways. With parameters it goes through
 * a PreparedStatement, which can be kept for the next call; without them it goes to
 * Connection::Execute or, for a stored procedure, to the server behind the session.
 */
#include "platform/ado/Command.h"

#include "platform/ado/Session.h"

namespace qm::ado {

namespace {

void RequireOpen(const ConnectionPtr& c) {
  if (!c || c->State() != adStateOpen)
    Raise(3709,
          "The connection cannot be used to perform this operation. It is either closed or invalid in this context.");
}

}  // namespace

void Command::SetPrepared(bool prepared) {
  prepared_ = prepared;
  // Drops the kept statement, and with it this command's hold on the statement.
  if (!prepared_) statement_.reset();
}

RecordsetPtr Command::Execute(int32_t* recordsAffected, const std::vector<Variant>& parameters, int32_t) {
  RequireOpen(connection_);
  if (type_ != adCmdText) Raise(kErrNotSupported, "Parameters are supported for command texts only.");
  auto session = connection_->Session();
  connection_->WillExecute(text_, adOpenForwardOnly, adLockReadOnly);
  std::shared_ptr<detail::PreparedStatement> st = statement_;
  // Changing the text or connection does not clear statement_, so both are compared here. A
  // connection that was closed and reopened has a new session and gets a new statement.
  if (!st || st->Engine() != session || st->Text() != text_) {
    st = std::make_shared<detail::PreparedStatement>(session, text_);
    statement_ = prepared_ ? st : nullptr;
  }
  const int64_t n = st->Run(parameters);
  if (recordsAffected) *recordsAffected = static_cast<int32_t>(n);
  return std::make_shared<Recordset>();
}

RecordsetPtr Command::Execute(int32_t* recordsAffected, int32_t options) {
  RequireOpen(connection_);
  if (type_ != adCmdStoredProc) return connection_->Execute(text_, recordsAffected, options);
  auto session = connection_->Session();
  if (!session->server) Raise(kErrNotSupported, "Stored procedures are not supported by this provider.");
  detail::Rows rows;
  int64_t n = -1;
  auto rs = std::make_shared<Recordset>();
  if (detail::ExecuteOnServer(*session->server, text_, type_, &n, &rows))
    rs->Attach(std::move(rows), text_, session, connection_, adLockReadOnly);
  if (recordsAffected) *recordsAffected = static_cast<int32_t>(n);
  return rs;
}

}  // namespace qm::ado
