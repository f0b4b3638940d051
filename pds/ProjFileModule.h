#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/AppState.h"

// The PDS control file (a perl script that sets PROJ_ADDR and PROJ_FILE) and the binary project
// file "proj_file" it leads to.
namespace qm {

// The longest run of a control file; the interpreter is then ended (tests shorten it).
inline constexpr int64_t kControlFileRunLimitMs = 5 * 60 * 1000;
extern int64_t gControlFileRunLimitMs;
// Polling interval of that wait.
inline constexpr int kControlFilePollMs = 50;

// Runs the control file under the PDS perl with an injected environment dump and returns PROJ_ADDR
// and PROJ_FILE exactly as the script set them (the variables of exactly those names). Raises
// (source "GetProjFile: ...") when either is missing or the project file's folder cannot be reached.
// With setEnvironment the script's environment is copied into the process (ApplyEnvSection).
ProjFileInfo GetProjFile(const std::string& controlFile, bool setEnvironment);

// Copies the variables of an environment dump (section "ENV", one "name=value" line each, "\xhh"
// standing for a byte) into the process environment, first removing what the last call added. An
// empty or missing section changes nothing. Never raises.
void ApplyEnvSection(const std::string& dumpFile);

// The projects of the project file in file order, empty slots and repeated numbers (any case)
// left out. Raises with the source "GetProjFileProjects".
std::vector<ProjectInfo> GetProjFileProjects(const ProjFileInfo& info);

// The projects of project-file bytes (the whole file); the same rules. Raises error 1 "proj_file:
// '%0%' is incorrect" with `path` as argument when the bytes hold no record separator.
std::vector<ProjectInfo> ParseProjFile(std::string_view bytes, const std::string& path);

// The perl line written in front of every "__END__" of a control file: it dumps the environment
// into the file `dumpHostPath` (a host path, escaped here for a perl double-quoted string), each
// variable on one line with "\", CR, LF and NUL (and "=" and "[" in its name) as "\xhh".
std::string ControlFileDumpLine(const std::string& dumpHostPath);
// The control file's bytes with that line, CR LF, in front of every "__END__" (case-sensitive).
std::string InjectEnvDump(std::string_view script, const std::string& dumpHostPath);

}  // namespace qm
