// Finding and running programs: the PATH folders and the program a command word names.
#include "platform/cmd/InterpreterImpl.h"

namespace qm::cmd::detail {

std::vector<sfs::path> Interpreter::PathFolders() const {
  return process::WindowsPathFolders(GetVar("PATH").value_or(""), hostPath_);
}

sfs::path Interpreter::Resolve(const std::string& name, bool& folderMissing) const {
  folderMissing = false;
  if (name.empty()) return {};
  // A name with a folder or drive part is tried exactly as given: the PATH folders are not
  // searched and ".exe" is not added.
  if (name.find_first_of("\\/:") != std::string::npos) {
    std::optional<sfs::path> host = HostOf(name);
    std::error_code ec;
    if (host && IsExecutableFile(*host)) return *host;
    // Canonical makes the path absolute first, so a relative name without a folder part still has
    // a parent to test.
    folderMissing = !host || !sfs::is_directory(Canonical(*host).parent_path(), ec);
    return {};
  }
  // Folder order comes first, then the exact name before the ".exe" one. "tool.exe" in the first
  // folder therefore wins over "tool" in the second, and a name holding a dot is never extended.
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

// Returns the program's own result, or 3 for a missing folder, 9009 for an unknown name and 1 when
// starting or waiting throws. Quotes are stripped before the lookup, so the message shows the name
// without them.
int Interpreter::RunProgram(const std::string& word, const std::string& rest, int in, int out, int err) {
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
  // The program gets the folders this interpreter searches, as a host PATH.
  info.env.emplace();
  // PATH is rebuilt from the folders Resolve searches and the machine path variable is held back,
  // while other variables pass unchanged. If env_ has no PATH entry, none is added.
  for (const auto& [k, v] : env_)
    if (EqualsNoCase(k, "PATH")) info.env->push_back("PATH=" + process::HostPathList(PathFolders()));
    else if (!EqualsNoCase(k, process::kMachinePathVariable)) info.env->push_back(k + "=" + v);
  info.stdio = {in, out, err};
  info.dieWithParent = true;  // a killed interpreter leaves no program of its line running
  try {
    return process::Wait(process::Start(info));
  } catch (const Error&) {
    Line(err, kAccessDenied);
    return 1;
  }
}

}  // namespace qm::cmd::detail
