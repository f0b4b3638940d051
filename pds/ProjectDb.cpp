/*
 * Shows each statement for the project database to an optional observer and then hands it to the
 * shared connection object, so a hook that raises keeps the statement from running.
 */
#include "pds/ProjectDb.h"

#include "database/GlobalCRIS.h"

namespace qm::pds {
namespace {
ProjectDbHook gHook;
}

void SetProjectDbHook(ProjectDbHook hook) { gHook = std::move(hook); }

ado::RecordsetPtr ProjectDbRead(const std::string& schema, const std::string& sql) {
  if (gHook) gHook(DbStatement::Read, schema, sql);
  return GetCRIS().DBRead(schema, sql, 3);
}

void ProjectDbWrite(const std::string& schema, const std::string& sql) {
  if (gHook) gHook(DbStatement::Write, schema, sql);
  GetCRIS().DBWrite(schema, sql);
}

}  // namespace qm::pds
