#pragma once
#include <string>

#include "platform/ado/Connection.h"

// The state the clash store keeps for the one open project.
namespace qm {

// The saved project database the open project was loaded from; empty for a project from a PDS
// control file and when no project is defined.
std::string GetProjectDefinitionFile();
void SetProjectDefinitionFile(const std::string& path);

// True when the open project was opened read-only (another user's marker lock was kept).
bool IsReadOnlyMode();
void SetReadOnlyMode(bool readOnly);

// The connection to the working database (closed or unset: none is open).
extern ado::ConnectionPtr gWorkingMDBConn;

}  // namespace qm
