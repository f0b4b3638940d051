/*
 * Runs the interference check through batch jobs on the queue, either one job per checked area or
 * a single job for the whole project. For areas, IntChecker4Area writes a control file, builds the
 * request, starts the job in a folder of its own and hands full batches to Wait4IntChecker, which
 * polls them, judges their logs and reports. IntChecker4Project does the same steps for one job
 * and waits for it directly. Both judge a log through JudgeJobLog, so the marker texts below
 * decide between "OK", "Warning" and "Not OK". The batch vector is shared by submitting, waiting
 * and clean-up, and its last element is either free or the latest job.
 */
#include "batchcheck/IntChecker.h"

#include <chrono>
#include <cmath>
#include <limits>
#include <random>

#include "batchcheck/CheckReport.h"
#include "batchcheck/ControlFiles.h"
#include "batchcheck/frmCheck.h"
#include "clashstore/WorkingDB.h"
#include "core/AppState.h"
#include "core/FileOperationModule.h"
#include "core/FileOperations.h"
#include "core/Folders.h"
#include "core/Globals.h"
#include "core/LOGModule.h"
#include "core/ProcessModule.h"
#include "database/DB_BASE.h"
#include "localisation/MessageModule.h"
#include "pds/PDSProjectModule.h"
#include "pds/modeltree/modTreeView.h"
#include "pds/modeltree/modTreeViewKeys.h"
#include "platform/runtime/Number.h"
#include "platform/runtime/Pump.h"
#include "platform/runtime/Text.h"

