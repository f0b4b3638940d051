#pragma once
#include <cstdint>
#include <optional>

#include "platform/ado/Recordset.h"
#include "platform/automation/Automation.h"

// The spreadsheet application stand-in "Excel.Application": an in-process class; each creation is a
// new, invisible instance that never shows a window. Its object model, reached by member name:
//   Application  Workbooks[(i)], DisplayAlerts, Visible, SheetsInNewWorkbook (default 3), Quit
//   Workbooks    Count, Add, Open(Filename), Item(number or name)
//   Workbook     Worksheets[(i)], SaveAs(Filename), Save, Close([SaveChanges])
//   Worksheets   Count, Add([Before], [After], [Count]), Item(number or name)
//   Worksheet    Name, Range(address[, address]), UsedRange, Columns[(n)], Rows[(n)], Select, Delete,
//                Paste([Destination])
//   Range        Value, Font (Bold, Size), NumberFormat, Interior (ColorIndex), AutoFilter, Columns,
//                Rows, Count, Item, AutoFit (of Columns or Rows), RowHeight, ColumnWidth, Select,
//                Address([RowAbsolute], [ColumnAbsolute]), Copy([Destination]),
//                CopyFromRecordset(Data, [MaxRows], [MaxColumns])
// Open reads any file name whose content is the workbook format (platform/workbook's reader); Copy
// without a destination puts the cells (values, formats, formulas, merged blocks) on one clipboard
// that every instance of the process shares, and a sheet's Paste puts them at its selected cell.
// A member given arguments that takes none hands them to the default member of what it returns
// (Workbooks(1), Worksheets(2), Columns(5)). Sheets have the grid of the workbook format of the
// system's files: 65536 rows, 256 columns. Saving a workbook that was opened writes its changes into
// the package it was read from (platform/workbook's SaveIntoPackage: what the model does not hold
// stays); a new workbook, or one whose sheets were added, deleted or reshaped, is written through the
// one workbook writer. A legacy binary workbook (Excel 97-2003) is opened as LibreOffice converts it
// and saved as a package under its own name. After Quit every object of the instance gives 462.
namespace qm::automation {

inline constexpr const char* kSpreadsheetProgId = "Excel.Application";
// The library named by the in-process registrations of this folder's classes.
inline constexpr const char* kInprocLibrary = "qm_automation";

inline constexpr int32_t kSpreadsheetRows = 65536;
inline constexpr int32_t kSpreadsheetColumns = 256;
inline constexpr int32_t kXlNone = -4142;
inline constexpr int32_t kXlAutomatic = -4105;
inline constexpr int32_t kXlWorksheet = -4167;

// Puts "Excel.Application" into the in-process table (main() calls it at start).
void RegisterSpreadsheetClasses();
// A new instance, as the table's factory makes it (tests wrap it in factories of their own).
ObjectPtr NewSpreadsheetApplication();

// A recordset as the argument of CopyFromRecordset: its rows from the current one on fill the cells.
ObjectPtr RecordsetArgument(ado::RecordsetPtr recordset);

// Excel's default palette: the colour 0xRRGGBB of an index 1 to 56 (3 red, 4 bright green,
// 6 yellow ...), none outside; the first index of a colour, none when the palette lacks it.
std::optional<uint32_t> PaletteColor(int32_t colorIndex);
std::optional<int32_t> PaletteIndex(uint32_t rgb);

}  // namespace qm::automation
