// A program killed in the middle of a write-back, while it waits for a RIS tool or between tools:
// no tool it started outlives it, and the next run leaves PDS exactly as it was before the
// write-back or exactly as the write-back wrote it. A restore waits for a load that still runs.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <thread>

#include "clashstore/SaveToPDS.h"
#include "clashstore/StoreSteps.h"
#include "clashstore/WriteBackFiles.h"
#include "clashstore/WriteBackRecovery.h"
#include "clashstore/OpenProject.h"
#include "core/FileOperations.h"
#include "core/IdentityModule.h"
#include "database/DB_BASE.h"
#include "database/GlobalCRIS.h"
#include "pds/PDSProjectModule.h"
#include "platform/fs/Path.h"
#include "platform/fs/Site.h"
#include "platform/process/Process.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Text.h"
#include "tests/clashstore/StoreTestSupport.h"
#include "tests/clashstore/WriteBackFixture.h"
#include "tests/support/DemoProject.h"

namespace qm {
namespace {

namespace sfs = std::filesystem;
using Clock = std::chrono::steady_clock;

// How long the test waits for the program to reach its pause, and for its tools to be gone.
constexpr auto kReachLimit = std::chrono::seconds(90);
constexpr auto kGoneLimit = std::chrono::seconds(5);

// Every row of a schema table, with values and types, sorted.
std::vector<std::string> Table(const std::string& schema, const std::string& table) {
  std::vector<std::string> rows;
  for (const auto& [key, row] : test::SchemaRows(schema, table, "0")) rows.push_back(row);
  std::sort(rows.begin(), rows.end());
  return rows;
}

struct Tables {
  std::vector<std::string> t132, t135;
  bool operator==(const Tables&) const = default;
};

Tables Read(const std::string& schema) { return {Table(schema, "pdtable_132"), Table(schema, "pdtable_135")}; }

sfs::path PausedFile(const std::string& tool) { return site::Root() / "ris" / ("paused-" + tool); }

bool Alive(process::Pid pid) {
  for (const process::Entry& e : process::Snapshot())
    if (e.pid == pid) return true;
  return false;
}

// The live processes below `root` in the process tree.
std::vector<process::Pid> Descendants(process::Pid root) {
  const std::vector<process::Entry> all = process::Snapshot();
  std::vector<process::Pid> out;
  std::set<process::Pid> parents{root};
  for (bool grew = true; grew;) {
    grew = false;
    for (const process::Entry& e : all)
      if (parents.count(e.parent) && !parents.count(e.pid)) {
        parents.insert(e.pid);
        out.push_back(e.pid);
        grew = true;
      }
  }
  return out;
}

class WriteBackTools : public test::WriteBackFixture {
 protected:
  void TearDown() override {
    gRestoreLoaderWaitMs = kRestoreLoaderWaitMs;
    WriteBackFixture::TearDown();
  }

  // A demo project of its own with one new review of its first clash in the working database.
  void Prepare(const std::string& project) {
    OpenDemoProject(project);
    const int64_t first = test::SchemaRows(demo_->schema, "pdtable_132", "unique_clash_id").begin()->first;
    test::Exec(WorkingMDBConn(), "INSERT INTO base_clash_table VALUES (" + std::to_string(first) +
                                     ", 'Approved', 'Approve Real Clash', 'killed program', Now(), NULL)");
    before_ = Read(demo_->schema);
  }
  WorkingDBSaveSteps Steps() {
    return {[] {}, [](const std::string& file) { ASSERT_TRUE(CopyFileA(GetWorkingMDBPath(), file)); }};
  }
  // The tables as the load dump writes them: loaded into a schema of their own.
  Tables Written(const WriteBackJournal& j) {
    const std::string ref = "pd_ref" + demo_->projectNo;
    GetCRIS().RISCreateSchema({ref}, "10.0.0.5", 1, "", "pdsdb", "osuser", "OsPw1", {"pduser"}, {"Secret42"});
    GetCRIS().RISLoad(j.backupDump, std::nullopt, 0, ref);  // the tables as PDS declares them
    GetCRIS().RISLoad(j.loadDump, std::nullopt, 0, ref);
    return Read(ref);
  }

