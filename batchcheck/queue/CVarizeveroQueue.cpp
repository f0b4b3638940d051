/*
 * Submits batch jobs with a command line, follows them with qstat and removes them with qdel. The
 * output of each command goes to a new temporary file, which is read and then deleted. StartJob
 * writes the job script, submits it and stores the queue name, request id and times; IsJobReady
 * takes the job as finished once its id has left the queues, and KillJob ends it early. One object
 * follows one job at a time, and RequestID_ together with EndTime_ tells whether it is running.
 * QueueWatch paces the waiting between two checks.
 */
#include "batchcheck/queue/CVarizeveroQueue.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

#include "core/ExecA.h"
#include "core/FileOperationModule.h"
#include "core/FileOperations.h"
#include "core/Folders.h"
#include "core/TimeModule.h"
#include "platform/fs/AtomicFile.h"
#include "platform/fs/FileInfo.h"
#include "platform/fs/FolderWatch.h"
#include "platform/fs/Path.h"
#include "platform/fs/Site.h"
#include "platform/runtime/Date.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Pump.h"
#include "platform/runtime/Text.h"

namespace qm {

// A variable and not a constant, so that the pause between two checks in WaitForJob can be changed
// at run time.
int32_t gWaitForJobSleepMs = kWaitForJobSleepMs;

namespace {

// How often a rest pumps window messages.
constexpr int32_t kRestPumpMs = 10;
// File times come from the kernel's coarse clock, which may lag the clock read here by a tick.
constexpr auto kFileClockLag = std::chrono::milliseconds(20);

constexpr int32_t kHidden = 0;
constexpr std::string_view kMsgTempNotDefined =
    "TEMP directory not defined or not existing. Please first set operating system environment variable TEMP to "
    "correct folder";
constexpr std::string_view kMsgTimeOut = "Job: %0% has %1% minutes not responded and was killed";

// Queue names and request ids come from requests and from queue output and go unquoted into command
// lines; a character the interpreter acts on, or a blank, would change what the line does.
constexpr std::string_view kUnsafeInCommand = " \t\"%^&|<>\r\n";

std::string Trim(std::string_view s) { return std::string(TrimSpaces(s)); }

[[noreturn]] void Raise(std::string_view text, std::initializer_list<std::string_view> args = {}) {
  throw OwnError(kAppTitle, text, args);
}

void RefuseUnsafe(std::string_view what, const std::string& value) {
  // An empty value passes. StartJob needs this for PipeQueueName_, which is empty when qstat
  // reports no destination set.
  if (value.find_first_of(kUnsafeInCommand) != std::string::npos)
    Raise(std::string(what) + " '%0%' is not valid", {value});
}

// Paths go into command lines between double quotes.
void RefuseUnsafePath(std::string_view what, const std::string& path) {
  // Blanks are allowed here, since the quotes hold them together; a quote or a line break would
  // end the quoted part early.
  if (path.find_first_of("\"\r\n") != std::string::npos) Raise(std::string(what) + " '%0%' is not valid", {path});
}

// Removes every "echo " whatever its letter case.
std::string WithoutEcho(std::string_view text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    // After a match the test starts again at the next position. "ECHO call a & echo call b"
    // becomes "call a & call b".
    if (i + 5 <= text.size() && EqualsNoCase(text.substr(i, 5), "echo ")) {
      i += 5;
      continue;
    }
    out += text[i++];
  }
  return out;
}

// Keeps empty parts: "a  b" split at a blank gives "a", "" and "b". Even an empty text gives one
// part, so the result is never empty.
std::vector<std::string> SplitAt(std::string_view text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t end = text.find(separator, start);
    if (end == std::string_view::npos) {
      parts.emplace_back(text.substr(start));
      return parts;
    }
    parts.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
}

// The output text trimmed, without CR, as lines.
std::vector<std::string> OutputLines(const std::string& text) {
  std::string t = Trim(text);
  std::string noCr;
  for (char c : t)
    if (c != '\r') noCr += c;
  return SplitAt(noCr, '\n');
}

// Minutes since day 0, counted as whole minute boundaries.
int64_t MinuteIndex(double date) {
  // Rounding to whole seconds first removes the small error of a day fraction. Dates before day 0
  // are rounded down as well: -61 seconds gives -((61 + 59) / 60) = -2, not -1.
  const int64_t seconds = std::llround(date * 86400.0);
  return seconds >= 0 ? seconds / 60 : -((-seconds + 59) / 60);
}

// A failure leaving IsJobReady or KillJob: the queue and job as they stood in front of the text.
Error Prefixed(std::string_view procedure, const std::string& queue, const std::string& id) {
  // Reads the error being handled, so it has to be called inside a catch block. The number is
  // kept, and callers can still tell the errors apart by it.
  Error e = CurrentError();
  return Error(e.Number(), ChainSource(procedure, 0, e.Source()),
               "Queue: " + queue + "; Job: " + id + ": " + e.Description());
}

}  // namespace

