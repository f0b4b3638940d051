#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "platform/ado/Recordset.h"

// How the PDS access modules reach the project database: every statement goes through gCRIS on
// the project's schema. Tests watch the statements through the hook (to count them) and may make
// one fail by raising from it.
namespace qm::pds {

enum class DbStatement { Read, Write };
using ProjectDbHook = std::function<void(DbStatement kind, const std::string& schema, const std::string& sql)>;

// Replaces the hook; an empty one removes it.
void SetProjectDbHook(ProjectDbHook hook);

// A read with lock type 3: the static recordset on its first row.
ado::RecordsetPtr ProjectDbRead(const std::string& schema, const std::string& sql);
void ProjectDbWrite(const std::string& schema, const std::string& sql);

}  // namespace qm::pds