namespace qm {

namespace {

constexpr const char* kJobQueue = "PDclash_server";
constexpr std::string_view kMarker = "Total interferences =";
constexpr std::string_view kMsgNoAreas = "No areas to process selected";
constexpr std::string_view kMsgNoJobs = "No batch jobs running";
constexpr std::string_view kMsgTempLength = "The length of TEMP directory is incorrect";
constexpr std::string_view kLeftOutMarker = "Models left out =";
// The trailing blank belongs to the match: a trimmed line holding just "ERROR:" is not collected.
constexpr std::string_view kErrorLine = "ERROR: ";
constexpr std::string_view kMsgAreaFailed = "Interference Checker for area '%0%' ('%1%') failed";
constexpr std::string_view kMsgAreaFailedWhy = "Interference Checker for area '%0%' ('%1%') failed: %2%";
constexpr std::string_view kMsgAreaComplete =
    "Interference Checker for area '%0%' ('%1%') complete (%2% interferences found)";
constexpr std::string_view kMsgAreaLeftOut =
    "Interference Checker for area '%0%' ('%1%') complete (%2% interferences found, %3% models left out)";
constexpr std::string_view kMsgProjectFailed = "Interference Checker for complete project failed";
constexpr std::string_view kMsgProjectFailedWhy = "Interference Checker for complete project failed: %0%";
constexpr std::string_view kMsgProjectComplete =
    "Interference Checker for complete project complete (%0% interferences found)";
constexpr std::string_view kMsgProjectLeftOut =
    "Interference Checker for complete project complete (%0% interferences found, %1% models left out)";
// The work folder's full path: TEMP, "\" and the random name.
constexpr size_t kJobFolderLength = 9;

// Ignores case and a missing final backslash, so "C:\T" and "c:\t\" are the same folder.
bool SameFolder(std::string_view a, std::string_view b) { return EqualsNoCase(AddBackslash(a), AddBackslash(b)); }

// A job's folder goes only when it is the one made for it (never TEMP, which a job holds when it was
// given no folder of its own).
void RemoveJobFolder(const IntJob& job) {
  // The folder is read from the queue object, so this must run before job.Queue is reset;
  // afterwards it would return here and leave the folder behind.
  if (!job.Queue || IsBlank(job.JobFolder)) return;
  const std::string folder = job.Queue->GetTempDirectory();
  if (!SameFolder(folder, job.JobFolder) || SameFolder(folder, gSysTempDir) || SameFolder(folder, gTempDir)) return;
  RemoveRunTempFolder(job.JobFolder);
}

// A blank name means that no control file was assigned to the job yet.
void DeleteControlFile(const std::string& file) {
  if (!IsBlank(file)) DeleteFileA(file);
}

// An area whose envelopes failed stays red whatever its check says: the worst result shows.
void ReportArea(ui::Node* node, bool envNotOk, const std::string& status, const std::string& description) {
  node->SetBackColor(envNotOk ? kEnvColorRed : EnvStatusColor(status));
  AddArea2Report(node, status, description, false);
}

// What a finished job's log says: its status and description. A job that failed names why (its
// ERROR lines); one that left models out is a warning that says how many.
struct JobOutcome {
  std::string status, description;
};
// The count decides first: without one the job has failed, and a "Models left out" line is not
// looked at. With a count, any number of left-out models above 0 turns "OK" into "Warning".
JobOutcome JudgeJobLog(const std::string& logFile, const std::string& area, const std::string& discipline,
                       bool project) {
  const int32_t count = GetInterferenceCount(logFile);
  if (count == -1) {
    const std::string why = GetJobLogErrors(logFile);
    if (project)
      return {"Not OK", why.empty() ? std::string(kMsgProjectFailed) : MessageTemplate(kMsgProjectFailedWhy, {why})};
    return {"Not OK", why.empty() ? MessageTemplate(kMsgAreaFailed, {area, discipline})
                                  : MessageTemplate(kMsgAreaFailedWhy, {area, discipline, why})};
  }
  const std::string n = std::to_string(count);
  const int32_t leftOut = GetModelsLeftOut(logFile);
  if (leftOut > 0) {
    const std::string m = std::to_string(leftOut);
    return {"Warning", project ? MessageTemplate(kMsgProjectLeftOut, {n, m})
                               : MessageTemplate(kMsgAreaLeftOut, {area, discipline, n, m})};
  }
  return {"OK", project ? MessageTemplate(kMsgProjectComplete, {n})
                        : MessageTemplate(kMsgAreaComplete, {area, discipline, n})};
}

// A blank request ID means there is nothing in the queue to kill. Errors are swallowed because the
// callers are cleaning up and must get on to the folders and files.
void KillIfRequested(CVarizeveroQueue& queue) {
  try {
    const std::string id(TrimSpaces(queue.GetRequestID()));
    if (id.empty()) return;
    WriteStatus("Killing Interference Checker batch job (ID: " + id + ") ...");
    queue.KillJob();
  } catch (...) {}
}

// The batch back to one free element; kills what still has a request, removes the job folders and
// control files. Every step's failure is ignored.
void CleanUpBatch(std::vector<IntJob>& jobs) {
  // The job is killed before its folder is removed. The inner try keeps a folder that cannot be
  // removed from blocking the release of the queue object and the deletion of the control file.
  for (IntJob& job : jobs) {
    try {
      if (job.Queue) {
        KillIfRequested(*job.Queue);
        try {
          RemoveJobFolder(job);
        } catch (...) {}
        job.Queue.reset();
      }
      DeleteControlFile(job.ControlFile);
    } catch (...) {}
  }
  jobs.clear();
  // Keeps jobs.back() valid for a caller that goes on using the vector.
  jobs.emplace_back();
}

}  // namespace

// Counts characters of UTF-8 text, not bytes, by skipping continuation bytes (10xxxxxx). "C:\Tü\"
// has 7 bytes and gives 6.
size_t PathLength(std::string_view path) {
  size_t n = 0;
  for (unsigned char c : path) n += (c & 0xC0) != 0x80;
  return n;
}

// "AREA_12345" gives "AREA_123.ilg". Names that agree in their first eight characters share a log
// name, and area jobs each run in a folder of their own.
std::string IntJobLogName(const std::string& name) { return LeftChars(name, 8) + ".ilg"; }

// Builds the settings line by line and ends with the command line, which has no line break after
// it. Both names go in unchanged, so the callers pass them through CheckQueueableNames first.
std::string IntJobRequest(const std::string& requestName, const std::string& logName, const std::string& controlFile,
                          bool projectJob) {
  const ProjFileInfo info = GetProjFileInfo();
  const std::string project = GetCurrentProjectNo();
  std::string r = "SET ENVIRONMENT=BATCH\r\nSET GRAPHICS_TOP=YES\r\nSET IFC_PROD=PDS\r\n";
  r += "SET PROJ_ADDR=" + info.ProjAddr + "\r\n";
  r += "SET PROJ_FILE=" + info.ProjFile + "\r\n";
  r += "SET PROJ_NO=" + project + "\r\n";
  r += "SET PDS_DGN=" + GetProjectDGNFile(project, false) + "\r\n";
  r += "SET IFC_PROJ_NAME=" + project + "\r\n";
  r += "SET IFC_MODE=1\r\nSET IFC_AREA_NAME=\r\nSET IFC_DI=0\r\nSET IFC_AR=0\r\nSET MS_READONLY=yes\r\n";
  r += "SET _USTN_USERNAME=untitled\r\nSET FP_NO_HOST_CHECK=NO\r\n";
  // The checker's command is echoed as text into qsub, which takes it as the job. The computer
  // name at its end is filled in here, while %COMPUTERNAME% in the qsub part is left for the
  // command interpreter to expand.
  r += "echo pdsperl -S pdsqsub.cmd 1 pdchksrv.exe " + logName + " '" + controlFile + "' '" + ComputerName() + "'";
  r += std::string(projectJob ? " | qsub -ke -ko -eo -o %COMPUTERNAME%:" : " | qsub -eo -o %COMPUTERNAME%:") +
       gTempDir + "chkrAtJob.Log -r " + AddQuotes(requestName) + " -x -q " + kJobQueue;
  return r;
}

// Returns -1 when the log has no usable count, which JudgeJobLog takes as a failed job. A read
// error or a number beyond 32 bits is raised instead.
int32_t GetInterferenceCount(const std::string& logFile) {
  try {
    const std::string text = ReadFile2String(logFile);
    const size_t at = text.find(kMarker);
    if (at == std::string::npos || at + kMarker.size() >= text.size()) return -1;
    // Skips one character after the equals sign: in "Total interferences = 12" reading starts at
    // the 1. The log must therefore have exactly that separator before the number.
    const size_t from = at + kMarker.size() + 1;
    const size_t lf = text.find('\n', from);
    // A count line without its line end is not accepted, since the number may not be written
    // completely.
    if (lf == std::string::npos) return -1;
    const std::string number(TrimSpaces(text.substr(from, lf - from)));
    if (!IsNumeric(number)) return -1;
    const double value = std::nearbyint(std::stod(number));
    if (value > std::numeric_limits<int32_t>::max() || value < std::numeric_limits<int32_t>::min())
      throw Error(6, "", "Overflow");
    return static_cast<int32_t>(value);
  }
  QM_RETHROW("GetInterferenceCount")
}

// Joins the texts of the error lines with "; ": the lines "ERROR: a", "x" and "ERROR: b" give "a;
// b". A log that cannot be read yields an empty text, and the caller then uses its message without
// a reason.
std::string GetJobLogErrors(const std::string& logFile) {
  std::string errors;
  try {
    const std::string text = ReadFile2String(logFile);
    for (size_t at = 0; at < text.size();) {
      size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      std::string_view line = std::string_view(text).substr(at, end - at);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      line = TrimSpaces(line);
      if (line.substr(0, kErrorLine.size()) == kErrorLine)
        errors += (errors.empty() ? "" : "; ") + std::string(TrimSpaces(line.substr(kErrorLine.size())));
      at = end + 1;
    }
  } catch (...) {}
  return errors;
}

// Anything but a plain number counts as 0, so a damaged line does not turn a finished check into a
// warning. Unlike the interference count, this line may be the last one without a line end.
int32_t GetModelsLeftOut(const std::string& logFile) {
  try {
    const std::string text = ReadFile2String(logFile);
    const size_t at = text.find(kLeftOutMarker);
    if (at == std::string::npos) return 0;
    const size_t from = at + kLeftOutMarker.size();
    const size_t lf = text.find('\n', from);
    const std::string number(TrimSpaces(text.substr(from, lf == std::string::npos ? std::string::npos : lf - from)));
    // Nine digits at most keep the value below the 32-bit limit (999999999 against 2147483647), so
    // the conversion cannot overflow.
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos || number.size() > 9) return 0;
    return static_cast<int32_t>(std::stol(number));
  } catch (...) {
    return 0;
  }
}

