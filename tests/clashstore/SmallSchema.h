#pragma once
#include <string>

#include "database/CRIS.h"
#include "tests/database/RisFixture.h"

// A PDS project schema holding just the tables and rows one test needs, made through the RIS
// stand-in tools: the RIS installation, then "create schema" and the statements by risbatch.
namespace qm::test {

// Creates (or re-creates) the schema and runs the statements in it (";" + CR LF between them).
inline void SmallSchema(const std::string& schema, const std::string& statements) {
  risfix::InstallRis("05.04", "RIS");
  CRIS admin;
  if (admin.IsRISSchemaExists(schema, true)) admin.RISDropSchema({schema});
  risfix::CreateSchemas(admin, {schema});
  if (!statements.empty()) admin.DBWrite(schema, statements);
}

}  // namespace qm::test
