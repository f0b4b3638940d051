#pragma once
// The command interpreter's parts shared by its files: messages, argument helpers and the
// interpreter itself (one line parsed, redirected and run: built-ins or programs).
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/cmd/CommandLine.h"
#include "platform/cmd/Interpreter.h"
#include "platform/cmd/Launch.h"
#include "platform/fs/AtomicFile.h"
#include "platform/fs/FileInfo.h"
#include "platform/fs/FileLock.h"
#include "platform/fs/FolderGuard.h"
#include "platform/fs/Path.h"
#include "platform/process/Process.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Text.h"

namespace qm::cmd::detail {

namespace sfs = std::filesystem;

// The interpreter's own messages, as the Windows command interpreter words them.
inline constexpr std::string_view kSyntax = "The syntax of the command is incorrect.";
inline constexpr std::string_view kPathNotFound = "The system cannot find the path specified.";
inline constexpr std::string_view kFileNotFound = "The system cannot find the file specified.";
inline constexpr std::string_view kAccessDenied = "Access is denied.";
inline constexpr std::string_view kNotEmpty = "The directory is not empty.";
inline constexpr std::string_view kDirNameInvalid = "The directory name is invalid.";
inline constexpr std::string_view kBadName = "The filename, directory name, or volume label syntax is incorrect.";
inline constexpr std::string_view kNoAnswerDel = "No answer could be read, so nothing was deleted.";
inline constexpr std::string_view kNoAnswerRd = "No answer could be read, so nothing was removed.";
inline constexpr std::string_view kPressAnyKey = "Press any key to continue . . . ";
inline constexpr int kNotRecognized = kErrorLevelNotRecognized;
inline constexpr int kErrPathNotFound = 3;
inline constexpr int kErrDirNameInvalid = 267;

inline bool Blank(char c) { return c == ' ' || c == '\t'; }

// Blanks of a command line are blanks and tabs; line ends are not blanks (a line holding one is refused).
inline std::string TrimLeft(std::string_view s) { return std::string(LTrimChars(s, " \t")); }
inline std::string Trim(std::string_view s) { return std::string(TrimChars(s, " \t")); }

// Built-in arguments as the interpreter splits them: blanks separate outside quotes, quotes go.
inline std::vector<std::string> CmdArgs(std::string_view s) {
  std::vector<std::string> out;
  std::string cur;
  bool quoted = false, any = false;
  for (char c : s) {
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if (Blank(c) && !quoted) {
      if (any) out.push_back(cur);
      cur.clear();
      any = false;
    } else {
      cur += c;
      any = true;
    }
  }
  if (any) out.push_back(cur);
  return out;
}

inline std::string StripQuotes(std::string_view s) {
  std::string out;
  for (char c : s)
    if (c != '"') out += c;
  return out;
}

// Switches ("/S", "/s/q") apart from the other arguments; letters upper-cased.
struct Args {
  std::string switches;
  std::vector<std::string> values;
};
inline Args SplitSwitches(const std::vector<std::string>& args) {
  Args a;
  for (const auto& t : args) {
    if (t.size() >= 2 && t[0] == '/') {
      for (size_t i = 0; i < t.size(); ++i)
        if (t[i] != '/') a.switches += static_cast<char>(std::toupper(static_cast<unsigned char>(t[i])));
    } else {
      a.values.push_back(t);
    }
  }
  return a;
}

inline bool IsExecutableFile(const sfs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111);
}

inline sfs::path Canonical(const sfs::path& p) {
  std::error_code ec;
  sfs::path c = sfs::weakly_canonical(sfs::absolute(p, ec), ec);
  return ec ? p.lexically_normal() : c;
}

// The null device: "nul" in any letter case, also "nul:" and as the last part of a path.
inline bool IsNul(std::string_view text) {
  std::string t(text);
  std::replace(t.begin(), t.end(), '/', '\\');
  size_t cut = t.find_last_of('\\');
  std::string name = cut == std::string::npos ? t : t.substr(cut + 1);
  if (name.ends_with(":")) name.pop_back();
  return EqualsNoCase(Trim(name), "nul");
}

// The host path of a Windows path of a command line. A path that folds to the current folder ("."
// ".\") gives "."; a drive letter whose drive is not mapped gives nothing, as Windows cannot find
// such a path.
inline std::optional<sfs::path> HostOf(std::string_view text) {
  if (text.size() >= 2 && text[1] == ':' && std::isalpha(static_cast<unsigned char>(text[0])) &&
      !fs::DriveExists(text.substr(0, 2)))
    return std::nullopt;
  sfs::path host = fs::ToHostPath(text);
  if (host.empty() && !text.empty()) host = ".";
  return host;
}

struct Redirect {
  enum Kind { In, Out, Append, Dup } kind;
  int handle;
  std::string target;  // a Windows path, quotes removed
  int dupOf = -1;
};

