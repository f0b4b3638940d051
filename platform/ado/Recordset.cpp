#include "platform/ado/Recordset.h"

#include <algorithm>
#include <utility>

#include "platform/ado/Connection.h"
#include "platform/ado/Filter.h"
#include "platform/ado/JetSql.h"
#include "platform/ado/Keyset.h"
#include "platform/ado/Session.h"
#include "platform/runtime/Text.h"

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

namespace {
[[noreturn]] void NoCurrent() {
  Raise(kErrNoCurrentRecord,
        "Either BOF or EOF is True, or the current record has been deleted. Requested operation requires a current "
        "record.");
}
}  // namespace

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
  size_t row = d.view[static_cast<size_t>(d.pos)];
  if (!d.editing) {
    d.editing = true;
    d.adding = false;
    d.editRow = row;
    d.original.assign(d.cells.begin() + static_cast<std::ptrdiff_t>(row * d.ncols()),
                      d.cells.begin() + static_cast<std::ptrdiff_t>((row + 1) * d.ncols()));
    d.changed.assign(d.ncols(), 0);
  }
  Variant val = v;
  DataType t = d.cols[index_].type;
  if (!v.IsNull() && !v.IsEmpty()) {
    if (t == adDate && v.GetKind() != Variant::Kind::Text) val = Variant::Date(v.ToDouble());
    else if (t == adBoolean) val = Variant(v.ToBool());
    else if ((t == adVarWChar || t == adLongVarWChar) && v.GetKind() != Variant::Kind::Text) val = Variant(v.ToText());
  }
  if (v.IsEmpty()) val = Variant::Null();
  d.At(row, index_) = val;
  d.changed[index_] = 1;
}

Recordset::Recordset() : d_(std::make_unique<Impl>()) {}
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
  if (d_->pos < 0 || d_->pos >= static_cast<int64_t>(d_->view.size())) NoCurrent();
}

Variant Recordset::Cell(size_t col) const {
  RequireRow();
  if (ks_) return ks_->Value(col);
  if (col >= d_->ncols())
    Raise(kErrNotFoundInCollection,
          "Item cannot be found in the collection corresponding to the requested name or ordinal.");
  return d_->cells[d_->view[static_cast<size_t>(d_->pos)] * d_->ncols() + col];
}

size_t Recordset::ColumnIndex(std::string_view name) const {
  RequireOpen();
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
  c.size = definedSize > 0 ? definedSize : 0;
  appended_.push_back(std::move(c));
}

