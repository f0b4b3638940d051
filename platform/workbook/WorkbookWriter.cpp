// The one workbook writer, on libxlsxwriter: its packages open in Excel and LibreOffice alike.
#include <sys/stat.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "platform/fs/AtomicFile.h"
#include "platform/fs/FsError.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Text.h"
#include "platform/workbook/Workbook.h"
#include "platform/workbook/WorkFile.h"

namespace qm::workbook {
namespace {

constexpr const char* kSource = "WriteWorkbook";

[[noreturn]] void Refuse(const std::string& what) { throw Error(5, kSource, what); }
[[noreturn]] void CannotWrite(const std::filesystem::path& file, const std::string& why) {
  throw Error(75, kSource, "Cannot write '" + file.string() + "': " + why);
}

bool IsGeneral(const std::string& format) { return format.empty() || EqualsNoCase(format, "General"); }

// A colour for libxlsxwriter, which takes 0 for "none" and has black of its own.
lxw_color_t LibraryColor(uint32_t rgb) {
  return (rgb & 0xFFFFFF) == 0 ? static_cast<lxw_color_t>(LXW_COLOR_BLACK) : (rgb & 0xFFFFFF);
}

uint32_t Big32(const std::string& d, size_t at) {
  return at + 4 > d.size() ? 0
                           : uint32_t(uint8_t(d[at])) << 24 | uint32_t(uint8_t(d[at + 1])) << 16 |
                                 uint32_t(uint8_t(d[at + 2])) << 8 | uint8_t(d[at + 3]);
}
uint32_t Big16(const std::string& d, size_t at) {
  return at + 2 > d.size() ? 0 : uint32_t(uint8_t(d[at])) << 8 | uint8_t(d[at + 1]);
}
uint32_t Little(const std::string& d, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | (at + i < d.size() ? uint8_t(d[at + i]) : 0);
  return v;
}

// The size an image shows at without scaling, as the library takes it: pixels at 96 per inch
// from the image's own resolution. Zero when the header cannot be read.
std::pair<double, double> NaturalSize(const Picture& p) {
  const std::string& d = p.data;
  double w = 0, h = 0, xDpi = 96, yDpi = 96;
  if (p.extension == "png") {
    w = Big32(d, 16), h = Big32(d, 20);
    for (size_t at = 8; at + 12 <= d.size();) {
      uint32_t length = Big32(d, at);
      if (d.compare(at + 4, 4, "pHYs") == 0 && length >= 9 && at + 17 <= d.size() && d[at + 16] == 1) {
        if (Big32(d, at + 8)) xDpi = Big32(d, at + 8) * 0.0254;
        if (Big32(d, at + 12)) yDpi = Big32(d, at + 12) * 0.0254;
      }
      if (d.compare(at + 4, 4, "IDAT") == 0 || length > d.size()) break;
      at += 12 + length;
    }
  } else if (p.extension == "jpeg") {
    for (size_t at = 2; at + 9 < d.size();) {
      if (uint8_t(d[at]) != 0xFF) break;
      const uint8_t marker = uint8_t(d[at + 1]);
      const uint32_t length = Big16(d, at + 2);
      if (marker == 0xE0 && d.compare(at + 4, 5, std::string("JFIF\0", 5)) == 0) {
        const uint8_t units = at + 11 < d.size() ? uint8_t(d[at + 11]) : 0;
        const double x = Big16(d, at + 12), y = Big16(d, at + 14);
        if (units == 1 && x && y) xDpi = x, yDpi = y;
        if (units == 2 && x && y) xDpi = x * 2.54, yDpi = y * 2.54;
      }
      if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
        h = Big16(d, at + 5), w = Big16(d, at + 7);
        break;
      }
      at += 2 + length;
    }
  } else if (p.extension == "gif") {
    w = Little(d, 6, 2), h = Little(d, 8, 2);
  } else if (p.extension == "bmp") {
    w = Little(d, 18, 4), h = Little(d, 22, 4);
  }
  return {w * 96 / xDpi, h * 96 / yDpi};
}

// libxlsxwriter leaves out the height of a row that is exactly its own default (15), which then
// takes the sheet's default instead: the next double above it is written as "15".
double RowHeightForLibrary(double h) { return h == LXW_DEF_ROW_HEIGHT ? std::nextafter(h, 16.0) : h; }

class Writer {
 public:
  Writer(const Workbook& book, const std::filesystem::path& file) : book_(book), file_(file) {}
  ~Writer() {
    if (wb_) workbook_close(wb_);  // only after a failure: frees what was made
  }

