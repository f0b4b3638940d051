#pragma once
#include <filesystem>
#include <string_view>

// The command interpreter for the batch files the system writes, run as the Windows command
// interpreter runs them, without /bin/sh:
// - lines end with CR LF (a file without any CR LF may use LF); a line that still holds a CR or LF
//   is refused, and so is a line whose double quotes do not pair up, so that a line break or a
//   lone quote inside a quoted name cannot start another command;
// - "@" hides a line from the command echo, "rem" and ":" lines are skipped;
// - outside double quotes: %NAME% is replaced by the variable (names compared without case and may
//   hold blanks; ERRORLEVEL and CD are dynamic unless set; an undefined one gives ""; %% gives %; a
//   lone % stays), then ^ escapes the next character, and > >> < n> n>> n>&m redirect ("nul" in any
//   case is the null device); & and | (chaining, pipes) are refused as a syntax error;
// - inside double quotes every character is data: % ^ & | < > do nothing there;
// - a replaced variable is data too: what it holds is never read as a redirection or separator;
// - built-ins: echo, mkdir/md, rmdir/rd, del/erase, copy, more, set, pause, cd/chdir ("cd.." too);
//   a wildcard without a folder part matches in the current folder; a drive letter that is not
//   mapped cannot be found; the errorlevels are Windows' (rd: 2 missing, 3 path missing, 267 a file;
//   a program in a missing folder: 3; an unknown program: 9009); del asks only before deleting all
//   files of a folder and rd /s without /q always, and a question that meets the end of input
//   deletes nothing and fails; copy of several files into one file joins them as text (each up to
//   its first Ctrl+Z, one Ctrl+Z after the last); mkdir refuses a name holding ? * or a drive that
//   is not a letter, after making the folders before that part;
// - anything else is a program named by a Windows path (through qm::fs::ToHostPath, so
//   "risbatch.exe" finds the native "risbatch") or a bare name searched in PATH, started with an
//   argument vector split by the C runtime's rules (CommandLine.h) and waited for.
// PATH is a Windows list, whatever a batch file sets it to (process::WindowsPathFolders): the
// user's host PATH this program got (behind the machine's entries, else all of PATH) is one host
// list wherever it stands whole between ";"; any other entry between ";" is a host list split at
// ":" when it starts with "/", else a Windows path. Programs get those folders as a host PATH. The
// current folder is not searched.
// The errorlevel of the last command is the result; every command sets it (0 on success).
// Output of built-ins is Windows-1252 into files and pipes, UTF-8 into a terminal.
namespace qm::cmd {

// The interpreter's own standard handles.
struct Console {
  int in = 0, out = 1, err = 2;
};

// Runs a batch file (Windows-1252 text) and returns the errorlevel of its last command. Runs with
// a copy of this process's environment; "cd" changes the current folder while it runs and the
// previous one is restored at the end.
int RunBatchFile(const std::filesystem::path& hostFile, const Console& console = {});
int RunBatchText(std::string_view ansiText, const Console& console = {});

// Parses one line (UTF-8, variables from this process's environment) as a batch line is parsed
// before it runs, and runs nothing: false for a line refused as a syntax error (for fuzzing).
bool ParsesAsBatchLine(std::string_view line);

}  // namespace qm::cmd
