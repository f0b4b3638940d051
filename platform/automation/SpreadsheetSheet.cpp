// The spreadsheet stand-in: worksheets, ranges and their fonts and fills.
#include <algorithm>
#include <cmath>
#include <functional>
#include <regex>

#include "platform/ado/WorkbookCell.h"
#include "platform/automation/SpreadsheetInternal.h"
#include "platform/runtime/Date.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Number.h"
#include "platform/runtime/Text.h"

namespace qm::automation::sheetapp {
namespace {

using workbook::Area;
using workbook::Cell;
using workbook::Style;
using workbook::Workbook;

// Upper limits that the Put members test before they change anything, so a refused value leaves
// the whole range as it was.
constexpr double kMaxRowHeight = 409.5;
constexpr double kMaxColumnWidth = 255;
constexpr double kMaxFontSize = 409;

[[noreturn]] void CannotSet(const char* property, const char* cls) {
  Fail(std::string("Unable to set the ") + property + " property of the " + cls + " class");
}

// Building Params with an empty list of names is the whole check: a positional argument raises 450
// and a named one 448, even when its value is Empty.
void NoArguments(const Args& args, const NamedArgs& named) { Params p(args, named, {}); }

// ---- cells ----------------------------------------------------------------------------------

Value ValueOfCell(const Cell* cell) {
  // A cell that is not stored and a stored cell without a value, such as one that only has a
  // format, both read as Empty.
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
  // The limit counts UTF-16 units and not bytes, so the text is converted to measure it. A leading
  // apostrophe counts as well, since it is removed only below.
  if (Utf8ToUtf16(*s).size() > workbook::kMaxCellText) Fail("Application-defined or object-defined error");
  // Stands before the number test so that '007 is kept as the text 007. A lone apostrophe gives an
  // empty text, which differs from the cleared value that the empty string gives.
  if (!s->empty() && s->front() == '\'') return s->substr(1);
  if (s->empty()) return std::monostate();
  // The whole text has to match, with spaces allowed around it: " 1.5e3 " becomes 1500, while
  // 1,000 and 5% stay texts. Static, so that the pattern is built once and not for each cell
  // written.
  static const std::regex plainNumber(R"(\s*[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?\s*)");
  if (numberFormat != "@" && std::regex_match(*s, plainNumber)) {
    // A text that has the form of a number but no finite value, such as 1e999, falls through and
    // is kept as text.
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

// Applies change to the style of each cell in the area. Cells only hold a number into the
// workbook's styles, which others may share, so each style is copied, changed and looked up again
// instead of being edited in place. This way one property changes while the rest of each cell's
// look stays, even when the cells differ.
void Restyle(const Context& c, const Area& a, const std::function<void(Style&)>& change) {
  auto& book = c.book->book;
  auto& sheet = *c.sheet;
  ForEachCell(a, [&](int32_t r, int32_t col) {
    const Cell* old = sheet.Find(r, col);
    // The whole old cell is the starting point, so its value and formula survive a change of
    // style.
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
  // Needs from <= to, since the first item is read before the loop; the areas used here have at
  // least one row and column.
  T first = at(from);
  for (int32_t i = from + 1; i <= to; ++i)
    if (!(at(i) == first)) return Value();
  return Value(first);
}

// Reads one property of each cell's style and gives it when all agree, otherwise Empty. Cells that
// are not stored count with style 0, so a bold A1 beside an untouched B1 gives Empty for Bold if
// style 0 is not bold.
template <class T>
Value CommonOverCells(const Context& c, const Area& a, const std::function<T(const Style&)>& of) {
  std::optional<T> first;
  bool same = true;
  ForEachCell(a, [&](int32_t r, int32_t col) {
    // ForEachCell cannot be stopped early, so after the first difference the remaining calls just
    // return.
    if (!same) return;
    const Cell* cell = c.sheet->Find(r, col);
    T v = of(c.book->book.StyleAt(cell ? cell->style : 0));
    if (!first) first = v;
    else if (!(v == *first)) same = false;
  });
  return same && first ? Value(*first) : Value();
}

// ---- the clipboard -------------------------------------------------------------------------

// What Copy took: the cells of an area with their look (styles by value, since every workbook
// numbers its own), the merged blocks inside it, where it came from.
struct Clipboard {
  // Positions are offsets, so a paste only adds its own corner: a cell from C3 in a copy of B2:C3
  // has row 1 and column 1.
  struct Item {
    int32_t row, column;  // from the area's corner
    workbook::CellValue value;
    Style style;
    std::string formula;
  };
  // The original position is kept beside the offsets because moving a formula needs the distance
  // between the old and the new corner. It also gives the size of the area, which the items alone
  // would not show when its last cells are empty.
  Area from;
  std::vector<Item> items;
  std::vector<Area> merged;  // from the area's corner
};

// One clipboard for every instance of the process, as the system's clipboard is.
std::optional<Clipboard>& TheClipboard() {
  // The contents are values without a pointer to the source sheet, so Paste still works after the
  // source workbook was closed or changed, and gives what was there at the time of Copy.
  static std::optional<Clipboard> clipboard;
  return clipboard;
}

// Takes only stored cells; PasteAt makes up for the others by clearing the target first.
Clipboard CopyOf(const Context& c, const Area& a) {
  Clipboard clip;
  clip.from = a;
  const auto& cells = c.sheet->Cells();
  // The cells are ordered by row and then by column, so the walk starts at the area's corner and
  // ends at the first row below it. For B2:C3 it starts at {1, 1} and ends at row 3.
  for (auto it = cells.lower_bound({a.firstRow, a.firstColumn}); it != cells.end() && it->first.first <= a.lastRow;
       ++it) {
    const auto [r, col] = it->first;
    // Between two rows of the area the order also passes cells to its right and left, such as D2
    // and A3 for B2:C3; they are skipped.
    if (col < a.firstColumn || col > a.lastColumn) continue;
    clip.items.push_back({r - a.firstRow, col - a.firstColumn, it->second.value, c.book->book.StyleAt(it->second.style),
                          it->second.formula});
  }
  // Only blocks that lie wholly inside the area are taken; one that crosses its border is left
  // out.
  for (const Area& m : c.sheet->merged)
    if (m.firstRow >= a.firstRow && m.lastRow <= a.lastRow && m.firstColumn >= a.firstColumn &&
        m.lastColumn <= a.lastColumn)
      clip.merged.push_back({m.firstRow - a.firstRow, m.firstColumn - a.firstColumn, m.lastRow - a.firstRow,
                             m.lastColumn - a.firstColumn});
  return clip;
}

// Puts the clipboard's area with its corner at (row, column): the area's cells are replaced, empty
// ones included; formulas move with the cells. Returns the area pasted.
Area PasteAt(const Context& c, const Clipboard& clip, int32_t row, int32_t column, const char* failure) {
  // The size comes from the copied area and the position from the caller: B2:C3 pasted at row 4,
  // column 2 covers rows 4 to 5 and columns 2 to 3, which is C5:D6.
  const Area to{row, column, row + clip.from.Rows() - 1, column + clip.from.Columns() - 1};
  // Checked before the first change, so a paste that would cross the sheet's edge leaves the sheet
  // as it was.
  if (to.lastRow >= kGrid.rows || to.lastColumn >= kGrid.columns) Fail(failure);
  auto& sheet = *c.sheet;
  auto& book = c.book->book;
  // The clipboard holds no entry for empty cells, so without this step old contents would show
  // through the gaps of the pasted block.
  for (int32_t r = to.firstRow; r <= to.lastRow; ++r)
    for (int32_t col = to.firstColumn; col <= to.lastColumn; ++col) sheet.Put(r, col, Cell{});
  auto overlaps = [&](const Area& m) {
    return !(m.lastRow < to.firstRow || m.firstRow > to.lastRow || m.lastColumn < to.firstColumn ||
             m.firstColumn > to.lastColumn);
  };
  // A merged block that touches the target even in one cell is dropped as a whole, so that it
  // cannot overlap the blocks added at the end.
  sheet.merged.erase(std::remove_if(sheet.merged.begin(), sheet.merged.end(), overlaps), sheet.merged.end());
  for (const auto& item : clip.items) {
    // The style is looked up by value in the target workbook, as the number it had in the source
    // workbook may mean another look here.
    Cell cell{item.value, book.StyleIndex(item.style), ""};
    // The shift is the distance between the corners and is the same for every cell: from B2 at (1,
    // 1) to C5 at (4, 2) it is 3 rows and 1 column.
    if (!item.formula.empty())
      cell.formula = workbook::ShiftFormula(item.formula, to.firstRow - clip.from.firstRow,
                                            to.firstColumn - clip.from.firstColumn, kGrid);
    sheet.Put(to.firstRow + item.row, to.firstColumn + item.column, std::move(cell));
  }
  for (const Area& m : clip.merged)
    sheet.merged.push_back({to.firstRow + m.firstRow, to.firstColumn + m.firstColumn, to.firstRow + m.lastRow,
                            to.firstColumn + m.lastColumn});
  return to;
}

// ---- recordsets -------------------------------------------------------------------------------

class RecordsetArgumentObject : public Dispatch {
 public:
  // Only carries a recordset through a Value to CopyFromRecordset, which casts back to this class;
  // every member called on it by name is refused.
  explicit RecordsetArgumentObject(ado::RecordsetPtr rs) : rs_(std::move(rs)) {}
  Value Invoke(const std::string&, const Args&, const NamedArgs&) override { NoMember(); }
  const ado::RecordsetPtr& Recordset() const { return rs_; }

 private:
  ado::RecordsetPtr rs_;
};

// A field's value as CopyFromRecordset writes it (ado::WorkbookCellOf); a text too long for a cell fails.
Cell CellOfField(const ado::Variant& v, Workbook& book) {
  // The length is tested before the conversion, in the same UTF-16 units and against the same
  // limit as a text written through Value.
  if (v.GetKind() == ado::Variant::Kind::Text && Utf8ToUtf16(v.ToText()).size() > workbook::kMaxCellText)
    Fail("CopyFromRecordset method of Range class failed");
  return ado::WorkbookCellOf(v, book);
}

// ---- font and fill ---------------------------------------------------------------------------

class Font : public Dispatch {
 public:
  // Holds only the place and no copy of the look, so each read shows the current styles and each
  // write goes through to the cells.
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
      // Converted once before the walk, so a value that is not a boolean fails before any cell has
      // changed.
      bool bold = ToBool(value);
      Restyle(c_, a_, [&](Style& s) { s.bold = bold; });
    } else if (Is(member, "Size")) {
      double size = ToDouble(value);
      // Written as a negated range test so that NaN is refused too; comparing with < and > would
      // let it pass.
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
        // No fill and a fill whose color is not in the palette both read as kXlNone, so this
        // result does not prove that the cell has no fill.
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
    // An empty fill means that it is removed: kXlNone, kXlAutomatic and 0 all lead there, and
    // afterwards the property reads as kXlNone.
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
  // The kind does not change which cells are covered, only how Count, Item and AutoFit treat them.
  // The area is fixed when the object is made and does not follow later changes of the sheet.
  Range(Context c, Area a, RangeKind kind) : c_(std::move(c)), a_(a), kind_(kind) {}
  const Context& Ctx() const { return c_; }
  const Area& Where() const { return a_; }

  Value Invoke(const std::string& member, const Args& args, const NamedArgs& named) override {
    c_.Alive();
    if (Is(member, "Value")) {
      Params p(args, named, {"RangeValueDataType"});
      // Only a single cell can be read; a larger range raises a type mismatch, whereas writing
      // Value accepts any size and fills every cell.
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
      // The general format is stored as an empty string; Put turns the name General back into
      // that.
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
    // Without arguments the result covers the same cells but counts by columns; with an index
    // ItemOf picks one of them. Rows works alike.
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
        // Only widths that were set have an entry, so a missing one stands for the default.
        auto it = c_.sheet->columnWidths.find(col);
        return it == c_.sheet->columnWidths.end() ? workbook::kDefaultColumnWidth : it->second;
      });
    }
    if (Is(member, "Select")) {
      Params p(args, named, {"Replace"});
      // Selecting does not activate the sheet; the caller has to select the worksheet first.
      if (c_.SheetIndex() != c_.book->book.activeSheet) Fail("Select method of Range class failed");
      c_.sheet->selection = a_;
      return true;
    }
    if (Is(member, "Copy")) {
      Params p(args, named, {"Destination"});
      // The copy is complete before anything is pasted, so source and destination may overlap.
      // With a destination the shared clipboard is left alone.
      Clipboard clip = CopyOf(c_, a_);
      if (!p[0]) {
        TheClipboard() = std::move(clip);
        return true;
      }
      auto o = std::get_if<ObjectPtr>(p[0]);
      auto* to = o && *o ? dynamic_cast<const Range*>((*o)->Impl().get()) : nullptr;
      if (!to) Fail("Copy method of Range class failed");
      // The destination has its own context and may lie in another sheet or workbook, so the check
      // at the top does not cover it. Only its first cell matters; the size comes from the source.
      to->Ctx().Alive();
      PasteAt(to->Ctx(), clip, to->Where().firstRow, to->Where().firstColumn, "Copy method of Range class failed");
      return true;
    }
    if (Is(member, "CopyFromRecordset"))
      return CopyFromRecordset(Params(args, named, {"Data", "MaxRows", "MaxColumns"}));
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
        // Converted for each cell because the result depends on that cell's format: the text 12
        // becomes a number in a general cell and stays a text in one with the format "@".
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
  // Indexes count from 1 at the range's own corner and may lead outside the range; only the
  // sheet's edges limit them. The result keeps the kind, so a picked column still counts and fits
  // as a column.
  Value Item(const Params& p) {
    if (!p[0]) throw Error(kErrArgumentCount, "", "Argument not optional");
    Area at = a_;
    if (kind_ == RangeKind::kColumns) {
      // A number counts from the range and a letter from the sheet: for B1:D5, index 2 and the
      // letter C both give column C, though C is the third letter.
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
      // A single index runs through the cells row by row. In A1:C2, index 4 gives k = 3, so row 3
      // / 3 = 1 and column 3 % 3 = 0, which is A2.
      int64_t k = ToLong(*p[0]) - 1;
      // Refused before the division, which would round a negative k towards zero and give a wrong
      // cell.
      if (k < 0) Fail("Method 'Item' of object 'Range' failed");
      at.firstRow = at.lastRow = a_.firstRow + static_cast<int32_t>(k / a_.Columns());
      at.firstColumn = at.lastColumn = a_.firstColumn + static_cast<int32_t>(k % a_.Columns());
    }
    if (at.firstRow < 0 || at.lastRow >= kGrid.rows || at.firstColumn < 0 || at.lastColumn >= kGrid.columns)
      Fail("Method 'Item' of object 'Range' failed");
    return NewRange(c_, at, kind_);
  }

  // The rows from the recordset's current one on, at most MaxRows rows and MaxColumns fields, from
  // the range's first cell; the recordset ends past its last row taken. Gives the rows copied.
  Value CopyFromRecordset(const Params& p) {
    if (!p[0]) throw Error(kErrArgumentCount, "", "Argument not optional");
    auto o = std::get_if<ObjectPtr>(p[0]);
    auto* arg = o && *o ? dynamic_cast<const RecordsetArgumentObject*>((*o)->Impl().get()) : nullptr;
    // The recordset must be open, as its fields and rows are read right below.
    if (!arg || !arg->Recordset() || arg->Recordset()->State() != ado::adStateOpen)
      Fail("CopyFromRecordset method of Range class failed");
    ado::Recordset& rs = *arg->Recordset();
    // A negative number means no limit, which is also what a missing MaxRows gives; 0 copies
    // nothing.
    const int64_t maxRows = p[1] ? ToLong(*p[1]) : -1;
    // A negative MaxColumns is raised to 0 before the cast, which would otherwise turn it into a
    // huge count.
    const size_t fields =
        std::min<size_t>(rs.FieldCount(), p[2] ? static_cast<size_t>(std::max(ToLong(*p[2]), 0)) : rs.FieldCount());
    auto& sheet = *c_.sheet;
    int32_t row = a_.firstRow, copied = 0;
    // The recordset moves on only after its row was written, so when MaxRows ends the loop it
    // stands on the first row not copied, and a further call can continue there.
    for (; !rs.Eof() && (maxRows < 0 || copied < maxRows); rs.MoveNext(), ++row, ++copied) {
      // Tested row by row because the number of rows left is not counted beforehand; the sum is
      // made in 64 bits.
      if (row >= kGrid.rows || a_.firstColumn + static_cast<int64_t>(fields) > kGrid.columns)
        Fail("CopyFromRecordset method of Range class failed");
      for (size_t f = 0; f < fields; ++f) {
        const int32_t col = a_.firstColumn + static_cast<int32_t>(f);
        const Cell* old = sheet.Find(row, col);
        Cell cell = CellOfField(rs.Value(f), c_.book->book);
        if (old && cell.style == 0) cell.style = old->style;  // the cell keeps its format
        sheet.Put(row, col, std::move(cell));
      }
    }
    return copied;
  }

  // Columns fit the texts of the range's own cells; rows go back to their automatic height.
  void AutoFit() {
    auto& sheet = *c_.sheet;
    if (kind_ == RangeKind::kRows) {
      // Without an entry a row has its automatic height, unless the block down to the sheet's end
      // covers it; the next step deals with that block.
      for (int32_t r = a_.firstRow; r <= a_.lastRow; ++r) sheet.rowHeights.erase(r);
      if (sheet.heightToEnd && a_.lastRow >= sheet.heightToEnd->first) SetRowHeight(std::nullopt);
      return;
    }
    if (kind_ != RangeKind::kColumns) Fail("AutoFit method of Range class failed");
    // Widths are collected first and set at the end, so a column without any text in the range
    // keeps the width it had.
    std::map<int32_t, double> widths;
    const auto& cells = sheet.Cells();
    for (int32_t r = a_.firstRow; r <= a_.lastRow; ++r) {
      // Jumps to the first stored cell of the row within the range and leaves at the first one
      // past its last column, so empty cells cost nothing.
      for (auto it = cells.lower_bound({r, a_.firstColumn}); it != cells.end() && it->first.first == r; ++it) {
        if (it->first.second > a_.lastColumn) break;
        std::string text = ShownText(it->second.value);
        if (text.empty()) continue;
        const Style& s = c_.book->book.StyleAt(it->second.style);
        double w = workbook::FittingColumnWidth(text, s.fontSize, s.bold);
        // A new entry starts at 0, so the first text sets the width and later ones can only widen
        // it.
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
    // Heights live in two places: an entry for a single row, and one block from some row down to
    // the end. Every path below has to keep both in agreement.
    auto& rows = sheet.rowHeights;
    if (last == kGrid.rows - 1) {
      // Rows of an earlier block above this one keep their height.
      if (sheet.heightToEnd)
        for (int32_t r = sheet.heightToEnd->first; r < first; ++r) rows.emplace(r, sheet.heightToEnd->height);
      // Single entries from the first row on would otherwise outlast the new setting. With a block
      // from row 10 at height 20, setting row 15 to the end at 30 first gives rows 10 to 14 their
      // own 20, then makes the block start at 15.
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
      // Removing entries cannot make rows automatic while the block covers them, so the block is
      // spread into single entries for the rows outside first to last and then dropped. Rows that
      // already have a height keep it, since emplace does not overwrite.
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
      // A cell address and a Range object are both accepted for either corner.
      Area a = AreaOf(*p[0]);
      if (p[1]) {
        Area b = AreaOf(*p[1]);
        // The result is the smallest rectangle around both areas, whatever their order: B5 and D2
        // give rows 1 to 4 and columns 1 to 3, which is B2:D5.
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
      // Stored as a position, so Add and Delete have to adjust it when they move sheets.
      book.activeSheet = c_.SheetIndex();
      return Value();
    }
    if (Is(member, "Paste")) {
      Params p(args, named, {"Destination", "Link"});
      const char* failure = "Paste method of Worksheet class failed";
      if (!TheClipboard() || (p[1] && ToBool(*p[1]))) Fail(failure);
      Area at = c_.sheet->selection;
      if (p[0]) {
        at = AreaOf(*p[0]);
      } else if (c_.SheetIndex() != book.activeSheet) {
        Fail(failure);  // without a destination the paste goes to the active sheet's selection
      }
      // The pasted block becomes the selection, so a second Paste without a destination goes to
      // the same corner. If the paste fails, the selection stays as it was.
      c_.sheet->selection = PasteAt(c_, *TheClipboard(), at.firstRow, at.firstColumn, failure);
      return Value();
    }
    if (Is(member, "Delete")) {
      NoArguments(args, named);
      if (book.sheets.size() == 1) Fail("A workbook must contain at least one visible worksheet");
      // Looked up before the erase, after which the sheet has no position any more. This object
      // and all ranges of the sheet then fail in Alive.
      size_t at = c_.SheetIndex();
      book.sheets.erase(book.sheets.begin() + static_cast<std::ptrdiff_t>(at));
      // Keeps the active sheet the same when one before it goes: active 2 becomes 1 after deleting
      // 0. If the active sheet itself goes, its right neighbor takes over, or the left one when it
      // was the last.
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
    // The sheet itself is left out of the comparison, so a change of only upper and lower case in
    // its own name is allowed.
    for (const auto& s : c_.book->book.sheets)
      if (s != c_.sheet && EqualsNoCase(s->name, name)) Fail("Cannot rename a sheet to the same name as another sheet");
    c_.sheet->name = name;
  }

 private:
  Area AreaOf(const Value& v) {
    if (auto o = std::get_if<ObjectPtr>(&v); o && *o) {
      auto* r = dynamic_cast<const Range*>((*o)->Impl().get());
      // A Range object must belong to this very sheet, since an area holds only coordinates and
      // would otherwise silently name the same cells here.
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

// Gives null for plain values, empty object references and objects of other classes, so the caller
// needs just one test. The pointer leads into the worksheet object and is valid only while v or
// another reference keeps that object alive.
const Context* WorksheetContext(const Value& v) {
  auto o = std::get_if<ObjectPtr>(&v);
  if (!o || !*o) return nullptr;
  auto* w = dynamic_cast<const Worksheet*>((*o)->Impl().get());
  return w ? &w->Ctx() : nullptr;
}

}  // namespace qm::automation::sheetapp

namespace qm::automation {

// Wraps a recordset so that it can be passed as the Data argument of CopyFromRecordset. The object
// goes by the name ADODB.Recordset but offers no members to call.
ObjectPtr RecordsetArgument(ado::RecordsetPtr recordset) {
  return std::make_shared<Object>("ADODB.Recordset",
                                  std::make_shared<sheetapp::RecordsetArgumentObject>(std::move(recordset)));
}

}  // namespace qm::automation
