// The spreadsheet stand-in: worksheets, ranges and their fonts and fills.
#include <algorithm>
#include <cmath>
#include <functional>
#include <regex>

#include "platform/automation/SpreadsheetInternal.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Number.h"
#include "platform/runtime/Text.h"

namespace qm::automation::sheetapp {
namespace {

using workbook::Area;
using workbook::Cell;
using workbook::Style;

constexpr double kMaxRowHeight = 409.5;
constexpr double kMaxColumnWidth = 255;
constexpr double kMaxFontSize = 409;

[[noreturn]] void CannotSet(const char* property, const char* cls) {
  Fail(std::string("Unable to set the ") + property + " property of the " + cls + " class");
}

void NoArguments(const Args& args, const NamedArgs& named) { Params p(args, named, {}); }

// ---- cells ----------------------------------------------------------------------------------

Value ValueOfCell(const Cell* cell) {
  if (!cell) return Value();
  if (auto d = std::get_if<double>(&cell->value)) return *d;
  if (auto s = std::get_if<std::string>(&cell->value)) return *s;
  if (auto b = std::get_if<bool>(&cell->value)) return *b;
  return Value();
}

// What a cell keeps of a value written to it, as a typed entry: a leading apostrophe makes the
// rest a text, a text that is a plain number becomes the number (not under the text format "@"),
// the empty text clears the value.
workbook::CellValue CellValueOf(const Value& v, const std::string& numberFormat) {
  if (auto b = std::get_if<bool>(&v)) return *b;
  if (auto l = std::get_if<int32_t>(&v)) return static_cast<double>(*l);
  if (auto d = std::get_if<double>(&v)) {
    if (!std::isfinite(*d)) Fail("Application-defined or object-defined error");
    return *d;
  }
  if (std::holds_alternative<std::monostate>(v)) return std::monostate();
  auto s = std::get_if<std::string>(&v);
  if (!s) throw Error(kErrTypeMismatch, "", "Type mismatch");
  if (Utf8ToUtf16(*s).size() > workbook::kMaxCellText) Fail("Application-defined or object-defined error");
  if (!s->empty() && s->front() == '\'') return s->substr(1);
  if (s->empty()) return std::monostate();
  static const std::regex plainNumber(R"(\s*[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?\s*)");
  if (numberFormat != "@" && std::regex_match(*s, plainNumber)) {
    if (auto n = ParseNumber(*s); n && std::isfinite(*n)) return *n;
  }
  return *s;
}

// The text a cell shows in the general format (what AutoFit measures).
std::string ShownText(const workbook::CellValue& v) {
  if (auto d = std::get_if<double>(&v)) return CStr(*d);
  if (auto s = std::get_if<std::string>(&v)) return *s;
  if (auto b = std::get_if<bool>(&v)) return *b ? "TRUE" : "FALSE";
  return "";
}

// Every cell of the area, stored or not.
void ForEachCell(const Area& a, const std::function<void(int32_t, int32_t)>& f) {
  for (int32_t r = a.firstRow; r <= a.lastRow; ++r)
    for (int32_t c = a.firstColumn; c <= a.lastColumn; ++c) f(r, c);
}

void Restyle(const Context& c, const Area& a, const std::function<void(Style&)>& change) {
  auto& book = c.book->book;
  auto& sheet = *c.sheet;
  ForEachCell(a, [&](int32_t r, int32_t col) {
    const Cell* old = sheet.Find(r, col);
    Cell cell = old ? *old : Cell{};
    Style s = book.StyleAt(cell.style);
    change(s);
    cell.style = book.StyleIndex(s);
    sheet.Put(r, col, std::move(cell));
  });
}

// The one value all items give, Empty when they differ (Excel gives Null).
template <class T>
Value Common(int32_t from, int32_t to, const std::function<T(int32_t)>& at) {
  T first = at(from);
  for (int32_t i = from + 1; i <= to; ++i)
    if (!(at(i) == first)) return Value();
  return Value(first);
}

template <class T>
Value CommonOverCells(const Context& c, const Area& a, const std::function<T(const Style&)>& of) {
  std::optional<T> first;
  bool same = true;
  ForEachCell(a, [&](int32_t r, int32_t col) {
    if (!same) return;
    const Cell* cell = c.sheet->Find(r, col);
    T v = of(c.book->book.StyleAt(cell ? cell->style : 0));
    if (!first) first = v;
    else if (!(v == *first)) same = false;
  });
  return same && first ? Value(*first) : Value();
}

// ---- font and fill ---------------------------------------------------------------------------

class Font : public Dispatch {
 public:
  Font(Context c, Area a) : c_(std::move(c)), a_(a) {}

