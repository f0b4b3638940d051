/*
 * Writes and reads RIS dumps, Windows-1252 text in which a table is a create line, an insert line,
 * a column line, its rows and an end marker. DumpWriter::Table writes rows either as quoted values
 * between blanks or in fixed columns followed by a trailer of lengths. On the way back
 * DumpReader::Next finds the next item and keeps the table's layout and positions in members, and
 * NextRow then yields rows until the marker. Next called inside a table first skips the rows that
 * are left. All line input passes through ReadLine, which together with PutBack and Seek keeps the
 * offsets and line ends right.
 */
#include "platform/ris/Dump.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "platform/ris/DumpRows.h"
#include "platform/runtime/Text.h"

namespace qm::ris {

size_t gDumpBlockSize = kDumpBlockSize;
// Bounds what Table keeps of a fixed-layout table between measuring and writing. A lower limit
// leads to a second feed of the rows, not to other output.
size_t gKeptRowBytes = kKeptRowBytes;

namespace {

std::string_view Trim(std::string_view s) { return TrimChars(s, " \t"); }

// A run of blanks and tabs is one separator and no empty word is returned, so a text that is not
// blank has at least w[0].
std::vector<std::string> Words(std::string_view s) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    size_t b = i;
    while (i < s.size() && s[i] != ' ' && s[i] != '\t') ++i;
    if (i > b) out.emplace_back(s.substr(b, i - b));
  }
  return out;
}

// Only the line is folded; the prefix must be given in lower case.
bool StartsWithLower(std::string_view line, std::string_view prefix) {
  return line.size() >= prefix.size() && LCase(line.substr(0, prefix.size())) == prefix;
}

bool IsUnsigned(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A whole number of at most nine digits (positions and lengths; longer ones fit no record).
std::optional<size_t> SmallUnsigned(std::string_view s) {
  // Nine digits stay below 2^32, so the sum cannot overflow even a 32-bit size_t.
  if (!IsUnsigned(s) || s.size() > 9) return std::nullopt;
  size_t n = 0;
  for (char c : s) n = n * 10 + static_cast<size_t>(c - '0');
  return n;
}

}  // namespace

bool IsNumericType(std::string_view type) {
  // The words are looked for anywhere in the type, so "smallint" matches by "int" and
  // "decimal(8,2)" by "decimal".
  std::string t = LCase(type);
  for (std::string_view w : {"int", "decimal", "numeric", "real", "double", "float"})
    if (t.find(w) != std::string::npos) return true;
  return false;
}

namespace {

// The whole number that follows `at` in `text`, nullopt when no digit stands there.
std::optional<size_t> NumberAt(std::string_view text, size_t at) {
  // The value is capped at 1000000 after each digit, so a long run of digits cannot overflow.
  size_t n = 0, i = at;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
    n = std::min<size_t>(n * 10 + static_cast<size_t>(text[i] - '0'), 1000000);
  if (i == at) return std::nullopt;
  return n;
}

}  // namespace

std::optional<size_t> DeclaredCharWidth(std::string_view type) {
  // For "varchar(40)" the "char" is found at 3, the parenthesis stands at 7 and the number read
  // from 8 is 40. "character(8)" takes the extra step over "acter". Without a parenthesis right
  // behind the word there is no declared width.
  std::string t = LCase(type);
  size_t at = t.find("char");
  if (at == std::string::npos) return std::nullopt;
  at += 4;
  if (t.compare(at, 5, "acter") == 0) at += 5;
  if (at >= t.size() || t[at] != '(') return std::nullopt;
  return NumberAt(t, at + 1);
}

// Gives the characters the longest value of the type needs, or 0 when the type does not tell;
// Table then lets the values decide.
size_t FixedFieldWidth(std::string_view type) {
  if (std::optional<size_t> n = DeclaredCharWidth(type)) return *n;
  std::string t = LCase(type);
  auto has = [&](std::string_view w) { return t.find(w) != std::string::npos; };
  if (has("char")) return 0;
  // smallint and bigint must be tested before int, which both names contain.
  if (has("smallint")) return 6;  // -32768
  if (has("bigint")) return 20;   // -9223372036854775808
  if (has("int")) return 11;      // -2147483648
  if (has("decimal") || has("numeric")) {
    size_t open = t.find('(');
    std::optional<size_t> p = open == std::string::npos ? std::nullopt : NumberAt(t, open + 1);
    // Two more than the precision, for sign and decimal point: decimal(8,2) gives 10, the length
    // of -123456.78.
    return p ? *p + 2 : 0;
  }
  if (has("real") || has("double") || has("float")) return 24;  // -2.2250738585072014e-308
  return 0;
}

