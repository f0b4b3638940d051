/*
 * Sets up the queue in the test's site and gives the tests two ways to call its commands.
 * RunProgram starts a program directly with an argument vector, while RunLine sends a batch line
 * through ExecA. Both capture the output in a fresh scratch folder and return it with the exit
 * code. InstallQueueSite has to come first, since it changes the PATH of the test process, which
 * the programs started later depend on.
 */
#include "tests/queue/QueueTestSupport.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "core/ExecA.h"
#include "core/FileOperations.h"
#include "platform/fs/Path.h"
#include "platform/fs/Site.h"
#include "platform/process/Process.h"
#include "platform/process/ProgramStart.h"
#include "standins/queue/common/QueueState.h"
#include "tests/support/TestEnv.h"
#include "tools/site/lib/Install.h"

namespace sfs = std::filesystem;

namespace queuetest {

void InstallQueueSite() {
  qm::sitetool::InstallQueue(qm::test::SiteDir(), qm::test::BinDir());
  qm::sitetool::InstallPdsBatch(qm::test::SiteDir(), qm::test::BinDir());
  const char* path = std::getenv("PATH");
  const std::string joined = qm::test::BinDir().string() + ":" + (path ? path : "/usr/bin:/bin");
  ::setenv("PATH", joined.c_str(), 1);
  // Has to follow setenv, so that the build's folder is part of the PATH it works from.
  qm::process::FillWindowsEnvironment();
  qm::gIsFileExistsATimeoutMs = 5000;
  qm::gWaitForJobSleepMs = 20;
}

void DeleteAllRequests() {
  std::vector<std::string> ids;
  try {
    // The ids are collected under the lock, which is released at the end of the try block, before
    // the first qdel works on the same state.
    qm::queue::StateLock lock;
    for (const qm::queue::Request& r : qm::queue::ReadRequests()) ids.push_back(r.id);
  } catch (const std::exception&) {
    // If the state cannot be read there is nothing to delete, and a teardown must not throw.
    return;
  }
  for (const std::string& id : ids) RunProgram("qdel", {"-k", id});
}

void DefinePipeQueue(const std::string& name, const std::string& destination) {
  // The leading line break keeps the new section on a line of its own even if the file does not
  // end with one.
  std::ofstream(qm::test::SiteDir() / "queue" / "queues.ini", std::ios::app)
      << "\n[" << name << "]\nType=pipe\nDestination=" << destination << "\n";
}

Result RunProgram(const sfs::path& program, const std::vector<std::string>& args) {
  // Run in a folder of their own: qsub puts output files without -o there.
  const sfs::path folder = qm::test::MakeScratchDir("run");
  const sfs::path out = folder / "out.txt";
  int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  qm::process::StartInfo info;
  info.program = program.is_absolute() ? program : qm::test::BinDir() / program;
  info.args = args;
  // Both streams share one open file and thus one write position, so errors and output follow each
  // other and do not overwrite one another.
  info.stdio = {qm::process::kNullDevice, fd, fd};
  info.workDir = folder;
  Result r;
  r.code = qm::process::Wait(qm::process::Start(info));
  ::close(fd);
  r.output = qm::test::ReadFile(out);
  return r;
}

Result RunLine(const std::string& line) {
  const sfs::path dir = qm::test::MakeScratchDir("line");
  const std::string out = qm::fs::ToWindowsPath(dir / "out.txt");
  int32_t pid = 0;
  Result r;
  r.code = qm::ExecA(line, "\"" + out + "\"", 0, qm::fs::ToWindowsPath(dir), pid, true);
  std::error_code ec;
  // A line that fails early may leave no output file. The output then stays empty and the exit
  // code tells the result.
  if (sfs::exists(dir / "out.txt", ec)) r.output = qm::test::ReadFile(dir / "out.txt");
  return r;
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (true) {
    // The condition is tested before the time, so it is asked at least once, even with a limit of
    // zero, and once more after the last pause.
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::string Request(const std::string& jobLine, const std::string& qsubArgs) {
  return "echo " + jobLine + " | qsub " + qsubArgs;
}

std::string JobFolder() { return qm::fs::ToWindowsPath(qm::test::MakeScratchDir("job")); }

sfs::path QueueFolder() { return qm::test::SiteDir() / "queue"; }

}  // namespace queuetest
