// Test job: writes its log into the folder TEMP names at once, then its output.
//   queuejob LOGNAME [--say TEXT] [--env NAME] [--wait FLAGFILE] [--hang] [--exit N]
// The log holds "pid=<its process id>". --say writes TEXT to stdout (default "job output") and
// "job errors" to stderr; --env writes NAME=value or "NAME unset"; --wait waits until FLAGFILE (a host
// path) exists before it writes anything but the log; --hang at the end sleeps until killed; --exit
// ends with N. Waiting and hanging end when the log's folder is gone.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/fs/Path.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::string say = "job output", env, flag;
  bool hang = false;
  int code = 0;
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--say" && i + 1 < argc) say = argv[++i];
    else if (a == "--env" && i + 1 < argc) env = argv[++i];
    else if (a == "--wait" && i + 1 < argc) flag = argv[++i];
    else if (a == "--exit" && i + 1 < argc) code = std::atoi(argv[++i]);
    else if (a == "--hang") hang = true;
  }
  const char* temp = std::getenv("TEMP");
  std::string folder = temp ? temp : "/tmp";
  if (folder.back() != '\\' && folder.back() != '/') folder += '\\';
  std::filesystem::path log = qm::fs::ToHostPath(folder + argv[1]);
  {
    std::ofstream out(log, std::ios::binary);
    out << "pid=" << ::getpid() << "\n";
  }
  // A test that ended without releasing the job removes its folders: the job ends then too.
  std::error_code ec;
  auto orphaned = [&] { return !std::filesystem::exists(log.parent_path(), ec); };
  while (!flag.empty() && !std::filesystem::exists(flag, ec)) {
    if (orphaned()) return 3;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::printf("%s\n", say.c_str());
  std::fflush(stdout);
  std::fprintf(stderr, "job errors\n");
  if (!env.empty()) {
    const char* v = std::getenv(env.c_str());
    std::printf(v ? "%s=%s\n" : "%s unset\n", env.c_str(), v ? v : "");
    std::fflush(stdout);
  }
  while (hang && !orphaned()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return code;
}