  Value Invoke(const std::string& member, const Args& args, const NamedArgs& named) override {
    c_.Alive();
    NoArguments(args, named);
    if (Is(member, "Bold")) return CommonOverCells<bool>(c_, a_, [](const Style& s) { return s.bold; });
    if (Is(member, "Size")) return CommonOverCells<double>(c_, a_, [](const Style& s) { return s.fontSize; });
    NoMember();
  }

  void Put(const std::string& member, const Args& args, const Value& value) override {
    c_.Alive();
    NoArguments(args, {});
    if (Is(member, "Bold")) {
      bool bold = ToBool(value);
      Restyle(c_, a_, [&](Style& s) { s.bold = bold; });
    } else if (Is(member, "Size")) {
      double size = ToDouble(value);
      if (!(size >= 1 && size <= kMaxFontSize)) CannotSet("Size", "Font");
      Restyle(c_, a_, [&](Style& s) { s.fontSize = size; });
    } else {
      NoMember();
    }
  }

 private:
  Context c_;
  Area a_;
};

class Interior : public Dispatch {
 public:
  Interior(Context c, Area a) : c_(std::move(c)), a_(a) {}

  Value Invoke(const std::string& member, const Args& args, const NamedArgs& named) override {
    c_.Alive();
    NoArguments(args, named);
    if (Is(member, "ColorIndex"))
      return CommonOverCells<int32_t>(c_, a_, [](const Style& s) {
        if (!s.fill) return kXlNone;
        return PaletteIndex(*s.fill).value_or(kXlNone);
      });
    NoMember();
  }

  void Put(const std::string& member, const Args& args, const Value& value) override {
    c_.Alive();
    NoArguments(args, {});
    if (!Is(member, "ColorIndex")) NoMember();
    int32_t index = ToLong(value);
    std::optional<uint32_t> fill;
    if (index != kXlNone && index != kXlAutomatic && index != 0) {
      fill = PaletteColor(index);
      if (!fill) CannotSet("ColorIndex", "Interior");
    }
    Restyle(c_, a_, [&](Style& s) { s.fill = fill; });
  }

 private:
  Context c_;
  Area a_;
};

// ---- ranges ----------------------------------------------------------------------------------

class Range : public Dispatch {
 public:
  Range(Context c, Area a, RangeKind kind) : c_(std::move(c)), a_(a), kind_(kind) {}
  const Context& Ctx() const { return c_; }
  const Area& Where() const { return a_; }

