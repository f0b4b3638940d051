/*
 * Drives hidden spreadsheet instances by automation to append an exported sheet to a template copy
 * and to build the clashes-per-area workbook. Both builders follow one pattern: the work runs in a
 * try block, a failure is stored instead of thrown on, the instances are ended, and then the
 * stored failure is raised with the builder's name in its source. Positions on a sheet are not
 * counted in variables but read back from the used range after each write, so the order of the
 * writes decides the layout.
 */
#include "reports/ExcelReports.h"

#include <cstdlib>
#include <optional>
#include <vector>

#include "clashstore/ClashQueries.h"
#include "clashstore/OpenProject.h"
#include "clashstore/TableNames.h"
#include "core/AppState.h"
#include "core/FileOperationModule.h"
#include "core/FileOperations.h"
#include "database/DB_BASE.h"
#include "localisation/MessageModule.h"
#include "platform/automation/Automation.h"
#include "platform/automation/Spreadsheet.h"
#include "platform/runtime/Date.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Number.h"
#include "platform/runtime/Text.h"

namespace qm {
namespace {

using automation::ObjectPtr;
using automation::ToLong;
using automation::Value;

constexpr const char* kNoExcel = "Microsoft Excel not found or not correct installed";

// Ends an instance and lets it go; errors are of no interest any more.
void QuitExcel(ObjectPtr& app) {
  // The instance may never have been created, for example when the folder check failed first.
  if (!app) return;
  try {
    app->Call("Quit");
  } catch (...) {}
  app.reset();
}

// This is a number of rows, not a row number; the two agree as long as the used range begins in
// row 1. A blank sheet reports A1 as used and so gives 1, not 0.
int32_t UsedRows(automation::Object& sheet) { return ToLong(sheet.Get("UsedRange")->Get("Rows")->Call("Count")); }

ObjectPtr Range(automation::Object& sheet, const std::string& address) { return sheet.Get("Range", {address}); }

// The source of a failing step as it goes in front of a description: none when it is empty or the
// application's own.
std::string StepSource(const Error& e) {
  return e.Source().empty() || e.Source() == kAppTitle ? "" : e.Source() + ": ";
}

}  // namespace

bool CopyTemplateData(const std::string& exportFile, const std::string& targetFile) {
  ObjectPtr exportApp, targetApp, exportSheet, targetSheet;
  // Holds the failure while the cleanup below the try block runs on success and failure alike.
  std::optional<Error> failure;
  try {
    exportApp = automation::TryCreateObject(automation::kSpreadsheetProgId);
    targetApp = automation::TryCreateObject(automation::kSpreadsheetProgId);
    if (!exportApp || !targetApp) throw OwnError("", kNoExcel);
    if (IsFileReadOnly(targetFile)) throw OwnError("", "Excel file: '%0%' is read only", {targetFile});

    exportSheet = exportApp->Get("Workbooks")->Get("Open", {exportFile})->Get("Worksheets", {1});
    ObjectPtr targetBook = targetApp->Get("Workbooks")->Get("Open", {targetFile});
    targetSheet = targetBook->Get("Worksheets", {1});
    // The data travels over the clipboard, so the export workbook has to stay open until the paste
    // below is done.
    exportSheet->Get("UsedRange")->Call("Copy");

    // "$A$1:$F$20" continues in row 21, "$A$1" in row 2.
    const std::string address = automation::ValueText(targetSheet->Get("UsedRange")->Call("Address"));
    // Val reads the digits after the last "$". An address without "$" is parsed whole, because
    // npos + 1 wraps to 0.
    const std::string next = std::to_string(static_cast<int64_t>(Val(address.substr(address.rfind('$') + 1))) + 1);
    // A template saved with another sheet in front: cells are selected on the active sheet only.
    targetSheet->Call("Select");
    Range(*targetSheet, "A" + next)->Call("Select");
    targetSheet->Call("Paste");
    Range(*targetSheet, "A1")->Call("Select");

    // With alerts on, closing could stop at a question in a window nobody sees. Index 1 is the
    // export, the one workbook opened in this instance.
    exportApp->Put("DisplayAlerts", false);
    exportApp->Get("Workbooks", {1})->Call("Close");
    exportApp->Put("DisplayAlerts", true);
    targetApp->Put("DisplayAlerts", false);
    targetBook->Call("Save");
    targetBook->Call("Close");
    targetApp->Put("DisplayAlerts", true);

  } catch (...) {
    failure = CurrentError();
  }
  // Sheet references go before Quit, since a reference still held can keep the Excel process
  // alive. The target workbook's reference already ended with the try block.
  exportSheet.reset();
  targetSheet.reset();
  QuitExcel(exportApp);
  QuitExcel(targetApp);
  if (failure) throw Error(kErrOwn, "CopyTemplateData", StepSource(*failure) + failure->Description());
  return true;
}

// With the filter "status = 'open'" the middle part reads "] WHERE(status = 'open') GROUP BY";
// without one GROUP BY follows the closing bracket directly, which ends the table name. The column
// order is that of the report's headings A to D.
std::string ClashesPerAreaSql() {
  const std::string filter = GetGridFilter();
  return "SELECT discipline_a AS discipline, area_a AS area, status, Count(clash_id) AS clash_count FROM [" +
         GetClashTableName() + "]" + (TrimSpaces(filter).empty() ? "" : " WHERE(" + filter + ") ") +
         "GROUP BY discipline_a, area_a, status;";
}

void CreateClashesPerAreaReport(const std::string& targetFile) {
  ObjectPtr app;
  ado::RecordsetPtr rs;
  std::optional<Error> failure;
  try {
    if (!IsFileExists(GetFileFolder(targetFile), kExistsFolder))
      throw OwnError("", "Directory with excel file: '%0%' not exists", {targetFile});
    app = automation::TryCreateObject(automation::kSpreadsheetProgId);
    if (!app) throw OwnError("", kNoExcel);

    ObjectPtr book = app->Get("Workbooks")->Get("Add");
    ObjectPtr sheets = book->Get("Worksheets");
    while (ToLong(sheets->Call("Count")) < 1) {
      Value last = sheets->Call("Item", {ToLong(sheets->Call("Count"))});
      sheets->Call("Add", {}, {{"After", last}});
    }
    // Deletes from the back so that the remaining indexes stay valid: with three sheets, 3 and
    // then 2 go and sheet 1 stays.
    for (int32_t i = ToLong(sheets->Call("Count")); i > 1; --i) sheets->Get("Item", {i})->Call("Delete");
    ObjectPtr sheet = book->Get("Worksheets", {1});
    sheet->Put("Name", GetCurrentProjectNo());

    // Each row goes below the used range as it is at that moment.
    auto title = Range(*sheet, "A" + std::to_string(UsedRows(*sheet)));
    title->Put("Value", "Brelwick Quellmark Report - Clashes quantity per area");
    title->Get("Font")->Put("Bold", true);
    title->Get("Font")->Put("size", 18);
    const char* user = std::getenv("USERNAME");
    // The leading apostrophe makes Excel keep the date as the text given instead of converting it.
    const std::vector<std::pair<std::string, std::string>> block = {{"PDS-Project:", GetCurrentProjectNo()},
                                                                    {"Created by:", user ? user : ""},
                                                                    {"Created at:", "'" + GeneralDate(Now())}};
    for (const auto& [label, value] : block) {
      // Writing the label extends the used range by one row, so the value's address below needs no
      // "+ 1" to hit the same row. The three pairs fill rows 2 to 4.
      Range(*sheet, "A" + std::to_string(UsedRows(*sheet) + 1))->Put("Value", label);
      auto cell = Range(*sheet, "B" + std::to_string(UsedRows(*sheet)));
      cell->Put("Value", value);
      cell->Get("Font")->Put("Bold", true);
    }
    // Adding 2 leaves a blank row: after row 4 the headings stand in row 6.
    const std::string header = std::to_string(UsedRows(*sheet) + 2);
    Range(*sheet, "A" + header)->Put("Value", "Discipline");
    Range(*sheet, "B" + header)->Put("Value", "Area");
    Range(*sheet, "C" + header)->Put("Value", "Approval Status");
    Range(*sheet, "D" + header)->Put("Value", "Clashes count");
    auto headerRow = Range(*sheet, "A" + header + ":D" + header);
    headerRow->Get("Font")->Put("Bold", true);
    headerRow->Call("AutoFilter");
    headerRow->Get("Columns")->Call("AutoFit");

    rs = std::make_shared<ado::Recordset>();
    rs->SetCursorLocation(ado::adUseClient);
    rs->Open(ClashesPerAreaSql(), WorkingMDBConn(), ado::adOpenStatic, ado::adLockOptimistic, ado::adCmdText);
    // CopyFromRecordset writes values without field names, starting right below the headings in
    // row 7.
    Range(*sheet, "A" + std::to_string(UsedRows(*sheet) + 1))
        ->Call("CopyFromRecordset", {automation::RecordsetArgument(rs)});

    // Again one blank row: ten result rows fill 7 to 16 and the total stands in row 18.
    const std::string total = std::to_string(UsedRows(*sheet) + 2);
    Range(*sheet, "A" + total)->Put("Value", "Total clashes count");
    Range(*sheet, "D" + total)->Put("Value", GetClashCount());
    Range(*sheet, "A" + total + ":D" + total)->Get("Font")->Put("Bold", true);

    // Lets SaveAs replace an existing file without asking.
    app->Put("DisplayAlerts", false);
    ObjectPtr first = book->Get("Worksheets", {1});
    first->Call("Select");
    Range(*first, "A1")->Call("Select");
    book->Call("SaveAs", {targetFile});
    book->Call("Close");
    app->Put("DisplayAlerts", true);
  } catch (...) {
    failure = CurrentError();
  }
  ResetRecordset(rs, false);
  QuitExcel(app);
  if (WorkingMDBConn()) MDBDropTable("_temp_table", "", WorkingMDBConn());
  if (failure) throw failure->Rethrown("CreateClashesPerAreaReport");
}

}  // namespace qm
