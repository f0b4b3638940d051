#pragma once
#include <system_error>

#include "platform/runtime/Error.h"

namespace qm::fs {

// A host file-system failure as the Windows runtime reports it: its error number (53 "File not
// found", 70 "Permission denied", 76 "Path not found" ...) with the application title as source.
Error FsError(const std::error_code& ec);
Error FsError(int errnoValue);

}  // namespace qm::fs
