/*
 * Runs batch text line by line: the text is converted to UTF-8 and split, then a line goes through
 * parsing, opening of its redirections and dispatch to a built-in or a program. One object lives
 * for the whole run and carries variables, echo state and errorlevel from line to line. The
 * current folder belongs to the process instead, so it is saved before the first line and put back
 * after the last. A refused line leaves errorlevel 1 and does not stop the lines after it.
 */
#include "platform/cmd/Interpreter.h"

#include "platform/cmd/InterpreterImpl.h"

extern char** environ;

namespace qm::cmd::detail {

// Copies the environment into env_; SetVar changes that copy, not the process's environ. The loop
// must come first, because hostPath_ is worked out through GetVar, which searches env_.
Interpreter::Interpreter(const Console& c) : con_(c) {
  for (char** e = environ; e && *e; ++e) {
    std::string_view kv(*e);
    auto eq = kv.find('=');
    if (eq == std::string_view::npos || eq == 0) continue;
    env_.emplace_back(std::string(kv.substr(0, eq)), std::string(kv.substr(eq + 1)));
  }
  // The user's host PATH as this program got it: behind the machine's entries, else all of it.
  hostPath_ = process::UserPathPart(GetVar("PATH").value_or(""), GetVar(process::kMachinePathVariable).value_or(""));
}

int Interpreter::Run(std::string_view ansi) {
  std::string text = Cp1252ToUtf8(ansi);
  std::vector<std::string> lines;
  // One CR LF anywhere makes it the sole separator. A lone LF elsewhere in the text then stays
  // inside its line, which RunLine refuses.
  const bool crlf = text.find("\r\n") != std::string::npos;
  const std::string sep = crlf ? "\r\n" : "\n";
  size_t pos = 0;
  // A final separator adds no empty line: "a\r\nb\r\n" has length 6, yields "a" and "b", and ends
  // at pos 6 with nothing left to push.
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

void Interpreter::WriteAll(int fd, std::string_view bytes) {
  if (fs::WriteAll(fd, bytes) != 0) writeFailed_ = true;
}

void Interpreter::WriteText(int fd, std::string_view utf8) {
  if (::isatty(fd)) WriteAll(fd, utf8);
  else WriteAll(fd, Utf8ToCp1252(utf8));
}

// An exact spelling wins over one that differs in case: with "path" and "PATH" both defined,
// "PATH" finds the second even if the first stands earlier.
std::optional<std::string> Interpreter::GetVar(std::string_view name) const {
  for (const auto& [k, v] : env_)
    if (k == name) return v;
  for (const auto& [k, v] : env_)
    if (EqualsNoCase(k, name)) return v;
  return std::nullopt;
}

// An empty value removes the variable. An existing one keeps its spelling: setting "path" when
// "Path" is defined changes the value of "Path".
void Interpreter::SetVar(const std::string& name, const std::string& value) {
  auto it = std::find_if(env_.begin(), env_.end(), [&](auto& kv) { return EqualsNoCase(kv.first, name); });
  if (value.empty()) {
    if (it != env_.end()) env_.erase(it);
  } else if (it != env_.end()) {
    it->second = value;
  } else {
    env_.emplace_back(name, value);
  }
}

std::string Interpreter::VarValue(std::string_view name) const {
  if (auto v = GetVar(name)) return *v;
  if (EqualsNoCase(name, "ERRORLEVEL")) return std::to_string(errorlevel_);
  if (EqualsNoCase(name, "CD")) {
    std::error_code ec;
    sfs::path cwd = sfs::current_path(ec);
    return ec ? std::string() : fs::ToWindowsPath(cwd);
  }
  return {};
}

void Interpreter::RunLine(std::string_view raw) {
  std::string s = TrimLeft(raw);
  bool hidden = false;
  while (!s.empty() && s[0] == '@') {
    hidden = true;
    s = TrimLeft(std::string_view(s).substr(1));
  }
  if (s.empty() || s[0] == ':') return;
  if (echoOn_ && !hidden) WriteText(con_.out, "\r\n" + Prompt() + s + " \r\n");
  // Tested after the echo, so a remark is shown, but before the checks below, so an unpaired quote
  // in it is no error. The word must end at a blank or tab: "remx" is not a remark.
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
  // Must outlive Execute, because fds holds handles that belong to these locks.
  std::vector<std::unique_ptr<fs::WriterLock>> locks;
  std::vector<int> opened;
  std::vector<std::pair<sfs::path, int>> byPath;
  // Closes the plain handles on every way out of the function. Console handles and those of the
  // locks are not put into opened.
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
      // Copies what the other handle means at this moment, so order counts: "> log 2>&1" sends
      // both to log, while "2>&1 > log" leaves errors on the old output.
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
      // Opening a folder for reading can succeed, hence the second test. The handle is not in
      // opened yet, so it has to be closed here.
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
    // Two redirections to one file share a handle and so a write position: with "> a 2> a" the
    // texts follow each other instead of overwriting, and no second lock is asked for.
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

std::string Interpreter::Prompt() const {
  std::error_code ec;
  sfs::path cwd = sfs::current_path(ec);
  return (ec ? std::string() : fs::ToWindowsPath(cwd)) + ">";
}

int Interpreter::Execute(const std::string& line, int in, int out, int err) {
  std::string t = TrimLeft(line);
  // A line of redirections alone, such as "> a", has opened its file by now and keeps the previous
  // errorlevel.
  if (t.empty()) return errorlevel_;
  size_t k = 0;
  bool q = false;
  // The word ends at the first blank outside quotes and keeps its quotes; rest begins with that
  // blank. "copy a b" gives "copy" and " a b".
  while (k < t.size() && (q || !Blank(t[k]))) {
    if (t[k] == '"') q = !q;
    ++k;
  }
  std::string word = t.substr(0, k);
  std::string rest = t.substr(k);
  writeFailed_ = false;
  int rc = Builtin(t, word, rest, in, out, err);
  // WriteAll records a failed write in the flag; that turns success into 1, but a command's own
  // failure code is kept.
  return writeFailed_ && rc == 0 ? 1 : rc;
}

int Interpreter::Builtin(const std::string& t, const std::string& word, const std::string& rest, int in, int out,
                         int err) {
  std::string lw = LCase(word);

  // The joined character is dropped and the remainder printed as it stands: "echo.on" prints "on"
  // instead of switching the echo, and "echo." prints an empty line.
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

}  // namespace qm::cmd::detail

namespace qm::cmd {

using detail::Interpreter;

bool ParsesAsBatchLine(std::string_view line) { return Interpreter(Console{}).Parses(line); }

int RunBatchText(std::string_view ansiText, const Console& console) { return Interpreter(console).Run(ansiText); }

int RunBatchFile(const std::filesystem::path& hostFile, const Console& console) {
  std::ifstream f(hostFile, std::ios::binary);
  if (!f) {
    std::string msg = std::string(detail::kFileNotFound) + "\r\n";
    fs::WriteAll(console.err, msg);  // nothing is left to tell when the console is gone
    return 1;
  }
  // The whole file is in memory before the first line runs, so a batch file that deletes itself
  // still runs to its end.
  std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  return RunBatchText(text, console);
}

}  // namespace qm::cmd
