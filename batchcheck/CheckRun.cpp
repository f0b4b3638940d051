/*
 * Runs a complete check from the check window: it tests the conditions, creates the report, runs
 * the chosen jobs, closes the report and announces the result. Everything that may refuse the run,
 * such as the TEMP path, the areas and the locks, comes before the report is created. An error
 * anywhere in the run is caught once in RunCheck, which then shows it and goes through the same
 * clean-up as a successful run. In an unattended run the messages go to the log and standard
 * error, and the window unloads itself at the end.
 */
#include "batchcheck/CheckRun.h"

#include <optional>

#include "batchcheck/CheckReport.h"
#include "batchcheck/CheckWindow.h"
#include "batchcheck/EnvBuilder.h"
#include "batchcheck/IntChecker.h"
#include "batchcheck/frmCheck.h"
#include "clashstore/WorkingDB.h"
#include "core/AppState.h"
#include "core/FileOperationModule.h"
#include "core/Globals.h"
#include "core/INIFileModule.h"
#include "core/LOGModule.h"
#include "core/ProcessModule.h"
#include "core/TimeModule.h"
#include "database/DB_BASE.h"
#include "localisation/ControlLocking.h"
#include "localisation/MessageModule.h"
#include "pds/PDSModelModule.h"
#include "pds/PDSProjectModule.h"
#include "pds/modeltree/modTreeView.h"
#include "pds/modeltree/modTreeViewKeys.h"
#include "platform/process/ProgramStart.h"
#include "platform/runtime/Date.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Number.h"
#include "platform/runtime/Text.h"
#include "privileges/PrivilegeMgrModule.h"

