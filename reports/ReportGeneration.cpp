/*
 * Runs a clash report from the request to the opened result. WriteReport checks the request, asks
 * for the output file, hands a Run to the writer for the chosen type, opens the result and cleans
 * up. The writers leave what they acquire (temporary table, recordset, started viewer) in the Run,
 * so that the cleanup finds it after an exception too. Clash ids of selected rows are checked and
 * cut into lists before they go into SQL. The remaining functions turn stored settings and dialog
 * texts into usable values.
 */
#include "reports/ReportGeneration.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "clashstore/ClashQueries.h"
#include "clashstore/OpenProject.h"
#include "clashstore/TableNames.h"
#include "core/AppState.h"
#include "core/FileOperationModule.h"
#include "core/FileOperations.h"
#include "core/Folders.h"
#include "core/Globals.h"
#include "core/IdentityModule.h"
#include "core/INIFileModule.h"
#include "core/Options.h"
#include "core/ProcessModule.h"
#include "core/TimeModule.h"
#include "database/DB_BASE.h"
#include "localisation/MessageModule.h"
#include "platform/runtime/Date.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Number.h"
#include "platform/runtime/Pump.h"
#include "platform/runtime/Text.h"
#include "reports/ExcelReports.h"
#include "reports/PDFReport.h"
#include "reports/ReportViewer.h"
#include "workspace/ProjectSession.h"
#include "workspace/frmQuellmgr.h"

