#pragma once
#include <cstdint>
#include <string>

// Running a command line through a one-line batch file and the command interpreter.
namespace qm {

// Polling interval of the wait for the started process; the wait itself has no limit.
inline constexpr int kExecPollMs = 50;

// Writes the command (with " >> " + outputFile + " 2>&1" appended when outputFile is not blank) as
// a batch file named <own pid><GetTempBaseName()>.bat in batchFolder (blank: gTempDir when that
// folder exists, else TEMP), starts it with the window style (0 hidden, 1 normal ...) and, when
// wait is true, waits pumping every kExecPollMs, deletes the batch file and returns the exit code:
// the interpreter's whole errorlevel (9009 for an unknown program), not only its 8-bit exit status.
// Without wait it returns -1 and leaves the batch file. processId receives the interpreter's id.
// Follows the stored-error protocol: on failure -1, processId -1 and the error in FileOpError.
// An output file holding a double quote (other than one pair around it) or a line break is refused
// (52, bad file name) before anything is written or started.
int32_t ExecA(const std::string& command, const std::string& outputFile, int32_t windowStyle,
              const std::string& batchFolder, int32_t& processId, bool wait);

}  // namespace qm
