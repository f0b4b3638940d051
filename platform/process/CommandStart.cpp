/*
 * Turns a Windows command-line text into a running program and hands that program its arguments as
 * one unsplit text. The text is cut into program and tail, the program is looked up on the host,
 * and the tail travels in an environment variable marked with the starter's process id. On the
 * other side the started program compares that id with its parent's before it believes the tail,
 * so the start must be direct.
 */
#include "platform/process/CommandStart.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "platform/fs/FsError.h"
#include "platform/fs/Path.h"
#include "platform/process/ProgramStart.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Text.h"

extern char** environ;

namespace qm::process {
namespace {

namespace sfs = std::filesystem;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The executable a program part names; empty when there is none.
sfs::path ResolveProgram(std::string name) {
  if (name.empty()) return {};
  const size_t lastPart = name.find_last_of("\\/:");
  // Only the last part is searched for a dot: "C:\a.b\run" still becomes "C:\a.b\run.exe".
  const std::string base = lastPart == std::string::npos ? name : name.substr(lastPart + 1);
  if (base.find('.') == std::string::npos) name += ".exe";
  sfs::path host;
  if (lastPart == std::string::npos) {
    std::string native = name;
    // For "tool.exe" the PATH is searched for "tool" first, then for the full name. The length
    // test keeps a bare ".exe" from shrinking to nothing.
    if (native.size() > 4 && EqualsNoCase(native.substr(native.size() - 4), ".exe")) native.resize(native.size() - 4);
    host = FindInPath(native);
    if (host.empty()) host = FindInPath(name);
  } else {
    host = fs::ToHostPath(name);
  }
  std::error_code ec;
  // Folders can pass the X_OK test too, hence the check for a regular file.
  if (host.empty() || !sfs::is_regular_file(host, ec) || ::access(host.c_str(), X_OK) != 0) return {};
  return host;
}

std::string SkipBlanks(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  return std::string(text.substr(i));
}

}  // namespace

CommandParts SplitProgramPart(std::string_view commandLine) {
  std::string text = SkipBlanks(commandLine);
  CommandParts parts;
  if (!text.empty() && text.front() == '"') {
    size_t close = text.find('"', 1);
    // Without a closing quote the whole remaining text is the program and the tail stays empty.
    if (close == std::string::npos) close = text.size();
    parts.program = text.substr(1, close - 1);
    parts.tail = close < text.size() ? SkipBlanks(std::string_view(text).substr(close + 1)) : std::string();
    return parts;
  }
  // Windows tries the words one more at a time: "C:\Program Files\x.exe a" finds the program in a
  // folder whose name holds a blank.
  size_t end = 0;
  size_t firstEnd = std::string::npos;
  while (end <= text.size()) {
    size_t blank = text.find_first_of(" \t", end);
    if (blank == std::string::npos) blank = text.size();
    // Set in the first turn, which runs even for empty text, so the fallback below has a valid
    // position.
    if (firstEnd == std::string::npos) firstEnd = blank;
    if (!ResolveProgram(text.substr(0, blank)).empty()) {
      parts.program = text.substr(0, blank);
      parts.tail = SkipBlanks(std::string_view(text).substr(blank));
      return parts;
    }
    end = blank + 1;
  }
  parts.program = text.substr(0, firstEnd);
  parts.tail = firstEnd < text.size() ? SkipBlanks(std::string_view(text).substr(firstEnd)) : std::string();
  return parts;
}

Pid StartCommandLine(std::string_view commandLine, int32_t windowStyle, bool ownGroup) {
  if (SkipBlanks(commandLine).empty()) throw Error(5, "", "Invalid procedure call or argument");
  const CommandParts parts = SplitProgramPart(commandLine);
  const sfs::path program = ResolveProgram(parts.program);
  if (program.empty()) throw fs::FsError(ENOENT);
  StartInfo info;
  info.program = program;
  const std::string prefix = std::string(kCommandTailEnv) + "=";
  std::vector<std::string> env;
  // An entry inherited from our own starter is dropped; otherwise the program's getenv could find
  // that one first.
  for (char** e = environ; e && *e; ++e)
    if (std::string_view(*e).rfind(prefix, 0) != 0) env.emplace_back(*e);
  env.push_back(prefix + std::to_string(OwnPid()) + ":" + parts.tail);
  info.env = std::move(env);
  if (windowStyle == 0) info.stdio = {kNullDevice, kNullDevice, kNullDevice};
  info.newProcessGroup = ownGroup;
  return Start(info);
}

std::string GetCommandTail(int argc, const char* const* argv) {
  if (const char* carried = std::getenv(kCommandTailEnv)) {
    // Copied before the variable is removed, since unsetenv may invalidate the pointer from
    // getenv.
    const std::string value = carried;
    ::unsetenv(kCommandTailEnv);
    // The first colon ends the process id, so colons within the tail survive: "41:/d C:\x" gives
    // "/d C:\x".
    const size_t colon = value.find(':');
    // Only the starter's word counts: a program of ours started by another one inherits nothing.
    if (colon != std::string::npos && value.substr(0, colon) == std::to_string(::getppid()))
      return value.substr(colon + 1);
  }
  // Reached without a carried tail or when its id is not our parent's. Joining loses the argument
  // bounds: "a b" and "c" become "a b c".
  std::string tail;
  for (int i = 1; i < argc && argv[i]; ++i) {
    if (i > 1) tail += ' ';
    tail += ArgumentText(argv[i]);
  }
  return tail;
}

}  // namespace qm::process
