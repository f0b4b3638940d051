// The text driver: a text file read as a table, as the "Schema.ini" beside it describes it.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <fstream>
#include <memory>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <utility>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/ado/JetSql.h"
#include "platform/ado/Session.h"
#include "platform/runtime/Number.h"
#include "platform/runtime/Text.h"

namespace qm::ado::detail {
namespace {

struct TextColumn {
  std::string name;
  std::string type;  // SQLite declaration
  int width = 0;
  enum { Text, Integer, Real, Date, Bit } kind = Text;
};

struct TextFormat {
  bool header = true;
  enum { Delimited, Fixed } layout = Delimited;
  char delimiter = ',';
  bool ansi = true;
  std::vector<TextColumn> columns;
  size_t area = 0;  // fixed layout: the bytes of a record's fields (the widths' sum)
};

std::string Trim(std::string s) {
  size_t b = s.find_first_not_of(" \t\r");
  size_t e = s.find_last_not_of(" \t\r");
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// "Col3=name Char Width 20", "Col1=\"a b\" Long"
TextColumn ParseColumn(const std::string& definition) {
  TextColumn c;
  std::string s = Trim(definition);
  size_t i = 0;
  if (!s.empty() && s[0] == '"') {
    size_t q = s.find('"', 1);
    c.name = s.substr(1, q == std::string::npos ? std::string::npos : q - 1);
    i = q == std::string::npos ? s.size() : q + 1;
  } else {
    i = s.find(' ');
    c.name = s.substr(0, i);
    if (i == std::string::npos) i = s.size();
  }
  std::istringstream rest(s.substr(i));
  std::vector<std::string> words;
  for (std::string w; rest >> w;) words.push_back(UCase(w));
  std::string type = words.empty() ? "CHAR" : words[0];
  for (size_t k = 0; k + 1 < words.size(); ++k)
    if (words[k] == "WIDTH") c.width = std::atoi(words[k + 1].c_str());
  if (type == "CHAR" || type == "TEXT") {
    c.type = "VARCHAR(" + std::to_string(c.width > 0 && c.width <= 255 ? c.width : 255) + ") COLLATE NOCASE";
  } else if (type == "MEMO" || type == "LONGCHAR") {
    c.type = "LONGTEXT COLLATE NOCASE";
  } else if (type == "INTEGER" || type == "SHORT") {
    c.type = "SMALLINT";
    c.kind = TextColumn::Integer;
  } else if (type == "LONG") {
    c.type = "INT";
    c.kind = TextColumn::Integer;
  } else if (type == "BYTE") {
    c.type = "TINYINT";
    c.kind = TextColumn::Integer;
  } else if (type == "DOUBLE" || type == "FLOAT" || type == "SINGLE" || type == "CURRENCY") {
    c.type = type == "SINGLE" ? "REAL" : type == "CURRENCY" ? "CURRENCY" : "DOUBLE";
    c.kind = TextColumn::Real;
  } else if (type == "DATE" || type == "DATETIME") {
    c.type = "DATETIME";
    c.kind = TextColumn::Date;
  } else if (type == "BIT") {
    c.type = "BIT";
    c.kind = TextColumn::Bit;
  } else {
    Raise(kErrProvider, "Invalid setting in Schema.ini: type '" + words[0] + "' of column '" + c.name + "'.");
  }
  return c;
}

TextFormat ReadSchema(const std::filesystem::path& file) {
  TextFormat f;
  std::ifstream in(file.parent_path() / "Schema.ini", std::ios::binary);
  if (!in) {
    std::error_code ec;  // the file name may differ in case only
    for (auto& e : std::filesystem::directory_iterator(file.parent_path(), ec))
      if (EqualsNoCase(e.path().filename().string(), "schema.ini")) in.open(e.path(), std::ios::binary);
  }
  if (!in) return f;
  std::string line;
  bool inSection = false;
  std::string wanted = file.filename().string();
  while (std::getline(in, line)) {
    line = Trim(line);
    if (line.empty() || line[0] == ';') continue;
    if (line.front() == '[') {
      inSection = EqualsNoCase(line.substr(1, line.find(']') - 1), wanted);
      continue;
    }
    if (!inSection) continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = UCase(Trim(line.substr(0, eq)));
    std::string value = Trim(line.substr(eq + 1));
    std::string uv = UCase(value);
    if (key == "COLNAMEHEADER") f.header = uv == "TRUE";
    else if (key == "FORMAT") {
      if (uv == "TABDELIMITED") f.delimiter = '\t';
      else if (uv == "CSVDELIMITED") f.delimiter = ',';
      else if (uv == "FIXEDLENGTH") f.layout = TextFormat::Fixed;
      else if (uv.rfind("DELIMITED(", 0) == 0 && value.size() >= 12) f.delimiter = value[10];
      else Raise(kErrProvider, "Invalid setting in Schema.ini: Format=" + value + ".");
    } else if (key == "CHARACTERSET") f.ansi = uv != "UTF-8" && uv != "65001";
    else if (key.rfind("COL", 0) == 0 && key.size() > 3 && std::isdigit(static_cast<unsigned char>(key[3]))) {
      size_t n = static_cast<size_t>(std::atoi(key.c_str() + 3));
      if (n < 1 || n > 255) continue;
      if (f.columns.size() < n) f.columns.resize(n);
      f.columns[n - 1] = ParseColumn(value);
    }
  }
  if (f.layout == TextFormat::Fixed)
    for (const auto& c : f.columns) f.area += static_cast<size_t>(std::max(c.width, 0));
  return f;
}

// One field of a record: its text (in the file's bytes, or unescaped into the record's scratch
// buffer) and whether it was written "" (the empty text, where an empty field is NULL).
struct FieldRef {
  std::string_view text;
  bool quotedEmpty = false;
};

// Splits one record of a delimited file. Fields are read as our writers write them (nothing
// enclosed, every quote doubled) and as other programs write them (enclosed in quotes):
// - "" alone is the empty text; an empty field is NULL;
// - " alone (directly followed by the delimiter or the record's end) is one quote, as "" is taken;
// - a field that starts with an odd number of quotes is enclosed up to the next single quote (""
//   inside is one), and may hold line breaks; without a closing quote it is read as it stands;
// - a field that starts with an even number is an unenclosed one whose text starts with quotes;
// - elsewhere "" is one quote.
// Unescaped texts go to `scratch`, whose capacity must hold the record, so that no text moves.
void SplitDelimited(std::string_view line, char delim, std::string& scratch, std::vector<FieldRef>& out) {
  out.clear();
  scratch.clear();
  size_t i = 0;
  while (true) {
    FieldRef f;
    size_t end = line.find(delim, i);
    if (end == std::string_view::npos) end = line.size();
    std::string_view raw = line.substr(i, end - i);
    if (raw.find('"') == std::string_view::npos) {
      f.text = raw;
    } else if (raw == "\"\"") {
      f.quotedEmpty = true;
    } else if (raw == "\"") {
      f.text = raw;
    } else if (std::min(raw.find_first_not_of('"'), raw.size()) % 2 == 1) {
      // enclosed: the delimiter may stand inside the quotes
      size_t k = i + 1;
      bool closed = false;
      const size_t start = scratch.size();
      while (k < line.size()) {
        if (line[k] == '"') {
          if (k + 1 < line.size() && line[k + 1] == '"') {
            scratch += '"';
            k += 2;
            continue;
          }
          ++k;
          closed = true;
          break;
        }
        scratch += line[k++];
      }
      if (closed) {
        end = line.find(delim, k);
        if (end == std::string_view::npos) end = line.size();
        scratch.append(line.substr(k, end - k));
        f.text = std::string_view(scratch).substr(start);
      } else {
        scratch.resize(start);
        f.text = raw;
      }
    } else {
      const size_t start = scratch.size();
      for (size_t k = 0; k < raw.size(); ++k) {
        scratch += raw[k];
        if (raw[k] == '"' && k + 1 < raw.size() && raw[k + 1] == '"') ++k;
      }
      f.text = std::string_view(scratch).substr(start);
    }
    out.push_back(f);
    if (end >= line.size()) break;
    i = end + 1;
  }
}

// The fixed-width fields of a line: widths count the file's bytes; fields lose their trailing
// padding.
void SplitFixed(std::string_view line, const std::vector<TextColumn>& cols, std::vector<FieldRef>& out) {
  out.clear();
  size_t pos = 0;
  for (const auto& c : cols) {
    std::string_view field = pos < line.size() ? line.substr(pos, static_cast<size_t>(c.width)) : std::string_view();
    size_t keep = field.find_last_not_of(' ');
    out.push_back({field.substr(0, keep == std::string_view::npos ? 0 : keep + 1)});
    pos += static_cast<size_t>(c.width);
  }
}

std::string_view TrimView(std::string_view s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

bool HasHighBytes(std::string_view s) {
  for (char ch : s)
    if (static_cast<unsigned char>(ch) >= 0x80) return true;
  return false;
}

// A plain decimal ("-12", "3.25"): read directly, as ParseNumber would read it.
bool PlainNumber(std::string_view v, double& out) {
  size_t i = !v.empty() && v[0] == '-' ? 1 : 0;
  size_t digits = 0, dot = std::string_view::npos;
  for (size_t k = i; k < v.size(); ++k) {
    if (v[k] >= '0' && v[k] <= '9') ++digits;
    else if (v[k] == '.' && dot == std::string_view::npos) dot = k;
    else return false;
  }
  if (digits == 0 || dot + 1 == v.size() || dot == i || v.size() > 64) return false;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
  return ec == std::errc() && end == v.data() + v.size();
}

// One field as its column's value: NULL for an empty field (the empty text when it was written
// ""), numbers read with "." whatever the user's settings say, ANSI texts in UTF-8.
// `stable`: the text lies in the file's bytes, which outlive the statement.
void ResultField(sqlite3_context* ctx, const FieldRef& f, const TextColumn& c, bool ansi, bool stable) {
  if (c.kind == TextColumn::Text) {
    if (f.text.empty()) {
      if (f.quotedEmpty) sqlite3_result_text(ctx, "", 0, SQLITE_STATIC);
      else sqlite3_result_null(ctx);
    } else if (ansi && HasHighBytes(f.text)) {
      std::string u = Cp1252ToUtf8(f.text);
      sqlite3_result_text(ctx, u.data(), static_cast<int>(u.size()), SQLITE_TRANSIENT);
    } else {
      sqlite3_result_text(ctx, f.text.data(), static_cast<int>(f.text.size()),
                          stable ? SQLITE_STATIC : SQLITE_TRANSIENT);
    }
    return;
  }
  std::string_view v = TrimView(f.text);
  std::string utf8;
  if (ansi && HasHighBytes(v)) v = utf8 = Cp1252ToUtf8(v);
  if (v.empty()) return sqlite3_result_null(ctx);
  switch (c.kind) {
    case TextColumn::Integer:
    case TextColumn::Real:
    case TextColumn::Bit: {
      // A whole number of up to 15 digits is exact as a double: read it as the integer it is.
      if (c.kind == TextColumn::Integer && v.size() <= 15 + (v[0] == '-' ? 1u : 0u)) {
        int64_t whole = 0;
        auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), whole);
        if (ec == std::errc() && end == v.data() + v.size()) return sqlite3_result_int64(ctx, whole);
      }
      double d = 0;
      std::optional<double> n;
      if (PlainNumber(v, d)) n = d;
      else n = ParseNumber(v);
      if (!n) {
        if (c.kind == TextColumn::Bit)
          return sqlite3_result_int64(ctx, EqualsNoCase(v, "true") || EqualsNoCase(v, "yes") ? -1 : 0);
        return sqlite3_result_null(ctx);
      }
      if (c.kind == TextColumn::Bit) return sqlite3_result_int64(ctx, *n != 0 ? -1 : 0);
      if (c.kind == TextColumn::Integer) return sqlite3_result_int64(ctx, static_cast<int64_t>(RoundHalfEven(*n)));
      return sqlite3_result_double(ctx, *n);
    }
    case TextColumn::Date: {
      double d = 0;
      if (ParseDateText(v, d)) sqlite3_result_double(ctx, d);
      else sqlite3_result_null(ctx);
      return;
    }
    default: return sqlite3_result_null(ctx);
  }
}

// A file's bytes: a large regular file is mapped, so that its pages come and go as it is read
// (`Release`); anything else is read whole.
class FileBytes {
 public:
  explicit FileBytes(const std::filesystem::path& path) {
    std::error_code ec;
    const auto known = std::filesystem::file_size(path, ec);
    if (!ec && known >= kMapFrom && std::filesystem::is_regular_file(path, ec)) {
      const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd >= 0) {
        struct stat st{};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uintmax_t>(st.st_size) >= kMapFrom) {
          void* p = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
          if (p != MAP_FAILED) {
            map_ = static_cast<char*>(p);
            size_ = static_cast<size_t>(st.st_size);
            ::madvise(p, size_, MADV_SEQUENTIAL);
          }
        }
        ::close(fd);
        if (map_) return;
      }
    }
    std::ifstream in(path, std::ios::binary);
    if (!in)
      Raise(kErrNoSuchTable, "The database engine could not find the object '" + path.filename().string() + "'.");
    // One byte more than the file holds, so that the first read meets its end.
    size_t capacity = static_cast<size_t>(std::filesystem::file_size(path, ec)) + 1;
    if (ec) capacity = 65536;
    bytes_ = std::make_unique_for_overwrite<char[]>(capacity);
    for (;;) {  // the file may grow while it is read, or have no size
      if (size_ == capacity) {
        capacity *= 2;
        auto bigger = std::make_unique_for_overwrite<char[]>(capacity);
        std::memcpy(bigger.get(), bytes_.get(), size_);
        bytes_ = std::move(bigger);
      }
      in.read(bytes_.get() + size_, static_cast<std::streamsize>(capacity - size_));
      size_ += static_cast<size_t>(in.gcount());
      if (!in) break;
    }
  }
  FileBytes(FileBytes&& o) noexcept
      : bytes_(std::move(o.bytes_)), map_(std::exchange(o.map_, nullptr)), size_(std::exchange(o.size_, 0)) {}
  FileBytes& operator=(FileBytes&&) = delete;
  ~FileBytes() {
    if (map_) ::munmap(map_, size_);
  }
  std::string_view View() const { return {map_ ? map_ : bytes_.get(), size_}; }

