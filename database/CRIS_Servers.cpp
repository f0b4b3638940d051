/*
 * Gathers the lists a user picks a server or database from: registered SQL Servers, Oracle names
 * out of tnsnames.ora files, and the databases of one SQL Server. ServerLists reads each list on
 * first request and answers from memory afterwards, with no way to refresh. The first two lists
 * swallow failures and keep what was found, while the database list raises them and stores
 * nothing. The CRIS methods at the end forward to the ServerLists member, so the lists live as
 * long as the CRIS object.
 */
#include <QCryptographicHash>
#include <QRandomGenerator>

#include "core/FileOperationModule.h"
#include "core/FileOperations.h"
#include "core/Folders.h"
#include "core/RegistryModule.h"
#include "database/CRIS.h"
#include "database/DBServerAdmin.h"
#include "database/DB_BASE.h"
#include "platform/ado/Command.h"
#include "platform/ado/SqlDmo.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Text.h"

namespace qm {
namespace dbserver {
namespace {

// Blanks and tabs around a name in a tnsnames.ora line.
std::string_view TrimName(std::string_view s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

}  // namespace

// Sixteen random bytes, drawn once per object; database keys therefore match only within the same
// object.
ServerLists::ServerLists() {
  quint64 salt[2] = {QRandomGenerator::system()->generate64(), QRandomGenerator::system()->generate64()};
  salt_.assign(reinterpret_cast<const char*>(salt), sizeof salt);
}

// Server and user are upper-cased, so spellings that differ only in case share an entry, while the
// password counts exactly. Only its salted hash enters the key, so the map holds no password text.
ServerLists::Key ServerLists::DatabaseKey(std::string_view server, std::string_view user,
                                          std::string_view password) const {
  QCryptographicHash h(QCryptographicHash::Sha256);
  h.addData(QByteArrayView(salt_.data(), static_cast<qsizetype>(salt_.size())));
  h.addData(QByteArrayView(password.data(), static_cast<qsizetype>(password.size())));
  return {UCase(server), UCase(user), h.result().toHex().toStdString()};
}

std::vector<std::string> ServerLists::GetRegisteredSQLServers() {
  if (!servers_) {
    // The list exists before the attempt, so a failure also counts as an answer and SQL-DMO is not
    // asked again.
    servers_.emplace();
    try {
      auto app = sqldmo::CreateApplication();
      auto list = app->ListAvailableSQLServers();
      const int32_t count = list->Count();
      // SQL-DMO lists count from 1.
      for (int32_t i = 1; i <= count; ++i) servers_->push_back(list->Item(i).ToText());
    } catch (...) {
      // SQL-DMO missing or failing: what was found so far is the list.
    }
  }
  return *servers_;
}

// Appends the entry names of one file. A name stands before an equals sign with no bracket ahead
// of it: "PROD.WORLD = (DESCRIPTION =" gives PROD.WORLD, while "(ADDRESS = (PROTOCOL = TCP)" is
// skipped because its bracket comes first. Text after a # is dropped.
void AddTNSNames(std::string_view file, std::vector<std::string>& names) {
  for (std::string_view line : ReadFile2Array(file)) {
    if (size_t hash = line.find('#'); hash != std::string_view::npos) line = TrimName(line.substr(0, hash));
    if (line.empty()) continue;
    size_t e = line.find('=');
    size_t p = line.find('(');
    if (e == std::string_view::npos || (p != std::string_view::npos && p < e)) continue;
    std::string_view name = TrimName(line.substr(0, e));
    if (!name.empty()) names.emplace_back(name);
  }
}

// Looks below each Oracle key for a home folder and reads both possible files in it. Names found
// in several files are kept as often as they occur.
std::vector<std::string> ServerLists::GetTNSNames() {
  if (!tnsNames_) {
    tnsNames_.emplace();
    try {
      const std::string oracleKey = "SOFTWARE\\ORACLE";
      if (IsRegKeyExists(HKEY_LOCAL_MACHINE, oracleKey)) {
        for (const std::string& sub : GetRegSubKeys(HKEY_LOCAL_MACHINE, oracleKey)) {
          if (UCase(sub) == "ALL_HOMES") continue;
          RegValue v = GetRegValue(HKEY_LOCAL_MACHINE, oracleKey + "\\" + sub, "ORACLE_HOME", "", true);
          const std::string* home = std::get_if<std::string>(&v);
          // Skips a value that is not text as well as an empty one.
          if (!home || home->empty()) continue;
          const std::string folder = AddBackslash(*home);
          for (const char* rel : {"hs\\admin\\tnsnames.ora", "network\\admin\\tnsnames.ora"})
            if (IsFileExists(folder + rel, kExistsFile)) AddTNSNames(folder + rel, *tnsNames_);
        }
      }
    } catch (...) {
      // The names collected so far are the list.
    }
  }
  return *tnsNames_;
}

std::vector<std::string> ServerLists::GetSQLServerDatabases(std::string_view ServerName, std::string_view UserName,
                                                            std::string_view Password) {
  const Key key = DatabaseKey(ServerName, UserName, Password);
  if (auto it = databases_.find(key); it != databases_.end()) return it->second;

  ConnectionPtr conn;
  ado::CommandPtr cmd;
  RecordsetPtr rs;
  // Marks the step reached, so that the error raised below can tell connecting (2), running the
  // command (3), reading rows (4) and storing (6) apart.
  int row = 0;
  try {
    row = 2;
    std::string cs = "Driver={SQL Server};Server=" + ado::ConnectionStringQuote(ServerName) + ";";
    // A blank user name means the Windows logon of the process; the password is then not sent,
    // though it still counts in the key.
    if (TrimSpaces(UserName).empty()) cs += "Trusted_Connection=True;";
    else cs += "Uid=" + ado::ConnectionStringQuote(UserName) + ";Pwd=" + ado::ConnectionStringQuote(Password) + ";";
    conn = std::make_shared<ado::Connection>();
    conn->Open(cs, "", "", ado::adOptionUnspecified);
    row = 3;
    cmd = std::make_shared<ado::Command>();
    cmd->SetActiveConnection(conn);
    cmd->SetCommandType(ado::adCmdStoredProc);
    cmd->SetCommandText("sp_databases");
    rs = cmd->Execute(nullptr, ado::adOptionUnspecified);
    row = 4;
    std::vector<std::string> result;
    // MoveFirst raises an error on a closed or empty recordset, so both cases are ruled out first
    // and give an empty list.
    if (rs->State() == ado::adStateOpen && !(rs->Bof() && rs->Eof())) {
      // A NULL or blank name is no database.
      for (rs->MoveFirst(); !rs->Eof(); rs->MoveNext()) {
        std::string name = GetDBvalue(rs->Fields(size_t{0})).ToText();
        if (!TrimSpaces(name).empty()) result.push_back(std::move(name));
      }
    }
    row = 6;
    // Stored only once all rows are read, so a failed attempt is tried afresh on the next call.
    databases_[key] = result;
    cmd.reset();
    ResetRecordset(rs, false);
    CloseMDBConnection(conn, false);
    return result;
  } catch (...) {
    // The error is captured before the cleanup, whose own calls could disturb it. Command and
    // recordset are let go before the connection they use.
    Error e = CurrentError();
    cmd.reset();
    ResetRecordset(rs, false);
    CloseMDBConnection(conn, false);
    throw e.RethrownRow("CRIS::GetSQLServerDatabases", row);
  }
}

}  // namespace dbserver
}  // namespace qm

namespace qm {

std::vector<std::string> CRIS::GetRegisteredSQLServers() { return ServerLists_.GetRegisteredSQLServers(); }

std::vector<std::string> CRIS::GetTNSNames() { return ServerLists_.GetTNSNames(); }

std::vector<std::string> CRIS::GetSQLServerDatabases(const std::string& ServerName, const std::string& UserName,
                                                     const std::string& Password) {
  return ServerLists_.GetSQLServerDatabases(ServerName, UserName, Password);
}

}  // namespace qm
