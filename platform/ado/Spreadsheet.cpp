// Spreadsheet tables: the worksheets of a workbook (xlsx content, also under an ".xls" name),
// each read as the table "<sheet>$" with the headings of its first row as column names.
#include <zip.h>

#include <algorithm>
#include <map>
#include <set>
#include <pugixml.hpp>

#include "platform/ado/JetSql.h"
#include "platform/ado/Session.h"
#include "platform/runtime/Number.h"
#include "platform/runtime/Text.h"

namespace qm::ado::detail {
namespace {

[[noreturn]] void BadFormat(const std::filesystem::path& p) {
  Raise(kErrProvider, "External table is not in the expected format ('" + p.filename().string() + "').");
}

std::string ReadEntry(zip_t* z, const std::string& name, bool required, const std::filesystem::path& p) {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat(z, name.c_str(), ZIP_FL_NOCASE, &st) != 0) {
    if (required) BadFormat(p);
    return {};
  }
  // The sizes come from the file: a size no compression reaches, or past the limit, is refused
  // before anything is allocated for it.
  constexpr zip_uint64_t kMaxEntryBytes = zip_uint64_t{512} << 20;
  constexpr zip_uint64_t kMaxDeflateRatio = 1100;  // deflate stays below 1032:1
  if (!(st.valid & ZIP_STAT_SIZE) || st.size > kMaxEntryBytes) BadFormat(p);
  if ((st.valid & ZIP_STAT_COMP_SIZE) && st.size > st.comp_size * kMaxDeflateRatio + 4096) BadFormat(p);
  zip_file_t* f = zip_fopen(z, name.c_str(), ZIP_FL_NOCASE);
  if (!f) BadFormat(p);
  std::string data(static_cast<size_t>(st.size), '\0');
  zip_int64_t got = zip_fread(f, data.data(), st.size);
  zip_fclose(f);
  if (got < 0 || static_cast<zip_uint64_t>(got) != st.size) BadFormat(p);
  return data;
}

// Text of an <si> or <is> element: every <t> below it (rich text runs included).
std::string InlineText(pugi::xml_node n) {
  std::string s;
  for (auto t : n.select_nodes(".//t")) s += t.node().text().get();
  return s;
}

// The workbook format's last column, XFD.
constexpr int kMaxColumns = 16384;

// Column number (0-based) of a cell reference "BC12"; -1 without letters. A column past the
// format's last one is not a workbook of this format.
int ColumnOf(const char* ref, const std::filesystem::path& p) {
  int c = 0;
  for (; *ref >= 'A' && *ref <= 'Z'; ++ref) {
    c = c * 26 + (*ref - 'A' + 1);
    if (c > kMaxColumns) BadFormat(p);
  }
  return c - 1;
}

}  // namespace

