#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "batchcheck/queue/CVarizeveroQueue.h"
#include "core/AppState.h"
#include "platform/ui/TreeView.h"
#include "review/ReviewBuildRecords.h"

// The Label-Builder stage of the review configuration build: label files (".drv") of the selected
// models made by the PDS Label-Builder as a batch job, watched for, copied into the target folder and
// the job restarted while some are missing; and the check of the job's log.
namespace qm {

// The name under which the stage registers its temporary review, and the queue of its jobs.
inline constexpr std::string_view kLabelReviewName = "RevGen";
inline constexpr std::string_view kLabelBuilderQueue = "PDlabel_builder";
// The request file holds the project number in this many bytes.
inline constexpr size_t kLabelProjectNoBytes = 21;
// Minutes without progress in the job's log after which the job is killed.
inline constexpr int32_t kLabelBuilderTimeOutMinutes = 5;
// The pause, pumping, between two looks for the label files (tests shorten it).
inline constexpr int32_t kLabelBuilderPollPauseMs = 250;
extern int32_t gLabelBuilderPollPauseMs;

// The queue job object of the current job; replaced for every job, released by the clean-up.
extern std::unique_ptr<CVarizeveroQueue> LabelBuilderJob;

// Marks red, with the reason as tag, every checked model node that the job log reports as not
// processed successfully. Raises what reading the log or marking raised, "UncheckErrorModels" in
// front of its source.
void UncheckErrorModels(const std::string& logFile, ui::TreeView& tvw);

// Has the label files of the records made whose label in targetFolder is missing or older than the
// model (every one not yet red or green with force), copies them into targetFolder and appends the
// job's control-file output to controlFile, which it deletes first (a copy of it is kept for
// LabelBuilderCleanUp). Records without a node are left out. Raises on failure.
void GenerateDRVFiles(std::vector<ReviewModelInfo>& records, ui::TreeView& tvw, const std::string& projectNo,
                      const ProjFileInfo& projFileInfo, const std::string& controlFile, const std::string& targetFolder,
                      bool addWeldGraphics, bool force);

// The clean-up after the build, also after a failure; nothing in it raises. Deletes the review
// registration in the project's schema, releases LabelBuilderJob, puts the previous control file
// back when the build failed, and removes the stage's work folder.
void LabelBuilderCleanUp(const std::string& projectNo, bool buildFailed);

// The work prefix of the last stage ("" before the first or after the clean-up).
std::string LabelBuilderWorkPrefix();

}  // namespace qm
