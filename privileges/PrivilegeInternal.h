#pragma once
#include "platform/runtime/Error.h"

// Shared by the files of the privileges module only.
namespace qm::privilege_detail {

// Raises "No permissions defined" or "Privileges database not defined" while the permission count
// and database of the open project are not set.
void CheckPrivilegeDBSet();
// Nothing is granted after `e`; its text goes to the status sink.
void FailClosed(const Error& e);

}  // namespace qm::privilege_detail
