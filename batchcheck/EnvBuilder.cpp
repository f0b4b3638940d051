/*
 * Generates envelope files for the checked areas and models of the tree through batch queue jobs.
 * EnvBuilder walks the nodes twice: the first pass counts the work and collects area indexes, the
 * second settles each item at once or submits a job with its own control file and folder.
 * Wait4EnvBuilder polls a batch until each job is decided, then reports it and removes its files.
 * The job vector ties them together: outside a wait its last element is either the newest job or a
 * free slot. An error that escapes a pass or a wait kills the outstanding jobs before it is passed
 * on.
 */
#include "batchcheck/EnvBuilder.h"

#include <cstdlib>
#include <set>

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
#include "core/UncPaths.h"
#include "database/DB_BASE.h"
#include "localisation/MessageModule.h"
#include "pds/MSTNFuncModule.h"
#include "pds/PDSModelModule.h"
#include "pds/PDSProjectModule.h"
#include "pds/modeltree/modTreeView.h"
#include "platform/fs/AtomicFile.h"
#include "platform/fs/Path.h"
#include "platform/runtime/Pump.h"
#include "platform/runtime/Text.h"

namespace qm {

int32_t gEnvJobPollPauseMs = kEnvJobPollPauseMs;

namespace {

constexpr const char* kJobQueue = "PDclash_server";
constexpr std::string_view kMsgAreaNotInterference = "Interference mode for area: '%0%' ('%1%') not enabled";
constexpr std::string_view kMsgNothingSelected =
    "No interference areas or models to generate envelope files selected. Please select at least one interference "
    "area or model or switch off '%0%'";
constexpr std::string_view kMsgNoModels = "No models in PDS-Project: '%0%' found";
constexpr std::string_view kMsgNoJobs = "No batch jobs running";
constexpr std::string_view kMsgJobNameNotQueueable =
    "Job name '%0%' cannot be passed to the batch queue: it holds a double quote or a line break";
constexpr std::string_view kMsgLogNameNotQueueable =
    "Log file name '%0%' cannot be passed to the batch queue: it holds a blank or one of the characters "
    "\" ' % ^ & | < >";
constexpr std::string_view kMsgNoEnvelopeFolder =
    "Model '%0%' has no row of a model type other than 1 in pdtable_113, which gives the folder of its envelope "
    "file";

// The job log's name: the first 8 characters of the item's name and ".blg".
std::string JobLogName(const std::string& itemName) { return LeftChars(itemName, 8) + ".blg"; }

// A model job carries its area too, as in "A10 - M200"; an area job is just "A10".
std::string JobName(const std::string& areaName, bool isArea, const std::string& modelNo) {
  return isArea ? areaName : areaName + " - " + modelNo;
}

// Both sides get a closing backslash and case is ignored, so "C:\Temp" and "c:\temp\" count as the
// same folder.
bool SameFolder(std::string_view a, std::string_view b) { return EqualsNoCase(AddBackslash(a), AddBackslash(b)); }

// A job's folder goes only when it is the one made for it, below gTempDir (never gTempDir itself,
// which the guarded removal would also take, and never TEMP, which a job holds when its folder
// could not be made).
void RemoveJobFolder(const EnvJob& job) {
  if (!job.Queue || TrimSpaces(job.JobFolder).empty()) return;
  const std::string folder = job.Queue->GetTempDirectory();
  if (!SameFolder(folder, job.JobFolder) || SameFolder(folder, gTempDir) || SameFolder(folder, gSysTempDir)) return;
  RemoveRunTempFolder(job.JobFolder);
}

// The line the Envelope Builder ends a finished job's log with.
constexpr std::string_view kEnvBuilderFinished = "Envelope Builder finished";

bool SaysEnvBuilderFinished(const std::string& log) {
  for (size_t at = 0; at < log.size();) {
    size_t end = log.find('\n', at);
    if (end == std::string::npos) end = log.size();
    // The whole trimmed line has to match, so the phrase inside a longer line does not count.
    // Trimming "\r" makes logs with Windows line ends work.
    if (TrimChars(std::string_view(log).substr(at, end - at), " \t\r") == kEnvBuilderFinished) return true;
    at = end + 1;
  }
  return false;
}

void DeleteControlFile(const EnvJob& job) {
  if (!TrimSpaces(job.ControlFile).empty()) DeleteFileA(job.ControlFile);
}

// Colours and reports one decided item. Items settled without a job pass isJob as false and stay
// out of the job counts, but a "Not OK" area enters notOkAreas either way.
void ReportItem(JobCounts& counts, bool isJob, ui::Node* node, bool isArea, const std::string& status,
                const std::string& description) {
  node->SetBackColor(EnvStatusColor(status));
  if (isArea) AddArea2Report(node, status, description, true);
  else AddModel2Report(node, status, description);
  if (isJob) counts.Add(status);
  if (isArea && status == "Not OK") counts.notOkAreas.insert(node);
}

// The batch back to one free element; kills what still has a request, removes the job folders and
// control files. Every step's failure is ignored.
void CleanUpBatch(std::vector<EnvJob>& jobs) {
  for (EnvJob& job : jobs) {
    try {
      // The inner try blocks keep the steps apart: a kill that fails must not prevent the folder
      // and the control file from being removed.
      if (job.Queue) {
        try {
          const std::string id(TrimSpaces(job.Queue->GetRequestID()));
          if (!id.empty()) {
            WriteStatus("Killing Envelope Builder batch job (ID: " + id + ") ...");
            job.Queue->KillJob();
          }
        } catch (...) {}
        try {
          // Comes before the queue object is released, because RemoveJobFolder asks it for its
          // folder and does nothing without it.
          RemoveJobFolder(job);
        } catch (...) {}
        job.Queue.reset();
      }
      DeleteControlFile(job);
    } catch (...) {}
  }
  jobs.clear();
  jobs.emplace_back();
}

}  // namespace

// --- shared with the interference jobs ---

std::string ComputerName() {
  const char* c = std::getenv("COMPUTERNAME");
  return c ? c : "";
}

void CheckQueueableNames(const std::string& logName, const std::string& jobName) {
  // The job name stands between double quotes on the qsub line, so a quote or a line break would
  // end it early. The log name stands there unquoted, which is why its list of refused characters
  // is longer.
  if (jobName.find_first_of("\"\r\n") != std::string::npos) throw OwnError("", kMsgJobNameNotQueueable, {jobName});
  for (unsigned char c : logName)
    if (c < 0x20 || c == 0x7F || std::string_view(" \"'%^&|<>").find(static_cast<char>(c)) != std::string_view::npos)
      throw OwnError("", kMsgLogNameNotQueueable, {logName});
}

void ProgressStep(EnvWindow& w) {
  ui::ProgressBar& bar = *w.progressBar;
  // A full bar ignores further steps, so the text cannot show more items processed than the
  // maximum.
  if (bar.Max() <= bar.Value()) return;
  bar.SetValue(bar.Value() + 1);
  w.setStatusBarText(std::to_string(bar.Value()) + " of " + std::to_string(bar.Max()) + " items processed");
}

std::string DisciplineText(const ui::Node* area, int32_t d) {
  const ui::Node* n = area->Parent();
  // Below discipline 3 the areas sit one level deeper, so the discipline's caption is the
  // grandparent's.
  if (n && d == 3) n = n->Parent();
  return n ? n->Text() : "";
}

// --- shared with the envelope status check ---

bool AreaIndexList::Add(int32_t areaIndexNo) {
  // The text keeps a separator at both ends, for example ", 5, 12, ". Searching for ", 1, " then
  // cannot hit the 12, and the first and last numbers are found like the others.
  if (Contains(areaIndexNo)) return false;
  if (text_.empty()) text_ = ", ";
  text_ += std::to_string(areaIndexNo) + ", ";
  return true;
}

bool AreaIndexList::Contains(int32_t areaIndexNo) const {
  return text_.find(", " + std::to_string(areaIndexNo) + ", ") != std::string::npos;
}

bool AreaIndexList::IsBlank() const { return TrimSpaces(text_).empty(); }

std::string AreaIndexList::SqlList() const {
  // Drops the outer separators, turning ", 5, 12, " into "5, 12" for the IN clause.
  std::string list = text_;
  if (list.starts_with(", ")) list.erase(0, 2);
  if (list.ends_with(", ")) list.resize(list.size() - 2);
  return std::string(TrimSpaces(list));
}

// Reads the rows of all wanted areas in one query; the caller then filters them per model. The
// list must not be blank, as the IN clause would be empty. GROUP BY folds rows that agree in the
// listed columns, so a model may still have several rows.
ado::RecordsetPtr ReadAreaModels(const std::string& schema, const AreaIndexList& areas) {
  ado::RecordsetPtr rs =
      PDSDBRead(schema,
                "SELECT network_address, path_name, discipline_indx_no, model_no, model_file_spec, model_type FROM "
                "pdtable_113 WHERE(area_index_no IN (" +
                    areas.SqlList() +
                    ")) GROUP BY network_address, path_name, discipline_indx_no, model_no, model_file_spec, "
                    "model_type;");
  if (!rs || rs->RecordCount() <= 0) throw OwnError("", kMsgNoModels, {GetCurrentProjectNo()});
  return rs;
}

void FilterModelRows(ado::Recordset& rs, int32_t disciplineIndxNo, const std::string& modelNo) {
  rs.SetFilter("discipline_indx_no = " + std::to_string(disciplineIndxNo) + " AND model_no = " + SQLString(modelNo));
}

std::string ModelRowFile(ado::Recordset& rs) {
  return LocalPath2UNC(GetDBvalue(rs.Fields("network_address")).ToText(), GetDBvalue(rs.Fields("path_name")).ToText(),
                       false) +
         GetDBvalue(rs.Fields("model_file_spec")).ToText();
}

int32_t ModelRowDiscipline(ado::Recordset& rs) {
  return static_cast<int32_t>(GetDBvalue(rs.Fields("discipline_indx_no")).ToLong());
}

int32_t ModelRowType(ado::Recordset& rs) { return static_cast<int32_t>(GetDBvalue(rs.Fields("model_type")).ToLong()); }

long EnvStatusColor(const std::string& status) {
  if (status == "OK") return kEnvColorGreen;
  if (status == "Warning") return kEnvColorYellow;
  // Any status other than the two above shows red, not just "Not OK".
  return kEnvColorRed;
}

// The result holds pointers and a callback into the form, so it must not outlive it.
EnvWindow CheckEnvWindow(frmCheck& frm) {
  EnvWindow w;
  w.tvw = &frm.tvwTreeView;
  w.progressBar = &frm.ProgressBar;
  w.envBuilderCaption = frm.chkEnvBuilder.Caption();
  w.setStatusBarText = [&frm](const std::string& text) { frm.SetStatusBarText(text); };
  return w;
}

// --- the jobs ---

std::string EnvJobRequest(const std::string& itemName, const std::string& jobName, const std::string& controlFile) {
  // Builds three SET lines and one line that echoes the server command into qsub. The item name
  // only shapes the log name: "PIPE-100A" gives "PIPE-100.blg".
  const ProjFileInfo info = GetProjFileInfo();
  return "SET IFC_PROD=PDS\r\nSET PROJ_ADDR=" + info.ProjAddr + "\r\nSET PROJ_FILE=" + info.ProjFile +
         "\r\nSET PROJ_NO=" + GetCurrentProjectNo() + "\r\necho pdsperl -S pdsqsub.cmd 1 pdbldsrv.exe " +
         JobLogName(itemName) + " '" + controlFile + "' '" + ComputerName() +
         "' | qsub -eo -o %COMPUTERNAME%:" + gTempDir + "bldrAtJob.Log -r " + AddQuotes(jobName) + " -x -q " +
         kJobQueue;
}

JobCounts EnvBuilder(EnvWindow& w, int32_t maxJobs, int32_t jobTimeOut, bool force) {
  // Starts with one free slot, so jobs.back() is valid from the first item on. Wherever the vector
  // is cleared below, a new free slot is added for the same reason.
  std::vector<EnvJob> jobs(1);
  JobCounts counts;
  ado::RecordsetPtr rsModels;
  try {
    const std::string m = std::string("Generating envelope files ") + (force ? "(force) " : "") + "...";
    WriteStatus(m);
    w.setStatusBarText(m);
    const std::string project = GetCurrentProjectNo();
    const std::string schema = GetProjectSchemaName(project);
    std::set<int32_t> interferenceAreas;
    {
      ado::RecordsetPtr rsAreas =
          PDSDBRead(schema, "SELECT area_index_no FROM pdtable_112 WHERE(interference_mode = 1);");
      for (; rsAreas && !rsAreas->Eof(); rsAreas->MoveNext())
        interferenceAreas.insert(static_cast<int32_t>(GetDBvalue(rsAreas->Fields("area_index_no")).ToLong()));
      ResetRecordset(rsAreas, false);
    }
    const int32_t clashDiscipline = GetClashDisciplineNo(project, false);
    ui::TreeNodes& nodes = w.tvw->Nodes();

    // First pass: normal colours, what is to be done, and how many items.
    int32_t count = 0;
    // areaList holds the areas that get a job of their own. modelAreaList holds the parent areas
    // of checked models and serves only to read their rows in one query.
    AreaIndexList areaList, modelAreaList;
    const long normal = GetTreeNodeBackColor();
    for (int i = 1; i <= nodes.Count(); ++i) {
      ui::Node* node = nodes.Item(i);
      const bool area = IsAreaNode(node), model = !area && IsModelNode(node);
      if (area || model) {
        node->SetBackColor(normal);
        if (node->Checked()) {
          int32_t d = -1, a = -1;
          std::string areaName, description;
          // Only areas without child nodes are candidates for an area job; a checked area with
          // models below is covered by its model nodes.
          if (area && node->Children() == 0) {
            GetAreaNodeData(node, d, a, areaName, description);
            if (d == clashDiscipline) {
              // One checked area without interference mode ends the run here, before any job has
              // been submitted.
              if (!interferenceAreas.contains(a))
                throw OwnError("", kMsgAreaNotInterference, {areaName, DisciplineText(node, d)});
              // Add returns false for an index already listed, so an area that occurs twice is
              // counted once.
              if (areaList.Add(a)) ++count;
            }
          } else if (model) {
            GetAreaNodeData(node->Parent(), d, a, areaName, description);
            modelAreaList.Add(a);
            ++count;
          }
        }
      }
      DoEventsIfInput();
    }
    if (count == 0) throw OwnError("", kMsgNothingSelected, {w.envBuilderCaption});
    if (!modelAreaList.IsBlank()) rsModels = ReadAreaModels(schema, modelAreaList);
    w.progressBar->SetMin(0);
    w.progressBar->SetMax(count);
    w.progressBar->SetValue(0);

    // Second pass: decide, submit, report.
    int32_t jobCount = 0;
    for (int i = 1; i <= nodes.Count(); ++i) {
      ui::Node* node = nodes.Item(i);
      const bool isArea = IsAreaNode(node);
      if (!node->Checked() || (!isArea && !IsModelNode(node))) {
        DoEventsIfInput();
        continue;
      }
      int32_t d = -1, a = -1;
      std::string areaName, areaDescription, modelNo, modelDescription, itemName;
      std::string status, description, modelFile, envFile;
      bool decided = false;  // reported now
      bool isJob = false;    // to be handed to the queue
      if (isArea) {
        GetAreaNodeData(node, d, a, areaName, areaDescription);
        if (!areaList.Contains(a)) {
          DoEventsIfInput();
          continue;
        }
        WriteStatus("Processing area '" + areaName + "' ('" + DisciplineText(node, d) + "') ...");
        itemName = areaName;
      } else {
        GetAreaNodeData(node->Parent(), d, a, areaName, areaDescription);
        int32_t modelDiscipline = -1, partition = -1;
        GetModelNodeData(node, modelDiscipline, modelNo, modelDescription, partition);
        WriteStatus("Processing model '" + modelNo + "' ...");
        itemName = modelNo;
        if (rsModels) FilterModelRows(*rsModels, modelDiscipline, modelNo);
        if (!rsModels || rsModels->Eof()) {
          status = "Not OK", description = "Model '" + modelNo + "' not found in project schema";
          decided = true;
        }
        std::string otherFile;
        // For discipline 3 the row of type 1 names the model file and a row of another type gives
        // the envelope folder. In other disciplines each row names the model file. The last
        // matching row wins.
        for (; !decided && !rsModels->Eof(); rsModels->MoveNext()) {
          const std::string path = ModelRowFile(*rsModels);
          if (ModelRowDiscipline(*rsModels) == 3 && ModelRowType(*rsModels) != 1) otherFile = path;
          else modelFile = path;
          if (const FileOpError e = GetFileOpError(); e.ErrNumber != 0) {
            status = "Not OK", description = e.ErrDescription;
            decided = true;
          }
        }
        if (!decided && !IsFileExists(modelFile)) {
          status = "Not OK", description = "Model file '" + modelFile + "' not exists";
          decided = true;
        }
        if (!decided && modelDiscipline == 3 && otherFile.empty()) {
          status = "Not OK", description = MessageTemplate(kMsgNoEnvelopeFolder, {modelNo});
          decided = true;
        }
        if (!decided) {
          // The folder and the name can come from different rows: in discipline 3 a model file
          // P12.dgn gives P12.env in the folder of the other row's file.
          envFile = GetFileFolder(modelDiscipline != 3 ? modelFile : otherFile) + GetFileBaseName(modelFile) + ".env";
          const double envDate = GetFileLastModifiedDate(envFile), modelDate = GetFileLastModifiedDate(modelFile);
          // A date of 0 is never taken as up to date, and equal dates are. With force set the
          // comparison is skipped and the model goes on to a job.
          if (!force && envDate >= modelDate && envDate != 0 && modelDate != 0) {
            status = "OK", description = "Envelope file '" + envFile + "' is up to date";
            decided = true;
          }
        }
        if (!decided) {
          bool empty = false;
          try {
            empty = IsDesignFileEmpty(modelFile, nullptr);
          } catch (...) {
            // A failed test is only logged. The model then counts as not empty and still gets its
            // job.
            const Error e = CurrentError();
            WriteStatus(e.Source() + ": " + e.Description());
          }
          if (empty) {
            // An empty model gets an empty envelope file in place of a job and is reported as "Not
            // OK".
            fs::WriteNewFile(fs::ToHostPath(envFile), "", 0666);
            status = "Not OK", description = "Model file '" + modelFile + "' is empty";
            decided = true;
          }
        }
      }

      if (!decided) {
        // Set before the name check, so that an item whose name the queue cannot take still counts
        // as a failed job.
        isJob = true;
        try {
          CheckQueueableNames(JobLogName(itemName), JobName(areaName, isArea, modelNo));
        } catch (...) {
          status = "Not OK", description = CurrentError().Description();
          decided = true;
        }
      }
      if (!decided) {
        EnvelopeRequest r;
        r.isArea = isArea;
        r.disciplineIndexNo = d;
        r.areaIndexNo = a;
        r.areaName = areaName;
        r.projectNo = project;
        r.modelNo = isArea ? "" : modelNo;
        r.computerName = ComputerName();
        // This lies outside the inner try: a value that does not fit the record ends the whole run
        // instead of failing one item.
        const std::string record = BuildEnvelopeControlRecord(r);
        const std::string controlFile = gTempDir + GetTempBaseName();
        WriteControlFile(controlFile, record);
        const std::string request = EnvJobRequest(itemName, JobName(areaName, isArea, modelNo), controlFile);

        // The last slot is free at the start, after a wait and after a failed submission; only a
        // slot in use calls for a new element.
        if (jobs.back().Queue) jobs.emplace_back();
        EnvJob& job = jobs.back();
        job.ControlFile = controlFile;  // the clean-up removes it whatever happens next
        job.Queue = std::make_unique<CVarizeveroQueue>();
        job.JobFolder = CreateTempDir(gTempDir);
        job.Queue->SetTempDirectory(job.JobFolder);
        try {
          int32_t processId = 0;
          job.Queue->StartJob(request, JobLogName(itemName), false, processId, true);
          // Yellow marks an item handed to the queue; ReportItem replaces it with the colour of
          // the result.
          node->SetBackColor(kEnvColorYellow);
          WriteStatus(isArea ? "Generating envelope files ..." : "Generating envelope file ...");
          job.Node = node;
          job.IsArea = isArea;
          job.AreaName = areaName;
          job.EnvFile = isArea ? "" : envFile;
          job.ModelFile = isArea ? "" : modelFile;
          job.Done = false;
          ++jobCount;
        } catch (...) {
          status = "Not OK", description = CurrentError().Description();
          // The folder goes first, since RemoveJobFolder needs the queue object. The emptied slot
          // is then used for the next job, and the error stays with this item.
          RemoveJobFolder(job);
          job.Queue.reset();
          DeleteControlFile(job);
          job = EnvJob();
          decided = true;
        }
        // A limit of 0 means no limit. Otherwise jobs run in batches, not in a sliding window:
        // with a limit of 3 and 7 jobs, the waits come after the third and the sixth, and the
        // seventh is waited for below the loop.
        if (!decided && maxJobs != 0 && jobCount >= maxJobs) {
          counts += Wait4EnvBuilder(w, jobs, jobTimeOut);
          jobCount = 0;
          jobs.clear();
          jobs.emplace_back();
        }
      }
      // Submitted items are not reported here; Wait4EnvBuilder reports them and advances the bar
      // once their result is known.
      if (decided) {
        ReportItem(counts, isJob, node, isArea, status, description);
        ProgressStep(w);
      }
      DoEventsIfInput();
    }
    if (jobCount > 0) {
      counts += Wait4EnvBuilder(w, jobs, jobTimeOut);
      jobs.clear();
      jobs.emplace_back();
    }
  } catch (...) {
    // The error is captured first, because the clean-up raises and swallows errors of its own.
    const Error e = CurrentError().Rethrown("EnvBuilder");
    CleanUpBatch(jobs);
    ResetRecordset(rsModels, false);
    w.progressBar->SetValue(0);
    try {
      w.setStatusBarText("");
    } catch (...) {}
    throw e;
  }
  CleanUpBatch(jobs);
  ResetRecordset(rsModels, false);
  w.progressBar->SetValue(0);
  WriteStatus("Generating envelope files done");
  w.setStatusBarText("Generating envelope files done");
  return counts;
}

JobCounts EnvBuilder(frmCheck& frm, int32_t maxJobs, int32_t jobTimeOut, bool force) {
  EnvWindow w = CheckEnvWindow(frm);
  return EnvBuilder(w, maxJobs, jobTimeOut, force);
}

// Polls the jobs in rounds and returns the counts of this batch alone, which the caller adds to
// its own. Each job is reported in the round in which it is decided, so a slow job does not hold
// back the others.
JobCounts Wait4EnvBuilder(EnvWindow& w, std::vector<EnvJob>& jobs, int32_t jobTimeOut) {
  JobCounts counts;
  try {
    if (jobs.empty()) throw OwnError("", kMsgNoJobs);
    WriteStatus(MessageTemplate(
        "Waiting for " + std::to_string(jobs.size()) + " Envelope Builder batch jobs (timeout %0% minutes) ...",
        {std::to_string(jobTimeOut)}));
    QueueWatch watch;
    for (bool undecided = true; undecided;) {
      undecided = false;
      for (EnvJob& job : jobs) {
        if (job.Done) {
          DoEventsIfInput();
          continue;
        }
        std::string status, description;
        // A free slot left by a failed submission has no queue object. It is marked done without a
        // report, as its item was reported when it failed.
        if (!job.Queue) {
          job.Done = true;
        } else {
          bool ready = false;
          try {
            ready = job.Queue->IsJobReady(jobTimeOut);
          } catch (...) {
            // An exception from the poll decides only this job; the remaining ones are still
            // polled.
            status = "Not OK", description = CurrentError().Description();
            job.Done = true;
          }
          if (ready) {
            job.Done = true;
            // An area job is judged by its log as a model job is: the area's envelopes are what the
            // interference jobs that follow read. Having left the queue proves nothing (a server that
            // crashed or was deleted leaves it too): only the server's closing line does.
            const std::string log = ReadFile2String(job.Queue->GetLOGFile());
            // The word "error" anywhere in the log, in any case, fails the job.
            const bool logClean = LCase(log).find("error") == std::string::npos;
            if (job.IsArea) {
              const bool ok = logClean && SaysEnvBuilderFinished(log);
              status = ok ? "OK" : "Not OK";
              description = "Generating envelope files for area '" + job.AreaName + (ok ? "' complete" : "' failed");
            } else {
              // A model job is judged by its result file as well: the envelope must be at least as
              // new as the model, and neither date may be 0. A clean log alone is not enough.
              const double envDate = GetFileLastModifiedDate(job.EnvFile),
                           modelDate = GetFileLastModifiedDate(job.ModelFile);
              if (logClean && envDate >= modelDate && envDate != 0 && modelDate != 0)
                status = "OK", description = "Envelope file '" + job.EnvFile + "' generated successfully";
              else status = "Not OK", description = "Generating envelope file '" + job.EnvFile + "' failed";
            }
            // A failed job carries its log text into the report below the description.
            if (status != "OK" && !TrimSpaces(log).empty()) description += "\r\n" + log;
          }
          if (job.Done) {
            // The log has to be passed on before the job's folder is removed in the steps below.
            if (!job.Queue->GetLOGFile().empty()) WriteLOGFileContent(job.Queue->GetLOGFile());
            ReportItem(counts, true, job.Node, job.IsArea, status, description);
            RemoveJobFolder(job);
            DeleteControlFile(job);
            ProgressStep(w);
          }
        }
        if (!job.Done) undecided = true;
        DoEventsIfInput();
      }
      // Rests only while a job is open, so the round that decides the last one returns without a
      // pause.
      if (undecided) watch.Rest(gEnvJobPollPauseMs);
    }
  }
  // An error outside the poll leaves the batch unfinished; EnvBuilder catches it and kills what
  // still has a request.
  QM_RETHROW("Wait4EnvBuilder")
  return counts;
}

}  // namespace qm
