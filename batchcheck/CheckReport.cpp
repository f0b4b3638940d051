/*
 * Builds the Excel report of a check run through the spreadsheet's automation interface.
 * ReportCreateNew starts the application, saves an empty workbook and lays out its sheets; the
 * functions that add models, areas or the project then all end in AppendRow, which finds the next
 * free row from the used range. The application object is module state shared by all of them, so
 * rows can be added only between creation and closing. ReportClose saves if asked and ends the
 * application in either case.
 */
#include "batchcheck/CheckReport.h"

#include <cstdlib>
#include <vector>

#include "core/AppState.h"
#include "core/FileOperationModule.h"
#include "core/FileOperations.h"
#include "core/LOGModule.h"
#include "localisation/MessageModule.h"
#include "pds/modeltree/modTreeViewKeys.h"
#include "platform/automation/Automation.h"
#include "platform/automation/Spreadsheet.h"
#include "platform/runtime/Date.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Text.h"

namespace qm {
namespace {

using automation::Object;
using automation::ObjectPtr;
using automation::Value;

// The hidden application while a report is open; null means there is none. ExcelCreate sets it and
// ExcelQuit clears it.
ObjectPtr gExcelApp;
std::function<double()> gReportClock;

// These are indexes into the spreadsheet's colour palette, not RGB values.
constexpr int32_t kColorRed = 3, kColorBrightGreen = 4, kColorYellow = 6;

double ReportNow() { return gReportClock ? gReportClock() : Now(); }

// Reaching for the report before ExcelCreate or after ExcelQuit raises error 91 instead of using a
// null pointer.
Object& App() {
  if (!gExcelApp) throw Error(91, "", "Object variable or With block variable not set");
  return *gExcelApp;
}

// Both indexes count from 1. Workbook 1 is the one ExcelCreate added to the new application.
ObjectPtr Sheet(int32_t index) { return App().Get("Workbooks", {1})->Get("Worksheets", {index}); }

ObjectPtr Cells(Object& sheet, const std::string& address) { return sheet.Get("Range", {address}); }

void SetValue(Object& sheet, const std::string& address, const std::string& text) {
  Cells(sheet, address)->Put("Value", text);
}

// This is a count of rows, and it equals the number of the last used row only while the used range
// starts in row 1. The title that LayOutSheet puts in A1 before anything else ensures that.
int32_t UsedRows(Object& sheet) { return automation::ToLong(sheet.Get("UsedRange")->Get("Rows")->Call("Count")); }

// Sheet 1 (or 2) of a new report: name, title block and the header row, each cell found from the
// used range at the moment it is written.
void LayOutSheet(int32_t index, const std::string& name, const std::string& title,
                 const std::vector<std::string>& headers, char descriptionColumn) {
  ObjectPtr sheet = Sheet(index);
  sheet->Put("Name", name);
  auto a1 = Cells(*sheet, "A1");
  a1->Put("Value", title);
  a1->Get("Font")->Put("Bold", true);
  a1->Get("Font")->Put("Size", 18);
  const char* username = std::getenv("USERNAME");
  // The leading apostrophe makes the spreadsheet keep the time stamp as text instead of turning it
  // into a date of its own format.
  const std::vector<std::pair<std::string, std::string>> block = {{"PDS-Project:", GetCurrentProjectNo()},
                                                                  {"Created by:", username ? username : ""},
                                                                  {"Created at:", "'" + GeneralDate(ReportNow())}};
  for (const auto& [label, value] : block) {
    // Writing the label makes its row the last used one, so the next line, without adding 1, finds
    // the same row for the value.
    SetValue(*sheet, "A" + std::to_string(UsedRows(*sheet) + 1), label);
    auto b = Cells(*sheet, "B" + std::to_string(UsedRows(*sheet)));
    b->Put("Value", value);
    b->Get("Font")->Put("Bold", true);
  }
  // The title is in row 1 and the block fills rows 2 to 4, so this gives 4 + 2 = 6 with row 5 left
  // blank. Results therefore start in row 7, which ExcelSave counts on; another line in the block
  // would shift both.
  const std::string row = std::to_string(UsedRows(*sheet) + 2);
  for (size_t i = 0; i < headers.size(); ++i)
    SetValue(*sheet, std::string(1, static_cast<char>('A' + i)) + row, headers[i]);
  Cells(*sheet, descriptionColumn + row)->Put("NumberFormat", "General");
  // The last column follows from the number of headers: six give A6:F6, five give A6:E6. Columns
  // are single letters, so this way of counting ends at Z.
  const std::string header = "A" + row + ":" + std::string(1, static_cast<char>('A' + headers.size() - 1)) + row;
  auto range = Cells(*sheet, header);
  range->Get("Font")->Put("Bold", true);
  range->Call("AutoFilter");
  range->Get("Columns")->Call("AutoFit");
}

// The first `units` UTF-16 units of a text, never half a character.
std::string LeftUtf16(const std::string& text, size_t units) {
  // Two counters run side by side: n counts UTF-16 units against the limit, pos marks the byte
  // where the text may be cut.
  size_t n = 0, pos = 0;
  while (pos < text.size()) {
    size_t next = pos;
    size_t width = NextCodePoint(text, next) >= 0x10000 ? 2 : 1;
    // A character that would cross the limit is left out whole. With a limit of 3, two letters
    // followed by a character of two units give only the two letters, as 2 + 2 is more than 3.
    if (n + width > units) break;
    n += width;
    pos = next;
  }
  return text.substr(0, pos);
}

// The cell limit counts UTF-16 units, so the byte length of the string would not do. Code points
// from 0x10000 up count as two.
size_t Utf16Length(const std::string& text) {
  size_t n = 0;
  for (size_t pos = 0; pos < text.size();) n += NextCodePoint(text, pos) >= 0x10000 ? 2 : 1;
  return n;
}

// Appends one result row: the leading cells from column A, then the status, description and
// overflow columns. The row is computed once, so every cell lands in it whatever column A holds.
void AppendRow(int32_t sheetIndex, const std::vector<std::pair<char, std::string>>& cells, char statusColumn,
               const std::string& status, std::string description) {
  ObjectPtr sheet = Sheet(sheetIndex);
  const std::string n = std::to_string(UsedRows(*sheet) + 1);
  // The column letter and the row number are joined into the address: 'A' and "7" give "A7".
  for (const auto& [column, text] : cells) SetValue(*sheet, column + n, text);
  auto statusCell = Cells(*sheet, statusColumn + n);
  statusCell->Put("Value", status);
  const int32_t color = status == "OK" ? kColorBrightGreen : status == "Warning" ? kColorYellow : kColorRed;
  statusCell->Get("Interior")->Put("ColorIndex", color);

  // The order matters: the template is filled in first, then the complete text goes to the status
  // sink, and only after that is it measured and cut for the cell.
  description = FormatMessageText(description, true, true);
  if (!IsBlank(description)) WriteStatus(description);
  // The description sits right of the status and the overflow note right of that: D, E and F on
  // sheet 1, C, D and E on sheet 2. This has to agree with the headers in ReportCreateNew.
  const char descriptionColumn = static_cast<char>(statusColumn + 1);
  if (Utf16Length(description) > kReportCellLimit) {
    SetValue(*sheet, static_cast<char>(descriptionColumn + 1) + n, kReportOverflowNote);
    description = LeftUtf16(description, kReportCellLimit);
  }
  auto descriptionCell = Cells(*sheet, descriptionColumn + n);
  descriptionCell->Put("Value", description);
  descriptionCell->Put("NumberFormat", "General");
}

// The text of the node `levels` above; 91 when the tree has no node there.
std::string TextAbove(const ui::Node* node, int levels) {
  // The walk stops as soon as a parent is missing, so a tree that is too shallow ends in the error
  // below.
  for (int i = 0; i < levels && node; ++i) node = node->Parent();
  if (!node) throw Error(91, "", "Object variable or With block variable not set");
  return node->Text();
}

}  // namespace

void SetCheckReportClock(std::function<double()> clock) { gReportClock = std::move(clock); }

std::string GetCheckReportFileName() {
  // In this format nn stands for the minutes, because mm is already the month.
  return GetFileFolder(GetLOGFilePath()) + GetCurrentProjectNo() + "_" + FormatDate(ReportNow(), "yy_mm_dd_hh_nn_ss") +
         ".xls";
}

void ExcelCreate(const std::string& fileName) {
  try {
    WriteStatus("Creating new excel workbook: '" + fileName + "' ...");
    // Any application still held is ended first, so a second report never leaves an earlier hidden
    // instance running.
    ExcelQuit();
    const size_t p = fileName.find_last_of("\\/");
    // The folder keeps its closing separator: "C:\r\a.xls" gives "C:\r\". Both kinds of slash are
    // accepted.
    const std::string folder = p != std::string::npos ? fileName.substr(0, p + 1) : fileName;
    if (!IsFileExists(folder, kExistsFolder)) {
      if (fileName.empty()) throw OwnError("", "Excel file not defined");
      throw OwnError("", "Directory to create excel file: '%0%' not exists", {fileName});
    }
    ObjectPtr app = automation::TryCreateObject(automation::kSpreadsheetProgId);
    if (!app) throw OwnError("", "Excel not found or not correct installed");
    // Stored before the first call on it, so that ExcelQuit can still end the application if
    // adding or saving the workbook fails.
    gExcelApp = app;
    app->Get("Workbooks")->Call("Add");
    // Without alerts SaveAs cannot stop at a question in a window that nobody sees.
    app->Put("DisplayAlerts", false);
    app->Get("Workbooks", {1})->Call("SaveAs", {fileName});
    app->Put("Visible", false);
  }
  QM_RETHROW("ExcelCreate")
}

void ReportCreateNew(const std::string& fileName, bool withInterferenceChecker) {
  try {
    ExcelCreate(fileName);
    const int32_t needed = withInterferenceChecker ? 2 : 1;
    ObjectPtr sheets = App().Get("Workbooks", {1})->Get("Worksheets");
    // How many sheets a new workbook has depends on the application's settings, so the count is
    // brought up or down to what is needed.
    const int32_t count = automation::ToLong(sheets->Call("Count"));
    if (count < needed) {
      for (int32_t i = count; i < needed; ++i) {
        // The last sheet is looked up again on each pass and given as After, because Add would
        // otherwise put the new sheet before the active one and change the order.
        Value last = sheets->Call("Item", {automation::ToLong(sheets->Call("Count"))});
        sheets->Call("Add", {}, {{"After", last}});
      }
    } else {
      // Deleting from the end keeps the remaining indexes valid: with three sheets and one needed,
      // sheet 3 goes first and then sheet 2.
      for (int32_t i = count; i >= needed + 1; --i) sheets->Get("Item", {i})->Call("Delete");
    }
    LayOutSheet(1, "Envelope Builder", "Brelwick Quellmark Report - Envelope Builder",
                {"Discipline", "Area", "Model", "Status", "Description", "Additional information"}, 'E');
    if (withInterferenceChecker)
      LayOutSheet(2, "Interference Checker", "Brelwick Quellmark Report - Interference Checker",
                  {"Discipline", "Area", "Status", "Description", "Additional information"}, 'D');
  }
  QM_RETHROW("ReportCreateNew")
}

void AddModel2Report(const ui::Node* modelNode, const std::string& status, std::string description) {
  try {
    if (!IsModelNode(modelNode))
      throw OwnError("", "Incorrect model node: '%0%'", {modelNode ? modelNode->Key() : std::string()});
    int32_t disciplineIndxNo = -1, partitionNo = -1, areaIndexNo = -1;
    std::string modelNo, modelDescription, areaName, areaDescription;
    GetModelNodeData(modelNode, disciplineIndxNo, modelNo, modelDescription, partitionNo);
    // Discipline 3 has a sub-project level between the discipline and its areas.
    const std::string discipline = TextAbove(modelNode, disciplineIndxNo == 3 ? 3 : 2);
    int32_t areaDiscipline = -1;
    // A model's parent is its area, which is why the discipline was looked up two levels above the
    // model, or three with the sub-project between.
    GetAreaNodeData(modelNode->Parent(), areaDiscipline, areaIndexNo, areaName, areaDescription);
    AddModel2ReportA(discipline, areaName, modelNo, status, std::move(description));
  }
  QM_RETHROW("AddModel2Report")
}

void AddArea2Report(const ui::Node* areaNode, const std::string& status, std::string description, bool envelopeSheet) {
  try {
    if (!IsAreaNode(areaNode))
      throw OwnError("", "Incorrect area node: '%0%'", {areaNode ? areaNode->Key() : std::string()});
    int32_t disciplineIndxNo = -1, areaIndexNo = -1;
    std::string areaName, areaDescription;
    GetAreaNodeData(areaNode, disciplineIndxNo, areaIndexNo, areaName, areaDescription);
    // An area lies one level higher than a model, so each distance is one less than in
    // AddModel2Report.
    const std::string discipline = TextAbove(areaNode, disciplineIndxNo == 3 ? 2 : 1);
    if (envelopeSheet) AddArea2ReportB(discipline, areaName, status, std::move(description));
    else AddArea2ReportA(discipline, areaName, status, std::move(description));
  }
  QM_RETHROW("AddArea2Report")
}

void AddModel2ReportA(const std::string& discipline, const std::string& area, const std::string& model,
                      const std::string& status, std::string description) {
  try {
    AppendRow(1, {{'A', discipline}, {'B', area}, {'C', model}}, 'D', status, std::move(description));
  }
  QM_RETHROW("AddModel2ReportA")
}

void AddArea2ReportA(const std::string& discipline, const std::string& area, const std::string& status,
                     std::string description) {
  try {
    AppendRow(2, {{'A', discipline}, {'B', area}}, 'C', status, std::move(description));
  }
  QM_RETHROW("AddArea2ReportA")
}

void AddArea2ReportB(const std::string& discipline, const std::string& area, const std::string& status,
                     std::string description) {
  try {
    // Column C is skipped so that the status stays in D, in line with the model rows on the same
    // sheet.
    AppendRow(1, {{'A', discipline}, {'B', area}}, 'D', status, std::move(description));
  }
  QM_RETHROW("AddArea2ReportB")
}

void AddProject2Report(const std::string& status, std::string description) {
  try {
    AppendRow(2, {{'A', "Complete project"}, {'B', ""}}, 'C', status, std::move(description));
  }
  QM_RETHROW("AddProject2Report")
}

void ExcelSave(bool firstSheet) {
  try {
    if (!gExcelApp) throw OwnError("", "Excel application error");
    const int32_t s = firstSheet ? 1 : 2;
    Object& app = *gExcelApp;
    app.Put("DisplayAlerts", false);
    ObjectPtr book = app.Get("Workbooks", {1});
    ObjectPtr sheet = book->Get("Worksheets", {s});
    // A cell can be selected only on the active sheet, so the sheet has to be selected before A1
    // is. It is also the sheet that shows when the file is opened.
    sheet->Call("Select");
    // Row 7 is the first result row below the header, and 65536 is the last row an .xls sheet can
    // have.
    Cells(*sheet, "A7:F65536")->Put("RowHeight", 12.75);
    sheet->Get("Columns", {5})->Put("ColumnWidth", 80);
    Cells(*sheet, "A1")->Call("Select");
    book->Call("Save");
    // This closes only the workbook; the application keeps running until ExcelQuit.
    book->Call("Close");
    app.Put("DisplayAlerts", true);
    WriteStatus("Excel workbook saved successfully");
  }
  QM_RETHROW("ExcelSave")
}

void ExcelQuit() {
  // The pointer is taken out of the module state before any call, so the report counts as closed
  // even if the application fails to quit, and a second call does nothing.
  ObjectPtr app = std::move(gExcelApp);
  gExcelApp.reset();
  if (!app) return;
  try {
    // Quitting with an unsaved workbook would otherwise raise a question in the hidden window.
    app->Put("DisplayAlerts", false);
    app->Call("Quit");
  } catch (...) {}
}

std::optional<Error> ReportClose(bool save, bool firstSheet) {
  std::optional<Error> failure;
  if (save && gExcelApp) {
    try {
      ExcelSave(firstSheet);
    } catch (...) {
      // The error is kept instead of thrown, so the application is still ended below before the
      // caller learns of the failure.
      failure = CurrentError().Rethrown("ReportClose");
    }
  }
  ExcelQuit();
  return failure;
}

}  // namespace qm
