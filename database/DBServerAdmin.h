#pragma once
// The Oracle and SQL Server side of the database access class: connection strings, the lists of
// servers, net service names and databases to choose from, and user administration. These back
// ends are reached through the server providers of platform/ado (ServerProvider.h).
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace qm {

// --- connection strings ---
// Values are inserted as they stand; one holding ";", quotes, braces or outer blanks is quoted so
// that it cannot add attributes of its own.
// "Provider=MSDAORA.1;Data Source=<server>;User Id=<user>;Password=<password>;"
std::string OracleConnectionString(std::string_view server, std::string_view user, std::string_view password);
// "Driver={SQL Server};Server=<server>;Database=<database>;" then "Uid=<user>;Pwd=<password>;" or,
// for a user that is blank, "Trusted_Connection=True;".
std::string SQLServerConnectionString(std::string_view server, std::string_view database, std::string_view user,
                                      std::string_view password);

// --- names that go into statements ---
// A user, login, database or tablespace name: a letter, then letters, digits, "_", "$" or "#"; at
// most 128 characters. Anything else raises number 1 with the template "Invalid name '%0%'" and
// the name; nothing is executed.
void CheckServerIdentifier(std::string_view name);

namespace dbserver {

// The three lists to choose server back ends from, each kept for the life of the owner (the
// database access class holds one). Keys of the database lists: server and user without regard
// to case, and a salted digest of the password (never the password itself).
class ServerLists {
 public:
  ServerLists();
  // SQL Servers that SQL-DMO finds on the network; asked once; any failure gives what was found.
  std::vector<std::string> GetRegisteredSQLServers();
  // Net service names from the tnsnames.ora files of every Oracle home; read once.
  std::vector<std::string> GetTNSNames();
  // The databases of one SQL Server (a blank user: the Windows account); a successful answer is
  // kept per server, user and password, a failure raises and is not kept.
  std::vector<std::string> GetSQLServerDatabases(std::string_view ServerName, std::string_view UserName,
                                                 std::string_view Password);

 private:
  using Key = std::tuple<std::string, std::string, std::string>;
  Key DatabaseKey(std::string_view server, std::string_view user, std::string_view password) const;

  std::optional<std::vector<std::string>> servers_;
  std::optional<std::vector<std::string>> tnsNames_;
  std::map<Key, std::vector<std::string>> databases_;
  std::string salt_;
};

// The service names of one tnsnames.ora, appended to `names` in file order.
void AddTNSNames(std::string_view file, std::vector<std::string>& names);

// --- user administration ---
// Each opens a connection of its own with the administrator account given, runs its statements
// and closes it; nothing of the caller's connection changes. Names are checked identifiers and
// all of them are checked before the first statement; passwords go in as literals.
void ORACreateUser(std::string_view ServerName, std::string_view SystemUserName, std::string_view SystemUserPassword,
                   const std::vector<std::string>& NewUserNames, const std::vector<std::string>& NewUserPasswords,
                   std::string_view DefaultTableSpace, std::string_view TempTableSpace);
void SQLCreateUser(std::string_view ServerName, std::string_view DBName, std::string_view SystemUserName,
                   std::string_view SystemUserPassword, const std::vector<std::string>& NewUserNames,
                   const std::vector<std::string>& NewUserPasswords);
void ORADropUser(std::string_view ServerName, std::string_view SystemUserName, std::string_view SystemUserPassword,
                 const std::vector<std::string>& UserNames);
void SQLDropUser(std::string_view ServerName, std::string_view DBName, std::string_view SystemUserName,
                 std::string_view SystemUserPassword, const std::vector<std::string>& UserNames);
bool IsORAUserExists(std::string_view ServerName, std::string_view SystemUserName, std::string_view SystemUserPassword,
                     std::string_view UserName);
bool IsSQLUserExists(std::string_view ServerName, std::string_view DBName, std::string_view SystemUserName,
                     std::string_view SystemUserPassword, std::string_view UserName);

}  // namespace dbserver
}  // namespace qm
