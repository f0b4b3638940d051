// The text driver: a text file read as a table, as the "Schema.ini" beside it describes it.
#include <fstream>
#include <sstream>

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
};

std::string Trim(std::string s) {
  size_t b = s.find_first_not_of(" \t\r");
  size_t e = s.find_last_not_of(" \t\r");
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// "Col3=name Char Width 20", "Col1=\"a b\" Long"
TextColumn ParseColumn(const std::string& spec) {
  TextColumn c;
  std::string s = Trim(spec);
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
  return f;
}

// One field of a delimited record. `quotedEmpty`: the field was written "" (an empty text, where
// an empty field is NULL).
struct TextField {
  std::string text;
  bool quotedEmpty = false;
};

// One record of a delimited file. Fields are read as our writers write them (nothing enclosed,
// every quote doubled) and as other programs write them (enclosed in quotes):
// - "" alone is the empty text; an empty field is NULL;
// - a field that starts with "" is an unenclosed one whose text starts with a quote;
// - a field that starts with one quote is enclosed up to the next single quote ("" inside is one);
//   without a closing quote the field is read as it stands;
// - " alone (directly followed by the delimiter or the line's end) is one quote, as "" is taken;
// - elsewhere "" is one quote.
std::vector<TextField> SplitDelimited(const std::string& line, char delim) {
  std::vector<TextField> out;
  size_t i = 0;
  while (true) {
    TextField f;
    size_t end = line.find(delim, i);
    if (end == std::string::npos) end = line.size();
    std::string_view raw(line.data() + i, end - i);
    if (raw == "\"\"") {
      f.quotedEmpty = true;
    } else if (raw == "\"") {
      f.text = "\"";
    } else if (raw.size() >= 1 && raw[0] == '"' && !(raw.size() >= 2 && raw[1] == '"')) {
      // enclosed: the closing quote may be followed by a delimiter inside the quotes
      size_t k = i + 1;
      bool closed = false;
      std::string cur;
      while (k < line.size()) {
        if (line[k] == '"') {
          if (k + 1 < line.size() && line[k + 1] == '"') { cur += '"'; k += 2; continue; }
          ++k;
          closed = true;
          break;
        }
        cur += line[k++];
      }
      if (closed) {
        end = line.find(delim, k);
        if (end == std::string::npos) end = line.size();
        cur.append(line, k, end - k);
        f.text = std::move(cur);
      } else {
        f.text = std::string(raw);
      }
    } else {
      f.text.reserve(raw.size());
      for (size_t k = 0; k < raw.size(); ++k) {
        f.text += raw[k];
        if (raw[k] == '"' && k + 1 < raw.size() && raw[k + 1] == '"') ++k;
      }
    }
    out.push_back(std::move(f));
    if (end >= line.size()) break;
    i = end + 1;
  }
  return out;
}

Variant Convert(const TextField& field, const TextColumn& c) {
  const std::string& raw = field.text;
  std::string v = c.kind == TextColumn::Text ? raw : Trim(raw);
  if (v.empty()) return c.kind == TextColumn::Text && field.quotedEmpty ? Variant(std::string()) : Variant::Null();
  switch (c.kind) {
    case TextColumn::Integer:
    case TextColumn::Real:
    case TextColumn::Bit: {
      auto n = ParseNumber(v);  // "." is the decimal sign whatever the user's settings say
      if (!n) {
        if (c.kind == TextColumn::Bit) return Variant(EqualsNoCase(v, "true") || EqualsNoCase(v, "yes"));
        return Variant::Null();
      }
      if (c.kind == TextColumn::Bit) return Variant(*n != 0);
      if (c.kind == TextColumn::Integer) return Variant(static_cast<int64_t>(RoundHalfEven(*n)));
      return Variant(*n);
    }
    case TextColumn::Date: {
      double d = 0;
      return ParseDateText(v, d) ? Variant::Date(d) : Variant::Null();
    }
    default: return Variant(v);
  }
}

}  // namespace

void LoadTextTable(sqlite3* db, const std::filesystem::path& path, const std::string& table) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Raise(kErrNoSuchTable, "The database engine could not find the object '" + path.filename().string() + "'.");
  TextFormat f = ReadSchema(path);
  std::string line;
  std::vector<std::vector<TextField>> records;
  bool first = true;
  std::vector<TextField> headings;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() && in.peek() == EOF) break;
    std::vector<TextField> fields;
    if (f.layout == TextFormat::Fixed) {
      // Widths count the file's bytes: cut before the characters are converted.
      size_t pos = 0;
      for (auto& c : f.columns) {
        std::string field = pos < line.size() ? line.substr(pos, static_cast<size_t>(c.width)) : "";
        field.erase(field.find_last_not_of(' ') + 1);  // fixed-width fields lose their padding
        fields.push_back({f.ansi ? Cp1252ToUtf8(field) : std::move(field)});
        pos += static_cast<size_t>(c.width);
      }
    } else {
      fields = SplitDelimited(f.ansi ? Cp1252ToUtf8(line) : line, f.delimiter);
    }
    if (first && f.header) headings = fields;
    else records.push_back(std::move(fields));
    first = false;
  }
  // Columns: as the section describes them, else from the heading (or F1, F2 ...), as text.
  // A section that describes the columns fixes them: fields behind the last one are not read
  // (a RIS row ends in a delimiter, which makes one empty field more).
  size_t width = f.columns.size();
  if (width == 0) {
    for (auto& r : records) width = std::max(width, r.size());
    width = std::max(width, headings.size());
  }
  std::vector<TextColumn> cols = f.columns;
  cols.resize(width);
  for (size_t k = 0; k < width; ++k) {
    if (cols[k].name.empty()) cols[k].name = k < headings.size() && !Trim(headings[k].text).empty() ? Trim(headings[k].text) : "F" + std::to_string(k + 1);
    if (cols[k].type.empty()) cols[k].type = "VARCHAR(255) COLLATE NOCASE";
  }
  Session s;
  s.db = db;
  struct Release { Session& s; ~Release() { s.db = nullptr; } } rel{s};
  std::string create = "CREATE TEMP TABLE " + jet::QuoteIdent(table) + " (", ins = "INSERT INTO " + jet::QuoteIdent(table) + " VALUES (";
  for (size_t k = 0; k < width; ++k) {
    create += (k ? ", " : "") + jet::QuoteIdent(cols[k].name) + " " + cols[k].type;
    ins += k ? ", ?" : "?";
  }
  s.Exec("DROP TABLE IF EXISTS temp." + jet::QuoteIdent(table));
  s.Exec(create + ")");
  Stmt st(db, ins + ")");
  for (auto& r : records) {
    sqlite3_reset(st.get());
    for (size_t k = 0; k < width; ++k) st.Bind(static_cast<int>(k) + 1, k < r.size() ? Convert(r[k], cols[k]) : Variant::Null());
    st.Step();
  }
}

}  // namespace qm::ado::detail
