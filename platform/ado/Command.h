#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ado/Ado.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "platform/ado/ServerProvider.h"

namespace qm::ado {
namespace detail {
class PreparedStatement;
}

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

  // Prepared: a statement run with parameters is translated and prepared at its first Execute and
  // only run again by the next ones while text and connection stay the same (rows added one by one).
  void SetPrepared(bool prepared);
  bool Prepared() const { return prepared_; }

  // Runs the command. Rows come back as an open recordset, anything else as a closed one.
  RecordsetPtr Execute(int32_t* recordsAffected = nullptr, int32_t options = adOptionUnspecified);
  // Runs a data statement (INSERT INTO ... VALUES, UPDATE, DELETE) whose "?" markers take these
  // values in order; returns a closed recordset.
  RecordsetPtr Execute(int32_t* recordsAffected, const std::vector<Variant>& parameters,
                       int32_t options = adOptionUnspecified);

 private:
  ConnectionPtr connection_;
  std::string text_;
  int32_t type_ = adCmdText;
  bool prepared_ = false;
  std::shared_ptr<detail::PreparedStatement> statement_;
};

using CommandPtr = std::shared_ptr<Command>;

}  // namespace qm::ado
