/*
 * Runs SQL and schema administration on one of three back ends: ConType_ 0 drives the RIS
 * command-line tools, 1 and 2 send statements over an ADO connection to Oracle and SQL Server. The
 * SetUse methods choose the back end and DBWrite dispatches on it, falling back to RIS when none
 * was chosen. A RIS call writes a script or command, runs the tool in the object's temp folder,
 * checks its exit code and then searches its output for error boxes. RIS path, temp folder and
 * schema lists are found on first need and kept.
 */
#include "database/CRIS.h"
#include "database/RISWrite.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <regex>
#include <thread>

#include "core/ExecA.h"
#include "core/FileOperationModule.h"
#include "core/FileOperations.h"
#include "core/Folders.h"
#include "core/Globals.h"
#include "core/RegistryModule.h"
#include "database/DBServerAdmin.h"
#include "database/DB_BASE.h"
#include "platform/fs/Path.h"
#include "platform/ris/Names.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Pump.h"
#include "platform/runtime/Text.h"

namespace qm {
namespace {

// A registry value of another type reads as empty text, so callers treat it like a missing one.
std::string Str(const RegValue& v) {
  const std::string* s = std::get_if<std::string>(&v);
  return s ? *s : std::string();
}

// The error again without line feeds in its description.
Error WithoutLineFeeds(const Error& e) {
  std::string d = e.Description();
  std::erase(d, '\n');
  return Error(e.Number(), e.Source(), d);
}

// A connection test: opens and closes at once, the failure without line feeds.
void OpenAndClose(const std::string& connectionString) {
  // The connection is local, so a test leaves the back end in use and its open connection
  // untouched.
  ado::ConnectionPtr c = std::make_shared<ado::Connection>();
  try {
    c->Open(connectionString, "", "", ado::adOptionUnspecified);
  } catch (...) {
    CloseMDBConnection(c, false);
    throw WithoutLineFeeds(CurrentError());
  }
  CloseMDBConnection(c, false);
}

constexpr const char* kInternational = "Control Panel\\International";

}  // namespace

// Nothing is searched or created here; the RIS path and the temp folder wait for the first getter
// that needs them.
CRIS::CRIS() = default;

CRIS::~CRIS() {
  try {
    // Only a folder that SetTempDir created is deleted.
    if (!OwnTempDir_ || IsBlank(TempDir_)) return;
    const char* temp = std::getenv("TEMP");
    // A second guard: the TEMP folder itself must not be removed, as other programs keep files
    // there.
    if (temp && EqualsNoCase(TempDir_, AddBackslash(temp))) return;
    // A file still held open can block the delete, so it is repeated about every 100 ms until the
    // folder is gone or the time limit has passed. The first attempt is made whatever the limit.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(gTeardownLimitMs);
    while (true) {
      DeleteFolderA(TempDir_);
      if (!IsFileExists(TempDir_, kExistsFolder) || std::chrono::steady_clock::now() >= deadline) break;
      Pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  } catch (...) {}
  // Failed deletes must not leave an error behind for the next reader of the stored file error.
  ClearFileOpError();
}

// --- back ends ---

void CRIS::SetUseOra(const std::string& ServerName, const std::string& UserName, const std::string& Password) {
  try {
    if (IsBlank(ServerName)) throw OwnError("", "Database server name not defined");
    if (IsBlank(UserName)) throw OwnError("", "Database user name not defined");
    ConType_ = 1;
    Conn_ = std::make_shared<ado::Connection>();
    Conn_->Open(OracleConnectionString(ServerName, UserName, Password), "", "", ado::adOptionUnspecified);
    // The names are recorded only after the open succeeded. The password goes into the connection
    // string and is not stored in a member here.
    ServerName_ = ServerName;
    UserName_ = UserName;
  } catch (...) {
    throw CurrentError().RethrownRow("CRIS::SetUseOra", 0);
  }
}

void CRIS::SetUseSQL(const std::string& ServerName, const std::string& DBName, const std::string& UserName,
                     const std::string& Password) {
  try {
    // Unlike SetUseOra, this requires only the server name; database and user go into the
    // connection string as given, blank or not.
    if (IsBlank(ServerName)) throw OwnError("", "Database server name not defined");
    ConType_ = 2;
    Conn_ = std::make_shared<ado::Connection>();
    Conn_->Open(SQLServerConnectionString(ServerName, DBName, UserName, Password), "", "", ado::adOptionUnspecified);
    ServerName_ = ServerName;
    UserName_ = UserName;
  } catch (...) {
    throw CurrentError().RethrownRow("CRIS::SetUseSQL", 0);
  }
}

void CRIS::SetUseRIS(const std::string& RISPath) {
  try {
    ConType_ = 0;
    // The server connection is given up before the RIS client is looked for, so it is gone even
    // when SetRISPath then fails.
    CloseMDBConnection(Conn_, false);
    Conn_.reset();
    ServerName_.clear();
    UserName_.clear();
    SetRISPath(RISPath);
  } catch (...) {
    throw CurrentError().RethrownRow("CRIS::SetUseRIS", 0);
  }
}

void CRIS::SetRISPath(const std::string& path) {
  try {
    // Clearing first means a failed call leaves the path blank, and GetRISPath will search again
    // instead of returning a folder that was refused.
    RISPath_.clear();
    if (!IsBlank(path)) {
      std::string p = AddBackslash(path);
      if (!IsFileExists(p + "risbatch.exe", kExistsFile))
        throw OwnError("", "RIS client (risbatch) not found in '%0%'", {p});
      if (!IsFileExists(p + "risunlod.exe", kExistsFile))
        throw OwnError("", "RIS client (risunlod) not found in '%0%'", {p});
      RISPath_ = p;
    } else {
      // A given folder is refused with the name of the missing tool; the search just returns ""
      // when it finds nothing, which the check below turns into an error.
      RISPath_ = FindRISPath();
    }
    if (IsBlank(RISPath_)) throw OwnError("", "RIS client not found or not correctly installed");
  } catch (...) {
    throw CurrentError().RethrownRow("CRIS::SetRISPath", 0);
  }
}

void CRIS::SetTempDir() {
  try {
    // Both members are reset first and set again only when the folder exists and is writable. The
    // destructor deletes on the strength of OwnTempDir_, so it must not be true for a folder this
    // object did not make.
    TempDir_.clear();
    OwnTempDir_ = false;
    std::string base;
    // The configured folder is preferred when it exists; otherwise the TEMP variable decides.
    if (!IsBlank(gTempDir) && IsFileExists(gTempDir, kExistsFolder)) {
      base = gTempDir;
    } else {
      const char* temp = std::getenv("TEMP");
      base = temp ? temp : "";
    }
    if (IsBlank(base) || !IsFileExists(base, kExistsFolder))
      throw OwnError("",
                     "TEMP directory not defined or not existing. Please first set operating system environment "
                     "variable TEMP to correct folder");
    // A generated temp file name lends its base name to the subfolder, which keeps this object's
    // files apart from others in the base folder.
    std::string folder = AddBackslash(base) + GetFileBaseName(GetTempNameA());
    if (!CreateFolderA(folder)) RaiseFileOpError();
    if (!IsFolderWritable(folder)) {
      // A stored file error is raised first as the more exact reason; the general message follows
      // when there is none.
      RaiseFileOpError();
      throw OwnError("", kMsgDirWritePermissionDenied, {folder});
    }
    TempDir_ = AddBackslash(folder);
    OwnTempDir_ = true;
  } catch (...) {
    throw CurrentError().RethrownRow("CRIS::SetTempDir", 0);
  }
}

int32_t CRIS::GetDBConType() {
  // With no back end chosen this selects RIS and searches for its client, so even this getter can
  // raise.
  if (ConType_ == -1) SetUseRIS("");
  return ConType_;
}

std::string CRIS::GetRISPath() {
  if (IsBlank(RISPath_)) SetRISPath("");
  return RISPath_;
}

std::string CRIS::GetTempDir() {
  // The folder is made on the first request and then reused for all tool runs of this object.
  if (IsBlank(TempDir_)) SetTempDir();
  return TempDir_;
}

void CRIS::ORAConnTest(const std::string& ServerName, const std::string& UserName, const std::string& Password) {
  try {
    if (IsBlank(ServerName)) throw OwnError("", "Oracle Server name not defined");
    OpenAndClose(OracleConnectionString(ServerName, UserName, Password));
  } catch (...) {
    throw CurrentError().Rethrown("CRIS::ORAConnTest");
  }
}

void CRIS::SQLConnTest(const std::string& ServerName, const std::string& DBName, const std::string& UserName,
                       const std::string& Password) {
  try {
    if (IsBlank(ServerName)) throw OwnError("", "SQL Server name not defined");
    OpenAndClose(SQLServerConnectionString(ServerName, DBName, UserName, Password));
  } catch (...) {
    throw CurrentError().Rethrown("CRIS::SQLConnTest");
  }
}

std::string CRIS::FindRISPath() {
  std::string result;
  try {
    for (const std::string& name : GetRegSubKeys(HKEY_LOCAL_MACHINE, "Software\\Varizevero\\RIS")) {
      if (IsBlank(name)) continue;
      std::string value =
          Str(GetRegValue(HKEY_LOCAL_MACHINE, "Software\\Varizevero\\RIS\\" + name, "PathName", "", true));
      if (value.empty()) continue;
      std::string folder = value;
      // A PathName of "C:\RIS" gives "C:\RIS\BIN\", with or without a closing slash in the
      // registry.
      if (folder.back() != '\\' && folder.back() != '/') folder += "\\";
      folder += "BIN\\";
      // Both tools must be present. The loop does not stop at a hit, so with several installed
      // versions the last one listed wins.
      if (IsFileExists(folder + "risunlod.exe", kExistsFile) && IsFileExists(folder + "risbatch.exe", kExistsFile))
        result = folder;
    }
  } catch (...) {
    // An error part way through also drops a folder already found.
    result.clear();
  }
  ClearFileOpError();
  return result;
}

// --- writing ---

int32_t CRIS::DBWrite(const std::string& Schema, const std::string& SQL) {
  try {
    int32_t kind = GetDBConType();
    // Statements sent through here need a schema on RIS. RISWrite itself accepts a blank one,
    // which creating and dropping schemas rely on.
    if (kind == 0 && IsBlank(Schema)) throw OwnError("", "Schema name not defined");
    if (IsBlank(SQL)) throw OwnError("", "SQL statement not defined");
    if (GetDBConType() == 0) {
      RISWrite(Schema, SQL);
      // The RIS path yields no row count, so -1 is returned in its place; ADOWrite returns a sum.
      return -1;
    }
    return ADOWrite(Schema, SQL);
  } catch (...) {
    throw CurrentError().RethrownRow("CRIS::DBWrite", 0);
  }
}

void CRIS::RISWrite(const std::string& Schema, const std::string& SQL) {
  // Declared outside the try block so that the error path can delete whichever files were already
  // named.
  std::string input, output;
  try {
    if (IsBlank(SQL)) throw OwnError("", "SQL statement not defined");
    if (!IsBlank(Schema)) ris::CheckIdentifier(Schema, "Schema", "");
    output = GetTempDir() + GetTempNameA();
    input = GetTempDir() + GetTempNameA();
    // Schema "demo" with "DELETE FROM t" gives four lines: "default schema demo;", "DELETE FROM
    // t;", "commit;" and "quit;". Without a schema the first and the commit are left out.
    std::string text;
    if (!IsBlank(Schema)) text += "default schema " + Schema + ";\r\n";
    text += SQL;
    if (SQL.back() != ';') text += ";";
    text += "\r\n";
    if (!IsBlank(Schema)) text += "commit;\r\n";
    text += "quit;\r\n";
    // The input may hold passwords (schema creation): only the owner may read it.
    ris::WritePrivateFile(fs::ToHostPath(input).string(), Utf8ToCp1252(text));
    // An old file of that name would pass the checks below as the output of this run.
    DeleteFileA(output, false);
    CheckRISToolExit(
        "risbatch",
        ExecRISTool(AddQuotes(GetRISPath() + "risbatch.exe") + " -i " + AddQuotes(input) + " -o " + AddQuotes(output),
                    ""),
        output);
    if (!IsFileExistsA(output)) throw OwnError("", "risbatch in '%0%' not found", {GetRISPath()});
    // Empty output is treated like none: the tool is taken as not started.
    if (GetFileSize(output) == 0) throw OwnError("", "risbatch in '%0%' not found", {GetRISPath()});
    // An exit code that passes is not enough, as SQL errors are also reported as text in the
    // output.
    std::string err = RISGetError(output);
    if (!err.empty()) throw Error(kErrOwn, "", err);
  } catch (...) {
    // The error is captured before the clean-up, which makes file calls of its own.
    Error e = CurrentError().Rethrown("CRIS::RISWrite");
    if (!input.empty()) DeleteFileA(input, false);
    if (!output.empty()) DeleteFileA(output, false);
    throw e;
  }
  DeleteFileA(input, false);
  DeleteFileA(output, false);
}

int32_t CRIS::ADOWrite(const std::string& Schema, const std::string& SQL) {
  try {
    int32_t result = 0;
    if (IsBlank(SQL)) throw OwnError("", "SQL statement not defined");
    std::vector<std::string> lines;
    // Each line between CR LF pairs is sent as a statement of its own, so a statement must not run
    // over several lines.
    for (size_t b = 0;;) {
      size_t e = SQL.find("\r\n", b);
      lines.push_back(SQL.substr(b, e == std::string::npos ? std::string::npos : e - b));
      if (e == std::string::npos) break;
      b = e + 2;
    }
    if (!Conn_) throw OwnError("", "Database connection not open");
    auto run = [&](const std::string& sql) {
      int32_t affected = 0;
      Conn_->Execute(sql, &affected, ado::adOptionUnspecified);
      return affected;
    };
    int32_t kind = GetDBConType();
    if (kind == 1) {
      if (!IsBlank(Schema)) {
        // The name goes into the statement unquoted and is therefore checked; the SQL Server
        // branch passes it as a quoted string instead.
        CheckServerIdentifier(Schema);
        run("ALTER SESSION SET CURRENT_SCHEMA=" + Schema);
      }
    } else if (kind == 2) {
      // A timeout of 0 lets long statements run without a limit.
      Conn_->SetCommandTimeout(0);
      // Ends the impersonation an earlier call left on this connection, so that the next EXECUTE
      // AS starts from the connection's own login. The new one stays in force after this call
      // returns.
      run("REVERT");
      if (!IsBlank(Schema)) run("EXECUTE AS LOGIN = " + SQLString(Schema));
    }
    for (std::string line : lines) {
      if (IsBlank(line)) continue;
      // Oracle rejects a plain SQL statement sent with its closing semicolon. One is removed per
      // line.
      if (line.back() == ';') line.pop_back();
      // Only the caller's statements count towards the result, not the session set-up or the
      // commit.
      result += run(line);
    }
    // Reached only when every line has run; an error before it skips this commit.
    if (kind == 1) run("commit");
    return result;
  } catch (...) {
    throw WithoutLineFeeds(CurrentError().Rethrown("CRIS::ADOWrite"));
  }
}

// --- regional number format ---

void CRIS::SetLanguageSettings() {
  // The user's signs are read only while none are saved. A second call would otherwise take the
  // "." and "," written below for the user's own and restore those.
  if (IsBlank(SavedDecimal_))
    SavedDecimal_ = std::string(TrimSpaces(Str(GetRegValue(HKEY_CURRENT_USER, kInternational, "sDecimal", "", true))));
  if (IsBlank(SavedThousand_))
    SavedThousand_ =
        std::string(TrimSpaces(Str(GetRegValue(HKEY_CURRENT_USER, kInternational, "sThousand", "", true))));
  if (SavedDecimal_ != ".") SetRegValue(HKEY_CURRENT_USER, kInternational, "sDecimal", std::string_view("."));
  if (SavedThousand_ != ",") SetRegValue(HKEY_CURRENT_USER, kInternational, "sThousand", std::string_view(","));
}

void CRIS::RestoreLanguageSettings() {
  // Writes only what SetLanguageSettings had to change; a user who already had "." and "," sees no
  // registry write.
  if (!IsBlank(SavedDecimal_) && SavedDecimal_ != ".")
    SetRegValue(HKEY_CURRENT_USER, kInternational, "sDecimal", std::string_view(SavedDecimal_));
  if (!IsBlank(SavedThousand_) && SavedThousand_ != ",")
    SetRegValue(HKEY_CURRENT_USER, kInternational, "sThousand", std::string_view(SavedThousand_));
}

// --- RIS tool runs ---

int32_t CRIS::ExecRISTool(const std::string& command, const std::string& outputFile) {
  // The process id is not used; callers work with the returned code. outputFile is empty for
  // risbatch, which gets its output file through -o.
  int32_t pid = -1;
  return ExecA(command, outputFile, 0, GetTempDir(), pid, true);
}

void CRIS::CheckRISToolExit(const std::string& tool, int32_t code, const std::string& outputFile) {
  riswrite::CheckToolExit(RISWriteTools(), tool, code, outputFile);
}

std::string CRIS::RISGetError(const std::string& OutputFileName) {
  try {
    std::string text = ReadFile2String(OutputFileName);
    ClearFileOpError();
    // Without a run of ten asterisks there can be no error box, so ordinary output ends here.
    if (text.find("**********") == std::string::npos) return {};
    text = std::string(TrimSpaces(text));
    // Carriage returns go first so that the column test below sees only the text of a line.
    std::erase(text, '\r');
    std::vector<std::string> lines;
    for (size_t b = 0;;) {
      size_t e = text.find('\n', b);
      lines.push_back(text.substr(b, e == std::string::npos ? std::string::npos : e - b));
      if (e == std::string::npos) break;
      b = e + 1;
    }
    // A box line starts with an asterisk and has its last one at index 78, the 79th column. Border
    // lines and text lines within the frame both pass.
    auto isBox = [](const std::string& l) {
      size_t last = l.rfind('*');
      return !l.empty() && l[0] == '*' && last == 78;
    };
    // Only the lines of error boxes count: a box opens at a box line followed by "RIS Error:" and
    // runs to the next empty line; boxes of index-creation errors are left out; the walk stops at
    // the second error box that counts.
    std::string out, args;
    bool inBlock = false, keep = false;
    int counted = 0, n = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
      const std::string& l = lines[i];
      if (TrimSpaces(l).empty()) {
        inBlock = false;
        continue;
      }
      if (!isBox(l)) continue;
      if (i + 1 < lines.size() && lines[i + 1].find("RIS Error:") != std::string::npos) {
        inBlock = true;
        // An index-creation error still opens a block, but its lines are skipped and it does not
        // count towards the limit of one reported box.
        keep = UCase(lines[i + 1]).find("RIS_E_CREATE_INDEX") == std::string::npos;
        if (keep && ++counted > 1) break;
      }
      if (!inBlock || !keep) continue;
      if (out.empty()) {
        out = l;
      } else {
        // Lines are joined by numbered placeholders, with one line-break argument for each at the
        // end: A, B and C give "A%0%B%1%C" followed by "|||" and a line break twice. Placeholders
        // and arguments must stay equal in number.
        out += "%" + std::to_string(n++) + "%" + l;
        args += "|||\r\n";
      }
    }
    return out + args;
  } catch (...) {
    throw CurrentError().Rethrown("CRIS::RISGetError");
  }
}

std::vector<std::string> CRIS::RISBatchQuery(const std::string& query) {
  // Works like RISWrite, but hands back the output lines and sends no schema or commit. Both names
  // are made before the try block, so the error path can delete them without a test.
  std::string output = GetTempDir() + GetTempNameA();
  std::string input = GetTempDir() + GetTempNameA();
  try {
    ris::WritePrivateFile(fs::ToHostPath(input).string(), query + "\r\nquit;\r\n");
    DeleteFileA(output, false);
    CheckRISToolExit(
        "risbatch",
        ExecRISTool(AddQuotes(GetRISPath() + "risbatch.exe") + " -i " + AddQuotes(input) + " -o " + AddQuotes(output),
                    ""),
        output);
    if (!IsFileExistsA(output)) throw OwnError("", "risbatch in '%0%' not found", {GetRISPath()});
    std::string err = RISGetError(output);
    if (!err.empty()) throw Error(kErrOwn, "", err);
    std::vector<std::string> lines = ReadFile2Array(output);
    // A failed read is reported through the stored error; raising it keeps an unreadable file from
    // passing as an empty answer.
    RaiseFileOpError();
    DeleteFileA(output, false);
    DeleteFileA(input, false);
    return lines;
  } catch (...) {
    // The error goes on without this method's name; the calling methods add their own.
    Error e = CurrentError();
    DeleteFileA(output, false);
    DeleteFileA(input, false);
    throw e;
  }
}

// --- RIS schemas ---

std::vector<std::string> CRIS::RISGetSchemas(bool OnlyPDschemas, bool ForceRead) {
  try {
    // Drops both lists, the full one and the one of project schemas. RISCreateSchema and
    // RISDropSchema do not touch the cache, so ForceRead is needed to see their effect.
    if (ForceRead) SchemaCache_.clear();
    auto hit = SchemaCache_.find(OnlyPDschemas);
    if (hit != SchemaCache_.end()) return hit->second;
    std::vector<std::string> list;
    for (const std::string& line : RISBatchQuery("show schema names;")) {
      if (line.find("Schema name:") == std::string::npos) continue;
      // "Schema name: 'pd_demo'" gives pd_demo in the full list and demo in the project list.
      std::string name(TrimSpaces(line.substr(line.find(':') + 1)));
      std::erase(name, '\'');
      // Project schemas are the names that begin with "pd_"; they are listed without it.
      if (OnlyPDschemas) {
        if (name.rfind("pd_", 0) != 0) continue;
        name = name.substr(3);
      }
      if (!name.empty() && std::find(list.begin(), list.end(), name) == list.end()) list.push_back(name);
      Pump();
    }
    // Stored only after a complete read, so a failed query leaves no partial list behind.
    SchemaCache_[OnlyPDschemas] = list;
    return list;
  } catch (...) {
    throw CurrentError().Rethrown("CRIS::RISGetSchemas");
  }
}

bool CRIS::IsRISSchemaExists(const std::string& Schema, bool ForceRead) {
  try {
    // Searches the full list, so a project schema must be asked for with its "pd_" prefix.
    for (const std::string& s : RISGetSchemas(false, ForceRead))
      if (LCase(s) == LCase(Schema)) return true;
    return false;
  } catch (...) {
    throw CurrentError().Rethrown("CRIS::IsRISSchemaExists");
  }
}

std::string CRIS::RISGetSchemaFilePath() {
  try {
    std::string result;
    for (const std::string& line : RISBatchQuery("show schema file location;")) {
      if (UCase(line).find("SCHEMA FILE NAME") != std::string::npos && line.find(':') != std::string::npos) {
        // The cut is at the first colon, so one in a drive letter further on survives. Should
        // several lines match, the last counts; with none the result is "".
        result = std::string(TrimSpaces(line.substr(line.find(':') + 1)));
        std::erase(result, '\'');
      }
      Pump();
    }
    return result;
  } catch (...) {
    throw CurrentError().Rethrown("CRIS::RISGetSchemaFilePath");
  }
}

void CRIS::RISCreateSchema(const std::vector<std::string>& NewSchemaNames, const std::string& ServerIPAddress,
                           int32_t DBType, const std::string& DBDir, const std::string& DBName,
                           const std::string& OSUserName, const std::string& OSUserPassword,
                           const std::vector<std::string>& SchemaUserNames,
                           const std::vector<std::string>& SchemaUserPasswords) {
  try {
    if (DBType == 0) throw OwnError("", "DB type is incorrect");
    // The three lists run in parallel: entry i of each describes one schema.
    if (NewSchemaNames.size() != SchemaUserNames.size() || NewSchemaNames.size() != SchemaUserPasswords.size())
      throw OwnError("", "Schema count does not match user or password count");
    // Every value goes into a statement: all are checked before the first one runs.
    static const std::regex address(R"(^[A-Za-z0-9_.:\-]+$)");
    // The folder may be empty, as it is optional; the server address may not.
    static const std::regex dir(R"(^[A-Za-z0-9_.:\\/\-]*$)");
    if (!std::regex_match(ServerIPAddress, address))
      throw OwnError("", "Server address '%0%' is not allowed", {ServerIPAddress});
    if (!std::regex_match(std::string(TrimSpaces(DBDir)), dir))
      throw OwnError("", "Database folder '%0%' is not allowed", {DBDir});
    ris::CheckIdentifier(DBName, "Database", "");
    ris::CheckIdentifier(OSUserName, "User", "");
    auto checkPassword = [](const std::string& pw) {
      // Passwords stand unquoted in the form user.password, followed by "@" or ";", so these
      // characters would split or end the statement early.
      if (pw.empty() || pw.find_first_of(" ;.@()\r\n\t'\"") != std::string::npos)
        throw OwnError("", "A password must not be empty nor hold blanks, line breaks or any of ; . @ ( ) ' \"");
    };
    checkPassword(OSUserPassword);
    for (size_t i = 0; i < NewSchemaNames.size(); ++i) {
      ris::CheckIdentifier(NewSchemaNames[i], "Schema", "");
      ris::CheckIdentifier(SchemaUserNames[i], "User", "");
      checkPassword(SchemaUserPasswords[i]);
    }
    // Each schema is a separate risbatch run; when one fails, those created before it remain.
    for (size_t i = 0; i < NewSchemaNames.size(); ++i) {
      std::string T = DBType == 1 ? "ORACLE" : DBType == 2 ? "MSSQL" : "";
      // The folder takes one of two forms: a DIR clause for type 1, a dsquery option for type 2. A
      // blank folder leaves out both.
      std::string D = DBType == 1 && !IsBlank(DBDir) ? ", DIR " + DBDir : "";
      std::string Q = DBType == 2 && !IsBlank(DBDir) ? "option (dsquery=" + DBDir + "), " : "";
      std::string A = DBType == 1 ? "@" + DBName : "";
      // For type 1 without a folder this reads "CREATE SCHEMA s1 ON DATABASE (ORACLE, DBNAME db,
      // OSUSER os.p1, OSTYPE NT, REMOTE (TCP srv)) USER u1.p2@db;". The schema argument stays
      // blank because the schema does not exist yet.
      RISWrite("", "CREATE SCHEMA " + NewSchemaNames[i] + " ON DATABASE (" + T + ", DBNAME " + DBName + ", OSUSER " +
                       OSUserName + "." + OSUserPassword + D + ", OSTYPE NT, " + Q + "REMOTE (TCP " + ServerIPAddress +
                       ")) USER " + SchemaUserNames[i] + "." + SchemaUserPasswords[i] + A + ";");
      Pump();
    }
  } catch (...) {
    throw CurrentError().Rethrown("CRIS::RISCreateSchema");
  }
}

void CRIS::RISDropSchema(const std::vector<std::string>& SchemaNames) {
  try {
    // All drops go into one script and one risbatch run. Names are checked while it is built, so a
    // bad one stops the call before anything is dropped.
    std::string statements;
    for (const std::string& name : SchemaNames) {
      if (IsBlank(name)) continue;
      ris::CheckIdentifier(name, "Schema", "");
      if (!statements.empty()) statements += "\r\n";
      statements += "DROP SCHEMA " + name + " FORCE;";
      Pump();
    }
    // A list with no usable name leaves the text empty, which RISWrite refuses with "SQL statement
    // not defined".
    RISWrite("", statements);
  } catch (...) {
    throw CurrentError().Rethrown("CRIS::RISDropSchema");
  }
}

void CRIS::RISClean(const std::string& Schema) {
  std::string output;
  try {
    if (IsBlank(Schema)) throw OwnError("", "Schema name not defined");
    // The name goes onto the command line without quotes, so it must be a plain identifier.
    ris::CheckIdentifier(Schema, "Schema", "");
    output = GetTempDir() + GetTempNameA();
    DeleteFileA(output, false);
    CheckRISToolExit("risclnsr", ExecRISTool(AddQuotes(GetRISPath() + "risclnsr.exe") + " " + Schema, output), output);
    if (!IsFileExistsA(output) || GetFileSize(output) == 0)
      throw OwnError("", "risclnsr in '%0%' not found", {GetRISPath()});
    std::string err = RISGetError(output);
    if (!err.empty()) throw Error(kErrOwn, "", err);
    std::string text = LCase(ReadFile2String(output));
    ClearFileOpError();
    // "unsuccessful" contains "success", so it needs its own test. Output with neither word also
    // counts as failure.
    if (text.find("success") == std::string::npos || text.find("unsuccessful") != std::string::npos)
      throw OwnError("", "risclnsr failed");
  } catch (...) {
    Error e = CurrentError().Rethrown("CRIS::RISClean");
    if (!output.empty()) DeleteFileA(output, false);
    throw e;
  }
  DeleteFileA(output, false);
}

}  // namespace qm