std::string GetRandomChar() {
  // One generator seeded once: reseeding from the clock in a fast loop repeats the character.
  static std::mt19937 generator(
      static_cast<uint32_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count()));
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  // Maps onto 36 codes: 97 to 122 are the letters a to z, 87 to 96 become the digits 0 to 9, so 90
  // gives "3". The clamp is needed because values just below 123 round up to 123, which is no
  // letter.
  const double k = std::clamp(std::nearbyint(unit(generator) * 36 + 87), 87.0, 122.0);
  const int code = static_cast<int>(k);
  return std::string(1, static_cast<char>(code >= 97 ? code : '0' + (code - 87)));
}

// Fills the path up to kJobFolderLength characters: "C:\T\" has 5, so the name gets 4 random ones.
// A parent of 9 or more characters, counted with its backslash, leaves no room and raises.
std::string CreateTempDir4IntChecker(const std::string& parentFolder) {
  try {
    const std::string p = AddBackslash(parentFolder);
    const size_t length = PathLength(p);
    if (length >= kJobFolderLength) throw OwnError("", kMsgTempLength);
    const size_t n = kJobFolderLength - length;
    // There are 36 to the power n names, for example 36 with one free character. The loop gives up
    // after that many tries, which ends the search in a full folder; the name it stops with may
    // exist already.
    const double limit = std::pow(36.0, static_cast<double>(n));
    std::string name;
    for (double attempts = 0;;) {
      name.clear();
      for (size_t i = 0; i < n; ++i) name += GetRandomChar();
      ++attempts;
      if (!IsFileExists(p + name, kExistsFolder) || attempts >= limit) break;
    }
    // If RaiseFileOpError returns, no file error was recorded, and the name is reported as taken.
    if (!CreateFolderA(p + name)) {
      RaiseFileOpError();
      throw OwnError("", "Folder '%0%' exists already", {p + name});
    }
    NoteRunTempFolder(p + name);
    return p + name;
  }
  QM_RETHROW("CreateTempDir4IntChecker")
}

