// The ADO catalogue: table and column lists of a server schema from the connection's schema rowsets.
#include <functional>

#include "database/DB_BASE.h"
#include "database/RISRead.h"
#include "platform/ado/Recordset.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Like.h"
#include "platform/runtime/Text.h"

namespace qm::risread {

namespace {

// The names in `field` of a schema rowset, in lower case, in delivered order; Null names skipped.
std::vector<std::string> SchemaNames(ado::Connection& conn, int32_t kind, int32_t rowset,
                                     const std::vector<ado::Variant>& restrictions, const char* field,
                                     bool skipRisTables) {
  // A read or a write may have left a login switch on the connection.
  if (kind == 2) conn.Execute("REVERT", nullptr, ado::adOptionUnspecified);
  std::vector<std::string> names;
  // Declared outside the try so that the handler can close it too.
  RecordsetPtr rs;
  try {
    rs = conn.OpenSchema(rowset, restrictions);
    // MoveFirst raises on an empty rowset, which stands at BOF and EOF at once.
    if (!rs->Bof() && !rs->Eof()) {
      rs->MoveFirst();
      for (; !rs->Eof(); rs->MoveNext()) {
        ado::Variant v = rs->Value(std::string_view(field));
        if (v.IsNull()) continue;
        std::string name = v.ToText();
        // Each "#" matches one digit, so "RI01_T02" is left out. The test sees the name as
        // delivered, before it is put in lower case.
        if (skipRisTables && Like(name, "RI##_T##")) continue;
        names.push_back(LCase(name));
      }
    }
  } catch (...) {
    // ResetRecordset swallows its own errors, so the caller gets the error of the reading.
    ResetRecordset(rs, false);
    throw;
  }
  ResetRecordset(rs, false);
  return names;
}

// The schema restriction: the schema as passed, or none when it is blank.
ado::Variant SchemaRestriction(const std::string& Schema) {
  // An Empty variant leaves its restriction position unfiltered. A schema that is not blank goes
  // in untrimmed.
  return TrimSpaces(Schema).empty() ? ado::Variant() : ado::Variant(Schema);
}

// Keeps a list of names as one text, joined by NUL characters. The entry is written only after
// read() has returned, so a read that raises leaves the cache as it was.
std::vector<std::string> CachedOrRead(TextCache& cache, const std::string& key, bool refresh,
                                      const std::function<std::vector<std::string>()>& read) {
  if (!refresh) {
    auto it = cache.find(key);
    if (it != cache.end()) {
      // An empty text is a remembered answer without names and is not asked for again.
      if (it->second.empty()) return {};
      // The length is given because a view of the bare literal would stop before the NUL and be
      // empty.
      std::vector<std::string> names = SplitTexts(it->second, std::string_view("\0", 1));
      // A text that starts with a blank name does not count as an answer and leads to a new read.
      if (!names.empty() && !TrimSpaces(names[0]).empty()) return names;
    }
  }
  std::vector<std::string> names = read();
  cache[key] = JoinTexts(names, std::string_view("\0", 1));
  return names;
}

ado::Connection& OpenConnection(ado::Connection* conn) {
  if (!conn || conn->State() != ado::adStateOpen)
    throw Error(ado::kErrObjectClosed, std::string(ado::kProviderSource),
                "Operation is not allowed when the object is closed.");
  return *conn;
}

}  // namespace

std::vector<std::string> ADOCatalog::ADOGetTables(ado::Connection* conn, int32_t kind, const std::string& Schema,
                                                  bool Refresh) {
  try {
    // The connection is checked inside the lambda, so a cached list is returned even when conn is
    // null or closed.
    return CachedOrRead(AdoTableCache_, "k_" + Schema, Refresh, [&] {
      return SchemaNames(OpenConnection(conn), kind, ado::adSchemaTables,
                         {ado::Variant(), SchemaRestriction(Schema), ado::Variant(), ado::Variant("TABLE")},
                         "TABLE_NAME", true);
    });
  } catch (...) {
    throw CurrentError().Rethrown("CRIS::ADOGetTables");
  }
}

std::vector<std::string> ADOCatalog::ADOGetCols(ado::Connection* conn, int32_t kind, const std::string& Schema,
                                                const std::string& Table, bool Refresh) {
  try {
    // Columns are kept per schema and table: table T1 of schema S is found under "k_S|T1".
    return CachedOrRead(AdoColumnCache_, "k_" + Schema + "|" + Table, Refresh, [&] {
      return SchemaNames(OpenConnection(conn), kind, ado::adSchemaColumns,
                         {ado::Variant(), SchemaRestriction(Schema), ado::Variant(Table)}, "COLUMN_NAME", false);
    });
  } catch (...) {
    throw CurrentError().Rethrown("CRIS::ADOGetCols");
  }
}

}  // namespace qm::risread
