/*
 * Finds the projects of a PDS installation by running its control file in perl and parsing the
 * binary proj_file that the script points to. GetProjFile writes a copy of the script with a line
 * spliced in that dumps %ENV to a file, runs the interpreter on the copy and reads PROJ_ADDR and
 * PROJ_FILE from the dump. GetProjFileProjects takes that pair, resolves the folder and hands the
 * file's bytes to ParseProjFile. On request ApplyEnvSection also copies the dumped variables into
 * this process and remembers their names for the next call.
 */
#include "pds/ProjFileModule.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <unordered_set>
#include <variant>

#include "core/AppState.h"
#include "core/FileOperationModule.h"
#include "core/FileOperations.h"
#include "core/Folders.h"
#include "core/Globals.h"
#include "core/Options.h"
#include "core/RegistryModule.h"
#include "core/UncPaths.h"
#include "pds/PDSProjectModule.h"
#include "platform/fs/AtomicFile.h"
#include "platform/fs/FsError.h"
#include "platform/fs/Path.h"
#include "platform/process/Process.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Pump.h"
#include "platform/runtime/Text.h"

// Declared outside qm because it is the C library's variable; inside the namespace the name would
// mean a different one.
extern char** environ;

namespace qm {

int64_t gControlFileRunLimitMs = kControlFileRunLimitMs;

namespace {

// The length must be given: a string_view made from the bare literal would end at the first 00
// byte and be empty.
constexpr std::string_view kSeparator{"\0\0\0\0\x68\0\0\0", 8};
constexpr std::string_view kEndMarker = "__END__";
constexpr const char* kExecFailed = "Executing control file failed";

// Names the last ApplyEnvSection set.
std::vector<std::string> gAppliedEnvNames;

// The search goes on behind each match in the original text, so inserted text is not searched
// again. InjectEnvDump relies on this, as its replacement contains the marker itself. `find` must
// not be empty, or `from` would stop advancing.
std::string ReplaceAll(std::string text, std::string_view find, std::string_view with) {
  std::string out;
  size_t from = 0;
  for (size_t p; (p = text.find(find, from)) != std::string::npos; from = p + find.size()) {
    out.append(text, from, p - from);
    out.append(with);
  }
  out.append(text, from, std::string::npos);
  return out;
}

// The interpreter of the control files: "share\pdsperl.exe" below the PD_SHELL PathName, else
// "Bin\perl.exe" in the program's folder.
std::string PerlInterpreter() {
  std::string pathName = GetPDShellValue("PathName");
  if (TrimSpaces(pathName).empty()) return AddBackslash(GetProgramFolder()) + "Bin\\perl.exe";
  return AddBackslash(pathName) + "share\\pdsperl.exe";
}

// The program's environment without the variables the control file is asked for, so that a value
// inherited from us is never taken for the script's.
std::vector<std::string> InterpreterEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    std::string_view name = entry.substr(0, entry.find('='));
    // With these two removed, a script that does not set them ends in the "not defined" errors of
    // GetProjFile instead of returning our own values.
    if (name == "PROJ_ADDR" || name == "PROJ_FILE") continue;
    env.emplace_back(entry);
  }
  return env;
}

// Runs the interpreter hidden on the script and waits, pumping, at most gControlFileRunLimitMs.
void RunInterpreter(const std::string& interpreter, const std::string& script) {
  process::StartInfo info;
  info.program = fs::ToHostPath(interpreter);
  info.argv0 = interpreter;
  info.args = {"-s", script};
  info.env = InterpreterEnvironment();
  // The script gets no input from the program's streams and its output does not mix with the
  // program's.
  info.stdio = {process::kNullDevice, process::kNullDevice, process::kNullDevice};
  info.dieWithParent = true;
  process::Pid pid = process::Start(info);
  // The steady clock keeps the limit independent of changes to the system time.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(gControlFileRunLimitMs);
  while (process::Poll(pid) == process::State::Running) {
    if (std::chrono::steady_clock::now() >= deadline) {
      process::Kill(pid, 1);
      // Waits for the killed process to be gone before the exception lets GetProjFile delete the
      // script copy and the dump.
      process::Wait(pid);
      throw OwnError("", kExecFailed);
    }
    Pump();
    process::WaitForEnd(pid, kControlFilePollMs);
  }
  // The exit code is not looked at; GetProjFile judges the run by whether the dump exists.
  Pump();
}

