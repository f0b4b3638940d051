#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ado/Ado.h"
#include "platform/ado/Variant.h"

namespace qm::ado {

class Connection;
class Recordset;
namespace detail {
struct Session;
struct Rows;
struct ColumnMeta;
class KeysetCursor;
}  // namespace detail

// One field of a recordset's current row.
class Field {
 public:
  Field(Recordset* rs, size_t index) : rs_(rs), index_(index) {}
  const std::string& Name() const;
  DataType Type() const;
  int32_t DefinedSize() const;
  Variant Value() const;  // raises 3021 without a current row
  void SetValue(const Variant& v);

 private:
  Recordset* rs_;
  size_t index_;
};

// A recordset of one of two kinds:
// - client-side static (the default, and every recordset Connection::Execute returns): every row
//   is read when it opens, so it stays readable after it is detached from its connection;
// - server-side keyset: opened with adUseServer and adOpenKeyset over the rows of one table. It
//   reads no rows when it opens; rows are read in blocks of CacheSize rows as they are reached
//   (at most a few blocks are kept), Filter and Sort run in the database, RecordCount is a count
//   query, and a bookmark is the row's rowid. Update writes the current row by its rowid; a row
//   that no longer passes the filter after an update stays in the set until the next Requery or
//   filter. AddNew and Delete are not supported. A source that is not one table's rows (joins,
//   DISTINCT, GROUP BY, UNION) is read statically instead, as ADO changes a cursor it cannot offer.
// Both take filters and sorts through the one parser of Filter.h. Bookmarks stay valid while the
// recordset is open.
class Recordset {
 public:
  using Bookmark = int64_t;

  Recordset();
  ~Recordset();
  Recordset(const Recordset&) = delete;
  Recordset& operator=(const Recordset&) = delete;

  int32_t CursorLocation() const { return cursorLocation_; }
  void SetCursorLocation(int32_t v) { cursorLocation_ = v; }

  // Without source and connection it opens a fabricated recordset of the appended fields: empty,
  // updatable (also with an unspecified lock type), its rows kept in memory only.
  void Open(std::string_view source, const std::shared_ptr<Connection>& connection, int32_t cursorType = adOpenStatic,
            int32_t lockType = adLockReadOnly, int32_t options = adCmdText);
  // Fields.Append: a field of a fabricated recordset, before it is opened (3705 when open).
  // definedSize and attributes are accepted as ADO takes them; -1 stands for unspecified.
  void AppendField(std::string_view name, DataType type, int32_t definedSize = 0, int32_t attributes = -1);
  void Close();
  int32_t State() const { return open_ ? adStateOpen : adStateClosed; }

  std::shared_ptr<Connection> ActiveConnection() const { return connection_; }
  // Setting none detaches the recordset: it keeps its rows, writes stay in memory.
  void SetActiveConnection(std::shared_ptr<Connection> c);

  int64_t RecordCount() const;
  bool Bof() const;
  bool Eof() const;
  void MoveFirst();
  void MoveLast();
  void MoveNext();
  void MovePrevious();
  void Move(int64_t n);
  int64_t AbsolutePosition() const;  // 1-based; -1 at BOF, -2 at EOF

  size_t FieldCount() const;
  Field Fields(size_t index);
  Field Fields(std::string_view name);
  Variant Value(size_t index) const { return Cell(index); }
  Variant Value(std::string_view name) const;

  // The rows from the current one on, at most numRows (-1: all), as text; the position moves
  // behind the last row taken.
  std::string GetString(int64_t numRows = -1, std::string_view columnDelimiter = "\t",
                        std::string_view rowDelimiter = "\r", std::string_view nullExpr = "");

  // Criteria in the Jet expression dialect over the field names ("status = 'Approved' AND
  // clash_id > 5", "r3 = TRUE"); "" removes the filter. The position moves to the first row.
  void SetFilter(std::string_view criteria);
  const std::string& Filter() const { return filter_; }
  // The current filter as a Jet SQL condition ("" without a filter): texts quoted, numbers plain,
  // dates as date literals, "= NULL" as "IS NULL".
  std::string FilterSql() const;
  // "field [ASC|DESC], ..."; "" restores the order of the source.
  void SetSort(std::string_view sort);
  const std::string& Sort() const { return sort_; }
  // Moves to the next row (from the current one, or from `start`, after `skip` rows) that meets
  // the criteria; EOF (BOF when searching backwards) when there is none.
  void Find(std::string_view criteria, int64_t skip = 0, int32_t direction = adSearchForward, Bookmark start = 0);
  Bookmark GetBookmark() const;
  void SetBookmark(Bookmark b);

  void Requery();

  // Rows per block of a keyset recordset (ADO's CacheSize).
  int64_t CacheSize() const;
  void SetCacheSize(int64_t rows);
  bool IsKeyset() const { return ks_ != nullptr; }
  // Blocks a keyset recordset keeps at most.
  static constexpr size_t kKeysetBlocks = 4;
  // Rows the recordset holds in memory now (all rows of a static one).
  size_t CachedRows() const;
  void SetAbsolutePosition(int64_t position);  // 1-based

  // Reading without moving the current record (a grid showing the rows): 1-based positions in
  // the current filter and sort; a position beyond the rows raises 3021.
  Variant ValueAt(int64_t position, size_t index);
  Bookmark BookmarkAt(int64_t position);
  // The position of a bookmarked row; 0 when it is not in the recordset.
  int64_t PositionOf(Bookmark b);
  // Every row's bookmark in the current filter and sort, read in one pass (a keyset recordset
  // keeps them until its rows change, so positions are looked up without reading again).
  std::vector<Bookmark> Bookmarks();
  // The bookmark and the value of field `index` of every row in the current filter and sort, in one pass.
  std::vector<std::pair<Bookmark, Variant>> FieldValues(size_t index);
  bool EditPending() const;

  // Listeners of changes, told after they happened: the rows were reset (Open, Filter, Sort,
  // Requery, Close), one row was written (its bookmark), or the current record moved.
  enum class Change { Reset, Row, Position };
  using Listener = std::function<void(Change, Bookmark)>;
  int AddListener(Listener l);
  void RemoveListener(int id);
  void AddNew();
  void Update();
  void CancelUpdate();
  void Delete();
  bool Supports(int32_t what) const;

  // Used by Connection::Execute.
  void Attach(detail::Rows&& rows, std::string source, std::shared_ptr<detail::Session> session,
              std::shared_ptr<Connection> connection, int32_t lockType);

 private:
  friend class Field;
  struct Impl;
  void RequireOpen() const;
  void RequireRow() const;
  Variant Cell(size_t col) const;
  size_t ColumnIndex(std::string_view name) const;
  void Rebuild(bool keepPosition);
  void ReplaceAndRebuild(std::string& setting, std::string_view value, bool keepPosition);
  std::vector<size_t> Matching(std::string_view criteria, std::string_view order);

  void Notify(Change c, Bookmark b = 0);

  std::unique_ptr<detail::KeysetCursor> ks_;
  std::vector<std::pair<int, Listener>> listeners_;
  int nextListener_ = 1;
  int32_t cursorLocation_ = adUseServer;
  bool open_ = false;
  std::shared_ptr<Connection> connection_;
  std::unique_ptr<Impl> d_;
  std::string filter_;
  std::string sort_;
  std::vector<detail::ColumnMeta> appended_;  // Fields.Append before a fabricated Open
};

using RecordsetPtr = std::shared_ptr<Recordset>;

}  // namespace qm::ado