  // Drops the resident copy of the whole pages within [from, to) of a mapped file: they are read
  // from the file again when used, so a scan holds only what it reads at the moment.
  void Release(size_t from, size_t to) const {
    if (!map_) return;
    static const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    from = (from + page - 1) / page * page;
    to = std::min(to, size_) / page * page;
    if (to > from) ::madvise(map_ + from, to - from, MADV_DONTNEED);
  }

  // How much a scan reads before it lets go of what lies behind it.
  static constexpr size_t kReleaseStep = size_t{16} << 20;

 private:
  static constexpr uintmax_t kMapFrom = uintmax_t{64} << 10;
  std::unique_ptr<char[]> bytes_;
  char* map_ = nullptr;
  size_t size_ = 0;
};

// An enclosed field spans lines for at most this many bytes: texts are short, and a quote that is
// never closed must not make every record after it a search to the end of the file.
constexpr size_t kEnclosedSpan = 65536;

// Where a fixed-layout record whose first line (ending at `lf`) is shorter than its field area
// ends. Line breaks inside a value are data, so the record runs on to the line that ends the area
// when that line ends in a length trailer ("#n,n,-", one entry per column, "-" for NULL) and every
// line break of the area lies inside a value by those lengths. Otherwise the short line is one
// record (a dump without trailers cuts trailing blanks).
size_t FixedRecordEnd(std::string_view data, size_t start, size_t lf, const TextFormat& f) {
  const size_t areaEnd = start + f.area;
  if (areaEnd >= data.size()) return lf;
  size_t end = data.find('\n', areaEnd);
  if (end == std::string_view::npos) end = data.size();
  const std::string_view trailer = TrimView(data.substr(areaEnd, end - areaEnd));
  if (trailer.size() < 2 || trailer[0] != '#') return lf;
  constexpr size_t kNull = std::string_view::npos;
  auto width = [&](size_t i) { return static_cast<size_t>(std::max(f.columns[i].width, 0)); };
  std::vector<size_t> lengths;
  for (size_t b = 1; b <= trailer.size();) {
    size_t e = std::min(trailer.find(',', b), trailer.size());
    const std::string_view entry = trailer.substr(b, e - b);
    size_t n = kNull;
    if (entry != "-") {
      auto [p, ec] = std::from_chars(entry.data(), entry.data() + entry.size(), n);
      if (entry.empty() || ec != std::errc() || p != entry.data() + entry.size()) return lf;
    }
    if (lengths.size() >= f.columns.size()) return lf;
    if (n != kNull && n > width(lengths.size())) return lf;
    lengths.push_back(n);
    b = e + 1;
  }
  if (lengths.size() != f.columns.size()) return lf;
  size_t column = 0, first = 0;  // the column holding the line break, and where its field begins
  for (size_t k = lf; k < areaEnd; k = data.find('\n', k + 1)) {
    const size_t at = k - start;
    while (at >= first + width(column)) first += width(column++);
    if (lengths[column] == kNull || at - first >= lengths[column]) return lf;
  }
  return end;
}

