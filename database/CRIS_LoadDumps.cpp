/*
 * Passes dump, load and table copy calls on to the free functions in riswrite. Creating and
 * listing dumps needs only the caller's arguments. Loading and copying also get a RISTools bundle,
 * through which the free functions reach this object's working folder, tool folder and error
 * reader.
 */
#include "database/CRIS.h"
#include "database/RISWrite.h"

namespace qm {

// The callbacks hold this object's pointer, so the bundle must not outlive it. Both folders are
// looked up when a callback is called, not when the bundle is built, so a bundle follows a later
// change of the RIS path.
riswrite::RISTools CRIS::RISWriteTools() {
  return {[this] { return GetTempDir(); }, [this] { return GetRISPath(); },
          [this](std::string_view output) { return RISGetError(std::string(output)); }};
}

void CRIS::RISDumpCreate(const std::string& FileName, const std::string& Schema, const std::string& MDBFile,
                         const std::vector<std::string>& TABLES,
                         const std::optional<std::vector<std::string>>& Conditions, bool CreateIndexesGrants,
                         riswrite::DumpRowEdit* edit) {
  riswrite::RISDumpCreate(FileName, Schema, MDBFile, TABLES, Conditions, CreateIndexesGrants, edit);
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
  riswrite::RISLoad(RISWriteTools(), DumpFileName, TABLES, RisLoadType, NewDefaultSchemaName, LOGFileName,
                    CommitInterval);
}

void CRIS::RISTableCopy(const std::string& SourceSchema, const std::vector<std::string>& SourceTableName,
                        const std::string& DestSchema, const std::vector<std::string>& DestTableName,
                        int32_t RisLoadType, const std::string& LOGFileName) {
  // Fixed layout, no schema-line rewrite, with views, indexes and grants.
  auto unload = [this](std::string_view FileName, std::string_view Schema, const std::vector<std::string>& TABLES) {
    // Unloading goes through the public RISUnload, so a copy meets the same name checks as a
    // direct unload. No conditions are passed, so whole tables are copied, and the blank name sets
    // no new default schema.
    RISUnload(std::string(FileName), std::string(Schema), TABLES, std::nullopt, "", 1, false, true);
  };
  riswrite::RISTableCopy(RISWriteTools(), unload, SourceSchema, SourceTableName, DestSchema, DestTableName, RisLoadType,
                         LOGFileName);
}

}  // namespace qm
