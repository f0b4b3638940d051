#pragma once
#include <string>

#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"

// The state the clash store keeps for the one open project, and the two operations that forget a
// project again. Every value exists once in the process; all start empty or false. Whether the
// project's PDS schema was reachable is IsProjectSchemaExists() of core/Options.h.
namespace qm {

// Clash data of the working database changed since the last save. Only the windows that change
// or save clash data set it; loading and freeing a project leave it alone.
bool IsClashDataModified();
void SetClashDataModified(bool modified);

// The saved project database the open project was loaded from; empty for a project from a PDS
// control file and when no project is defined.
std::string GetProjectDefinitionFile();
void SetProjectDefinitionFile(const std::string& path);

// The working database file of the open project (a fresh name in the run's temporary folder);
// empty when no project is defined.
std::string GetWorkingMDBPath();
void SetWorkingMDBPath(const std::string& path);

// True when the project was opened past another user's marker lock without unlocking it.
bool IsReadOnlyMode();
void SetReadOnlyMode(bool readOnly);

// The connection to the working database (closed or unset: none is open) and the main window's
// grid recordset, which the main window assigns and releases itself.
extern ado::ConnectionPtr gWorkingMDBConn;
extern ado::RecordsetPtr gClashRecordset;
// gWorkingMDBConn, after putting a new, closed connection into it when it was unset.
ado::ConnectionPtr& GetWorkingMDBConn();

// Forgets the current project definition: project records of the run, definition file, working
// path, schema and read-only flags. Does not touch the working database file.
void ClearProjectDefinition();
// Closes the working database, deletes its file (a failure is kept in FileOpError only), forgets
// the units read from it and clears the definition.
void FreeClashes();

// The password of the program's own Access databases (working and saved project databases):
// "Quellmgr.ini" beside the program, section "Database", key "WorkingDBPassword", with a fixed
// default. Raises own error 1 when the setting holds a character a database password cannot hold.
std::string GetWorkingDBPassword();

}  // namespace qm
