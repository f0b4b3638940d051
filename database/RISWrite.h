#pragma once
// Writing PDS data through RIS: dump creation from Access tables, dump listing, the load of a
// dump with rislod and the copy of tables between schemas. The class CRIS offers these as its
// methods; the functions here do the work and take what they need of the class as arguments.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ris/Dump.h"

namespace qm::riswrite {

// Dumps are read in blocks of the dump format's size, each cut right behind its last line break.
using ris::gDumpBlockSize;
using ris::kDumpBlockSize;

// Rows of a table are turned into text and written this many at a time.
inline constexpr size_t kDumpRowsPerBlock = 50000;

// How long a load waits for the loader's bad file to be free once the loader has ended.
inline constexpr int64_t kBadFileWaitMs = 120000;
extern int64_t gBadFileWaitMs;  // the limit in use; tests shorten it

// Writes the tables `TABLES` of the Access database `MDBFile` as a RIS dump (variable layout) for
// `Schema` into `FileName`. `Conditions` (Jet SQL, one per table) restrict the rows. Schema, table
// and column names must be RIS names; a text value holding the end-of-table marker or a character
// that Windows-1252 cannot hold is refused. Numbers are written with "." whatever the regional
// settings. On failure no file remains at `FileName`; errors carry the source "RISDumpCreate".
// `edit`, when given, sees every table and row on its way into the file and may change the row's
// values (see DumpRowEdit).
struct DumpRowEdit;
void RISDumpCreate(std::string_view FileName, std::string_view Schema, std::string_view MDBFile,
                   const std::vector<std::string>& TABLES,
                   const std::optional<std::vector<std::string>>& Conditions = std::nullopt,
                   bool CreateIndexesGrants = true, DumpRowEdit* edit = nullptr);

// Changes rows on their way into a dump that RISDumpCreate writes: Table before the rows of each
// table, Row for each row (values as the dump will hold them, UTF-8), End after the last table.
// What they raise ends the dump as a failure.
struct DumpRowEdit {
  virtual ~DumpRowEdit() = default;
  virtual void Table(std::string_view table, const std::vector<ris::Column>& columns) = 0;
  virtual void Row(ris::Row& row) = 0;
  virtual void End() = 0;
};

// The schema names of the dump's "create schema " / "default schema " lines, in file order.
std::vector<std::string> RISDumpGetSchemas(std::string_view FileName);
// "schema|table" for every "create table " of the dump, all under the first schema named.
std::vector<std::string> RISDumpGetTables(std::string_view FileName);

// What a load needs of the database access class: its working folder (ending in "\"), the RIS
// BIN folder (ending in "\") and the RIS error text of a tool's output file.
struct RISTools {
  std::function<std::string()> GetTempDir;
  std::function<std::string()> GetRISPath;
  std::function<std::string(std::string_view)> RISGetError;
};

// For a tool that ended with a non-zero code: raises "<tool> in '%0%' not found" (the RIS BIN
// folder) when it could not be started (errorlevel 9009, or its program file is missing), else
// "<tool> failed with exit code N" when it left no RIS error box in its output (a box is reported
// by the caller's own check).
void CheckToolExit(const RISTools& tools, std::string_view tool, int32_t code, const std::string& output);

// Loads the dump with rislod into the schema its schema line names, or into
// `NewDefaultSchemaName` (the copy handed to the loader gets that schema line). `TABLES` missing
// means every table. `RisLoadType`: 0 clear, 1 new, 2 append, other values new. `LOGFileName`
// receives the loader's output and the rows it rejected; without one, rejected rows go to the run
// log. Errors carry the source "CRIS::RISLoad".
void RISLoad(const RISTools& tools, std::string_view DumpFileName,
             const std::optional<std::vector<std::string>>& TABLES = std::nullopt, int32_t RisLoadType = 0,
             std::string_view NewDefaultSchemaName = {}, std::string_view LOGFileName = {},
             int16_t CommitInterval = 25);

// Copies the heading lines of a dump (schema line, table headings, index, grant and view lines)
// through `edit`, which may change a line; rows, which end at their table's end-of-table marker as
// ris::RecordBoundaries finds it, are copied byte for byte. Block-wise, so memory stays bounded.
// Raises file errors.
enum class DumpLine { Schema, CreateTable, Insert, Columns, EndTable, Statement };
using HeadingEdit = std::function<void(DumpLine kind, std::string& line)>;
void CopyDumpEditingHeadings(std::string_view source, std::string_view destination, const HeadingEdit& edit);

// The table names of a dump's statements renamed: source[i] -> destination[i] for the positions
// both lists have (blank source names skipped; case ignored). A name is matched as a whole word,
// and also at the end of the index name of an index statement ("u" + table). Rows, column names
// and the schema line are not touched.
void RenameDumpTables(std::string_view source, std::string_view destination, const std::vector<std::string>& from,
                      const std::vector<std::string>& to);

// Unloads tables of a schema, with views, indexes and grants, into a dump file (RISUnload).
using RISUnloadTables =
    std::function<void(std::string_view FileName, std::string_view Schema, const std::vector<std::string>& TABLES)>;

// Copies the tables SourceTableName of SourceSchema, with their rows, into DestSchema (blank: the
// source schema) under the names DestTableName (by position; names without a partner keep their
// name). RisLoadType and LOGFileName as for RISLoad. Errors carry the source "CRIS::RISTableCopy".
void RISTableCopy(const RISTools& tools, const RISUnloadTables& unload, std::string_view SourceSchema,
                  const std::vector<std::string>& SourceTableName, std::string_view DestSchema,
                  const std::vector<std::string>& DestTableName, int32_t RisLoadType = 0,
                  std::string_view LOGFileName = {});

}  // namespace qm::riswrite
