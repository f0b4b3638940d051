#pragma once
#include <sqlite3.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "standins/microstation/dgnfile/DesignFile.h"
#include "standins/ris/common/Tool.h"

// What the PDS batch servers (the envelope builder and the interference checker) share: the job's
// environment, its log, the test knobs, the project's models and the envelope files.
namespace qm::pdsserver {

// A failure that ends the job: an ERROR line in the log and a non-zero exit.
struct JobError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// What a failure says in a job log: the finished sentence (an own error's template filled in).
std::string ErrorText(const std::exception& e);

// PROJ_NO, PROJ_ADDR, PROJ_FILE and TEMP (the job folder) of the job.
struct JobEnv {
  std::string projectNo, projAddr, projFile, temp;
  std::filesystem::path tempHost;
};
JobEnv ReadJobEnv();

// Test knobs, off by default: the file "pdsservers.ini" in the site's pds/ folder, a section per
// server, keys "<log name>.<knob>":
//   Hang=1          after the log is written the server waits until it is killed
//   HangAge=<min>   ... with the log's time set that many minutes back
//   Error=<text>    the log gets "ERROR: <text>" after the work, and the exit code is 1
//   DelayMs=<ms>    a pause after every log line
//   DieAfter=<text> the server is killed (SIGKILL) right after it logs a line that begins with the text
struct Knobs {
  bool hang = false;
  int hangAgeMinutes = 0;
  std::string error;
  int delayMs = 0;
  std::string dieAfter;
  std::string endAfter;    // a file the job waits for after its work (at most kEndAfterMs)
  std::string writeAfter;  // a file the interference checker waits for before its final write (likewise)
};
inline constexpr int kEndAfterMs = 60000;
// Waits until the file exists, at most kEndAfterMs; nothing for "".
void WaitForKnobFile(const std::string& file);
std::filesystem::path KnobsFile();
Knobs ReadKnobs(std::string_view server, const std::string& logName);
// One knob of the server's section ("" or 0 when the file or the key is absent).
std::string KnobValue(std::string_view server, const std::string& key);
int KnobNumber(std::string_view server, const std::string& key);
// Sets the log's time ageMinutes back (when above 0), then waits until the process is killed.
[[noreturn]] void HangUntilKilled(const std::filesystem::path& log, int ageMinutes);

// The job log, created anew; every line is written through at once (LF line ends).
class JobLog {
 public:
  JobLog(const std::filesystem::path& file, int delayMs, std::string dieAfter = "");
  ~JobLog();
  JobLog(const JobLog&) = delete;
  JobLog& operator=(const JobLog&) = delete;
  void Line(const std::string& text);
  const std::filesystem::path& File() const { return file_; }

 private:
  std::filesystem::path file_;
  int fd_ = -1;
  int delayMs_ = 0;
  std::string dieAfter_;
};

// How long a job waits for a lock of the project's schema: at most the job time-out, the minutes
// of kJobTimeOutVariable (platform/process/ProgramStart.h) that the check run hands to its jobs
// through the queue; absent or 0, as long as it takes. Knob "MinuteMs" of the server's section: the
// length of those minutes (tests).
struct LockWait {
  int minutes = 0;           // 0: no limit
  int64_t minuteMs = 60000;  // also the pause between two log lines of a wait
  int64_t LimitMs() const { return minutes * minuteMs; }
};
LockWait ReadLockWait(std::string_view server);
// The pause between two tries of a lock.
inline constexpr int kLockPollMs = 100;

// Runs a server: argv is (log name, control file, computer name). Reads the environment, creates
// the log in TEMP, reads the control file and hands everything to `work`; a JobError or any other
// failure becomes an ERROR line and exit code 1. Then the knobs.
struct Job {
  JobEnv env;
  JobLog* log = nullptr;
  LockWait lockWait;
  std::string logName, controlFile, computerName;
  std::string request;  // the control file's bytes
};
int RunServer(std::string_view server, int argc, char** argv, const std::function<void(Job&)>& work);

// ---- the project ----

// The open schema "pd_" + the job's project number; JobError when it does not exist. A statement
// that finds the schema locked waits as the job's LockWait allows, with a log line when the wait
// begins and one per minute after, naming the schema and, where it can be read, the holder. Once a
// wait has outlasted the job time-out the statement fails with that said, and no later statement
// of the job waits, but the one that gives back what the job holds (ExecAfterFailure).
class Schema {
 public:
  explicit Schema(const Job& job);
  ~Schema();
  Schema(const Schema&) = delete;
  Schema& operator=(const Schema&) = delete;
  sqlite3* get() const { return db_->get(); }
  void Exec(const std::string& sql);
  // Runs a query and calls `row` with each row's statement.
  void Query(const std::string& sql, const std::function<void(sqlite3_stmt*)>& row,
             const std::vector<std::string>& texts = {});
  // Takes the write lock ("begin immediate"), waiting as above.
  void BeginWrite();
  // Runs `sql` after the job failed, to give back what it holds in the schema (`what`, named in the
  // wait's log lines): a wait of its own for the write lock, as long as the job time-out again, also
  // when an earlier wait gave up. JobError when that wait gives up too.
  void ExecAfterFailure(const std::string& sql, const std::string& what);
  // "process <id> (<name>)" of the process holding the schema's write lock; "" when none or unknown.
  std::string WriteLockHolder() const;

