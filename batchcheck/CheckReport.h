#pragma once
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "platform/runtime/Error.h"
#include "platform/ui/TreeView.h"

// The Excel check report: the result workbook of a batch check, kept in a hidden instance of the
// spreadsheet application from ExcelCreate to ExcelQuit. Sheet 1 "Envelope Builder" gets one row
// per model (or area without models), the optional sheet 2 "Interference Checker" one row per area
// or one for the whole project. Only one report is open at a time (module state).
namespace qm {

// The longest description a cell takes (the spreadsheet's limit); a longer one is cut there and
// the overflow column says so, while the run log gets the whole text.
inline constexpr size_t kReportCellLimit = 32767;
inline constexpr const char* kReportOverflowNote = "Please refer to the log file to exam the complete error list";

// Starts the spreadsheet application (after ending one still held, unsaved) and saves a new empty
// workbook as fileName. Raises error 1 for an empty name or a missing folder before anything starts,
// and "Excel not found or not correct installed" when the application cannot be created.
void ExcelCreate(const std::string& fileName);
// ExcelCreate, then the title blocks and header rows of sheet 1 and, with the Interference Checker,
// of sheet 2 (sheets added or deleted to that count).
void ReportCreateNew(const std::string& fileName, bool withInterferenceChecker);

// Rows from the check window's model tree: discipline, area and model taken from the node and its
// parents. A node of another kind raises "Incorrect model node: '%0%'" / "Incorrect area node: '%0%'".
void AddModel2Report(const ui::Node* modelNode, const std::string& status, std::string description);
// On sheet 1 when envelopeSheet, else on sheet 2.
void AddArea2Report(const ui::Node* areaNode, const std::string& status, std::string description, bool envelopeSheet);

// Rows below the last used row: the status cell is green for "OK", yellow for "Warning", red for
// anything else; the description is a message template (translated, filled in, "&" removed) and
// goes to the status sink when not blank.
void AddModel2ReportA(const std::string& discipline, const std::string& area, const std::string& model,
                      const std::string& status, std::string description);  // sheet 1
void AddArea2ReportA(const std::string& discipline, const std::string& area, const std::string& status,
                     std::string description);  // sheet 2
void AddArea2ReportB(const std::string& discipline, const std::string& area, const std::string& status,
                     std::string description);                               // sheet 1, model column empty
void AddProject2Report(const std::string& status, std::string description);  // sheet 2, "Complete project"

// Formats the chosen sheet (sheet 1 when firstSheet, else 2: row height 12.75 from row 7 down,
// column E 80 wide), makes it the active one, saves and closes the workbook.
void ExcelSave(bool firstSheet);
// Ends the application without saving and forgets it; never raises.
void ExcelQuit();
// ExcelSave when save, then ExcelQuit; never raises, does nothing without a report. Returns the
// error of a save that failed (the report is then not on disk as it should be), else nothing.
std::optional<Error> ReportClose(bool save, bool firstSheet);

// The report's file: the run log's folder, the project number, "_", the time as
// "yy_mm_dd_hh_mm_ss" and ".xls" (the check run and the envelope status report both use it).
std::string GetCheckReportFileName();

// The clock of the report's names and creation stamps (a local date value); tests set it, an empty
// function restores the system clock.
void SetCheckReportClock(std::function<double()> clock);

}  // namespace qm
