/*
 * Scans a RIS dump block by block for the phrases that introduce schemas and tables, and returns
 * the names that follow them. Both listings work by plain text search within a block, without
 * splitting rows into records, and share the helpers that find a schema keyword and cut out the
 * name after a phrase. Names come back as UTF-8, with repeats kept and empty ones dropped, and a
 * failure is rethrown under the name of the listing that met it.
 */
#include <cerrno>

#include "core/FileOperations.h"
#include "database/RISWrite.h"
#include "platform/fs/FsError.h"
#include "platform/fs/Path.h"
#include "platform/ris/DumpBlocks.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Pump.h"
#include "platform/runtime/Text.h"

namespace qm::riswrite {

namespace {

constexpr std::string_view kCreateSchema = "create schema ";
constexpr std::string_view kDefaultSchema = "default schema ";
constexpr std::string_view kCreateTable = "create table ";

// The name that starts at `from`: up to the nearer of the next blank and the next line break of
// the block's kind, else to the end of the block; trimmed of blanks.
std::string NameAt(std::string_view block, size_t from, std::string_view lineBreak) {
  // npos is the largest size_t, so std::min picks whichever stop was found and gives npos only
  // when both are missing. In "create schema pd_12 x" the search from 14 stops at 19 and yields
  // "pd_12".
  size_t end = std::min(block.find(' ', from), block.find(lineBreak, from));
  std::string_view name = block.substr(from, end == std::string::npos ? std::string::npos : end - from);
  return Cp1252ToUtf8(TrimSpaces(name));
}

// The next schema keyword from `pos`: "create schema " first, "default schema " only when no
// "create schema " is left in the block.
size_t NextSchemaKeyword(std::string_view block, size_t pos, size_t& length) {
  size_t at = block.find(kCreateSchema, pos);
  length = kCreateSchema.size();
  if (at == std::string::npos) {
    at = block.find(kDefaultSchema, pos);
    length = kDefaultSchema.size();
  }
  return at;
}

// The fallback matters while the reader reports no break: an empty search string would match at
// once and cut the name to nothing.
std::string_view BreakKind(const ris::DumpBlockReader& r) { return r.Break().empty() ? "\n" : r.Break(); }

}  // namespace

std::vector<std::string> RISDumpGetSchemas(std::string_view FileName) {
  try {
    if (!IsFileExists(FileName, kExistsFile)) throw OwnError("", "RIS dump file: '%0%' not found", {FileName});
    std::vector<std::string> schemas;
    ris::DumpBlockReader reader(fs::ToHostPath(FileName));
    std::string_view block;
    while (reader.Next(block)) {
      size_t pos = 0, length = 0;
      for (size_t at; (at = NextSchemaKeyword(block, pos, length)) != std::string::npos; pos = at + length) {
        std::string name = NameAt(block, at + length, BreakKind(reader));
        if (!name.empty()) schemas.push_back(std::move(name));
      }
      Pump();
    }
    return schemas;
  } catch (...) {
    throw CurrentError().Rethrown("CRIS::RISDumpGetSchemas");
  }
}

std::vector<std::string> RISDumpGetTables(std::string_view FileName) {
  try {
    if (!IsFileExists(FileName, kExistsFile)) throw OwnError("", "RIS dump file '%0%' not found", {FileName});
    std::vector<std::string> tables;
    std::string schema;
    bool haveSchema = false;
    ris::DumpBlockReader reader(fs::ToHostPath(FileName));
    std::string_view block;
    while (reader.Next(block)) {
      // Only the first block is searched for a schema, and its name is put before every table of
      // the file. A dump that yields no block skips this and gives an empty list.
      if (!haveSchema) {
        size_t length = 0;
        size_t at = NextSchemaKeyword(block, 0, length);
        if (at == std::string::npos) throw OwnError("", "Schema name not found in dump file: '%0%'", {FileName});
        schema = NameAt(block, at + length, BreakKind(reader));
        haveSchema = true;
      }
      for (size_t at = block.find(kCreateTable); at != std::string::npos;
           at = block.find(kCreateTable, at + kCreateTable.size())) {
        std::string table = NameAt(block, at + kCreateTable.size(), BreakKind(reader));
        if (!table.empty()) tables.push_back(schema + "|" + table);
        Pump();
      }
    }
    return tables;
  } catch (...) {
    throw CurrentError().Rethrown("CRIS::RISDumpGetTables");
  }
}

}  // namespace qm::riswrite