// Goes through the tree twice, first to reset and count, then to submit. Areas that get no job are
// reported here, submitted ones by Wait4IntChecker, so an area gets one row and one progress step.
JobCounts IntChecker4Area(EnvWindow& w, int32_t maxJobs, int32_t jobTimeOut,
                          const std::set<const ui::Node*>& envNotOkAreas) {
  // Starts with one free element, because the submitting code below works on jobs.back().
  std::vector<IntJob> jobs(1);
  JobCounts counts;
  ado::RecordsetPtr rsVolumes;
  try {
    const std::string m = "Running Interference Checker for selected areas ...";
    WriteStatus(m);
    w.setStatusBarText(m);
    ui::TreeNodes& nodes = w.tvw->Nodes();
    const long normal = GetTreeNodeBackColor();
    int32_t count = 0;
    // This also wipes the red left by a failed envelope; envNotOkAreas is what brings it back when
    // the area is reported.
    for (int i = 1; i <= nodes.Count(); ++i) {
      ui::Node* node = nodes.Item(i);
      if (IsAreaNode(node)) {
        node->SetBackColor(normal);
        if (node->Checked()) ++count;
      }
      DoEventsIfInput();
    }
    if (count == 0) throw OwnError("", kMsgNoAreas);
    const std::string project = GetCurrentProjectNo();
    // Selects the areas that have at least one volume bound other than 0; an area missing from
    // these rows is sent with hasVolume false.
    rsVolumes = PDSDBRead(GetProjectSchemaName(project),
                          std::string("SELECT area_index_no FROM pdtable_112 WHERE(volume_low_x <> 0 OR volume_low_y "
                                      "<> 0 OR volume_low_z <> 0 ") +
                              "OR volume_high_x <> 0 OR volume_high_y <> 0 OR volume_high_z <> 0);");
    w.progressBar->SetMin(0);
    w.progressBar->SetMax(count);
    w.progressBar->SetValue(0);
    int32_t running = 0;

    for (int i = 1; i <= nodes.Count(); ++i) {
      ui::Node* node = nodes.Item(i);
      if (!node->Checked() || !IsAreaNode(node)) {
        DoEventsIfInput();
        continue;
      }
      std::string status, description;
      bool writeNow = true;
      int32_t d = -1, a = -1;
      std::string areaName, areaDescription;
      GetAreaNodeData(node, d, a, areaName, areaDescription);
      const std::string discipline = DisciplineText(node, d);
      WriteStatus("Processing area '" + areaName + "' ('" + discipline + "') ...");
      const std::string logName = IntJobLogName(areaName);
      bool queueable = true;
      // A name unfit for the command line costs this area its job and gives it a "Not OK" row; the
      // other areas go on.
      try {
        CheckQueueableNames(logName, areaName);
      } catch (...) {
        status = "Not OK", description = CurrentError().Description();
        queueable = false;
      }
      if (queueable) {
        bool hasVolume = false;
        if (rsVolumes) {
          // Find searches forward from the current row, so the search for each area has to start
          // again at the first one. The Bof and Eof test comes before it because MoveFirst fails
          // on an empty recordset.
          rsVolumes->SetFilter("");
          if (!rsVolumes->Bof() || !rsVolumes->Eof()) {
            rsVolumes->MoveFirst();
            rsVolumes->Find("area_index_no = " + std::to_string(a));
            hasVolume = !rsVolumes->Eof();
          }
        }
        InterferenceAreaRequest r;
        r.hasVolume = hasVolume;
        r.disciplineIndexNo = d;
        r.areaIndexNo = a;
        r.areaName = areaName;
        r.projectNo = project;
        const std::string record = BuildInterferenceAreaRecord(r);
        const std::string controlFile = gTempDir + GetTempBaseName();
        WriteControlFile(controlFile, record);
        const std::string request = IntJobRequest(areaName, logName, controlFile, false);

        // Grows the batch only when the last element is in use; one freed by a refused start is
        // taken again. The reference below must be fetched after this, since growing the vector
        // can move its elements.
        if (jobs.back().Queue) jobs.emplace_back();
        IntJob& job = jobs.back();
        job.ControlFile = controlFile;  // the clean-up removes it whatever happens next
        job.Queue = std::make_unique<CVarizeveroQueue>();
        // Outside the inner try on purpose of scope: a folder that cannot be created ends the
        // whole step, whereas a refused start concerns one area.
        job.JobFolder = CreateTempDir4IntChecker(gSysTempDir);
        job.Queue->SetTempDirectory(job.JobFolder);
        try {
          int32_t processId = 0;
          job.Queue->StartJob(request, logName, false, processId, true);
          // Yellow marks the area as submitted until Wait4IntChecker sets the colour of its
          // result.
          node->SetBackColor(kEnvColorYellow);
          WriteStatus("Running Interference Checker ...");
          job.DisciplineText = discipline;
          job.AreaName = areaName;
          job.Node = node;
          job.EnvNotOk = envNotOkAreas.contains(node);
          job.Done = false;
          ++running;
          writeNow = false;
        } catch (...) {
          status = "Not OK", description = CurrentError().Description();
          // The folder goes first, while the queue object that names it still exists. The element
          // is then emptied for the next area.
          RemoveJobFolder(job);
          job.Queue.reset();
          DeleteControlFile(job.ControlFile);
          job = IntJob();
        }
        // With maxJobs 2 and five submitted areas, batches of 2 and 2 are waited for here and the
        // last job after the loop. With 0 everything is submitted first and waited for there.
        if (!writeNow && maxJobs != 0 && running >= maxJobs) {
          counts += Wait4IntChecker(w, jobs, jobTimeOut);
          running = 0;
          jobs.clear();
          jobs.emplace_back();
        }
      }
      // Also counts a name that was refused, as JobCounts demands for items handed to the queue or
      // unfit for it.
      if (writeNow) {
        ReportArea(node, envNotOkAreas.contains(node), status, description);
        counts.Add(status);
        ProgressStep(w);
      }
      DoEventsIfInput();
    }
    if (running > 0) {
      counts += Wait4IntChecker(w, jobs, jobTimeOut);
      jobs.clear();
      jobs.emplace_back();
    }
  } catch (...) {
    // The error is captured first, as the clean-up below may raise and swallow others.
    // CleanUpBatch then kills jobs still in the queue, including those of a wait that was broken
    // off.
    const Error e = CurrentError().Rethrown("IntChecker4Area");
    CleanUpBatch(jobs);
    ResetRecordset(rsVolumes, false);
    w.progressBar->SetValue(0);
    try {
      w.setStatusBarText("");
    } catch (...) {}
    throw e;
  }
  CleanUpBatch(jobs);
  ResetRecordset(rsVolumes, false);
  w.progressBar->SetValue(0);
  WriteStatus("Running Interference Checker done");
  w.setStatusBarText("Running Interference Checker done");
  return counts;
}

