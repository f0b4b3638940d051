#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/process/Process.h"

// Programs started from a Windows command-line text, as the runtime's Shell starts them, and the
// command-line tail a program of ours reads.
namespace qm::process {

// Carries the tail from the starter to the program it started: "<starter pid>:<tail>". The program
// reads it once and takes it out of its environment, so what it starts does not inherit it.
inline constexpr const char* kCommandTailEnv = "QM_COMMAND_TAIL";

// The program part of a command-line text and the rest behind it. A quoted program part ends at
// its closing quote; an unquoted one is, as Windows reads it, the shortest run of words up to a
// blank that names an existing program (".exe" is added when the name has no extension), else the
// first word. The rest is the text after the program part with its separating blanks removed.
struct CommandParts {
  std::string program;  // as written, without quotes
  std::string tail;
};
CommandParts SplitProgramPart(std::string_view commandLine);

// Starts the program that commandLine names, directly (no interpreter between, so the started
// program's parent is this process), and returns its process id. The program part is a Windows
// path resolved by platform/fs (case-blind, "name.exe" finds the native program "name"); a name
// without folder is looked for in the host PATH. The tail reaches the program unchanged through
// kCommandTailEnv. Window style 0 (hidden) gives it the null device for its standard handles;
// any other style lets it share ours. Raises 53 "File not found" when there is no such program,
// 5 when the text is blank, and the start's own error otherwise. With `ownGroup` the program leads a
// process group of its own, which what it starts joins (KillGroup ends them all).
Pid StartCommandLine(std::string_view commandLine, int32_t windowStyle, bool ownGroup = false);

// The command-line tail of this program: started by StartCommandLine, its exact text; started
// otherwise, the arguments argv[1..] joined by one blank, each holding "/" anywhere but first turned
// into its Windows text (as BuildArgumentString does), no quotes added. Call it once, first thing in
// main(): it takes kCommandTailEnv out of the environment.
std::string GetCommandTail(int argc, const char* const* argv);

}  // namespace qm::process
