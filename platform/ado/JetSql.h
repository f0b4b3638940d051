#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The Jet SQL dialect the system writes, translated into SQLite.
//
// Storage decisions the translation relies on:
// - Dates are REAL OLE dates (days since 1899-12-30, local time, time as fraction), so Jet's date
//   arithmetic ("[d] - #1/1/1970#", "/ 3600 / 24 + #1/1/1970#") works unchanged.
// - Yes/No columns hold -1 and 0 (True and False), NOT NULL DEFAULT 0.
// - Text columns compare case-insensitively (COLLATE NOCASE), as Jet compares text.
// - Jet index names are per table; the SQLite index of Jet index n on table t is named
//   "ix:t.n", or "pk:t.n" for a primary key.
// - An AutoNumber (COUNTER) column is the table's INTEGER PRIMARY KEY AUTOINCREMENT.
namespace qm::ado::jet {

// What the engine has to do with a statement.
struct Plan {
  enum class Kind {
    Query,         // sql returns rows
    Exec,          // sql changes data or schema; then `follow` runs
    SelectInto,    // create `table` [in `externalFile`] from the rows of `sql`
    InsertSelect,  // insert the rows of `sql` into `table` [in `externalFile`], matching names
    AddCounter,    // add AutoNumber column `column` to `table`
    AlterColumn,   // change `column` of `table` to `columnDecl`
    DropColumn,    // remove `column` from `table`
    AddIndex,      // index `indexName` on `table`(`columns`), unique/primary as flagged
    DropIndex,     // remove index `indexName` of `table`
    SetPassword,   // ALTER DATABASE PASSWORD: `newPassword` replaces `oldPassword` (none: NULL)
  };
  Kind kind = Kind::Exec;
  std::string sql;
  std::vector<std::string> follow;  // statements that complete an Exec (indexes of a CREATE TABLE)
  std::string table;
  std::string externalFile;  // the Windows path of "IN '<file>'"
  std::string column;
  std::string columnDecl;
  std::string indexName;
  std::vector<std::string> columns;
  bool unique = false;
  bool primary = false;
  bool isUpdateOrDelete = false;
  int parameters = 0;  // "?" markers, numbered ?1 ... in `sql`
  std::optional<std::string> newPassword, oldPassword;
};

struct Options {
  // Text driver: table references after FROM/JOIN may be file names or bare paths; the callback
  // returns the SQLite name of the table that holds the file's rows (empty: leave as it is).
  std::function<std::string(const std::string&)> resolveTable;
  // True when `column` of `table` holds whole numbers (LONG, SHORT, BYTE): a value set into it
  // is rounded, as Jet stores it.
  std::function<bool(const std::string& table, const std::string& column)> isWholeColumn;
  // The caller does not ask for the number of affected rows: a joined UPDATE then writes only the
  // rows whose values change (the table ends the same; writing equal values costs index updates).
  bool countUnused = false;
};

// Schema name under which a statement's "IN '<file>'" database is attached.
inline constexpr const char* kExternalSchema = "qm_ext";

// Translates one Jet statement. Raises qm::Error (provider error numbers) on syntax errors.
Plan Translate(std::string_view sql, const Options& options = {});

// The SQLite column declaration of a Jet DDL type ("TEXT(21)", "LONG", "YESNO" ...); empty for
// COUNTER (the engine makes it the primary key) ; raises on an unknown type.
std::string ColumnDeclaration(std::string_view jetType, bool& isCounter);

// "name" with embedded quotes doubled.
std::string QuoteIdent(std::string_view name);
// 'text' with embedded quotes doubled.
std::string QuoteText(std::string_view text);

// The SQLite index name of Jet index `index` on `table`, and the reverse (false when the SQLite
// index is not one of ours for that table).
std::string IndexName(std::string_view table, std::string_view index, bool primary);
bool SplitIndexName(std::string_view sqliteName, std::string_view table, std::string& index, bool& primary);

}  // namespace qm::ado::jet
