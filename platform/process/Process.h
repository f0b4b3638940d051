#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Starting, watching, listing and ending processes. Programs are always started with an argument
// vector (execve), never through /bin/sh.
//
// The site is the workstation: a process belongs to the site whose folder its environment names in
// QUELLMARK_SITE, as the process was started (/proc/PID/environ). Every program started here gets the
// mark (Start), so whatever the site starts, and whatever those start, belongs to it. The snapshot,
// and with it every lookup and every kill by name or id, sees only the own process and processes of
// the same user that belong to this process's site: a process of another site or of no site is never
// listed nor ended (a child this process started may still be ended).
namespace qm::process {

using Pid = int32_t;

inline constexpr const char* kSiteVariable = "QUELLMARK_SITE";

// "NAME=value" entries with the site mark: a missing or empty QUELLMARK_SITE becomes this process's
// site folder, a relative one absolute (a child in another working folder names the same site).
// Unchanged when this process has no site (HOME, XDG_DATA_HOME and QUELLMARK_SITE all unset).
std::vector<std::string> WithSiteMark(std::vector<std::string> env);

// True when the process is live and of this process's site (the own process always is).
bool IsOfThisSite(Pid pid);

// Standard handles of a started program: inherit ours, the null device, or a descriptor of ours.
inline constexpr int kInherit = -1;
inline constexpr int kNullDevice = -2;

struct StartInfo {
  std::filesystem::path program;                // host path of the executable
  std::vector<std::string> args;                // argv[1..]
  std::string argv0;                            // "" -> the program path
  std::filesystem::path workDir;                // "" -> ours
  std::optional<std::vector<std::string>> env;  // "NAME=value" entries; none -> ours
  std::array<int, 3> stdio{kInherit, kInherit, kInherit};
  // Ended (SIGKILL) as soon as the thread that started it ends, however that happens: a killed
  // program leaves none of the tools it waits for running. Start such programs from a thread that
  // lives as long as they should (the main thread). With newProcessGroup the whole group is ended so:
  // the id returned is then that of a guard, a copy of this program that leads the group, runs the
  // program as its child and ends as it does.
  bool dieWithParent = false;
  // Leads a session of its own (no controlling terminal): it outlives its starter's terminal.
  bool newSession = false;
  // Leads a process group of its own, which what it starts joins: KillGroup ends them all.
  bool newProcessGroup = false;
};

// Starts a program and returns its process id; its environment (info.env or ours) carries the site
// mark (WithSiteMark), and its PATH is the host list of PathFolders (the machine's entries as that
// environment names them, which it then no longer names), so that every program reads it as the
// system does. Throws qm::Error (the host failure as the Windows runtime numbers it) when it
// cannot be started.
Pid Start(const StartInfo& info);

enum class State { Running, Ended, Unknown };
// The state of a process this program started; the exit code is set for Ended. A program ended by a
// signal reports 128 + the signal number, one ended by Kill the exit code given there. Unknown: not
// a child of ours.
State Poll(Pid pid, int* exitCode = nullptr);
// Blocks until a child of ours has ended; its exit code, or -1 when it is not our child.
int Wait(Pid pid);
// Blocks at most `timeoutMs` and returns as soon as the child has ended (Poll then tells its code).
// False when the time ran out first. Any process id can be waited for; on a system without process
// descriptors the call only waits the time out.
bool WaitForEnd(Pid pid, int timeoutMs);

// One entry of the process snapshot.
struct Entry {
  Pid pid = 0;
  Pid parent = 0;       // 0 when the parent is gone or is init (an orphan was adopted)
  std::string exeName;  // the executable's file name in the "name.exe" view
};
// Live processes of this site (the own process and the same user's processes whose environment
// names this site), by ascending id; ended processes not yet reaped are left out. Throws qm::Error
// when /proc cannot be read.
std::vector<Entry> Snapshot();

// Live processes whose parent is this process, of whatever site (orphans it adopted as a subreaper
// included), by ascending id.
std::vector<Pid> LiveChildren();

// True when any live process, of whatever user or site, has that id.
bool Exists(Pid pid);

// Ends a process of this site, or a child this process started, at once. The own process ends with
// exitCode; a child of ours reports exitCode from Poll. False when the id is none of these or the
// signal fails.
bool Kill(Pid pid, int exitCode);

// Ends a child of ours started with newProcessGroup at once, with every process of its group (what
// it started, however deep), and waits until none of them runs (at most a second). The child reports
// exitCode from Poll. False when the id is no such child or it was reaped already.
bool KillGroup(Pid pid, int exitCode);

Pid OwnPid();

// The name of the thread that reaps a started child as soon as it ends (one per running child).
inline constexpr const char* kChildWatchThreadName = "qm-childwatch";

// "<pid>:<start time>" of a running process, which a later process given the same id does not
// share; "" when no process of that id runs.
std::string ProcessIdentity(Pid pid);

// Where FillWindowsEnvironment keeps the machine's entries it put in front of PATH (";" between
// them): PATH is read the Windows way only in that front part, whatever the user's folders hold.
inline constexpr const char* kMachinePathVariable = "QUELLMARK_MACHINE_PATH";

// The folders a PATH value names, in its order, as host paths: what Start hands the programs it
// starts as PATH (":" between them). When the value begins with `machine` (the machine's entries,
// ";" between them), followed by ";" or the end, those entries are read as WindowsPathFolders reads
// its entries; the rest, or the whole value otherwise, is a host PATH split at ":" only, each folder
// whole whatever it holds. Relative folders, folders a host PATH cannot hold (a ":" in them) and
// repeats are left out.
std::vector<std::filesystem::path> PathFolders(const std::string& value, const std::string& machine);
// The same with the machine's entries this program's environment names (kMachinePathVariable).
std::vector<std::filesystem::path> PathFolders(const std::string& value);

// Folders as a host PATH value, ":" between them.
std::string HostPathList(const std::vector<std::filesystem::path>& folders);

// The user's part of a PATH value: what follows `machine` and its ";" when the value begins so,
// else the whole value.
std::string UserPathPart(const std::string& value, const std::string& machine);

// The folders of a PATH value read as a Windows list, as the command interpreter reads the PATH a
// batch file may have set: wherever `hostPath` (the user's host PATH, which may hold ";") stands
// whole between ";" or the ends, it is one host PATH split at ":"; every other entry between ";" is
// a host list (":" between folders) when it starts with "/", else a Windows path through the site's
// drive map. Left out as in PathFolders.
std::vector<std::filesystem::path> WindowsPathFolders(const std::string& value, const std::string& hostPath);

// True for a regular file this user may execute.
bool IsExecutableFile(const std::filesystem::path& file);

// The first executable file of that name in the folders of PATH (PathFolders): the program the
// programs started here find by that name. Empty when there is none.
std::filesystem::path FindInPath(const std::string& name);

// Shell-open. Result codes as the Windows shell gives them: above 32 success, 2 file not found,
// 3 path not found, 5 access denied, 31 no association ...
struct ShellRequest {
  std::string verb, file, parameters, directory;  // Windows texts
};
using ShellHandler = std::function<int32_t(const ShellRequest&)>;
// Replaces the handler (tests record requests); an empty handler restores the default, which opens
// documents and folders with the desktop's opener (xdg-open found on PATH, started with the file as
// its one argument) and starts native programs directly. Without an opener the answer is 31.
// When the file's type has a default program that exists (looked up as xdg-open does, while it
// starts), the answer is 42 unless the opener found the file gone: it runs that program, and what
// they end with is no failure to open. Else the shell waits up to gShellOpenCheckMs for the opener's answer: 31 when it
// found no program for the file; one still running then answers 42.
// An opener still running is left in runningOpener when that is given (else pid 0): the caller
// may watch it (Poll) and take its exit code through LateOpenerAnswer.
extern int gShellOpenCheckMs;  // 3000; the window keeps painting meanwhile
struct RunningOpener {
  Pid pid = 0;
  bool defaultProgram = false;  // it runs the type's default program
};
void SetShellHandler(ShellHandler handler);
int32_t ShellExecute(const ShellRequest& request, RunningOpener* runningOpener = nullptr);
// The answer of an opener that ended after the shell answered: 2 when the file was gone, 31 when
// it found no program for the file, else 42 (it had handed the file on, and what that program
// ended with is no answer of the opener's).
int32_t LateOpenerAnswer(const RunningOpener& opener, int exitCode);

}  // namespace qm::process