namespace qm {

namespace {

constexpr const char* kSource = "RunCheck";
// Sums of message box flags: 4 offers Yes and No, 16 is the stop icon, 32 the question icon, and
// 256 makes the second button, No, the default. An answer of 6 is Yes.
constexpr int32_t kYesNoQuestionDefaultNo = 4 + 32 + 256, kYesNoStopDefaultNo = 4 + 16 + 256, kYesNoQuestion = 4 + 32,
                  kExclamation = 48, kAnswerYes = 6;
constexpr int32_t kUnlockPermission = 10;
constexpr size_t kAreaTempLimit = 8, kProjectTempLimit = 11;

constexpr std::string_view kMsgNothingToDo = "Nothing to do";
constexpr std::string_view kMsgContinue = "Do you wish to continue?";
constexpr std::string_view kMsgTempTooLong = "The length of TEMP directory '%0%' is too long. (Max %1% character)";
constexpr std::string_view kMsgAreaNotFound = "Area '%0%' ('%1%') not found in project schema";
constexpr std::string_view kMsgAreaNoInterference = "Interference mode for area '%0%' ('%1%') not enabled";
constexpr std::string_view kMsgAreaLockedAsk =
    "Area (area_name '%0%') marker file is locked by '%1%' since %2%.%3%Do you wish to continue?";
constexpr std::string_view kMsgAreaLocked = "Area (area_name '%0%') marker file is locked by '%1%' since %2%";
constexpr std::string_view kMsgProjectLockedAsk =
    "Project marker file is locked by '%0%' since %1%.%2%Overwriting lock may cause data loss. Do you wish to "
    "continue?";
constexpr std::string_view kMsgProjectLocked = "Project marker file is locked by '%0%' since %1%";
constexpr std::string_view kMsgComplete = "Processing complete (elapsed time: %0%)";
constexpr std::string_view kMsgCompleteAsk = "Processing complete (elapsed time: %0%)%1%Show excel report?";
constexpr std::string_view kMsgCompleteAskNotOk =
    "Processing complete (elapsed time: %0%)%1%%2% of %3% jobs ended \"Not OK\": see their rows in the report and the "
    "run log '%4%'%1%Show excel report?";
constexpr std::string_view kMsgJobsNotOk =
    "%0% of %1% jobs ended \"Not OK\": see their rows in the report and the run log '%2%'";

void CheckTempLength(size_t limit) {
  // The length is taken with the closing backslash, so that character uses up one of the 8 or 11
  // allowed.
  if (PathLength(TrimSpaces(AddBackslash(gSysTempDir))) > limit)
    throw OwnError(kSource, kMsgTempTooLong, {gSysTempDir, std::to_string(limit)});
}

// Lock details may be missing in the database; the messages then say UNKNOWN instead of leaving a
// gap.
std::string TextOrUnknown(const ado::Variant& v) { return v.IsNull() || v.IsEmpty() ? "UNKNOWN" : v.ToText(); }

// The checks of every checked area: in the schema, in interference mode, and not locked unless the
// user may clear the lock and agrees. False when the user answered No.
bool CheckAreas(frmCheck& frm, ado::RecordsetPtr& rows) {
  const std::string project = GetCurrentProjectNo();
  // All areas are read at once and then searched in memory for each checked node. The recordset
  // belongs to the caller, which releases it even when a check below throws.
  rows = PDSDBRead(GetProjectSchemaName(project),
                   "SELECT area_index_no, interference_mode, area_lock_owner, area_lock_status, area_lock_date FROM "
                   "pdtable_112;");
  ui::TreeNodes& nodes = frm.tvwTreeView.Nodes();
  for (int i = 1; i <= nodes.Count(); ++i) {
    ui::Node* node = nodes.Item(i);
    if (!IsAreaNode(node) || !node->Checked()) continue;
    int32_t d = -1, a = -1;
    std::string areaName, description;
    GetAreaNodeData(node, d, a, areaName, description);
    const std::string discipline = DisciplineText(node, d);
    bool found = false;
    if (rows && rows->RecordCount() != 0) {
      // Find searches forward from the current record, so each search has to start again at the
      // first one. The tree's order need not match the table's, and a search without a hit ends at
      // Eof.
      rows->MoveFirst();
      rows->Find("area_index_no = " + std::to_string(a));
      found = !rows->Eof();
    }
    if (!found) throw OwnError(kSource, kMsgAreaNotFound, {areaName, discipline});
    if (GetDBvalue(rows->Fields("interference_mode")).ToText() != "1")
      throw OwnError(kSource, kMsgAreaNoInterference, {areaName, discipline});
    const ado::Variant status = rows->Fields("area_lock_status").Value();
    // Only a status of 1 is a lock; a null, empty or non-numeric status counts as unlocked.
    if (status.IsNull() || status.IsEmpty() || !status.IsNumeric() || status.ToDouble() != 1) continue;
    const std::string owner = TextOrUnknown(rows->Fields("area_lock_owner").Value());
    const ado::Variant stamp = rows->Fields("area_lock_date").Value();
    const std::string date = stamp.IsNull() || stamp.IsEmpty()
                                 ? "UNKNOWN"
                                 : GeneralDate(TimeStamp2Date(static_cast<int32_t>(stamp.ToLong())));
    // The permission is tested before the question is asked: a user who may not clear locks gets
    // an error, not a choice. Where the box answers itself it takes its default, No, so an
    // unattended run does not override a lock.
    if (!IsPermissionGranted(kUnlockPermission)) throw OwnError(kSource, kMsgAreaLocked, {areaName, owner, date});
    if (ShowMessage(MessageTemplate(kMsgAreaLockedAsk, {areaName, owner, date, "\r\n"}), kYesNoStopDefaultNo) !=
        kAnswerYes)
      return false;
    // Each lock is cleared as soon as the user agrees, so a No for a later area ends the run but
    // does not restore the earlier locks.
    AreaUnlockA(project, a);
  }
  return true;
}

// The project lock: false when the user answered No.
bool CheckProjectLock() {
  const std::string project = GetCurrentProjectNo();
  std::string owner, date;
  // When the project is locked, this call also supplies the owner and the date for the messages
  // below.
  if (!IsProjectLocked(project, owner, date)) return true;
  if (!IsPermissionGranted(kUnlockPermission)) throw OwnError(kSource, kMsgProjectLocked, {owner, date});
  if (ShowMessage(MessageTemplate(kMsgProjectLockedAsk, {owner, date, "\r\n"}), kYesNoStopDefaultNo) != kAnswerYes)
    return false;
  ProjectUnlockA(project);
  return true;
}

int32_t ReadJobSetting(const std::string& optionsFile, const std::string& key, int32_t defaultValue) {
  const int32_t value = ParseCheckJobSetting(GetIniValue(optionsFile, "Check", key, "", true), defaultValue);
  // The value written to the status is the one in effect, so a setting replaced by its default can
  // be seen there.
  WriteStatus(key + ": " + std::to_string(value));
  return value;
}

// An unattended run shows its errors where it shows its progress: in the log and on standard error.
void ShowRunError(const Error& e) {
  ShowMessage(e, kExclamation);
  if (BatchMode) {
    std::string text = e.Description();
    WriteConsoleError(FormatMessageText(text, false, true));
  }
}

}  // namespace

// Accepts whole numbers from 0 to 999 and gives the default for everything else: "20" gives 20,
// while an empty text, "1.5", "1,000", "-1" and "1000" all give the default. It never raises, so a
// damaged options file cannot stop a run.
int32_t ParseCheckJobSetting(const std::string& text, int32_t defaultValue) {
  const std::string t(TrimSpaces(text));
  if (t.empty() || t.find_first_of(".,") != std::string::npos || !IsNumeric(t)) return defaultValue;
  double value = 0;
  try {
    value = std::stod(t);
  } catch (...) {
    return defaultValue;
  }
  // Written as a negated range so that a value that is not a number, for which every comparison is
  // false, also ends in the default.
  if (!(value >= 0 && value <= 999)) return defaultValue;
  return static_cast<int32_t>(value);
}

// Both times are counted in days, so their difference is a fraction of a day: 0.0625 is one and a
// half hours and gives 01:30:00.
std::string FormatElapsed(double start, double end) { return FormatDate(end - start, "hh:mm:ss"); }

void RunCheck(frmCheck& frm) {
  // These stand outside the try block because the clean-up after it needs them, however far the
  // run got.
  std::optional<Error> failure;
  std::string lockState;
  ado::RecordsetPtr areaRows;
  double start = 0;
  try {
    lockState = LockFormControls();
    const bool envBuilder = frm.chkEnvBuilder.Value() == 1, intChecker = frm.chkIntChecker.Value() == 1;
    if (frm.chkEnvBuilder.Value() == 0 && frm.chkIntChecker.Value() == 0) throw OwnError(kSource, kMsgNothingToDo);
    // An unattended run skips the question, since its default answer is No and would end every
    // such run here.
    bool go = BatchMode || ShowMessage(std::string(kMsgContinue), kYesNoQuestionDefaultNo) == kAnswerYes;
    if (go) {
      start = Now();
      const std::string optionsFile = GetUserIniFile();
      const std::string project = GetCurrentProjectNo();
      // The tree is expanded before CheckAreas and the jobs use its nodes: down to the models when
      // the envelope builder runs, otherwise only to the areas.
      NodeExpandAllSelected(optionsFile, frm.tvwTreeView, envBuilder ? "model" : "area", 0, "Check" + project, false);
      if (intChecker && frm.optArea.Value()) {
        CheckTempLength(kAreaTempLimit);
        go = CheckAreas(frm, areaRows);
      } else if (intChecker) {
        CheckTempLength(kProjectTempLimit);
        go = CheckProjectLock();
      }
    }
    if (go) {
      // Reached only when no check has refused the run, so a No to a lock question leaves no empty
      // workbook behind.
      const std::string report = GetCheckReportFileName();
      ReportCreateNew(report, intChecker);
      const std::string optionsFile = GetUserIniFile();
      const int32_t maxJobs = ReadJobSetting(optionsFile, "MaxJobsCount", 0);
      const int32_t jobTimeOut = ReadJobSetting(optionsFile, "JobTimeOut", 20);
      // The jobs wait for no lock longer than they may go without progress.
      const process::ScopedEnvironmentValue jobsTimeOut(process::kJobTimeOutVariable, std::to_string(jobTimeOut));
      JobCounts jobs;
      if (envBuilder) jobs = EnvBuilder(frm, maxJobs, jobTimeOut, frm.chkForceEnvBuilder.Value() == 1);
      // A failed Interference Checker job (its row "Not OK") makes an unattended run end with 1.
      JobCounts checks;
      if (intChecker) {
        // The areas whose envelope jobs failed are handed on to the area check; the project check
        // does not receive them.
        if (frm.optArea.Value()) checks = IntChecker4Area(frm, maxJobs, jobTimeOut, jobs.notOkAreas);
        else checks = IntChecker4Project(frm, jobTimeOut);
      }
      // The totals for the closing messages are added up only here, and checks stays as it was,
      // because the exit code below depends on it alone.
      jobs += checks;
      // The workbook is closed before the user is asked to open it. The envelope sheet is put in
      // front if that part ran, otherwise sheet 2. A failed save is thrown on, so the run is not
      // announced as complete.
      if (std::optional<Error> unsaved = ReportClose(true, envBuilder)) throw *unsaved;
      const std::string elapsed = FormatElapsed(start, Now());
      // Failed jobs are said at the end too, where a run that looks complete would hide them.
      const std::string notOk = std::to_string(jobs.notOk), all = std::to_string(jobs.jobs);
      if (BatchMode) {
        WriteStatus(MessageTemplate(kMsgComplete, {elapsed}));
        if (jobs.notOk > 0) WriteStatus(MessageTemplate(kMsgJobsNotOk, {notOk, all, GetLOGFilePath()}));
        // Failed envelope jobs are reported above but do not keep the run from being marked
        // complete; a failed interference job does.
        if (checks.notOk == 0) MarkUnattendedRunComplete();
      } else if (ShowMessage(jobs.notOk == 0 ? MessageTemplate(kMsgCompleteAsk, {elapsed, "\r\n"})
                                             : MessageTemplate(kMsgCompleteAskNotOk,
                                                               {elapsed, "\r\n", notOk, all, GetLOGFilePath()}),
                             kYesNoQuestion) == kAnswerYes) {
        int32_t result = 0;
        ShellExec("Open", report, "", "", result);
      }
    }
  } catch (...) {
    // The error is only recorded here and shown after the block, so success and failure share one
    // way out.
    failure = CurrentError();
  }
  if (failure) ShowRunError(*failure);
  // After a normal run the report is already closed and this does nothing. After an error it saves
  // the rows written so far; sheet 1 is chosen because every report has it.
  if (std::optional<Error> unsaved = ReportClose(true, true)) ShowRunError(*unsaved);
  ResetRecordset(areaRows, false);
  // Gives the controls back after a failure too, using the state LockFormControls returned at the
  // start.
  UnlockFormControls(lockState, {}, nullptr, false);
  // Nobody is there to close the window of an unattended run, and a form that stayed loaded would
  // keep the event loop of main running.
  if (BatchMode) frm.Unload();
}

}  // namespace qm
