/*
 * Copies the rows of one table from a RIS dump into a text file and writes the Schema.ini that
 * tells the text driver how to read it. The search goes line by line and jumps over the rows of
 * other tables, until the create line has given the columns and the column line the layout. The
 * copy goes on with the same reader from that very spot, through VariableConverter for variable
 * rows and byte for byte for fixed ones. Column types and widths are worked out last, and an
 * exception at any step removes what was written.
 */
#include "database/DumpToText.h"

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <vector>

#include "core/FileOperationModule.h"
#include "core/FileOperations.h"
#include "database/DumpToTextFast.h"
#include "platform/fs/Path.h"
#include "platform/ris/DumpBlocks.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Pump.h"
#include "platform/runtime/Text.h"

namespace qm::risread {

namespace {

constexpr std::string_view kProc = "CRIS::RISDumpParse";
using ris::kEndOfTable;
using ris::kVariableMark;
constexpr char kSep = '\x01';
// Blocks are read no larger than this: the state is carried from block to block anyway, and a
// block this size stays in the cache while it is converted.
constexpr size_t kReadSize = size_t{1} << 20;

[[noreturn]] void Own(std::string_view text, std::initializer_list<std::string_view> args = {}) {
  throw Error(kErrOwn, "", MessageTemplate(text, args));
}

[[noreturn]] void FileError(std::string_view what, std::string_view path) {
  throw Error(75, std::string(kAppTitle),
              "Path/File access error (" + std::string(what) + " '" + std::string(path) + "')");
}

// Bytes from 0x80 up count as part of a name, which covers the accented letters of Cp1252. The
// cast comes first because isalnum is undefined for negative values.
bool IsNameChar(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return std::isalnum(u) || c == '_' || c == '$' || c == '#' || u >= 0x80;
}

// A schema heading ("create schema X ..." or "default schema X"); `name` receives what follows
// the phrase.
bool IsSchemaHeading(std::string_view line, std::string_view& rest) {
  for (std::string_view phrase : {std::string_view("create schema "), std::string_view("default schema ")}) {
    if (StartsWithNoCase(line, phrase)) {
      rest = line.substr(phrase.size());
      return true;
    }
  }
  return false;
}

// The whole name, ignoring case: "pd_1" does not name the heading of "pd_12".
bool NamesSchema(std::string_view rest, std::string_view schema) {
  rest = TrimSpaces(rest);
  if (rest.size() < schema.size() || !EqualsNoCase(rest.substr(0, schema.size()), schema)) return false;
  return rest.size() == schema.size() || !IsNameChar(rest[schema.size()]);
}

struct ColumnDef {
  std::string name;
  std::string type;  // empty when the definition has none
};

// Adjacent separators give empty pieces: "a  b" split at one blank gives "a", "" and "b". The
// pieces are views into `s`, which must outlive them.
std::vector<std::string_view> SplitAt(std::string_view s, std::string_view sep) {
  std::vector<std::string_view> out;
  size_t p = 0;
  for (size_t q; (q = s.find(sep, p)) != std::string_view::npos; p = q + sep.size()) out.push_back(s.substr(p, q - p));
  out.push_back(s.substr(p));
  return out;
}

// Definitions are split at comma plus blank, so the comma in "decimal(10,2)" does not divide one.
// "create table t (a integer, b decimal(10,2))" gives a/integer and b/decimal(10,2); words after
// the type are ignored. "()" gives an empty list, while missing brackets raise an error.
std::vector<ColumnDef> ParseColumnList(std::string_view createLine) {
  size_t open = createLine.find(" (");
  size_t close = createLine.rfind(')');
  if (createLine.find('(') == std::string_view::npos || close == std::string_view::npos ||
      open == std::string_view::npos || close < open + 2)
    Own("Incorrect RIS dump file format");
  std::string_view list = TrimSpaces(createLine.substr(open + 2, close - open - 2));
  std::vector<ColumnDef> cols;
  if (list.empty()) return cols;
  for (std::string_view def : SplitAt(list, ", ")) {
    std::vector<std::string_view> words;
    for (std::string_view w : SplitAt(TrimSpaces(def), " "))
      if (!w.empty()) words.push_back(w);
    ColumnDef c;
    if (!words.empty()) c.name = std::string(words[0]);
    if (words.size() > 1) c.type = std::string(words[1]);
    cols.push_back(std::move(c));
  }
  return cols;
}

bool ParseWholeNumber(std::string_view s, long long& n) {
  s = TrimSpaces(s);
  size_t i = (!s.empty() && (s[0] == '-' || s[0] == '+')) ? 1 : 0;
  if (i >= s.size()) return false;
  long long v = 0;
  for (size_t k = i; k < s.size(); ++k) {
    // The limit is tested before the multiplication, so `v` never passes 1000000000009 and cannot
    // overflow. `n` is left untouched on failure.
    if (s[k] < '0' || s[k] > '9' || v > 100000000000LL) return false;
    v = v * 10 + (s[k] - '0');
  }
  n = s[0] == '-' ? -v : v;
  return true;
}

// Inserted text is not searched again. `find` must not be empty, or the loop would never advance.
std::string ReplaceAll(std::string_view s, std::string_view find, std::string_view with) {
  std::string out;
  out.reserve(s.size());
  size_t p = 0;
  for (size_t q; (q = s.find(find, p)) != std::string_view::npos; p = q + find.size()) {
    out.append(s.substr(p, q - p));
    out.append(with);
  }
  out.append(s.substr(p));
  return out;
}

class ScopedFileRemoval {
 public:
  std::string data, schemaIni;
  bool keep = false;
  ~ScopedFileRemoval() {
    if (keep) return;
    if (!data.empty()) DeleteFileA(data, false);
    if (!schemaIni.empty()) DeleteFileA(schemaIni, false);
  }
};

}  // namespace

void RISDumpParse(std::string_view DumpFileName, std::string_view Schema, std::string_view Table,
                  std::string& LoadFileName, std::string& SchemaFileName, bool Replace32768With0,
                  const std::function<std::string()>& GetWorkDir) {
  // Goes into the error source on failure: 1 checks the arguments, 2 searches, 3 copies the rows,
  // 4 writes Schema.ini.
  int step = 1;
  // Declared before the stream, so it is destroyed after it and deletes the files only once they
  // are closed.
  ScopedFileRemoval files;
  std::unique_ptr<ris::DumpBlockReader> reader;
  std::ofstream out;
  try {
    if (TrimSpaces(Schema).empty()) Own("Schema name not defined");
    if (TrimSpaces(Table).empty()) Own("Table name not defined");
    if (!IsFileExists(DumpFileName, kExistsFile)) Own("RIS dump file '%0%' not found", {DumpFileName});
    const std::string dumpPath(DumpFileName);
    const std::string schemaAnsi = Utf8ToCp1252(Schema);
    // The closing " (" makes the whole name match: "create table part (" does not fit the line of
    // a table "part2". The name is converted because it is compared with the dump's own Cp1252
    // bytes.
    const std::string tableHead = "create table " + Utf8ToCp1252(Table) + " (";

    // Finding the table and its column line. The rows of other tables are passed record by record,
    // so that no line of a text is taken for a heading.
    step = 2;
    bool schemaFound = false, tableFound = false, columnLineFound = false, variable = false;
    std::vector<ColumnDef> columns;
    std::vector<std::string> positions;
    std::string_view block, rest;
    size_t dataStart = 0;
    bool haveBlock = false;
    // OtherHeading means that another table's create line was read and its column line is still
    // awaited; OtherRows means that its rows are being passed.
    enum { Outside, OtherHeading, OtherRows } other = Outside;
    std::optional<ris::RecordBoundaries> otherRows;
    try {
      reader = std::make_unique<ris::DumpBlockReader>(fs::ToHostPath(dumpPath), std::min(gRISDumpBlockSize, kReadSize));
    } catch (...) {
      FileError("open", dumpPath);
    }
    bool searching = true;
    // `searching` is tested first, so that no further block is fetched once the column line is
    // found: the table's first rows are in the current one.
    while (searching && (haveBlock = reader->Next(block))) {
      size_t pos = 0;
      bool lineStart = reader->StartsLine();
      while (pos < block.size()) {
        if (other == OtherRows) {
          // The same boundaries object is used until the marker turns up, so a record cut by a
          // block's end is followed into the next block.
          const size_t end = otherRows->FindEndOfTable(block.substr(pos));
          if (end == std::string_view::npos) break;
          pos += end;  // the marker's line, read below as a line like any other
          lineStart = true;
          other = Outside;
        }
        size_t lf = block.find('\n', pos);
        size_t next = lf == std::string_view::npos ? block.size() : lf + 1;
        std::string_view line = block.substr(pos, next - pos);
        bool wholeLine = lineStart;
        lineStart = lf != std::string_view::npos;
        pos = next;
        // The tail of a line begun in an earlier block is skipped, as its first characters could
        // pass for a heading.
        if (!wholeLine) continue;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
        // On a blank line find_first_not_of gives npos; the minimum turns that into an empty view
        // where substr would throw.
        std::string_view lt = line.substr(std::min(line.size(), line.find_first_not_of(' ')));
        const bool heading = lt.substr(0, ris::kMarkerStart.size()) == ris::kMarkerStart ||
                             StartsWithNoCase(lt, "create table ") || IsSchemaHeading(lt, rest);
        if (tableFound) {
          // There is a first column here, because an empty column list ended the search at the
          // create line.
          const std::string& first = columns[0].name;
          if (ris::IsVariableColumnLine(lt)) {
            std::string mark = std::string(kVariableMark) + " " + first + " ";
            if (line.find(mark) == std::string_view::npos) Own("Incorrect RIS dump file format");
            variable = true;
          } else if (lt.size() > first.size() + 1 && lt.compare(0, first.size() + 2, first + " 1") == 0) {
            // A fixed column line holds three entries for each column: name, first and last
            // position. "id 1 6 name 8 27" puts id at index 0 and name at index 3.
            for (std::string_view t : SplitAt(TrimSpaces(lt), " ")) positions.emplace_back(t);
          } else if (heading) {
            searching = false;  // the table's rows begin without a column line
            break;
          } else {
            continue;  // the insert line
          }
          columnLineFound = true;
          dataStart = pos;
          searching = false;
          break;
        }
        if (other == OtherHeading) {
          if (StartsWithNoCase(lt, "insert into ")) continue;
          other = Outside;
          // A heading straight after the create line means a table without rows, and falls through
          // to be handled below. Otherwise this is the column line, which decides how the rows
          // after it are split.
          if (!heading) {
            otherRows.emplace(ris::IsVariableColumnLine(lt) ? ris::Layout::Variable : ris::Layout::Fixed);
            other = OtherRows;
            continue;
          }
        }
        if (IsSchemaHeading(lt, rest)) {
          // Once the wanted schema is found, the next schema heading ends the search whatever it
          // names, so a table is taken only from its own section.
          if (schemaFound) {
            searching = false;
            break;
          }
          schemaFound = NamesSchema(rest, schemaAnsi);
          continue;
        }
        if (schemaFound && StartsWithNoCase(lt, tableHead)) {
          columns = ParseColumnList(lt);
          tableFound = true;
          if (columns.empty()) {
            searching = false;
            break;
          }
        } else if (StartsWithNoCase(lt, "create table ")) {
          // This also catches a table of the wanted name under a different schema, since
          // `schemaFound` is still false there.
          other = OtherHeading;
        }
      }
    }
    if (!schemaFound) Own("Schema '%0%' not found in dump file '%1%'", {Schema, DumpFileName});
    if (!tableFound) Own("Table '%0%' (schema '%1%') not found in dump file '%2%'", {Table, Schema, DumpFileName});
    if (columns.empty()) Own("No columns in table: '%0%' found", {Table});
    if (!columnLineFound || (!variable && (positions.empty() || positions[0].empty())))
      Own("Columns width of table: '%0%' not defined", {Table});

    // Copying the rows.
    step = 3;
    const std::string workDir = GetWorkDir();
    files.data = workDir + GetTempBaseName() + ".txt";
    out.open(fs::ToHostPath(files.data), std::ios::binary | std::ios::trunc);
    if (!out) FileError("create", files.data);
    // The converter carries a buffer of more than 192 KiB as a member, so it is kept on the heap.
    auto converter = std::make_unique<VariableConverter>();
    const std::function<void(const char*, size_t)> write = [&](const char* b, size_t n) {
      out.write(b, static_cast<std::streamsize>(n));
    };
    bool ended = false;
    std::string_view data = block.substr(dataStart);
    ris::RecordBoundaries records(variable ? ris::Layout::Variable : ris::Layout::Fixed);
    while (true) {
      // Declared outside the condition because `data` may point into it until the rows are
      // written.
      std::string replaced;
      if (Replace32768With0) {
        // In fixed rows the zero is padded to six characters, the length of "-32768", so that
        // later columns keep their positions. Variable rows have no positions to keep.
        replaced = ReplaceAll(data, "-32768", variable ? "0" : "0     ");
        data = replaced;
      }
      // Must follow the replacement: in variable rows that shortens the text, and the offset has
      // to fit what is written.
      size_t cut = records.FindEndOfTable(data);
      if (cut != std::string_view::npos) {
        data = data.substr(0, cut);
        ended = true;
      }
      if (variable) {
        converter->Convert(data, write);
        if (ended) converter->Finish(write);
      } else {
        out.write(data.data(), static_cast<std::streamsize>(data.size()));
      }
      if (!out) FileError("write", files.data);
      if (ended || !haveBlock || !reader->Next(block)) break;
      data = block;
    }
    reader.reset();
    out.close();
    // Closing flushes the stream's buffer, so a failed write may show only now.
    if (!out) FileError("write", files.data);
    if (!ended) Own("Incorrect RIS dump file: '" + std::string(kEndOfTable) + "' not found");

    // Describing the data file.
    step = 4;
    files.schemaIni = GetWorkDir() + "Schema.ini";
    std::string ini = "[" + GetFileName(files.data) + "]\r\nColNameHeader=False\r\n";
    ini += variable ? std::string("Format=Delimited(") + kSep + ")\r\n" : "Format=FixedLength\r\n";
    ini += "CharacterSet=ANSI\r\n";
    for (size_t i = 0; i < columns.size(); ++i) {
      const ColumnDef& c = columns[i];
      const std::string name = Cp1252ToUtf8(c.name);
      if (c.type.empty()) Own("Type of column: '%0%' not found", {name});
      long long width = 0;
      const std::string type = LCase(c.type);
      // "smallint" is tested before "int", which it contains. "integer" becomes long,
      // "decimal(10,2)" double, and a type such as "date" char.
      std::string textType = type.find("smallint") != std::string::npos ? "short"
                             : type.find("int") != std::string::npos    ? "long"
                             : (type.find("decimal") != std::string::npos || type.find("real") != std::string::npos ||
                                type.find("double") != std::string::npos)
                                 ? "double"
                                 : "char";
      // Delimited rows need a width only for text, but fixed rows are cut by widths alone, so
      // there each column gets one.
      bool withWidth = !variable || textType == "char";
      if (!variable) {
        if (positions.size() <= 3 * i + 2) Own("Width of column: '%0%' not found", {name});
        long long a = 0, b = 0;
        if (!ParseWholeNumber(positions[3 * i + 1], a) || !ParseWholeNumber(positions[3 * i + 2], b))
          Own("Width ('%0%', '%1%') for column: '%2%' not correct",
              {Cp1252ToUtf8(positions[3 * i + 1]), Cp1252ToUtf8(positions[3 * i + 2]), name});
        // Positions 1 and 6 give 6 - 1 + 2 = 7, so the driver reads the next column from position
        // 8.
        width = b - a + 2;
      } else if (withWidth) {
        // char(n): n + 1; a char without length, and any type the reader does not know, 240.
        size_t open = type.find('(');
        width = 240;
        if (type.find("char") != std::string::npos && open != std::string::npos && open + 1 < type.size() &&
            std::isdigit(static_cast<unsigned char>(type[open + 1])) && type.back() == ')') {
          long long n = 0;
          // Fails when the brackets start with a digit but hold more than a number, as in
          // "char(1x)".
          if (!ParseWholeNumber(type.substr(open + 1, type.rfind(')') - open - 1), n))
            throw Error(13, std::string(kAppTitle), "Type mismatch");
          width = n + 1;
        }
      }
      // The name is written in the dump's own bytes, to agree with CharacterSet=ANSI; the UTF-8
      // copy serves only the error messages.
      ini += "Col" + std::to_string(i + 1) + "=" + c.name + " " + textType;
      if (withWidth) ini += " width " + std::to_string(width);
      ini += "\r\n";
    }
    out.open(fs::ToHostPath(files.schemaIni), std::ios::binary | std::ios::trunc);
    if (!out) FileError("create", files.schemaIni);
    out.write(ini.data(), static_cast<std::streamsize>(ini.size()));
    out.close();
    if (!out) FileError("write", files.schemaIni);
    // Set only after both files were closed without error; until then leaving the function deletes
    // them.
    files.keep = true;
    LoadFileName = files.data;
    SchemaFileName = files.schemaIni;
  } catch (...) {
    Error e = CurrentError();
    // Reader and stream are closed before the rethrow, because Windows may refuse to delete a file
    // that is still open.
    reader.reset();
    if (out.is_open()) out.close();
    LoadFileName.clear();
    SchemaFileName.clear();
    throw e.Rethrown(kProc, step);
  }
}

}  // namespace qm::risread
