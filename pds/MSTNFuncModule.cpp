/*
 * Starts a MicroStation process, talks to it over a named pipe and asks it about design files.
 * MstnOpenPipe launches it and exchanges the pipe name as a handshake; MstnClosePipe ends the
 * session, the process and its log file. A query sends a command text, reads fixed-size binary
 * fields in a fixed order and then asks for the last MDL error on the same pipe. DGNSettingsRead
 * and IsDesignFileEmpty use the caller's pipe or, given null, a private session for that one call.
 * gMDLErrorSeen links the error check to the closing, where it decides whether the server log is
 * kept.
 */
#include "pds/MSTNFuncModule.h"

#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "core/FileOperationModule.h"
#include "core/FileOperations.h"
#include "core/Globals.h"
#include "core/LOGModule.h"
#include "core/MSTNInstallations.h"
#include "core/Options.h"
#include "core/ProcessModule.h"
#include "localisation/MessageModule.h"
#include "pds/ModelSeedUnits.h"
#include "platform/fs/Path.h"
#include "platform/process/Process.h"
#include "platform/runtime/Pump.h"
#include "platform/runtime/Text.h"
#include "platform/runtime/Ticks.h"

namespace qm {

uint32_t gMstnConnectTimeoutMs = kMstnConnectTimeoutMs;
uint32_t gMstnExitWaitMs = kMstnExitWaitMs;
// Set when a query reports a nonzero MDL error code, cleared when a session opens or closes.
bool gMDLErrorSeen = false;

namespace {

// A 2-byte code and two texts of 1024 bytes: 2 + 1024 + 1024 = 2050. Both constants must change
// together.
constexpr int32_t kMDLErrorRecordBytes = 2050;
constexpr size_t kMDLErrorTextBytes = 1024;

// The folder is the one MstnOpenPipe hands to MicroStation as TEMP.
std::string ServerLogFile() { return AddBackslash(gTempDir) + "keyinpipe.log"; }

// Reads exactly n bytes, piece by piece: a reply cut short ends in the endpoint's own error.
std::vector<uint8_t> ReadField(CPipe& pipe, int32_t n) {
  std::vector<uint8_t> field;
  while (static_cast<int32_t>(field.size()) < n) {
    // Asks only for what is still lacking, so bytes of the next field stay in the pipe. For n = 4
    // and a first part of 1 byte, the next request is for 3.
    std::vector<uint8_t> part = pipe.PipeRead(n - static_cast<int32_t>(field.size()));
    field.insert(field.end(), part.begin(), part.end());
  }
  return field;
}

// ANSI text without its NUL bytes, trimmed.
std::string UnitName(const std::vector<uint8_t>& bytes) {
  // Unit names arrive in 2 bytes: 'm', 0 gives "m" and 'm', 'm' gives "mm".
  std::string raw;
  for (uint8_t b : bytes)
    if (b) raw += static_cast<char>(b);
  return std::string(TrimSpaces(Cp1252ToUtf8(raw)));
}

int32_t Int32Le(const std::vector<uint8_t>& b, size_t at = 0) {
  // Lowest byte first: E8 03 00 00 gives 1000. The unsigned casts keep a high top byte from
  // overflowing a signed shift. The caller must supply four bytes from `at` on.
  return static_cast<int32_t>(static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
                              static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24);
}

int16_t Int16Le(const std::vector<uint8_t>& b, size_t at = 0) {
  // Bytes 01 00 give 1, FF FF give -1.
  return static_cast<int16_t>(static_cast<uint16_t>(b[at] | (b[at + 1] << 8)));
}

// The text of a fixed field up to its first NUL (the whole field when it holds none).
std::string FieldText(const std::vector<uint8_t>& b, size_t at, size_t size) {
  std::string raw;
  for (size_t i = at; i < at + size && b[i]; ++i) raw += static_cast<char>(b[i]);
  return Cp1252ToUtf8(raw);
}

// The program's environment with `name` set to `value`, for MicroStation only: setting it in the
// program itself would move the run log and the run folder's removal along with TEMP.
void SetEnvironment(std::vector<std::string>& env, const std::string& name, const std::string& value) {
  // A '=' in the name would move the border between name and value, and a NUL would cut the entry
  // short.
  if (name.empty() || name.find('=') != std::string::npos || value.find('\0') != std::string::npos)
    throw OwnError("", "Set environment variable '%0%'='%1%' failed", {name, value});
  // Drops an earlier entry so that the name occurs once. The '=' is part of the comparison, so
  // setting TEMP leaves TEMPDIR alone.
  std::erase_if(env, [&](const std::string& e) { return e.compare(0, name.size() + 1, name + "=") == 0; });
  env.push_back(name + "=" + value);
}

std::vector<std::string> OwnEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
  return env;
}

// Runs a query on the caller's session or on a private one that it opens and closes.
template <class Query>
void InSession(const std::string& designFile, CPipe* pipe, Query&& query, std::optional<Error>& failure) {
  // Both stay outside the try: when MstnOpenPipe fails after the start, processId is already set
  // and the close below still has a process to end.
  std::unique_ptr<CPipe> own;
  int32_t processId = 0;
  try {
    CPipe* p = pipe;
    if (!p) {
      own = MstnOpenPipe(designFile, processId);
      p = own.get();
    }
    query(*p);
  } catch (...) {
    // Stored instead of thrown, so that a private session is closed first; the caller must look at
    // `failure` afterwards.
    failure = CurrentError();
  }
  if (!pipe) MstnClosePipe(own, processId, true);
}

}  // namespace

