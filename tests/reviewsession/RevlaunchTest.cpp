// The review launcher: its procedure with an API object of the test's own, and the program.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "launchers/revlaunch/modSPR.h"
#include "platform/automation/Automation.h"
#include "platform/automation/Review.h"
#include "platform/fs/Path.h"
#include "platform/process/CommandStart.h"
#include "platform/process/Process.h"
#include "standins/review/engine/Engine.h"
#include "tests/support/Raised.h"
#include "tests/support/TestEnv.h"
#include "tools/site/lib/Install.h"

using namespace qm;

namespace {

namespace sfs = std::filesystem;

// Takes a variable out of the environment while the object lives.
struct Unset {
  explicit Unset(const char* n) : name(n) {
    // The value is copied before unsetenv, which may invalidate the pointer from getenv. The flag
    // tells a variable that was set but empty from one that was not set, so the destructor does
    // not create the latter.
    if (const char* v = std::getenv(n)) old = v, had = true;
    ::unsetenv(n);
  }
  ~Unset() {
    if (had) ::setenv(name, old.c_str(), 1);
  }
  // The pointer is kept, not the text, so the name has to outlive the object, as a string literal
  // does.
  const char* name;
  std::string old;
  bool had = false;
};

// An API object that records what reaches SessionAttach and answers `code`.
struct RecordingApi : automation::Dispatch {
  // Points at the fixture's list and has to be set before SessionAttach is invoked, which writes
  // through it unchecked.
  std::vector<std::string>* attached = nullptr;
  int32_t code = 0;
  automation::Value Invoke(const std::string& member, const automation::Args& args,
                           const automation::NamedArgs&) override {
    if (member == "SessionAttach") {
      // Recorded before the answer, so a refused file is listed too.
      attached->push_back(automation::ValueText(args.at(0)));
      return automation::Value(code);
    }
    if (member == "ErrorString") return automation::Value("refused: code " + automation::ValueText(args.at(0)));
    // A member other than these two raises error 438, so a launcher that began to use another one
    // would fail the test.
    throw Error(438, automation::kDrApiProgId, "Object doesn't support this property or method");
  }
};

class Revlaunch : public ::testing::Test {
 protected:
  void SetUp() override { automation::RegisterReviewInprocServers(); }
  void TearDown() override {
    // A test may have put its own class under the API's name, so the review classes are registered
    // again for whatever runs next.
    automation::RegisterReviewClasses();
    for (const process::Entry& e : process::Snapshot())
      if (e.exeName == "spr.exe" && e.parent == process::OwnPid()) {
        // Viewers whose launcher has ended are children of this program. They are killed and then
        // waited for, so that no zombie stays in the process list.
        process::Kill(e.pid, 0);
        ::waitpid(e.pid, nullptr, 0);
      }
  }
  void Provide(int32_t code) {
    // The creator captures the fixture and must not run after it is gone. Each object it makes is
    // new, but they share one list of attached files.
    automation::ProvideInprocClass(automation::kDrApiProgId, [this, code] {
      auto api = std::make_shared<RecordingApi>();
      api->attached = &attached, api->code = code;
      return std::make_shared<automation::Object>(automation::kDrApiProgId, api);
    });
  }

  // Runs the launcher with that command line (the tail after its program part); its exit code,
  // what it wrote on standard error in `err` and on standard output in `out`.
  int Run(const std::string& tail, std::string& err, std::string* out = nullptr) {
    const sfs::path folder = test::MakeScratchDir("revlaunch");
    const std::string program = fs::ToWindowsPath(test::BinDir()) + "\\bin\\revlaunch.exe";
    // No display: the text goes to standard error only.
    Unset noDisplay("DISPLAY"), noWayland("WAYLAND_DISPLAY"), noQpa("QT_QPA_PLATFORM");
    // Empties the stdio buffers while they still lead to the real output; otherwise text the test
    // printed earlier could end up in the capture files.
    std::fflush(nullptr);
    int saved[2];
    for (int fd : {1, 2}) {
      const sfs::path file = folder / (fd == 1 ? "stdout.txt" : "stderr.txt");
      const int f = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      // Keeps a duplicate of the real descriptor in slot fd - 1, then puts the file in its place,
      // so the launcher inherits the files as its standard output and error.
      saved[fd - 1] = ::dup(fd);
      ::dup2(f, fd);
      ::close(f);
    }
    process::Pid pid = process::StartCommandLine(program + (tail.empty() ? "" : " " + tail), 1);
    // Restored right after the start, so the test's own messages go to the usual place again; the
    // running launcher keeps its inherited descriptors.
    for (int fd : {1, 2}) {
      ::dup2(saved[fd - 1], fd);
      ::close(saved[fd - 1]);
    }
    // The files are read after the launcher has ended, when its output is complete.
    const int code = process::Wait(pid);
    err = test::ReadFile(folder / "stderr.txt");
    if (out) *out = test::ReadFile(folder / "stdout.txt");
    return code;
  }

