#pragma once
#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// The tables of a PDS project schema ("pd_" + project number) as the stand-ins create them, with
// RIS column types (char(n), smallint, integer, double), and a prepared insert for any of them.
namespace qm::pdsproject {

struct TableDef {
  std::string_view name;
  std::string_view columns;  // "a integer, b char(10), ..." in column order
};

// The sixteen tables, 101 to 151, in number order.
const std::vector<TableDef>& ProjectTables();
const TableDef& Table(std::string_view name);  // throws std::out_of_range for an unknown name
// "create table NAME (COLUMNS)"
std::string CreateStatement(const TableDef& table);
// The column names of a table, in order.
std::vector<std::string> ColumnNames(const TableDef& table);

// A cell: NULL, a whole number, a double or a UTF-8 text.
using Cell = std::variant<std::nullptr_t, int64_t, double, std::string_view>;

// One prepared "insert into TABLE (all columns) values (?, ...)" on an open schema database.
// Raises std::runtime_error with SQLite's message on failure.
class RowInserter {
 public:
  RowInserter(sqlite3* db, const TableDef& table);
  ~RowInserter();
  RowInserter(const RowInserter&) = delete;
  RowInserter& operator=(const RowInserter&) = delete;

  size_t Columns() const { return columns_; }
  // Binds the cells in column order (exactly Columns() of them) and inserts the row.
  void Insert(std::initializer_list<Cell> cells);
  void Insert(const std::vector<Cell>& cells);

 private:
  void Bind(int index, const Cell& cell);
  void Step();
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
  size_t columns_ = 0;
};

}  // namespace qm::pdsproject
