/*
 * Gives the CRIS object its RIS dump operations by passing each call on to the free functions of
 * riswrite. Creating a dump and listing its schemas or tables use nothing of the object itself,
 * while loading also hands over callbacks into it.
 */
#include "database/CRIS.h"
#include "database/RISWrite.h"

namespace qm {

void CRIS::RISDumpCreate(const std::string& FileName, const std::string& Schema, const std::string& MDBFile,
                         const std::vector<std::string>& TABLES, const std::optional<std::vector<std::string>>& Conditions,
                         bool CreateIndexesGrants) {
  riswrite::RISDumpCreate(FileName, Schema, MDBFile, TABLES, Conditions, CreateIndexesGrants);
}

std::vector<std::string> CRIS::RISDumpGetSchemas(const std::string& FileName) {
  return riswrite::RISDumpGetSchemas(FileName);
}

std::vector<std::string> CRIS::RISDumpGetTables(const std::string& FileName) {
  return riswrite::RISDumpGetTables(FileName);
}

void CRIS::RISLoad(const std::string& DumpFileName, const std::optional<std::vector<std::string>>& TABLES,
                   int32_t RisLoadType, const std::string& NewDefaultSchemaName, const std::string& LOGFileName,
                   int16_t CommitInterval) {
  // The lambdas capture this rather than ready values, so a path is worked out only when the load
  // calls for it. They must not be called after this object is gone.
  riswrite::RISTools tools{[this] { return GetTempDir(); }, [this] { return GetRISPath(); },
                           [this](std::string_view output) { return RISGetError(std::string(output)); }};
  riswrite::RISLoad(tools, DumpFileName, TABLES, RisLoadType, NewDefaultSchemaName, LOGFileName, CommitInterval);
}

}  // namespace qm
