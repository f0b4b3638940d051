/*
 * Builds the connection strings for Oracle and SQL Server and checks names before they go into
 * statements. The builders quote the values they are given, while CheckServerIdentifier refuses a
 * bad name by raising.
 */
#include "database/DBServerAdmin.h"

#include "platform/ado/Connection.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Text.h"

namespace qm {

std::string OracleConnectionString(std::string_view server, std::string_view user, std::string_view password) {
  using ado::ConnectionStringQuote;
  return "Provider=MSDAORA.1;Data Source=" + ConnectionStringQuote(server) + ";User Id=" + ConnectionStringQuote(user) +
         ";Password=" + ConnectionStringQuote(password) + ";";
}

std::string SQLServerConnectionString(std::string_view server, std::string_view database, std::string_view user,
                                      std::string_view password) {
  using ado::ConnectionStringQuote;
  std::string cs = "Driver={SQL Server};Server=" + ConnectionStringQuote(server) +
                   ";Database=" + ConnectionStringQuote(database) + ";";
  // A user of blanks only counts as none, and the password is then ignored.
  if (TrimSpaces(user).empty()) return cs + "Trusted_Connection=True;";
  return cs + "Uid=" + ConnectionStringQuote(user) + ";Pwd=" + ConnectionStringQuote(password) + ";";
}

void CheckServerIdentifier(std::string_view name) {
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  // The empty test comes first because name[0] needs a character. Letters are ASCII ranges,
  // whatever the locale: "a$1" passes, "1a" does not.
  bool ok = !name.empty() && name.size() <= 128 && letter(name[0]);
  for (char c : name) ok = ok && (letter(c) || (c >= '0' && c <= '9') || c == '_' || c == '$' || c == '#');
  if (!ok) throw OwnError(kAppTitle, "Invalid name '%0%'", {name});
}

}  // namespace qm