  Tables before_;
};

// Where the program is killed: at a step of the write-back, either in the program itself or in the
// RIS tool that the step starts (its fault file makes the tool pause there).
struct KillPoint {
  const char* name;
  const char* step;
  const char* faultsBefore;  // the fault file before the run
  const char* faultsAtStep;  // the fault file written at the step; "" when the program pauses there
  const char* tool;          // the tool that pauses
  bool written;              // PDS keeps the written tables, else it is back as before
};

void PrintTo(const KillPoint& k, std::ostream* os) { *os << k.name; }

class KilledProgramWriteBack : public WriteBackTools, public ::testing::WithParamInterface<KillPoint> {};

TEST_P(KilledProgramWriteBack, LeavesNoToolAndThePDSTablesBeforeOrWritten) {
  const KillPoint& k = GetParam();
  Prepare(std::string("KP") + std::to_string(std::hash<std::string>{}(k.name) % 100000));
  const sfs::path faults = site::Root() / "ris" / "faults";
  if (*k.faultsBefore) test::WriteFile(faults, k.faultsBefore);
  const sfs::path programPaused = root_ / "program-paused";
  const sfs::path paused = *k.tool ? PausedFile(k.tool) : programPaused;
  const std::string step = k.step, atStep = k.faultsAtStep;

  std::fflush(nullptr);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child stands for the program; its RIS working files are its own.
    (void)gCRIS.release();
    SetStoreStepObserver([&](std::string_view s) {
      if (s != step) return;
      if (!atStep.empty()) {
        test::WriteFile(faults, atStep);
        return;
      }
      test::WriteFile(programPaused, std::to_string(::getpid()));
      for (int i = 0; i < 600; ++i) ::usleep(100000);
      ::_exit(4);
    });
    try {
      WriteReviews2PDS(Steps());
    } catch (...) {
      ::_exit(2);
    }
    ::_exit(3);
  }
  int status = 0;
  const auto until = Clock::now() + kReachLimit;
  while (!sfs::exists(paused) && Clock::now() < until && ::waitpid(child, &status, WNOHANG) == 0) ::usleep(20000);
  if (!sfs::exists(paused)) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    FAIL() << "the pause was not reached";
  }
  const std::vector<process::Pid> started = Descendants(child);
  if (*k.tool) {
    const auto tool = static_cast<process::Pid>(std::stol(test::ReadFile(paused)));
    EXPECT_NE(std::find(started.begin(), started.end(), tool), started.end()) << "the tool is not the program's";
    EXPECT_GE(started.size(), 2u);  // the command interpreter and the tool
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, &status, 0);

  // No tool outlives the program.
  std::vector<process::Pid> left = started;
  for (const auto until = Clock::now() + kGoneLimit; !left.empty() && Clock::now() < until;) {
    std::erase_if(left, [](process::Pid p) { return !Alive(p); });
    if (!left.empty()) ::usleep(10000);
  }
  EXPECT_TRUE(left.empty()) << left.size() << " tools outlived the program";
  for (process::Pid p : left) ::kill(p, SIGKILL);
  std::error_code ec;
  sfs::remove(faults, ec);

