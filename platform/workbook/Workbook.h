#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

// Workbooks in memory and their one writer (Office Open XML packages, whatever the file is named).
// Rows and columns count from 0 here; A1 texts are made and read by Address.h.
namespace qm::workbook {

inline constexpr double kDefaultFontSize = 11;
inline constexpr double kDefaultRowHeight = 15;      // points, for the default font
inline constexpr double kDefaultColumnWidth = 8.43;  // characters of the default font
// The longest text a cell holds, in UTF-16 units.
inline constexpr size_t kMaxCellText = 32767;
// The package's grid.
inline constexpr int32_t kPackageRows = 1048576;
inline constexpr int32_t kPackageColumns = 16384;

// One side of a cell's border: the format's line style (0 none, 1 thin, 2 medium, 3 dashed,
// 4 dotted, 5 thick, 6 double, 7 hair, 8 medium dashed, 9 dash dot, 10 medium dash dot,
// 11 dash dot dot, 12 medium dash dot dot, 13 slant dash dot) and its colour.
struct BorderLine {
  uint8_t style = 0;
  std::optional<uint32_t> color;  // 0xRRGGBB, none: automatic
  bool operator==(const BorderLine&) const = default;
};

enum class HorizontalAlign : uint8_t { kGeneral, kLeft, kCenter, kRight, kFill, kJustify, kCenterAcross, kDistributed };
enum class VerticalAlign : uint8_t { kBottom, kTop, kCenter, kJustify, kDistributed };

// The look of a cell. Interned per workbook: cells carry the index of theirs.
struct Style {
  bool bold = false;
  double fontSize = kDefaultFontSize;
  std::string numberFormat;      // "" or "General": the general format
  std::optional<uint32_t> fill;  // solid fill 0xRRGGBB, none when empty
  // Font beyond bold and size; "" is the default font.
  std::string fontName;
  bool italic = false;
  bool strikeout = false;
  uint8_t underline = 0;  // 0 none, 1 single, 2 double, 33 single accounting, 34 double accounting
  std::optional<uint32_t> fontColor;
  BorderLine left, right, top, bottom;
  HorizontalAlign horizontal = HorizontalAlign::kGeneral;
  VerticalAlign vertical = VerticalAlign::kBottom;
  bool wrapText = false;
  bool shrinkToFit = false;
  uint8_t indent = 0;
  int16_t rotation = 0;  // degrees, -90 to 90, or 270 for stacked text
  bool operator==(const Style&) const = default;
};

using CellValue = std::variant<std::monostate, double, std::string, bool>;

struct Cell {
  CellValue value;      // a formula's last result
  uint32_t style = 0;   // index into Workbook::styles; 0 is the default style
  std::string formula;  // without the leading "="; "" for a plain value
};

// A picture placed on a sheet: the image file's bytes, its top-left corner (a cell and an offset
// in pixels from it) and its shown size in pixels (96 per inch).
struct Picture {
  std::string data;
  std::string extension;  // "png", "jpeg", "gif", "bmp"
  int32_t row = 0, column = 0;
  double xOffset = 0, yOffset = 0;
  double width = 0, height = 0;
  std::string description;
  // 1 moves and sizes with its cells, 2 moves but keeps its size, 3 neither.
  uint8_t placement = 2;
  bool operator==(const Picture&) const = default;
};

// How a sheet prints. Margins in inches; header and footer in the format's code ("&C&P").
struct PageSetup {
  bool landscape = false;
  int32_t paperSize = 0;  // 0 the printer's default, 1 Letter, 9 A4 ...
  int32_t scale = 100;
  bool fitToPage = false;
  int32_t fitWidth = 1, fitHeight = 1;  // pages; 0 as many as needed
  int32_t firstPageNumber = 0;          // 0: automatic
  double marginLeft = 0.7, marginRight = 0.7, marginTop = 0.75, marginBottom = 0.75;
  double marginHeader = 0.3, marginFooter = 0.3;
  std::string header, footer;
  bool centerHorizontally = false, centerVertically = false, gridlines = false;
  bool operator==(const PageSetup&) const = default;
};

// A block of cells, both corners included.
struct Area {
  int32_t firstRow = 0, firstColumn = 0, lastRow = 0, lastColumn = 0;
  bool operator==(const Area&) const = default;
  int32_t Rows() const { return lastRow - firstRow + 1; }
  int32_t Columns() const { return lastColumn - firstColumn + 1; }
};

class Sheet {
 public:
  explicit Sheet(std::string sheetName) : name(std::move(sheetName)) {}

