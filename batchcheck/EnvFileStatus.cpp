/*
 * Judges the checked models of the tree by comparing the time stamps of model file and envelope
 * file. ReportENVFileStatus frames the run: it locks the controls, expands the nodes, creates the
 * report, lets CheckENVFiles fill it, saves it and unlocks again. CheckENVFiles goes through the
 * tree twice, first to collect the areas for a single database read, then to judge model by model.
 * The recordset from that read is shared by all models and filtered anew for each, so the filter
 * must be set before JudgeModel.
 */
#include "batchcheck/EnvFileStatus.h"

#include <optional>

#include "batchcheck/CheckReport.h"
#include "core/AppState.h"
#include "core/FileOperationModule.h"
#include "core/FileOperations.h"
#include "core/ProcessModule.h"
#include "database/DB_BASE.h"
#include "localisation/ControlLocking.h"
#include "localisation/MessageModule.h"
#include "pds/PDSProjectModule.h"
#include "pds/modeltree/modTreeView.h"

namespace qm {

namespace {

constexpr std::string_view kMsgNoModelSelected = "No models to check selected. Please select at least one model";
constexpr int32_t kButtonsYesNoQuestion = 36, kAnswerYes = 6, kIconExclamation = 48;

// The status picks the node colour through EnvStatusColor; both texts go into the report row.
struct ModelStatus {
  std::string status, description;
};

// The row of one model; rs holds the model's rows (filtered).
ModelStatus JudgeModel(ado::Recordset& rs, const std::string& modelNo) {
  if (rs.Eof()) return {"Not OK", "Model '" + modelNo + "' not found in project schema"};
  // Model and envelope file come from the rows of another model type than 1 in discipline 3, from
  // the last row elsewhere.
  std::string modelFile;
  // The first row with a file error ends the judgement, even when a later row would name a
  // reachable file. If discipline 3 has only rows of type 1, modelFile is still empty after the
  // loop.
  for (; !rs.Eof(); rs.MoveNext()) {
    if (ModelRowDiscipline(rs) != 3 || ModelRowType(rs) != 1) modelFile = ModelRowFile(rs);
    if (const FileOpError e = GetFileOpError(); e.ErrNumber != 0) return {"Not OK", e.ErrDescription};
  }
  if (!IsFileExists(modelFile)) return {"Not OK", "Model file '" + modelFile + "' not exists"};
  const std::string envFile = GetFileFolder(modelFile) + GetFileBaseName(modelFile) + ".env";
  if (!IsFileExists(envFile)) return {"Not OK", "Envelope file '" + envFile + "' not exists"};
  const double envDate = GetFileLastModifiedDate(envFile), modelDate = GetFileLastModifiedDate(modelFile);
  // Equal dates count as up to date. A date of 0 on either side gives "Warning", whatever the
  // other date is.
  if (envDate >= modelDate && envDate != 0 && modelDate != 0)
    return {"OK", "Envelope file: '" + envFile + "' is up to date"};
  return {"Warning", "Envelope file: '" + envFile + "' is out of date"};
}

}  // namespace

void CheckENVFiles(EnvWindow& w) {
  ado::RecordsetPtr rs;
  try {
    w.progressBar->SetValue(0);
    WriteStatus("Checking envelope files ...");
    ui::TreeNodes& nodes = w.tvw->Nodes();
    const long normal = GetTreeNodeBackColor();
    AreaIndexList areas;
    int32_t count = 0;
    // Unchecked model nodes are reset too, so colours of an earlier run do not stay beside the new
    // results.
    for (int i = 1; i <= nodes.Count(); ++i) {
      ui::Node* node = nodes.Item(i);
      if (IsModelNode(node)) {
        node->SetBackColor(normal);
        if (node->Checked()) {
          int32_t d = -1, a = -1;
          std::string areaName, description;
          GetAreaNodeData(node->Parent(), d, a, areaName, description);
          areas.Add(a);
          ++count;
        }
      }
      DoEventsIfInput();
    }
    // Stops before the database read, which needs at least one area in its list.
    if (count == 0) throw OwnError("", kMsgNoModelSelected);
    rs = ReadAreaModels(GetProjectSchemaName(GetCurrentProjectNo()), areas);
    w.progressBar->SetMin(0);
    w.progressBar->SetMax(count);
    w.progressBar->SetValue(0);
    for (int i = 1; i <= nodes.Count(); ++i) {
      ui::Node* node = nodes.Item(i);
      if (!IsModelNode(node) || !node->Checked()) continue;
      int32_t d = -1, a = -1, partition = -1;
      std::string areaName, areaDescription, modelNo, modelDescription;
      // Both calls write to d; the filter below uses what GetModelNodeData leaves in it.
      GetAreaNodeData(node->Parent(), d, a, areaName, areaDescription);
      GetModelNodeData(node, d, modelNo, modelDescription, partition);
      WriteStatus("Processing model: '" + modelNo + "' ...");
      FilterModelRows(*rs, d, modelNo);
      const ModelStatus row = JudgeModel(*rs, modelNo);
      node->SetBackColor(EnvStatusColor(row.status));
      AddModel2Report(node, row.status, row.description);
      if (w.progressBar->Max() > w.progressBar->Value()) w.progressBar->SetValue(w.progressBar->Value() + 1);
      DoEventsIfInput();
    }
  } catch (...) {
    // The error is captured before the clean-up, whose own calls could otherwise replace it.
    const Error e = CurrentError().Rethrown("CheckENVFiles");
    ResetRecordset(rs, false);
    w.progressBar->SetValue(0);
    throw e;
  }
  ResetRecordset(rs, false);
  w.progressBar->SetValue(0);
  WriteStatus("Checking envelope files done");
}

void ReportENVFileStatus(EnvWindow& w) {
  std::string state;
  // Holds the error until the catch block is left, so the message, the closing and the unlocking
  // run in one sequence for success and failure.
  std::optional<Error> failure;
  try {
    state = LockFormControls();
    NodeExpandAllSelected(GetUserIniFile(), *w.tvw, "model", 0, "Check" + GetCurrentProjectNo(), false);
    const std::string file = GetCheckReportFileName();
    ReportCreateNew(file, false);
    CheckENVFiles(w);
    // ReportClose hands its error back instead of raising it; throwing it here skips the offer to
    // open a report that was not saved.
    if (std::optional<Error> unsaved = ReportClose(true, true)) throw *unsaved;
    if (ShowMessage("Show excel report?", kButtonsYesNoQuestion) == kAnswerYes) {
      int32_t result = 0;
      ShellExec("Open", file, "", "", result);
    }
  } catch (...) {
    failure = CurrentError();
  }
  if (failure) ShowMessage(*failure, kIconExclamation);
  // Reached on failure as well, where the report may still be open; the result is ignored because
  // the error has been shown by then.
  ReportClose(true, true);
  UnlockFormControls(state);
}

void ReportENVFileStatus(frmCheck& frm) {
  EnvWindow w = CheckEnvWindow(frm);
  ReportENVFileStatus(w);
}

}  // namespace qm