// Where the record that starts at `start` ends: at its line break (or the end of the data), unless
// a field holds line breaks (enclosed in quotes, or inside a fixed-layout field area).
size_t RecordEnd(std::string_view data, size_t start, const TextFormat& f) {
  size_t lf = data.find('\n', start);
  if (lf == std::string_view::npos) lf = data.size();
  if (f.layout == TextFormat::Fixed) return lf - start >= f.area ? lf : FixedRecordEnd(data, start, lf, f);
  if (!std::memchr(data.data() + start, '"', lf - start)) return lf;
  const char delim = f.delimiter;
  for (size_t i = start; i < lf;) {
    size_t end = std::string_view::npos;
    const size_t run = std::min(data.substr(i, lf - i).find_first_not_of('"'), lf - i);
    const bool alone = run == 1 && i + 1 < data.size() && data[i + 1] == delim;
    if (run % 2 == 1 && !alone) {
      const size_t limit = std::max(lf, std::min(data.size(), i + kEnclosedSpan));
      for (size_t k = data.find('"', i + 1); k < limit; k = data.find('"', k + 2)) {
        if (k + 1 < data.size() && data[k + 1] == '"') continue;
        if (k >= lf) {  // the closing quote stands on a later line
          lf = data.find('\n', k);
          if (lf == std::string_view::npos) lf = data.size();
        }
        end = data.find(delim, k + 1);
        break;
      }
    }
    if (end == std::string_view::npos) end = data.find(delim, i);
    if (end == std::string_view::npos || end >= lf) break;
    i = end + 1;
  }
  return lf;
}