QueueWatch::QueueWatch() {
  try {
    watch_ = std::make_unique<fs::FolderWatch>(site::QueueDir() / "requests");
  } catch (...) {
    // No site: nothing to watch, every rest is the whole pause.
  }
}

// Defined here, where FolderWatch is a complete type, as deleting it requires.
QueueWatch::~QueueWatch() = default;

// Returns true as soon as the watch reports a change and false when the pause is over. Messages
// are pumped in both cases, so the windows stay responsive.
bool QueueWatch::Rest(int32_t milliseconds) {
  if (!watch_ || !watch_->Active()) {
    PumpFor(milliseconds);
    return false;
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (true) {
    Pump();
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
    // Waits in slices of at most 10 ms to get back to the message pump. A pause of 25 ms is waited
    // as about 10, 10 and 5.
    if (watch_->Wait(static_cast<int32_t>(std::clamp<int64_t>(left, 0, kRestPumpMs)))) return true;
    // The wait just done covered the whole remainder, so the pause is over.
    if (left <= kRestPumpMs) return false;
  }
}

CVarizeveroQueue::CVarizeveroQueue() {
  // An empty name selects the TEMP folder; the constructor throws if that does not exist.
  SetTempDirectory("");
  ResetJob();
}

CVarizeveroQueue::~CVarizeveroQueue() {
  try {
    // Only clears the members: a job still in the queue goes on running after its object is gone.
    ResetJob();
  } catch (...) {}
}

// Leaves TempDirectory_, PipeQueueName_ and SubmittedAt_ alone. StartJob sets the last two anew
// for each job.
void CVarizeveroQueue::ResetJob() {
  RequestID_.clear();
  QueueName_.clear();
  LOGFileSpec_.clear();
  LOGFile_.clear();
  StartTime_ = 0;
  EndTime_ = 0;
}

void CVarizeveroQueue::SetTempDirectory(const std::string& directory) {
  size_t characters = 0;
  // Counts UTF-8 characters by skipping continuation bytes. A name of a single character, even one
  // of two bytes such as "ä", is treated as not given.
  for (unsigned char c : directory) characters += (c & 0xC0) != 0x80;
  const std::string dir = characters == 1 ? std::string() : directory;
  if (!dir.empty() && IsFileExists(dir, kExistsFolder)) {
    TempDirectory_ = dir;
  } else {
    const char* temp = std::getenv("TEMP");
    if (temp && *temp && IsFileExists(temp, kExistsFolder)) TempDirectory_ = temp;
    else throw OwnError("CVarizeveroQueue::SetTempDirectory", kMsgTempNotDefined);
  }
  // Callers append file names directly, so the folder must end in a separator: "D:\work" becomes
  // "D:\work\". Both branches above store a non-empty name, so back() is valid.
  if (TempDirectory_.back() != '\\' && TempDirectory_.back() != '/') TempDirectory_ += '\\';
}

std::string CVarizeveroQueue::NewOutputFile() const {
  std::string file = TempDirectory_ + GetTempNameA();
  RefuseUnsafePath("Command output file", file);
  // Removes a leftover of the same name, so that a file found after the command was written by
  // that command.
  DeleteFileA(file);
  return file;
}

void CVarizeveroQueue::RunCommand(const std::string& command, const std::string& outputFile, int32_t& processId) const {
  ExecA(command, AddQuotes(outputFile), kHidden, TempDirectory_, processId, true);
}

// Returns the name of the output file, which the caller has to delete. The two texts are the
// errors for a file that was not created and for one that is empty.
std::string CVarizeveroQueue::RunChecked(const std::string& command, std::string_view missing,
                                         std::string_view empty) const {
  const std::string outputFile = NewOutputFile();
  try {
    int32_t processId = 0;
    RunCommand(command, outputFile, processId);
    if (!IsFileExistsA(outputFile)) Raise(missing);
    if (GetFileSize(outputFile) == 0) Raise(empty);
    return outputFile;
  } catch (...) {
    // The caller does not get the name when this throws, so the file has to be deleted here.
    DeleteFileA(outputFile);
    throw;
  }
}

bool CVarizeveroQueue::StartJob(const std::string& request, const std::string& logFile, bool killRunning,
                                int32_t& processId, bool setTempEnvironment) {
  // Stands outside the main try, whose handler calls ResetJob: a refused start or a failed kill
  // must not forget the job still being followed.
  if (!RequestID_.empty()) {
    try {
      if (!killRunning) Raise("Job is already running");
      KillJob();
    }
    QM_RETHROW("StartJob")
  }
  std::string scriptFile, outputFile;
  // An empty name means that the file was not reached yet, so this can run after a failure at any
  // step.
  auto removeFiles = [&] {
    if (!outputFile.empty()) DeleteFileA(outputFile);
    if (!scriptFile.empty()) DeleteFileA(scriptFile);
  };
  try {
    ResetJob();
    // Checks the folder again, since it may have gone since the last call; TEMP then takes its
    // place.
    SetTempDirectory(TempDirectory_);
    if (IsBlank(request)) Raise("Cannot enqueue empty request");

    // For "qsub -q batch1 x" the marker is found at 5, reading starts at 8 and stops at the blank
    // at 14, which gives "batch1".
    const size_t q = request.find("-q ");
    const size_t from = q == std::string::npos ? 2 : q + 3;
    if (from < request.size()) {
      const size_t to = request.find(' ', from);
      QueueName_ = Trim(request.substr(from, to == std::string::npos ? std::string::npos : to - from));
    }
    if (QueueName_.empty()) Raise("Queue name not found");
    // Has to come before ReadPipeQueueName, which puts this name into a command line.
    RefuseUnsafe("Queue name", QueueName_);
    const std::string scriptPath = TempDirectory_ + GetTempNameA();
    RefuseUnsafePath("Job script path", scriptPath);
    PipeQueueName_ = ReadPipeQueueName();
    RefuseUnsafe("Queue name", PipeQueueName_);

    if (IsBlank(logFile)) Raise("LOG file not defined");
    LOGFileSpec_ = Trim(logFile);

    // The part before the first bar becomes the script, the part after it the submit command.
    // "echo call a.cmd | qsub -q b1" writes "call a.cmd" and runs qsub -q b1 with the quoted
    // script path added. Without a bar the whole request serves as both.
    const size_t bar = request.find('|');
    const std::string scriptPart = bar == std::string::npos ? request : request.substr(0, bar);
    const std::string submitPart = bar == std::string::npos ? request : request.substr(bar + 1);
    scriptFile = scriptPath;
    std::string script;
    // Points the job at the folder in which IsJobReady looks for its log.
    if (setTempEnvironment) script += "SET TEMP=" + TempDirectory_ + "\r\nSET TMP=" + TempDirectory_ + "\r\n";
    script += Trim(WithoutEcho(scriptPart)) + "\r\n";
    fs::WriteNewFile(fs::ToHostPath(scriptFile), Utf8ToCp1252(script), 0666);

    const std::string command = Trim(submitPart) + " " + AddQuotes(scriptFile);
    outputFile = NewOutputFile();
    // Taken before the command runs, because the job may create its log before the command
    // returns.
    SubmittedAt_ = std::chrono::system_clock::now();
    RunCommand(command, outputFile, processId);
    if (!IsFileExistsA(outputFile)) Raise("Job not queued (output file not found)");

    const std::string text = ReadFile2String(outputFile);
    // The id is the second word of the first line that begins with "Request": "Request 42
    // submitted" gives "42".
    for (const std::string& line : OutputLines(text)) {
      if (!line.starts_with("Request")) continue;
      const std::vector<std::string> fields = SplitAt(line, ' ');
      if (fields.size() < 2) continue;
      RequestID_ = Trim(fields[1]);
      StartTime_ = Now();
      break;
    }
    // Without an id the submission has failed, and the command's own output becomes the error
    // text, put on one line.
    if (RequestID_.empty()) {
      std::string description = Trim(text);
      for (char& c : description)
        if (c == '\r' || c == '\n') c = ' ';
      Raise(IsBlank(description) ? "Unknown error" : description);
    }
    // The id comes from command output and later goes into the qdel command line, so it passes the
    // same check as the queue names.
    RefuseUnsafe("Request identifier", RequestID_);
  } catch (...) {
    removeFiles();
    // After a failure the object holds no job and StartJob can be called again.
    ResetJob();
    throw CurrentError().Rethrown("StartJob");
  }
  removeFiles();
  return true;
}

std::string CVarizeveroQueue::ReadPipeQueueName() {
  std::string outputFile;
  try {
    SetTempDirectory(TempDirectory_);
    outputFile = NewOutputFile();
    int32_t processId = 0;
    RunCommand("qstat -x " + QueueName_, outputFile, processId);
    const std::string text = ReadFile2String(outputFile);
    std::string destination;
    constexpr std::string_view kMarker = "Destset = ";
    const size_t at = text.find(kMarker);
    // Without the marker the result is empty, and IsJobReady then asks one queue only.
    if (at != std::string::npos) {
      // The marks around the destination set are dropped: one character after the marker, one
      // before the ";". Without a ";" the cut is an invalid call, as the run-time's Mid makes it.
      const size_t start = at + kMarker.size() + 1;
      const size_t end = start <= text.size() ? text.find(';', start) : std::string::npos;
      if (end == std::string::npos || end < start + 1)
        throw Error(5, std::string(kAppTitle), "Invalid procedure call or argument");
      // For "Destset = {b1};" start is at the "b" and end at the ";", so the length leaves out the
      // closing brace and "b1" remains.
      destination = Trim(text.substr(start, end - start - 1));
    }
    DeleteFileA(outputFile);
    return destination;
  } catch (...) {
    if (!outputFile.empty()) DeleteFileA(outputFile);
    throw CurrentError().Rethrown("CVarizeveroQueue::ReadPipeQueueName");
  }
}

bool CVarizeveroQueue::IsRequestIDFound(const std::string& queue) {
  std::string outputFile;
  bool found = false;
  try {
    SetTempDirectory(TempDirectory_);
    RefuseUnsafe("Queue name", queue);
    outputFile = RunChecked("qstat -m " + queue, "qstat not found", "Job not found");
    for (const std::string& line : ReadFile2Array(outputFile)) {
      const size_t at = line.find("Id=");
      if (at == std::string::npos) continue;
      // Takes the text between the first "Id=" and a second one on the same line, or the line's
      // end. The trimmed id is compared as a whole, so 4 does not match 42.
      std::string id = line.substr(at + 3);
      const size_t second = id.find("Id=");
      if (second != std::string::npos) id.resize(second);
      if (Trim(id) == RequestID_) {
        found = true;
        break;
      }
    }
    DeleteFileA(outputFile);
  } catch (...) {
    if (!outputFile.empty()) DeleteFileA(outputFile);
    throw CurrentError().Rethrown("CVarizeveroQueue::IsRequestIDFound");
  }
  return found;
}

bool CVarizeveroQueue::IsJobReady(const int32_t& timeOutMinutes) {
  // Copies for the error text, because KillJob clears the members.
  const std::string queue = QueueName_;
  const std::string id = RequestID_;
  try {
    if (RequestID_.empty() || EndTime_ != 0) Raise("No job is running");
    SetTempDirectory(TempDirectory_);
    bool ready;
    if (IsBlank(PipeQueueName_)) {
      ready = !IsRequestIDFound(QueueName_);
    } else {
      // Both queues are asked every time: the request must have left both.
      const bool inQueue = IsRequestIDFound(QueueName_);
      const bool inDestination = IsRequestIDFound(PipeQueueName_);
      ready = !inQueue && !inDestination;
    }
    // Looks for the log again at each call until one is found; the job may not have created it
    // yet.
    if (!IsFileExists(LOGFile_, kExistsFile)) LOGFile_ = FindFileByDate(TempDirectory_, LOGFileSpec_, SubmittedAt_);
    // The time limit counts from the last write to the log, not from the start of the job, and a
    // limit of 0 or less turns it off. Minute boundaries are counted: with a limit of 20, a log
    // last written at 10:00:59 is overdue at 10:20:00.
    if (IsFileExists(LOGFile_, kExistsFile) && !ready && timeOutMinutes > 0) {
      const double modified = GetFileLastModifiedDate(LOGFile_);
      if (modified != 0 && std::llabs(MinuteIndex(Now()) - MinuteIndex(modified)) >= timeOutMinutes) {
        const std::string killed = RequestID_;
        KillJob();
        throw Error(kErrExit, std::string(kAppTitle),
                    MessageTemplate(kMsgTimeOut, {killed, std::to_string(timeOutMinutes)}));
      }
    }
    if (ready) {
      // Marks the job as ended; a further call then raises "No job is running".
      EndTime_ = Now();
      const std::string elapsed = FormatDate(EndTime_ - StartTime_, "hh:mm:ss");
      // Times of the fixed form hh:mm:ss sort as text in the order of time. A job gone within a
      // minute without a log, say after "00:00:45", is reported as not run; a longer one may end
      // without a log.
      if (elapsed <= "00:01:00" && !IsFileExists(LOGFile_, kExistsFile))
        Raise("Job did not run (elapsed time: %0%)", {elapsed});
    }
    return ready;
  } catch (...) {
    throw Prefixed("IsJobReady", queue, id);
  }
}

bool CVarizeveroQueue::KillJob() {
  const std::string queue = QueueName_;
  const std::string id = RequestID_;
  std::string outputFile;
  try {
    if (RequestID_.empty()) Raise("No job is running");
    SetTempDirectory(TempDirectory_);
    RefuseUnsafe("Request identifier", RequestID_);
    outputFile = RunChecked("qdel -k " + RequestID_, "qdel not found", "Job not killed");
    const std::vector<std::string> lines = OutputLines(ReadFile2String(outputFile));
    bool killed = false;
    for (const std::string& line : lines) {
      // Only this confirmation for the stored id counts as success. Otherwise the whole output,
      // with its lines joined again, becomes the error text.
      if (line.find(RequestID_ + " successfully deleted") != std::string::npos) {
        killed = true;
        break;
      }
      Pump();
    }
    if (!killed) {
      std::string all;
      for (size_t i = 0; i < lines.size(); ++i) all += (i ? "\r\n" : "") + lines[i];
      Raise(all);
    }
    // Clearing the id frees the object for the next StartJob. This happens only after the
    // confirmation, so a failed kill leaves the job known.
    QueueName_.clear();
    RequestID_.clear();
    EndTime_ = Now();
    DeleteFileA(outputFile);
    return true;
  } catch (...) {
    if (!outputFile.empty()) DeleteFileA(outputFile);
    throw Prefixed("KillJob", queue, id);
  }
}

void CVarizeveroQueue::WaitForJob(int32_t& timeOutMinutes) {
  // The queue is asked once before the first rest. Whether a rest ends by a change or by time
  // makes no difference, as the next check decides. The limit is read through the reference in
  // each round, so a change made while messages are pumped takes effect.
  QueueWatch watch;
  while (!IsJobReady(timeOutMinutes)) watch.Rest(gWaitForJobSleepMs);
}

std::vector<std::string> CVarizeveroQueue::GetAllQueueNames() {
  std::vector<std::string> names;
  std::string outputFile;
  try {
    SetTempDirectory(TempDirectory_);
    outputFile = NewOutputFile();
    int32_t processId = 0;
    RunCommand("qstat", outputFile, processId);
    for (const std::string& line : ReadFile2Array(outputFile)) {
      const size_t semicolon = line.find(';');
      // Takes only lines such as "\\node\batch1; ...", from which the text between the last
      // backslash and the semicolon, "batch1", is the name.
      if (!line.starts_with("\\\\") || semicolon == std::string::npos) continue;
      const std::string head = Trim(std::string_view(line).substr(0, semicolon));
      const std::string name = Trim(head.substr(head.rfind('\\') + 1));
      if (!name.empty()) names.push_back(name);
    }
    DeleteFileA(outputFile);
  } catch (...) {
    if (!outputFile.empty()) DeleteFileA(outputFile);
    throw CurrentError().Rethrown("CVarizeveroQueue::GetAllQueueNames");
  }
  return names;
}

// The job's log is told by its creation time: it cannot be older than the submission. Compared
// to the second in which the request id was read, a job that starts at once would lose its log.
std::string CVarizeveroQueue::FindFileByDate(const std::string& folder, const std::string& pattern,
                                             std::chrono::system_clock::time_point after) {
  try {
    const auto start = after - kFileClockLag;
    std::string best;
    std::chrono::system_clock::duration bestGap{};
    for (const std::string& file : FindFile(folder, pattern, true)) {
      std::error_code ec;
      const auto created = fs::CreationTime(fs::ToHostPath(file), ec);
      // A file whose creation time cannot be read is passed over, like one older than the
      // submission.
      if (!created || *created < start) continue;
      // The earliest log after the submission wins. For a job sent at 10:00:00, a log of 10:00:05
      // is preferred to one of 10:00:40, whatever the order in which they are found. With no match
      // the result is empty.
      if (best.empty() || *created - start < bestGap) {
        best = file;
        bestGap = *created - start;
      }
    }
    return best;
  } catch (...) {
    throw CurrentError().Rethrown("FindFileByDate");
  }
}

}  // namespace qm
