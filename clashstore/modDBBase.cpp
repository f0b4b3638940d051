/*
 * Keeps the run's state for the open project: its paths, its read-only and modified flags, the
 * working database connection and the grid recordset. Other code reaches the flags and paths
 * through get and set functions, and the connection and recordset by reference. FreeClashes closes
 * a project by running the steps in a fixed order, ending with ClearProjectDefinition. The
 * password for the working database is looked up separately from the INI file.
 */
#include "clashstore/modDBBase.h"

#include "clashstore/ProjectSettings.h"
#include "core/AppState.h"
#include "core/FileOperations.h"
#include "core/INIFileModule.h"
#include "core/Options.h"
#include "database/DB_BASE.h"
#include "platform/runtime/Error.h"

namespace qm {
namespace {

struct DBBaseState {
  std::string ProjectDefinitionFile;
  std::string WorkingMDBPath;
  bool ReadOnlyMode = false;
  bool ClashDataModified = false;
};

DBBaseState& State() {
  // Built on first use, so it is ready even when another file's static initialiser asks for it.
  static DBBaseState state;
  return state;
}

// The connection and the grid recordset live as long as the program's other globals.
ado::ConnectionPtr gWorkingMDBConn;
// Declared after the connection, so it is destroyed before it at program end.
ado::RecordsetPtr gClashRecordset;

// The only place the default password appears; it never reaches a log or a message.
constexpr std::string_view kDefaultWorkingDBPassword = "Brw7Qm4kLx";

}  // namespace

bool IsClashDataModified() { return State().ClashDataModified; }
void SetClashDataModified(bool modified) { State().ClashDataModified = modified; }
std::string GetProjectDefinitionFile() { return State().ProjectDefinitionFile; }
void SetProjectDefinitionFile(const std::string& path) { State().ProjectDefinitionFile = path; }
std::string GetWorkingMDBPath() { return State().WorkingMDBPath; }
void SetWorkingMDBPath(const std::string& path) { State().WorkingMDBPath = path; }
bool IsReadOnlyMode() { return State().ReadOnlyMode; }
void SetReadOnlyMode(bool readOnly) { State().ReadOnlyMode = readOnly; }

// Hands out the pointer as it is, possibly null; GetWorkingMDBConn creates the object when there
// is none.
ado::ConnectionPtr& WorkingMDBConn() { return gWorkingMDBConn; }
ado::RecordsetPtr& ClashRecordset() { return gClashRecordset; }

ado::ConnectionPtr& GetWorkingMDBConn() {
  if (!gWorkingMDBConn) gWorkingMDBConn = std::make_shared<ado::Connection>();
  return gWorkingMDBConn;
}

void ClearProjectDefinition() {
  try {
    SetProjFileInfo(ProjFileInfo{});
    SetProjectInfo(ProjectInfo{});
    State().ProjectDefinitionFile.clear();
    State().WorkingMDBPath.clear();
    SetProjectSchemaExists(false);
    State().ReadOnlyMode = false;
  }
  QM_RETHROW("ClearProjectDefinition")
}

// The connection is closed before its file is deleted, and the path is cleared last because the
// delete still needs it.
void FreeClashes() {
  try {
    CloseMDBConnection(GetWorkingMDBConn(), false);
    // The file lies in the run's private temporary folder: a failed delete is left there.
    DeleteFileA(State().WorkingMDBPath, false);
    ForgetDGNSettings();
    ClearProjectDefinition();
  }
  QM_RETHROW("FreeClashes")
}

// Reads the INI file on each call, so a changed setting applies to the next one. A missing or
// empty setting gives the default.
std::string GetWorkingDBPassword() {
  const std::string ini = GetProgramFolder() + "\\Quellmgr.ini";
  std::string pw = GetIniValue(ini, "Database", "WorkingDBPassword", std::nullopt);
  if (pw.empty()) return std::string(kDefaultWorkingDBPassword);
  // Unsigned, so that bytes from 0x80 up pass; as signed characters they would be negative and
  // fall under the 0x20 test. The error names the INI file, not the password.
  for (unsigned char c : pw)
    if (c < 0x20 || c == 0x7f || c == '[' || c == ']')
      throw OwnError("GetWorkingDBPassword", "Database password in '%0%' is not valid", {ini});
  return pw;
}

}  // namespace qm