  Value Invoke(const std::string& member, const Args& args, const NamedArgs& named) override {
    c_.Alive();
    if (Is(member, "Value")) {
      Params p(args, named, {"RangeValueDataType"});
      if (a_.Rows() != 1 || a_.Columns() != 1) throw Error(kErrTypeMismatch, "", "Type mismatch");
      return ValueOfCell(c_.sheet->Find(a_.firstRow, a_.firstColumn));
    }
    if (Is(member, "Font") || Is(member, "Interior")) {
      NoArguments(args, named);
      if (Is(member, "Font")) return Wrap(std::make_shared<Font>(c_, a_));
      return Wrap(std::make_shared<Interior>(c_, a_));
    }
    if (Is(member, "NumberFormat")) {
      NoArguments(args, named);
      return CommonOverCells<std::string>(
          c_, a_, [](const Style& s) { return s.numberFormat.empty() ? std::string("General") : s.numberFormat; });
    }
    if (Is(member, "AutoFilter")) {
      Params p(args, named, {"Field", "Criteria1", "Operator", "Criteria2", "VisibleDropDown"});
      for (size_t i = 0; i < 5; ++i)
        if (p[i]) Fail("AutoFilter method of Range class failed: criteria are not supported");
      // Without arguments it switches the sheet's filter arrows on for this range, or off.
      if (c_.sheet->autoFilter) c_.sheet->autoFilter.reset();
      else c_.sheet->autoFilter = a_;
      return true;
    }
    if (Is(member, "Columns")) return ItemOf(NewRange(c_, a_, RangeKind::kColumns), args);
    if (Is(member, "Rows")) return ItemOf(NewRange(c_, a_, RangeKind::kRows), args);
    if (Is(member, "Count")) {
      NoArguments(args, named);
      if (kind_ == RangeKind::kRows) return a_.Rows();
      if (kind_ == RangeKind::kColumns) return a_.Columns();
      return static_cast<int32_t>(static_cast<int64_t>(a_.Rows()) * a_.Columns());
    }
    if (Is(member, "Item")) return Item(Params(args, named, {"RowIndex", "ColumnIndex"}));
    if (Is(member, "AutoFit")) {
      NoArguments(args, named);
      AutoFit();
      return true;
    }
    if (Is(member, "RowHeight")) {
      NoArguments(args, named);
      return Common<double>(a_.firstRow, a_.lastRow,
                            [&](int32_t r) { return workbook::RowHeight(c_.book->book, *c_.sheet, r); });
    }
    if (Is(member, "ColumnWidth")) {
      NoArguments(args, named);
      return Common<double>(a_.firstColumn, a_.lastColumn, [&](int32_t col) {
        auto it = c_.sheet->columnWidths.find(col);
        return it == c_.sheet->columnWidths.end() ? workbook::kDefaultColumnWidth : it->second;
      });
    }
    if (Is(member, "Select")) {
      Params p(args, named, {"Replace"});
      if (c_.SheetIndex() != c_.book->book.activeSheet) Fail("Select method of Range class failed");
      c_.sheet->selection = a_;
      return true;
    }
    if (Is(member, "Address")) {
      Params p(args, named, {"RowAbsolute", "ColumnAbsolute"});
      return workbook::A1Address(a_, kGrid, p[0] ? ToBool(*p[0]) : true, p[1] ? ToBool(*p[1]) : true);
    }
    NoMember();
  }

  void Put(const std::string& member, const Args& args, const Value& value) override {
    c_.Alive();
    NoArguments(args, {});
    auto& sheet = *c_.sheet;
    auto& book = c_.book->book;
    if (Is(member, "Value")) {
      ForEachCell(a_, [&](int32_t r, int32_t col) {
        const Cell* old = sheet.Find(r, col);
        Cell cell = old ? *old : Cell{};
        cell.value = CellValueOf(value, book.StyleAt(cell.style).numberFormat);
        sheet.Put(r, col, std::move(cell));
      });
    } else if (Is(member, "NumberFormat")) {
      std::string format = ValueText(value);
      if (EqualsNoCase(format, "General")) format.clear();
      Restyle(c_, a_, [&](Style& s) { s.numberFormat = format; });
    } else if (Is(member, "RowHeight")) {
      double h = ToDouble(value);
      if (!(h >= 0 && h <= kMaxRowHeight)) CannotSet("RowHeight", "Range");
      SetRowHeight(h);
    } else if (Is(member, "ColumnWidth")) {
      double w = ToDouble(value);
      if (!(w >= 0 && w <= kMaxColumnWidth)) CannotSet("ColumnWidth", "Range");
      for (int32_t col = a_.firstColumn; col <= a_.lastColumn; ++col) sheet.columnWidths[col] = w;
    } else {
      NoMember();
    }
  }