// The records of a text file: CR LF or LF ends them; an empty last line is no record.
template <typename F>
void ForEachRecord(std::string_view data, const TextFormat& format, F&& f) {
  size_t pos = 0;
  while (pos < data.size()) {
    size_t end = RecordEnd(data, pos, format);
    std::string_view line = data.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos = end < data.size() ? end + 1 : data.size();
    if (line.empty() && pos >= data.size()) break;
    if (!f(line)) break;
  }
}

// A loaded text file: its bytes and how to read them.
struct TextTable {
  FileBytes file;
  std::string_view data;
  TextFormat format;
  std::vector<TextColumn> columns;
  std::string declaration;  // CREATE TABLE for sqlite3_declare_vtab
};

// Loaded files by engine handle and table name, until their virtual table is dropped.
std::mutex gTablesMutex;
std::map<std::pair<sqlite3*, std::string>, std::shared_ptr<const TextTable>> gTables;

// The text file as a virtual table: every scan reads the file's lines anew, so rows are never
// copied into the engine.
struct TextVtab : sqlite3_vtab {
  std::shared_ptr<const TextTable> table;
  sqlite3* db = nullptr;
  std::string name;
};

struct TextCursor : sqlite3_vtab_cursor {
  const TextTable* t = nullptr;
  size_t next = 0;  // where the next line starts
  sqlite3_int64 rowid = 0;
  bool eof = true;
  std::string_view line;
  bool isSplit = false;
  std::string scratch;
  std::vector<FieldRef> fields;
  size_t released = 0;  // what lies before this was let go of