void Recordset::Open(std::string_view source, const std::shared_ptr<Connection>& connection, int32_t cursorType,
                     int32_t lockType, int32_t) {
  if (open_) Raise(kErrObjectOpen, "Operation is not allowed when the object is open.");
  if (!connection && source.empty() && !appended_.empty()) {
    detail::Rows rows;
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
  if (cursorLocation_ == adUseServer && cursorType == adOpenKeyset) {
    if (auto ks = detail::KeysetCursor::Open(session, source)) {
      d_ = std::make_unique<Impl>();
      d_->session = session;
      d_->source = std::string(source);
      d_->lockType = lockType;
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
  if (connection_ && connection_->State() == adStateOpen) d_->session = connection_->Session();
}

int64_t Recordset::RecordCount() const {
  RequireOpen();
  if (ks_) return ks_->Count();
  return static_cast<int64_t>(d_->view.size());
}
bool Recordset::Bof() const {
  RequireOpen();
  if (ks_) return ks_->Pos() < 0 || ks_->Count() == 0;
  return d_->pos < 0 || d_->view.empty();
}
bool Recordset::Eof() const {
  RequireOpen();
  if (ks_) return ks_->Pos() >= ks_->Count() || ks_->Count() == 0;
  return d_->pos >= static_cast<int64_t>(d_->view.size()) || d_->view.empty();
}

// The current record as an index into the rows (static: into the view).
namespace {
int64_t& PosOf(detail::KeysetCursor* ks, int64_t& staticPos, int64_t& keysetPos) {
  if (!ks) return staticPos;
  keysetPos = ks->Pos();
  return keysetPos;
}
}  // namespace

void Recordset::MoveFirst() {
  RequireOpen();
  if (ks_) ks_->SetPos(0);
  else d_->pos = 0;
  Notify(Change::Position);
}
void Recordset::MoveLast() {
  RequireOpen();
  int64_t n = RecordCount();
  if (ks_) ks_->SetPos(n ? n - 1 : 0);
  else d_->pos = n ? n - 1 : 0;
  Notify(Change::Position);
}
void Recordset::MoveNext() {
  RequireOpen();
  if (Eof()) NoCurrent();
  Move(1);
}
void Recordset::MovePrevious() {
  RequireOpen();
  if (Bof()) NoCurrent();
  Move(-1);
}
void Recordset::Move(int64_t n) {
  RequireOpen();
  int64_t keysetPos = 0;
  int64_t p = std::clamp<int64_t>(PosOf(ks_.get(), d_->pos, keysetPos) + n, -1, RecordCount());
  if (ks_) ks_->SetPos(p);
  else d_->pos = p;
  Notify(Change::Position);
}
int64_t Recordset::AbsolutePosition() const {
  RequireOpen();
  if (Bof()) return -1;
  if (Eof()) return -2;
  return (ks_ ? ks_->Pos() : d_->pos) + 1;
}

std::string Recordset::GetString(int64_t numRows, std::string_view colDelim, std::string_view rowDelim,
                                 std::string_view nullExpr) {
  RequireOpen();
  if (Eof()) NoCurrent();
  std::string out;
  size_t n = d_->ncols();
  if (ks_) {
    for (int64_t k = 0; (numRows < 0 || k < numRows) && !Eof(); ++k, ks_->SetPos(ks_->Pos() + 1)) {
      for (size_t c = 0; c < n; ++c) {
        if (c) out += colDelim;
        Variant v = ks_->Value(c);
        if (v.IsNull()) out += nullExpr;
        else out += v.ToText();
      }
      out += rowDelim;
    }
    Notify(Change::Position);
    return out;
  }
  for (int64_t k = 0; (numRows < 0 || k < numRows) && d_->pos < static_cast<int64_t>(d_->view.size()); ++k, ++d_->pos) {
    size_t row = d_->view[static_cast<size_t>(d_->pos)];
    for (size_t c = 0; c < n; ++c) {
      if (c) out += colDelim;
      const Variant& v = d_->cells[row * n + c];
      if (v.IsNull()) out += nullExpr;
      else out += v.ToText();
    }
    out += rowDelim;
  }
  return out;
}

// Rows (indexes) that meet the filter `criteria` in the sort `order`, evaluated by SQLite over a
// copy of the rows; the copy is made on first use and dropped when rows change.
std::vector<size_t> Recordset::Matching(std::string_view criteria, std::string_view order) {
  auto& d = *d_;
  if (!d.scratch) {
    sqlite3_open_v2(":memory:", &d.scratch, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    detail::RegisterFunctions(d.scratch);
    detail::RegisterFilterLike(d.scratch);
    std::string create = "CREATE TABLE r (", ins = "INSERT INTO r (rowid";
    for (size_t c = 0; c < d.ncols(); ++c) {
      bool text = d.cols[c].type == adVarWChar || d.cols[c].type == adLongVarWChar;
      create += (c ? ", " : "") + jet::QuoteIdent(d.cols[c].name) + (text ? " TEXT COLLATE NOCASE" : "");
      ins += ", " + jet::QuoteIdent(d.cols[c].name);
    }
    ins += ") VALUES (?";
    for (size_t c = 0; c < d.ncols(); ++c) ins += ", ?";
    detail::Session tmp;
    tmp.db = d.scratch;
    struct Release {
      detail::Session& s;
      ~Release() { s.db = nullptr; }
    } rel{tmp};
    tmp.Exec(create + ")");
    tmp.Exec("BEGIN");
    detail::Stmt st(d.scratch, ins + ")");
    for (size_t r = 0; r < d.nrows(); ++r) {
      if (d.deleted[r]) continue;
      sqlite3_reset(st.get());
      sqlite3_bind_int64(st.get(), 1, static_cast<int64_t>(r) + 1);
      for (size_t c = 0; c < d.ncols(); ++c) st.Bind(static_cast<int>(c) + 2, d.At(r, c));
      st.Step();
    }
    tmp.Exec("COMMIT");
  }
  std::vector<ParsedFilter::FieldInfo> fields;
  std::vector<std::string> columns;
  for (auto& c : d.cols) {
    fields.push_back({c.name, c.type});
    columns.push_back(jet::QuoteIdent(c.name));
  }
  ParsedFilter filter = ParsedFilter::Parse(criteria, fields);
  std::vector<SortKey> keys = ParseSort(order, fields);
  std::vector<Variant> binds;
  std::string sql = "SELECT rowid FROM r";
  if (!filter.Empty()) sql += " WHERE " + filter.Sql(binds, columns);
  sql += " ORDER BY ";
  for (auto& k : keys) sql += columns[k.field] + (k.desc ? " DESC, " : ", ");
  sql += "rowid";
  detail::Stmt st(d.scratch, sql);
  for (size_t i = 0; i < binds.size(); ++i) st.Bind(static_cast<int>(i) + 1, binds[i]);
  std::vector<size_t> out;
  while (st.Step()) out.push_back(static_cast<size_t>(sqlite3_column_int64(st.get(), 0) - 1));
  return out;
}

void Recordset::Rebuild(bool keepPosition) {
  auto& d = *d_;
  size_t current = SIZE_MAX;
  if (keepPosition && d.pos >= 0 && d.pos < static_cast<int64_t>(d.view.size()))
    current = d.view[static_cast<size_t>(d.pos)];
  d.view.clear();
  if (filter_.empty() && sort_.empty()) {
    for (size_t r = 0; r < d.nrows(); ++r)
      if (!d.deleted[r]) d.view.push_back(r);
  } else {
    d.view = Matching(filter_, sort_);
  }
  d.pos = 0;
  if (current != SIZE_MAX) {
    auto it = std::find(d.view.begin(), d.view.end(), current);
    if (it != d.view.end()) d.pos = it - d.view.begin();
  }
}

void Recordset::SetFilter(std::string_view criteria) {
  RequireOpen();
  if (ks_) {
    ks_->SetFilter(ParsedFilter::Parse(criteria, ks_->Fields()));
    filter_ = std::string(criteria);
    ks_->SetPos(0);
    Notify(Change::Reset);
    return;
  }
  ReplaceAndRebuild(filter_, criteria, false);
}

std::string Recordset::FilterSql() const {
  RequireOpen();
  std::vector<ParsedFilter::FieldInfo> fields;
  for (auto& c : d_->cols) fields.push_back({c.name, c.type});
  return ParsedFilter::Parse(filter_, fields).JetSql();
}

void Recordset::SetSort(std::string_view sort) {
  RequireOpen();
  if (ks_) {
    int64_t key = ks_->HasRow() ? ks_->At(ks_->Pos())->key : 0;
    ks_->SetSort(ParseSort(sort, ks_->Fields()));
    sort_ = std::string(sort);
    int64_t p = key ? ks_->PositionOf(key) : -1;
    ks_->SetPos(p >= 0 ? p : 0);
    Notify(Change::Reset);
    return;
  }
  ReplaceAndRebuild(sort_, sort, true);
}

// A filter or sort that fails to apply leaves the old one in force; the listeners hear of it either way.
void Recordset::ReplaceAndRebuild(std::string& setting, std::string_view value, bool keepPosition) {
  struct Told {
    Recordset& r;
    ~Told() { r.Notify(Change::Reset); }
  } told{*this};
  std::string old = std::exchange(setting, std::string(value));
  try {
    Rebuild(keepPosition);
  } catch (...) {
    setting = std::move(old);
    Rebuild(keepPosition);
    throw;
  }
}

void Recordset::Find(std::string_view criteria, int64_t skip, int32_t direction, Bookmark start) {
  RequireOpen();
  struct Told {
    Recordset& r;
    ~Told() { r.Notify(Change::Position); }
  } told{*this};
  if (ks_) {
    ParsedFilter f = ParsedFilter::Parse(criteria, ks_->Fields());
    int64_t p = ks_->Pos();
    if (start > 0) {
      p = ks_->PositionOf(start);
      if (p < 0)
        Raise(kErrArguments,
              "Arguments are of the wrong type, are out of acceptable range, or are in conflict with one another.");
    }
    int step = direction == adSearchBackward ? -1 : 1;
    p += step * skip;
    int64_t hit = p < 0 || p >= ks_->Count() ? -1 : ks_->Next(f, p, step);
    ks_->SetPos(hit >= 0 ? hit : (step < 0 ? -1 : ks_->Count()));
    return;
  }
  auto match = Matching(criteria, "");
  std::vector<char> hit(d_->nrows(), 0);
  for (size_t r : match) hit[r] = 1;
  int64_t p = d_->pos;
  if (start > 0) SetBookmark(start), p = d_->pos;
  p += direction == adSearchBackward ? -skip : skip;
  int64_t n = static_cast<int64_t>(d_->view.size());
  for (; p >= 0 && p < n; p += direction == adSearchBackward ? -1 : 1) {
    if (hit[d_->view[static_cast<size_t>(p)]]) {
      d_->pos = p;
      return;
    }
  }
  d_->pos = direction == adSearchBackward ? -1 : n;
}

Recordset::Bookmark Recordset::GetBookmark() const {
  RequireRow();
  if (ks_) return ks_->At(ks_->Pos())->key;
  return static_cast<Bookmark>(d_->view[static_cast<size_t>(d_->pos)]) + 1;
}

void Recordset::SetBookmark(Bookmark b) {
  RequireOpen();
  if (ks_) {
    int64_t p = ks_->PositionOf(b);
    if (p < 0)
      Raise(kErrArguments,
            "Arguments are of the wrong type, are out of acceptable range, or are in conflict with one another.");
    ks_->SetPos(p);
    Notify(Change::Position);
    return;
  }
  auto it = std::find(d_->view.begin(), d_->view.end(), static_cast<size_t>(b - 1));
  if (b < 1 || it == d_->view.end())
    Raise(kErrArguments,
          "Arguments are of the wrong type, are out of acceptable range, or are in conflict with one another.");
  d_->pos = it - d_->view.begin();
  Notify(Change::Position);
}

void Recordset::Requery() {
  RequireOpen();
  if (!connection_ || connection_->State() != adStateOpen)
    Raise(3709,
          "The connection cannot be used to perform this operation. It is either closed or invalid in this context.");
  struct Told {
    Recordset& r;
    ~Told() { r.Notify(Change::Reset); }
  } told{*this};
  if (ks_) {
    ks_->Requery();
    ks_->SetPos(0);
    return;
  }
  detail::Rows rows;
  auto session = connection_->Session();
  session->Execute(d_->source, nullptr, &rows);
  int32_t lock = d_->lockType;
  std::string src = d_->source;
  std::string f = filter_, s = sort_;
  filter_.clear();
  sort_.clear();
  Attach(std::move(rows), src, session, connection_, lock);
  filter_ = f;
  sort_ = s;
  Rebuild(false);
}

bool Recordset::Supports(int32_t) const { return open_ && d_->lockType != adLockReadOnly; }

void Recordset::AddNew() {
  RequireOpen();
  if (ks_) Raise(kErrNotSupported, "Current Recordset does not support adding rows.");
  if (d_->lockType == adLockReadOnly)
    Raise(kErrNotSupported,
          "Current Recordset does not support updating. This may be a limitation of the provider, or of the selected "
          "locktype.");
  if (d_->editing) Update();
  auto& d = *d_;
  size_t row = d.nrows();
  d.cells.resize(d.cells.size() + d.ncols(), Variant::Null());
  d.deleted.push_back(0);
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
    w += (first ? "" : " AND ") + jet::QuoteIdent(cols[c].baseColumn) + " IS ?";
    first = false;
    binds.push_back(c);
  }
  return w + " LIMIT 1)";
}

}  // namespace

void Recordset::Update() {
  RequireOpen();
  if (ks_) {
    if (!ks_->Editing()) return;
    ks_->UpdateCurrent();
    Notify(Change::Row, ks_->HasRow() ? ks_->At(ks_->Pos())->key : 0);
    return;
  }
  auto& d = *d_;
  if (!d.editing) return;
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
        if (d.cols[c].baseColumn.empty()) Raise(kErrNotSupported, "Field '" + d.cols[c].name + "' cannot be updated.");
        names += (set.empty() ? "" : ", ") + jet::QuoteIdent(d.cols[c].baseColumn);
        marks += set.empty() ? "?" : ", ?";
        set.push_back(c);
      }
      std::string sql = set.empty()
                            ? "INSERT INTO " + jet::QuoteIdent(table) + " DEFAULT VALUES"
                            : "INSERT INTO " + jet::QuoteIdent(table) + " (" + names + ") VALUES (" + marks + ")";
      detail::Stmt st(db, sql);
      for (size_t k = 0; k < set.size(); ++k) st.Bind(static_cast<int>(k) + 1, d.At(d.editRow, set[k]));
      st.Step();
      // Read the row back: defaults and the AutoNumber value.
      int64_t rowid = sqlite3_last_insert_rowid(db);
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
        std::string sql = "UPDATE " + jet::QuoteIdent(table) + " SET " + sets + LocateRow(d.cols, table, where);
        detail::Stmt st(db, sql);
        int k = 1;
        for (size_t c : set) st.Bind(k++, d.At(d.editRow, c));
        for (size_t c : where) st.Bind(k++, d.original[c]);
        st.Step();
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
  d.deleted[row] = 1;
  d.view.erase(d.view.begin() + d.pos);
  d.DropScratch();
}

int64_t Recordset::CacheSize() const { return ks_ ? ks_->CacheSize() : 1; }
void Recordset::SetCacheSize(int64_t rows) {
  if (ks_) ks_->SetCacheSize(rows);
}
size_t Recordset::CachedRows() const { return ks_ ? ks_->CachedRows() : d_->view.size(); }

void Recordset::SetAbsolutePosition(int64_t position) {
  RequireOpen();
  if (position < 1 || position > RecordCount())
    Raise(kErrArguments,
          "Arguments are of the wrong type, are out of acceptable range, or are in conflict with one another.");
  if (ks_) ks_->SetPos(position - 1);
  else d_->pos = position - 1;
  Notify(Change::Position);
}

Variant Recordset::ValueAt(int64_t position, size_t index) {
  RequireOpen();
  if (index >= d_->ncols())
    Raise(kErrNotFoundInCollection,
          "Item cannot be found in the collection corresponding to the requested name or ordinal.");
  if (ks_) {
    if (position - 1 == ks_->Pos() && ks_->Editing()) return ks_->Value(index);
    const auto* r = ks_->At(position - 1);
    if (!r) NoCurrent();
    return r->cells[index];
  }
  if (position < 1 || position > static_cast<int64_t>(d_->view.size())) NoCurrent();
  return d_->cells[d_->view[static_cast<size_t>(position - 1)] * d_->ncols() + index];
}

Recordset::Bookmark Recordset::BookmarkAt(int64_t position) {
  RequireOpen();
  if (ks_) {
    const auto* r = ks_->At(position - 1);
    if (!r) NoCurrent();
    return r->key;
  }
  if (position < 1 || position > static_cast<int64_t>(d_->view.size())) NoCurrent();
  return static_cast<Bookmark>(d_->view[static_cast<size_t>(position - 1)]) + 1;
}

int64_t Recordset::PositionOf(Bookmark b) {
  RequireOpen();
  if (ks_) return ks_->PositionOf(b) + 1;
  auto it = std::find(d_->view.begin(), d_->view.end(), static_cast<size_t>(b - 1));
  return it == d_->view.end() ? 0 : (it - d_->view.begin()) + 1;
}

bool Recordset::EditPending() const { return open_ && (ks_ ? ks_->Editing() : d_->editing); }

int Recordset::AddListener(Listener l) {
  listeners_.emplace_back(nextListener_, std::move(l));
  return nextListener_++;
}

void Recordset::RemoveListener(int id) {
  std::erase_if(listeners_, [id](const auto& e) { return e.first == id; });
}

void Recordset::Notify(Change c, Bookmark b) {
  if (listeners_.empty()) return;
  auto copy = listeners_;  // a listener may remove itself
  for (auto& [id, l] : copy) l(c, b);
}

}  // namespace qm::ado
