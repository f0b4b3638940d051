#pragma once
#include <string>

#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"

// The open project: its working database connection, the main window's grid recordset, its
// definition and its flags, and the two operations that forget it again. Modules outside the clash
// store read and change the open project only through these functions. There is one open project
// in the process; every value starts empty or false. Whether the project's PDS schema was reachable
// is IsProjectSchemaExists() of core/Options.h.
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

// The connection to the working database (closed or unset: none is open). The database layer takes
// connections by reference, so this is the variable itself.
ado::ConnectionPtr& WorkingMDBConn();
// WorkingMDBConn(), after putting a new, closed connection into it when it was unset.
ado::ConnectionPtr& GetWorkingMDBConn();

// The main window's grid recordset over the clash table (unset: none), which the main window
// assigns and releases itself; the viewer toolbar moves through it.
ado::RecordsetPtr& ClashRecordset();

// Forgets the current project definition: project records of the run, definition file, working
// path, schema and read-only flags. Does not touch the working database file.
void ClearProjectDefinition();
// Closes the working database, deletes its file (a failure is kept in FileOpError only), forgets
// the units read from it and clears the definition.
void FreeClashes();

}  // namespace qm
