#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "batchcheck/queue/CVarizeveroQueue.h"
#include "platform/ado/Recordset.h"
#include "platform/ui/Controls.h"
#include "platform/ui/TreeView.h"

// The envelope step of the batch check: one Envelope Builder job on the queue "PDclash_server" per
// checked model (or checked interference area without model nodes) whose envelope file must be
// rebuilt, in batches of at most maxJobs jobs, each batch waited for completely. Every item gets its
// node colour and its row on the "Envelope Builder" sheet of the open check report.
namespace qm {

class frmCheck;

// What the envelope operations use of the check window.
struct EnvWindow {
  ui::TreeView* tvw = nullptr;
  ui::ProgressBar* progressBar = nullptr;
  std::string envBuilderCaption;                             // the caption of chkEnvBuilder
  std::function<void(const std::string&)> setStatusBarText;  // a message template into panel "p1"
};

// The check window's tree, progress bar, chkEnvBuilder caption and status-bar text.
EnvWindow CheckEnvWindow(frmCheck& frm);

// Node colours (red in the low byte).
inline constexpr long kEnvColorGreen = 65280, kEnvColorRed = 255, kEnvColorYellow = 65535;

// The longest rest between two polling passes of the job waits (a QueueWatch: it ends as soon as a
// request leaves the queue, pumping window messages meanwhile); the local queue answers at once, so
// without it the wait would run the status command without rest. Between changes the passes still
// come this often, for the time-out of a job whose log stops changing. Tests shorten
// gEnvJobPollPauseMs.
inline constexpr int32_t kEnvJobPollPauseMs = 1000;
extern int32_t gEnvJobPollPauseMs;

// One submitted envelope job.
struct EnvJob {
  std::unique_ptr<CVarizeveroQueue> Queue;  // none in a free element
  ui::Node* Node = nullptr;
  bool IsArea = false;
  std::string AreaName;     // of the model's parent area for a model job
  std::string EnvFile;      // empty for an area job
  std::string ControlFile;  // the job's envelope control file
  std::string ModelFile;    // empty for an area job
  bool Done = false;
  std::string JobFolder;  // the folder made for the job below gTempDir; the only one removed
};

// The jobs of a step and how many of them ended "Not OK". A job is an item handed to the queue, also
// one the queue refused or whose name it cannot take; an item decided without a job (an envelope up
// to date, an empty design file, a model not found) is none.
struct JobCounts {
  int32_t jobs = 0, notOk = 0;
  // The area nodes whose envelope row ended "Not OK": the interference step keeps them red.
  std::set<const ui::Node*> notOkAreas;
  void Add(const std::string& status) {
    ++jobs;
    if (status == "Not OK") ++notOk;
  }
  JobCounts& operator+=(const JobCounts& other) {
    jobs += other.jobs;
    notOk += other.notOk;
    notOkAreas.insert(other.notOkAreas.begin(), other.notOkAreas.end());
    return *this;
  }
};

// Generates the envelope files of the checked items of the tree. maxJobs 0: no limit; jobTimeOut in
// minutes (0: never). Raises with "EnvBuilder" in front of the source after the jobs of an open
// batch were killed and their folders and control files removed. Returns its jobs.
JobCounts EnvBuilder(EnvWindow& w, int32_t maxJobs, int32_t jobTimeOut, bool force);
JobCounts EnvBuilder(frmCheck& frm, int32_t maxJobs, int32_t jobTimeOut, bool force);
// Waits for every job of the batch, judges and reports each. Raises with "Wait4EnvBuilder" in front.
JobCounts Wait4EnvBuilder(EnvWindow& w, std::vector<EnvJob>& jobs, int32_t jobTimeOut);

// The five lines of an envelope job's request: itemName is the area name or model number, jobName
// the name the queue shows.
std::string EnvJobRequest(const std::string& itemName, const std::string& jobName, const std::string& controlFile);

// --- shared with the interference jobs ---

// The COMPUTERNAME the batch server writes its answers to.
std::string ComputerName();
// The job name goes between double quotes and the log name bare into a job's command lines; raises
// error 1 when either holds what would end the quotes, end the line or be acted on by the
// interpreter.
void CheckQueueableNames(const std::string& logName, const std::string& jobName);
// The progress bar one step on (up to its Max) with "n of m items processed" in the status bar.
void ProgressStep(EnvWindow& w);
// The text of the discipline an area node belongs to: its parent's, or in discipline 3 the
// grandparent's (a sub-project node stands between).
std::string DisciplineText(const ui::Node* area, int32_t disciplineIndexNo);

// --- shared with the envelope status check ---

// Area index numbers collected as ", n, m, " so that n is present when ", n, " occurs.
class AreaIndexList {
 public:
  // False when the number was there already.
  bool Add(int32_t areaIndexNo);
  bool Contains(int32_t areaIndexNo) const;
  bool IsBlank() const;
  // "n, m" for SQL.
  std::string SqlList() const;

 private:
  std::string text_;
};

// The model rows of the areas (network_address, path_name, discipline_indx_no, model_no,
// model_file_spec, model_type of pdtable_113); raises "No models in PDS-Project: '%0%' found" when
// there is none.
ado::RecordsetPtr ReadAreaModels(const std::string& schema, const AreaIndexList& areas);
// Narrows the model rows to one model of a discipline.
void FilterModelRows(ado::Recordset& rs, int32_t disciplineIndxNo, const std::string& modelNo);
// The reachable path of the current model row's file ("" with the reason in FileOpError).
std::string ModelRowFile(ado::Recordset& rs);
// The two fields of the current row the model-file rules look at.
int32_t ModelRowDiscipline(ado::Recordset& rs);
int32_t ModelRowType(ado::Recordset& rs);

// The item's status colour: green for "OK", yellow for "Warning", red for anything else.
long EnvStatusColor(const std::string& status);

}  // namespace qm
