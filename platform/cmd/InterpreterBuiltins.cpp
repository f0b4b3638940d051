// The interpreter's built-in commands.
#include "platform/cmd/InterpreterImpl.h"

namespace qm::cmd::detail {

// With forced set (a character such as "." joined to the word) the message is printed whatever it
// holds. Otherwise the trimmed text decides between showing the state, switching it and printing;
// what is printed keeps its blanks.
int Interpreter::Echo(const std::string& msg, bool forced, int out) {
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

int Interpreter::Mkdir(const std::vector<std::string>& args, int err) {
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
      // The search starts behind a drive's colon. In "C:\a\b?c\d" the "?" is at 6 and the last
      // separator before it at 4, so valid is "C:\a".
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
    // Skipped for a bad name, whose leading folders may well exist. symlink_status does not follow
    // links, so a dangling link counts as existing too.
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

// Gathers the folders these variables name at the moment of the call and lets IsProtectedFolder
// judge host against them. A value starting with "/" is taken as a host path, another one as a
// Windows path.
bool Interpreter::Protected(const sfs::path& host) const {
  std::vector<sfs::path> own;
  for (const char* var : {"HOME", "TEMP", "TMP", "TMPDIR", "QUELLMARK_SITE"}) {
    auto v = GetVar(var);
    if (v && !v->empty()) own.push_back((*v)[0] == '/' ? sfs::path(*v) : fs::ToHostPath(*v));
  }
  return fs::IsProtectedFolder(host, own);
}

// Gives None when the input ends before a single byte, so callers can tell that from a refusal.
// Reading byte by byte leaves what follows the line feed for the next question or command on the
// same handle. The first letter of the trimmed line decides: "yes" is Yes, an empty line is No.
Interpreter::Answer Interpreter::Confirm(const std::string& question, int in, int out) {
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

int Interpreter::Rmdir(const std::vector<std::string>& raw, int in, int out, int err) {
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
  // A later failure overwrites the code of an earlier one, and a success does not reset it: a
  // missing first name and a removed second give 2.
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
      // Stands before the question and does not look at quiet, so /q cannot skip it.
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
        // A No skips the folder without counting as a failure; None has already set rc to 1.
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

// Turns one argument into a list of files plus the reason for an empty list: pathMissing means the
// folder could not be found, otherwise nothing matched. Del and Copy choose their messages by that
// difference.
Interpreter::Found Interpreter::Matches(const std::string& arg) {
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
      // A folder stands for its files: "C:\a" is looked up again as "C:\a\*", which holds a
      // wildcard, so the recursion ends there. The result replaces the whole of f, which is why
      // folder is set after it.
      f = Matches(w + (w.ends_with("\\") ? "*" : "\\*"));
      f.folder = true;
    } else if (name.empty() || !sfs::is_regular_file(*host, ec)) {
      f.pathMissing = !sfs::is_directory(Canonical(*host).parent_path(), ec);
    } else {
      f.files = {*host};
    }
    return f;
  }
  // The separator stays on the folder part, so "C:\*.txt" looks in "C:\" and not in "C:", which in
  // Windows paths means the drive's current folder.
  std::optional<sfs::path> folder = HostOf(cut == std::string::npos ? std::string(".") : w.substr(0, cut + 1));
  if (!folder || !sfs::is_directory(*folder, ec)) {
    f.pathMissing = true;
    return f;
  }
  for (const auto& e : fs::List(*folder, name, fs::ListKind::Files, ec, true)) f.files.push_back(e.host);
  return f;
}

int Interpreter::Del(const std::vector<std::string>& raw, int in, int out, int err) {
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
      // /f lifts the read-only check and /q the question; neither implies the other. A skipped
      // file is named and the loop goes on with the next.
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

int Interpreter::Copy(const std::vector<std::string>& raw, int out, int err) {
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
  // The number of files found decides, not the wildcard: "*.txt" matching a single file goes to
  // CopyOne and gets no Ctrl+Z treatment.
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

// Returns an empty view on success, else the message to print. The comparison comes before the
// copy because "copy a.txt ." makes the source its own target.
std::string_view Interpreter::CopyOne(const sfs::path& source, const sfs::path& target) {
  if (Canonical(target) == Canonical(source)) return "The file cannot be copied onto itself.";
  std::error_code ec;
  const sfs::path parent = target.parent_path().empty() ? sfs::path(".") : target.parent_path();
  if (!sfs::is_directory(parent, ec)) return kPathNotFound;
  try {
    fs::CopyFile(source, target);
  } catch (const Error&) {
    return kAccessDenied;
  }
  return {};
}

std::string_view Interpreter::Store(const sfs::path& target, std::string_view bytes, mode_t mode) {
  std::error_code ec;
  if (sfs::exists(target, ec) && fs::IsReadOnly(target)) return kAccessDenied;
  const sfs::path parent = target.parent_path().empty() ? sfs::path(".") : target.parent_path();
  if (!sfs::is_directory(parent, ec)) return kPathNotFound;
  if (!fs::ReplaceFileAtomically(target, bytes, mode)) return kAccessDenied;
  return {};
}

// Builds the whole text in memory before storing it, so dest may itself be among the sources, and
// a source that cannot be opened leaves dest as it was.
int Interpreter::Join(const std::vector<sfs::path>& sources, const sfs::path& dest, int out, int err) {
  std::string joined;
  for (const auto& s : sources) {
    std::ifstream f(s, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (!f && !f.eof()) {
      Line(err, kAccessDenied);
      Line(out, "        0 file(s) copied.");
      return 1;
    }
    // Without a Ctrl+Z find gives npos, and append then takes the whole of data. "ab", Ctrl+Z,
    // "cd" followed by a file holding "ef" joins to "abef".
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

void Interpreter::MoreCopy(std::istream& is, int out) {
  std::string data((std::istreambuf_iterator<char>(is)), std::istreambuf_iterator<char>());
  std::string o;
  o.reserve(data.size() + 16);
  for (size_t i = 0; i < data.size(); ++i) {
    // Completes a lone LF to CR LF and leaves existing pairs: "a\nb\r\n" becomes "a\r\nb\r\n". The
    // test for i == 0 keeps data[i - 1] in range.
    if (data[i] == '\n' && (i == 0 || data[i - 1] != '\r')) o += '\r';
    o += data[i];
  }
  if (!o.empty() && o.back() != '\n') o += "\r\n";
  WriteAll(out, o);
}

int Interpreter::More(const std::vector<std::string>& raw, int in, int out, int err) {
  Args a = SplitSwitches(raw);
  // Without a file name the input is read to its end before the first output; a read error ends it
  // just as the end of input does.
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

int Interpreter::Set(const std::string& arg, int out, int err) {
  std::string s = TrimLeft(arg);
  if (s.starts_with("/")) {
    Line(err, kSyntax);
    return 1;
  }
  // Text behind the last quote is dropped: in "A=1"x the last quote is at 4, so three characters
  // from position 1 remain, A=1. A lone opening quote is simply removed.
  if (!s.empty() && s[0] == '"') {
    size_t last = s.rfind('"');
    s = last > 0 ? s.substr(1, last - 1) : s.substr(1);
  }
  size_t eq = s.find('=');
  // Without "=" the text is a prefix to list by, and an empty prefix matches the whole of env_.
  // ERRORLEVEL and CD are not listed unless they were set, because VarValue works them out.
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
  // Splits at the first "=", so "A=b=c" stores "b=c", and "A=" removes A through SetVar. Blanks
  // around the "=" are kept: "A =1" sets a variable named "A ".
  SetVar(s.substr(0, eq), s.substr(eq + 1));
  return 0;
}

int Interpreter::Pause(int in, int out) {
  WriteText(out, std::string(kPressAnyKey));
  char ch;
  if (::isatty(in)) {
    termios old{};
    if (::tcgetattr(in, &old) == 0) {
      termios raw = old;
      // Without ICANON a key counts before Enter is pressed, without ECHO it is not shown, and
      // VMIN 1 with VTIME 0 waits until a byte comes. The old settings must go back right after
      // the read, or the terminal would stay in this mode for later commands.
      raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
      raw.c_cc[VMIN] = 1;
      raw.c_cc[VTIME] = 0;
      ::tcsetattr(in, TCSANOW, &raw);
      [[maybe_unused]] ssize_t n = ::read(in, &ch, 1);
      ::tcsetattr(in, TCSANOW, &old);
    }
  } else {
    // From a file or pipe one byte is used up; at the end of input the pause returns at once and
    // still gives 0.
    [[maybe_unused]] ssize_t n = ::read(in, &ch, 1);
  }
  WriteText(out, "\r\n");
  return 0;
}

int Interpreter::Cd(const std::string& rest, int out, int err) {
  std::string s = Trim(rest);
  // "/d" counts as the switch just before a blank or at the end, so "/data" stays a path.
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
  // Moves the whole process, so relative paths in later commands and redirections start here until
  // Run restores the folder.
  sfs::current_path(host, ec);
  if (ec) {
    Line(err, kAccessDenied);
    return 1;
  }
  return 0;
}

}  // namespace qm::cmd::detail
