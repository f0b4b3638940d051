// The Label-Builder stage of the review configuration build.
#include "review/LabelBuilder.h"

#include <cstdlib>

#include "clashstore/WorkingDB.h"
#include "core/ExecA.h"
#include "core/FileOperationModule.h"
#include "core/FileOperations.h"
#include "core/Folders.h"
#include "core/Globals.h"
#include "core/LOGModule.h"
#include "database/DB_BASE.h"
#include "localisation/MessageModule.h"
#include "platform/fs/AtomicFile.h"
#include "platform/fs/Path.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Pump.h"
#include "platform/runtime/Text.h"

namespace qm {

// Not a constant, unlike the value it starts from, because WatchJob and WaitForJobEnd read it
// before every pause.
int32_t gLabelBuilderPollPauseMs = kLabelBuilderPollPauseMs;
std::unique_ptr<CVarizeveroQueue> LabelBuilderJob;

namespace {

constexpr int32_t kHidden = 0;
constexpr std::string_view kPreviousControlFile = "previous.dri";

// The stage's own state, kept for the clean-up.
struct Stage {
  // Used both as a folder and as the beginning of file names. With "C:\T\x1" the request file is
  // "C:\T\x1RevGen", beside the folder, while the saved control file is "C:\T\x1\previous.dri",
  // inside it. Adding a "\" here would move the files the job is told about.
  std::string workPrefix;    // the folder CreateTempDir made, without "\"
  std::string controlFile;   // the configuration's control file
  std::string savedControl;  // its copy inside the work folder, "" when there was none
};
Stage gStage;

// getenv gives a null pointer for an unset variable, from which no std::string may be built, so
// that case becomes "".
std::string ComputerName() {
  const char* name = std::getenv("COMPUTERNAME");
  return name ? name : "";
}

// Run before the INSERT, so that a row left by an earlier build doesn't stay beside the new one,
// and again by the clean-up. The title is the only key, so it matches every registration of that
// title in the schema.
std::string DeleteRegistration() {
  return "DELETE FROM pdtable_151 WHERE review_title = '" + std::string(kLabelReviewName) + "';";
}

// The control file and the job output go between double quotes into the append's batch line.
void RefuseUnquotable(std::string_view what, const std::string& path) {
  if (path.find_first_of("\"\r\n") != std::string::npos)
    throw OwnError(kAppTitle, std::string(what) + " '%0%' holds a double quote or a line break", {path});
}

// Counts the bytes after conversion to the code page, since those are what RequestBytes stores: an
// umlaut takes two bytes in UTF-8 but one here. RequestBytes relies on this check, because a
// longer number would run into the review name at offset 21.
void CheckProjectNo(const std::string& projectNo) {
  if (Utf8ToCp1252(projectNo).size() > kLabelProjectNoBytes)
    throw OwnError(kAppTitle, "Project number '%0%' is longer than 21 characters", {projectNo});
}

// Builds a fixed record of 50 bytes: project number from offset 0, review name from 21, flags at
// 46 and 48, zeros elsewhere. Each replace swaps equally many bytes, so the length stays 50. A
// project number of 21 bytes fills its field with no zero behind it.
std::string RequestBytes(const std::string& projectNo, bool addWeldGraphics) {
  std::string bytes(50, '\0');
  const std::string project = Utf8ToCp1252(projectNo);
  bytes.replace(0, project.size(), project);
  bytes.replace(21, kLabelReviewName.size(), kLabelReviewName);
  bytes[46] = '\x01';
  bytes[48] = addWeldGraphics ? '\x01' : '\x00';
  return bytes;
}

// The SET lines prepare the environment, then echo pipes the pdsperl command line into qsub. The
// last argument of that command is prefix + "RevGen", the path of the request file and also the
// stem of the ".lst" file written and the ".dri" file read by this stage, so these names must
// change together.
std::string JobText(const std::string& projectNo, const ProjFileInfo& info, const std::string& prefix) {
  const std::string review(kLabelReviewName);
  return "SET IFC_PROD=PDS\r\nSET PROJ_NO=" + projectNo + "\r\nSET PROJ_ADDR=" + info.ProjAddr +
         "\r\nSET PROJ_FILE=" + info.ProjFile + "\r\necho pdsperl -S pdsqsub.cmd 7 pdbldtag.exe labelbld.log '" +
         ComputerName() + "' '" + prefix + review + "' | qsub -ke -ko -eo -o %COMPUTERNAME%:%TEMP%\\lbldr_" + review +
         ".log -r lbldr_" + review + " -x -q " + std::string(kLabelBuilderQueue);
}

std::string Formatted(std::string text) { return FormatMessageText(text, false, false); }

std::string MaxRestartsLine(size_t limit) {
  return "Max restarts count (" + std::to_string(limit) + ") reached. Giving up. Sorry :-( ...";
}

// The restart rule: true when a restart was decided; writes its status line either way.
bool DecideRestart(size_t& count, size_t limit, const std::string& reason) {
  // The count lives in GenerateDRVFiles and runs on over all jobs of one build. With a limit of 3
  // the first three calls raise it to 1, 2 and 3 and return true, the fourth returns false, so at
  // most four jobs are started.
  if (count < limit) {
    ++count;
    WriteStatus(reason + " ... Restarting Label-Builder batch job (Restarts " + std::to_string(count) + " of " +
                std::to_string(limit) + ") ...");
    return true;
  }
  WriteStatus(MaxRestartsLine(limit));
  return false;
}

// The label file of a record the job has left, "" while there is none. A file a writer still holds
// is not taken yet.
std::string FoundLabel(const ReviewModelInfo& r, const std::string& prefix) {
  // The label under the work prefix goes first. While it exists but isn't ready the answer is "",
  // without a look beside the model, so the caller asks again on its next pass.
  const std::string generated = prefix + r.BaseName + ".drv";
  if (IsFileExists(generated, kExistsFile)) return IsFileReady(generated) ? generated : std::string();
  const std::string beside = r.ModelFolder + r.BaseName + ".drv";
  if (!IsFileReady(beside)) return {};
  const double date = GetFileLastModifiedDate(beside);
  // A label beside the model may stem from an earlier run, so it counts only when both dates are
  // known (not 0) and it is at least as new as the model. An equal date is accepted.
  return date != 0 && r.SourceDate != 0 && date >= r.SourceDate ? beside : std::string();
}

void CopyLabel(ReviewModelInfo& r, const std::string& found, const std::string& prefix,
               const std::string& targetFolder) {
  // Cleared before the copy, so a failed copy is not pending either: the model turns red and
  // doesn't cause a restart of the job.
  r.Generate = false;
  const std::string target = targetFolder + r.BaseName + ".drv";
  WriteStatus("Copying DRV file: '" + found + "' to: '" + target + "' ...");
  CopyFileA(found, target, false, false, true);
  const FileOpError error = GetFileOpError();
  if (error.ErrNumber != 0) {
    const std::string tag = "Copying DRV file failed: " + Formatted(error.ErrDescription);
    SetModelNodeState(*r.Node, kNodeFailed, tag);
    WriteStatus(ModelNodeStatus(*r.Node, tag));
    return;
  }
  WriteStatus("DRV file copied successfully");
  SetModelNodeState(*r.Node, kNodeDone, "DRV file generated successfully");
  WriteStatus(ModelNodeStatus(*r.Node, "DRV file generated successfully"));
  // Only a label made under the work prefix is removed. One found beside the model stays where it
  // is.
  if (found.find(prefix) != std::string::npos) DeleteFileA(found);
}

// Steps of one job run: the label list; false when nothing is to be generated.
bool WriteLabelList(std::vector<ReviewModelInfo>& records, const std::string& prefix, const std::string& targetFolder,
                    bool force) {
  WriteStatus("Creating LST file ...");
  ModelListFile list;
  bool nothingToGenerate = true;
  for (ReviewModelInfo& r : records) {
    r.Generate = false;
    ui::Node* node = r.Node;
    // Red and green nodes are settled and skipped even with force. On a restart this leaves just
    // the models still marked as generating, so the list shrinks from job to job.
    if (node && node->BackColor() != kNodeFailed && node->BackColor() != kNodeDone) {
      WriteStatus("Processing model (generate DRV file): " + ModelNodePlace(*node) + " ...");
      // A date of 0 means unknown and never counts as up to date. A target equally old as the
      // model is current, and with force the dates are not looked at.
      if (!force && r.TargetDRVDate >= r.SourceDate && r.TargetDRVDate != 0 && r.SourceDate != 0) {
        const std::string tag = "DRV file: '" + targetFolder + r.BaseName + ".drv' is up to date";
        SetModelNodeState(*node, kNodeDone, tag);
        WriteStatus(tag);
      }
      // The colour is read again because the check above may just have turned the node green.
      if (node->BackColor() != kNodeDone) {
        nothingToGenerate = false;
        r.Generate = true;
        SetModelNodeState(*node, kNodeGenerating, "Generating DRV file ...");
        WriteStatus("Generating DRV file ...");
        list.Add(r.NetworkAddress, r.PathName, r.ModelFileSpec);
      }
    }
    Pump();
  }
  // Written even when no model was added. The caller then starts no job.
  list.Write(prefix + std::string(kLabelReviewName) + ".lst");
  return !nothingToGenerate;
}

// Every label was found while the job may still run: its log and control-file output are read only
// once it has left the queue.
void WaitForJobEnd() {
  while (true) {
    try {
      // An exception here only ends the wait with a status line. All labels have already been
      // dealt with, so a restart would gain nothing.
      if (LabelBuilderJob->IsJobReady(kLabelBuilderTimeOutMinutes)) return;
    } catch (...) {
      WriteStatus(Formatted(CurrentError().Description()));
      return;
    }
    PumpFor(gLabelBuilderPollPauseMs);
  }
}

// Poll passes until every label was found or the job is over; true when a restart was decided.
bool WatchJob(std::vector<ReviewModelInfo>& records, const std::string& prefix, const std::string& targetFolder,
              size_t& restarts, size_t limit) {
  bool restart = false;
  // One look at all records: takes the labels that are ready and returns how many are still
  // awaited. CopyLabel clears Generate, so a record is handled once per job run.
  auto pass = [&] {
    int pending = 0;
    for (ReviewModelInfo& r : records) {
      if (r.Generate && r.Node) {
        const std::string found = FoundLabel(r, prefix);
        if (!found.empty()) CopyLabel(r, found, prefix, targetFolder);
        else ++pending;
      }
      Pump();
    }
    return pending;
  };
  while (true) {
    // Reached also when the remaining labels were found but couldn't be copied, as those are no
    // longer pending.
    if (pass() == 0) {
      WaitForJobEnd();
      return restart;
    }
    bool finished = false;
    try {
      finished = LabelBuilderJob->IsJobReady(kLabelBuilderTimeOutMinutes);
    } catch (...) {
      const Error e = CurrentError();
      finished = true;
      // Only kErrExit asks for a restart straight away, with the error text as the reason. After
      // any other error the job counts as finished, and the second pass below decides whether
      // labels are missing.
      if (e.Number() == kErrExit) restart = DecideRestart(restarts, limit, Formatted(e.Description()));
      else WriteStatus(Formatted(e.Description()));
    }
    if (finished) {
      // The job may have written its last labels after the pass above.
      if (!restart && pass() == 0) return false;
      // Skipped when the error above already decided on a restart, otherwise one job would use up
      // two restarts.
      if (!restart) restart = DecideRestart(restarts, limit, "Not all DRV files created");
      return restart;
    }
    PumpFor(gLabelBuilderPollPauseMs);
  }
}

// Adds one job's output to the end of the control file, so the outputs of restarted jobs follow
// each other. Both paths stand between double quotes in the command, which is why GenerateDRVFiles
// refuses quotes and line breaks in the control file's path and the TEMP directory beforehand.
void AppendJobOutput(const std::string& output, const std::string& controlFile) {
  if (GetFileSize(output) == 0) return;
  int32_t processId = 0;
  const int32_t code =
      ExecA("more " + AddQuotes(output) + " >> " + AddQuotes(controlFile), "", kHidden, "", processId, true);
  // The text of the file operation error is preferred. Without one the exit code is reported, for
  // example "exit code 1".
  if (code != 0) {
    const FileOpError error = GetFileOpError();
    throw OwnError(kAppTitle, "Appending '%0%' to '%1%' failed: %2%",
                   {output, controlFile,
                    error.ErrNumber != 0 ? Formatted(error.ErrDescription) : "exit code " + std::to_string(code)});
  }
}

}  // namespace

std::string LabelBuilderWorkPrefix() { return gStage.workPrefix; }

// Checks its input, saves and deletes the old control file, registers the review and writes the
// request file, then runs jobs until WatchJob asks for no restart or nothing is left to list.
// State needed afterwards is in gStage, so LabelBuilderCleanUp has to follow on success and on
// failure alike.
void GenerateDRVFiles(std::vector<ReviewModelInfo>& records, ui::TreeView& tvw, const std::string& projectNo,
                      const ProjFileInfo& projFileInfo, const std::string& controlFile, const std::string& targetFolder,
                      bool addWeldGraphics, bool force) {
  try {
    CheckProjectNo(projectNo);
    RefuseUnquotable("Control file", controlFile);
    RefuseUnquotable("TEMP directory", gSysTempDir);
    const std::string review(kLabelReviewName);
    const std::string schema = "pd_" + projectNo;

    WriteStatus("Preparing to start Label-Builder batch job ...");
    const std::string prefix = CreateTempDir(gSysTempDir);
    // Set as soon as the folder exists, so the clean-up can remove it whatever fails next. The
    // path of the saved control file is added only after its copy succeeded, so a failed copy is
    // never put back.
    gStage = Stage{prefix, controlFile, {}};
    // Kept in the work folder until the build is over: a failed build puts it back.
    if (IsFileExists(controlFile, kExistsFile)) {
      const std::string saved = prefix + "\\" + std::string(kPreviousControlFile);
      if (!CopyFileA(controlFile, saved, false, false, true)) RaiseFileOpError();
      gStage.savedControl = saved;
    }
    // Must come after the copy above. The file has to go because the job outputs are appended to
    // it and would otherwise follow the old content.
    if (!DeleteFileA(controlFile)) RaiseFileOpError();
    PDSDBWrite(schema, DeleteRegistration());
    const std::string computer = ComputerName();
    PDSDBWrite(schema,
               "INSERT INTO pdtable_151 (review_no, review_title, review_type, control_file_spec, control_path_name, "
               "control_node, tag_file_spec, tag_path_name, tag_node) VALUES (" +
                   SQLString(review) + ", " + SQLString(review) + ", 1, " + SQLString(review + ".dri") + ", " +
                   SQLString(prefix) + ", " + SQLString(computer) + ", " + SQLString(review + ".tag") + ", " +
                   SQLString(prefix) + ", " + SQLString(computer) + ");");
    fs::WriteNewFile(fs::ToHostPath(prefix + review), RequestBytes(projectNo, addWeldGraphics), 0644);

    size_t restarts = 0;
    // One restart is allowed per record, including records that need no label. The count is not
    // reset between jobs.
    const size_t limit = records.size();
    bool restart = true;
    while (restart) {
      restart = false;
      if (!WriteLabelList(records, prefix, targetFolder, force)) {
        WriteStatus("No models to generate DRV files found");
        break;
      }
      WriteStatus("Starting Label-Builder batch job ...");
      const std::string jobText = JobText(projectNo, projFileInfo, prefix);
      // Releases the previous job's object before the next one is created, so two never exist at
      // once.
      LabelBuilderJob.reset();
      LabelBuilderJob = std::make_unique<CVarizeveroQueue>();
      LabelBuilderJob->SetTempDirectory(prefix);
      int32_t processId = 0;
      LabelBuilderJob->StartJob(jobText, "labelbld.log", false, processId, true);
      WriteStatus("Waiting for Label-Builder batch job (ID: " + LabelBuilderJob->GetRequestID() + ") ...");

      // The log is read after every job, also before a restart: the models it reports as failed
      // turn red and are therefore left out of the next list.
      restart = WatchJob(records, prefix, targetFolder, restarts, limit);

      const std::string log = LabelBuilderJob->GetLOGFile();
      if (!log.empty()) {
        WriteLOGFileContent(log);
        UncheckErrorModels(log, tvw);
      }
      AppendJobOutput(prefix + review + ".dri", controlFile);
    }

    // What is still marked as generating got no label from any job and no error from a log, so it
    // is settled as failed here.
    for (ReviewModelInfo& r : records) {
      if (r.Node && r.Node->BackColor() == kNodeGenerating) {
        const std::string tag = "Generating DRV file failed: DRV file not found";
        SetModelNodeState(*r.Node, kNodeFailed, tag);
        WriteStatus(ModelNodeStatus(*r.Node, tag));
      }
      Pump();
    }
  }
  QM_RETHROW("GenerateDRVFiles")
}

// The steps depend on their order: the job object, which was given the work prefix as its temp
// directory, is released before the folder is removed, and the saved control file is copied back
// before the folder holding it goes.
void LabelBuilderCleanUp(const std::string& projectNo, bool buildFailed) {
  if (!IsBlank(projectNo)) {
    try {
      PDSDBWrite("pd_" + projectNo, DeleteRegistration());
    } catch (...) {}
  }
  LabelBuilderJob.reset();
  // The copy and the removal may change the stored file error, so it is put back afterwards and
  // the caller still sees the one from the build.
  const FileOpError kept = GetFileOpError();
  if (buildFailed && !gStage.savedControl.empty()) CopyFileA(gStage.savedControl, gStage.controlFile);
  if (!gStage.workPrefix.empty()) RemoveRunTempFolder(gStage.workPrefix);
  SetFileOpError(kept);
  // With the paths emptied, a second call touches no files.
  gStage = Stage{};
}

}  // namespace qm
