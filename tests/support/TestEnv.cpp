#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>
#include <stdexcept>
#include <thread>

#include "platform/process/Process.h"
#include "tests/support/VirtualDisplay.h"

namespace fs = std::filesystem;

namespace qm::test {
namespace {

fs::path g_root;

void Set(const char* name, const fs::path& value) { ::setenv(name, value.c_str(), 1); }

}  // namespace

const fs::path& TempRoot() {
  if (g_root.empty()) {
    const char* base = std::getenv("QM_TEST_TMP");
    std::string tmpl = (fs::path(base && *base ? base : "/tmp") / "qmtest_XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("cannot create the test root");
    g_root = tmpl;
    fs::create_directories(g_root / "home");
    fs::create_directories(g_root / "tmp");
    Set("HOME", g_root / "home");
    Set("XDG_CONFIG_HOME", g_root / "home/.config");
    Set("XDG_DATA_HOME", g_root / "home/.local/share");
    Set("XDG_CACHE_HOME", g_root / "home/.cache");
    Set("XDG_STATE_HOME", g_root / "home/.local/state");
    Set("XDG_RUNTIME_DIR", g_root / "tmp");
    // No session bus. Without an address, Qt's accessibility bridge in every program shown on a display
    // forks a `dbus-launch`, and under AddressSanitizer such a child can hang on a lock held by another
    // thread at the fork, and its parent with it, waiting for the bus.
    Set("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    Set("QUELLMARK_SITE", g_root / "site");
    Set("TEMP", g_root / "tmp");
    Set("TMP", g_root / "tmp");
    Set("TMPDIR", g_root / "tmp");
    ::unsetenv("APPDATA");
    ::unsetenv("USERPROFILE");
    ::unsetenv("LOGONSERVER");
  }
  return g_root;
}

fs::path HomeDir() { return TempRoot() / "home"; }
fs::path SiteDir() { return TempRoot() / "site"; }
fs::path TempDir() { return TempRoot() / "tmp"; }

fs::path BinDir() {
  const char* b = std::getenv("QM_BUILD_BIN");
  if (b && *b) return b;
  // Programs sit beside the tests folder of the build tree.
  char self[4096];
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return {};
  self[n] = 0;
  return fs::path(self).parent_path().parent_path() / "bin";
}

fs::path MakeScratchDir(const std::string& hint) {
  static std::atomic<int> counter{0};
  fs::path p = TempRoot() / (hint + "_" + std::to_string(++counter));
  fs::remove_all(p);
  fs::create_directories(p);
  return p;
}

void WriteFile(const fs::path& p, const std::string& bytes) {
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream o(p, std::ios::binary | std::ios::trunc);
  o.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!o) throw std::runtime_error("cannot write " + p.string());
}

std::string ReadFile(const fs::path& p) {
  std::ifstream i(p, std::ios::binary);
  if (!i) throw std::runtime_error("cannot read " + p.string());
  std::ostringstream s;
  s << i.rdbuf();
  return s.str();
}

std::vector<std::string> RunLogLines(const fs::path& log) {
  const std::string text = ReadFile(log);
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t p; (p = text.find("\r\n", start)) != std::string::npos; start = p + 2) {
    std::string line = text.substr(start, p - start);
    if (line.size() > 24 && line.compare(22, 2, "  ") == 0 && line[4] == '-' && line[19] == '.')
      lines.push_back(line.substr(24));
  }
  return lines;
}

int RunInChildren(int n, const std::function<bool(int)>& work) {
  std::vector<pid_t> kids;
  int failed = 0;
  for (int i = 0; i < n; ++i) {
    pid_t pid = ::fork();
    if (pid < 0) {
      ++failed;
      continue;
    }
    if (pid == 0) ::_exit(work(i) ? 0 : 1);
    kids.push_back(pid);
  }
  for (pid_t pid : kids) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failed;
  }
  return failed;
}

void SetChildSubreaper(bool on) { ::prctl(PR_SET_CHILD_SUBREAPER, on ? 1 : 0, 0, 0, 0); }

namespace {

bool ChildWatchersRun() {
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/self/task", ec)) {
    std::ifstream in(task.path() / "comm");
    std::string name;
    if (std::getline(in, name) && name == process::kChildWatchThreadName) return true;
  }
  return false;
}

}  // namespace

bool OnRealDisplay() {
  static const bool on = [] {
    const char* v = std::getenv("QM_TEST_DISPLAY");
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    return v && *v && platform && std::string(platform) == "xcb";
  }();
  return on;
}

namespace {

// The display of a program run by the display stage; it lives until the program ends.
bool StartOwnDisplay() {
  static VirtualDisplay* display = nullptr;
  display = new VirtualDisplay();
  if (!display->Available() || !display->StartWindowManager()) {
    std::fprintf(stderr, "QM_TEST_DISPLAY: %s\n", display->Failure().c_str());
    return false;
  }
  // Programs the tests start draw on the same display, as on a user's desktop.
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  return true;
}

}  // namespace

// LeakSanitizer's check at exit stops every thread and fails ("Tracer caught signal 11") when one of
// them ends meanwhile, as the thread that watched a child does once the child ends: what the tests
// left running ends first, and its watchers with it.
void EndLeftChildren() {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    const std::vector<process::Pid> left = process::LiveChildren();
    for (process::Pid pid : left) ::kill(static_cast<pid_t>(pid), SIGKILL);
    if ((left.empty() && !ChildWatchersRun()) || std::chrono::steady_clock::now() > until) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace qm::test

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  bool listing = ::testing::GTEST_FLAG(list_tests);
  qm::test::SetChildSubreaper(true);
  if (!listing) qm::test::TempRoot();
  if (!listing && std::getenv("QM_TEST_DISPLAY") && *std::getenv("QM_TEST_DISPLAY") && !qm::test::StartOwnDisplay()) {
    std::fprintf(stderr,
                 "QM_TEST_DISPLAY: no virtual display with a window manager (needs xvfb, openbox, x11-utils)\n");
    return 1;
  }
  int rc = RUN_ALL_TESTS();
  if (!listing) qm::test::EndLeftChildren();
  if (!listing && std::getenv("QM_KEEP_TEST_TMP") == nullptr) {
    std::error_code ec;
    // Read-only files and folders left by tests must not stop the clean-up.
    for (auto it = fs::recursive_directory_iterator(qm::test::TempRoot(), ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(qm::test::TempRoot(), ec);
  }
  return rc;
}