namespace qm {

namespace {

constexpr const char* kSource = "cmdOK";
// Empty means the system time; see ReportNow.
std::function<double()> gReportClock;
// Empty means CreatePDFReport does the writing.
PdfReportWriter gPdfReportWriter;

// A number text as the dialog takes it: numeric without "," or ".".
bool IsPlainNumberText(const std::string& text) {
  // IsNumeric alone may take separators, so "1,000" and "2.5" are refused here by their
  // characters.
  return IsNumeric(text) && text.find(',') == std::string::npos && text.find('.') == std::string::npos;
}

// Accepts one leading minus and digits, with spaces around them: " -12 " passes, while "-", "+5"
// and an empty text do not.
bool IsWholeNumberText(const std::string& text) {
  std::string_view t = TrimSpaces(text);
  if (!t.empty() && t.front() == '-') t.remove_prefix(1);
  return !t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void Execute(const std::string& sql) {
  // Turns a missing connection into ADO's own error for a closed object, so that callers see one
  // kind of failure.
  if (!WorkingMDBConn()) throw Error(3704, "Connection", "Operation is not allowed when the object is closed.");
  WorkingMDBConn()->Execute(sql, nullptr, ado::adOptionUnspecified);
}

// The selected rows among the grid's rows, in the order of the selection.
std::vector<ui::Bookmark> SelectedRows(ui::TDBGrid& grid) {
  std::vector<ui::Bookmark> marks;
  auto rs = grid.DataSource();
  if (!rs || rs->State() != ado::adStateOpen) return marks;
  // A bookmark without a position in the grid's current recordset is dropped, so the result can be
  // shorter than the grid's own selection or empty.
  for (ui::Bookmark b : grid.SelBookmarks())
    if (rs->PositionOf(b) > 0) marks.push_back(b);
  return marks;
}

ui::TDBColumn& ClashIdColumn(ui::TDBGrid& grid) {
  // Looks for the bound field first, ignoring case, and falls back to the grid's lookup by name.
  for (int i = 0; i < grid.ColumnCount(); ++i)
    if (EqualsNoCase(grid.Columns(i).DataField(), "clash_id")) return grid.Columns(i);
  return grid.Columns("clash_id");
}

// The clash ids of the selected rows, each a whole number: the values go into SQL as they are.
std::vector<std::string> SelectedClashIds(ui::TDBGrid& grid, const std::vector<ui::Bookmark>& marks) {
  // One bad id stops the whole list, and this happens before a statement has been built from it.
  std::vector<std::string> ids = ClashIdColumn(grid).CellTexts(marks);
  for (std::string& id : ids) {
    id = std::string(TrimSpaces(id));
    if (!IsWholeNumberText(id)) throw OwnError(kSource, "Clash id '%0%' of a selected row is not a whole number", {id});
  }
  return ids;
}

// Runs `flush` with the where clause of each id list, the first call marked; with pumpInput waiting
// input is handled after every id.
void ForEachIdChunk(const std::vector<std::string>& ids, const std::function<void(const std::string&, bool)>& flush,
                    bool pumpInput) {
  // The first call is marked because callers create the target table with it and append with the
  // later ones. Without ids there is no call, so no table is created either. The input loop starts
  // after the last list has been flushed and runs once per id.
  const std::vector<std::string> lists = ReportIdLists(ids);
  for (size_t i = 0; i < lists.size(); ++i) flush("WHERE ([clash_id] IN (" + lists[i] + "))", i == 0);
  if (pumpInput)
    for (size_t i = 0; i < ids.size(); ++i) DoEventsIfInput();
}

std::string FilterWhereClause() {
  const std::string filter(TrimSpaces(GetGridFilter()));
  return filter.empty() ? std::string() : "WHERE(" + filter + ")";
}

// The export target of a template run: a fresh ".xls" name in the run's temporary folder.
std::string TemplateExportTarget() {
  std::string name = LCase(GetTempNameA());
  // Lower case comes first so that "TMP" is found as well. Every occurrence is replaced:
  // "tmp3f.tmp" becomes "xls3f.xls". The search goes on behind each replacement.
  for (size_t p = name.find("tmp"); p != std::string::npos; p = name.find("tmp", p + 3)) name.replace(p, 3, "xls");
  return gTempDir + name;
}

// Copies the template over the output file when it exists; a failed copy switches the template off.
void CopyTemplate(const std::string& templateFile, const std::string& outputFile, bool& useTemplate) {
  if (!useTemplate || !IsFileExists(templateFile)) return;
  if (!CopyFileA(templateFile, outputFile, false, false)) {
    // The caller's flag is cleared, so ExportTarget then returns the output file itself and the
    // merge is skipped.
    useTemplate = false;
    const FileOpError e = GetFileOpError();
    WriteStatus(e.ErrSource + ": " + e.ErrDescription);
  }
}

// The export target after the template copy, with its status lines.
std::string ExportTarget(const std::string& templateFile, const std::string& outputFile, bool useTemplate) {
  if (useTemplate) WriteStatus("Using template file: '" + templateFile + "'");
  WriteStatus("Exporting clashes ...");
  // With a template the output file already holds its copy, so the export needs a file of its own;
  // without one it goes straight to the output file.
  return useTemplate ? TemplateExportTarget() : outputFile;
}

// Puts the export below the template's content; a failed merge leaves the plain export.
void MergeTemplate(const std::string& exportTarget, const std::string& outputFile) {
  WriteStatus("Adding data from template file ...");
  try {
    CopyTemplateData(exportTarget, outputFile);
    WriteStatus("Data added from template file successfully");
  } catch (...) {
    const Error e = CurrentError();
    std::string where = e.Source().empty() || e.Source() == kAppTitle ? std::string() : e.Source() + ": ";
    WriteStatus("Adding data from template file failed: " + where + e.Description());
    // Overwrites the template copy with the export, so the user still gets the clashes, though
    // without the template's content.
    if (!CopyFileA(exportTarget, outputFile, false, false)) RaiseFileOpError();
  }
  // Reached after a successful merge and after the fallback copy; the export has served its
  // purpose in both cases.
  DeleteFileA(exportTarget, false);
}

// The state of one report, shared by WriteReport and the writers. The request, source and dialog
// are references to WriteReport's arguments, so a Run must not outlive that call.
struct Run {
  const ReportRequest& r;
  const ReportSource& src;
  ui::CommonDialog& dialog;
  std::string outputFile;
  std::string reportTable;
  ado::RecordsetPtr rs;
  bool viewerPrepared = false;
  // Stays 1 for the writers that make a single file; WritePdf replaces it. WriteReport uses it to
  // choose between opening the file and opening its folder.
  int16_t filesWritten = 1;
};

void WriteGridExport(Run& run) {
  const ReportRequest& r = run.r;
  // Word and HTML exports ignore a checked template box.
  bool useTemplate = r.type == ReportType::Excel && r.templateChecked;
  CopyTemplate(r.templateFile, run.outputFile, useTemplate);
  const std::string target = ExportTarget(r.templateFile, run.outputFile, useTemplate);
  const ui::GridExportFormat format = r.type == ReportType::Excel  ? ui::GridExportFormat::Excel
                                      : r.type == ReportType::Word ? ui::GridExportFormat::Word
                                                                   : ui::GridExportFormat::HTML;
  run.src.grid->ExportToFile(target, false, r.onlySelected ? 1 : 0, format);
  if (useTemplate) MergeTemplate(target, run.outputFile);
}

// Takes the same template route as the grid export. The selection plays no part here: the report
// covers the grid filter's clashes.
void WriteClashesPerArea(Run& run) {
  const ReportRequest& r = run.r;
  bool useTemplate = r.templateChecked;
  CopyTemplate(r.templateFile, run.outputFile, useTemplate);
  const std::string target = ExportTarget(r.templateFile, run.outputFile, useTemplate);
  CreateClashesPerAreaReport(target);
  if (useTemplate) MergeTemplate(target, run.outputFile);
}

// Stamps the review date on the reported clashes, copies them into a temporary table and lets the
// PDF writer walk through that copy. The update has to precede the copy, or the report would show
// the previous review dates.
void WritePdf(Run& run, int16_t clashesPerFile) {
  const ReportRequest& r = run.r;
  std::string where = r.onlySelected ? std::string() : FilterWhereClause();
  if (!GetReportViewer().IsViewerActive()) {
    bool cancelled = false;
    run.src.PrepareShowClash(false, cancelled);
    // Raised under the dialog's cancel number, so WriteReport ends with a status line and no error
    // message.
    if (cancelled) throw Error(ui::kErrCancel, kSource, "Canceled from user");
    // Only a viewer this report starts is closed at its end: a preparation that failed (a viewer
    // window of the user's is open, say) started none.
    run.viewerPrepared = true;
  }
  // The name is stored in the Run before the table exists, so that WriteReport drops the table
  // even if filling it fails halfway.
  run.reportTable = GetTempBaseName();
  try {
    MDBDropTable(run.reportTable, "", WorkingMDBConn());
  } catch (...) {}
  const std::string table = GetClashTableName();
  const std::string reviewed = "UPDATE [" + table + "] SET [recent_review_date] = " + Date2SqlLiteral(ReportNow());
  if (r.onlySelected) {
    const std::vector<std::string> ids = SelectedClashIds(*run.src.grid, SelectedRows(*run.src.grid));
    ForEachIdChunk(
        ids,
        [&](const std::string& chunk, bool first) {
          Execute(reviewed + " " + chunk + ";");
          // SELECT INTO creates the table and can therefore serve the first list only; further
          // lists are appended.
          Execute(first ? "SELECT * INTO [" + run.reportTable + "] FROM [" + table + "] " + chunk + ";"
                        : "INSERT INTO [" + run.reportTable + "] SELECT * FROM [" + table + "] " + chunk + ";");
        },
        false);
  } else {
    const std::string tail = where.empty() ? std::string() : " " + where;
    Execute(reviewed + tail + ";");
    Execute("SELECT * INTO [" + run.reportTable + "] FROM [" + table + "]" + tail + ";");
  }
  SetClashDataModified(true);
  run.rs = std::make_shared<ado::Recordset>();
  run.rs->SetCursorLocation(ado::adUseClient);
  // Sorting here also restores the id order across several lists. CreatePDFReport reads the record
  // count and goes through the rows more than once, which the static client-side cursor allows.
  run.rs->Open("SELECT * FROM [" + run.reportTable + "] ORDER BY [clash_id];", WorkingMDBConn(), ado::adOpenStatic,
               ado::adLockOptimistic, ado::adCmdText);
  // CreatePDFReport closes the recordset and clears the reference in the Run.
  run.filesWritten = gPdfReportWriter ? gPdfReportWriter(run.outputFile, r.title, run.rs, clashesPerFile)
                                      : CreatePDFReport(run.outputFile, r.title, run.rs, clashesPerFile);
  // The callback is optional, and it is skipped when the writer throws.
  if (run.src.RefreshClashes) run.src.RefreshClashes();
}

void WriteAccess(Run& run) {
  const ReportRequest& r = run.r;
  std::vector<std::string> ids;
  // The ids are read before the old file is deleted, so a bad id leaves an existing database
  // untouched.
  if (r.onlySelected) ids = SelectedClashIds(*run.src.grid, SelectedRows(*run.src.grid));
  if (!DeleteFileA(run.outputFile, false)) RaiseFileOpError();
  if (!CreateMDB(run.outputFile, 0, "", false))
    throw OwnError(kSource, "Access database '%0%' cannot be created", {run.outputFile});
  const std::string table = GetClashTableName();
  // The IN clause makes the working connection write into the other database file. For project
  // "P100" the target reads "[P100_clashes] IN" followed by the quoted path.
  const std::string target = "[" + GetCurrentProjectNo() + "_clashes] IN " + SQLString(run.outputFile);
  if (r.onlySelected) {
    ForEachIdChunk(
        ids,
        [&](const std::string& chunk, bool first) {
          Execute(first
                      ? "SELECT * INTO " + target + " FROM [" + table + "] " + chunk + " ORDER BY [clash_id];"
                      : "INSERT INTO " + target + " SELECT * FROM [" + table + "] " + chunk + " ORDER BY [clash_id];");
        },
        true);
  } else {
    const std::string where = FilterWhereClause();
    Execute("SELECT * INTO " + target + " FROM [" + table + "]" + (where.empty() ? "" : " " + where) +
            " ORDER BY [clash_id];");
  }
}

}  // namespace

// Joins the ids with ", " into lists of limited length, because a single IN list could make the
// statement too long. No ids give no lists.
std::vector<std::string> ReportIdLists(const std::vector<std::string>& ids) {
  std::vector<std::string> lists;
  std::string list;
  for (size_t i = 0; i < ids.size(); ++i) {
    if (!list.empty()) list += ", ";
    list += ids[i];
    // The length is tested after appending, so a list can exceed the limit by up to its last id
    // and separator. Short input such as 4, 7, 9 is closed by the second condition as the one list
    // "4, 7, 9".
    if (list.size() > kReportIdListFlush || (!IsBlank(list) && i + 1 == ids.size())) {
      lists.push_back(std::move(list));
      // A moved-from string has no defined content; clearing it makes the next list start empty.
      list.clear();
    }
  }
  return lists;
}

// Passing an empty function brings CreatePDFReport back.
void SetPdfReportWriter(PdfReportWriter writer) { gPdfReportWriter = std::move(writer); }

// The project number is part of the section name, so each project remembers its own report
// settings.
std::string ReportSection() { return "Report" + GetCurrentProjectNo(); }

// StoredReportType reads these words back without regard to case. None gives an empty text, which
// is read back as PDF.
std::string ReportFormatWord(ReportType type) {
  switch (type) {
    case ReportType::Excel: return "Excel";
    case ReportType::Word: return "Word";
    case ReportType::HTML: return "HTML";
    case ReportType::PDF: return "PDF";
    case ReportType::Access: return "Access";
    case ReportType::ClashPerArea: return "ClashPerArea";
    case ReportType::None: break;
  }
  return {};
}

ReportType StoredReportType(const std::string& stored) {
  const std::string t = LCase(TrimSpaces(stored));
  if (t == "excel") return ReportType::Excel;
  if (t == "word") return ReportType::Word;
  if (t == "html") return ReportType::HTML;
  if (t == "clashperarea") return ReportType::ClashPerArea;
  if (t == "access") return ReportType::Access;
  // An empty or unknown setting also ends here, so PDF is the default.
  return ReportType::PDF;
}

bool StoredReportAll(const std::string& stored) { return LCase(TrimSpaces(stored)) == "all"; }

// Compares the text as it is: "1" with a space around it counts as off.
bool StoredTemplateFlag(const std::string& stored) { return stored == "1"; }

// The lenient counterpart of CheckClashesPerFile: "50" is kept, while "0", "2000" or "abc"
// silently become "1000".
std::string StoredClashesPerFile(const std::string& stored) {
  if (!IsPlainNumberText(stored)) return "1000";
  const double v = Val(stored);
  if (v < 1 || v > 1000 || v != static_cast<double>(static_cast<int64_t>(v))) return "1000";
  return stored;
}

// Prefers the stored path and then the template in the program folder; an empty result means that
// neither exists.
std::string TemplateFileForCheckedBox(const std::string& storedPath) {
  const std::string path(TrimSpaces(storedPath));
  if (!path.empty() && IsFileExists(path)) return path;
  const std::string fallback = AddBackslash(GetProgramFolder()) + "Seed\\Template.xls";
  return IsFileExists(fallback) ? fallback : std::string();
}

int16_t CheckClashesPerFile(const std::string& text) {
  if (!IsPlainNumberText(text)) throw OwnError(kSource, "Max clashes per file: '%0%' is not correct", {text});
  const double v = Val(text);
  // The range is tested first, so the cast to a whole number sees values from 1 to 1000 only; the
  // comparison then refuses fractions. The same bounds make the narrowing to 16 bits below
  // lossless.
  if (v < 1 || v > 1000 || v != static_cast<double>(static_cast<int64_t>(v)))
    throw OwnError(kSource, "Max clashes per file: '%0%' is not correct. Please enter the value between 1 and 1000.",
                   {text});
  return static_cast<int16_t>(v);
}

void SetReportClock(std::function<double()> clock) { gReportClock = std::move(clock); }
// Both the default file name and the review date take their time from here, so a replaced clock
// governs both.
double ReportNow() { return gReportClock ? gReportClock() : Now(); }

std::string DefaultReportFileName(const std::string& project, bool onlySelected, const std::string& singleClashId,
                                  ReportType type, const std::string& user, double now) {
  std::string name = project + "_";
  const std::string id(TrimSpaces(singleClashId));
  // Project "P100", selected clash "42" and user "kim" give "P100_clash_42_kim_" and then the
  // time. The id is left out of the per-area report, which does not depend on the selection.
  if (onlySelected && !id.empty() && type != ReportType::ClashPerArea) name += "clash_" + id + "_";
  return name + user + "_" + FormatDate(now, "yyyy-mm-dd_hhnnss");
}

std::string ReportSaveFilter(ReportType type) {
  switch (type) {
    case ReportType::Excel:
    case ReportType::ClashPerArea: return "Excel workbook (*.xls)|*.xls";
    case ReportType::Word: return "Word document (*.doc)|*.doc";
    case ReportType::HTML: return "HTML file (*.htm)|*.htm";
    case ReportType::PDF: return "Adobe Acrobat (*.pdf)|*.pdf";
    case ReportType::Access: return "Access Database (*.mdb)|*.mdb";
    case ReportType::None: break;
  }
  return {};
}

// CreatePDFReport passes checkFolder for the first of its files only, since they all lie in one
// folder.
void CheckOutputFile(const std::string& path, bool checkFolder) {
  if (IsFileReadOnly(path))
    throw OwnError(kSource, "Output file: '%0%' is read-only. Please choose another file", {path});
  if (!checkFolder || IsFolderWritable(GetFileFolder(path))) return;
  // The reason is fetched right after the folder test, before another file operation can replace
  // it.
  std::string why = GetFileOpError().ErrDescription;
  FormatMessageText(why, false, false);
  throw OwnError(kSource, "Output file: '%0%' cannot be written: %1%", {path, why});
}

// Tries the folder of the last report, the project folder and the user's profile in this order; an
// empty text leaves the choice to the dialog. An unreadable setting just moves on to the next
// candidate.
std::string ReportStartFolder() {
  try {
    const std::string last(TrimSpaces(GetIniValue(GetUserIniFile(), ReportSection(), kReportFolderKey, "")));
    if (!last.empty() && IsFileExists(last, kExistsFolder)) return AddBackslash(last);
  } catch (...) {}
  if (const std::string project = ProjectFolder(); !project.empty()) return AddBackslash(project);
  const char* profile = std::getenv("USERPROFILE");
  return profile && *profile && IsFileExists(profile, kExistsFolder) ? AddBackslash(profile) : std::string();
}

bool IsOutputFileFree(const std::string& path) {
  try {
    if (!IsFileExists(path)) return true;
    // In use while another writer holds its lock or when it cannot be opened for reading.
    return !IsFileAlreadyInUse(path);
  } catch (...) {
    // A failed test counts as in use, so in doubt the file is not overwritten.
    return false;
  }
}

// The callbacks hold a reference to the window and the grid is a plain pointer into it, so the
// window must outlive the returned source.
ReportSource MainWindowReportSource(frmQuellmgr& window) {
  ReportSource s;
  s.grid = &window.TDBGrid;
  s.PrepareShowClash = [&window](bool showToolbar, bool& cancelled) {
    // A handler set on the window takes precedence over its own method.
    if (window.prepareShowClash) window.prepareShowClash(showToolbar, cancelled);
    else window.PrepareShowClash(showToolbar, cancelled);
  };
  s.RefreshClashes = [&window] { window.RefreshClashes(); };
  return s;
}

// Returns 0 on success and otherwise the number of the error, the cancel number included. Failures
// of the checks, the dialog and the writers end in the catch block, so the cleanup after it runs
// for them too.
int32_t WriteReport(const ReportRequest& r, const ReportSource& src, ui::CommonDialog& dialog) {
  Run run{r, src, dialog, {}, {}, {}, false, 1};
  Error failure(0, {}, {});
  try {
    if (r.type == ReportType::None) throw OwnError(kSource, "Please select first report type");
    WriteStatus(std::string("Creating report with ") + (r.onlySelected ? "selected" : "all") + " clashes (" +
                r.typeCaption + ") ...");
    if (!src.grid) throw OwnError(kSource, "No clashes to report found");
    const std::vector<ui::Bookmark> selected = SelectedRows(*src.grid);
    if (r.onlySelected && selected.empty()) throw OwnError(kSource, "No clashes to report found");
    if (r.type == ReportType::Excel) {
      int64_t count = 0;
      // Counts the selected rows or the records of the open clash recordset. Without an open
      // recordset the count stays 0 and the limit does not apply. Testing here spares the user the
      // dialog for a report that cannot be written.
      if (r.onlySelected) count = static_cast<int64_t>(selected.size());
      else if (ClashRecordset() && ClashRecordset()->State() == ado::adStateOpen)
        count = ClashRecordset()->RecordCount();
      if (count > kMaxExcelReportClashes)
        throw OwnError(kSource,
                       "Maximal 65534 clashes can be saved to Excel report. You can use Access report to save these "
                       "clashes");
    }
    // Makes a cancelled dialog raise an error, which leaves the try block the same way as a
    // failure.
    dialog.CancelError = true;
    dialog.Filter = ReportSaveFilter(r.type);
    std::string singleId;
    if (selected.size() == 1) {
      try {
        // The id just improves the proposed file name, so an unreadable cell is ignored.
        singleId = ClashIdColumn(*src.grid).CellText(selected.front());
      } catch (...) {}
    }
    int16_t clashesPerFile = 0;
    if (r.type == ReportType::PDF) {
      // An invalid number stops the report before it is stored and before the dialog opens.
      clashesPerFile = CheckClashesPerFile(r.clashesPerFile);
      try {
        WriteIniValue(GetUserIniFile(), ReportSection(), "ClashesPerFile", r.clashesPerFile);
      } catch (...) {}  // a choice not remembered does not stop the report
    }
    dialog.FileName = DefaultReportFileName(GetCurrentProjectNo(), r.onlySelected, singleId, r.type,
                                            GetCurrentUserName(), ReportNow());
    dialog.Flags = ui::kOfnExplorer | ui::kOfnPathMustExist | ui::kOfnOverwritePrompt;
    dialog.InitDir = ReportStartFolder();
    dialog.ShowSave();
    run.outputFile = dialog.FileName;
    if (!IsOutputFileFree(run.outputFile))
      throw OwnError(kSource, "Output file: '%0%' is in use. Please close it first", {run.outputFile});
    CheckOutputFile(run.outputFile);
    try {
      WriteIniValue(GetUserIniFile(), ReportSection(), kReportFolderKey, GetFileFolder(run.outputFile));
    } catch (...) {}  // a folder not remembered does not stop the report
    Pump();

    switch (r.type) {
      case ReportType::Excel:
      case ReportType::Word:
      case ReportType::HTML: WriteGridExport(run); break;
      case ReportType::PDF: WritePdf(run, clashesPerFile); break;
      case ReportType::Access: WriteAccess(run); break;
      case ReportType::ClashPerArea: WriteClashesPerArea(run); break;
      case ReportType::None: break;
    }
    int32_t result = 0;
    // An opener that fails only after the shell stopped waiting for it is told as it happens.
    ShellExec("Open", run.filesWritten > 1 ? GetFileFolder(run.outputFile) : run.outputFile, "", "", result,
              [](const Error& e) { ShowMessage(e, 48); });
  } catch (...) {
    failure = CurrentError();
  }

  // Number 0 is the initial value and means that nothing was thrown.
  if (failure.Number() == ui::kErrCancel) WriteStatus("Canceled from user");
  else if (failure.Number() != 0) ShowMessage(failure, 48);
  else WriteStatus("Report created successfully");
  // The dialog belongs to the caller, so its settings are put back after failures as well.
  dialog.Flags = 0;
  dialog.CancelError = false;
  // The recordset reads from the temporary table and has to be released before the table can be
  // dropped.
  ResetRecordset(run.rs, false);
  // The name is empty unless WritePdf got as far as choosing one. An error here is swallowed so
  // that it does not hide the report's own result.
  if (!run.reportTable.empty()) {
    try {
      MDBDropTable(run.reportTable, "", WorkingMDBConn());
    } catch (...) {}
  }
  if (r.type == ReportType::PDF && run.viewerPrepared) {
    try {
      GetReportViewer().CloseViewer();
    } catch (...) {}
  }
  return failure.Number();
}

}  // namespace qm
