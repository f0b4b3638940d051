// The grid's file export: what the grid shows, read through its recordset, written as a workbook,
// an RTF document or an HTML page.
#include <QHeaderView>
#include <QTableView>
#include <algorithm>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "platform/ado/WorkbookCell.h"
#include "platform/fs/AtomicFile.h"
#include "platform/fs/Path.h"
#include "platform/runtime/Text.h"
#include "platform/ui/TDBGrid.h"
#include "platform/workbook/Workbook.h"

namespace qm::ui {

namespace {

// ExportToFile fills this column by column and the writers read it row by row. One of the two cell
// stores is filled and the other left empty, as the format asks. Each inner vector of the filled
// one has exactly rows entries, so the writers index by row without a check.
struct ExportTable {
  std::vector<std::string> captions;
  std::vector<std::vector<std::string>> columns;  // per column, the texts of the rows (RTF, HTML)
  std::vector<std::vector<ado::Variant>> values;  // per column, the values of the rows (Excel)
  size_t rows = 0;
};

void AppendRtfText(std::string& out, const std::string& text) {
  // Beyond ASCII as UTF-16 units (\uN with a "?" for readers without Unicode).
  for (char16_t u : Utf8ToUtf16(text)) {
    // These three characters are RTF syntax, so a backslash goes before them to keep them as text.
    if (u == '\\' || u == '{' || u == '}') {
      out += '\\';
      out += static_cast<char>(u);
    } else if (u == '\n') {
      // The space ends the control word and is swallowed by the reader. A carriage return adds
      // nothing, so CR LF gives one line break.
      out += "\\line ";
    } else if (u == '\r') {
    } else if (u == '\t') {
      out += "\\tab ";
    } else if (u < 0x20) {
      out += ' ';
    } else if (u < 0x80) {
      out += static_cast<char>(u);
    } else {
      out += "\\u" + std::to_string(static_cast<int16_t>(u)) + "?";
    }
  }
}

// Working byte by byte is sound for UTF-8, since the bytes of a multi-byte character are all 0x80
// or above and can't match a case here.
void AppendHtmlText(std::string& out, const std::string& text) {
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      case '\n': out += "<br>"; break;
      case '\r': break;
      default: out += c;
    }
  }
}

std::string RtfDocument(const ExportTable& t) {
  // US Letter landscape, half-inch margins, the width shared evenly by the columns.
  constexpr int kPageWidth = 15840, kPageHeight = 12240, kMargin = 720;
  // At least 1, so that a grid with no visible columns doesn't divide by zero below.
  const size_t n = std::max<size_t>(t.captions.size(), 1);
  // In twips, 1440 to the inch: 15840 less two margins of 720 leaves 14400, so 5 columns get 2880
  // each. With 80 columns the share of 180 is raised to 200, and the table runs wider than the
  // page.
  const int cellWidth = std::max(200, static_cast<int>((kPageWidth - 2 * kMargin) / static_cast<int>(n)));
  std::string rowStart = "\\trowd\\trgaph60\\trleft0";
  std::string cells;
  // \cellx gives the right edge of a cell measured from the row's left, not its width, so the
  // values add up: 2880, 5760, 8640 and so on.
  for (size_t c = 0; c < t.captions.size(); ++c)
    cells +=
        "\\clbrdrt\\brdrs\\brdrw10\\clbrdrl\\brdrs\\brdrw10\\clbrdrb\\brdrs\\brdrw10\\clbrdrr\\brdrs\\brdrw10\\cellx" +
        std::to_string(cellWidth * static_cast<int>(c + 1));
  std::string out =
      "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{\\fonttbl{\\f0\\fswiss Arial;}}\n"
      "\\paperw" +
      std::to_string(kPageWidth) + "\\paperh" + std::to_string(kPageHeight) + "\\margl" + std::to_string(kMargin) +
      "\\margr" + std::to_string(kMargin) + "\\margt" + std::to_string(kMargin) + "\\margb" + std::to_string(kMargin) +
      "\\landscape\\f0\\fs16\n";
  out.reserve(out.size() + t.rows * t.captions.size() * 24);
  // \trhdr makes this a heading row, repeated at the top of each page the table runs on to.
  out += rowStart + "\\trhdr" + cells + "\n";
  for (const std::string& caption : t.captions) {
    out += "\\pard\\intbl\\b ";
    AppendRtfText(out, caption);
    out += "\\b0\\cell\n";
  }
  out += "\\row\n";
  for (size_t r = 0; r < t.rows; ++r) {
    // RTF keeps the table layout with each row, so the definition is written again before every
    // row's cells.
    out += rowStart + cells + "\n";
    for (const auto& column : t.columns) {
      out += "\\pard\\intbl ";
      AppendRtfText(out, column[r]);
      out += "\\cell\n";
    }
    out += "\\row\n";
  }
  out += "\\pard\\par\n}\n";
  return out;
}

