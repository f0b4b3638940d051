#pragma once
#include <cstdint>
#include <filesystem>

#include "platform/process/Process.h"

namespace qm::cmd {

// The errorlevel of a command whose program the interpreter cannot find or start.
inline constexpr int kErrorLevelNotRecognized = 9009;

// The interpreter program ("cmd", built from platform/cmd/program): beside the running program,
// else in the bin folder beside the running program's folder (the build tree's tests/ and bin/).
std::filesystem::path InterpreterProgram();

// Starts the interpreter on a batch file (host path) and returns its process id; throws qm::Error
// when it cannot be started. The interpreter, and each program it runs, ends with its starter.
// Window style 0 (hidden): the null device for input and output. Any other style shows the output:
// in a terminal window (xterm; 2 and 6 iconic, 3 maximised) when a display and xterm are there, else
// on this program's own standard handles.
// A process exit status keeps only 8 bits of the errorlevel; with a statusFile (host path) the
// interpreter also writes its whole errorlevel there as decimal text (ReadStatusFile).
process::Pid StartBatchFile(const std::filesystem::path& batchFile, int32_t windowStyle,
                            const std::filesystem::path& statusFile = {});

// The errorlevel a run started with a statusFile wrote, and the file removed; exitCode when the
// file is missing or unreadable (the interpreter did not end normally).
int ReadStatusFile(const std::filesystem::path& statusFile, int exitCode);

}  // namespace qm::cmd