  void Advance() {
    const std::string_view data = t->data;
    if (next >= released + FileBytes::kReleaseStep) {
      t->file.Release(released, next);
      released = next;
    }
    while (true) {
      if (next >= data.size()) {
        eof = true;
        return;
      }
      size_t end = RecordEnd(data, next, t->format);
      line = data.substr(next, end - next);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      next = end < data.size() ? end + 1 : data.size();
      if (line.empty() && next >= data.size()) {  // an empty last line is no record
        eof = true;
        return;
      }
      eof = false;
      isSplit = false;
      ++rowid;
      return;
    }
  }
  void Split() {
    if (isSplit) return;
    if (scratch.capacity() < line.size()) scratch.reserve(line.size());
    if (t->format.layout == TextFormat::Fixed) SplitFixed(line, t->format.columns, fields);
    else SplitDelimited(line, t->format.delimiter, scratch, fields);
    isSplit = true;
  }
};

int VtConnect(sqlite3* db, void*, int argc, const char* const* argv, sqlite3_vtab** out, char** err) {
  std::shared_ptr<const TextTable> t;
  if (argc >= 3) {
    std::lock_guard lock(gTablesMutex);
    auto it = gTables.find({db, argv[2]});
    if (it != gTables.end()) t = it->second;
  }
  if (!t) {
    *err = sqlite3_mprintf("no text file to read");
    return SQLITE_ERROR;
  }
  int rc = sqlite3_declare_vtab(db, t->declaration.c_str());
  if (rc != SQLITE_OK) return rc;
  auto* v = new TextVtab();
  v->table = std::move(t);
  v->db = db;
  v->name = argv[2];
  *out = v;
  return SQLITE_OK;
}