// Caption and cell texts go through AppendHtmlText, as does the title, so markup characters in the
// data show as text.
std::string HtmlDocument(const ExportTable& t, const std::string& title) {
  std::string out = "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>";
  AppendHtmlText(out, title);
  out +=
      "</title>\n<style>table{border-collapse:collapse;font-family:sans-serif;font-size:9pt}"
      "th,td{border:1px solid #808080;padding:2px 4px;text-align:left;vertical-align:top}"
      "th{background:#e0e0e0}</style>\n</head>\n<body>\n<table>\n<thead>\n<tr>";
  for (const std::string& caption : t.captions) {
    out += "<th>";
    AppendHtmlText(out, caption);
    out += "</th>";
  }
  out += "</tr>\n</thead>\n<tbody>\n";
  for (size_t r = 0; r < t.rows; ++r) {
    out += "<tr>";
    for (const auto& column : t.columns) {
      out += "<td>";
      AppendHtmlText(out, column[r]);
      out += "</td>";
    }
    out += "</tr>\n";
  }
  out += "</tbody>\n</table>\n</body>\n</html>\n";
  return out;
}

void WriteExcel(ExportTable& t, const std::filesystem::path& file) {
  workbook::Workbook book;
  auto sheet = std::make_shared<workbook::Sheet>("Sheet1");
  workbook::Style bold;
  bold.bold = true;
  const uint32_t header = book.StyleIndex(bold);
  for (size_t c = 0; c < t.captions.size(); ++c) {
    const auto col = static_cast<int32_t>(c);
    sheet->Put(0, col, workbook::Cell{t.captions[c], header, {}});
    // Fitted to the caption in bold but never below the default width; the values below it play no
    // part.
    sheet->columnWidths[col] = std::max(workbook::kDefaultColumnWidth,
                                        workbook::FittingColumnWidth(t.captions[c], workbook::kDefaultFontSize, true));
  }
  // Row by row (the cells go in at the end of the sheet's order), typed as the recordset holds them.
  for (size_t r = 0; r < t.rows; ++r)
    for (size_t c = 0; c < t.values.size(); ++c) {
      workbook::Cell cell = ado::WorkbookCellOf(t.values[c][r], book);
      // An empty value puts no cell in the sheet. Row 0 holds the captions, hence r + 1 for the
      // data.
      if (!std::holds_alternative<std::monostate>(cell.value))
        sheet->Put(static_cast<int32_t>(r + 1), static_cast<int32_t>(c), std::move(cell));
    }
  book.sheets.push_back(sheet);
  workbook::WriteWorkbook(book, file);
}

}  // namespace