JobCounts IntChecker4Area(frmCheck& frm, int32_t maxJobs, int32_t jobTimeOut,
                          const std::set<const ui::Node*>& envNotOkAreas) {
  EnvWindow w = CheckEnvWindow(frm);
  return IntChecker4Area(w, maxJobs, jobTimeOut, envNotOkAreas);
}

// Passes over the batch again and again until every job has its result; the jobs may finish in any
// order. Elements stay in the vector with Done set, and the caller clears it.
JobCounts Wait4IntChecker(EnvWindow& w, std::vector<IntJob>& jobs, int32_t jobTimeOut) {
  JobCounts counts;
  try {
    if (jobs.empty()) throw OwnError("", kMsgNoJobs);
    WriteStatus(MessageTemplate(
        "Waiting for " + std::to_string(jobs.size()) + " Interference Checker batch jobs (timeout %0% minutes) ...",
        {std::to_string(jobTimeOut)}));
    QueueWatch watch;
    for (bool undecided = true; undecided;) {
      undecided = false;
      for (IntJob& job : jobs) {
        if (job.Done) {
          DoEventsIfInput();
          continue;
        }
        // A free element has no job behind it, so it is closed without a row and without being
        // counted.
        if (!job.Queue) {
          job.Done = true;
          continue;
        }
        std::string status, description;
        bool ready = false;
        // An error while asking for the state is the result of this job alone, and the wait for
        // the others continues.
        try {
          ready = job.Queue->IsJobReady(jobTimeOut);
        } catch (...) {
          status = "Not OK", description = CurrentError().Description();
          job.Done = true;
        }
        if (ready) {
          // Stands outside the inner try: an error while judging the log, such as an overflowing
          // count, leaves the function and ends the batch.
          JobOutcome o = JudgeJobLog(job.Queue->GetLOGFile(), job.AreaName, job.DisciplineText, false);
          status = std::move(o.status), description = std::move(o.description);
          job.Done = true;
        }
        if (job.Done) {
          // The log is copied before the job's folder is removed.
          if (!IsBlank(job.Queue->GetLOGFile())) WriteLOGFileContent(job.Queue->GetLOGFile());
          ReportArea(job.Node, job.EnvNotOk, status, description);
          counts.Add(status);
          RemoveJobFolder(job);
          DeleteControlFile(job.ControlFile);
          ProgressStep(w);
        } else {
          undecided = true;
        }
        DoEventsIfInput();
      }
      // Rests between passes, not after the one that decided the last job.
      if (undecided) watch.Rest(gEnvJobPollPauseMs);
    }
  }
  QM_RETHROW("Wait4IntChecker")
  return counts;
}