  std::vector<std::string> attached;
};

TEST_F(Revlaunch, TheFileReachesSessionAttachAsItStandsQuotesIncluded) {
  Provide(0);
  // A path with blanks, one in quotes and one with outer blanks: SPROpen has to pass them on
  // without trimming or unquoting.
  for (std::string file : {"C:\\a b\\plant.dri", "\"C:\\a b\\plant.dri\"", " x "}) {
    revlaunch::SPROpen(file);
    EXPECT_EQ(attached.back(), file);
  }
}

TEST_F(Revlaunch, ARejectedFileAndAMissingClassAreErrorsOfSPROpen) {
  // The status 27 becomes the error's number, and its description is the text that ErrorString
  // gives for that status.
  Provide(27);
  std::string file = "C:\\plant.dri";
  Error refused = test::Failure([&] { revlaunch::SPROpen(file); });
  EXPECT_EQ(refused.Number(), 27);
  EXPECT_EQ(refused.Source(), "SPROpen");
  EXPECT_EQ(refused.Description(), "refused: code 27");
  // A creator that returns a null object stands for a class that cannot be created, which SPROpen
  // reports as error 1.
  automation::ProvideInprocClass(automation::kDrApiProgId, [] { return automation::ObjectPtr(); });
  Error missing = test::Failure([&] { revlaunch::SPROpen(file); });
  EXPECT_EQ(missing.Number(), 1);
  EXPECT_EQ(missing.Source(), "SPROpen");
  EXPECT_EQ(missing.Description(), "SmartPlant Review not found or not correct installed");
}

TEST_F(Revlaunch, ProgramWithoutCommandLineEndsAtOnceAndCreatesNothing) {
  // The viewer is installed, so the empty journal list shows that the launcher did not start it,
  // rather than that it could not.
  sitetool::InstallReview(test::SiteDir(), test::BinDir());
  std::string err;
  EXPECT_EQ(Run("", err), 0);
  EXPECT_EQ(err, "");
  EXPECT_TRUE(review::ReadJournals().empty());  // no viewer was started
}

TEST_F(Revlaunch, ProgramGivesItsUsageForAHelpSwitchAsTheWholeCommandLine) {
  for (const char* help : {"--help", "-h", "/?"}) {
    std::string err, out;
    EXPECT_EQ(Run(help, err, &out), 0) << help;
    // rfind with position 0 can match at the start alone, so this checks that the output begins
    // with the usage line and lets more text follow.
    EXPECT_EQ(out.rfind("usage: Revlaunch <session file>\n", 0), 0u) << help;
    EXPECT_EQ(err, "");
  }
  EXPECT_TRUE(review::ReadJournals().empty());
}

TEST_F(Revlaunch, ProgramReportsAMissingClassAndARejectedFileOnStandardError) {
  // Nothing registered in this site.
  sfs::remove_all(test::SiteDir() / "registry");
  std::string err;
  EXPECT_EQ(Run("C:\\a b.dri", err), 1);
  EXPECT_EQ(err, "Revlaunch: Run-time error '1': SmartPlant Review not found or not correct installed\n");

  // Installed after the first run, which needed an empty registry. The second run then gets as far
  // as the viewer, which is told by the knobs file to refuse the session with status 27.
  sitetool::InstallReview(test::SiteDir(), test::BinDir());
  const sfs::path knobs = test::MakeScratchDir("knobs") / "spr.knobs";
  test::WriteFile(knobs, "refuse_attach=27\n");
  test::ScopedEnv behaviour(review::kBehaviourEnv, knobs.string());
  EXPECT_EQ(Run("C:\\a b.dri", err), 1);
  EXPECT_EQ(err, "Revlaunch: Run-time error '27': " + automation::DrStatusText(27) + ": 'C:\\a b.dri'\n");
}

TEST_F(Revlaunch, ProgramAttachesTheViewerItStartsToTheWholeCommandLine) {
  sitetool::InstallReview(test::SiteDir(), test::BinDir());
  const sfs::path dir = fs::ToHostPath("C:\\Review Sessions");
  sfs::create_directories(dir);
  test::WriteFile(dir / "a b.dri", "DesignReview_Control {\r\n}\r\n");
  std::string err;
  // The path holds blanks and is passed without quotes, so the launcher has to take its whole
  // command line as one file name.
  EXPECT_EQ(Run("C:\\Review Sessions\\a b.dri", err), 0);
  EXPECT_EQ(err, "");
  auto journals = review::ReadJournals();
  ASSERT_EQ(journals.size(), 1u);
  // Journal fields are separated by tabs. The search wants the full path followed by status 0, so
  // a cut path or a refused attach would not match.
  bool attached = false;
  for (const std::string& line : journals[0].second)
    attached = attached || line.find("\tSessionAttach\tC:\\Review Sessions\\a b.dri\t0") != std::string::npos;
  EXPECT_TRUE(attached);
  // The launcher has ended; its viewer runs on, adopted by this test program.
  for (const process::Entry& e : process::Snapshot())
    if (e.pid == journals[0].first) EXPECT_EQ(e.parent, process::OwnPid());
}

}  // namespace