  std::string name;
  std::map<int32_t, double> rowHeights;    // rows of an explicit height, in points
  std::map<int32_t, double> columnWidths;  // columns of an explicit width, in characters
  // Rows from `first` to the end of the sheet that are `height` high unless rowHeights says otherwise.
  struct RowsToEnd {
    int32_t first = 0;
    double height = kDefaultRowHeight;
  };
  std::optional<RowsToEnd> heightToEnd;
  std::optional<Area> autoFilter;
  Area selection;            // the active cell is its first corner
  std::vector<Area> merged;  // merged blocks; the first cell holds the value
  std::set<int32_t> hiddenRows, hiddenColumns;
  std::vector<Picture> pictures;
  PageSetup page;
  std::optional<Area> printArea;
  std::optional<std::pair<int32_t, int32_t>> printTitleRows;  // first and last row repeated on each page

  // A cell that holds a value or a style other than the default; nullptr when none.
  const Cell* Find(int32_t row, int32_t column) const;
  // Stores the cell; an empty cell of the default style is removed.
  void Put(int32_t row, int32_t column, Cell cell);
  // The cells in row order, columns ascending within a row.
  const std::map<std::pair<int32_t, int32_t>, Cell>& Cells() const { return cells_; }
  // The bounding box of the stored cells; none on an empty sheet.
  std::optional<Area> UsedArea() const;
  // The explicit height of a row, from rowHeights or heightToEnd; none for a row of automatic height.
  std::optional<double> ExplicitRowHeight(int32_t row) const;

 private:
  std::map<std::pair<int32_t, int32_t>, Cell> cells_;
  mutable std::optional<Area> used_;
  mutable bool usedStale_ = false;
};

class Workbook {
 public:
  Workbook() : styles_{Style{}} {}
  std::vector<std::shared_ptr<Sheet>> sheets;
  size_t activeSheet = 0;

  // The index of a style, added when new.
  uint32_t StyleIndex(const Style& style);
  const Style& StyleAt(uint32_t index) const;
  const std::vector<Style>& Styles() const { return styles_; }

 private:
  std::vector<Style> styles_;
};

// A sheet name the format takes: 1 to 31 characters, none of : \ / ? * [ ], no apostrophe at either end.
bool IsValidSheetName(std::string_view name);

// The height a row of automatic height gets from the largest font in it, in points.
double AutomaticRowHeight(double largestFontSize);
// The height of a row as shown: explicit, else automatic from the fonts of its cells.
double RowHeight(const Workbook& book, const Sheet& sheet, int32_t row);
// The width in characters that shows `text` whole in the given font (AutoFit).
double FittingColumnWidth(std::string_view text, double fontSize, bool bold);

// The text as valid UTF-8 (packages are XML): broken sequences become U+FFFD.
std::string ValidUtf8(std::string_view s);

// Writes the workbook as an Office Open XML package to the host file: into a work file beside it
// that is then renamed into place, so a failed write leaves the file as it was. Raises qm::Error
// (source "WriteWorkbook"): 75 when the file cannot be written, 5 for content the format cannot
// hold (no sheet, a sheet name of the wrong form, a text over kMaxCellText).
void WriteWorkbook(const Workbook& book, const std::filesystem::path& hostFile);

}  // namespace qm::workbook
