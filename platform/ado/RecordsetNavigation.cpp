/*
 * Moves, filters, sorts and searches a recordset whose rows come in one of two forms. When ks_ is
 * set, the keyset cursor holds the position, order and filter, and the methods forward to it.
 * Otherwise the rows lie in d_->cells, d_->view lists the row indexes to show in display order,
 * and d_->pos is an index into that view. In both forms positions count from 0, with -1 before the
 * first row and the row count after the last. Static filters and sorts go through Rebuild, which
 * has Matching run them as SQL and replaces the view, while the rows stay where they are.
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

int64_t Recordset::RecordCount() const {
  RequireOpen();
  if (ks_) return ks_->Count();
  return static_cast<int64_t>(d_->view.size());
}
// An empty set is at both ends whatever its position, so Bof and Eof are then both true, even
// after MoveFirst has set position 0.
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
// The result refers to staticPos itself or to the caller's keysetPos, which only holds a copy of
// the cursor's position. Writing through it would therefore not move a keyset; use SetPos for
// that.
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
  // With no rows n - 1 would be -1, so 0 is stored instead, the same position MoveFirst gives.
  if (ks_) ks_->SetPos(n ? n - 1 : 0);
  else d_->pos = n ? n - 1 : 0;
  Notify(Change::Position);
}
void Recordset::MoveNext() {
  RequireOpen();
  // Stepping on from the end is an error, but stepping onto it is not: from the last of 5 rows,
  // position 4, Move(1) gives 5 and Eof becomes true.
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
  // The clamp keeps the position between "before the first" and "after the last". With 5 rows and
  // position 3, Move(10) ends at 5 and Move(-10) at -1; neither raises.
  int64_t p = std::clamp<int64_t>(PosOf(ks_.get(), d_->pos, keysetPos) + n, -1, RecordCount());
  if (ks_) ks_->SetPos(p);
  else d_->pos = p;
  Notify(Change::Position);
}
int64_t Recordset::AbsolutePosition() const {
  RequireOpen();
  if (Bof()) return -1;
  if (Eof()) return -2;
  // Callers count from 1, so the internal position 2 is reported as 3.
  return (ks_ ? ks_->Pos() : d_->pos) + 1;
}

// Writes rows from the current one on and leaves the cursor after the last row written, so a
// further call continues there. From position 0 of 5 rows, numRows 2 writes rows 0 and 1 and ends
// at position 2. A negative numRows means all remaining rows. The row delimiter also follows the
// last row.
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
      // Cells lie row after row in one array: with 3 columns, column 1 of row 4 is cell 4 * 3 + 1
      // = 13.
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
      // NOCASE on the text columns makes both the filter's comparisons and the sort ignore ASCII
      // case, unless the SQL names another collation.
      create += (c ? ", " : "") + jet::QuoteIdent(d.cols[c].name) + (text ? " TEXT COLLATE NOCASE" : "");
      ins += ", " + jet::QuoteIdent(d.cols[c].name);
    }
    ins += ") VALUES (?";
    for (size_t c = 0; c < d.ncols(); ++c) ins += ", ?";
    detail::Session tmp;
    tmp.db = d.scratch;
    // tmp only borrows the scratch handle to run Exec. rel is declared after tmp and so destroyed
    // before it, also on an exception, which clears db before the Session's own destructor sees
    // it.
    struct Release {
      detail::Session& s;
      ~Release() { s.db = nullptr; }
    } rel{tmp};
    tmp.Exec(create + ")");
    // One transaction around all inserts; otherwise SQLite would commit each row by itself.
    tmp.Exec("BEGIN");
    detail::Stmt st(d.scratch, ins + ")");
    for (size_t r = 0; r < d.nrows(); ++r) {
      // Deleted rows are not copied, so no filter or search can return them.
      if (d.deleted[r]) continue;
      // SQLite refuses new bindings on a statement that has been stepped and not reset.
      sqlite3_reset(st.get());
      // The rowid carries the row index plus 1, and the result loop subtracts it again: row 0 is
      // stored as 1 and comes back as 0. Parameter 1 is taken by the rowid, hence column c binds
      // to parameter c + 2.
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
  // The closing rowid keeps rows with equal sort keys in their stored order, and makes the clause
  // valid when there are no keys at all.
  sql += "rowid";
  detail::Stmt st(d.scratch, sql);
  // The filter's values travel as parameters, bound in the order in which they stand in binds.
  for (size_t i = 0; i < binds.size(); ++i) st.Bind(static_cast<int>(i) + 1, binds[i]);
  std::vector<size_t> out;
  while (st.Step()) out.push_back(static_cast<size_t>(sqlite3_column_int64(st.get(), 0) - 1));
  return out;
}

// Recomputes the static view from filter_ and sort_. With keepPosition the cursor follows its row
// rather than its number: at position 2 of view {4, 1, 7} it is on row 7, and if the new view is
// {1, 7} it lands on position 1. If that row is gone, or nothing was current, it goes to the first
// position.
void Recordset::Rebuild(bool keepPosition) {
  auto& d = *d_;
  size_t current = SIZE_MAX;
  if (keepPosition && d.pos >= 0 && d.pos < static_cast<int64_t>(d.view.size()))
    current = d.view[static_cast<size_t>(d.pos)];
  d.view.clear();
  // Without a filter or sort the view is simply the undeleted rows in stored order, and no scratch
  // copy is needed.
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
    // The criteria are parsed before anything is stored, so text that fails to parse leaves both
    // the cursor's filter and filter_ as they were.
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
    // The key has to be read before the sort changes, because the position then means another row.
    // A key of 0 stands for no current row, and a row that cannot be found again sends the cursor
    // to the first position.
    int64_t key = ks_->CurrentKey();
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
  // The destructor reports on return and on a throw alike. As told is declared outside the try, it
  // runs after the catch block has restored the old setting, so listeners see the final state.
  struct Told {
    Recordset& r;
    ~Told() { r.Notify(Change::Reset); }
  } told{*this};
  // setting refers to filter_ or sort_, which Rebuild reads itself, so the new value must be
  // stored first.
  std::string old = std::exchange(setting, std::string(value));
  try {
    Rebuild(keepPosition);
  } catch (...) {
    setting = std::move(old);
    // The failed Rebuild had already cleared the view, so restoring the text alone would leave no
    // rows.
    Rebuild(keepPosition);
    throw;
  }
}

// The search starts at the current row, or at bookmark start when it is positive, moved by skip in
// the search direction; with skip 0 the starting row itself can match. Without a hit the cursor
// ends past the last row, or before the first when searching backward. From position 4 of 10 rows,
// a forward search with skip 1 tries 5 to 9 and then rests at 10.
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
  // Matching looks at all undeleted rows in stored order, ignoring the current filter and sort.
  // Walking the view with the hit flags, which are indexed by row, restores both.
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
  if (ks_) {
    const int64_t key = ks_->CurrentKey();
    if (!key) NoCurrent();
    return key;
  }
  // A static bookmark is the row index plus 1, so 0 is never one. It does not depend on the view:
  // row 4 has bookmark 5 under any sort or filter.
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
  // A row hidden by the filter is not in the view, so its bookmark is refused too and the cursor
  // stays put.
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
  // The statement runs before the recordset is touched, so if it fails the old rows remain.
  session->Execute(d_->source, nullptr, &rows);
  int32_t lock = d_->lockType;
  // The source, filter and sort are copied out before Attach takes the new rows. Attach runs with
  // both settings empty, and Rebuild then applies them to those rows.
  std::string src = d_->source;
  std::string f = filter_, s = sort_;
  filter_.clear();
  sort_.clear();
  Attach(std::move(rows), src, session, connection_, lock);
  filter_ = f;
  sort_ = s;
  Rebuild(false);
}

int64_t Recordset::CacheSize() const { return ks_ ? ks_->CacheSize() : 1; }
void Recordset::SetCacheSize(int64_t rows) {
  if (ks_) ks_->SetCacheSize(rows);
}
// Static rows are all in memory, so the whole view counts as cached; the cache size is fixed at 1
// and setting it has no effect.
size_t Recordset::CachedRows() const { return ks_ ? ks_->CachedRows() : d_->view.size(); }

void Recordset::SetAbsolutePosition(int64_t position) {
  RequireOpen();
  // Valid positions run from 1 to the row count, so an empty set refuses every value.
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
    // The current row of a keyset under edit is read through Value, as GetString does, not from
    // the row that At returns.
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

// Gives a position counted from 1, or 0 for a static row not in the view. Unlike SetBookmark it
// neither raises nor moves the cursor.
int64_t Recordset::PositionOf(Bookmark b) {
  RequireOpen();
  if (ks_) return ks_->PositionOf(b) + 1;
  auto it = std::find(d_->view.begin(), d_->view.end(), static_cast<size_t>(b - 1));
  return it == d_->view.end() ? 0 : (it - d_->view.begin()) + 1;
}

std::vector<Recordset::Bookmark> Recordset::Bookmarks() {
  RequireOpen();
  if (ks_) return ks_->Keys();
  std::vector<Bookmark> out;
  out.reserve(d_->view.size());
  for (size_t r : d_->view) out.push_back(static_cast<Bookmark>(r) + 1);
  return out;
}

// Pairs each visible row's bookmark with its value in one column, in view order, without moving
// the cursor.
std::vector<std::pair<Recordset::Bookmark, Variant>> Recordset::FieldValues(size_t index) {
  RequireOpen();
  if (index >= d_->ncols())
    Raise(kErrNotFoundInCollection,
          "Item cannot be found in the collection corresponding to the requested name or ordinal.");
  if (ks_) return ks_->ColumnValues(index);
  std::vector<std::pair<Bookmark, Variant>> out;
  out.reserve(d_->view.size());
  for (size_t r : d_->view) out.emplace_back(static_cast<Bookmark>(r) + 1, d_->At(r, index));
  return out;
}

}  // namespace qm::ado
