#include "platform/ado/Command.h"

#include "platform/ado/Session.h"

namespace qm::ado {

RecordsetPtr Command::Execute(int32_t* recordsAffected, int32_t options) {
  if (!connection_ || connection_->State() != adStateOpen)
    Raise(3709,
          "The connection cannot be used to perform this operation. It is either closed or invalid in this context.");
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