bool IsIntegerType(std::string_view type) { return LCase(type).find("int") != std::string::npos; }

// Accepts a sign, digits with at most one point and a complete exponent: "-1.5e3", ".5" and "5."
// pass, while "", ".", "1e" and " 1" do not.
bool IsNumberText(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  size_t digits = 0;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    size_t exp = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++exp;
    if (exp == 0) return false;
  }
  return i == s.size();
}

std::vector<Column> ParseColumnDefinitions(std::string_view definitions) {
  std::vector<Column> cols;
  std::string_view rest = Trim(definitions);
  while (!rest.empty()) {
    // Columns are parted by comma and blank, so the bare comma in "decimal(8,2)" does not split
    // the type; this relies on types written without a blank there.
    size_t cut = rest.find(", ");
    std::string_view def = Trim(rest.substr(0, cut));
    rest = cut == std::string_view::npos ? std::string_view{} : rest.substr(cut + 2);
    // Skipping blank parts also ensures that w[0] exists below.
    if (def.empty()) continue;
    std::vector<std::string> w = Words(def);
    Column c;
    c.name = w[0];
    c.type = w.size() > 1 ? w[1] : "";
    c.definition = std::string(def);
    cols.push_back(std::move(c));
  }
  return cols;
}

// A known definition is written back as it was read, which keeps additions such as "not null";
// name and type serve only when there is none.
std::string CreateTableLine(std::string_view table, const std::vector<Column>& columns) {
  std::string s = "create table " + std::string(table) + " (";
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i) s += ", ";
    s += columns[i].definition.empty() ? columns[i].name + " " + columns[i].type : columns[i].definition;
  }
  return s + ")";
}

std::string InsertLine(std::string_view table, const std::vector<Column>& columns) {
  std::string names, marks;
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i) names += ", ", marks += ", ";
    names += columns[i].name;
    marks += "?";
  }
  return "insert into " + std::string(table) + " (" + names + ") values (" + marks + ")";
}

namespace {

// A number in a numeric column is written bare; everything else is quoted with inner quotes
// doubled, so it's becomes 'it''s'. Text that is no number is quoted in a numeric column too, so
// that its blanks do not split it.
void AppendVariableValue(std::string& out, std::string_view value, bool textColumn) {
  if (!textColumn && IsNumberText(value)) {
    out += value;
    return;
  }
  out += '\'';
  for (size_t start = 0;;) {
    const size_t quote = value.find('\'', start);
    if (quote == std::string_view::npos) {
      out += value.substr(start);
      break;
    }
    // Copies up to and including the quote; the next line adds its double.
    out += value.substr(start, quote + 1 - start);
    out += '\'';
    start = quote + 1;
  }
  out += '\'';
}

}  // namespace

std::string VariableValue(const Value& value, bool textColumn) {
  // NULL is a blank, while an empty text becomes two quotes, which keeps them apart.
  if (!value) return " ";
  std::string s;
  AppendVariableValue(s, *value, textColumn);
  return s;
}

bool IsEndOfTableLine(std::string_view line) { return Trim(line) == kEndOfTable; }

