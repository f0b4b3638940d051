/*
 * Keeps the project tables as text, one column list per table, and derives both the create and the
 * insert statement from that text, so the two agree on column order and count. Table looks a
 * definition up, CreateStatement pastes its columns into SQL, and ColumnNames splits the same
 * columns for RowInserter. A RowInserter prepares its statement once, then takes each row through
 * a count check, one Bind per cell and a Step that also readies the statement for the next row. It
 * keeps the bare database handle, so the database has to stay open as long as the inserter lives.
 */
#include "standins/pds/project/PdsTables.h"

#include <stdexcept>

namespace qm::pdsproject {

// Built at the first call and kept until the program ends, so references into it stay valid. The
// column text has a fixed form that ColumnNames relies on: name, one blank, type, and ", " between
// columns. A type with ", " inside its brackets would be split into two columns.
const std::vector<TableDef>& ProjectTables() {
  static const std::vector<TableDef> tables{
      {"pdtable_101",
       "project_no char(20), project_name char(40), project_description char(60), "
       "units_of_measure smallint"},
      {"pdtable_102",
       "type_of_rdb_data smallint, network_address char(26), path_name char(80), "
       "rdb_file_spec char(20), lock_owner char(10), lock_date integer, lock_status smallint"},
      {"pdtable_111", "discipline_indx_no smallint, discipline_name char(20)"},
      {"pdtable_112",
       "discipline_indx_no smallint, area_index_no smallint, area_name char(20), "
       "area_description char(40), interference_mode smallint, area_lock_owner char(10), "
       "area_lock_status smallint, area_lock_date integer, volume_low_x double, "
       "volume_low_y double, volume_low_z double, volume_high_x double, volume_high_y double, "
       "volume_high_z double"},
      {"pdtable_113",
       "discipline_indx_no smallint, area_index_no smallint, model_index_no integer, "
       "model_no char(20), model_description char(40), partition_no smallint, "
       "model_type smallint, model_status smallint, model_file_spec char(14), "
       "network_address char(26), path_name char(80)"},
      {"pdtable_116", "sub_project_ndx_no smallint, sub_project_no char(20), sub_project_name char(40)"},
      {"pdtable_117", "sub_project_ndx_no smallint, area_index_no smallint"},
      {"pdtable_119", "model_index_no integer, site_id char(40)"},
      {"pdtable_121", "drawing_no char(20), drawing_title char(60), drawing_type smallint"},
      {"pdtable_131", "discipline_indx_no smallint, area_index_no smallint, completion_date integer"},
      {"pdtable_132",
       "unique_clash_id integer, if_approval_status smallint, recent_clash_type smallint, "
       "comp_a_unique_id integer, comp_b_unique_id integer, model_index_no_a integer, "
       "model_index_no_b integer, discipline_index_a smallint, discipline_index_b smallint, "
       "action_discipline smallint, area_index_no smallint, area_index_no_b smallint, "
       "recent_review_date integer"},
      {"pdtable_133",
       "system_unique_no integer, unique_clash_id integer, unique_sequence_no smallint, "
       "comp_a_range_x_lo integer, comp_a_range_y_lo integer, comp_a_range_z_lo integer, "
       "comp_a_range_x_hi integer, comp_a_range_y_hi integer, comp_a_range_z_hi integer, "
       "comp_b_range_x_lo integer, comp_b_range_y_lo integer, comp_b_range_z_lo integer, "
       "comp_b_range_x_hi integer, comp_b_range_y_hi integer, comp_b_range_z_hi integer"},
      {"pdtable_134",
       "unique_comp_id integer, comp_table_number smallint, comp_row_number integer, "
       "model_index_no integer, primary_descript char(80), secondary_descript char(80)"},
      {"pdtable_135",
       "system_unique_no integer, unique_clash_id integer, review_date integer, "
       "review_user_no smallint, responsib_user_no smallint, action smallint, "
       "review_comment char(100), approval_method smallint"},
      {"pdtable_136", "system_unique_no integer, unique_clash_id integer, envelope_file_spec char(14)"},
      {"pdtable_151",
       "review_no char(20), review_title char(40), review_type smallint, "
       "control_file_spec char(14), control_path_name char(240), control_node char(26), "
       "tag_file_spec char(14), tag_path_name char(240), tag_node char(26)"},
  };
  return tables;
}

// Compares names exactly, case included, and returns a reference into the static list rather than
// a copy.
const TableDef& Table(std::string_view name) {
  for (const TableDef& t : ProjectTables())
    if (t.name == name) return t;
  throw std::out_of_range("no PDS table " + std::string(name));
}

std::string CreateStatement(const TableDef& table) {
  return "create table " + std::string(table.name) + " (" + std::string(table.columns) + ")";
}

// For "discipline_indx_no smallint, discipline_name char(20)" the first round cuts at the comma,
// keeps "discipline_indx_no" up to the blank and goes on behind ", "; the second finds no comma
// and takes the rest, giving "discipline_name". An empty column text gives no names.
std::vector<std::string> ColumnNames(const TableDef& table) {
  std::vector<std::string> names;
  std::string_view rest = table.columns;
  while (!rest.empty()) {
    size_t comma = rest.find(", ");
    std::string_view def = rest.substr(0, comma);
    names.emplace_back(def.substr(0, def.find(' ')));
    // The last column needs its own case: npos + 2 wraps round to 1, and the loop would go on
    // inside the text it has just read.
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 2);
  }
  return names;
}

