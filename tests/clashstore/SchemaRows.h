#pragma once
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <string>

#include "platform/fs/Site.h"
#include "platform/runtime/Text.h"

namespace qm::test {

// The rows of a query on a RIS schema of the test's site, keyed by the first column's value; each
// row is the other columns as "<SQLite type code>:<text>|", so that NULL ("5:"), the empty text
// ("3:") and trailing blanks stay apart.
inline std::multimap<int64_t, std::string> SchemaRows(const std::string& schema, const std::string& sql) {
  sqlite3* db = nullptr;
  const auto file = site::Root() / "ris" / "schemas" / (LCase(schema) + ".db");
  EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sql;
  std::multimap<int64_t, std::string> rows;
  while (st && sqlite3_step(st) == SQLITE_ROW) {
    std::string r;
    for (int i = 1; i < sqlite3_column_count(st); ++i) {
      const unsigned char* t = sqlite3_column_text(st, i);
      r += std::to_string(sqlite3_column_type(st, i)) + ":" + (t ? reinterpret_cast<const char*>(t) : "") + "|";
    }
    rows.emplace(sqlite3_column_int64(st, 0), r);
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return rows;
}

}  // namespace qm::test