void LoadWorkbook(sqlite3* db, const std::filesystem::path& path, bool header) {
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &err);
  if (!z) BadFormat(path);
  struct Closer {
    zip_t* z;
    ~Closer() { zip_discard(z); }
  } closer{z};

  pugi::xml_document wb, rels, shared;
  std::string wbText = ReadEntry(z, "xl/workbook.xml", true, path);
  if (!wb.load_buffer(wbText.data(), wbText.size())) BadFormat(path);
  std::string relText = ReadEntry(z, "xl/_rels/workbook.xml.rels", true, path);
  if (!rels.load_buffer(relText.data(), relText.size())) BadFormat(path);
  std::vector<std::string> strings;
  std::string ssText = ReadEntry(z, "xl/sharedStrings.xml", false, path);
  // Texts of blanks only are texts too.
  constexpr unsigned kParse = pugi::parse_default | pugi::parse_ws_pcdata;
  if (!ssText.empty() && shared.load_buffer(ssText.data(), ssText.size(), kParse))
    for (auto si : shared.child("sst").children("si")) strings.push_back(InlineText(si));

  std::map<std::string, std::string> targets;
  for (auto r : rels.child("Relationships").children("Relationship")) {
    std::string t = r.attribute("Target").value();
    if (t.rfind("/xl/", 0) == 0) t = t.substr(4);
    else if (t.rfind("/", 0) == 0) t = t.substr(1);
    targets[r.attribute("Id").value()] = t.rfind("xl/", 0) == 0 ? t : "xl/" + t;
  }

  Session s;
  s.db = db;
  struct Release {
    Session& s;
    ~Release() { s.db = nullptr; }
  } rel{s};
  for (auto sheet : wb.child("workbook").child("sheets").children("sheet")) {
    std::string name = sheet.attribute("name").value();
    std::string rid = sheet.attribute("r:id").value();
    auto it = targets.find(rid);
    if (it == targets.end()) continue;
    std::string xml = ReadEntry(z, it->second, true, path);
    pugi::xml_document doc;
    if (!doc.load_buffer(xml.data(), xml.size(), kParse)) BadFormat(path);
    // Rows of cells as variants, each row only the cells it holds (column, value) in column order:
    // a far cell reference costs no room for the empty cells before it.
    using Cells = std::vector<std::pair<size_t, Variant>>;
    std::vector<Cells> rows;
    size_t width = 0;
    for (auto row : doc.child("worksheet").child("sheetData").children("row")) {
      Cells cells;
      int next = 0;
      for (auto c : row.children("c")) {
        int col = c.attribute("r") ? ColumnOf(c.attribute("r").value(), path) : next;
        if (col < 0) col = next;
        if (col >= kMaxColumns) BadFormat(path);
        std::string t = c.attribute("t").value();
        std::string v = c.child("v").text().get();
        Variant val = Variant::Null();
        if (t == "s") {
          size_t k = static_cast<size_t>(std::atol(v.c_str()));
          if (k < strings.size()) val = Variant(strings[k]);
        } else if (t == "inlineStr") {
          val = Variant(InlineText(c.child("is")));
        } else if (t == "str" || t == "e") {
          val = Variant(v);
        } else if (t == "b") {
          val = Variant(v == "1");
        } else if (!v.empty()) {
          auto n = ParseNumber(v);
          val = n ? Variant(*n) : Variant(v);
        }
        cells.emplace_back(static_cast<size_t>(col), std::move(val));
        width = std::max(width, static_cast<size_t>(col) + 1);
        next = col + 1;
      }
      // In column order; of two cells at one place the later wins.
      std::stable_sort(cells.begin(), cells.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      Cells kept;
      for (auto& c : cells) {
        if (!kept.empty() && kept.back().first == c.first) kept.back().second = std::move(c.second);
        else kept.push_back(std::move(c));
      }
      rows.push_back(std::move(kept));
    }
    std::vector<std::string> names(width);
    size_t firstData = 0;
    if (header && !rows.empty()) {
      for (const auto& [k, v] : rows[0]) names[k] = v.ToText();
      firstData = 1;
    }
    std::set<std::string> seen;
    for (size_t k = 0; k < width; ++k) {
      if (names[k].empty()) names[k] = "F" + std::to_string(k + 1);
      while (seen.count(UCase(names[k]))) names[k] += "_" + std::to_string(k + 1);
      seen.insert(UCase(names[k]));
    }
    // A column of numbers only is a number column; anything else is text.
    std::vector<bool> numeric(width, true);
    for (size_t r = firstData; r < rows.size(); ++r)
      for (const auto& [k, v] : rows[r])
        if (v.GetKind() == Variant::Kind::Text) numeric[k] = false;
    std::string table = name + "$";
    std::string create = "CREATE TABLE " + jet::QuoteIdent(table) + " (",
                ins = "INSERT INTO " + jet::QuoteIdent(table) + " VALUES (";
    for (size_t k = 0; k < width; ++k) {
      create += (k ? ", " : "") + jet::QuoteIdent(names[k]) + (numeric[k] ? " DOUBLE" : " VARCHAR(255) COLLATE NOCASE");
      ins += k ? ", ?" : "?";
    }
    if (width == 0) continue;
    s.Exec(create + ")");
    Stmt st(db, ins + ")");
    for (size_t r = firstData; r < rows.size(); ++r) {
      sqlite3_reset(st.get());
      sqlite3_clear_bindings(st.get());  // the cells a row does not hold are NULL
      for (const auto& [k, v] : rows[r]) st.Bind(static_cast<int>(k) + 1, v);
      st.Step();
    }
  }
}

}  // namespace qm::ado::detail
