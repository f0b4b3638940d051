#pragma once
#include <string>

// The report dialog's workbooks made through the spreadsheet application ("Excel.Application"):
// the merge of an exported workbook into a copy of the user's template and the clashes-per-area
// workbook. Each starts hidden instances of its own and ends them before it returns, whatever
// happened.
namespace qm {

// Puts the used range of the export's first sheet below the used range of the target's first sheet
// (column A, the row after its last used row) and saves the target. Content of the target that the
// workbook writer does not carry (charts, comments ...) is named in one status line. Returns true;
// a failure raises number 1, source "CopyTemplateData", with the failing step's source in front of
// its description ("Microsoft Excel not found or not correct installed", "Excel file: '%0%' is read
// only" before any workbook is opened).
bool CopyTemplateData(const std::string& exportFile, const std::string& targetFile);

// The clashes-per-area workbook of the grid's current filter: one sheet named after the project with
// the title block, one row per discipline, area and approval status from the working database, and
// the total. Raises the failing step's error with "CreateClashesPerAreaReport" in front of its source.
void CreateClashesPerAreaReport(const std::string& targetFile);

// The per-area statement on the clash table, with the grid filter when there is one.
std::string ClashesPerAreaSql();

}  // namespace qm
