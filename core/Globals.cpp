/*
 * Defines the run-wide values with their defaults before start-up sets them.
 */
#include "core/Globals.h"

namespace qm {

std::string gSysTempDir;
std::string gTempDir;
bool BatchMode = false;
int gExecutionMode = -1;
int gProcessExitCode = 0;

}  // namespace qm
