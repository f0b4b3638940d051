#include "platform/cmd/Interpreter.h"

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
#include <utility>
#include <vector>

#include "platform/cmd/CommandLine.h"
#include "platform/fs/AtomicFile.h"
#include "platform/fs/FileInfo.h"
#include "platform/fs/FileLock.h"
#include "platform/fs/FolderGuard.h"
#include "platform/fs/Path.h"
#include "platform/process/Process.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Text.h"

extern char** environ;

namespace qm::cmd {
namespace {

namespace sfs = std::filesystem;

// The interpreter's own messages, as the Windows command interpreter words them.
constexpr std::string_view kSyntax = "The syntax of the command is incorrect.";
constexpr std::string_view kPathNotFound = "The system cannot find the path specified.";
constexpr std::string_view kFileNotFound = "The system cannot find the file specified.";
constexpr std::string_view kAccessDenied = "Access is denied.";
constexpr std::string_view kNotEmpty = "The directory is not empty.";
constexpr std::string_view kDirNameInvalid = "The directory name is invalid.";
constexpr std::string_view kBadName = "The filename, directory name, or volume label syntax is incorrect.";
constexpr std::string_view kNoAnswerDel = "No answer could be read, so nothing was deleted.";
constexpr std::string_view kNoAnswerRd = "No answer could be read, so nothing was removed.";
constexpr std::string_view kPressAnyKey = "Press any key to continue . . . ";
constexpr int kNotRecognized = 9009;
constexpr int kErrPathNotFound = 3;
constexpr int kErrDirNameInvalid = 267;

bool Blank(char c) { return c == ' ' || c == '\t'; }

// Blanks of a command line are blanks and tabs; line ends are not blanks (a line holding one is refused).
std::string TrimLeft(std::string_view s) { return std::string(LTrimChars(s, " \t")); }
std::string Trim(std::string_view s) { return std::string(TrimChars(s, " \t")); }

// Built-in arguments as the interpreter splits them: blanks separate outside quotes, quotes go.
std::vector<std::string> CmdArgs(std::string_view s) {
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

std::string StripQuotes(std::string_view s) {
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
Args SplitSwitches(const std::vector<std::string>& args) {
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

bool IsExecutableFile(const sfs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111);
}

sfs::path Canonical(const sfs::path& p) {
  std::error_code ec;
  sfs::path c = sfs::weakly_canonical(sfs::absolute(p, ec), ec);
  return ec ? p.lexically_normal() : c;
}

// The null device: "nul" in any letter case, also "nul:" and as the last part of a path.
bool IsNul(std::string_view text) {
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
std::optional<sfs::path> HostOf(std::string_view text) {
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
  explicit Interpreter(const Console& c) : con_(c) {
    for (char** e = environ; e && *e; ++e) {
      std::string_view kv(*e);
      auto eq = kv.find('=');
      if (eq == std::string_view::npos || eq == 0) continue;
      env_.emplace_back(std::string(kv.substr(0, eq)), std::string(kv.substr(eq + 1)));
    }
  }

  // The parse of one line as RunLine parses it, without running anything.
  bool Parses(std::string_view line) const { return Parse(line).ok; }

  int Run(std::string_view ansi) {
    std::string text = Cp1252ToUtf8(ansi);
    std::vector<std::string> lines;
    const bool crlf = text.find("\r\n") != std::string::npos;
    const std::string sep = crlf ? "\r\n" : "\n";
    size_t pos = 0;
    while (pos <= text.size()) {
      size_t e = text.find(sep, pos);
      if (e == std::string::npos) {
        if (pos < text.size()) lines.push_back(text.substr(pos));
        break;
      }
      lines.push_back(text.substr(pos, e - pos));
      pos = e + sep.size();
    }
    std::error_code ec;
    sfs::path startDir = sfs::current_path(ec);
    for (const auto& line : lines) RunLine(line);
    if (!startDir.empty()) sfs::current_path(startDir, ec);
    return errorlevel_;
  }

 private:
  Console con_;
  std::vector<std::pair<std::string, std::string>> env_;
  bool echoOn_ = true;
  int errorlevel_ = 0;
  bool writeFailed_ = false;

  // ---- output -------------------------------------------------------------------------------
  // A failed write (a full disk) is remembered: the built-in then ends with errorlevel 1.
  void WriteAll(int fd, std::string_view bytes) {
    if (fs::WriteAll(fd, bytes) != 0) writeFailed_ = true;
  }
  void WriteText(int fd, std::string_view utf8) {
    if (::isatty(fd))
      WriteAll(fd, utf8);
    else
      WriteAll(fd, Utf8ToCp1252(utf8));
  }
  void Line(int fd, std::string_view utf8) { WriteText(fd, std::string(utf8) + "\r\n"); }

  // ---- environment --------------------------------------------------------------------------
  std::optional<std::string> GetVar(std::string_view name) const {
    for (const auto& [k, v] : env_)
      if (k == name) return v;
    for (const auto& [k, v] : env_)
      if (EqualsNoCase(k, name)) return v;
    return std::nullopt;
  }
  void SetVar(const std::string& name, const std::string& value) {
    auto it = std::find_if(env_.begin(), env_.end(), [&](auto& kv) { return EqualsNoCase(kv.first, name); });
    if (value.empty()) {
      if (it != env_.end()) env_.erase(it);
    } else if (it != env_.end()) {
      it->second = value;
    } else {
      env_.emplace_back(name, value);
    }
  }
  std::vector<std::string> EnvList() const {
    std::vector<std::string> out;
    for (const auto& [k, v] : env_) out.push_back(k + "=" + v);
    return out;
  }

  // A variable's value; ERRORLEVEL and CD are the interpreter's own unless the environment holds them.
  std::string VarValue(std::string_view name) const {
    if (auto v = GetVar(name)) return *v;
    if (EqualsNoCase(name, "ERRORLEVEL")) return std::to_string(errorlevel_);
    if (EqualsNoCase(name, "CD")) {
      std::error_code ec;
      sfs::path cwd = sfs::current_path(ec);
      return ec ? std::string() : fs::ToWindowsPath(cwd);
    }
    return {};
  }

  // Expands %NAME% at s[i] (s[i] == '%'); appends to out and returns the index after it. A name may
  // hold blanks but no double quote, so that expansion never reaches into a quoted text.
  size_t Expand(std::string_view s, size_t i, std::string& out) const {
    if (i + 1 < s.size() && s[i + 1] == '%') {
      out += '%';
      return i + 2;
    }
    size_t close = s.find('%', i + 1);
    if (close != std::string_view::npos && close > i + 1) {
      std::string_view name = s.substr(i + 1, close - i - 1);
      if (name.find('"') == std::string_view::npos) {
        out += VarValue(name);
        return close + 1;
      }
    }
    out += '%';
    return i + 1;
  }

  // A caret at s[i] outside quotes: variables are replaced before carets are read, so "^%X%" escapes
  // the first character of X's value (data anyway), or the character after an empty one.
  size_t Caret(std::string_view s, size_t i, std::string& out) const {
    const size_t n = s.size();
    if (i + 1 < n && s[i + 1] == '%') {
      std::string value;
      size_t next = Expand(s, i + 1, value);
      if (value.empty() && next < n) value += s[next++];
      out += value;
      return next;
    }
    if (i + 1 < n) out += s[i + 1];
    return i + 2;
  }

  // ---- parsing ------------------------------------------------------------------------------
  Parsed Parse(std::string_view s) const {
    Parsed p;
    bool quoted = false;
    size_t i = 0;
    const size_t n = s.size();
    while (i < n) {
      char c = s[i];
      if (c == '"') {
        quoted = !quoted;
        p.text += c;
        ++i;
        continue;
      }
      if (quoted) {
        p.text += c;
        ++i;
        continue;
      }
      if (c == '^') {
        i = Caret(s, i, p.text);
        continue;
      }
      if (c == '%') {
        i = Expand(s, i, p.text);
        continue;
      }
      if (c == '&' || c == '|') {
        p.ok = false;
        return p;
      }
      bool tokenStart = i == 0 || Blank(s[i - 1]);
      bool handleDigit = std::isdigit(static_cast<unsigned char>(c)) && tokenStart && i + 1 < n &&
                         (s[i + 1] == '>' || s[i + 1] == '<');
      if (c == '<' || c == '>' || handleDigit) {
        Redirect r{Redirect::Out, 1, {}, -1};
        if (handleDigit) {
          r.handle = c - '0';
          c = s[++i];
        } else if (c == '<') {
          r.handle = 0;
        }
        ++i;
        if (c == '<') {
          r.kind = Redirect::In;
        } else if (i < n && s[i] == '>') {
          r.kind = Redirect::Append;
          ++i;
        }
        if (i < n && s[i] == '&') {
          if (i + 1 < n && std::isdigit(static_cast<unsigned char>(s[i + 1]))) {
            r.kind = Redirect::Dup;
            r.dupOf = s[i + 1] - '0';
            i += 2;
            p.redirects.push_back(r);
            continue;
          }
          p.ok = false;
          return p;
        }
        while (i < n && Blank(s[i])) ++i;
        bool tq = false;
        while (i < n) {
          char t = s[i];
          if (t == '"') {
            tq = !tq;
            ++i;
            continue;
          }
          if (!tq) {
            if (Blank(t) || t == '<' || t == '>' || t == '&' || t == '|') break;
            if (t == '^') {
              i = Caret(s, i, r.target);
              continue;
            }
            if (t == '%') {
              i = Expand(s, i, r.target);
              continue;
            }
          }
          r.target += t;
          ++i;
        }
        if (r.target.empty() || tq) {
          p.ok = false;
          return p;
        }
        p.redirects.push_back(std::move(r));
        continue;
      }
      p.text += c;
      ++i;
    }
    // A quote that never closes means a name broke out of its quotes (or a line of it was cut off):
    // the line is refused rather than guessed at.
    if (quoted) p.ok = false;
    return p;
  }

  // ---- one line -----------------------------------------------------------------------------
  void RunLine(std::string_view raw) {
    std::string s = TrimLeft(raw);
    bool hidden = false;
    while (!s.empty() && s[0] == '@') {
      hidden = true;
      s = TrimLeft(std::string_view(s).substr(1));
    }
    if (s.empty() || s[0] == ':') return;
    if (echoOn_ && !hidden) WriteText(con_.out, "\r\n" + Prompt() + s + " \r\n");
    if (LCase(s.substr(0, s.find_first_of(" \t"))) == "rem") return;
    if (s.find_first_of("\r\n") != std::string::npos) {
      Line(con_.err, kSyntax);
      errorlevel_ = 1;
      return;
    }
    Parsed p = Parse(s);
    if (!p.ok) {
      Line(con_.err, kSyntax);
      errorlevel_ = 1;
      return;
    }
    // Open the redirections in their order; each writer holds the file's writer lock.
    int fds[10] = {con_.in, con_.out, con_.err, -1, -1, -1, -1, -1, -1, -1};
    std::vector<std::unique_ptr<fs::WriterLock>> locks;
    std::vector<int> opened;
    std::vector<std::pair<sfs::path, int>> byPath;
    struct Closer {
      std::vector<int>& fds;
      ~Closer() {
        for (int fd : fds) ::close(fd);
      }
    } closer{opened};
    for (const auto& r : p.redirects) {
      if (r.kind == Redirect::Dup) {
        if (fds[r.dupOf] < 0) {
          Line(con_.err, kSyntax);
          errorlevel_ = 1;
          return;
        }
        fds[r.handle] = fds[r.dupOf];
        continue;
      }
      const bool nul = IsNul(r.target);
      std::optional<sfs::path> mapped = nul ? sfs::path("/dev/null") : HostOf(r.target);
      if (!mapped) {
        Line(con_.err, kPathNotFound);
        errorlevel_ = 1;
        return;
      }
      const sfs::path& host = *mapped;
      if (r.kind == Redirect::In || nul) {
        int fd = ::open(host.c_str(), (r.kind == Redirect::In ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
        if (fd < 0 || sfs::is_directory(host)) {
          if (fd >= 0) ::close(fd);
          Line(con_.err, kFileNotFound);
          errorlevel_ = 1;
          return;
        }
        opened.push_back(fd);
        fds[r.handle] = fd;
        continue;
      }
      sfs::path canon = Canonical(host);
      auto same = std::find_if(byPath.begin(), byPath.end(), [&](auto& e) { return e.first == canon; });
      if (same != byPath.end()) {
        fds[r.handle] = same->second;
        continue;
      }
      std::error_code ec;
      if (sfs::is_directory(host, ec) || fs::IsReadOnly(host)) {
        Line(con_.err, kAccessDenied);
        errorlevel_ = 1;
        return;
      }
      try {
        auto lock = std::make_unique<fs::WriterLock>(
            host, r.kind == Redirect::Out ? fs::WriterLock::Open::Truncate : fs::WriterLock::Open::Keep);
        if (r.kind == Redirect::Append) ::lseek(lock->fd(), 0, SEEK_END);
        fds[r.handle] = lock->fd();
        byPath.emplace_back(canon, lock->fd());
        locks.push_back(std::move(lock));
      } catch (const Error&) {
        Line(con_.err, kPathNotFound);
        errorlevel_ = 1;
        return;
      }
    }
    errorlevel_ = Execute(p.text, fds[0], fds[1], fds[2]);
  }

  std::string Prompt() const {
    std::error_code ec;
    sfs::path cwd = sfs::current_path(ec);
    return (ec ? std::string() : fs::ToWindowsPath(cwd)) + ">";
  }

  int Execute(const std::string& line, int in, int out, int err) {
    std::string t = TrimLeft(line);
    if (t.empty()) return errorlevel_;
    size_t k = 0;
    bool q = false;
    while (k < t.size() && (q || !Blank(t[k]))) {
      if (t[k] == '"') q = !q;
      ++k;
    }
    std::string word = t.substr(0, k);
    std::string rest = t.substr(k);
    writeFailed_ = false;
    int rc = Builtin(t, word, rest, in, out, err);
    return writeFailed_ && rc == 0 ? 1 : rc;
  }

  int Builtin(const std::string& t, const std::string& word, const std::string& rest, int in, int out, int err) {
    std::string lw = LCase(word);

    if (lw.size() > 4 && lw.starts_with("echo") && std::string_view(".:/\\(+[]=,;").find(lw[4]) != std::string::npos)
      return Echo(t.substr(5), true, out);
    if (lw == "echo") return Echo(rest.empty() ? rest : rest.substr(1), false, out);
    if (lw == "mkdir" || lw == "md") return Mkdir(CmdArgs(rest), err);
    if (lw == "rmdir" || lw == "rd") return Rmdir(CmdArgs(rest), in, out, err);
    if (lw == "del" || lw == "erase") return Del(CmdArgs(rest), in, out, err);
    if (lw == "copy") return Copy(CmdArgs(rest), out, err);
    if (lw == "more") return More(CmdArgs(rest), in, out, err);
    if (lw == "set") return Set(rest.empty() ? rest : rest.substr(1), out, err);
    if (lw == "pause") return Pause(in, out);
    if (lw == "cd" || lw == "chdir") return Cd(rest, out, err);
    // "cd.." and "cd\": the folder may follow the command without a blank.
    for (std::string_view c : {"cd", "chdir"})
      if (lw.size() > c.size() && lw.starts_with(c) && (lw[c.size()] == '.' || lw[c.size()] == '\\'))
        return Cd(word.substr(c.size()) + rest, out, err);
    return RunProgram(word, rest, in, out, err);
  }

  // ---- built-ins ----------------------------------------------------------------------------
  int Echo(const std::string& msg, bool forced, int out) {
    std::string trimmed = Trim(msg);
    if (!forced) {
      if (trimmed.empty()) {
        Line(out, echoOn_ ? "ECHO is on." : "ECHO is off.");
        return 0;
      }
      std::string lw = LCase(trimmed);
      if (lw == "on" || lw == "off") {
        echoOn_ = lw == "on";
        return 0;
      }
    }
    Line(out, msg);
    return 0;
  }

  int Mkdir(const std::vector<std::string>& args, int err) {
    if (args.empty()) {
      Line(err, kSyntax);
      return 1;
    }
    int rc = 0;
    for (const auto& a : args) {
      // A wildcard or a drive that is not a letter makes the name invalid from that part on; the
      // folders before it are still made.
      std::string valid = a;
      bool bad = false;
      if (a.size() >= 2 && a[1] == ':' && !std::isalpha(static_cast<unsigned char>(a[0]))) {
        valid.clear();
        bad = true;
      } else {
        size_t at = a.find_first_of("?*:", a.size() >= 2 && a[1] == ':' ? 2 : 0);
        if (at != std::string::npos) {
          size_t cut = a.find_last_of("\\/", at);
          valid = cut == std::string::npos ? std::string() : a.substr(0, cut);
          bad = true;
        }
      }
      std::error_code ec;
      std::optional<sfs::path> host = HostOf(valid);
      if (!host) {
        Line(err, kPathNotFound);
        rc = 1;
        continue;
      }
      if (!bad && sfs::exists(sfs::symlink_status(*host, ec))) {
        Line(err, "A subdirectory or file " + a + " already exists.");
        rc = 1;
        continue;
      }
      if (!valid.empty()) sfs::create_directories(*host, ec);
      if (ec) {
        Line(err, ec == std::errc::permission_denied ? kAccessDenied : kPathNotFound);
        rc = 1;
      } else if (bad) {
        Line(err, kBadName);
        rc = 1;
      }
    }
    return rc;
  }

  // Folders a recursive delete never touches (the interpreter's own HOME, TEMP and site too).
  bool Protected(const sfs::path& host) const {
    std::vector<sfs::path> own;
    for (const char* var : {"HOME", "TEMP", "TMP", "TMPDIR", "QUELLMARK_SITE"}) {
      auto v = GetVar(var);
      if (v && !v->empty()) own.push_back((*v)[0] == '/' ? sfs::path(*v) : fs::ToHostPath(*v));
    }
    return fs::IsProtectedFolder(host, own);
  }

  enum class Answer { Yes, No, None };
  // None: the input ended (or is the null device) before any answer came.
  Answer Confirm(const std::string& question, int in, int out) {
    WriteText(out, question + ", Are you sure (Y/N)? ");
    char ch = 0;
    std::string answer;
    bool any = false;
    while (::read(in, &ch, 1) == 1) {
      any = true;
      if (ch == '\n') break;
      answer += ch;
    }
    WriteText(out, "\r\n");
    answer = Trim(answer);
    if (!any) return Answer::None;
    return !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y') ? Answer::Yes : Answer::No;
  }

  int Rmdir(const std::vector<std::string>& raw, int in, int out, int err) {
    Args a = SplitSwitches(raw);
    for (char c : a.switches)
      if (c != 'S' && c != 'Q') {
        Line(err, std::string("Invalid switch - \"") + c + "\".");
        return 1;
      }
    if (a.values.empty()) {
      Line(err, kSyntax);
      return 1;
    }
    const bool tree = a.switches.find('S') != std::string::npos;
    const bool quiet = a.switches.find('Q') != std::string::npos;
    int rc = 0;
    for (const auto& v : a.values) {
      std::optional<sfs::path> mapped = HostOf(v);
      std::error_code ec;
      if (!mapped || !sfs::exists(sfs::symlink_status(*mapped, ec))) {
        // Missing: the name alone (2), or already a folder on the way (3).
        const bool folderThere = mapped && sfs::is_directory(Canonical(*mapped).parent_path(), ec);
        Line(err, folderThere ? kFileNotFound : kPathNotFound);
        rc = folderThere ? 2 : kErrPathNotFound;
        continue;
      }
      const sfs::path& host = *mapped;
      if (!sfs::is_directory(host, ec)) {
        Line(err, kDirNameInvalid);
        rc = kErrDirNameInvalid;
        continue;
      }
      if (tree) {
        if (Protected(host)) {
          Line(err, kAccessDenied);
          rc = 5;
          continue;
        }
        if (!quiet) {
          Answer answer = Confirm(v, in, out);
          if (answer == Answer::None) {
            Line(err, kNoAnswerRd);
            rc = 1;
          }
          if (answer != Answer::Yes) continue;
        }
        try {
          fs::RemoveFolderTree(host);
        } catch (const Error&) {
          ec = std::make_error_code(std::errc::permission_denied);
        }
      } else {
        sfs::remove(host, ec);
        if (ec == std::errc::directory_not_empty) {
          Line(err, kNotEmpty);
          rc = 145;
          continue;
        }
      }
      if (ec) {
        Line(err, kAccessDenied);
        rc = 5;
      }
    }
    return rc;
  }

  // The files a del or copy argument names: one file, or the matches of a wildcard name (in the
  // current folder when the name has no folder part). A file named with a trailing "\" is not found.
  struct Found {
    std::vector<sfs::path> files;
    bool folder = false;       // the argument named a folder: all its files
    bool pathMissing = false;  // the folder part cannot be found
    std::string name;          // the name part of the argument
  };
  static Found Matches(const std::string& arg) {
    Found f;
    std::string w = arg;
    std::replace(w.begin(), w.end(), '/', '\\');
    size_t cut = w.find_last_of('\\');
    std::string name = cut == std::string::npos ? w : w.substr(cut + 1);
    f.name = Trim(name);
    std::error_code ec;
    if (name.find_first_of("*?") == std::string::npos) {
      std::optional<sfs::path> host = HostOf(w);
      if (!host) {
        f.pathMissing = true;
      } else if (sfs::is_directory(*host, ec)) {
        f = Matches(w + (w.ends_with("\\") ? "*" : "\\*"));
        f.folder = true;
      } else if (name.empty() || !sfs::is_regular_file(*host, ec)) {
        f.pathMissing = !sfs::is_directory(Canonical(*host).parent_path(), ec);
      } else {
        f.files = {*host};
      }
      return f;
    }
    std::optional<sfs::path> folder = HostOf(cut == std::string::npos ? std::string(".") : w.substr(0, cut + 1));
    if (!folder || !sfs::is_directory(*folder, ec)) {
      f.pathMissing = true;
      return f;
    }
    for (const auto& e : fs::List(*folder, name, fs::ListKind::Files, ec, true)) f.files.push_back(e.host);
    return f;
  }

  int Del(const std::vector<std::string>& raw, int in, int out, int err) {
    Args a = SplitSwitches(raw);
    if (a.values.empty()) {
      Line(err, kSyntax);
      return 1;
    }
    const bool force = a.switches.find('F') != std::string::npos;
    const bool quiet = a.switches.find('Q') != std::string::npos;
    int rc = 0;
    for (const auto& v : a.values) {
      Found found = Matches(v);
      if (found.pathMissing) {
        Line(err, kPathNotFound);
        rc = 1;
        continue;
      }
      const auto& files = found.files;
      if (files.empty()) {
        Line(err, "Could Not Find " + v);
        rc = 1;
        continue;
      }
      // Only a request for all files of a folder is asked about ("*", "*.*" or the folder itself).
      const bool all = found.folder || found.name == "*" || found.name == "*.*";
      if (all && !quiet) {
        Answer answer = Confirm(found.folder ? v + "\\*" : v, in, out);
        if (answer == Answer::None) {
          Line(err, kNoAnswerDel);
          rc = 1;
        }
        if (answer != Answer::Yes) continue;
      }
      for (const auto& f : files) {
        if (fs::IsReadOnly(f) && !force) {
          Line(err, fs::ToWindowsPath(f));
          Line(err, kAccessDenied);
          rc = 1;
          continue;
        }
        std::error_code ec;
        if (!sfs::remove(f, ec)) {
          Line(err, kAccessDenied);
          rc = 1;
        }
      }
    }
    return rc;
  }

  int Copy(const std::vector<std::string>& raw, int out, int err) {
    Args a = SplitSwitches(raw);
    if (a.values.empty() || a.values.size() > 2) {
      Line(err, kSyntax);
      return 1;
    }
    const auto fail = [&](std::string_view message) {
      Line(err, message);
      Line(out, "        0 file(s) copied.");
      return 1;
    };
    const bool nulSource = IsNul(a.values[0]);
    std::vector<sfs::path> sources;
    if (nulSource) {
      sources = {"/dev/null"};
    } else {
      Found found = Matches(a.values[0]);
      if (found.pathMissing) return fail(kPathNotFound);
      if (found.files.empty()) return fail(kFileNotFound);
      sources = std::move(found.files);
    }
    std::error_code ec;
    const std::string to = a.values.size() == 2 ? a.values[1] : std::string(".");
    if (IsNul(to)) {
      Line(out, "        " + std::to_string(sources.size()) + " file(s) copied.");
      return 0;
    }
    std::optional<sfs::path> dest = HostOf(to);
    if (!dest) return fail(kPathNotFound);
    const bool toFolder = sfs::is_directory(*dest, ec);
    // "dir\" names a folder: when it is not there nothing is written (no file named "dir").
    if (!toFolder && (to.ends_with("\\") || to.ends_with("/"))) return fail(kPathNotFound);
    if (!toFolder && sources.size() > 1) return Join(sources, *dest, out, err);
    int copied = 0, rc = 0;
    for (const auto& s : sources) {
      if (toFolder && nulSource) {
        ++copied;  // "nul" in that folder is the device again: nothing is written
        continue;
      }
      sfs::path target = toFolder ? *dest / s.filename() : *dest;
      if (std::string_view why = CopyOne(s, target); !why.empty()) {
        Line(err, why);
        rc = 1;
        continue;
      }
      ++copied;
    }
    Line(out, "        " + std::to_string(copied) + " file(s) copied.");
    return rc;
  }

  // Copies one file; the message of the failure, or "" on success.
  static std::string_view CopyOne(const sfs::path& source, const sfs::path& target) {
    if (Canonical(target) == Canonical(source)) return "The file cannot be copied onto itself.";
    std::ifstream in(source, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    struct stat st {};
    if ((!in.good() && !in.eof()) || ::stat(source.c_str(), &st) != 0) return kAccessDenied;
    return Store(target, bytes, st.st_mode & 0777);
  }

  // Writes a copy's target through a work file beside it, so a failed copy leaves the old file as it
  // was; the message of the failure, or "" on success.
  static std::string_view Store(const sfs::path& target, std::string_view bytes, mode_t mode) {
    std::error_code ec;
    if (sfs::exists(target, ec) && fs::IsReadOnly(target)) return kAccessDenied;
    const sfs::path parent = target.parent_path().empty() ? sfs::path(".") : target.parent_path();
    if (!sfs::is_directory(parent, ec)) return kPathNotFound;
    if (!fs::ReplaceFileAtomically(target, bytes, mode)) return kAccessDenied;
    return {};
  }

  // Several sources into one file, joined as text files are: each source up to its first end-of-file
  // mark (Ctrl+Z), one such mark after the last. All sources are read before the target is replaced,
  // so a target that is one of the sources is joined from its old content.
  int Join(const std::vector<sfs::path>& sources, const sfs::path& dest, int out, int err) {
    std::string joined;
    for (const auto& s : sources) {
      std::ifstream f(s, std::ios::binary);
      std::string data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
      if (!f && !f.eof()) {
        Line(err, kAccessDenied);
        Line(out, "        0 file(s) copied.");
        return 1;
      }
      joined.append(data, 0, data.find('\x1A'));
    }
    joined += '\x1A';
    if (std::string_view why = Store(dest, joined, 0644); !why.empty()) {
      Line(err, why);
      Line(out, "        0 file(s) copied.");
      return 1;
    }
    Line(out, "        1 file(s) copied.");
    return 0;
  }

  // Copies bytes to out with every line ended by CR LF.
  void MoreCopy(std::istream& is, int out) {
    std::string data((std::istreambuf_iterator<char>(is)), std::istreambuf_iterator<char>());
    std::string o;
    o.reserve(data.size() + 16);
    for (size_t i = 0; i < data.size(); ++i) {
      if (data[i] == '\n' && (i == 0 || data[i - 1] != '\r')) o += '\r';
      o += data[i];
    }
    if (!o.empty() && o.back() != '\n') o += "\r\n";
    WriteAll(out, o);
  }

  int More(const std::vector<std::string>& raw, int in, int out, int err) {
    Args a = SplitSwitches(raw);
    if (a.values.empty()) {
      std::string data;
      char buf[4096];
      ssize_t n;
      while ((n = ::read(in, buf, sizeof buf)) > 0) data.append(buf, static_cast<size_t>(n));
      std::istringstream is(data);
      MoreCopy(is, out);
      return 0;
    }
    int rc = 0;
    for (const auto& v : a.values) {
      if (IsNul(v)) continue;  // nothing to show
      sfs::path host = HostOf(v).value_or(sfs::path());
      std::ifstream f(host, std::ios::binary);
      std::error_code ec;
      if (host.empty() || !f || sfs::is_directory(host, ec)) {
        Line(err, "Cannot access file " + v);
        rc = 1;
        continue;
      }
      MoreCopy(f, out);
    }
    return rc;
  }

  int Set(const std::string& arg, int out, int err) {
    std::string s = TrimLeft(arg);
    if (s.starts_with("/")) {
      Line(err, kSyntax);
      return 1;
    }
    if (!s.empty() && s[0] == '"') {
      size_t last = s.rfind('"');
      s = last > 0 ? s.substr(1, last - 1) : s.substr(1);
    }
    size_t eq = s.find('=');
    if (eq == std::string::npos) {
      std::string prefix = Trim(s);
      std::vector<std::pair<std::string, std::string>> shown;
      for (const auto& kv : env_)
        if (StartsWithNoCase(kv.first, prefix)) shown.push_back(kv);
      // By name as Windows orders its environment: letters compared in upper case.
      std::sort(shown.begin(), shown.end(), [](const auto& x, const auto& y) { return UCase(x.first) < UCase(y.first); });
      for (const auto& [k, v] : shown) Line(out, k + "=" + v);
      if (shown.empty()) {
        Line(err, "Environment variable " + prefix + " not defined");
        return 1;
      }
      return 0;
    }
    if (eq == 0) {
      Line(err, kSyntax);
      return 1;
    }
    SetVar(s.substr(0, eq), s.substr(eq + 1));
    return 0;
  }

  int Pause(int in, int out) {
    WriteText(out, std::string(kPressAnyKey));
    char ch;
    if (::isatty(in)) {
      termios old {};
      if (::tcgetattr(in, &old) == 0) {
        termios raw = old;
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        ::tcsetattr(in, TCSANOW, &raw);
        [[maybe_unused]] ssize_t n = ::read(in, &ch, 1);
        ::tcsetattr(in, TCSANOW, &old);
      }
    } else {
      [[maybe_unused]] ssize_t n = ::read(in, &ch, 1);
    }
    WriteText(out, "\r\n");
    return 0;
  }

  int Cd(const std::string& rest, int out, int err) {
    std::string s = Trim(rest);
    if (s.size() >= 2 && s[0] == '/' && (s[1] == 'd' || s[1] == 'D') && (s.size() == 2 || Blank(s[2])))
      s = Trim(s.substr(2));
    s = StripQuotes(s);
    std::error_code ec;
    if (s.empty()) {
      Line(out, fs::ToWindowsPath(sfs::current_path(ec)));
      return 0;
    }
    sfs::path host = HostOf(s).value_or(sfs::path());
    if (host.empty() || !sfs::is_directory(host, ec)) {
      Line(err, kPathNotFound);
      return 1;
    }
    sfs::current_path(host, ec);
    if (ec) {
      Line(err, kAccessDenied);
      return 1;
    }
    return 0;
  }

  // ---- programs -----------------------------------------------------------------------------
  std::vector<sfs::path> PathFolders() const {
    std::vector<sfs::path> out;
    std::string path = GetVar("PATH").value_or("");
    std::istringstream parts(path);
    std::string part;
    while (std::getline(parts, part, ';')) {
      if (Trim(part).empty()) continue;
      if (part[0] == '/') {
        std::istringstream host(part);
        std::string dir;
        while (std::getline(host, dir, ':'))
          if (!dir.empty()) out.emplace_back(dir);
      } else {
        out.push_back(fs::ToHostPath(part));
      }
    }
    return out;
  }

  // The program of a command name; empty when there is none, and folderMissing set when the name's
  // folder cannot be found.
  sfs::path Resolve(const std::string& name, bool& folderMissing) const {
    folderMissing = false;
    if (name.empty()) return {};
    if (name.find_first_of("\\/:") != std::string::npos) {
      std::optional<sfs::path> host = HostOf(name);
      std::error_code ec;
      if (host && IsExecutableFile(*host)) return *host;
      folderMissing = !host || !sfs::is_directory(Canonical(*host).parent_path(), ec);
      return {};
    }
    for (const auto& dir : PathFolders()) {
      sfs::path host = fs::ResolveExeView(dir / name);
      if (IsExecutableFile(host)) return host;
      if (name.find('.') == std::string::npos) {
        host = fs::ResolveExeView(dir / (name + ".exe"));
        if (IsExecutableFile(host)) return host;
      }
    }
    return {};
  }

  int RunProgram(const std::string& word, const std::string& rest, int in, int out, int err) {
    std::string name = StripQuotes(word);
    bool folderMissing = false;
    sfs::path program = Resolve(name, folderMissing);
    if (folderMissing) {
      Line(err, kPathNotFound);
      return kErrPathNotFound;
    }
    if (program.empty()) {
      Line(err, "'" + name + "' is not recognized as an internal or external command,");
      Line(err, "operable program or batch file.");
      return kNotRecognized;
    }
    process::StartInfo info;
    info.program = program;
    info.args = SplitCommandLine(rest);
    info.env = EnvList();
    info.stdio = {in, out, err};
    try {
      return process::Wait(process::Start(info));
    } catch (const Error&) {
      Line(err, kAccessDenied);
      return 1;
    }
  }
};

}  // namespace

bool ParsesAsBatchLine(std::string_view line) { return Interpreter(Console{}).Parses(line); }

int RunBatchText(std::string_view ansiText, const Console& console) {
  return Interpreter(console).Run(ansiText);
}

int RunBatchFile(const std::filesystem::path& hostFile, const Console& console) {
  std::ifstream f(hostFile, std::ios::binary);
  if (!f) {
    std::string msg = std::string(kFileNotFound) + "\r\n";
    [[maybe_unused]] ssize_t n = ::write(console.err, msg.data(), msg.size());
    return 1;
  }
  std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  return RunBatchText(text, console);
}

}  // namespace qm::cmd