// The folder for the script copy and its dump: gTempDir, or, before a main window made one, a
// private folder in TEMP for this call (`made` receives it).
std::string WorkFolder(std::string& made) {
  // `made` stays empty on this path, which keeps cleanUp in GetProjFile from deleting the shared
  // folder.
  if (!TrimSpaces(gTempDir).empty()) return AddBackslash(gTempDir);
  const char* temp = std::getenv("TEMP");
  made = CreateTempDir(temp ? temp : "");
  return AddBackslash(made);
}

// "\xhh" escapes of an environment dump back to their bytes; any other "\" stays.
std::string Unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
  for (size_t i = 0; i < text.size(); ++i) {
    // The length test makes sure that both digits are there. In "A\x0aB" the escape at index 1
    // gives byte 0A, i moves to 4, and the loop goes on with "B" at 5. A cut-off "\x0" at the end
    // is copied as it stands.
    if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' && hex(text[i + 2]) && hex(text[i + 3])) {
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 2, 2)), nullptr, 16));
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The variables of an environment dump in file order; nothing when the file is missing.
std::vector<std::pair<std::string, std::string>> ReadEnvDump(const std::string& dumpFile) {
  std::vector<std::pair<std::string, std::string>> vars;
  bool inSection = false;
  for (std::string_view line : ReadFile2Array(dumpFile)) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // A variable cannot be taken for a section header, because the dump line writes a "[" in a
    // name as "\x5b".
    if (!line.empty() && line.front() == '[') {
      inSection = line == "[ENV]";
      continue;
    }
    size_t eq = line.find('=');
    if (!inSection || eq == std::string_view::npos) continue;
    // Split first, unescape afterwards: an "=" inside a name arrives as "\x3d", so the first real
    // "=" is the divider. "A\x3dB=c=d" gives the name "A=B" and the value "c=d".
    vars.emplace_back(Unescape(line.substr(0, eq)), Unescape(line.substr(eq + 1)));
  }
  // Drops a stored error from reading the dump, so that a later RaiseFileOpError does not report
  // it.
  ClearFileOpError();
  return vars;
}

// The value the script gave the variable of exactly that name, trimmed, without NUL characters.
std::string ReadValue(const std::vector<std::pair<std::string, std::string>>& vars, std::string_view name) {
  // The first entry of that name decides, and letter case counts. A missing variable and a blank
  // one both give "", which GetProjFile reports as not defined.
  for (const auto& [key, value] : vars) {
    if (key != name) continue;
    std::string v = value;
    std::erase(v, '\0');
    return std::string(TrimSpaces(v));
  }
  return {};
}

// Text of a record from 1-based position `from` up to the first pair of 00 bytes searched from
// `from` + 1 on; "" when there is no such pair.
std::string RecordText(std::string_view record, size_t from) {
  // `from` counts from 1, the string from 0: the text starts at index from - 1 and the search at
  // index from. With from = 3 and "xxAB" followed by two 00 bytes, the pair is found at index 4
  // and "AB" is returned.
  if (record.size() < from + 1) return {};
  size_t p = record.find(std::string_view("\0\0", 2), from);
  if (p == std::string_view::npos) return {};
  return Cp1252ToUtf8(TrimSpaces(record.substr(from - 1, p - (from - 1))));
}

std::string ReadWholeFile(const std::string& path) {
  std::filesystem::path host = fs::ToHostPath(path);
  std::error_code ec;
  // A missing file gives no bytes, which ParseProjFile then rejects as incorrect because it finds
  // no separator.
  if (!std::filesystem::exists(host, ec)) return {};
  int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw fs::FsError(errno);
  // Owns the descriptor from here on, so it is closed on the exceptions below too.
  fs::UniqueFd guard(fd);
  std::string bytes;
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      // A signal interrupted the read before any data came; that is no failure, so it is repeated.
      if (errno == EINTR) continue;
      throw fs::FsError(errno);
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<size_t>(n));
  }
  return bytes;
}

}  // namespace