 private:
  Value Item(const Params& p) {
    if (!p[0]) throw Error(kErrArgumentCount, "", "Argument not optional");
    Area at = a_;
    if (kind_ == RangeKind::kColumns) {
      if (auto s = std::get_if<std::string>(p[0])) {  // letters name the sheet's column
        auto col = workbook::ParseA1(*s + ":" + *s, kGrid);
        if (!col || col->firstColumn != col->lastColumn || col->firstRow != 0)
          Fail("Method 'Item' of object 'Range' failed");
        at.firstColumn = at.lastColumn = col->firstColumn;
      } else {
        at.firstColumn = at.lastColumn = a_.firstColumn + ToLong(*p[0]) - 1;
      }
    } else if (kind_ == RangeKind::kRows) {
      at.firstRow = at.lastRow = a_.firstRow + ToLong(*p[0]) - 1;
    } else if (p[1]) {
      at.firstRow = at.lastRow = a_.firstRow + ToLong(*p[0]) - 1;
      at.firstColumn = at.lastColumn = a_.firstColumn + ToLong(*p[1]) - 1;
    } else {
      int64_t k = ToLong(*p[0]) - 1;
      if (k < 0) Fail("Method 'Item' of object 'Range' failed");
      at.firstRow = at.lastRow = a_.firstRow + static_cast<int32_t>(k / a_.Columns());
      at.firstColumn = at.lastColumn = a_.firstColumn + static_cast<int32_t>(k % a_.Columns());
    }
    if (at.firstRow < 0 || at.lastRow >= kGrid.rows || at.firstColumn < 0 || at.lastColumn >= kGrid.columns)
      Fail("Method 'Item' of object 'Range' failed");
    return NewRange(c_, at, kind_);
  }

  // Columns fit the texts of the range's own cells; rows go back to their automatic height.
  void AutoFit() {
    auto& sheet = *c_.sheet;
    if (kind_ == RangeKind::kRows) {
      for (int32_t r = a_.firstRow; r <= a_.lastRow; ++r) sheet.rowHeights.erase(r);
      if (sheet.heightToEnd && a_.lastRow >= sheet.heightToEnd->first) SetRowHeight(std::nullopt);
      return;
    }
    if (kind_ != RangeKind::kColumns) Fail("AutoFit method of Range class failed");
    std::map<int32_t, double> widths;
    const auto& cells = sheet.Cells();
    for (int32_t r = a_.firstRow; r <= a_.lastRow; ++r) {
      for (auto it = cells.lower_bound({r, a_.firstColumn}); it != cells.end() && it->first.first == r; ++it) {
        if (it->first.second > a_.lastColumn) break;
        std::string text = ShownText(it->second.value);
        if (text.empty()) continue;
        const Style& s = c_.book->book.StyleAt(it->second.style);
        double w = workbook::FittingColumnWidth(text, s.fontSize, s.bold);
        double& best = widths[it->first.second];
        best = std::max(best, w);
      }
    }
    for (const auto& [col, w] : widths) sheet.columnWidths[col] = w;
  }

  // Sets the rows' height (none: automatic). A block down to the sheet's end is one setting of the
  // sheet, not a row each.
  void SetRowHeight(std::optional<double> h) {
    auto& sheet = *c_.sheet;
    const int32_t first = a_.firstRow, last = a_.lastRow;
    auto& rows = sheet.rowHeights;
    if (last == kGrid.rows - 1) {
      // Rows of an earlier block above this one keep their height.
      if (sheet.heightToEnd)
        for (int32_t r = sheet.heightToEnd->first; r < first; ++r) rows.emplace(r, sheet.heightToEnd->height);
      rows.erase(rows.lower_bound(first), rows.end());
      if (h) sheet.heightToEnd = workbook::Sheet::RowsToEnd{first, *h};
      else sheet.heightToEnd.reset();
      return;
    }
    for (int32_t r = first; r <= last; ++r) {
      if (h) rows[r] = *h;
      else rows.erase(r);
    }
    // Automatic rows inside the block keep out of it.
    if (!h && sheet.heightToEnd && last >= sheet.heightToEnd->first) {
      auto tail = *sheet.heightToEnd;
      for (int32_t r = tail.first; r <= kGrid.rows - 1; ++r)
        if (r < first || r > last) rows.emplace(r, tail.height);
      sheet.heightToEnd.reset();
    }
  }