// For pdtable_111 this builds "insert into pdtable_111 (discipline_indx_no, discipline_name)
// values (?, ?)". Names cannot be bound as parameters, so they stand in the SQL itself.
RowInserter::RowInserter(sqlite3* db, const TableDef& table) : db_(db) {
  std::vector<std::string> names = ColumnNames(table);
  columns_ = names.size();
  std::string sql = "insert into " + std::string(table.name) + " (";
  std::string marks;
  for (size_t i = 0; i < names.size(); ++i) {
    sql += (i ? ", " : "") + names[i];
    marks += i ? ", ?" : "?";
  }
  sql += ") values (" + marks + ")";
  // A failed prepare leaves the statement null, so nothing is lost although the destructor does
  // not run when a constructor throws.
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt_, nullptr) != SQLITE_OK)
    throw std::runtime_error(std::string(table.name) + ": " + sqlite3_errmsg(db_));
}

RowInserter::~RowInserter() { sqlite3_finalize(stmt_); }

// Parameter numbers start at 1, as SQLite counts them.
void RowInserter::Bind(int index, const Cell& cell) {
  int rc = SQLITE_OK;
  if (std::holds_alternative<std::nullptr_t>(cell)) rc = sqlite3_bind_null(stmt_, index);
  else if (const int64_t* i = std::get_if<int64_t>(&cell)) rc = sqlite3_bind_int64(stmt_, index, *i);
  else if (const double* d = std::get_if<double>(&cell)) rc = sqlite3_bind_double(stmt_, index, *d);
  else {
    std::string_view s = std::get<std::string_view>(cell);
    // The length is passed because a view need not end in a zero byte, and SQLITE_TRANSIENT makes
    // SQLite copy the text, so the caller's buffer may go once this returns.
    rc = sqlite3_bind_text(stmt_, index, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
  }
  if (rc != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db_));
}

void RowInserter::Step() {
  int rc = sqlite3_step(stmt_);
  // Reset comes before the check so that a failed row also leaves the statement ready: SQLite
  // refuses to bind to a statement that has been stepped and not reset.
  sqlite3_reset(stmt_);
  if (rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db_));
}

void RowInserter::Insert(std::initializer_list<Cell> cells) {
  // Reset keeps old bindings, so a short row would silently take its last cells from the row
  // before. The check runs before the first Bind; a row for pdtable_111 needs exactly 2 cells.
  if (cells.size() != columns_) throw std::invalid_argument("wrong number of cells");
  int i = 0;
  for (const Cell& c : cells) Bind(++i, c);
  Step();
}

// The same path for rows whose cells are gathered at run time. If a Bind throws half-way, the
// cells already bound do no harm, since the next full row overwrites each of them.
void RowInserter::Insert(const std::vector<Cell>& cells) {
  if (cells.size() != columns_) throw std::invalid_argument("wrong number of cells");
  int i = 0;
  for (const Cell& c : cells) Bind(++i, c);
  Step();
}

}  // namespace qm::pdsproject
