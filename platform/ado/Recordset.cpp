/*
 * Opens, edits and closes recordsets that work in one of two modes. When ks_ is set, reads and
 * updates go to the keyset cursor; otherwise all rows lie in one flat cell array in d_, and view
 * lists the visible row numbers in order. SetValue or AddNew starts an edit that changes the cells
 * in place and keeps the original values. Update then writes the edit to the base table if a
 * connection is open, or just accepts it in memory, while CancelUpdate takes it back. There is a
 * single edit state, so one row at most is being edited at a time.
 */
#include "platform/ado/Recordset.h"

#include <algorithm>
#include <utility>

#include "platform/ado/Connection.h"
#include "platform/ado/Filter.h"
#include "platform/ado/JetSql.h"
#include "platform/ado/Keyset.h"
#include "platform/ado/RecordsetInternal.h"
#include "platform/ado/Session.h"
#include "platform/runtime/Text.h"

namespace qm::ado {

using detail::NoCurrent;

// A Field holds only the recordset pointer and a column index, so the recordset must outlive it,
// and Value follows the current row as it moves.
const std::string& Field::Name() const { return rs_->d_->cols[index_].name; }
DataType Field::Type() const { return rs_->d_->cols[index_].type; }
int32_t Field::DefinedSize() const { return rs_->d_->cols[index_].size; }
Variant Field::Value() const { return rs_->Cell(index_); }

void Field::SetValue(const Variant& v) {
  auto& d = *rs_->d_;
  if (rs_->ks_) {
    rs_->RequireOpen();
    if (d.lockType == adLockReadOnly)
      Raise(kErrNotSupported,
            "Current Recordset does not support updating. This may be a limitation of the provider, or of the selected "
            "locktype.");
    rs_->ks_->SetValue(index_, v);
    return;
  }
  rs_->RequireRow();
  if (d.lockType == adLockReadOnly)
    Raise(kErrNotSupported,
          "Current Recordset does not support updating. This may be a limitation of the provider, or of the selected "
          "locktype.");
  // The position counts visible rows; view turns it into the row number in cells, which stays the
  // same under filters and sorts.
  size_t row = d.view[static_cast<size_t>(d.pos)];
  if (!d.editing) {
    d.editing = true;
    d.adding = false;
    d.editRow = row;
    // With 3 columns, row 2 copies cells 6 to 8. CancelUpdate restores from this copy and Update
    // uses it to find the row in the table, so it must be taken before the first change.
    d.original.assign(d.cells.begin() + static_cast<std::ptrdiff_t>(row * d.ncols()),
                      d.cells.begin() + static_cast<std::ptrdiff_t>((row + 1) * d.ncols()));
    d.changed.assign(d.ncols(), 0);
  }
  Variant val = v;
  DataType t = d.cols[index_].type;
  // Values are converted to the column's type: a number for a date column becomes a date, and a
  // number for a text column becomes its text. Text given for a date column is kept as text.
  if (!v.IsNull() && !v.IsEmpty()) {
    if (t == adDate && v.GetKind() != Variant::Kind::Text) val = Variant::Date(v.ToDouble());
    else if (t == adBoolean) val = Variant(v.ToBool());
    else if ((t == adVarWChar || t == adLongVarWChar) && v.GetKind() != Variant::Kind::Text) val = Variant(v.ToText());
  }
  if (v.IsEmpty()) val = Variant::Null();
  d.At(row, index_) = val;
  // Update writes only the columns marked here.
  d.changed[index_] = 1;
}

Recordset::Recordset() : d_(std::make_unique<Impl>()) {}
// Defined here because the header only declares Impl and KeysetCursor, and unique_ptr needs the
// complete types to delete them.
Recordset::~Recordset() = default;

void Recordset::RequireOpen() const {
  if (!open_) Raise(kErrObjectClosed, "Operation is not allowed when the object is closed.");
}

void Recordset::RequireRow() const {
  RequireOpen();
  if (ks_) {
    if (!ks_->HasRow()) NoCurrent();
    return;
  }
  // Covers BOF (-1) and EOF (view.size()), and an empty view too, where position 0 is already out
  // of range.
  if (d_->pos < 0 || d_->pos >= static_cast<int64_t>(d_->view.size())) NoCurrent();
}

Variant Recordset::Cell(size_t col) const {
  RequireRow();
  if (ks_) return ks_->Value(col);
  if (col >= d_->ncols())
    Raise(kErrNotFoundInCollection,
          "Item cannot be found in the collection corresponding to the requested name or ordinal.");
  // Cells are stored row by row: with view {4, 2}, position 1, 3 columns and col 2, this reads
  // cell 2 * 3 + 2 = 8.
  return d_->cells[d_->view[static_cast<size_t>(d_->pos)] * d_->ncols() + col];
}

size_t Recordset::ColumnIndex(std::string_view name) const {
  RequireOpen();
  // Case is ignored, and with duplicate names the first column wins.
  for (size_t i = 0; i < d_->cols.size(); ++i)
    if (EqualsNoCase(d_->cols[i].name, name)) return i;
  Raise(kErrNotFoundInCollection,
        "Item cannot be found in the collection corresponding to the requested name or ordinal.");
}

Variant Recordset::Value(std::string_view name) const { return Cell(ColumnIndex(name)); }
size_t Recordset::FieldCount() const {
  RequireOpen();
  return d_->ncols();
}
Field Recordset::Fields(size_t index) {
  RequireOpen();
  if (index >= d_->ncols())
    Raise(kErrNotFoundInCollection,
          "Item cannot be found in the collection corresponding to the requested name or ordinal.");
  return Field(this, index);
}
Field Recordset::Fields(std::string_view name) { return Field(this, ColumnIndex(name)); }

void Recordset::Attach(detail::Rows&& rows, std::string source, std::shared_ptr<detail::Session> session,
                       std::shared_ptr<Connection> connection, int32_t lockType) {
  // A new Impl also discards the edit state and view of the previous rows. Filter and sort texts
  // live outside it, which is why Open clears them before calling here.
  d_ = std::make_unique<Impl>();
  d_->session = std::move(session);
  d_->source = std::move(source);
  d_->lockType = lockType;
  d_->cols = std::move(rows.columns);
  d_->cells = std::move(rows.cells);
  d_->deleted.assign(rows.count, 0);
  connection_ = std::move(connection);
  cursorLocation_ = adUseClient;
  open_ = true;
  Rebuild(false);
}

void Recordset::AppendField(std::string_view name, DataType type, int32_t definedSize, int32_t) {
  if (open_) Raise(kErrObjectOpen, "Operation is not allowed when the object is open.");
  if (name.empty())
    Raise(kErrArguments,
          "Arguments are of the wrong type, are out of acceptable range, or are in conflict with one another.");
  for (auto& c : appended_)
    if (EqualsNoCase(c.name, name))
      Raise(kErrArguments, "Field '" + std::string(name) + "' already exists in the collection.");
  detail::ColumnMeta c;
  c.name = std::string(name);
  c.type = type;
  // A negative size, like zero, is stored as 0.
  c.size = definedSize > 0 ? definedSize : 0;
  appended_.push_back(std::move(c));
}

void Recordset::Open(std::string_view source, const std::shared_ptr<Connection>& connection, int32_t cursorType,
                     int32_t lockType, int32_t) {
  if (open_) Raise(kErrObjectOpen, "Operation is not allowed when the object is open.");
  // The order of cases matters: a fabricated recordset has no connection and would fail the check
  // below. Next a keyset cursor is tried, and the static read comes last.
  if (!connection && source.empty() && !appended_.empty()) {
    detail::Rows rows;
    // Copied, not moved, so the same fields can be opened again after Close.
    rows.columns = appended_;
    filter_.clear();
    sort_.clear();
    Attach(std::move(rows), "", nullptr, nullptr, lockType == adLockReadOnly ? adLockReadOnly : adLockBatchOptimistic);
    return;
  }
  if (!connection || connection->State() != adStateOpen)
    Raise(3709,
          "The connection cannot be used to perform this operation. It is either closed or invalid in this context.");
  auto session = connection->Session();
  connection->WillExecute(source, cursorType, lockType);
  if (cursorLocation_ == adUseServer && cursorType == adOpenKeyset) {
    // A null result is no error; the source is then read statically below.
    if (auto ks = detail::KeysetCursor::Open(session, source)) {
      d_ = std::make_unique<Impl>();
      d_->session = session;
      d_->source = std::string(source);
      d_->lockType = lockType;
      // In keyset mode only the columns, source, lock type and session are filled in. cells and
      // view stay empty, so code must test ks_ before it uses them.
      d_->cols = ks->Columns();
      ks_ = std::move(ks);
      connection_ = connection;
      filter_.clear();
      sort_.clear();
      open_ = true;
      Notify(Change::Reset);
      return;
    }
  }
  detail::Rows rows;
  int64_t n = 0;
  if (!session->Execute(source, &n, &rows)) return;  // a statement without rows leaves it closed
  std::string keepFilter = filter_, keepSort = sort_;
  filter_.clear();
  sort_.clear();
  Attach(std::move(rows), std::string(source), session, connection, lockType);
  (void)keepFilter;
  (void)keepSort;
  Notify(Change::Reset);
}

void Recordset::Close() {
  RequireOpen();
  // Cleared before the listeners are told, so they see a closed recordset. d_ gets an empty Impl
  // rather than null, since other methods use it without a check.
  open_ = false;
  connection_.reset();
  d_ = std::make_unique<Impl>();
  ks_.reset();
  filter_.clear();
  sort_.clear();
  Notify(Change::Reset);
}

void Recordset::SetActiveConnection(std::shared_ptr<Connection> c) {
  connection_ = std::move(c);
  // Without an open connection the old session pointer stays in d_, so Update and Delete test the
  // connection as well as the session.
  if (connection_ && connection_->State() == adStateOpen) d_->session = connection_->Session();
}

bool Recordset::Supports(int32_t) const { return open_ && d_->lockType != adLockReadOnly; }

void Recordset::AddNew() {
  RequireOpen();
  if (ks_) Raise(kErrNotSupported, "Current Recordset does not support adding rows.");
  if (d_->lockType == adLockReadOnly)
    Raise(kErrNotSupported,
          "Current Recordset does not support updating. This may be a limitation of the provider, or of the selected "
          "locktype.");
  // A pending edit is written first because the new row takes over the single edit state. If that
  // write raises, no row is added.
  if (d_->editing) Update();
  auto& d = *d_;
  // Taken before the resize: with 4 rows of 3 columns the new row is number 4, and cells grows
  // from 12 to 15.
  size_t row = d.nrows();
  d.cells.resize(d.cells.size() + d.ncols(), Variant::Null());
  d.deleted.push_back(0);
  // The new row goes to the end of the view whatever the filter or sort says.
  d.view.push_back(row);
  d.pos = static_cast<int64_t>(d.view.size()) - 1;
  d.editing = true;
  d.adding = true;
  d.editRow = row;
  d.original.assign(d.ncols(), Variant::Null());
  d.changed.assign(d.ncols(), 0);
  d.DropScratch();
}

void Recordset::CancelUpdate() {
  RequireOpen();
  if (ks_) return ks_->CancelUpdate();
  auto& d = *d_;
  if (!d.editing) return;
  if (d.adding) {
    // The cells stay in place and are only marked, because removing them would shift the numbers
    // of later rows that view refers to.
    d.deleted[d.editRow] = 1;
    d.view.erase(std::remove(d.view.begin(), d.view.end(), d.editRow), d.view.end());
    d.pos = d.view.empty() ? 0 : static_cast<int64_t>(d.view.size()) - 1;
  } else {
    for (size_t c = 0; c < d.ncols(); ++c) d.At(d.editRow, c) = d.original[c];
  }
  d.editing = false;
}

namespace {

// The one base table of a recordset's columns; empty when the columns do not all come from one.
std::string BaseTable(const std::vector<detail::ColumnMeta>& cols) {
  std::string t;
  for (auto& c : cols) {
    // Columns without a base table do not count against the others, but if no column has one the
    // result is empty as well.
    if (c.baseTable.empty()) continue;
    if (t.empty()) t = c.baseTable;
    else if (!EqualsNoCase(t, c.baseTable)) return {};
  }
  return t;
}

// "WHERE rowid = (the first row whose base columns hold the original values)".
std::string LocateRow(const std::vector<detail::ColumnMeta>& cols, const std::string& table,
                      std::vector<size_t>& binds) {
  std::string w = " WHERE rowid = (SELECT rowid FROM " + jet::QuoteIdent(table) + " WHERE ";
  bool first = true;
  for (size_t c = 0; c < cols.size(); ++c) {
    if (cols[c].baseColumn.empty()) continue;
    // IS instead of =, since = never matches NULL. For columns id and name this gives "id" IS ?
    // AND "name" IS ?, and binds gets their column numbers in the same order as the placeholders.
    w += (first ? "" : " AND ") + jet::QuoteIdent(cols[c].baseColumn) + " IS ?";
    first = false;
    binds.push_back(c);
  }
  // LIMIT 1 keeps the statement to a single row when several hold the same values.
  return w + " LIMIT 1)";
}

}  // namespace

void Recordset::Update() {
  RequireOpen();
  if (ks_) {
    if (!ks_->Editing()) return;
    ks_->UpdateCurrent();
    Notify(Change::Row, ks_->CurrentKey());
    return;
  }
  auto& d = *d_;
  if (!d.editing) return;
  // Without an open connection the whole block is skipped, and the edit is simply accepted in
  // memory.
  bool connected = connection_ && connection_->State() == adStateOpen && d.session;
  if (connected) {
    std::string table = BaseTable(d.cols);
    if (table.empty())
      Raise(kErrNotSupported, "Current Recordset does not support updating: its rows do not come from one table.");
    sqlite3* db = d.session->db;
    if (d.adding) {
      std::string names, marks;
      std::vector<size_t> set;
      for (size_t c = 0; c < d.ncols(); ++c) {
        if (!d.changed[c]) continue;
        // Raises before anything is written and with editing still set, so the caller can still
        // cancel the edit.
        if (d.cols[c].baseColumn.empty()) Raise(kErrNotSupported, "Field '" + d.cols[c].name + "' cannot be updated.");
        names += (set.empty() ? "" : ", ") + jet::QuoteIdent(d.cols[c].baseColumn);
        marks += set.empty() ? "?" : ", ?";
        set.push_back(c);
      }
      // SQLite does not accept an empty column list, so a row with no field set is inserted with
      // DEFAULT VALUES.
      std::string sql = set.empty()
                            ? "INSERT INTO " + jet::QuoteIdent(table) + " DEFAULT VALUES"
                            : "INSERT INTO " + jet::QuoteIdent(table) + " (" + names + ") VALUES (" + marks + ")";
      detail::Stmt st(db, sql);
      for (size_t k = 0; k < set.size(); ++k) st.Bind(static_cast<int>(k) + 1, d.At(d.editRow, set[k]));
      st.Step();
      // Read the row back: defaults and the AutoNumber value.
      int64_t rowid = sqlite3_last_insert_rowid(db);
      // Columns without a base column are selected as NULL to hold their place, so that r.cells[c]
      // below lines up with column c.
      std::string sel = "SELECT ";
      for (size_t c = 0; c < d.ncols(); ++c)
        sel += (c ? ", " : "") +
               (d.cols[c].baseColumn.empty() ? std::string("NULL") : jet::QuoteIdent(d.cols[c].baseColumn));
      detail::Stmt back(db, sel + " FROM " + jet::QuoteIdent(table) + " WHERE rowid = " + std::to_string(rowid));
      detail::Rows r;
      d.session->ReadAll(back.get(), r);
      if (r.count == 1)
        for (size_t c = 0; c < d.ncols(); ++c)
          if (!d.cols[c].baseColumn.empty()) d.At(d.editRow, c) = r.cells[c];
    } else {
      std::string sets;
      std::vector<size_t> set;
      for (size_t c = 0; c < d.ncols(); ++c) {
        if (!d.changed[c]) continue;
        if (d.cols[c].baseColumn.empty()) Raise(kErrNotSupported, "Field '" + d.cols[c].name + "' cannot be updated.");
        sets += (set.empty() ? "" : ", ") + jet::QuoteIdent(d.cols[c].baseColumn) + " = ?";
        set.push_back(c);
      }
      if (!set.empty()) {
        std::vector<size_t> where;
        // The SET placeholders come before those of WHERE, and the binds follow that order: 2
        // changed fields and 3 base columns use 1 to 2, then 3 to 5.
        std::string sql = "UPDATE " + jet::QuoteIdent(table) + " SET " + sets + LocateRow(d.cols, table, where);
        detail::Stmt st(db, sql);
        int k = 1;
        for (size_t c : set) st.Bind(k++, d.At(d.editRow, c));
        // The original values, as the cells already hold the new ones and would not match the row
        // in the table.
        for (size_t c : where) st.Bind(k++, d.original[c]);
        st.Step();
        // No row still holds the original values, for example because another writer changed it.
        // The edit stays pending after the raise.
        if (sqlite3_changes(db) == 0)
          Raise(-2147217864,
                "Row cannot be located for updating. Some values may have been changed since it was last read.");
      }
    }
  }
  d.editing = false;
  d.adding = false;
  d.DropScratch();
}

void Recordset::Delete() {
  RequireRow();
  if (ks_) Raise(kErrNotSupported, "Current Recordset does not support deleting rows.");
  auto& d = *d_;
  if (d.lockType == adLockReadOnly)
    Raise(kErrNotSupported,
          "Current Recordset does not support updating. This may be a limitation of the provider, or of the selected "
          "locktype.");
  size_t row = d.view[static_cast<size_t>(d.pos)];
  // A row still being added is not in the table yet, so it is dropped from memory without a
  // DELETE.
  if (d.editing && d.adding && d.editRow == row) {
    CancelUpdate();
    return;
  }
  d.editing = false;
  if (connection_ && connection_->State() == adStateOpen && d.session) {
    std::string table = BaseTable(d.cols);
    if (table.empty())
      Raise(kErrNotSupported, "Current Recordset does not support updating: its rows do not come from one table.");
    std::vector<size_t> where;
    detail::Stmt st(d.session->db, "DELETE FROM " + jet::QuoteIdent(table) + LocateRow(d.cols, table, where));
    int k = 1;
    for (size_t c : where) st.Bind(k++, d.At(row, c));
    st.Step();
  }
  // Set only after the DELETE has run, so a raise there leaves the row visible. The cells stay,
  // and the other rows keep their numbers.
  d.deleted[row] = 1;
  // pos stays as it is and so names the next row: view {0, 1, 2} at position 1 becomes {0, 2}, now
  // at row 2. After deleting the last row it stands at EOF.
  d.view.erase(d.view.begin() + d.pos);
  d.DropScratch();
}
bool Recordset::EditPending() const { return open_ && (ks_ ? ks_->Editing() : d_->editing); }

int Recordset::AddListener(Listener l) {
  // Ids count up and are not reused, so a late RemoveListener cannot hit a newer listener.
  listeners_.emplace_back(nextListener_, std::move(l));
  return nextListener_++;
}

void Recordset::RemoveListener(int id) {
  std::erase_if(listeners_, [id](const auto& e) { return e.first == id; });
}

void Recordset::Notify(Change c, Bookmark b) {
  if (listeners_.empty()) return;
  // Listeners added or removed during the loop take effect from the next notification; one removed
  // by another is still called this time.
  auto copy = listeners_;  // a listener may remove itself
  for (auto& [id, l] : copy) l(c, b);
}

}  // namespace qm::ado
