// Spreadsheet tables: the worksheets of a workbook (xlsx content, also under an ".xls" name),
// each read as the table "<sheet>$" with the headings of its first row as column names.
#include <algorithm>
#include <set>

#include "platform/ado/JetSql.h"
#include "platform/ado/Session.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Text.h"
#include "platform/workbook/WorkbookReader.h"

namespace qm::ado::detail {
namespace {

Variant VariantOf(const workbook::CellValue& v) {
  if (auto d = std::get_if<double>(&v)) return Variant(*d);
  if (auto s = std::get_if<std::string>(&v)) return Variant(*s);
  if (auto b = std::get_if<bool>(&v)) return Variant(*b);
  return Variant::Null();
}

}  // namespace

void LoadWorkbook(sqlite3* db, const std::filesystem::path& path, bool header) {
  workbook::Workbook book;
  try {
    book = workbook::ReadWorkbook(path, nullptr, {.valuesOnly = true});
  } catch (const Error&) {
    Raise(kErrProvider, "External table is not in the expected format ('" + path.filename().string() + "').");
  }
  Session s;
  s.db = db;
  struct Release {
    Session& s;
    ~Release() { s.db = nullptr; }
  } rel{s};
  for (const auto& sheet : book.sheets) {
    const std::string& name = sheet->name;
    // Rows of cells as variants, each row only the cells it holds (column, value) in column order:
    // a far cell reference costs no room for the empty cells before it.
    using Cells = std::vector<std::pair<size_t, Variant>>;
    std::vector<Cells> rows;
    size_t width = 0;
    int32_t current = -1;
    for (const auto& [at, cell] : sheet->Cells()) {
      if (at.first != current) rows.emplace_back(), current = at.first;
      rows.back().emplace_back(static_cast<size_t>(at.second), VariantOf(cell.value));
      width = std::max(width, static_cast<size_t>(at.second) + 1);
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
