#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/ado/Ado.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "platform/ado/ServerProvider.h"

namespace qm::ado {

// An ADO command on an open connection: a statement (adCmdText) or, on a database server, a
// stored procedure called by name (adCmdStoredProc).
class Command {
 public:
  void SetActiveConnection(ConnectionPtr c) { connection_ = std::move(c); }
  const ConnectionPtr& ActiveConnection() const { return connection_; }
  void SetCommandText(std::string_view text) { text_ = std::string(text); }
  const std::string& CommandText() const { return text_; }
  void SetCommandType(int32_t type) { type_ = type; }
  int32_t CommandType() const { return type_; }

  // Runs the command. Rows come back as an open recordset, anything else as a closed one.
  RecordsetPtr Execute(int32_t* recordsAffected = nullptr, int32_t options = adOptionUnspecified);

 private:
  ConnectionPtr connection_;
  std::string text_;
  int32_t type_ = adCmdText;
};

using CommandPtr = std::shared_ptr<Command>;

}  // namespace qm::ado
