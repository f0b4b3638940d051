/*
 * Creates, drops and looks up user accounts on Oracle and SQL Server. The CRIS methods at the end
 * forward to the functions in dbserver, which use nothing of the object: each call opens its own
 * connection with the system account passed in and closes it before it returns. WithConnection
 * carries this cycle, running a body that fills the connection, the recordset and a line number,
 * which goes into the error if the body fails. Names are joined into the SQL text unquoted when
 * accounts are created or dropped, so those bodies check all names before the first statement that
 * changes anything.
 */
#include "database/CRIS.h"
#include "database/DBServerAdmin.h"
#include "database/DB_BASE.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Pump.h"
#include "platform/runtime/Text.h"

namespace qm::dbserver {
namespace {

// CREATE LOGIN is unknown to older servers, which answer with a syntax error (80040E14).
constexpr int32_t kErrCreateLoginUnknown = -2147217900;

// An Oracle password goes in as a quoted identifier, which cannot hold a double quote or a line break.
std::string OraclePassword(std::string_view user, std::string_view password) {
  if (password.find_first_of("\"\r\n") != std::string_view::npos || password.find('\0') != std::string_view::npos)
    throw OwnError(kAppTitle, "The password of user '%0%' holds a double quote or a line break", {user});
  // The quotes let the password hold blanks and punctuation: a b;c becomes "a b;c". Nothing needs
  // doubling, since a password with a double quote was refused above.
  std::string quoted(1, '"');
  quoted += password;
  quoted += '"';
  return quoted;
}

std::string SQLServerLoginString(std::string_view server, std::string_view db, std::string_view user,
                                 std::string_view password) {
  using ado::ConnectionStringQuote;
  // All four values are quoted, because a bare ';' in a password would end the value and start a
  // new key.
  return "Driver={SQL Server};Server=" + ConnectionStringQuote(server) + ";Database=" + ConnectionStringQuote(db) +
         ";Uid=" + ConnectionStringQuote(user) + ";Pwd=" + ConnectionStringQuote(password) + ";";
}

ConnectionPtr OpenServer(const std::string& connectionString) {
  auto conn = std::make_shared<ado::Connection>();
  // User and password are already part of the connection string, so the separate arguments stay
  // empty.
  conn->Open(connectionString, "", "");
  return conn;
}

void Run(const ConnectionPtr& conn, const std::string& sql) { conn->Execute(sql); }

// Runs `body` with a connection of its own; on any failure the recordset and connection are
// released first and the error leaves with the method's name and the failing line.
template <typename Body>
auto WithConnection(std::string_view method, Body&& body) {
  // Both are declared outside the try and passed to the body by reference, so the catch block can
  // release whatever the body had opened by then.
  ConnectionPtr conn;
  RecordsetPtr rs;
  int line = 0;
  try {
    // The result is held in a variable while the connection is closed, so a body must return a
    // value; those with nothing to report return 0.
    auto result = body(conn, rs, line);
    // The recordset is released before the connection it was opened on.
    ResetRecordset(rs, false);
    CloseMDBConnection(conn, false);
    return result;
  } catch (...) {
    // Taken before the cleanup, so that closing a broken connection cannot replace the error that
    // matters.
    Error e = CurrentError();
    ResetRecordset(rs, false);
    CloseMDBConnection(conn, false);
    // The prefix names the public CRIS method the caller used, although the code runs in a free
    // function.
    throw e.Rethrown(std::string("CRIS::") + std::string(method), line);
  }
}

// The two lists belong together by index. With fewer passwords than names the loops would read
// past the end of the second list.
void CheckCounts(const std::vector<std::string>& names, const std::vector<std::string>& passwords) {
  if (names.size() != passwords.size()) throw OwnError(kAppTitle, "User count does not match password count");
}

// The recordset goes into the caller's reference, so WithConnection releases it also when Open
// throws.
bool UserQuery(const ConnectionPtr& conn, RecordsetPtr& rs, const std::string& sql) {
  rs = std::make_shared<ado::Recordset>();
  rs->SetCursorLocation(ado::adUseClient);
  rs->Open(sql, conn, ado::adOpenStatic, ado::adLockOptimistic, ado::adCmdText);
  // The client-side static cursor makes RecordCount a real count; other cursor types may report
  // -1, which would read as "found".
  return rs->RecordCount() != 0;
}

}  // namespace

void ORACreateUser(std::string_view ServerName, std::string_view SystemUserName, std::string_view SystemUserPassword,
                   const std::vector<std::string>& NewUserNames, const std::vector<std::string>& NewUserPasswords,
                   std::string_view DefaultTableSpace, std::string_view TempTableSpace) {
  WithConnection("ORACreateUser", [&](ConnectionPtr& conn, RecordsetPtr&, int& line) {
    line = 1;
    conn = OpenServer(OracleConnectionString(ServerName, SystemUserName, SystemUserPassword));
    line = 2;
    CheckCounts(NewUserNames, NewUserPasswords);
    line = 3;
    CheckServerIdentifier(DefaultTableSpace);
    CheckServerIdentifier(TempTableSpace);
    std::vector<std::string> passwords;
    // A pass of its own before the first "create user": a bad name or password in the third entry
    // is found while no account exists yet. Oracle commits such statements at once, so earlier
    // accounts could not be rolled back.
    for (size_t i = 0; i < NewUserNames.size(); ++i) {
      CheckServerIdentifier(NewUserNames[i]);
      passwords.push_back(OraclePassword(NewUserNames[i], NewUserPasswords[i]));
    }
    const std::string defTs(DefaultTableSpace), tempTs(TempTableSpace);
    for (size_t i = 0; i < NewUserNames.size(); ++i) {
      const std::string& name = NewUserNames[i];
      const std::string& pw = passwords[i];
      // The numbers repeat for each user, so an error tells which statement failed but not for
      // which user.
      line = 4;
      Run(conn, "create user " + name + " identified by " + pw);
      line = 5;
      Run(conn,
          "grant create database link, create sequence, alter session, create synonym, create table, create view to " +
              name);
      line = 6;
      // "identified by" sets the password again in this grant, so it must be the same one as in
      // "create user".
      Run(conn, "grant connect to " + name + " identified by " + pw);
      line = 7;
      Run(conn, "alter user " + name + " default tablespace " + defTs);
      line = 8;
      Run(conn, "alter user " + name + " temporary tablespace " + tempTs);
      line = 9;
      // Without a quota the user could be given tables but could not store rows in the default
      // tablespace.
      Run(conn, "alter user " + name + " quota unlimited on " + defTs);
      Pump();
    }
    line = 10;
    Run(conn, "commit");
    return 0;
  });
}

void SQLCreateUser(std::string_view ServerName, std::string_view DBName, std::string_view SystemUserName,
                   std::string_view SystemUserPassword, const std::vector<std::string>& NewUserNames,
                   const std::vector<std::string>& NewUserPasswords) {
  WithConnection("SQLCreateUser", [&](ConnectionPtr& conn, RecordsetPtr&, int& line) {
    line = 1;
    conn = OpenServer(SQLServerLoginString(ServerName, DBName, SystemUserName, SystemUserPassword));
    line = 2;
    CheckCounts(NewUserNames, NewUserPasswords);
    line = 3;
    CheckServerIdentifier(DBName);
    // Names and the database stand bare in the statements below and must be plain identifiers.
    // Passwords go in as literals through SQLString and need no such check.
    for (const auto& name : NewUserNames) CheckServerIdentifier(name);
    const std::string db(DBName);
    for (size_t i = 0; i < NewUserNames.size(); ++i) {
      const std::string& name = NewUserNames[i];
      const std::string& pw = NewUserPasswords[i];
      // Declared inside the loop, so the result of one user does not carry over to the next.
      int32_t loginError = 0;
      try {
        Run(conn, "CREATE LOGIN " + name + " WITH PASSWORD = " + SQLString(pw) + ", DEFAULT_DATABASE = " + db +
                      ", CHECK_POLICY = OFF;");
      } catch (...) {
        // Only the number is kept, to decide on the older procedure below. With any other number
        // the loop goes on to sp_adduser.
        loginError = CurrentError().Number();
      }
      if (loginError == kErrCreateLoginUnknown) {
        line = 4;
        // Takes the same three values as CREATE LOGIN, by position: login, password, default
        // database. Here all of them are literals.
        Run(conn, "EXEC sp_addlogin " + SQLString(name) + "," + SQLString(pw) + "," + SQLString(db));
      }
      line = 5;
      // Adds the login as a user of the connection's current database, which the connection string
      // set to DBName. The login must therefore exist before this line.
      Run(conn, "EXEC sp_adduser " + name);
      line = 6;
      Run(conn, "GRANT ALL TO " + name);
      Pump();
    }
    return 0;
  });
}

void ORADropUser(std::string_view ServerName, std::string_view SystemUserName, std::string_view SystemUserPassword,
                 const std::vector<std::string>& UserNames) {
  WithConnection("ORADropUser", [&](ConnectionPtr& conn, RecordsetPtr&, int& line) {
    line = 1;
    conn = OpenServer(OracleConnectionString(ServerName, SystemUserName, SystemUserPassword));
    line = 2;
    // All names are checked before the first drop, so a refused name leaves every account in
    // place.
    for (const auto& name : UserNames) CheckServerIdentifier(name);
    for (const auto& name : UserNames) {
      // The try stands inside the loop, so a failed drop does not keep the remaining users from
      // being dropped.
      try {
        // Oracle refuses to drop a user who still owns objects unless "cascade" is given; the
        // user's tables and other objects go with the account.
        Run(conn, "drop user " + name + " cascade");
      } catch (...) {
        // An account that is not there is no failure here.
      }
      Pump();
    }
    line = 3;
    Run(conn, "commit");
    return 0;
  });
}

void SQLDropUser(std::string_view ServerName, std::string_view DBName, std::string_view SystemUserName,
                 std::string_view SystemUserPassword, const std::vector<std::string>& UserNames) {
  WithConnection("SQLDropUser", [&](ConnectionPtr& conn, RecordsetPtr&, int& line) {
    line = 1;
    conn = OpenServer(SQLServerLoginString(ServerName, DBName, SystemUserName, SystemUserPassword));
    line = 2;
    for (const auto& name : UserNames) CheckServerIdentifier(name);
    for (const auto& name : UserNames) {
      // The database user goes before the login, since SQL Server does not drop a login that is
      // still mapped to a user. Each call has its own try, so a missing user does not stop the
      // login from being dropped.
      for (const char* proc : {"EXEC sp_dropuser ", "EXEC sp_droplogin "}) {
        try {
          Run(conn, proc + name);
        } catch (...) {
          // A user or login that is not there is no failure here.
        }
      }
      Pump();
    }
    return 0;
  });
}

bool IsORAUserExists(std::string_view ServerName, std::string_view SystemUserName, std::string_view SystemUserPassword,
                     std::string_view UserName) {
  return WithConnection("IsORAUserExists", [&](ConnectionPtr& conn, RecordsetPtr& rs, int& line) {
    line = 1;
    conn = OpenServer(OracleConnectionString(ServerName, SystemUserName, SystemUserPassword));
    line = 2;
    // Oracle stores unquoted names in upper case, and ORACreateUser writes them unquoted, so
    // "scott" is looked up as 'SCOTT'. The name is a literal here and needs no identifier check.
    // There is no closing ';', which Oracle does not accept in a statement sent through a driver.
    return UserQuery(conn, rs, "SELECT 1 FROM dba_users WHERE(username = " + SQLString(UCase(UserName)) + ")");
  });
}

bool IsSQLUserExists(std::string_view ServerName, std::string_view DBName, std::string_view SystemUserName,
                     std::string_view SystemUserPassword, std::string_view UserName) {
  return WithConnection("IsSQLUserExists", [&](ConnectionPtr& conn, RecordsetPtr& rs, int& line) {
    line = 1;
    conn = OpenServer(SQLServerLoginString(ServerName, DBName, SystemUserName, SystemUserPassword));
    line = 2;
    // Both sides are in upper case, so the match ignores case under any collation. sysusers
    // belongs to the connected database: a login without a user in DBName gives false.
    return UserQuery(conn, rs, "SELECT 1 FROM sysusers WHERE(Upper(name) = " + SQLString(UCase(UserName)) + ");");
  });
}

}  // namespace qm::dbserver