  void Write(const std::filesystem::path& work) {
    lxw_workbook_options options{};
    std::string tmp = work.parent_path().string();
    options.tmpdir = tmp.empty() ? nullptr : tmp.data();
    wb_ = workbook_new_opt(work.c_str(), &options);
    if (!wb_) CannotWrite(file_, "the workbook could not be created");
    formats_.assign(book_.Styles().size(), nullptr);
    for (size_t i = 0; i < book_.sheets.size(); ++i) WriteSheet(*book_.sheets[i], i == book_.activeSheet);
    lxw_workbook* wb = wb_;
    wb_ = nullptr;
    lxw_error e = workbook_close(wb);
    if (e != LXW_NO_ERROR) CannotWrite(file_, lxw_strerror(e));
  }

 private:
  lxw_format* Format(uint32_t index) {
    if (index == 0 || index >= formats_.size()) return nullptr;
    if (formats_[index]) return formats_[index];
    const Style& s = book_.StyleAt(index);
    lxw_format* f = workbook_add_format(wb_);
    if (s.bold) format_set_bold(f);
    if (s.fontSize != kDefaultFontSize) format_set_font_size(f, s.fontSize);
    if (!IsGeneral(s.numberFormat)) format_set_num_format(f, ValidUtf8(s.numberFormat).c_str());
    if (s.fill) {
      format_set_pattern(f, LXW_PATTERN_SOLID);
      format_set_bg_color(f, LibraryColor(*s.fill));
    }
    if (!s.fontName.empty()) format_set_font_name(f, ValidUtf8(s.fontName).c_str());
    if (s.italic) format_set_italic(f);
    if (s.strikeout) format_set_font_strikeout(f);
    if (s.underline) {
      format_set_underline(f, s.underline == 33   ? LXW_UNDERLINE_SINGLE_ACCOUNTING
                              : s.underline == 34 ? LXW_UNDERLINE_DOUBLE_ACCOUNTING
                              : s.underline == 2  ? LXW_UNDERLINE_DOUBLE
                                                  : LXW_UNDERLINE_SINGLE);
    }
    if (s.fontColor) format_set_font_color(f, LibraryColor(*s.fontColor));
    auto border = [&](const BorderLine& line, void (*set)(lxw_format*, uint8_t),
                      void (*color)(lxw_format*, lxw_color_t)) {
      if (!line.style) return;
      set(f, line.style);
      if (line.color) color(f, LibraryColor(*line.color));
    };
    border(s.left, format_set_left, format_set_left_color);
    border(s.right, format_set_right, format_set_right_color);
    border(s.top, format_set_top, format_set_top_color);
    border(s.bottom, format_set_bottom, format_set_bottom_color);
    static constexpr uint8_t kHorizontal[] = {LXW_ALIGN_NONE,          LXW_ALIGN_LEFT,       LXW_ALIGN_CENTER,
                                              LXW_ALIGN_RIGHT,         LXW_ALIGN_FILL,       LXW_ALIGN_JUSTIFY,
                                              LXW_ALIGN_CENTER_ACROSS, LXW_ALIGN_DISTRIBUTED};
    static constexpr uint8_t kVertical[] = {LXW_ALIGN_VERTICAL_BOTTOM, LXW_ALIGN_VERTICAL_TOP,
                                            LXW_ALIGN_VERTICAL_CENTER, LXW_ALIGN_VERTICAL_JUSTIFY,
                                            LXW_ALIGN_VERTICAL_DISTRIBUTED};
    if (s.horizontal != HorizontalAlign::kGeneral) format_set_align(f, kHorizontal[static_cast<size_t>(s.horizontal)]);
    if (s.vertical != VerticalAlign::kBottom) format_set_align(f, kVertical[static_cast<size_t>(s.vertical)]);
    if (s.wrapText) format_set_text_wrap(f);
    if (s.shrinkToFit) format_set_shrink(f);
    if (s.indent) format_set_indent(f, s.indent);
    if (s.rotation) format_set_rotation(f, s.rotation);
    return formats_[index] = f;
  }

  void Check(lxw_error e, const Sheet& sheet) {
    if (e != LXW_NO_ERROR) Refuse("Sheet '" + sheet.name + "': " + lxw_strerror(e));
  }