int VtBestIndex(sqlite3_vtab* vt, sqlite3_index_info* info) {
  const auto& t = *static_cast<TextVtab*>(vt)->table;
  info->estimatedCost = static_cast<double>(t.data.size()) / 16 + 1;
  return SQLITE_OK;
}

int VtDisconnect(sqlite3_vtab* vt) {
  delete static_cast<TextVtab*>(vt);
  return SQLITE_OK;
}

int VtDestroy(sqlite3_vtab* vt) {
  auto* v = static_cast<TextVtab*>(vt);
  {
    std::lock_guard lock(gTablesMutex);
    gTables.erase({v->db, v->name});
  }
  delete v;
  return SQLITE_OK;
}

int VtOpen(sqlite3_vtab* vt, sqlite3_vtab_cursor** out) {
  auto* c = new TextCursor();
  c->t = static_cast<TextVtab*>(vt)->table.get();
  *out = c;
  return SQLITE_OK;
}

int VtClose(sqlite3_vtab_cursor* cur) {
  delete static_cast<TextCursor*>(cur);
  return SQLITE_OK;
}

int VtFilter(sqlite3_vtab_cursor* cur, int, const char*, int, sqlite3_value**) {
  auto* c = static_cast<TextCursor*>(cur);
  c->next = 0;
  c->released = 0;
  c->rowid = 0;
  c->Advance();
  if (c->t->format.header && !c->eof) {
    c->Advance();
    c->rowid = c->eof ? 0 : 1;
  }
  return SQLITE_OK;
}

int VtNext(sqlite3_vtab_cursor* cur) {
  static_cast<TextCursor*>(cur)->Advance();
  return SQLITE_OK;
}

int VtEof(sqlite3_vtab_cursor* cur) { return static_cast<TextCursor*>(cur)->eof ? 1 : 0; }

int VtColumn(sqlite3_vtab_cursor* cur, sqlite3_context* ctx, int i) {
  auto* c = static_cast<TextCursor*>(cur);
  c->Split();
  const size_t k = static_cast<size_t>(i);
  if (k >= c->fields.size()) {
    sqlite3_result_null(ctx);
    return SQLITE_OK;
  }
  const std::string_view text = c->fields[k].text, data = c->t->data;
  const bool stable = text.data() >= data.data() && text.data() + text.size() <= data.data() + data.size();
  ResultField(ctx, c->fields[k], c->t->columns[k], c->t->format.ansi, stable);
  return SQLITE_OK;
}

