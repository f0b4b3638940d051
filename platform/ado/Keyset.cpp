/*
 * Serves a single-table query as a scrollable, updatable set without holding all of its rows. Open
 * rewrites the source so that the rowid leads each row, and Tail adds the current filter and sort
 * to that source for the reads that follow. At fetches rows in blocks, while Keys and PositionOf
 * translate between positions and rowids. Public reads go through Fresh first, which drops the
 * cached blocks, keys and count once the connection's change counter has moved. Edits gather in
 * SetValue under the row's key and reach the base table through UpdateCurrent and Update.
 */
#include "platform/ado/Keyset.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "platform/ado/JetSql.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Number.h"
#include "platform/runtime/Text.h"

namespace qm::ado::detail {

namespace {

[[noreturn]] void NoCurrent() {
  Raise(kErrNoCurrentRecord,
        "Either BOF or EOF is True, or the current record has been deleted. Requested operation requires a current "
        "record.");
}

[[noreturn]] void WrongValue() {
  Raise(-2147217887,
        "Multiple-step OLE DB operation generated errors. Check each OLE DB status value, if available. No work was "
        "done.");
}

// Plain text search: the first argument must already be in upper case, and a match inside a
// literal counts too. In Open that merely turns a query away that could have been keyed.
bool Contains(const std::string& upper, std::string_view what) { return upper.find(what) != std::string::npos; }

// SQLite numbers its parameters from 1, so the values must stand in the order of the markers in
// the SQL text.
void BindAll(Stmt& st, const std::vector<Variant>& binds) {
  for (size_t i = 0; i < binds.size(); ++i) st.Bind(static_cast<int>(i) + 1, binds[i]);
}

}  // namespace

std::unique_ptr<KeysetCursor> KeysetCursor::Open(std::shared_ptr<Session> session, std::string_view source) {
  if (!session || session->server || session->kind != Kind::Jet) return nullptr;
  jet::Plan plan = jet::Translate(source);
  if (plan.kind != jet::Plan::Kind::Query || !plan.externalFile.empty()) return nullptr;
  // A trailing semicolon would end the statement early once the source is wrapped in parentheses
  // as a subquery.
  std::string sql = plan.sql;
  while (!sql.empty() && (sql.back() == ';' || sql.back() == ' ')) sql.pop_back();
  std::string upper = UCase(sql);
  if (upper.rfind("SELECT ", 0) != 0 || Contains(upper, "DISTINCT") || Contains(upper, " GROUP BY ") ||
      Contains(upper, " UNION ") || Contains(upper, " JOIN ") || Contains(upper, "QM_KEY"))
    return nullptr;
  std::unique_ptr<KeysetCursor> k(new KeysetCursor);
  k->session_ = std::move(session);
  // The 7 characters dropped are "SELECT ", checked above: SELECT a FROM t becomes SELECT rowid AS
  // qm_key, a FROM t. A source that already mentions qm_key was refused, so the name cannot clash.
  k->keyed_ = "SELECT rowid AS qm_key, " + sql.substr(7);
  k->sourceOrdered_ = Contains(upper, " ORDER BY ");
  Rows meta;
  try {
    // LIMIT 0 yields the column descriptions without reading rows, and shows at the same time
    // whether the rewritten source compiles.
    Stmt st(k->session_->db, "SELECT * FROM (" + k->keyed_ + ") LIMIT 0");
    k->session_->ReadAll(st.get(), meta);
  } catch (const Error&) {
    return nullptr;  // rowid is not the rows' identity here
  }
  // Column 0 is the key, so cols_[i] describes result column i + 1. The reads below shift by one
  // for the same reason.
  k->cols_.assign(meta.columns.begin() + 1, meta.columns.end());
  for (auto& c : k->cols_) {
    // A computed column has no base table and is accepted, but at least one column must come from
    // a table, and those that do must share it, since Update writes to that table alone.
    if (c.baseTable.empty()) continue;
    if (k->table_.empty()) k->table_ = c.baseTable;
    else if (!EqualsNoCase(k->table_, c.baseTable)) return nullptr;
  }
  if (k->table_.empty()) return nullptr;
  for (auto& c : k->cols_) k->quoted_.push_back(jet::QuoteIdent(c.name));
  k->changes_ = sqlite3_total_changes64(k->session_->db);
  return k;
}

std::vector<ParsedFilter::FieldInfo> KeysetCursor::Fields() const {
  std::vector<ParsedFilter::FieldInfo> f;
  for (auto& c : cols_) f.push_back({c.name, c.type});
  return f;
}

// Appends the filter's values to binds, so a caller with markers earlier in its SQL must add their
// values first. Rows in kept_ are let in beside the filter, giving for example WHERE (cond) OR
// qm_key IN (4,9), so an edited row does not vanish from under the user.
std::string KeysetCursor::Tail(std::vector<Variant>& binds, bool ordered) const {
  std::string sql = " FROM (" + keyed_ + ")";
  if (!filter_.Empty()) {
    sql += " WHERE (" + filter_.Sql(binds, quoted_) + ")";
    if (!kept_.empty()) {
      sql += " OR qm_key IN (";
      for (size_t i = 0; i < kept_.size(); ++i) {
        if (i) sql += ',';
        sql += std::to_string(kept_[i]);
      }
      sql += ")";
    }
  }
  if (!ordered) return sql;
  if (!sort_.empty()) {
    sql += " ORDER BY ";
    for (auto& k : sort_) sql += quoted_[k.field] + (k.desc ? " DESC, " : ", ");
    // The key breaks ties between equal sort values; without it rows could swap places from one
    // query to the next and positions would not hold.
    sql += "qm_key";
  } else if (!sourceOrdered_) {
    sql += " ORDER BY qm_key";
  }
  return sql;
}

// Clears what was read but leaves the filter, the sort, the kept rows, the position and a pending
// edit. Taking the counter here marks the cursor as up to date with the database.
void KeysetCursor::Invalidate() {
  blocks_.clear();
  nextFirst_ = -1;
  count_.reset();
  keys_.reset();
  positions_.clear();
  changes_ = sqlite3_total_changes64(session_->db);
}

void KeysetCursor::Fresh() {
  if (sqlite3_total_changes64(session_->db) != changes_) Invalidate();
}

int64_t KeysetCursor::Count() {
  Fresh();
  if (keys_) return static_cast<int64_t>(keys_->size());
  if (!count_) {
    std::vector<Variant> binds;
    Stmt st(session_->db, "SELECT COUNT(*)" + Tail(binds, false));
    BindAll(st, binds);
    count_ = st.Step() ? sqlite3_column_int64(st.get(), 0) : 0;
  }
  return *count_;
}

// The pointer leads into a cached block and holds only until that block is dropped, by a later
// read or by Invalidate, so callers use it at once.
const KeysetCursor::Row* KeysetCursor::At(int64_t pos) {
  if (pos < 0) return nullptr;
  Fresh();
  for (auto it = blocks_.begin(); it != blocks_.end(); ++it) {
    if (pos >= it->first && pos < it->first + static_cast<int64_t>(it->rows.size())) {
      // splice moves the list node without copying its rows and puts the block in front, so the
      // least recently used one is dropped first.
      if (it != blocks_.begin()) blocks_.splice(blocks_.begin(), blocks_, it);
      return &blocks_.front().rows[static_cast<size_t>(pos - blocks_.front().first)];
    }
  }
  if (pos >= Count()) return nullptr;
  Block b;
  // Blocks start at multiples of blockRows_: with 100 rows to a block, position 257 lies in the
  // block that starts at 200.
  b.first = pos / blockRows_ * blockRows_;
  // An ordered set is read by its keys, ordered once; an unordered one in key order, by seeking on
  // from the last block or counting up to the first row of the block.
  if (keys_ || Ordered()) {
    if (!ReadBlockByKeys(b.first, b.rows)) {
      Invalidate();  // a row went away under us
      return nullptr;
    }
  } else {
    std::vector<Variant> binds;
    // After rows 0 to 99 are read, nextFirst_ is 100 and nextKey_ is the key of row 99, so a
    // request for position 100 goes on with qm_key > nextKey_. Any other jump uses OFFSET. The set
    // is wrapped in its own subquery so that the key condition applies to the whole filter,
    // including its OR part.
    const bool seek = b.first > 0 && b.first == nextFirst_;
    const std::string limit = " LIMIT " + std::to_string(blockRows_);
    Stmt st(session_->db, seek ? "SELECT * FROM (SELECT *" + Tail(binds, false) + ") WHERE qm_key > " +
                                     std::to_string(nextKey_) + " ORDER BY qm_key" + limit
                               : "SELECT *" + Tail(binds, true) + limit + " OFFSET " + std::to_string(b.first));
    BindAll(st, binds);
    Rows rows;
    session_->ReadAll(st.get(), rows, static_cast<size_t>(blockRows_));
    // Cells lie in one flat run, the key first in each row: with 3 columns n is 4, and row 2 has
    // its key in cell 8 and its values in cells 9 to 11.
    size_t n = cols_.size() + 1;
    b.rows.resize(rows.count);
    for (size_t r = 0; r < rows.count; ++r) {
      b.rows[r].key = rows.cells[r * n].ToLong();
      b.rows[r].cells.assign(std::make_move_iterator(rows.cells.begin() + static_cast<std::ptrdiff_t>(r * n + 1)),
                             std::make_move_iterator(rows.cells.begin() + static_cast<std::ptrdiff_t>((r + 1) * n)));
    }
  }
  // Also guards the call to back() below: past this point the block holds at least the row at pos.
  if (pos >= b.first + static_cast<int64_t>(b.rows.size())) {  // the rows changed under us
    Invalidate();
    return nullptr;
  }
  nextFirst_ = b.first + static_cast<int64_t>(b.rows.size());
  nextKey_ = b.rows.back().key;
  blocks_.push_front(std::move(b));
  while (blocks_.size() > Recordset::kKeysetBlocks) blocks_.pop_back();
  return &blocks_.front().rows[static_cast<size_t>(pos - blocks_.front().first)];
}

bool KeysetCursor::ReadBlockByKeys(int64_t first, std::vector<Row>& rows) {
  const std::vector<int64_t>& keys = Keys();
  const size_t from = static_cast<size_t>(first);
  const size_t to = std::min(keys.size(), from + static_cast<size_t>(blockRows_));
  if (from >= to) return false;
  std::string in;
  std::unordered_map<int64_t, size_t> slot;
  for (size_t i = from; i < to; ++i) {
    in += (in.empty() ? "" : ",") + std::to_string(keys[i]);
    // IN returns rows in no promised order, so each key remembers its place in the block: keys 7,
    // 3, 9 go to slots 0, 1, 2 however they arrive.
    slot.emplace(keys[i], i - from);
  }
  Stmt st(session_->db, "SELECT * FROM (" + keyed_ + ") WHERE qm_key IN (" + in + ")");
  Rows read;
  session_->ReadAll(st.get(), read, to - from);
  const size_t n = cols_.size() + 1;
  rows.assign(to - from, Row());
  size_t found = 0;
  for (size_t r = 0; r < read.count; ++r) {
    auto it = slot.find(read.cells[r * n].ToLong());
    if (it == slot.end()) continue;
    Row& row = rows[it->second];
    row.key = it->first;
    row.cells.assign(std::make_move_iterator(read.cells.begin() + static_cast<std::ptrdiff_t>(r * n + 1)),
                     std::make_move_iterator(read.cells.begin() + static_cast<std::ptrdiff_t>((r + 1) * n)));
    // Erasing the slot counts each key once, so found reaches the block's size only when every
    // wanted row was still there.
    slot.erase(it);
    ++found;
  }
  return found == to - from;
}

int64_t KeysetCursor::CurrentKey() {
  if (!HasRow()) return 0;
  const Row* r = At(pos_);
  return r ? r->key : 0;
}

const std::vector<int64_t>& KeysetCursor::Keys() {
  Fresh();
  if (!keys_) {
    std::vector<Variant> binds;
    Stmt st(session_->db, "SELECT qm_key" + Tail(binds, true));
    BindAll(st, binds);
    std::vector<int64_t> keys;
    if (count_) keys.reserve(static_cast<size_t>(*count_));
    while (st.Step()) keys.push_back(sqlite3_column_int64(st.get(), 0));
    // Ascending keys can be searched directly; otherwise PositionOf builds its own sorted index
    // when first needed.
    keysAscending_ = std::is_sorted(keys.begin(), keys.end());
    positions_.clear();
    count_ = static_cast<int64_t>(keys.size());
    keys_ = std::move(keys);
  }
  return *keys_;
}

// Looks in the cached blocks first, since the fallback may have to read the keys of the whole set.
int64_t KeysetCursor::PositionOf(int64_t key) {
  Fresh();
  for (auto& b : blocks_)
    for (size_t i = 0; i < b.rows.size(); ++i)
      if (b.rows[i].key == key) return b.first + static_cast<int64_t>(i);
  const std::vector<int64_t>& keys = Keys();
  if (keysAscending_) {
    auto it = std::lower_bound(keys.begin(), keys.end(), key);
    return it != keys.end() && *it == key ? it - keys.begin() : -1;
  }
  if (positions_.empty() && !keys.empty()) {
    positions_.reserve(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) positions_.emplace_back(keys[i], static_cast<int64_t>(i));
    std::sort(positions_.begin(), positions_.end());
  }
  // Positions are never negative, so the pair (key, -1) sorts just before the real entry. For keys
  // 7, 3, 9 the index is (3,1), (7,0), (9,2), and a search for 7 lands on (7,0), position 0.
  auto it = std::lower_bound(positions_.begin(), positions_.end(), std::make_pair(key, int64_t{-1}));
  return it != positions_.end() && it->first == key ? it->second : -1;
}

std::vector<std::pair<int64_t, Variant>> KeysetCursor::ColumnValues(size_t col) {
  if (col >= cols_.size())
    Raise(kErrNotFoundInCollection,
          "Item cannot be found in the collection corresponding to the requested name or ordinal.");
  Fresh();
  std::vector<Variant> binds;
  Stmt st(session_->db, "SELECT qm_key, " + quoted_[col] + Tail(binds, true));
  BindAll(st, binds);
  Rows read;
  session_->ReadAll(st.get(), read, count_ ? static_cast<size_t>(*count_) : 0);
  std::vector<std::pair<int64_t, Variant>> out;
  out.reserve(read.count);
  for (size_t r = 0; r < read.count; ++r)
    out.emplace_back(read.cells[r * 2].ToLong(), std::move(read.cells[r * 2 + 1]));
  return out;
}

// Scans the set from its first row in either direction, because a position is known only by
// counting. With matches at 2, 5 and 9 and from at 6, a forward search returns 9; a backward one
// remembers 2, then 5, and stops after row 6 with 5. An empty filter matches any row, so from
// itself is the answer if it lies in the set.
int64_t KeysetCursor::Next(const ParsedFilter& f, int64_t from, int step) {
  Fresh();
  if (f.Empty()) return from >= 0 && from < Count() ? from : -1;
  std::vector<Variant> binds;
  // Must come before Tail: these markers stand first in the SQL, so their values must be first in
  // binds. A condition that comes out NULL falls to ELSE and counts as no match.
  std::string cond = f.Sql(binds, quoted_);
  Stmt st(session_->db, "SELECT CASE WHEN " + cond + " THEN 1 ELSE 0 END" + Tail(binds, true));
  BindAll(st, binds);
  int64_t found = -1;
  for (int64_t p = 0; st.Step(); ++p) {
    if (step < 0 && p > from) break;
    if (sqlite3_column_int(st.get(), 0) != 1) continue;
    if (step > 0 && p >= from) return p;
    if (step < 0) found = p;
  }
  return step < 0 ? found : -1;
}

void KeysetCursor::SetFilter(ParsedFilter f) {
  filter_ = std::move(f);
  // Kept rows were held against the old filter and have no claim to a place in the new one.
  kept_.clear();
  Invalidate();
}

void KeysetCursor::SetSort(std::vector<SortKey> keys) {
  sort_ = std::move(keys);
  Invalidate();
}

void KeysetCursor::Requery() {
  kept_.clear();
  editing_ = false;
  Invalidate();
}

void KeysetCursor::SetCacheSize(int64_t rows) {
  if (rows < 1)
    Raise(kErrArguments,
          "Arguments are of the wrong type, are out of acceptable range, or are in conflict with one another.");
  // Cached blocks begin at multiples of the old size and would not line up with the new one, hence
  // the Invalidate.
  blockRows_ = rows;
  Invalidate();
}

size_t KeysetCursor::CachedRows() const {
  size_t n = 0;
  for (auto& b : blocks_) n += b.rows.size();
  return n;
}

// columns and values run in parallel, and the indexes must be valid for cols_. Computed columns
// raise an error before anything is written.
void KeysetCursor::Update(int64_t key, const std::vector<size_t>& columns, const std::vector<Variant>& values) {
  if (columns.empty()) return;
  std::string sets;
  for (size_t c : columns) {
    if (cols_[c].baseColumn.empty() || !EqualsNoCase(cols_[c].baseTable, table_))
      Raise(kErrNotSupported, "Field '" + cols_[c].name + "' cannot be updated.");
    sets += (sets.empty() ? "" : ", ") + jet::QuoteIdent(cols_[c].baseColumn) + " = ?";
  }
  Stmt st(session_->db, "UPDATE " + jet::QuoteIdent(table_) + " SET " + sets + " WHERE rowid = ?");
  BindAll(st, values);
  sqlite3_bind_int64(st.get(), static_cast<int>(values.size()) + 1, key);
  // Must run before the write. The Invalidate below records the new counter, so a change made
  // earlier by other code on this connection would go unnoticed and the keys carried over could be
  // stale.
  Fresh();
  st.Step();
  if (sqlite3_changes(session_->db) == 0)
    Raise(-2147217864, "Row cannot be located for updating. Some values may have been changed since it was last read.");
  if (!filter_.Empty() && std::find(kept_.begin(), kept_.end(), key) == kept_.end()) kept_.push_back(key);
  // The row keeps its place unless the order reads what changed; its values are read again.
  auto keys = Ordered() ? std::nullopt : std::move(keys_);
  Invalidate();
  // Without an order, positions follow the rowid and the kept row stays in the set, so the key
  // list is still right and is put back after Invalidate has cleared it.
  if (keys) count_ = static_cast<int64_t>(keys->size()), keys_ = std::move(keys);
}

Variant KeysetCursor::Value(size_t col) {
  const Row* r = HasRow() ? At(pos_) : nullptr;
  if (!r) NoCurrent();
  if (col >= cols_.size())
    Raise(kErrNotFoundInCollection,
          "Item cannot be found in the collection corresponding to the requested name or ordinal.");
  // A pending edit shows only on the row it was made for; after a move to another row the stored
  // cells are returned.
  if (editing_ && editKey_ == r->key && changed_[col]) return edit_[col];
  return r->cells[col];
}

void KeysetCursor::SetValue(size_t col, const Variant& v) {
  const Row* r = HasRow() ? At(pos_) : nullptr;
  if (!r) NoCurrent();
  // One row can be edited at a time: a first change on a different row starts an empty edit, and
  // unsaved changes to the previous row are lost.
  if (!editing_ || editKey_ != r->key) {
    editing_ = true;
    editKey_ = r->key;
    edit_.assign(cols_.size(), Variant());
    changed_.assign(cols_.size(), 0);
  }
  // The value is brought to the column's type before it is stored, so one that fails conversion
  // leaves the earlier edit of that column as it was. In a numeric column the text "12" becomes
  // the number 12; Empty and Null both become Null.
  DataType t = cols_[col].type;
  Variant val = v;
  if (v.IsEmpty() || v.IsNull()) {
    val = Variant::Null();
  } else if (IsTextDataType(t)) {
    if (v.GetKind() != Variant::Kind::Text) val = Variant(v.ToText());
  } else if (t == adDate) {
    double d = 0;
    if (v.GetKind() != Variant::Kind::Text) val = Variant::Date(v.ToDouble());
    else if (ParseDateText(std::string(TrimSpaces(v.RawText())), d)) val = Variant::Date(d);
    else WrongValue();
  } else if (t == adBoolean) {
    val = Variant(v.ToBool());
  } else if (t != adEmpty && t != adVariant && t != adBinary && t != adVarBinary && t != adLongVarBinary) {
    if (v.GetKind() == Variant::Kind::Text) {
      auto n = ParseNumber(v.RawText());
      if (!n) WrongValue();
      val = Variant(*n);
    }
  }
  edit_[col] = val;
  changed_[col] = 1;
}

void KeysetCursor::UpdateCurrent() {
  if (!editing_) return;
  std::vector<size_t> cols;
  std::vector<Variant> vals;
  for (size_t c = 0; c < cols_.size(); ++c)
    if (changed_[c]) cols.push_back(c), vals.push_back(edit_[c]);
  int64_t key = editKey_;
  // If this raises, editing_ stays set and the changes remain pending, so the caller can correct
  // them or cancel.
  Update(key, cols, vals);
  editing_ = false;
  // In an ordered set the new values may have moved the row, so the position follows its key; if
  // the key is not found, the position stays as it was.
  if (!sort_.empty() || sourceOrdered_) {
    int64_t p = PositionOf(key);
    if (p >= 0) pos_ = p;
  }
}

}  // namespace qm::ado::detail