// The line runs to the end of the text when no line feed follows; a carriage return before the
// break is not part of it.
std::string_view LineFrom(std::string_view text, size_t begin) {
  const size_t end = text.find('\n', begin);
  std::string_view line = text.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

bool HoldsEndOfTableLine(std::string_view text) {
  // The marker inside a longer line ends no table, so the whole line around each find is tested,
  // and the search goes on one character further when it does not match.
  for (size_t at = text.find(kEndOfTable); at != std::string_view::npos; at = text.find(kEndOfTable, at + 1)) {
    const size_t before = text.rfind('\n', at);
    if (IsEndOfTableLine(LineFrom(text, before == std::string_view::npos ? 0 : before + 1))) return true;
  }
  return false;
}

// A coarser test than HoldsEndOfTableLine: true also for a marker in the middle of a line, but
// false here means false there.
bool HoldsEndOfTableMarker(std::string_view text) { return text.find(kEndOfTable) != std::string_view::npos; }

bool IsVariableColumnLine(std::string_view line) {
  return TrimChars(line, " \t").substr(0, kVariableMark.size()) == kVariableMark;
}

// --- writer ---

namespace {

// Raises BadValue for a row holding a value no dump can carry.
void CheckRow(std::string_view table, const std::vector<Column>& columns, const Row& row, size_t number) {
  // NULLs and columns beyond the end of a short row hold no text and are passed over.
  for (size_t i = 0; i < columns.size() && i < row.size(); ++i) {
    if (!row[i] || !HoldsEndOfTableLine(*row[i])) continue;
    std::string where =
        "Table " + std::string(table) + ", column " + columns[i].name + ", row " + std::to_string(number);
    // The value of the first column helps to find the row in the source; it is left out when that
    // column is itself the one refused.
    if (i > 0) where += " (" + columns[0].name + " = " + (row[0] ? Excerpt(*row[0], 40) : std::string("NULL")) + ")";
    throw BadValue(
        where + ": the text holds the line '" + std::string(kEndOfTable) + "', which a RIS dump cannot carry",
        std::string(table), columns[i].name, number);
  }
}

// The length that marks a NULL among the kept values of a fixed-layout table.
constexpr uint32_t kNullLength = UINT32_MAX;

// The length of a text in Windows-1252 (one byte for every character, "?" for one it lacks).
size_t Cp1252Size(std::string_view utf8) {
  // ASCII text has the same length in both encodings, which spares the conversion for the common
  // case.
  if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return utf8.size();
  return Utf8ToCp1252(utf8).size();
}

void AppendCp1252(std::string& out, std::string_view utf8) {
  if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    out.append(utf8);
  else out += Utf8ToCp1252(utf8);
}

}  // namespace

// Takes bytes already in Windows-1252. UTF-8 text must go through Line, which converts it.
void DumpWriter::Raw(std::string_view ansi) { out_.write(ansi.data(), static_cast<std::streamsize>(ansi.size())); }

void DumpWriter::Line(std::string_view utf8Line) {
  Raw(Utf8ToCp1252(utf8Line));
  Raw("\r\n");
}

// In the fixed layout `rows` may be called twice, so the feed must be able to start again and give
// the same rows in the same order. The variable layout needs one pass.
void DumpWriter::Table(std::string_view table, const std::vector<Column>& columns, Layout layout, const RowFeed& rows) {
  Line(CreateTableLine(table, columns));
  Line(InsertLine(table, columns));
  std::vector<bool> text(columns.size());
  // The column's type decides, not the value: 007 in a char column is quoted and keeps its zeros.
  for (size_t i = 0; i < columns.size(); ++i) text[i] = !IsNumericType(columns[i].type);
  if (layout == Layout::Variable) {
    std::string head = std::string(kVariableMark) + " ";
    for (const auto& c : columns) head += c.name + " ";
    Line(head);
    size_t number = 0;
    std::string line, value;
    rows([&](const Row& row) {
      CheckRow(table, columns, row, ++number);
      line.clear();
      for (size_t i = 0; i < columns.size(); ++i) {
        if (i >= row.size() || !row[i]) {
          // NULL is one blank, followed by the usual separator: 1, NULL, 'a' gives the 1, three
          // blanks, the quoted a and a closing blank.
          line += ' ';
        } else {
          value.clear();
          // Converted before quoting, because the finished line goes out through Raw unconverted.
          AppendCp1252(value, *row[i]);
          AppendVariableValue(line, value, text[i]);
        }
        line += ' ';
      }
      line += "\r\n";
      Raw(line);
    });
  } else {
    std::vector<size_t> width(columns.size());
    // A width of at least 1 keeps the last position from falling before the first, which the
    // reader refuses.
    for (size_t i = 0; i < columns.size(); ++i) width[i] = std::max<size_t>(1, FixedFieldWidth(columns[i].type));
    // The widths need every row before the first is written. The rows' values stay from the first
    // feed while they fit in gKeptRowBytes, so that the rows need not be fed again.
    std::string kept;
    std::vector<uint32_t> keptLength;  // per value, kNullLength for NULL
    bool keeping = true;
    size_t number = 0;
    rows([&](const Row& row) {
      CheckRow(table, columns, row, ++number);
      if (keeping) {
        // What the row may add (its UTF-8 is never shorter than its Windows-1252); the room is
        // taken whole at the first row, so that the kept values never move.
        size_t room = sizeof(uint32_t) * columns.size();
        for (size_t i = 0; i < columns.size() && i < row.size(); ++i)
          if (row[i]) room += row[i]->size();
        // The limit covers the kept text and its lengths together.
        if (kept.size() + sizeof(uint32_t) * keptLength.size() + room > gKeptRowBytes) {
          keeping = false;
          // Swapping with an empty string gives the memory back, which clear need not do. From
          // this row on values are only measured, and the rows are fed again for writing.
          std::string().swap(kept);
          std::vector<uint32_t>().swap(keptLength);
        } else if (kept.capacity() < gKeptRowBytes) {
          kept.reserve(gKeptRowBytes);
        }
      }
      for (size_t i = 0; i < columns.size(); ++i) {
        const bool null = i >= row.size() || !row[i];
        if (!keeping) {
          if (!null) width[i] = std::max(width[i], Cp1252Size(*row[i]));
          continue;
        }
        const size_t start = kept.size();
        if (!null) AppendCp1252(kept, *row[i]);
        // The length counts converted bytes, the unit in which fields are padded and read back.
        const size_t length = kept.size() - start;
        if (!null) width[i] = std::max(width[i], length);
        keptLength.push_back(null ? kNullLength : static_cast<uint32_t>(length));
      }
    });
    std::string head;
    // Positions count from 1 and include both ends, with one blank between fields: widths 11 and 5
    // give 1 to 11 and 13 to 17. The reader insists on this spacing.
    size_t pos = 1;
    for (size_t i = 0; i < columns.size(); ++i) {
      if (i) head += ' ';
      head += columns[i].name + " " + std::to_string(pos) + " " + std::to_string(pos + width[i] - 1);
      pos += width[i] + 1;
    }
    Line(head);
    // One line and one trailer for every row: the rows of a big table make no allocations.
    std::string line, trailer;
    auto write = [&](auto&& value) {  // value(i, line) appends column i, false for NULL
      line.clear();
      // The trailer tells padding from content: a value "7" and a NULL give "#1,-", and an empty
      // text has the length 0.
      trailer.assign(1, '#');
      for (size_t i = 0; i < columns.size(); ++i) {
        const size_t start = line.size();
        const bool null = !value(i, line);
        const size_t length = line.size() - start;
        // Pads to the width and adds the separating blank. The subtraction relies on the measuring
        // pass having seen this same value, so that length never exceeds width.
        line.append(width[i] - length + 1, ' ');
        if (i) trailer += ',';
        if (null) {
          trailer += '-';
        } else {
          char digits[24];
          trailer.append(digits, std::to_chars(digits, digits + sizeof digits, length).ptr);
        }
      }
      line += trailer;
      line += "\r\n";
      Raw(line);
    };
    if (keeping) {
      // `at` runs through the kept bytes and `k` through the lengths, in the row and column order
      // in which the first feed stored them. A NULL takes a length but no bytes.
      size_t at = 0, k = 0;
      for (size_t r = 0; r < number; ++r)
        write([&](size_t, std::string& out) {
          const uint32_t length = keptLength[k++];
          if (length == kNullLength) return false;
          out.append(kept, at, length);
          at += length;
          return true;
        });
    } else {
      rows([&](const Row& row) {
        write([&](size_t i, std::string& out) {
          if (i >= row.size() || !row[i]) return false;
          AppendCp1252(out, *row[i]);
          return true;
        });
      });
    }
  }
  Line(kEndOfTable);
}

// --- reader ---

std::string SchemaLineName(std::string_view line, bool* createSchema) {
  // Finds the words anywhere in the line, so a caller that needs them at its start must check that
  // itself. The name comes from the unfolded line without closing semicolons: "create schema ABC;"
  // gives "ABC". `createSchema` is left alone when neither phrase is found.
  std::string low = LCase(line);
  size_t at = low.find("default schema ");
  size_t len = 15;
  bool create = false;
  if (at == std::string::npos) {
    at = low.find("create schema ");
    len = 14;
    create = true;
  }
  if (at == std::string::npos) return {};
  if (createSchema) *createSchema = create;
  std::vector<std::string> w = Words(line.substr(at + len));
  if (w.empty()) return {};
  std::string name = w[0];
  while (!name.empty() && name.back() == ';') name.pop_back();
  return name;
}

std::string Excerpt(std::string_view text, size_t max) {
  if (text.size() <= max) return std::string(text);
  size_t cut = max;
  // Steps back over UTF-8 continuation bytes so that no character is split: when a two-byte
  // character fills bytes 3 and 4 and max is 4, the cut moves to 3.
  for (int back = 0; back < 3 && cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80; ++back) --cut;
  return std::string(text.substr(0, cut)) + "...";
}

DumpReader::DumpReader(std::istream& in) : in_(in) {
  const std::streamoff at = in_.tellg();
  // Offsets count from where the stream stood when the reader was made. A stream that cannot tell
  // its position counts from 0.
  base_ = at < 0 ? 0 : at;
  // tellg may set failbit on a stream already at its end; clearing that bit alone leaves the other
  // states as they were.
  in_.clear(in_.rdstate() & ~std::ios::failbit);
}

// The line put back last is read first, so several lines must be put back in reverse order.
// offset_ does not move; a line carries its own start and line end.
void DumpReader::PutBack(Line line) { putBack_.push_back(std::move(line)); }

void DumpReader::Seek(uint64_t offset) {
  // Lines put back belong to the old place and would otherwise be read first after the seek.
  putBack_.clear();
  // A short way on is read past; anything else is a seek.
  constexpr uint64_t kReadPast = 65536;
  // A reader that has reached the end has eofbit and failbit set, and with failbit set no seek
  // would succeed.
  in_.clear();
  if (offset >= offset_ && offset - offset_ <= kReadPast) {
    in_.ignore(static_cast<std::streamsize>(offset - offset_));
  } else {
    in_.seekg(base_ + static_cast<std::streamoff>(offset));
  }
  if (!in_) throw BadDump("The dump cannot be read again from offset " + std::to_string(offset));
  offset_ = offset;
}

// The offset must be that of a line outside any table, because the next line is taken as the start
// of an item.
void DumpReader::SeekItem(uint64_t offset) {
  Seek(offset);
  inTable_ = false;
}

// The offset must lie in the table whose column line Next read last: layout, positions and column
// count are still those. Clearing noTrailer_ lets short lines be joined again.
void DumpReader::SeekRow(uint64_t offset) {
  Seek(offset);
  inTable_ = true;
  noTrailer_ = false;
}

bool DumpReader::ReadLine(std::string& line) {
  if (!putBack_.empty()) {
    line = std::move(putBack_.back().text);
    lastHadCr_ = putBack_.back().hadCr;
    lineStart_ = putBack_.back().start;
    putBack_.pop_back();
    return true;
  }
  lineStart_ = offset_;
  if (!std::getline(in_, line)) return false;
  // getline drops the line feed, so it is added here unless the file ended without one. This comes
  // before the carriage return is removed, which also counts.
  offset_ += line.size() + (in_.eof() ? 0 : 1);
  // Remembered so that NextRow can restore the exact line break when a value runs over several
  // lines.
  lastHadCr_ = !line.empty() && line.back() == '\r';
  if (lastHadCr_) line.pop_back();
  return true;
}

bool DumpReader::Next(Item& item) {
  if (inTable_) {
    Row r;
    std::string raw;
    while (true) {
      try {
        // A bad row has already been read when BadRow is raised, so ignoring it moves on to the
        // next row.
        if (!NextRow(r, raw)) break;
      } catch (const BadRow&) {}
    }
  }
  std::string line;
  while (ReadLine(line)) {
    if (Trim(line).empty()) continue;
    // Kept now, because reading the insert and column lines moves lineStart_ on.
    itemStart_ = lineStart_;
    item = Item{};
    item.line = Cp1252ToUtf8(line);
    std::string_view t = Trim(item.line);
    if (t == kEndOfSchema) {
      item.kind = Item::EndSchema;
      return true;
    }
    if (StartsWithLower(t, "create table ")) {
      size_t open = t.find(" (", 13);
      // The last parenthesis closes the list, so those inside types stay in it: "create table t (a
      // char(5))" yields "a char(5)".
      size_t close = t.rfind(')');
      if (open == std::string_view::npos || close == std::string_view::npos || close < open)
        throw BadDump("Incorrect create table line: " + Excerpt(t));
      item.kind = Item::Table;
      item.name = std::string(Trim(t.substr(13, open - 13)));
      item.columns = ParseColumnDefinitions(t.substr(open + 2, close - open - 2));
      if (item.columns.empty()) throw BadDump("No columns in table " + item.name);
      // The insert line, then the column line.
      std::string next;
      if (!ReadLine(next)) throw BadDump("Table " + item.name + " ends without its column line");
      // The insert line may be absent; the line read is then already the column line.
      if (StartsWithLower(Trim(next), "insert into ") && !ReadLine(next))
        throw BadDump("Table " + item.name + " ends without its column line");
      std::string_view head = Trim(next);
      positions_.clear();
      if (IsVariableColumnLine(head)) {
        item.layout = Layout::Variable;
      } else {
        std::vector<std::string> w = Words(head);
        // Three words for a column: name, first and last position. The names are not compared with
        // those of the create line.
        if (w.size() != 3 * item.columns.size())
          throw BadDump("Incorrect column line of table " + item.name + ": " + Excerpt(head));
        size_t expect = 1;
        for (size_t i = 0; i < item.columns.size(); ++i) {
          std::optional<size_t> firstAt = SmallUnsigned(w[3 * i + 1]), lastAt = SmallUnsigned(w[3 * i + 2]);
          if (!firstAt || !lastAt) throw BadDump("Incorrect column line of table " + item.name + ": " + Excerpt(head));
          size_t first = *firstAt, last = *lastAt;
          // Fields must follow one another with exactly one position between them: after 1 to 11
          // the next has to start at 13.
          if (first != expect || last < first)
            throw BadDump("Incorrect positions in the column line of table " + item.name);
          positions_.emplace_back(first, last);
          expect = last + 2;
        }
        item.layout = Layout::Fixed;
      }
      // From here on NextRow depends on these members; they hold until the next table line is
      // read.
      layout_ = item.layout;
      noTrailer_ = false;
      columnCount_ = item.columns.size();
      inTable_ = true;
      return true;
    }
    bool create = false;
    std::string schema = SchemaLineName(t, &create);
    // SchemaLineName also finds the words further along in a line; such a line stays an ordinary
    // statement.
    if (!schema.empty() && (StartsWithLower(t, "default schema ") || StartsWithLower(t, "create schema "))) {
      item.kind = Item::Schema;
      item.name = schema;
      item.createSchema = create;
      return true;
    }
    item.kind = Item::Statement;
    return true;
  }
  return false;
}

namespace {

// A value set from its dump text; the room of the text it held before is used again.
void SetText(Value& v, std::string_view cp1252) {
  // Bytes from 0x80 up are encoded differently in UTF-8 and need the conversion; plain ASCII is
  // copied as it is.
  if (std::any_of(cp1252.begin(), cp1252.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
    v = Cp1252ToUtf8(cp1252);
    return;
  }
  if (!v) v.emplace();
  v->assign(cp1252);
}

}  // namespace

bool DumpReader::NextRow(Row& row, std::string& raw) {
  if (!inTable_) return false;
  std::string& line = line_;
  if (!ReadLine(line)) {
    // Leaving the table before the throw keeps a later Next from trying to skip rows that do not
    // exist.
    inTable_ = false;
    throw BadDump("The dump ends inside a table (no end-of-table marker)");
  }
  // The row's own start, taken before continuation lines move lineStart_.
  rowStart_ = lineStart_;
  if (IsEndOfTableLine(line)) {
    inTable_ = false;
    return false;
  }
  std::string& rec = line;
  if (layout_ == Layout::Variable) {
    VariableRowSplitter& splitter = splitter_;
    splitter.Reset();
    // An unfinished record means that the line break lies inside a quoted text, so the next line
    // is joined with the break it had and the whole record is fed again.
    while (!splitter.Feed(rec)) {
      std::string more;
      std::string lineBreak = lastHadCr_ ? "\r\n" : "\n";
      if (!ReadLine(more)) {
        inTable_ = false;
        throw BadDump("The dump ends inside a quoted text");
      }
      // Without this limit one missing closing quote could draw the rest of the dump into memory.
      if (rec.size() + lineBreak.size() + more.size() > kMaxRecordBytes) {
        inTable_ = false;
        throw BadDump("A row is longer than " + std::to_string(kMaxRecordBytes) +
                      " bytes (a text without its closing quote?): " + Excerpt(rec));
      }
      rec += lineBreak + more;
    }
    raw = rec;
    const std::vector<DumpField>& fields = splitter.Fields();
    // Fewer fields: trailing NULLs whose blanks were cut. More: only the writer's closing separator.
    for (size_t i = columnCount_; i < fields.size(); ++i)
      if (!fields[i].null) throw BadRow("The row does not fit the table's columns", raw);
    row.resize(columnCount_);
    for (size_t i = 0; i < columnCount_; ++i) {
      if (i < fields.size() && !fields[i].null) SetText(row[i], fields[i].text);
      else row[i].reset();
    }
    return true;
  }
  // Fixed layout: the field area is positions_.back().second bytes long; line breaks inside a
  // value belong to it, so a shorter line is joined with the next ones when together they end in a
  // length trailer. Otherwise (a dump without trailers whose trailing blanks were cut) the short
  // line is one row; the end-of-table marker is never joined.
  size_t area = positions_.back().second;
  if (rec.size() < area && !noTrailer_) {
    const bool firstCr = lastHadCr_;
    std::string joined = rec;
    std::vector<Line> taken;
    std::string more;
    bool lineCr = firstCr;
    while (joined.size() < area && joined.size() <= kMaxRecordBytes && ReadLine(more)) {
      if (IsEndOfTableLine(more)) {
        // Put back before the lines in `taken`, so it is read again after them.
        PutBack({std::move(more), lastHadCr_, lineStart_});
        break;
      }
      // Uses the line end of the line before, not of the one being added.
      joined += lineCr ? "\r\n" : "\n";
      joined += more;
      lineCr = lastHadCr_;
      taken.push_back({std::move(more), lastHadCr_, lineStart_});
    }
    // Only a "#" right behind the field area proves that the lines were one row.
    if (joined.size() >= area && Trim(std::string_view(joined).substr(area)).substr(0, 1) == "#") {
      rec = std::move(joined);
    } else {
      // One failed join marks the table as having no trailers; later short lines are taken as rows
      // at once, without reading ahead.
      noTrailer_ = true;
      for (auto it = taken.rbegin(); it != taken.rend(); ++it) PutBack(std::move(*it));
      // Reading ahead changed this; it must again describe the row's own line.
      lastHadCr_ = firstCr;
    }
  }
  raw = rec;
  std::string_view tr = Trim(rec.size() > area ? std::string_view(rec).substr(area) : std::string_view());
  std::vector<std::string_view>& lens = lens_;
  lens.clear();
  if (!tr.empty()) {
    if (tr[0] != '#') throw BadRow("Unexpected text after the last field", raw);
    std::string_view list = tr.substr(1);
    size_t b = 0;
    // Running up to and including the end also yields an empty last item: "#1," has two items, and
    // the empty one is refused below as no length.
    while (b <= list.size()) {
      size_t e = list.find(',', b);
      if (e == std::string_view::npos) e = list.size();
      lens.emplace_back(list.substr(b, e - b));
      b = e + 1;
    }
    if (lens.size() != columnCount_) throw BadRow("The length trailer does not fit the columns", raw);
  }
  row.resize(columnCount_);
  for (size_t i = 0; i < columnCount_; ++i) {
    // Turns the positions, which count from 1, into an offset and a width: 13 to 17 is offset 12,
    // width 5.
    size_t first = positions_[i].first - 1, width = positions_[i].second - positions_[i].first + 1;
    std::string_view field = first < rec.size() ? std::string_view(rec).substr(first, width) : std::string_view();
    if (!lens.empty()) {
      if (lens[i] == "-") {
        row[i].reset();
        continue;
      }
      std::optional<size_t> len = SmallUnsigned(lens[i]);
      // A length beyond the field would take in part of the next one.
      if (!len || *len > width) throw BadRow("Incorrect length trailer", raw);
      SetText(row[i], field.substr(0, std::min(field.size(), *len)));
    } else {
      // Without a trailer, blanks at the end cannot be told from padding and are cut, and a field
      // of blanks alone reads as NULL.
      std::string_view v = RTrimSpaces(field);
      if (!v.empty()) SetText(row[i], v);
      else row[i].reset();
    }
  }
  return true;
}

}  // namespace qm::ris
