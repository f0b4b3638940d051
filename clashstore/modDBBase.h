#pragma once
#include <string>

#include "clashstore/OpenProject.h"

namespace qm {

// The password of the program's own Access databases (working and saved project databases):
// "Quellmgr.ini" beside the program, section "Database", key "WorkingDBPassword", with a fixed
// default. Raises own error 1 when the setting holds a character a database password cannot hold.
std::string GetWorkingDBPassword();

}  // namespace qm