 private:
  static int OnBusy(void* self, int count);
  // The error text of a failed statement: the give-up of a wait, else `what` failed and why.
  std::string Failure(const std::string& what, int rc, const std::string& detail = {}) const;

  std::string name_;
  std::unique_ptr<ristool::Db> db_;  // through the schema store
  JobLog* log_ = nullptr;
  LockWait lockWait_;
  std::chrono::steady_clock::time_point waitBegan_, nextLine_;
  bool gaveUp_ = false;
  std::string heldBy_;   // the holder when the wait gave up
  std::string waitFor_;  // what a wait after a failure is for, in its log lines
};

std::string ColumnText(sqlite3_stmt* st, int column);  // NULL reads as ""

struct Model {
  int64_t index = 0;
  int discipline = 0, area = 0, partition = 0;
  std::string number;
  std::string file;      // Windows path of the design file, "" when it cannot be resolved
  std::string envelope;  // Windows path of its envelope, "" likewise
  std::filesystem::path host, envelopeHost;
};
// Every model of pdtable_113 (optionally narrowed by a condition whose "?" take `texts`), in model
// index order.
std::vector<Model> ReadModels(Schema& schema, const std::string& where = {},
                              const std::vector<std::string>& texts = {});
// Every model of pdtable_113 with its design file once: a row naming the design file of an earlier
// row (a structural model's rows of its two model types) is left out.
std::vector<Model> ReadModelFiles(Schema& schema);

// An interference volume in master units; all zero means none.
struct Volume {
  std::array<double, 6> v{};
  bool IsEmpty() const;
};
// The project's units of resolution per master unit, as the program takes them: the working units of
// the model seed file "mdlsdz.dgn" in the project directory (pdtable_102, row 99). JobError when there
// is none or it cannot be read.
double ProjectUorPerMaster(Schema& schema);
// pdtable_112 holds the areas' volumes in units of resolution, as every design coordinate: turns the
// volumes, read so, into master units. The units are read only for a volume that is not empty.
void VolumesInMasterUnits(Schema& schema, const std::vector<Volume*>& volumes);

// ---- envelopes ----
//
// Text beside the model, "<base name>.env":
//   QMENV 1
//   model_no=<model number>
//   uor=<units of resolution per master unit>
//   <xlo> <ylo> <zlo> <xhi> <yhi> <zhi> [linkage numbers]     one line per element
// A model without elements has an empty envelope (no bytes).
struct EnvelopeElement {
  std::array<int32_t, 6> range{};
  std::array<int64_t, 4> linkage{};
  bool hasLinkage = false;
};
struct Envelope {
  std::string modelNo;
  double uorPerMaster = 1;
  std::vector<EnvelopeElement> elements;
};
// Builds an envelope as the model's design file is read (dgn::ReadEach): appends the element's line,
// and before the first one (`out` empty) the head. A model without elements leaves `out` empty.
void AppendEnvelopeLine(std::string& out, const dgn::DesignFile& header, const dgn::ElementLine& line);
// Writes an envelope as a new file: a work file renamed into place once complete, not flushed (an
// envelope can always be built again). JobError on failure.
void WriteEnvelopeFile(const std::filesystem::path& file, std::string_view bytes);
// nullopt with the reason in `error` for bytes that are no envelope, or a damaged one: a unit that is
// no positive finite number, or element range numbers beyond 32 bits.
std::optional<Envelope> ParseEnvelope(std::string_view bytes, std::string* error);

// The range of an element in master units.
std::array<double, 6> InMasterUnits(const std::array<int32_t, 6>& range, double uorPerMaster);

}  // namespace qm::pdsserver