// Sets processId as soon as the process is started. After an exception the process may still be
// running, so the caller has to pass the id to MstnClosePipe in that case too.
std::unique_ptr<CPipe> MstnOpenPipe(const std::string& designFile, int32_t& processId) {
  std::unique_ptr<CPipe> pipe;
  try {
    if (!IsFileExists(designFile, kExistsFile)) throw OwnError("", "Design file '%0%' not exists", {designFile});
    std::string exe = GetDefaultMSTNPath();
    if (exe.empty()) throw OwnError("", "MicroStation not found or not correct installed");
    std::vector<std::string> env = OwnEnvironment();
    SetEnvironment(env, "TEMP", gTempDir);
    SetEnvironment(env, "_USTN_USERNAME", "untitled");
    // This one name is the pipe's name, the value of the -P argument and the text of the
    // handshake.
    std::string name = GetFileBaseName(GetTempNameA());
    std::string mdlFolder = GetProgramFolder() + "\\MDL";
    for (const char* file : {"\\keyinpipe.ma", "\\keyinpipe.dll"}) {
      std::string path = mdlFolder + file;
      if (!IsFileExists(path, kExistsFile))
        throw OwnError("", "Important %0% file '%1%' not found", {std::string(kAppTitle), path});
    }
    // An argument vector, so blanks and quotes in the paths need no quoting; the MDL folder is the
    // child's working folder and ours stays as it is.
    process::StartInfo info;
    info.program = fs::ToHostPath(exe);
    info.args = {"-wakeyinpipe", designFile, "-O", "-P" + name};
    info.workDir = fs::ToHostPath(mdlFolder);
    info.env = std::move(env);
    info.stdio = {process::kNullDevice, process::kNullDevice, process::kInherit};
    processId = process::Start(info);

    pipe = std::make_unique<CPipe>();
    uint32_t start = TickCount();
    for (;;) {
      // Checked before the pipe on each pass, so a MicroStation that ends early is reported at
      // once and not after the whole time limit.
      if (!IsProcessExists(processId)) throw OwnError("", "Starting MicroStation failed");
      if (pipe->IsPipeAvailable(name, ".")) break;
      if (TicksSince(start) >= gMstnConnectTimeoutMs)
        throw OwnError("", "Connecting to pipe failed (timeout " + std::to_string(kMstnConnectTimeoutMs) +
                               " milliseconds is reached)");
      Pump();
      SleepA(static_cast<int32_t>(kMstnPipePollMs));
    }
    pipe->PipeConnect(name, "");
    // Only the MicroStation started here may serve the session.
    if (pipe->GetServerProcessId() != processId) throw OwnError("", "Acknowledge failed");
    // The other end speaks first: it must send the pipe name, which is then sent back. Queries may
    // follow only after this exchange.
    if (pipe->PipeReadText(0) != name) throw OwnError("", "Acknowledge failed");
    pipe->PipeWriteText(name);
    gMDLErrorSeen = false;
    return pipe;
  } catch (...) {
    pipe.reset();
    throw CurrentError().Rethrown("MstnOpenPipe");
  }
}

void MstnClosePipe(std::unique_ptr<CPipe>& pipe, int32_t& processId, bool copyServerLog) {
  try {
    // A failed close is ignored, since the process and the log still have to be dealt with.
    if (pipe) pipe->PipeClose();
  } catch (...) {}
  pipe.reset();
  try {
    if (processId != 0) {
      // Counts the sleeps, not the clock: time spent in Pump is not included, so the real wait can
      // be longer than gMstnExitWaitMs.
      uint32_t waited = 0;
      for (;;) {
        if (!IsProcessExists(processId)) break;
        if (waited >= gMstnExitWaitMs) {
          WriteStatus("Killing MicroStation process...");
          KillProcess(processId, 0);
          break;
        }
        Pump();
        SleepA(static_cast<int32_t>(kMstnExitPollMs));
        waited += kMstnExitPollMs;
      }
      process::Poll(processId);  // collects an ended child
      processId = 0;
    }
    std::string log = ServerLogFile();
    // The copy has to come before the deletion, which happens whether or not an error was seen.
    if (gMDLErrorSeen && copyServerLog) WriteLOGFileContent(log);
    DeleteFileA(log, false);
    gMDLErrorSeen = false;
  } catch (...) {
    // The error goes to the status output and the state is reset, so a failed closing does not
    // hide the result of the query before it.
    processId = 0;
    gMDLErrorSeen = false;
    WriteStatus("Closing MicroStation failed: " + CurrentError().Description());
  }
}

