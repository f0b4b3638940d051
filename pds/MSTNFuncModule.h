#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "pds/CPipe.h"
#include "platform/runtime/Error.h"

// Key-in pipe sessions with a hidden MicroStation and the design-file queries that run in them.
namespace qm {

// Waits of a session; tests shorten the limits (messages keep the texts of the full limits).
inline constexpr uint32_t kMstnPipePollMs = 100;  // between checks for the pipe
inline constexpr uint32_t kMstnConnectTimeoutMs = 120000;
extern uint32_t gMstnConnectTimeoutMs;
inline constexpr uint32_t kMstnExitWaitMs = 30000;  // for MicroStation to end after the pipe closed
extern uint32_t gMstnExitWaitMs;
inline constexpr uint32_t kMstnExitPollMs = 50;
inline constexpr int32_t kMDLErrorPauseMs = 100;  // before asking for the last MDL error

// True once an MDL error was reported in the current session.
extern bool gMDLErrorSeen;

// Starts MicroStation hidden on the design file with the key-in MDL application and connects to
// its key-in pipe. processId gets the started process's id as soon as it runs, also when the call
// fails afterwards; pass it to MstnClosePipe in every case. Raises (source "MstnOpenPipe: ...").
std::unique_ptr<CPipe> MstnOpenPipe(const std::string& designFile, int32_t& processId);

// Closes the pipe, waits for MicroStation to end (ends it after gMstnExitWaitMs), copies the
// server's log into the run log when an MDL error was seen and copyServerLog is set, deletes the
// log. Afterwards pipe is null and processId 0. Never raises.
void MstnClosePipe(std::unique_ptr<CPipe>& pipe, int32_t& processId, bool copyServerLog);

// The reply of "GetLastMDLError".
struct MDLErrorRecord {
  int16_t code = 0;
  std::string source, description;
};

// The working units of the design file. pipe null: a private session on designFile. After a
// failure the outputs are "", "", -1, -1 and the error is raised (source "DGNSettingsRead: ...").
void DGNSettingsRead(std::string& masterUnits, std::string& subUnits, int32_t& subPerMast, int32_t& uorPerSub,
                     const std::string& designFile, CPipe* pipe);
// Whether the design file is empty; false after a failure, which is raised.
bool IsDesignFileEmpty(const std::string& designFile, CPipe* pipe);
// The last error of the MDL side; raises with "GetLastMDLError" in the source.
MDLErrorRecord GetLastMDLError(CPipe& pipe);
// Asks for the last MDL error; a reported one (code not 0) becomes `pending` and sets
// gMDLErrorSeen; otherwise `pending` stays as it was. Never raises.
void CheckLastMDLError(CPipe& pipe, std::optional<Error>& pending);

// Makes DGNSettingsRead (private session) the working-units query of the model seed files
// (pds/ModelSeedUnits.h). The program calls it at start.
void InstallDesignFileQueries();

}  // namespace qm