std::string ControlFileDumpLine(const std::string& dumpHostPath) {
  std::string escaped;
  for (char c : dumpHostPath) {
    // The path lands in a double-quoted perl string, where these four characters have a meaning of
    // their own. C:\a$b is written as C:\\a\$b.
    if (c == '\\' || c == '"' || c == '$' || c == '@') escaped += '\\';
    escaped += c;
  }
  // One line per variable: "\", CR, LF and NUL (and "=" and "[" in a name) are written as "\xhh", so
  // that no value can make a line of its own.
  return "open(O, \">" + escaped +
         "\");binmode(O);print O \"[ENV]\\n\";foreach my $key (keys(%ENV)){my ($k, $v) = ($key, $ENV{$key});"
         "$k =~ s/([\\\\\\r\\n\\0=\\[])/sprintf('\\x%02x', ord($1))/ge;"
         "$v =~ s/([\\\\\\r\\n\\0])/sprintf('\\x%02x', ord($1))/ge;print O \"$k=$v\\n\";} close(O);";
}

std::string InjectEnvDump(std::string_view script, const std::string& dumpHostPath) {
  // Perl stops reading code at the marker, so the dump line goes in front of it and the marker is
  // put back. A script without the marker stays unchanged and writes no dump, which GetProjFile
  // reports as a failed execution.
  std::string injected = ControlFileDumpLine(dumpHostPath) + "\r\n" + std::string(kEndMarker);
  return ReplaceAll(std::string(script), kEndMarker, injected);
}

ProjFileInfo GetProjFile(const std::string& controlFile, bool setEnvironment) {
  // Each name stays empty until it is chosen, and cleanUp skips the empty ones, so it can run
  // after a failure at any step.
  std::string madeFolder, copy, dump;
  auto cleanUp = [&] {
    if (!copy.empty()) DeleteFileA(copy, false);
    if (!dump.empty()) DeleteFileA(dump, false);
    if (!madeFolder.empty()) DeleteFolderA(madeFolder);
  };
  try {
    if (controlFile.empty()) throw OwnError("", "Control file not defined");
    if (!IsFileExists(controlFile, kExistsFile)) throw OwnError("", "Control file: '%0%' not existing", {controlFile});

    std::string folder = WorkFolder(madeFolder);
    copy = folder + GetTempBaseName() + ".cmd";
    dump = folder + GetTempNameA();

    std::string text = ReadFile2String(controlFile);
    RaiseFileOpError();
    // Spliced on the file's own bytes, so the host path of the dump reaches perl unchanged.
    std::string script = InjectEnvDump(Utf8ToCp1252(text), fs::ToHostPath(dump).string());
    fs::WriteNewFile(fs::ToHostPath(copy), script + "\r\n", 0600, true);

    // Nothing may be left under the dump's name before the run, since the file's presence
    // afterwards is the sign that the script reached the spliced line.
    DeleteFileA(dump, false);

    std::string interpreter = PerlInterpreter();
    if (!IsFileExists(interpreter, kExistsFile)) throw OwnError("", "Perl file '%0%' not exists", {interpreter});
    RunInterpreter(interpreter, copy);

    if (!IsFileExistsA(dump)) throw OwnError("", kExecFailed);

    ProjFileInfo info;
    const auto vars = ReadEnvDump(dump);
    info.ProjAddr = ReadValue(vars, "PROJ_ADDR");
    info.ProjFile = ReadValue(vars, "PROJ_FILE");
    if (info.ProjAddr.empty()) throw OwnError("", "PROJ_ADDR in control file '" + controlFile + "' not defined");
    if (info.ProjFile.empty()) throw OwnError("", "PROJ_FILE in control file '" + controlFile + "' not defined");

    // Only tests that the pair can be resolved; the result keeps the script's own values, and
    // GetProjFileProjects converts them again.
    if (LocalPath2UNC(info.ProjAddr, info.ProjFile, false).empty()) {
      throw OwnError("", "Path to proj_file '%0%' on server '%1%' not existing or not accessible",
                     {info.ProjFile, info.ProjAddr});
    }
    // Has to come before cleanUp, because it reads the dump file a second time.
    if (setEnvironment) ApplyEnvSection(dump);
    cleanUp();
    return info;
  } catch (...) {
    // Taken before cleaning up, and errors of the clean-up are swallowed, so the caller gets the
    // failure that ended the work.
    Error e = CurrentError().Rethrown("GetProjFile");
    try {
      cleanUp();
    } catch (...) {}
    throw e;
  }
}

