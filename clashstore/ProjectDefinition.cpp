/*
 * Turns the file a user opens into the current project definition, and reads what a saved project
 * database says about itself. SetProjectDefinition first settles the project number and location,
 * from the saved database or from a control file, then stores them in process-wide state, picks a
 * working-database path and probes for the RIS schema. The two readers of saved databases share
 * ReadSaved, which opens its own connection per query, so nothing here uses the working
 * connection. The number is checked before the first setter runs, because later steps build names
 * from it.
 */
#include "clashstore/ProjectDefinition.h"

#include "clashstore/TableNames.h"
#include "clashstore/modDBBase.h"
#include "core/FileOperationModule.h"
#include "core/FileOperations.h"
#include "core/Globals.h"
#include "core/Options.h"
#include "database/DB_BASE.h"
#include "database/GlobalCRIS.h"
#include "pds/PDSProjectModule.h"
#include "pds/ProjFileModule.h"
#include "platform/ris/Names.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Text.h"

namespace qm {
namespace {

constexpr std::string_view kMsgNotExists = "Quellmark access database: '%0%' not exists";

// Gives a missing file its own message before a connection is tried; the path fills %0% in the
// text.
void CheckExists(const std::string& path) {
  if (!IsFileExists(path, kExistsFile)) throw OwnError(kAppTitle, kMsgNotExists, {path});
}

// The text of a field, "" for NULL.
std::string Text(const ado::Variant& v) { return v.IsNull() || v.IsEmpty() ? std::string() : v.ToText(); }

// Runs one query on a saved project database through a connection of its own (with the database
// password) and hands the recordset to `take`; closes both, also after an error, which leaves with
// `procedure` in front of its source.
template <typename T, typename F>
T ReadSaved(const std::string& path, const char* procedure, const std::string& sql, F take) {
  // Declared outside the try so that the catch block can still reach and close whatever was opened
  // before the failure.
  ConnectionPtr conn;
  RecordsetPtr rs;
  try {
    CheckExists(path);
    conn = Connect2MDB(path, GetWorkingDBPassword());
    rs = MDBRead(sql, conn, ado::adLockOptimistic, false);
    // The result is taken while the recordset is open, so `take` must return values that don't
    // refer back to it.
    T result = take(*rs);
    ResetRecordset(rs, false);
    CloseMDBConnection(conn, false);
    return result;
  } catch (...) {
    // The error is captured before the clean-up calls, so the one rethrown is the one that stopped
    // the query.
    Error e = CurrentError();
    ResetRecordset(rs, false);
    CloseMDBConnection(conn, false);
    throw e.Rethrown(procedure);
  }
}

// The number goes into schema names, RIS command lines, INI sections and file names.
void CheckProjectNumber(const std::string& number) {
  // A number of spaces only counts as missing and gets this message rather than the "not valid"
  // one below.
  if (TrimSpaces(number).empty()) throw OwnError(kAppTitle, "Project number not defined");
  if (!ris::IsIdentifier(GetProjectSchemaName(number)))
    throw OwnError(kAppTitle, "Project number '%0%' is not valid", {number});
}

}  // namespace

void SetProjectDefinition(const std::string& inputFile, const std::string& projectNumber) {
  try {
    // Lower-casing makes "Plant.MDB" and "plant.mdb" take the same branch.
    const bool savedDatabase = LCase(GetFileExtension(inputFile)) == "mdb";
    std::string number;
    ProjFileInfo location;
    if (savedDatabase) {
      if (!IsValidMDB(inputFile)) throw OwnError(kAppTitle, "Invalid Quellmark access database '%0%'", {inputFile});
      // A NULL number arrives here as "" and is refused by the next line, before the definition
      // file is set.
      number = GetProjectNumber4MDB(inputFile);
      CheckProjectNumber(number);
      SetProjectDefinitionFile(inputFile);
      location = GetProjFile4MDB(inputFile);
    } else {
      if (TrimSpaces(inputFile).empty()) throw OwnError(kAppTitle, "Control file not defined");
      if (!IsFileExists(inputFile, kExistsFile))
        throw OwnError(kAppTitle, "Control file '%0%' not exists", {inputFile});
      number = projectNumber;
      CheckProjectNumber(number);
      // Clears the path of a saved database opened earlier, since an empty definition file marks a
      // control-file project.
      SetProjectDefinitionFile("");
      location = GetProjFile(inputFile, false);
    }

    // Must precede the schema probe, which gets its number through GetCurrentProjectNo.
    SetProjectInfo(ProjectInfo{number, "", ""});
    SetProjFileInfo(location);

    SetWorkingMDBPath(gTempDir + GetTempBaseName() + ".mdb");
    DeleteFileA(GetWorkingMDBPath(), false);

    // A probe that raises counts as "no schema". A saved database then still opens with the flag
    // false, whereas a control file is refused below because its clash data comes from PDS.
    bool schemaExists = false;
    try {
      schemaExists = GetCRIS().IsRISSchemaExists(GetProjectSchemaName(GetCurrentProjectNo()), false);
    } catch (...) {
      schemaExists = false;
    }
    SetProjectSchemaExists(schemaExists);
    if (!savedDatabase && !schemaExists)
      throw OwnError(kAppTitle, "Project schema of PDS-Project '%0%' not exists", {number});

    // Reached only when every step above succeeded; a new definition starts writable.
    SetReadOnlyMode(false);
  }
  QM_RETHROW("SetProjectDefinition")
}

bool IsValidMDB(const std::string& path) {
  try {
    CheckExists(path);
    const std::string password = GetWorkingDBPassword();
    ConnectionPtr conn;
    try {
      // A file that cannot be opened, for instance because the password does not fit, makes the
      // answer false instead of raising.
      conn = Connect2MDB(path, password);
    } catch (...) {
      conn.reset();
    }
    // The order of the tests matters: the table lookup runs only on a connection that is set and
    // open.
    bool valid = conn && conn->State() == ado::adStateOpen && IsMDBTableExists(GetBaseClashTableName(), "", conn);
    CloseMDBConnection(conn, false);
    return valid;
  }
  QM_RETHROW("IsValidMDB")
}

std::string GetProjectNumber4MDB(const std::string& path) {
  return ReadSaved<std::string>(path, "GetProjectNumber4MDB", "SELECT project_no FROM pdtable_101;",
                                [](ado::Recordset& rs) {
                                  // No row is an error here, while a row with NULL passes as ""
                                  // and is left to the caller to judge.
                                  if (rs.Eof()) throw OwnError(kAppTitle, "Project number not defined");
                                  return Text(rs.Value("project_no"));
                                });
}

ProjFileInfo GetProjFile4MDB(const std::string& path) {
  return ReadSaved<ProjFileInfo>(path, "GetProjFile4MDB",
                                 "SELECT [proj_addr], [proj_file] FROM [" + GetProjFileSettingsTableName() + "];",
                                 [](ado::Recordset& rs) {
                                   if (rs.Eof()) throw OwnError(kAppTitle, "proj_file settings not defined");
                                   // Positions 0 and 1 follow the column order of the SELECT
                                   // above, so both must change together.
                                   ProjFileInfo info{Text(rs.Value(size_t{0})), Text(rs.Value(size_t{1}))};
                                   if (info.ProjAddr.empty()) throw OwnError(kAppTitle, "PROJ_ADDR not defined");
                                   if (info.ProjFile.empty()) throw OwnError(kAppTitle, "PROJ_FILE not defined");
                                   return info;
                                 });
}

}  // namespace qm