  void WriteSheet(const Sheet& sheet, bool active) {
    if (!IsValidSheetName(sheet.name) || !names_.insert(UCase(sheet.name)).second)
      Refuse("Invalid sheet name '" + sheet.name + "'");
    lxw_worksheet* ws = workbook_add_worksheet(wb_, sheet.name.c_str());
    if (!ws) Refuse("Invalid sheet name '" + sheet.name + "'");

    // A height for the rows down to the sheet's end is the sheet's default row height; the rows
    // above it keep theirs, so each of them is written.
    if (sheet.heightToEnd) {
      worksheet_set_default_row(ws, sheet.heightToEnd->height, LXW_FALSE);
      for (int32_t r = 0; r < sheet.heightToEnd->first && r < kPackageRows; ++r)
        Check(worksheet_set_row(ws, r, RowHeightForLibrary(RowHeight(book_, sheet, r)), nullptr), sheet);
    }
    for (const auto& [r, h] : sheet.rowHeights) {
      if (sheet.heightToEnd && r < sheet.heightToEnd->first) continue;  // written above
      if (sheet.hiddenRows.count(r)) continue;                          // written below
      Check(worksheet_set_row(ws, r, RowHeightForLibrary(h), nullptr), sheet);
    }
    lxw_row_col_options hidden{};
    hidden.hidden = LXW_TRUE;
    for (int32_t r : sheet.hiddenRows) {
      auto h = sheet.ExplicitRowHeight(r);
      Check(worksheet_set_row_opt(ws, r, h ? RowHeightForLibrary(*h) : LXW_DEF_ROW_HEIGHT, nullptr, &hidden), sheet);
    }
    for (const auto& [c, w] : sheet.columnWidths)
      Check(worksheet_set_column_opt(ws, c, c, w, nullptr, sheet.hiddenColumns.count(c) ? &hidden : nullptr), sheet);
    for (int32_t c : sheet.hiddenColumns)
      if (!sheet.columnWidths.count(c))
        Check(worksheet_set_column_opt(ws, c, c, LXW_DEF_COL_WIDTH, nullptr, &hidden), sheet);
    // Merged blocks first: the cells written after them keep their own values and formats.
    for (const Area& m : sheet.merged)
      Check(worksheet_merge_range(ws, m.firstRow, m.firstColumn, m.lastRow, m.lastColumn, "", nullptr), sheet);

    for (const auto& [at, cell] : sheet.Cells()) {
      const auto [r, c] = at;
      lxw_format* f = Format(cell.style);
      lxw_error e = LXW_NO_ERROR;
      if (!cell.formula.empty()) {
        std::string formula = "=";
        formula += ValidUtf8(cell.formula);
        if (auto t = std::get_if<std::string>(&cell.value))
          e = worksheet_write_formula_str(ws, r, c, formula.c_str(), f, ValidUtf8(*t).c_str());
        else if (auto d = std::get_if<double>(&cell.value); d && std::isfinite(*d))
          e = worksheet_write_formula_num(ws, r, c, formula.c_str(), f, *d);
        else if (auto b = std::get_if<bool>(&cell.value))
          e = worksheet_write_formula_num(ws, r, c, formula.c_str(), f, *b ? 1 : 0);
        else e = worksheet_write_formula(ws, r, c, formula.c_str(), f);
      } else if (auto d = std::get_if<double>(&cell.value)) {
        if (!std::isfinite(*d)) Refuse("A number that is not finite in sheet '" + sheet.name + "'");
        e = worksheet_write_number(ws, r, c, *d, f);
      } else if (auto s = std::get_if<std::string>(&cell.value)) {
        std::string text = ValidUtf8(*s);
        if (Utf8ToUtf16(text).size() > kMaxCellText)
          Refuse("A text longer than " + std::to_string(kMaxCellText) + " characters in sheet '" + sheet.name + "'");
        e = text.empty() ? worksheet_write_blank(ws, r, c, f) : worksheet_write_string(ws, r, c, text.c_str(), f);
      } else if (auto b = std::get_if<bool>(&cell.value)) {
        e = worksheet_write_boolean(ws, r, c, *b ? 1 : 0, f);
      } else {
        e = worksheet_write_blank(ws, r, c, f);
      }
      Check(e, sheet);
    }
    if (sheet.autoFilter) {
      const Area& a = *sheet.autoFilter;
      Check(worksheet_autofilter(ws, a.firstRow, a.firstColumn, a.lastRow, a.lastColumn), sheet);
    }
    const Area& s = sheet.selection;
    worksheet_set_selection(ws, s.firstRow, s.firstColumn, s.lastRow, s.lastColumn);
    if (active) worksheet_activate(ws);
    for (const Picture& p : sheet.pictures) WritePicture(ws, sheet, p);
    WritePage(ws, sheet);
  }

