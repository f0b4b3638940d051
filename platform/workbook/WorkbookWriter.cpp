// The one workbook writer, on libxlsxwriter: its packages open in Excel and LibreOffice alike.
#include <sys/stat.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <cmath>
#include <set>

#include "platform/fs/AtomicFile.h"
#include "platform/fs/FsError.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Text.h"
#include "platform/workbook/Workbook.h"

namespace qm::workbook {
namespace {

constexpr const char* kSource = "WriteWorkbook";

[[noreturn]] void Refuse(const std::string& what) { throw Error(5, kSource, what); }
[[noreturn]] void CannotWrite(const std::filesystem::path& file, const std::string& why) {
  throw Error(75, kSource, "Cannot write '" + file.string() + "': " + why);
}

// The text as valid UTF-8 (the package is XML): broken sequences become U+FFFD.
std::string ValidUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t pos = 0; pos < s.size();) AppendUtf8(out, NextCodePoint(s, pos));
  return out;
}

bool IsGeneral(const std::string& format) { return format.empty() || EqualsNoCase(format, "General"); }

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
      format_set_bg_color(f, *s.fill & 0xFFFFFF);
    }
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
      Check(worksheet_set_row(ws, r, RowHeightForLibrary(h), nullptr), sheet);
    }
    for (const auto& [c, w] : sheet.columnWidths) Check(worksheet_set_column(ws, c, c, w, nullptr), sheet);

    for (const auto& [at, cell] : sheet.Cells()) {
      const auto [r, c] = at;
      lxw_format* f = Format(cell.style);
      lxw_error e = LXW_NO_ERROR;
      if (auto d = std::get_if<double>(&cell.value)) {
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
  }

  const Workbook& book_;
  std::filesystem::path file_;
  lxw_workbook* wb_ = nullptr;
  std::vector<lxw_format*> formats_;
  std::set<std::string> names_;
};

}  // namespace

void WriteWorkbook(const Workbook& book, const std::filesystem::path& hostFile) {
  if (book.sheets.empty()) Refuse("A workbook needs at least one sheet");
  std::error_code ec;
  if (std::filesystem::is_directory(hostFile, ec)) CannotWrite(hostFile, "it is a folder");
  int fd = -1;
  std::filesystem::path work;
  try {
    work = fs::CreateWorkFileBeside(hostFile, fd);
  } catch (const Error& e) {
    CannotWrite(hostFile, e.Description());
  }
  ::close(fd);
  try {
    Writer(book, hostFile).Write(work);
    struct stat st {};
    mode_t mode = ::stat(hostFile.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
    try {
      fs::CommitWorkFile(work, hostFile, mode);
    } catch (const Error& e) {
      CannotWrite(hostFile, e.Description());
    }
  } catch (...) {
    ::unlink(work.c_str());
    throw;
  }
}

}  // namespace qm::workbook
