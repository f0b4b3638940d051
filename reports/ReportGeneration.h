#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/ado/Recordset.h"
#include "platform/ui/CommonDialog.h"
#include "platform/ui/TDBGrid.h"

// The report dialog's work without a window: how its stored choices are read back, its checks, the
// proposed file name, and the writing of the six report types from the main window's grid and the
// working database.
namespace qm {

class frmQuellmgr;

enum class ReportType { None, Excel, Word, HTML, PDF, Access, ClashPerArea };

// --- stored choices (section ReportSection() of the per-user options file) ---
std::string ReportSection();  // "Report" + the current project number
// The word written as "ReportFormat" for a type.
std::string ReportFormatWord(ReportType type);
// "ReportFormat" as read back: trimmed, any case; a text of no other type is PDF.
ReportType StoredReportType(const std::string& stored);
// "ReportClashes" as read back: only "all" (trimmed, any case) reports all clashes.
bool StoredReportAll(const std::string& stored);
// "UseTemplate" as read back: exactly "1".
bool StoredTemplateFlag(const std::string& stored);
// "ClashesPerFile" as read back: the text when it is a whole number from 1 to 1000, else "1000".
std::string StoredClashesPerFile(const std::string& stored);
// The template path a checked template box shows: the stored path (trimmed) when that file exists,
// else the program's "Seed\Template.xls" when it exists, else "".
std::string TemplateFileForCheckedBox(const std::string& storedPath);

// --- checks and names ---
// Raises the message for a clashes-per-file text that is not a whole number from 1 to 1000.
int16_t CheckClashesPerFile(const std::string& text);
// The clock of the proposed name and the review dates (local date value); tests set their own.
void SetReportClock(std::function<double()> clock);
double ReportNow();
// Project "_" ["clash_" id "_"] user "_" yyyy-mm-dd_hhnnss; the id only for selected clashes of
// another type than clashes per area.
std::string DefaultReportFileName(const std::string& project, bool onlySelected, const std::string& singleClashId,
                                  ReportType type, const std::string& user, double now);
// The save dialog's filter of a type.
std::string ReportSaveFilter(ReportType type);
// Refuses, with the report's message naming the file, an output file that cannot be replaced: a
// read-only file or (with checkFolder) one whose folder cannot be written, with the reason.
void CheckOutputFile(const std::string& path, bool checkFolder = true);
// Where the save dialog starts: the folder of the last report of the project (when it still
// exists), else the folder of the project's saved definition file, else the user's profile folder;
// never the temporary folder.
std::string ReportStartFolder();
inline constexpr const char* kReportFolderKey = "ReportFolder";
// A missing file is free; an existing one is free when no writer holds it and it can be opened
// for reading. Never raises.
bool IsOutputFileFree(const std::string& path);

// --- writing ---
// What the report reads of the main window.
struct ReportSource {
  ui::TDBGrid* grid = nullptr;
  std::function<void(bool showToolbar, bool& cancelled)> PrepareShowClash;
  std::function<void()> RefreshClashes;
};
ReportSource MainWindowReportSource(frmQuellmgr& window);

// The dialog's choices for one run.
struct ReportRequest {
  ReportType type = ReportType::None;
  bool onlySelected = false;
  bool templateChecked = false;
  std::string templateFile;
  std::string clashesPerFile = "1000";
  std::string typeCaption;  // the chosen type option's text
  std::string title;        // the dialog's title
};

// Writes the report: checks, the save dialog (through `dialog`), the chosen type, opening the result,
// and the finishing steps (status or message, the dialog reset, the report table dropped, the viewer
// this run prepared closed). Returns 0 after success, else the number of the error that ended it
// (32755 for a cancel).
int32_t WriteReport(const ReportRequest& request, const ReportSource& source, ui::CommonDialog& dialog);

// The id lists of selected clashes as the reports copy them: ids joined by ", ", a list ending
// when it passes kReportIdListFlush characters or at the last id.
std::vector<std::string> ReportIdLists(const std::vector<std::string>& ids);

// The PDF report writer the PDF type calls (CreatePDFReport); tests put another in its place, an
// empty one restores it.
using PdfReportWriter = std::function<int16_t(const std::string& outputFile, const std::string& title,
                                              ado::RecordsetPtr& clashes, int16_t clashesPerFile)>;
void SetPdfReportWriter(PdfReportWriter writer);

// The per-flush length of the id list of selected clashes.
inline constexpr size_t kReportIdListFlush = 60000;
// The most clashes an Excel report holds.
inline constexpr int64_t kMaxExcelReportClashes = 65534;

}  // namespace qm