  void WritePicture(lxw_worksheet* ws, const Sheet& sheet, const Picture& p) {
    lxw_image_options o{};
    o.x_offset = static_cast<int32_t>(std::lround(p.xOffset));
    o.y_offset = static_cast<int32_t>(std::lround(p.yOffset));
    const auto [w, h] = NaturalSize(p);
    o.x_scale = w > 0 ? p.width / w : 1;
    o.y_scale = h > 0 ? p.height / h : 1;
    o.object_position = p.placement;
    std::string description = ValidUtf8(p.description);
    if (!description.empty()) o.description = description.data();
    Check(worksheet_insert_image_buffer_opt(ws, p.row, p.column, reinterpret_cast<const unsigned char*>(p.data.data()),
                                            p.data.size(), &o),
          sheet);
  }

  void WritePage(lxw_worksheet* ws, const Sheet& sheet) {
    const PageSetup& p = sheet.page;
    if (p.landscape) worksheet_set_landscape(ws);
    if (p.paperSize > 0 && p.paperSize < 256) worksheet_set_paper(ws, static_cast<uint8_t>(p.paperSize));
    if (p.fitToPage)
      worksheet_fit_to_pages(ws, static_cast<uint16_t>(std::clamp(p.fitWidth, 0, 32767)),
                             static_cast<uint16_t>(std::clamp(p.fitHeight, 0, 32767)));
    else if (p.scale != 100) worksheet_set_print_scale(ws, static_cast<uint16_t>(std::clamp(p.scale, 10, 400)));
    if (p.firstPageNumber > 0) worksheet_set_start_page(ws, static_cast<uint16_t>(std::min(p.firstPageNumber, 32767)));
    worksheet_set_margins(ws, p.marginLeft, p.marginRight, p.marginTop, p.marginBottom);
    lxw_header_footer_options header{p.marginHeader, nullptr, nullptr, nullptr};
    lxw_header_footer_options footer{p.marginFooter, nullptr, nullptr, nullptr};
    std::string headerText = ValidUtf8(p.header), footerText = ValidUtf8(p.footer);
    Check(worksheet_set_header_opt(ws, headerText.c_str(), &header), sheet);
    Check(worksheet_set_footer_opt(ws, footerText.c_str(), &footer), sheet);
    if (p.centerHorizontally) worksheet_center_horizontally(ws);
    if (p.centerVertically) worksheet_center_vertically(ws);
    if (p.gridlines) worksheet_gridlines(ws, LXW_SHOW_ALL_GRIDLINES);
    if (const auto& a = sheet.printArea)
      Check(worksheet_print_area(ws, a->firstRow, a->firstColumn, a->lastRow, a->lastColumn), sheet);
    if (const auto& t = sheet.printTitleRows) Check(worksheet_repeat_rows(ws, t->first, t->second), sheet);
  }

  const Workbook& book_;
  std::filesystem::path file_;
  lxw_workbook* wb_ = nullptr;
  std::vector<lxw_format*> formats_;
  std::set<std::string> names_;
};

}  // namespace

void WriteThroughWorkFile(const std::filesystem::path& hostFile, const char* source,
                          const std::function<void(const std::filesystem::path&)>& fill) {
  auto cannot = [&](const std::string& why) {
    throw Error(75, source, "Cannot write '" + hostFile.string() + "': " + why);
  };
  std::error_code ec;
  if (std::filesystem::is_directory(hostFile, ec)) cannot("it is a folder");
  int fd = -1;
  std::filesystem::path work;
  try {
    work = fs::CreateWorkFileBeside(hostFile, fd);
  } catch (const Error& e) {
    cannot(e.Description());
  }
  ::close(fd);
  try {
    fill(work);
    struct stat st {};
    mode_t mode = ::stat(hostFile.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
    try {
      fs::CommitWorkFile(work, hostFile, mode);
    } catch (const Error& e) {
      cannot(e.Description());
    }
  } catch (...) {
    ::unlink(work.c_str());
    throw;
  }
}

void WriteWorkbook(const Workbook& book, const std::filesystem::path& hostFile) {
  if (book.sheets.empty()) Refuse("A workbook needs at least one sheet");
  WriteThroughWorkFile(hostFile, kSource, [&](const std::filesystem::path& work) { Writer(book, hostFile).Write(work); });
}

}  // namespace qm::workbook