struct Parsed {
  bool ok = true;
  std::string text;  // the command without its redirections
  std::vector<Redirect> redirects;
};

class Interpreter {
 public:
  explicit Interpreter(const Console& c);

  // The parse of one line as RunLine parses it, without running anything.
  bool Parses(std::string_view line) const { return Parse(line).ok; }

  int Run(std::string_view ansi);

 private:
  Console con_;
  std::vector<std::pair<std::string, std::string>> env_;
  std::string hostPath_;  // the user's host PATH, read whole wherever PATH still holds it
  bool echoOn_ = true;
  int errorlevel_ = 0;
  bool writeFailed_ = false;

  // ---- output -------------------------------------------------------------------------------
  // A failed write (a full disk) is remembered: the built-in then ends with errorlevel 1.
  void WriteAll(int fd, std::string_view bytes);
  void WriteText(int fd, std::string_view utf8);
  void Line(int fd, std::string_view utf8) { WriteText(fd, std::string(utf8) + "\r\n"); }

  // ---- environment --------------------------------------------------------------------------
  std::optional<std::string> GetVar(std::string_view name) const;
  void SetVar(const std::string& name, const std::string& value);

  // A variable's value; ERRORLEVEL and CD are the interpreter's own unless the environment holds them.
  std::string VarValue(std::string_view name) const;

  // Expands %NAME% at s[i] (s[i] == '%'); appends to out and returns the index after it. A name may
  // hold blanks but no double quote, so that expansion never reaches into a quoted text.
  size_t Expand(std::string_view s, size_t i, std::string& out) const;

  // A caret at s[i] outside quotes: variables are replaced before carets are read, so "^%X%" escapes
  // the first character of X's value (data anyway), or the character after an empty one.
  size_t Caret(std::string_view s, size_t i, std::string& out) const;

  // ---- parsing ------------------------------------------------------------------------------
  Parsed Parse(std::string_view s) const;

  // ---- one line -----------------------------------------------------------------------------
  void RunLine(std::string_view raw);

  std::string Prompt() const;

  int Execute(const std::string& line, int in, int out, int err);

  int Builtin(const std::string& t, const std::string& word, const std::string& rest, int in, int out, int err);

  // ---- built-ins ----------------------------------------------------------------------------
  int Echo(const std::string& msg, bool forced, int out);

  int Mkdir(const std::vector<std::string>& args, int err);

  // Folders a recursive delete never touches (the interpreter's own HOME, TEMP and site too).
  bool Protected(const sfs::path& host) const;

  enum class Answer { Yes, No, None };
  // None: the input ended (or is the null device) before any answer came.
  Answer Confirm(const std::string& question, int in, int out);

  int Rmdir(const std::vector<std::string>& raw, int in, int out, int err);

  // The files a del or copy argument names: one file, or the matches of a wildcard name (in the
  // current folder when the name has no folder part). A file named with a trailing "\" is not found.
  struct Found {
    std::vector<sfs::path> files;
    bool folder = false;       // the argument named a folder: all its files
    bool pathMissing = false;  // the folder part cannot be found
    std::string name;          // the name part of the argument
  };
  static Found Matches(const std::string& arg);

  int Del(const std::vector<std::string>& raw, int in, int out, int err);

  int Copy(const std::vector<std::string>& raw, int out, int err);

  // Copies one file through a work file beside the target, so a failed copy leaves the old file as
  // it was; the message of the failure, or "" on success.
  static std::string_view CopyOne(const sfs::path& source, const sfs::path& target);

  // Writes a copy's target through a work file beside it, so a failed copy leaves the old file as it
  // was; the message of the failure, or "" on success.
  static std::string_view Store(const sfs::path& target, std::string_view bytes, mode_t mode);

  // Several sources into one file, joined as text files are: each source up to its first end-of-file
  // mark (Ctrl+Z), one such mark after the last. All sources are read before the target is replaced,
  // so a target that is one of the sources is joined from its old content.
  int Join(const std::vector<sfs::path>& sources, const sfs::path& dest, int out, int err);

  // Copies bytes to out with every line ended by CR LF.
  void MoreCopy(std::istream& is, int out);

  int More(const std::vector<std::string>& raw, int in, int out, int err);

  int Set(const std::string& arg, int out, int err);

  int Pause(int in, int out);

  int Cd(const std::string& rest, int out, int err);

  // ---- programs -----------------------------------------------------------------------------
  std::vector<sfs::path> PathFolders() const;

  // The program of a command name; empty when there is none, and folderMissing set when the name's
  // folder cannot be found.
  sfs::path Resolve(const std::string& name, bool& folderMissing) const;

  int RunProgram(const std::string& word, const std::string& rest, int in, int out, int err);
};

}  // namespace qm::cmd::detail
