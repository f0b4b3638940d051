#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class QWidget;

// The run log, the batch-aware message box primitive and the program's version.
namespace qm {

// Begins the run's log. With no usable explicit `logFile` the log lies in TEMP\Quellmark\ (made
// with mode 0700; TEMP\ when that cannot be made or belongs to another user) and is named after the current time and
// either `baseName` or "<exe>_PID<pid>". The first call with a base name moves the start-up log of this process there,
// content kept; any other call starts the file anew with a full header. An existing file of the new name is first
// copied to "<name>.bak". Never raises. TEMP is the TEMP variable as a Windows path text; a host path there ("/tmp") is
// turned into the Windows text of that folder.
void InitLOGFile(std::string_view description, std::string_view baseName, std::string_view logFile);

// Appends "yyyy-mm-dd hh:nn:ss.cc  text" (date and hundredths from one clock reading). Nothing for
// a blank text or before InitLOGFile. Never raises.
void WriteLOG(std::string_view text);

// The log writes of this process that failed (the file could not be opened or not all of the text
// written). The first failure of each log is also reported on standard error.
int64_t GetLOGWriteFailures();

// Writes "<exe>: text" as one line on standard error, for a failure the user of a terminal must see
// (unattended runs show no box). Never raises.
void WriteConsoleError(std::string_view text);

// Appends the lines of a text file between two banners. Nothing when the file does not exist or
// there is no log. Never raises.
void WriteLOGFileContent(std::string_view file);

// The Windows path text of the current log ("" before InitLOGFile).
std::string GetLOGFilePath();

// A message box (Windows style bits). Interactive: shown task-modal through the message-box seam,
// its answer returned (0 on failure); keepOnTop keeps it above all other windows. Otherwise nothing
// is shown and the default button's answer of the style is returned.
int16_t MsgBoxW(std::string_view prompt, int32_t buttons, std::string_view title, bool interactive,
                QWidget* owner = nullptr, bool keepOnTop = false);

// "major.minor.revision.build" of a file; an empty path is the program itself, which carries the
// version of the build. Files without version information give "0.0.0.0". Keeps the stored file
// error (FileOpError): cleared on success, set with "" returned on failure.
std::string GetFileVersion(std::string_view file);

// The version text through a cache that holds the first answer for as long as twoDigits does not
// change; with twoDigits each part is padded to two digits ("02.01.00.05").
std::string GetFileVersionString(std::string_view file, bool twoDigits);

// The clock of the log (tests); an empty function restores the system clock.
using LogClock = std::function<std::chrono::system_clock::time_point()>;
void SetLogClock(LogClock clock);

}  // namespace qm
