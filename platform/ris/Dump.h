#pragma once
#include <cstdint>
#include <functional>
#include <istream>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ris/DumpRows.h"

// The RIS dump file: the text in which risunlod writes the tables of a schema and from which
// rislod loads them. On disk Windows-1252, lines ending CR LF (LF alone is read too); in memory
// UTF-8.
//
//   create schema NAME ...             or  default schema NAME
//   create table T (c1 int, c2 char(20), c3 double)
//   insert into T (c1, c2, c3) values (?, ?, ?)
//   <column line>                      variable: "***variable*** c1 c2 c3 "
//                                      fixed:    "c1 1 11 c2 13 32 c3 34 57" (name, first, last)
//   <rows>
//   ***RIS*** End of Table ***RIS***
//   ... further tables, then view, index and grant statements ...
//   ***RIS*** End of Schema ***RIS***
//
// Variable rows: every value followed by one blank; texts in single quotes with inner quotes
// doubled ('' is the empty text); a NULL is one blank; line breaks inside a text are written as
// they are, so such a row spans lines.
// Fixed rows: each value at its positions, padded with blanks, one blank between fields, then a
// length trailer "#n,n,-" (one entry per column: the value's length in bytes, "-" for NULL) that
// keeps NULLs, empty texts and trailing blanks apart. Line breaks inside a value stay inside its
// field. A row without trailer reads every field with trailing blanks cut, all blanks as NULL.
// Field widths (FixedFieldWidth): char(n), character(n) and varchar(n) take n, so a reader that
// sizes a text by its positions (last - first + 2) gives it n + 1, as it does for a char(n) of
// the variable layout, whatever the data holds; smallint 6, int 11, bigint 20, decimal(p[,s]) and
// numeric(p[,s]) p + 2 (sign and point), real, float and double 24 (the longest shortest form of
// a double); other types (dates, char without length) take their longest value. A field is never
// narrower than 1, and a value longer than its type allows (the database did not hold it to its
// width) widens its field, so nothing is ever cut.
namespace qm::ris {

// Every marker line begins with this.
inline constexpr std::string_view kMarkerStart = "***RIS***";
inline constexpr std::string_view kEndOfTable = "***RIS*** End of Table ***RIS***";
inline constexpr std::string_view kEndOfSchema = "***RIS*** End of Schema ***RIS***";
inline constexpr std::string_view kVariableMark = "***variable***";

// Large dumps are read in blocks of at most this many bytes, each cut after a line break.
inline constexpr size_t kDumpBlockSize = 20000000;
// The block size in use; tests shorten it to put block boundaries inside rows and headings.
extern size_t gDumpBlockSize;

// The values of a fixed-layout table that the writer keeps from its first pass over the rows at
// most (bytes); a bigger table's rows are fed again.
inline constexpr size_t kKeptRowBytes = size_t{64} << 20;
// The limit in use; tests lower it to have the rows fed again.
extern size_t gKeptRowBytes;

enum class Layout { Fixed, Variable };

// The longest record (one row, with the line breaks inside its texts) the reader takes: beyond it
// a row is taken for a text whose closing quote is missing and the dump is refused.
inline constexpr size_t kMaxRecordBytes = size_t{16} << 20;

// The start of a value or row for a message: at most `max` bytes, "..." when cut.
std::string Excerpt(std::string_view text, size_t max = 80);

// True for a line (without its line break) that is the end-of-table marker with nothing but blanks
// and tabs around it: every reader ends a table's rows at such a line.
bool IsEndOfTableLine(std::string_view line);
// The line of `text` that begins at `begin`, without its line break (LF, CR LF, or a CR at the end of
// the text), as the readers take it.
std::string_view LineFrom(std::string_view text, size_t begin);
// True when a line of the text is the end-of-table marker (as above). No dump can carry such a
// text, so the writer refuses it.
bool HoldsEndOfTableLine(std::string_view text);
// True when the text holds the end-of-table marker anywhere. Dumps written from Access tables
// refuse such texts, and so does every entry of a text bound for them.
bool HoldsEndOfTableMarker(std::string_view text);
// True for the column line of the variable layout (it begins with the variable mark).
bool IsVariableColumnLine(std::string_view line);

struct Column {
  std::string name;
  std::string type;        // the declared type word, e.g. "int", "char(20)", "double"
  std::string definition;  // the whole definition as it stood ("c2 char(20) not null")
};

// A value: no value is NULL. Texts are UTF-8.
using Value = std::optional<std::string>;
using Row = std::vector<Value>;

// n of a declared char(n), character(n) or varchar(n) (case ignored); nullopt for other types and
// for char without a length.
std::optional<size_t> DeclaredCharWidth(std::string_view type);
// Width of a column's field in the fixed layout as its type gives it (see above); 0 when the type
// gives none and the field takes its longest value.
size_t FixedFieldWidth(std::string_view type);

// smallint, int, integer, bigint, decimal, numeric, real, double, float (case ignored).
bool IsNumericType(std::string_view type);
bool IsIntegerType(std::string_view type);
// True for a text that is a plain decimal number ("-12", "2.5", "1e-3").
bool IsNumberText(std::string_view text);

// "a int, b char(20)" -> columns (split at ", "; name = first word, type = second word).
std::vector<Column> ParseColumnDefinitions(std::string_view definitions);
std::string CreateTableLine(std::string_view table, const std::vector<Column>& columns);
std::string InsertLine(std::string_view table, const std::vector<Column>& columns);

// A value in the variable layout (without the blank that follows it): NULL as one blank, texts
// and anything that is not a plain number quoted.
std::string VariableValue(const Value& value, bool textColumn);

// A value the writer refuses (a text with a line that is the end-of-table marker), with the place
// it stands: table, column and row (from 1, in the order the rows are fed).
struct BadValue : std::runtime_error {
  BadValue(const std::string& what, std::string tableName, std::string columnName, size_t rowNumber)
      : std::runtime_error(what), table(std::move(tableName)), column(std::move(columnName)), row(rowNumber) {}
  std::string table, column;
  size_t row;
};

// Writes a dump. Every line ends with CR LF; texts are converted to Windows-1252. A row with a value
// that no dump can carry raises BadValue; the rows before it are written.
class DumpWriter {
 public:
  explicit DumpWriter(std::ostream& out) : out_(out) {}
  // A statement line as it stands (schema, view, index and grant lines).
  void Line(std::string_view utf8Line);
  // The rows are fed by calling the argument once per row; the fixed layout may feed them twice
  // (widths first, a big table's rows again to write them), so the feed must give the same rows
  // each time.
  using RowSink = std::function<void(const Row&)>;
  using RowFeed = std::function<void(const RowSink&)>;
  void Table(std::string_view table, const std::vector<Column>& columns, Layout layout, const RowFeed& rows);
  void EndSchema() { Line(kEndOfSchema); }

