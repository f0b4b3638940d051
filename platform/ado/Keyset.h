#pragma once
// The server-side keyset cursor behind a Recordset opened with adUseServer and adOpenKeyset: rows
// are read from the database in blocks as they are reached, filter and sort run in the database
// with bound values, and a row's bookmark is its SQLite rowid. Internal to platform/ado.
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ado/Filter.h"
#include "platform/ado/Recordset.h"
#include "platform/ado/Session.h"

namespace qm::ado::detail {

class KeysetCursor {
 public:
  struct Row {
    int64_t key = 0;
    std::vector<Variant> cells;
  };

  // Nothing when the source cannot be read by key (not one table, DISTINCT, GROUP BY, UNION, an
  // external database, a server or text connection): the caller then reads it statically.
  static std::unique_ptr<KeysetCursor> Open(std::shared_ptr<Session> session, std::string_view source);

  const std::vector<ColumnMeta>& Columns() const { return cols_; }
  std::vector<ParsedFilter::FieldInfo> Fields() const;

  // Rows in the current filter (a count query, kept until the rows change).
  int64_t Count();
  // The row at 0-based position `pos` (nullptr beyond the last), read with its block.
  const Row* At(int64_t pos);
  // The key of the current row; 0 when there is none.
  int64_t CurrentKey();
  // The position of the row with `key`, or -1 when it is not in the set.
  int64_t PositionOf(int64_t key);
  // Every key of the set in its order, read in one pass and kept until the rows change.
  const std::vector<int64_t>& Keys();
  // The key and the value of column `col` of every row of the set in its order, in one pass.
  std::vector<std::pair<int64_t, Variant>> ColumnValues(size_t col);
  // The positions from `from` on (backwards when `step` < 0) whose rows meet `f`; -1 when none.
  int64_t Next(const ParsedFilter& f, int64_t from, int step);

  void SetFilter(ParsedFilter f);
  void SetSort(std::vector<SortKey> keys);
  // Reads the set afresh: rows kept after updates leave it when they no longer pass the filter.
  void Requery();
  // Writes `values` of the listed columns into the row `key` of the base table; the row stays in
  // the set until the next Requery or filter.
  void Update(int64_t key, const std::vector<size_t>& columns, const std::vector<Variant>& values);

  int64_t CacheSize() const { return blockRows_; }
  void SetCacheSize(int64_t rows);

  // The current record: 0-based position, -1 before the first row, Count() after the last.
  int64_t Pos() const { return pos_; }
  void SetPos(int64_t pos) { pos_ = pos; }
  bool HasRow() { return pos_ >= 0 && pos_ < Count(); }
  // A field of the current row, with its edit when one is pending.
  Variant Value(size_t col);
  // Edits of the current row, written by Update.
  void SetValue(size_t col, const Variant& v);
  bool Editing() const { return editing_; }
  void UpdateCurrent();
  void CancelUpdate() { editing_ = false; }
  // Rows held in memory now (bounded by the block cache).
  size_t CachedRows() const;

 private:
  KeysetCursor() = default;
  void Invalidate();
  // Drops what was read when rows of the database changed beside the cursor (through the same
  // connection), so that counts, positions and rows agree with the database again.
  void Fresh();
  bool Ordered() const { return !sort_.empty() || sourceOrdered_; }
  // Reads the block from `first` by the keys of the set; false when a row is gone.
  bool ReadBlockByKeys(int64_t first, std::vector<Row>& rows);
  // "FROM (keyed source) WHERE ... ORDER BY ..." with its values.
  std::string Tail(std::vector<Variant>& binds, bool ordered) const;

  std::shared_ptr<Session> session_;
  std::string keyed_;  // the source with "rowid AS qm_key" in front of its columns
  bool sourceOrdered_ = false;
  std::string table_;
  std::vector<ColumnMeta> cols_;
  std::vector<std::string> quoted_;  // the fields as SQL names of the keyed source
  ParsedFilter filter_;
  std::vector<SortKey> sort_;
  std::vector<int64_t> kept_;  // rows updated since the last Requery or filter
  std::optional<int64_t> count_;
  int64_t blockRows_ = 100;
  struct Block {
    int64_t first = 0;
    std::vector<Row> rows;
  };
  std::list<Block> blocks_;  // most recently used first
  // Where the last block read ended (-1: unknown) and its last key: reading on in key order seeks
  // the next block by key instead of counting past every earlier row.
  int64_t nextFirst_ = -1;
  int64_t nextKey_ = 0;
  // The keys of the set in order (once read), and key -> position when they are not ascending.
  std::optional<std::vector<int64_t>> keys_;
  bool keysAscending_ = true;
  std::vector<std::pair<int64_t, int64_t>> positions_;
  int64_t changes_ = 0;  // the connection's change counter when the reads were made
  int64_t pos_ = 0;
  bool editing_ = false;
  int64_t editKey_ = 0;
  std::vector<Variant> edit_;
  std::vector<char> changed_;
};

}  // namespace qm::ado::detail