// Collects the visible columns and their rows first and writes last, so an error while reading
// leaves the target untouched. A rowSelector of 0 means all rows, any other value the selected
// ones. Without an open recordset the file holds the captions alone.
void TDBGrid::ExportToFile(const std::string& path, bool append, int rowSelector, GridExportFormat format) {
  if (append) throw Error(5, "TDBGrid", "Invalid procedure call or argument");
  ExportTable t;
  std::vector<const TDBColumn*> shown;
  for (const auto& c : columns_)
    if (c->Visible()) shown.push_back(c.get());
  // Columns with equal Order keep their sequence in columns_, because the sort is stable.
  std::stable_sort(shown.begin(), shown.end(),
                   [](const TDBColumn* a, const TDBColumn* b) { return a->Order() < b->Order(); });
  for (const TDBColumn* c : shown) t.captions.push_back(c->Caption());

  const bool typed = format == GridExportFormat::Excel;
  if (rs_ && rs_->State() == ado::adStateOpen) {
    if (rowSelector == 0) {
      // Every row of the current filter and sort, in one pass over the rows.
      const int64_t count = static_cast<int64_t>(rs_->Bookmarks().size());
      t.rows = static_cast<size_t>(count);
      if (typed) t.values.assign(shown.size(), std::vector<ado::Variant>(t.rows));
      else t.columns.assign(shown.size(), std::vector<std::string>(t.rows));
      // Recordset positions count from 1 and the table's rows from 0, hence p - 1.
      for (int64_t p = 1; p <= count; ++p)
        for (size_t c = 0; c < shown.size(); ++c) {
          // A column bound to no field keeps its empty entries, so the columns after it stay under
          // their own captions.
          if (shown[c]->field_ < 0) continue;
          ado::Variant v = rs_->ValueAt(p, static_cast<size_t>(shown[c]->field_));
          if (typed) t.values[c][static_cast<size_t>(p - 1)] = std::move(v);
          else if (!v.IsNull()) t.columns[c][static_cast<size_t>(p - 1)] = v.ToText();
        }
    } else {
      // The selected rows that are among the rows now, in the rows' order.
      std::vector<std::pair<int64_t, Bookmark>> rows;
      rows.reserve(selected_.size());
      for (Bookmark b : selected_)
        if (int64_t p = rs_->PositionOf(b); p > 0) rows.emplace_back(p, b);
      // Pairs compare by position first: selected rows at positions 7 and 2 come out as 2, 7,
      // whatever order they were selected in.
      std::sort(rows.begin(), rows.end());
      t.rows = rows.size();
      if (typed) {
        t.values.assign(shown.size(), std::vector<ado::Variant>(t.rows));
        for (size_t r = 0; r < rows.size(); ++r)
          for (size_t c = 0; c < shown.size(); ++c)
            if (shown[c]->field_ >= 0) t.values[c][r] = rs_->ValueAt(rows[r].first, static_cast<size_t>(shown[c]->field_));
      } else {
        std::vector<Bookmark> marks;
        marks.reserve(rows.size());
        for (const auto& r : rows) marks.push_back(r.second);
        for (const TDBColumn* c : shown) t.columns.push_back(c->CellTexts(marks));
      }
    }
  }
  // Gives the table its full shape on every path, also when no recordset was read, so that the
  // writers can rely on it.
  t.columns.resize(typed ? 0 : shown.size());
  t.values.resize(typed ? shown.size() : 0);
  for (auto& column : t.columns) column.resize(t.rows);
  for (auto& column : t.values) column.resize(t.rows);

  const std::filesystem::path file = fs::ToHostPath(path);
  if (format == GridExportFormat::Excel) {
    try {
      WriteExcel(t, file);
    } catch (const Error& e) {
      // Number and description are kept; only the source changes, so callers see the error as the
      // grid's.
      throw Error(e.Number(), "TDBGrid", e.Description());
    }
    return;
  }
  const std::string bytes = format == GridExportFormat::Word ? RtfDocument(t) : HtmlDocument(t, file.stem().string());
  try {
    fs::ReplaceFile(file, bytes, 0644);
  } catch (const Error& e) {
    throw Error(e.Number(), "TDBGrid", "Cannot write '" + path + "': " + e.Description());
  }
}

}  // namespace qm::ui
