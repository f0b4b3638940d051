#pragma once
// What the parts of Recordset (values and updates, moves and views) share.
#include <sqlite3.h>

#include <string>
#include <vector>

#include "platform/ado/Recordset.h"
#include "platform/ado/Session.h"

namespace qm::ado {

struct Recordset::Impl {
  std::shared_ptr<detail::Session> session;
  std::string source;
  int32_t lockType = adLockReadOnly;
  std::vector<detail::ColumnMeta> cols;
  std::vector<Variant> cells;  // row-major
  std::vector<char> deleted;
  std::vector<size_t> view;  // visible rows in order
  int64_t pos = 0;           // index into view; -1 BOF, view.size() EOF
  // editing
  bool editing = false;
  bool adding = false;
  size_t editRow = 0;
  std::vector<Variant> original;
  std::vector<char> changed;
  // filter/sort engine
  sqlite3* scratch = nullptr;

  ~Impl() { DropScratch(); }
  void DropScratch() {
    if (scratch) sqlite3_close_v2(scratch);
    scratch = nullptr;
  }
  size_t ncols() const { return cols.size(); }
  size_t nrows() const { return ncols() ? cells.size() / ncols() : 0; }
  Variant& At(size_t row, size_t col) { return cells[row * ncols() + col]; }
};

namespace detail {

[[noreturn]] inline void NoCurrent() {
  Raise(kErrNoCurrentRecord,
        "Either BOF or EOF is True, or the current record has been deleted. Requested operation requires a current "
        "record.");
}

}  // namespace detail
}  // namespace qm::ado
