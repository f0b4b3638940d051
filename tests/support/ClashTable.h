/*
 * Builds the database in two steps: the ado catalog creates the file, table and index, then SQLite
 * opens the same file directly and fills it with a single INSERT. Each value is computed from the
 * row number, so the same row count gives the same data. A failure in the SQLite step is thrown as
 * std::runtime_error.
 */
#pragma once
// A generated grid table "clashes" with the columns of the working table, for tests and benchmarks
// that need many rows: texts of every kind of column, a date on every third row, coordinates.
#include <sqlite3.h>

#include <stdexcept>
#include <string>

#include "platform/ado/Catalog.h"
#include "platform/ado/Connection.h"

namespace qm::test {

// The INSERT below names no columns, so its SELECT must yield 27 values in exactly this order.
inline constexpr const char* kClashColumns =
    "clash_id LONG, type TEXT(255), status TEXT(255), action TEXT(255), review_comment TEXT(255), "
    "recent_review_date DATETIME, discipline_structure TEXT(255), model_structure TEXT(255), "
    "site_id_structure TEXT(255), site_id_a TEXT(255), discipline_a TEXT(255), area_a TEXT(255), model_a TEXT(255), "
    "model_status_a TEXT(255), comp_a TEXT(255), action_area_a TEXT(255), site_id_b TEXT(255), "
    "discipline_b TEXT(255), area_b TEXT(255), model_b TEXT(255), model_status_b TEXT(255), comp_b TEXT(255), "
    "action_area_b TEXT(255), action_discipline TEXT(255), easting DOUBLE, northing DOUBLE, elevation DOUBLE";

// Creates the database `file` (a host path) holding `rows` clashes numbered from 1.
inline void WriteGeneratedClashTable(const std::string& file, int rows) {
  {
    // The block closes the connection and destroys the catalog before SQLite opens the file.
    ado::Catalog cat;
    cat.Create("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + file + ";");
    cat.ActiveConnection()->Execute(std::string("CREATE TABLE clashes (") + kClashColumns + ")");
    cat.ActiveConnection()->Execute("CREATE INDEX clash_id ON clashes (clash_id)");
    cat.ActiveConnection()->Close();
  }
  sqlite3* db = nullptr;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) throw std::runtime_error("cannot open " + file);
  // Used for side A and, with the next text for side B, for the combined column, so these agree.
  // Row 6 gives "Structural - Piping".
  const std::string d =
      "CASE i % 4 WHEN 0 THEN 'Piping' WHEN 1 THEN 'Equipment' WHEN 2 THEN 'Structural' ELSE 'Electrical' END";
  const std::string e = "CASE i % 3 WHEN 0 THEN 'Piping' WHEN 1 THEN 'Equipment' ELSE 'Structural' END";
  // Row 15, for example, is Approved with the comment "Checked 15", date 45000.015 and coordinates
  // 7.5, 3.75 and 115.
  std::string sql =
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(rows) +
      ") INSERT INTO clashes SELECT i, 'Hard', CASE WHEN i % 5 = 0 THEN 'Approved' ELSE 'Unapproved' END, "
      "CASE WHEN i % 5 = 0 THEN 'A' ELSE NULL END, CASE WHEN i % 5 = 0 THEN 'Checked ' || i ELSE NULL END, "
      "CASE WHEN i % 3 = 0 THEN 45000 + i / 1000.0 ELSE NULL END, " +
      d + " || ' - ' || " + e + ", 'M' || (i % 40) || ' - M' || (i % 37), 'S1 - S2', 'S1', " + d +
      ", 'A' || (i % 12), 'M' || (i % 40), 'A', "
      "'PIPE-' || i || ' line ' || (i % 97), 'AA' || (i % 12), 'S2', " +
      e +
      ", 'A' || (i % 9), 'M' || (i % 37), 'A', "
      "'COMP-' || (i * 7 % 1000), 'AB' || (i % 9), NULL, i * 0.5, i * 0.25, 100 + i % 50 FROM n";
  char* err = nullptr;
  // One transaction: sqlite3_exec stops at the first error, so COMMIT is not reached and closing
  // the database rolls back.
  int rc = sqlite3_exec(db, ("BEGIN; " + sql + "; COMMIT;").c_str(), nullptr, nullptr, &err);
  // Copied before the buffer is freed; the throw waits until the database is closed.
  std::string msg = err ? err : "";
  sqlite3_free(err);
  sqlite3_close(db);
  if (rc != SQLITE_OK) throw std::runtime_error("generating clashes: " + msg);
}

}  // namespace qm::test
