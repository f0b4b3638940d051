/*
 * Builds the main program's path from the launcher's own folder, tests that a file is there and
 * starts it with the check arguments in front of the caller's. RunCheckLauncher drives these steps
 * and gathers each failure into one text, which is reported once at the end. A help request is
 * answered before any path is touched.
 */
#include "launchers/check/CheckLauncher.h"

#include <cstdio>
#include <system_error>

#include "platform/fs/Path.h"
#include "platform/process/ProgramStart.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/HelpRequest.h"
#include "platform/ui/MessageBox.h"

namespace qm::checklauncher {

namespace {

constexpr int kCriticalOk = 16;

// The launcher's own file test: a file (not a folder) at the Windows path, "name.exe" finding the
// native program "name".
bool IsFileExists(const std::string& windowsPath) {
  // With an error code the test answers false for a missing or unreadable path instead of
  // throwing.
  std::error_code ec;
  const std::filesystem::path host = fs::ToHostPath(windowsPath);
  return !host.empty() && std::filesystem::is_regular_file(host, ec);
}

void ReportFailure(const std::string& text) {
  std::fprintf(stderr, "Check: %s\n", text.c_str());
  if (!process::HasDisplay()) return;
  ui::MessageBoxRequest box;
  box.prompt = text;
  box.style = kCriticalOk;
  box.title = kBoxTitle;
  ui::ShowMessageBox(box);
}

}  // namespace

std::string MainProgramPath(const std::string& windowsFolder) {
  std::string folder = windowsFolder;
  for (char& c : folder)
    if (c == '/') c = '\\';
  // The empty test comes first because back() needs a character. "C:/Tools" becomes
  // "C:\Tools\Quellmark.exe", while "C:\" gets no second backslash.
  if (folder.empty() || folder.back() != '\\') folder += '\\';
  return folder + "Quellmark.exe";
}

process::StartInfo MainProgramStart(const std::filesystem::path& program, const std::vector<std::string>& args) {
  process::StartInfo info;
  info.program = program;
  info.args = {"/mode", "check"};
  info.args.insert(info.args.end(), args.begin(), args.end());
  info.newSession = true;
  return info;
}

int RunCheckLauncher(const std::filesystem::path& ownFolder, const std::vector<std::string>& args,
                     const std::function<process::Pid(const process::StartInfo&)>& start) {
  if (AsksForHelp(args)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  std::string failure;
  try {
    const std::string exe = MainProgramPath(fs::ToWindowsPath(ownFolder));
    if (!IsFileExists(exe)) {
      failure = kNotFound;
    } else {
      start(MainProgramStart(fs::ToHostPath(exe), args));
      return 0;
    }
  } catch (const Error& e) {
    failure = e.Description();
  } catch (const std::exception& e) {
    failure = e.what();
  }
  // Reached only with a failure, since help and a successful start have already returned.
  ReportFailure(failure);
  return 1;
}

}  // namespace qm::checklauncher