// Submits one job and blocks until it ends. Errors are raised instead of becoming a report row,
// including a project number that CheckQueueableNames refuses.
JobCounts IntChecker4Project(EnvWindow& w, int32_t jobTimeOut) {
  std::unique_ptr<CVarizeveroQueue> queue;
  std::string controlFile;
  JobCounts counts;
  try {
    const std::string m = "Running Interference Checker for complete project ...";
    WriteStatus(m);
    w.setStatusBarText(m);
    const std::string project = GetCurrentProjectNo();
    const std::string logName = IntJobLogName(project);
    CheckQueueableNames(logName, project);
    const std::string record = BuildInterferenceProjectRecord(project);
    // Assigned before writing, so the catch block can also delete a file that was written in part.
    // The name is the project number, not a temporary one as for areas.
    controlFile = gTempDir + project;
    WriteControlFile(controlFile, record);
    const std::string request = IntJobRequest(project, logName, controlFile, true);
    queue = std::make_unique<CVarizeveroQueue>();
    // The project job works in the temporary folder itself, so no folder is removed after it.
    queue->SetTempDirectory(gSysTempDir);
    int32_t processId = 0;
    queue->StartJob(request, logName, false, processId, true);
    const std::string waiting =
        MessageTemplate("Waiting for Interference Checker (timeout %0% minutes) ...", {std::to_string(jobTimeOut)});
    WriteStatus(waiting);
    w.setStatusBarText(waiting);
    int32_t timeOut = jobTimeOut;
    queue->WaitForJob(timeOut);
    if (!IsBlank(queue->GetLOGFile())) WriteLOGFileContent(queue->GetLOGFile());
    const JobOutcome o = JudgeJobLog(queue->GetLOGFile(), "", "", true);
    AddProject2Report(o.status, o.description);
    counts.Add(o.status);
    w.setStatusBarText(o.description);
    queue.reset();
  } catch (...) {
    const Error e = CurrentError().Rethrown("IntChecker4Project");
    // Kills the job when the error came after it was submitted, for instance during the wait;
    // without a request ID this does nothing.
    if (queue) KillIfRequested(*queue);
    queue.reset();
    try {
      DeleteControlFile(controlFile);
    } catch (...) {}
    try {
      w.setStatusBarText("");
    } catch (...) {}
    throw e;
  }
  DeleteControlFile(controlFile);
  return counts;
}

JobCounts IntChecker4Project(frmCheck& frm, int32_t jobTimeOut) {
  EnvWindow w = CheckEnvWindow(frm);
  return IntChecker4Project(w, jobTimeOut);
}

}  // namespace qm
