// cmd: runs a batch file the way the Windows command interpreter does (platform/cmd).
//   cmd [/status HOSTFILE] [/c] FILE   FILE is a host path or a Windows path
// The exit status keeps only the low 8 bits of the errorlevel (9009 arrives as 49); with /status the
// whole errorlevel is also written as decimal text into HOSTFILE for the caller that started it.
#include <cstring>
#include <filesystem>
#include <iostream>

#include "platform/cmd/Interpreter.h"
#include "platform/fs/AtomicFile.h"
#include "platform/fs/Path.h"
#include "platform/runtime/HelpRequest.h"
#include "platform/runtime/Text.h"

int main(int argc, char** argv) {
  if (qm::IsHelpRequest(argc, argv)) {
    std::cout << "usage: cmd [/status HOSTFILE] [/c] FILE\n"
                 "Runs the batch file FILE (a host path or a Windows path) as the Windows command interpreter\n"
                 "does; the exit code is the errorlevel of its last command (its low 8 bits). With /status the\n"
                 "whole errorlevel is also written into HOSTFILE as decimal text.\n";
    return 0;
  }
  int i = 1;
  std::filesystem::path statusFile;
  if (i + 1 < argc && qm::EqualsNoCase(argv[i], "/status")) {
    statusFile = argv[i + 1];
    i += 2;
  }
  if (i < argc && qm::EqualsNoCase(argv[i], "/c")) ++i;
  if (i + 1 != argc) {
    std::cerr << "usage: cmd [/status HOSTFILE] [/c] FILE\n";
    return 1;
  }
  std::filesystem::path file = argv[i];
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) file = qm::fs::ToHostPath(argv[i]);
  const int errorlevel = qm::cmd::RunBatchFile(file);
  if (!statusFile.empty() && !qm::fs::ReplaceFileAtomically(statusFile, std::to_string(errorlevel), 0600))
    std::cerr << "cmd: cannot write " << statusFile.string() << "\n";
  return errorlevel;
}