int VtRowid(sqlite3_vtab_cursor* cur, sqlite3_int64* rowid) {
  *rowid = static_cast<TextCursor*>(cur)->rowid;
  return SQLITE_OK;
}

const sqlite3_module kTextModule = {
    0,        VtConnect, VtConnect, VtBestIndex, VtDisconnect, VtDestroy, VtOpen,  VtClose,
    VtFilter, VtNext,    VtEof,     VtColumn,    VtRowid,      nullptr,   nullptr, nullptr,
    nullptr,  nullptr,   nullptr,   nullptr,     nullptr,      nullptr,   nullptr, nullptr,
};

}  // namespace

void RegisterTextModule(sqlite3* db) { sqlite3_create_module_v2(db, "qm_text", &kTextModule, nullptr, nullptr); }

size_t LoadTextTable(sqlite3* db, const std::filesystem::path& path, const std::string& table) {
  auto t = std::make_unique<TextTable>(TextTable{FileBytes(path), {}, {}, {}, {}});
  t->data = t->file.View();
  t->format = ReadSchema(path);
  const TextFormat& f = t->format;
  std::string scratch;
  std::vector<FieldRef> fields;

  // Columns: as the section describes them, else from the heading (or F1, F2 ...), as text.
  // A section that describes the columns fixes them: fields behind the last one are not read
  // (a RIS row ends in a delimiter, which makes one empty field more).
  std::vector<std::string> headings;
  const bool described = !f.columns.empty();
  size_t width = f.columns.size(), records = 0;
  bool first = true;
  ForEachRecord(t->data, f, [&](std::string_view line) {
    const bool heading = first && f.header;
    first = false;
    if (!heading && described) return false;
    if (scratch.capacity() < line.size()) scratch.reserve(line.size());
    if (f.layout == TextFormat::Fixed) SplitFixed(line, f.columns, fields);
    else SplitDelimited(line, f.delimiter, scratch, fields);
    if (heading) {
      for (auto& h : fields) headings.emplace_back(f.ansi ? Cp1252ToUtf8(h.text) : std::string(h.text));
      return !described;
    }
    width = std::max(width, fields.size());
    return true;
  });
  if (!described) width = std::max(width, headings.size());
  t->columns = f.columns;
  t->columns.resize(width);
  t->declaration = "CREATE TABLE x (";
  for (size_t k = 0; k < width; ++k) {
    auto& c = t->columns[k];
    if (c.name.empty())
      c.name = k < headings.size() && !Trim(headings[k]).empty() ? Trim(headings[k]) : "F" + std::to_string(k + 1);
    if (c.type.empty()) c.type = "VARCHAR(255) COLLATE NOCASE";
    t->declaration += (k ? ", " : "") + jet::QuoteIdent(c.name) + " " + c.type;
  }
  t->declaration += ")";
  // About the number of rows (lines, less the heading).
  for (size_t from = 0; from < t->data.size(); from += FileBytes::kReleaseStep) {
    const std::string_view part = t->data.substr(from, FileBytes::kReleaseStep);
    records += static_cast<size_t>(std::count(part.begin(), part.end(), '\n'));
    t->file.Release(from, from + part.size());
  }
  if (!t->data.empty() && t->data.back() != '\n') ++records;
  if (f.header && records) --records;

  Session s;
  s.db = db;
  struct Release {
    Session& s;
    ~Release() { s.db = nullptr; }
  } rel{s};
  s.Exec("DROP TABLE IF EXISTS temp." + jet::QuoteIdent(table));
  {
    std::lock_guard lock(gTablesMutex);
    gTables[{db, table}] = std::move(t);
  }
  try {
    s.Exec("CREATE VIRTUAL TABLE temp." + jet::QuoteIdent(table) + " USING qm_text");
  } catch (...) {
    std::lock_guard lock(gTablesMutex);
    gTables.erase({db, table});
    throw;
  }
  return records;
}

}  // namespace qm::ado::detail
