#pragma once
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "batchcheck/EnvBuilder.h"
#include "batchcheck/queue/CVarizeveroQueue.h"
#include "platform/ui/TreeView.h"

// The interference step of the batch check: PDS's Interference Checker as jobs on the queue
// "PDclash_server", one per checked interference area (at most maxJobs at a time) or one for the
// whole project. Each job's count of interferences goes into the node colour, the run log and a row
// of the "Interference Checker" sheet of the open check report.
namespace qm {

class frmCheck;

// One submitted area job.
struct IntJob {
  std::unique_ptr<CVarizeveroQueue> Queue;  // none in a free element
  std::string DisciplineText;
  std::string AreaName;
  ui::Node* Node = nullptr;
  std::string ControlFile;
  bool Done = false;
  std::string JobFolder;  // the folder made for the job in TEMP; the only one removed
  bool EnvNotOk = false;  // the area's envelopes failed in this run: its node ends red
};

// A job's row: "OK" with its count; "Warning" with its count and the number of models it left out
// (their envelopes missing or damaged); "Not OK" when it failed, naming why where its log says so.
//
// One job per checked area of the tree. maxJobs 0: no limit; jobTimeOut in minutes (0: never).
// envNotOkAreas (the envelope step's notOkAreas) end red whatever their rows say. Raises with
// "IntChecker4Area" in front of the source after the jobs of an open batch were killed and their
// folders and control files removed. Returns its jobs: every area's row is a job's.
JobCounts IntChecker4Area(EnvWindow& w, int32_t maxJobs, int32_t jobTimeOut,
                          const std::set<const ui::Node*>& envNotOkAreas = {});
JobCounts IntChecker4Area(frmCheck& frm, int32_t maxJobs, int32_t jobTimeOut,
                          const std::set<const ui::Node*>& envNotOkAreas = {});
// Waits for every job of the batch, judges and reports each. Raises with "Wait4IntChecker" in front.
JobCounts Wait4IntChecker(EnvWindow& w, std::vector<IntJob>& jobs, int32_t jobTimeOut);
// One job for the whole project, with TEMP as its work folder. Every failure (the time-out too)
// ends it without a report row, raised with "IntChecker4Project" in front. Returns its one job.
JobCounts IntChecker4Project(EnvWindow& w, int32_t jobTimeOut);
JobCounts IntChecker4Project(frmCheck& frm, int32_t jobTimeOut);

// The number after the first "Total interferences =" of the job log (the character after "=" is
// skipped), ended by a line feed; -1 without one. Raises "Overflow" (6) beyond 32 bits.
int32_t GetInterferenceCount(const std::string& logFile);
// The texts of the job log's "ERROR: " lines, joined by "; " ("" for none or no log).
std::string GetJobLogErrors(const std::string& logFile);
// The number after "Models left out =" in the job log; 0 without one.
int32_t GetModelsLeftOut(const std::string& logFile);
// A new folder in parentFolder whose full path is 9 characters long; raises "The length of TEMP
// directory is incorrect" when parentFolder with its "\" has 9 or more.
std::string CreateTempDir4IntChecker(const std::string& parentFolder);
// The length of a path text in characters, as the batch servers count it.
size_t PathLength(std::string_view path);
// "0" to "9" or "a" to "z".
std::string GetRandomChar();

// The lines of an interference job's request; projectJob gives the submit form of the project job.
std::string IntJobRequest(const std::string& requestName, const std::string& logName, const std::string& controlFile,
                          bool projectJob);
// The first 8 characters of the name and ".ilg".
std::string IntJobLogName(const std::string& name);

}  // namespace qm
