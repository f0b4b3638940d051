// cmd: runs a batch file the way the Windows command interpreter does (platform/cmd).
//   cmd [/c] FILE      FILE is a host path or a Windows path
#include <cstring>
#include <filesystem>
#include <iostream>

#include "platform/cmd/Interpreter.h"
#include "platform/runtime/HelpRequest.h"
#include "platform/fs/Path.h"
#include "platform/runtime/Text.h"

int main(int argc, char** argv) {
  if (qm::IsHelpRequest(argc, argv)) {
    std::cout << "usage: cmd [/c] FILE\n"
                 "Runs the batch file FILE (a host path or a Windows path) as the Windows command interpreter\n"
                 "does; the exit code is the errorlevel of its last command.\n";
    return 0;
  }
  int i = 1;
  if (i < argc && qm::EqualsNoCase(argv[i], "/c")) ++i;
  if (i + 1 != argc) {
    std::cerr << "usage: cmd [/c] FILE\n";
    return 1;
  }
  std::filesystem::path file = argv[i];
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) file = qm::fs::ToHostPath(argv[i]);
  return qm::cmd::RunBatchFile(file);
}