 private:
  void Raw(std::string_view ansi);
  std::ostream& out_;
};

// A row that does not fit its table's columns. raw is the row's text as it stood (ANSI).
struct BadRow : std::runtime_error {
  BadRow(const std::string& what, std::string rawText) : std::runtime_error(what), raw(std::move(rawText)) {}
  std::string raw;
};

// A dump that cannot be read on (a table section without end, a broken column line).
struct BadDump : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Reads a dump item by item. After a Table item, NextRow gives its rows up to the end-of-table
// marker; Next skips rows that were not read.
class DumpReader {
 public:
  struct Item {
    enum Kind { Schema, Table, Statement, EndSchema } kind = Statement;
    std::string line;                  // the whole line (UTF-8, without its line break)
    std::string name;                  // schema or table name
    bool createSchema = false;         // Schema: "create schema" rather than "default schema"
    std::vector<Column> columns;       // Table
    Layout layout = Layout::Variable;  // Table
  };
  explicit DumpReader(std::istream& in);
  // False at the end of the file.
  bool Next(Item& item);
  // True with the next row; false at the end-of-table marker. Throws BadRow for a row that does
  // not fit (the reader goes on with the next row) and BadDump when the file ends inside a table.
  bool NextRow(Row& row, std::string& raw);

  // Where the item Next gave last, and the row NextRow gave last, begin: byte offsets from where the
  // reader started.
  uint64_t ItemOffset() const { return itemStart_; }
  uint64_t RowOffset() const { return rowStart_; }
  // Reading goes on at such an offset (the stream must be seekable; BadDump when it is not): after
  // SeekItem the next Next gives the item there; after SeekRow the next NextRow gives the row there,
  // a row of the table Next gave last, read as that table's first row would be.
  void SeekItem(uint64_t offset);
  void SeekRow(uint64_t offset);

 private:
  struct Line {
    std::string text;
    bool hadCr = false;
    uint64_t start = 0;
  };
  bool ReadLine(std::string& line);  // without the line break; false at the end
  void PutBack(Line line);           // read again by the next ReadLine
  void Seek(uint64_t offset);
  std::vector<Line> putBack_;  // last put back first
  // Kept from row to row so that their room is used again.
  std::string line_;
  VariableRowSplitter splitter_;
  std::vector<std::string_view> lens_;
  bool noTrailer_ = false;   // fixed layout: this table's rows carry no length trailer
  std::streamoff base_ = 0;  // the stream's position when the reader started
  uint64_t offset_ = 0;      // bytes read from the stream
  uint64_t lineStart_ = 0, itemStart_ = 0, rowStart_ = 0;
  bool inTable_ = false;
  size_t columnCount_ = 0;
  Layout layout_ = Layout::Variable;
  std::vector<std::pair<size_t, size_t>> positions_;  // fixed layout: first, last (from 1)
  bool lastHadCr_ = false;
  std::istream& in_;
};

// The schema name of a schema line ("default schema X" or "create schema X ..."), "" for others.
std::string SchemaLineName(std::string_view line, bool* createSchema = nullptr);

}  // namespace qm::ris