MDLErrorRecord GetLastMDLError(CPipe& pipe) {
  try {
    SleepA(kMDLErrorPauseMs);
    pipe.PipeWriteText("GetLastMDLError");
    std::vector<uint8_t> b = ReadField(pipe, kMDLErrorRecordBytes);
    // The code is in bytes 0 to 1, the texts start at 2 and at 2 + 1024 = 1026.
    return MDLErrorRecord{Int16Le(b), FieldText(b, 2, kMDLErrorTextBytes),
                          FieldText(b, 2 + kMDLErrorTextBytes, kMDLErrorTextBytes)};
  }
  QM_RETHROW("GetLastMDLError")
}

void CheckLastMDLError(CPipe& pipe, std::optional<Error>& pending) {
  MDLErrorRecord r;
  try {
    r = GetLastMDLError(pipe);
  } catch (...) {
    // When the error record cannot be fetched, `pending` keeps its value and the answer already
    // read stands.
    return;
  }
  if (r.code == 0) return;
  pending = Error(r.code, r.source, r.description);
  gMDLErrorSeen = true;
}

namespace {

// The query; its failure leaves without the query's name in the source.
void ReadSettings(std::string& masterUnits, std::string& subUnits, int32_t& subPerMast, int32_t& uorPerSub,
                  const std::string& designFile, CPipe* pipe) {
  WriteStatus("Reading settings from design file '" + designFile + "'...");
  std::optional<Error> failure;
  InSession(
      designFile, pipe,
      [&](CPipe& p) {
        // The reply is 2 + 2 + 4 + 4 = 12 bytes without markers, so the reads must keep this order
        // and these sizes. The error request comes last because its answer uses the same pipe.
        p.PipeWriteText("DGNSettingsRead");
        masterUnits = UnitName(ReadField(p, 2));
        WriteStatus("Master units: '" + masterUnits + "'");
        subUnits = UnitName(ReadField(p, 2));
        WriteStatus("Sub units: '" + subUnits + "'");
        subPerMast = Int32Le(ReadField(p, 4));
        WriteStatus("SubPerMast: " + std::to_string(subPerMast));
        uorPerSub = Int32Le(ReadField(p, 4));
        WriteStatus("UorPerSub: " + std::to_string(uorPerSub));
        std::optional<Error> pending;
        CheckLastMDLError(p, pending);
        // Caught by InSession, which turns it into `failure` after the values were already filled
        // in.
        if (pending) throw *pending;
      },
      failure);
  if (failure) {
    // A failure can strike halfway, so the outputs are reset together: empty names and -1 for both
    // numbers.
    masterUnits.clear();
    subUnits.clear();
    subPerMast = uorPerSub = -1;
    throw *failure;
  }
}

}  // namespace

void DGNSettingsRead(std::string& masterUnits, std::string& subUnits, int32_t& subPerMast, int32_t& uorPerSub,
                     const std::string& designFile, CPipe* pipe) {
  try {
    ReadSettings(masterUnits, subUnits, subPerMast, uorPerSub, designFile, pipe);
  }
  QM_RETHROW("DGNSettingsRead")
}

bool IsDesignFileEmpty(const std::string& designFile, CPipe* pipe) {
  bool result = false;
  WriteStatus(MessageTemplate("Checking if file '%0%' is empty...", {designFile}));
  std::optional<Error> failure;
  InSession(
      designFile, pipe,
      [&](CPipe& p) {
        p.PipeWriteText("IsDesignFileEmpty");
        int16_t status = Int16Le(ReadField(p, 2));
        // The second value is read only after status 0; with another status the result stays false
        // and the error check follows. Values 0 and 1 mean empty, 0 and 0 not empty.
        if (status == 0) result = Int16Le(ReadField(p, 2)) != 0;
        std::optional<Error> pending;
        CheckLastMDLError(p, pending);
        if (pending) throw *pending;
      },
      failure);
  if (failure) throw failure->Rethrown("IsDesignFileEmpty");
  WriteStatus(MessageTemplate("File '%0%' is %1%empty", {designFile, result ? "" : "not "}));
  return result;
}

void InstallDesignFileQueries() {
  SetDGNSettingsReader([](std::string& masterUnits, std::string& subUnits, int32_t& subPerMast, int32_t& uorPerSub,
                          const std::string& designFile) {
    // The null pipe makes each call through this reader start and close its own MicroStation
    // session.
    DGNSettingsRead(masterUnits, subUnits, subPerMast, uorPerSub, designFile, nullptr);
  });
}

}  // namespace qm