  Context c_;
  Area a_;
  RangeKind kind_;
};

// ---- worksheets ------------------------------------------------------------------------------

class Worksheet : public Dispatch {
 public:
  explicit Worksheet(Context c) : c_(std::move(c)) {}
  const Context& Ctx() const { return c_; }

  Value Invoke(const std::string& member, const Args& args, const NamedArgs& named) override {
    c_.Alive();
    auto& book = c_.book->book;
    if (Is(member, "Name")) {
      NoArguments(args, named);
      return c_.sheet->name;
    }
    if (Is(member, "Range")) {
      Params p(args, named, {"Cell1", "Cell2"});
      if (!p[0]) throw Error(kErrArgumentCount, "", "Argument not optional");
      Area a = AreaOf(*p[0]);
      if (p[1]) {
        Area b = AreaOf(*p[1]);
        a = {std::min(a.firstRow, b.firstRow), std::min(a.firstColumn, b.firstColumn), std::max(a.lastRow, b.lastRow),
             std::max(a.lastColumn, b.lastColumn)};
      }
      return NewRange(c_, a);
    }
    if (Is(member, "UsedRange")) {
      NoArguments(args, named);
      return NewRange(c_, c_.sheet->UsedArea().value_or(Area{}));
    }
    const Area all{0, 0, kGrid.rows - 1, kGrid.columns - 1};
    if (Is(member, "Columns")) return ItemOf(NewRange(c_, all, RangeKind::kColumns), args);
    if (Is(member, "Rows")) return ItemOf(NewRange(c_, all, RangeKind::kRows), args);
    if (Is(member, "Select")) {
      Params p(args, named, {"Replace"});
      book.activeSheet = c_.SheetIndex();
      return Value();
    }
    if (Is(member, "Delete")) {
      NoArguments(args, named);
      if (book.sheets.size() == 1) Fail("A workbook must contain at least one visible worksheet");
      size_t at = c_.SheetIndex();
      book.sheets.erase(book.sheets.begin() + static_cast<std::ptrdiff_t>(at));
      if (book.activeSheet > at || book.activeSheet >= book.sheets.size()) --book.activeSheet;
      return true;
    }
    NoMember();
  }

  void Put(const std::string& member, const Args& args, const Value& value) override {
    c_.Alive();
    NoArguments(args, {});
    if (!Is(member, "Name")) NoMember();
    std::string name = ValueText(value);
    if (!workbook::IsValidSheetName(name)) CannotSet("Name", "Worksheet");
    for (const auto& s : c_.book->book.sheets)
      if (s != c_.sheet && EqualsNoCase(s->name, name)) Fail("Cannot rename a sheet to the same name as another sheet");
    c_.sheet->name = name;
  }

 private:
  Area AreaOf(const Value& v) {
    if (auto o = std::get_if<ObjectPtr>(&v); o && *o) {
      auto* r = dynamic_cast<const Range*>((*o)->Impl().get());
      if (!r || r->Ctx().sheet != c_.sheet) Fail("Method 'Range' of object '_Worksheet' failed");
      return r->Where();
    }
    auto a = workbook::ParseA1(ValueText(v), kGrid);
    if (!a) Fail("Method 'Range' of object '_Worksheet' failed");
    return *a;
  }

  Context c_;
};

}  // namespace

ObjectPtr NewWorksheet(const Context& c) { return Wrap(std::make_shared<Worksheet>(c)); }

ObjectPtr NewRange(const Context& c, const Area& area, RangeKind kind) {
  return Wrap(std::make_shared<Range>(c, area, kind));
}

const Context* WorksheetContext(const Value& v) {
  auto o = std::get_if<ObjectPtr>(&v);
  if (!o || !*o) return nullptr;
  auto* w = dynamic_cast<const Worksheet*>((*o)->Impl().get());
  return w ? &w->Ctx() : nullptr;
}

}  // namespace qm::automation::sheetapp