namespace qm {

void CRIS::ORACreateUser(const std::string& ServerName, const std::string& SystemUserName,
                         const std::string& SystemUserPassword, const std::vector<std::string>& NewUserNames,
                         const std::vector<std::string>& NewUserPasswords, const std::string& DefaultTableSpace,
                         const std::string& TempTableSpace) {
  // The qualifier is needed: without it the name would mean this method itself, and the call would
  // never end.
  dbserver::ORACreateUser(ServerName, SystemUserName, SystemUserPassword, NewUserNames, NewUserPasswords,
                          DefaultTableSpace, TempTableSpace);
}

void CRIS::SQLCreateUser(const std::string& ServerName, const std::string& DBName, const std::string& SystemUserName,
                         const std::string& SystemUserPassword, const std::vector<std::string>& NewUserNames,
                         const std::vector<std::string>& NewUserPasswords) {
  dbserver::SQLCreateUser(ServerName, DBName, SystemUserName, SystemUserPassword, NewUserNames, NewUserPasswords);
}

void CRIS::ORADropUser(const std::string& ServerName, const std::string& SystemUserName,
                       const std::string& SystemUserPassword, const std::vector<std::string>& UserNames) {
  // Failed drops are not reported to the caller; errors come from connecting, from a refused name
  // or from the final commit.
  dbserver::ORADropUser(ServerName, SystemUserName, SystemUserPassword, UserNames);
}

void CRIS::SQLDropUser(const std::string& ServerName, const std::string& DBName, const std::string& SystemUserName,
                       const std::string& SystemUserPassword, const std::vector<std::string>& UserNames) {
  // There is no commit here, so errors come from connecting or from a refused name, not from a
  // drop that failed.
  dbserver::SQLDropUser(ServerName, DBName, SystemUserName, SystemUserPassword, UserNames);
}

bool CRIS::IsORAUserExists(const std::string& ServerName, const std::string& SystemUserName,
                           const std::string& SystemUserPassword, const std::string& UserName) {
  return dbserver::IsORAUserExists(ServerName, SystemUserName, SystemUserPassword, UserName);
}

bool CRIS::IsSQLUserExists(const std::string& ServerName, const std::string& DBName, const std::string& SystemUserName,
                           const std::string& SystemUserPassword, const std::string& UserName) {
  return dbserver::IsSQLUserExists(ServerName, DBName, SystemUserName, SystemUserPassword, UserName);
}

}  // namespace qm
