// Test stand-in for qsub, qstat and qdel, named by its link, for outputs the real commands never
// print. In the folder QM_SCRIPTED_QUEUE names:
//   <name>.out   what it prints (missing: nothing), <name>.rc its exit code (missing: 0)
//   <name>.args  gets one line per call: each argument as "[argument]"
//   qsub.script  qsub copies its last argument (the script) there
//   <name>.vanish when present, the file its standard output goes to is removed (an output that
//                 never appears)
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/fs/Path.h"

namespace sfs = std::filesystem;

int main(int argc, char** argv) {
  const char* dir = std::getenv("QM_SCRIPTED_QUEUE");
  if (!dir) return 99;
  const sfs::path folder = dir;
  const std::string name = sfs::path(argv[0]).filename().string();
  {
    std::ofstream args(folder / (name + ".args"), std::ios::app | std::ios::binary);
    for (int i = 1; i < argc; ++i) args << "[" << argv[i] << "]";
    args << "\n";
  }
  if (name == "qsub" && argc > 1) {
    std::error_code ec;
    sfs::copy_file(qm::fs::ToHostPath(argv[argc - 1]), folder / "qsub.script", sfs::copy_options::overwrite_existing,
                   ec);
  }
  if (std::error_code ec; sfs::exists(folder / (name + ".vanish"), ec)) {
    const sfs::path output = sfs::read_symlink("/proc/self/fd/1", ec);
    if (!ec && sfs::is_regular_file(output, ec)) sfs::remove(output, ec);
  }
  std::ifstream out(folder / (name + ".out"), std::ios::binary);
  if (out) {
    std::ostringstream s;
    s << out.rdbuf();
    std::fwrite(s.str().data(), 1, s.str().size(), stdout);
  }
  std::ifstream rc(folder / (name + ".rc"));
  int code = 0;
  rc >> code;
  return code;
}