void ApplyEnvSection(const std::string& dumpFile) {
  try {
    const auto vars = ReadEnvDump(dumpFile);
    // A missing or empty dump changes nothing: the variables of the previous call stay set.
    if (vars.empty()) return;
    // Removes what the previous control file set, so that variables the new one lacks do not
    // linger.
    for (const std::string& name : gAppliedEnvNames) ::unsetenv(name.c_str());
    gAppliedEnvNames.clear();
    for (const auto& [key, value] : vars) {
      // setenv refuses an empty name or one with "=", and a NUL would cut the C string short.
      // Empty values are skipped as well.
      if (value.empty() || key.empty() || key.find_first_of(std::string_view("=\0", 2)) != std::string::npos ||
          value.find('\0') != std::string::npos)
        continue;
      const char* now = std::getenv(key.c_str());
      // Variables the script merely inherited usually match already. They are not recorded, so the
      // next call does not unset them.
      if (now && value == now) continue;
      if (::setenv(key.c_str(), value.c_str(), 1) == 0) gAppliedEnvNames.push_back(key);
    }
  } catch (...) {}
  ClearFileOpError();
}

std::vector<ProjectInfo> ParseProjFile(std::string_view bytes, const std::string& path) {
  // Whatever precedes the first separator is not a record and is dropped.
  size_t first = bytes.find(kSeparator);
  if (first == std::string_view::npos) throw OwnError("", "proj_file: '%0%' is incorrect", {path});
  std::string_view rest = TrimSpaces(bytes.substr(first + kSeparator.size()));

  std::vector<ProjectInfo> projects;
  std::unordered_set<std::string> known;  // the numbers taken, in upper case
  size_t from = 0;
  while (true) {
    size_t p = rest.find(kSeparator, from);
    std::string_view record = rest.substr(from, p == std::string_view::npos ? std::string_view::npos : p - from);

    // The number is the text before the first space. A record without a space, or one that starts
    // with a space, gives an empty number and is skipped.
    size_t blank = record.find(' ');
    std::string_view number =
        blank == std::string_view::npos ? std::string_view() : TrimSpaces(record.substr(0, blank));
    bool usable = !number.empty() && number.front() != '\0' && number.find('\xFF') == std::string_view::npos;
    if (usable) {
      std::string no = Cp1252ToUtf8(number);
      // The first record of a number wins, whatever the letter case: after "AB1" a record "ab1" is
      // ignored, and the spelling "AB1" is kept.
      if (known.insert(UCase(no)).second) {
        ProjectInfo pi;
        pi.ProjectNo = no;
        // Positions count from 1 within the record, so the texts start at offsets 21 and 72; Text2
        // lies before Text1.
        pi.Text2 = RecordText(record, 22);
        pi.Text1 = RecordText(record, 73);
        projects.push_back(std::move(pi));
      }
    }
    if (p == std::string_view::npos) break;
    from = p + kSeparator.size();
  }
  return projects;
}

std::vector<ProjectInfo> GetProjFileProjects(const ProjFileInfo& info) {
  try {
    if (info.ProjAddr.empty()) throw OwnError("", "Path to proj_file not correct: PROJ_ADDR not defined");
    if (info.ProjFile.empty()) throw OwnError("", "Path to proj_file not correct: PROJ_FILE not defined");
    std::string folder = LocalPath2UNC(info.ProjAddr, info.ProjFile, false);
    // Goes further than GetProjFile, which only resolves the path: here the folder must also
    // exist.
    if (folder.empty() || !IsFileExists(folder, kExistsFolder)) {
      throw OwnError("", "Path to proj_file: '%0%' on server: '%1%' not existing or not accessible",
                     {info.ProjFile, info.ProjAddr});
    }
    std::string path = folder + "proj_file";
    return ParseProjFile(ReadWholeFile(path), path);
  } catch (...) {
    Error e = CurrentError();
    // Unlike Rethrown elsewhere, this builds a new error: only the description is carried over,
    // while number and source are replaced.
    throw Error(kErrOwn, "GetProjFileProjects", e.Description());
  }
}

}  // namespace qm