  // The next run, with a temporary folder of its own.
  CloseMDBConnection(WorkingMDBConn(), false);
  gCRIS.reset();
  sfs::create_directories(root_ / "nextrun");
  gTempDir = test::Win(root_ / "nextrun") + "\\";
  const std::vector<WriteBackJournal> journals = FindJournals(demo_->schema);
  ASSERT_EQ(journals.size(), 1u);
  EXPECT_EQ(RecoverInterruptedWriteBacks(demo_->projectNo), 1);
  EXPECT_TRUE(FindJournals(demo_->schema).empty());
  EXPECT_TRUE(LocksFree());
  const Tables now = Read(demo_->schema);
  EXPECT_GE(now.t135.size(), before_.t135.size());
  if (k.written) {
    EXPECT_NE(now, before_);
    EXPECT_EQ(now, Written(journals[0]));
  } else {
    EXPECT_EQ(now, before_);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Phases, KilledProgramWriteBack,
    ::testing::Values(KillPoint{"AtTheLocks", kSaveStepTakeLocks, "", "", "", false},
                      KillPoint{"InTheBackupUnload", kSaveStepBackupDump, "", "risunlod pause\n", "risunlod", false},
                      KillPoint{"AtTheMerge", kSaveStepMerge, "", "", "", false},
                      KillPoint{"AtTheLoadDump", kSaveStepLoadDump, "", "", "", false},
                      KillPoint{"InTheLoadOf132", kSaveStepLoad, "", "rislod pause pdtable_132 10\n", "rislod", false},
                      KillPoint{"InTheLoadOf135", kSaveStepLoad, "", "rislod pause pdtable_135 20\n", "rislod", false},
                      KillPoint{"AtTheValidation", kSaveStepValidate, "", "", "", false},
                      KillPoint{"InTheRestore", kRestoreStep, "rislod stop pdtable_135 15\n",
                                "rislod pause pdtable_132 10\n", "rislod", false},
                      KillPoint{"InTheClean", kSaveStepClean, "", "risclnsr pause\n", "risclnsr", true},
                      KillPoint{"AtTheCleanUp", kSaveStepCleanUp, "", "", "", true}),
    [](const ::testing::TestParamInfo<KillPoint>& i) { return std::string(i.param.name); });

// A loader that still runs beside the next run: the restore waits for it, and gives up after its
// limit with the tables as the loader left them and the journal kept.
class LoaderBesideRecovery : public WriteBackTools {
 protected:
  // A journal of a load that was started, and a loader that stands in pdtable_135 of the schema.
  void StartLoader(const std::string& project) {
    Prepare(project);
    j_.project = demo_->projectNo;
    j_.schema = demo_->schema;
    j_.user = GetCurrentUserName();
    j_.owner = ("QM_" + j_.user).substr(0, 10);
    j_.computer = "WS01";
    j_.backupDump = MakeBackupFileName(project, kBackupDumpSuffix);
    GetCRIS().RISUnload(j_.backupDump, j_.schema, std::vector<std::string>{"pdtable_131", "pdtable_132", "pdtable_135"},
                        std::nullopt, "", 1, true, true);
    for (JournalTable& t : j_.tables) t.before = CountSchemaRows(j_.schema, t.name);
    j_.phase = WriteBackPhase::Loading;
    WriteJournal(j_);
    test::WriteFile(site::Root() / "ris" / "faults", "rislod pause pdtable_135 5\n");
    process::StartInfo si;
    si.program = test::BinDir() / "rislod";
    si.args = {"-m",          "w",
               "-i",          fs::ToHostPath(j_.backupDump).string(),
               "-b",          (root_ / "bad").string(),
               "-s",          j_.schema,
               "clear",       "table",
               "with",        "data",
               "pdtable_132", "pdtable_135"};
    si.stdio = {process::kNullDevice, process::kNullDevice, process::kNullDevice};
    loader_ = process::Start(si);
    const auto until = Clock::now() + kReachLimit;
    while (!sfs::exists(PausedFile("rislod")) && Clock::now() < until) ::usleep(10000);
    ASSERT_TRUE(sfs::exists(PausedFile("rislod")));
    halfway_ = Read(j_.schema);
    ASSERT_NE(halfway_, before_);
  }

  WriteBackJournal j_;
  process::Pid loader_ = 0;
  Tables halfway_;
};

TEST_F(LoaderBesideRecovery, RestoreGivesUpAfterItsLimitAndClearsNothing) {
  StartLoader("LB1");
  gRestoreLoaderWaitMs = 300;
  const auto start = Clock::now();
  try {
    RecoverInterruptedWriteBacks(j_.project);
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_NE(e.Description().find("a RIS load into schema '" + j_.schema + "' is still running"), std::string::npos)
        << e.Description();
  }
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(300));
  EXPECT_EQ(Read(j_.schema), halfway_);
  EXPECT_EQ(FindJournals(j_.schema).size(), 1u);
  EXPECT_TRUE(sfs::exists(fs::ToHostPath(j_.backupDump)));
  EXPECT_TRUE(LocksFree());

  // Once the loader is gone, the next run puts the tables back.
  EXPECT_TRUE(process::Kill(loader_, 9));
  EXPECT_EQ(RecoverInterruptedWriteBacks(j_.project), 1);
  EXPECT_EQ(Read(j_.schema), before_);
  EXPECT_TRUE(FindJournals(j_.schema).empty());
}

TEST_F(LoaderBesideRecovery, RestoreWaitsForTheLoaderToEnd) {
  StartLoader("LB2");
  gRestoreLoaderWaitMs = 60000;
  const auto start = Clock::now();
  {
    std::jthread ender([this] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      process::Kill(loader_, 9);
    });
    EXPECT_EQ(RecoverInterruptedWriteBacks(j_.project), 1);
  }
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(300));
  EXPECT_EQ(Read(j_.schema), before_);
  EXPECT_TRUE(FindJournals(j_.schema).empty());
}

}  // namespace
}  // namespace qm
