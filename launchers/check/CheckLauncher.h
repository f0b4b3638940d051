#pragma once
#include <functional>
#include <string>
#include <vector>

#include "platform/process/Process.h"

// The check launcher: starts the main program in its check mode with the launcher's own arguments
// and ends without waiting for it.
namespace qm::checklauncher {

// The launcher's version data.
inline constexpr const char* kProductName = "Check";
inline constexpr const char* kInternalName = "Check";
inline constexpr const char* kOriginalFileName = "Check.exe";
inline constexpr const char* kFileVersion = "5.0.3.7";
inline constexpr const char* kProductVersion = "5.0.3.7";
inline constexpr const char* kCompanyName = "Brelwick";

inline constexpr const char* kBoxTitle = "Brelwick Quellmark";
inline constexpr const char* kNotFound = "Quellmark not found or not correct installed";
inline constexpr const char* kUsage =
    "usage: Check [arguments of Quellmark]\n"
    "       Check --help\n"
    "Starts Quellmark in its check module (Quellmark /Mode CHECK) with these arguments and ends at once,\n"
    "for example:\n"
    "  Check /CMD control_file.cmd /Project project_name\n"
    "  Check /CMD control_file.cmd /Project project_name /Config config_file.ini /Listfile list_file.txt /batch\n"
    "Quellmark /? describes the arguments.\n";

// The main program's Windows path: the folder's text with "/" made "\", one "\" and "Quellmark.exe".
std::string MainProgramPath(const std::string& windowsFolder);

// What the launcher starts: the main program (host path) with "/mode", "check" and the launcher's
// arguments unchanged, in a session of its own, sharing the standard handles.
process::StartInfo MainProgramStart(const std::filesystem::path& program, const std::vector<std::string>& args);

// The whole launcher from the folder of its executable (host path): asked for the help ("/?", "-h" or
// "--help" among the arguments) it prints kUsage on standard output and returns 0; else 0 once the
// main program has been started, 1 after a failure, which goes to standard error and, with a display, into the box
// titled kBoxTitle. `start` starts the program (tests record instead).
int RunCheckLauncher(const std::filesystem::path& ownFolder, const std::vector<std::string>& args,
                     const std::function<process::Pid(const process::StartInfo&)>& start = process::Start);

}  // namespace qm::checklauncher
