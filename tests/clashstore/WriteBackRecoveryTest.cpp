// Putting the PDS clash tables of a demo project right after an interrupted write-back, from the
// journal and the backup dump it left in the backup folder.
#include "clashstore/WriteBackRecovery.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "core/FileOperations.h"
#include "core/IdentityModule.h"
#include "database/GlobalCRIS.h"
#include "pds/PDSProjectModule.h"
#include "platform/fs/FileLock.h"
#include "platform/fs/Path.h"
#include "platform/fs/Site.h"
#include "platform/runtime/Date.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Text.h"
#include "tests/clashstore/StoreTestSupport.h"
#include "tests/support/DemoProject.h"

namespace qm {
namespace {

namespace sfs = std::filesystem;

// Every row of a schema table with its values and types, sorted: equal when the table holds the
// same rows.
std::vector<std::string> Snapshot(const std::string& schema, const std::string& table) {
  std::vector<std::string> rows;
  for (const auto& [key, row] : test::SchemaRows(schema, table, "0")) rows.push_back(row);
  std::sort(rows.begin(), rows.end());
  return rows;
}

class WriteBackRecovery : public test::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    setenv("XDG_STATE_HOME", (root_ / "state").c_str(), 1);
    ui::SetMessageBoxHandler([this](const ui::MessageBoxRequest& r) {
      boxes_.push_back(r);
      return (r.style & 0xff) == 20 ? answer_ : 1;
    });
  }
  void TearDown() override {
    gCRIS.reset();
    StoreTest::TearDown();
  }

  // A demo project of its own, its backup dump as the write-back makes it, and a journal of `phase`.
  void Prepare(const std::string& project, WriteBackPhase phase,
               std::vector<std::string> tables = {"pdtable_132", "pdtable_135"}) {
    sitetool::DemoOptions o;
    o.project = project;
    o.clashes = 30;
    const auto& demo = test::DemoProjectFixture(o);
    j_ = {};
    j_.project = demo.projectNo;
    j_.schema = demo.schema;
    j_.user = GetCurrentUserName();
    j_.owner = ("QM_" + j_.user).substr(0, 10);
    j_.computer = "WS01";
    j_.backupDump = MakeBackupFileName(project, kBackupDumpSuffix);
    j_.backupDatabase = MakeBackupFileName(project, kBackupDatabaseSuffix);
    j_.tables.clear();
    for (const std::string& t : tables) j_.tables.push_back({t});
    std::vector<std::string> unload = tables;
    if (tables[0] == "pdtable_132") unload.insert(unload.begin(), "pdtable_131");  // as the write-back unloads
    GetCRIS().RISUnload(j_.backupDump, j_.schema, unload, std::nullopt, "", 1, true, true);
    for (JournalTable& t : j_.tables) t.before = CountSchemaRows(j_.schema, t.name);
    ASSERT_GT(j_.Table("pdtable_135").before, 0);
    j_.phase = phase;
    WriteJournal(j_);
    before132_ = Snapshot(j_.schema, "pdtable_132");
    before133_ = Snapshot(j_.schema, "pdtable_133");
    before135_ = Snapshot(j_.schema, "pdtable_135");
  }
  // What a load killed halfway leaves: rows gone, others changed.
  void Damage() {
    GetCRIS().DBWrite(
        j_.schema, "DELETE FROM pdtable_135 WHERE review_date > 0;\r\nUPDATE pdtable_132 SET if_approval_status = 2;");
    ASSERT_NE(Snapshot(j_.schema, "pdtable_132"), before132_);
  }
  bool Unchanged() {
    return Snapshot(j_.schema, "pdtable_132") == before132_ && Snapshot(j_.schema, "pdtable_133") == before133_ &&
           Snapshot(j_.schema, "pdtable_135") == before135_;
  }
  std::string ProjectOwner() {
    std::string owner, date;
    return IsProjectLocked(j_.project, owner, date) ? owner : "";
  }
  std::string AreaOwner() {
    std::string owner, date;
    return IsIntAreaLocked(j_.project, owner, date) ? owner : "";
  }

  WriteBackJournal j_;
  int answer_ = 7;  // to the lock warnings
  std::vector<std::string> before132_, before133_, before135_;
};

TEST_F(WriteBackRecovery, StartedLoadIsUndoneFromTheBackupDump) {
  Prepare("WR1", WriteBackPhase::Loading);
  ProjectLockA(j_.project, j_.owner);
  IntAreaLock(j_.project, j_.owner);
  Damage();
  size_t before = LogLines().size();

  EXPECT_EQ(RecoverInterruptedWriteBacks(j_.project), 1);
  EXPECT_TRUE(Unchanged());
  EXPECT_TRUE(FindJournals(j_.schema).empty());
  EXPECT_EQ(ProjectOwner(), "");
  EXPECT_EQ(AreaOwner(), "");
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].style & 0xff, 48);
  EXPECT_NE(boxes_[0].prompt.find("restored from backup file '" + j_.backupDump + "'"), std::string::npos);
  EXPECT_NE(boxes_[0].prompt.find(j_.backupDatabase), std::string::npos);
  auto lines = LinesSince(before);
  EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                         [](const std::string& l) { return l.find("Interrupted write-back to schema") == 0; }),
            lines.end());
  // The loader's output reached the run log; nothing is left to do for the next run.
  EXPECT_NE(test::ReadFile(root_ / "run.log").find("pdtable_135"), std::string::npos);
  EXPECT_EQ(RecoverInterruptedWriteBacks(j_.project), 0);
}

TEST_F(WriteBackRecovery, NothingWrittenReleasesOnlyTheOwnLocks) {
  Prepare("WR2", WriteBackPhase::Locked);
  ProjectLockA(j_.project, j_.owner);
  IntAreaLock(j_.project, "OTHERUSER");

  EXPECT_EQ(RecoverInterruptedWriteBacks(j_.project), 1);
  EXPECT_EQ(ProjectOwner(), "");
  EXPECT_EQ(AreaOwner(), "OTHERUSER");
  EXPECT_TRUE(Unchanged());
  EXPECT_TRUE(FindJournals(j_.schema).empty());
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_NE(boxes_[0].prompt.find("Nothing had been written"), std::string::npos);
}

TEST_F(WriteBackRecovery, VerifiedWriteIsKeptAndCleaned) {
  Prepare("WR3", WriteBackPhase::Verified);
  Damage();  // stands for the written tables: they stay as they are
  auto written = Snapshot(j_.schema, "pdtable_135");
  size_t before = LogLines().size();

  EXPECT_EQ(RecoverInterruptedWriteBacks(j_.project), 1);
  EXPECT_EQ(Snapshot(j_.schema, "pdtable_135"), written);
  auto lines = LinesSince(before);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Running RIS clean ..."), lines.end());
  EXPECT_TRUE(FindJournals(j_.schema).empty());
  EXPECT_EQ(ProjectOwner(), "");
}

TEST_F(WriteBackRecovery, FailedRestoreKeepsTheJournalAndTheNextRunRestores) {
  Prepare("WR4", WriteBackPhase::Loading);
  Damage();
  const sfs::path dump = fs::ToHostPath(j_.backupDump);
  const std::string good = test::ReadFile(dump);
  // The backup cannot be read to its end: its pdtable_135 rows are cut short.
  test::WriteFile(dump, good.substr(0, good.rfind("\n", good.size() - 200)));

  try {
    RecoverInterruptedWriteBacks(j_.project);
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_NE(e.Description().find("Restoring PDS clash tables from backup file '" + j_.backupDump + "' failed"),
              std::string::npos)
        << e.Description();
    EXPECT_NE(e.Description().find(j_.backupDatabase), std::string::npos);
  }
  auto kept = FindJournals(j_.schema);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].phase, WriteBackPhase::RestoreFailed);
  EXPECT_EQ(ProjectOwner(), "");
  bool loaderOutputKept = false;
  for (const auto& e : sfs::directory_iterator(root_ / "state" / "quellmark" / "QuellmarkBackup"))
    loaderOutputKept |= e.path().filename().string().find("_clashes_restore.log") != std::string::npos;
  EXPECT_TRUE(loaderOutputKept);

  test::WriteFile(dump, good);
  EXPECT_EQ(RecoverInterruptedWriteBacks(j_.project), 1);
  EXPECT_TRUE(Unchanged());
  EXPECT_TRUE(FindJournals(j_.schema).empty());
}

// The output of a failed load is kept under the stamp of the journal's load dump, so the clean-up of
// old backups keeps it as long as the journal stays.
TEST_F(WriteBackRecovery, KeptLoaderOutputStaysWithItsJournal) {
  SetBackupClock([] { return MakeDate(2026, 5, 6, 7, 8, 9); });
  Prepare("WR7", WriteBackPhase::Loading);
  j_.loadDump = MakeBackupFileName(j_.project, kLoadDumpSuffix);
  WriteJournal(j_);
  const sfs::path dump = fs::ToHostPath(j_.backupDump);
  const std::string good = test::ReadFile(dump);
  test::WriteFile(dump, good.substr(0, good.rfind("\n", good.size() - 200)));  // the restore fails too
  const std::string output = test::Win(test::MakeScratchDir("loader") / "load.log");
  test::WriteFile(fs::ToHostPath(output), "rislod: RIS load utility\r\n");

  SetBackupClock([] { return MakeDate(2026, 5, 6, 7, 9, 10); });  // a minute on
  EXPECT_THROW(LoadUnderJournal(j_, output, [] { throw OwnError("CRIS::RISLoad", "RIS loader failed"); }), Error);
  ASSERT_EQ(FindJournals(j_.schema).size(), 1u);
  const sfs::path kept = fs::ToHostPath(GetBackupFolder()) / "2026-05-06_070809_WR7_clashes_load.log";
  ASSERT_TRUE(sfs::exists(kept));

  const double created = GetFileDateCreated(test::Win(kept));
  SetBackupClock([&] { return std::floor(created) + 9; });
  DeleteOldBackups(GetBackupFolder());
  EXPECT_TRUE(sfs::exists(kept));
  SetBackupClock({});
  test::WriteFile(dump, good);
  EXPECT_EQ(RecoverInterruptedWriteBacks(j_.project), 1);
}

TEST_F(WriteBackRecovery, AnotherUsersLockGoesThroughTheWritePrompts) {
  Prepare("WR5", WriteBackPhase::Loading);
  Damage();
  auto damaged = Snapshot(j_.schema, "pdtable_132");
  ProjectLockA(j_.project, "OTHERUSER");
  IntAreaLock(j_.project, j_.owner);  // the interrupted run's own: taken over without a prompt
  EXPECT_THROW(RecoverInterruptedWriteBacks(j_.project), Error);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].style & 0xff, 20);
  EXPECT_EQ(boxes_[0].prompt.rfind("Project marker file is locked by 'OTHERUSER' since ", 0), 0u) << boxes_[0].prompt;
  EXPECT_EQ(Snapshot(j_.schema, "pdtable_132"), damaged);
  EXPECT_EQ(ProjectOwner(), "OTHERUSER");
  EXPECT_EQ(FindJournals(j_.schema).size(), 1u);

  answer_ = 6;  // overwrite: the lock is taken and cleared, as a write does
  boxes_.clear();
  EXPECT_EQ(RecoverInterruptedWriteBacks(j_.project), 1);
  EXPECT_EQ(boxes_.size(), 2u);
  EXPECT_TRUE(Unchanged());
  EXPECT_EQ(ProjectOwner(), "");
  EXPECT_EQ(AreaOwner(), "");
}

// A write-back that runs in another window holds the lock beside its journal: recovery leaves its
// tables, locks and journal alone and says who runs it.
TEST_F(WriteBackRecovery, RunningWriteBackInAnotherWindowIsLeftAlone) {
  Prepare("WR7", WriteBackPhase::Loading);
  ProjectLockA(j_.project, j_.owner);
  IntAreaLock(j_.project, j_.owner);
  Damage();  // the other window's load is under way
  const auto loading132 = Snapshot(j_.schema, "pdtable_132");
  const auto loading135 = Snapshot(j_.schema, "pdtable_135");
  std::string lockPath =
      j_.path.substr(0, j_.path.size() - std::string(kJournalSuffix).size()) + "_clashes_writeback.lck";
  const std::string journalText = test::ReadFile(fs::ToHostPath(j_.path));
  {
    fs::WriterLock running(fs::ToHostPath(lockPath));
    try {
      RecoverInterruptedWriteBacks(j_.project);
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(test::Shown(e).rfind("A write-back of project '" + j_.project + "' is running in another window", 0),
                0u)
          << test::Shown(e);
      EXPECT_NE(test::Shown(e).find("WS01"), std::string::npos) << test::Shown(e);
    }
    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(Snapshot(j_.schema, "pdtable_132"), loading132);
    EXPECT_EQ(Snapshot(j_.schema, "pdtable_135"), loading135);
    EXPECT_EQ(ProjectOwner(), j_.owner);
    EXPECT_EQ(AreaOwner(), j_.owner);
    EXPECT_EQ(test::ReadFile(fs::ToHostPath(j_.path)), journalText);
  }
  // Once that window is gone, the next run puts its write-back right.
  EXPECT_EQ(RecoverInterruptedWriteBacks(j_.project), 1);
  EXPECT_TRUE(Unchanged());
  EXPECT_EQ(ProjectOwner() + AreaOwner(), "");
  EXPECT_FALSE(sfs::exists(fs::ToHostPath(lockPath)));
}

// A maintenance command replaces other tables under its own journal: a failed load is undone at
// once, and one killed during the load is undone by the next run of any command.
TEST_F(WriteBackRecovery, AnotherCommandsTablesAreProtectedAlike) {
  Prepare("WR6", WriteBackPhase::Locked, {"pdtable_133", "pdtable_135"});
  j_.operation = "CleanClashHistory";
  j_.backupDatabase.clear();
  WriteJournal(j_);
  auto damage = [this] {
    GetCRIS().DBWrite(j_.schema, "DELETE FROM pdtable_133 WHERE unique_sequence_no > 1;\r\nDELETE FROM pdtable_135;");
  };
  try {
    LoadUnderJournal(j_, "", [&] {
      damage();
      throw OwnError("CRIS::RISLoad", "RIS loader failed");
    });
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.Source(), "CRIS::RISLoad");
    EXPECT_EQ(e.Description(),
              "RIS loader failed\r\nPDS clash tables restored from backup file '" + j_.backupDump + "'");
  }
  EXPECT_TRUE(Unchanged());
  EXPECT_EQ(FindJournals(j_.schema)[0].phase, WriteBackPhase::Loading);

  // Killed during the load: the journal says "loading"; the next run restores both tables.
  damage();
  ASSERT_FALSE(Unchanged());
  ProjectLockA(j_.project, j_.owner);
  IntAreaLock(j_.project, j_.owner);
  EXPECT_EQ(RecoverInterruptedWriteBacks(j_.project), 1);
  EXPECT_TRUE(Unchanged());
  EXPECT_EQ(ProjectOwner() + AreaOwner(), "");
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].prompt.rfind("Interrupted write-back (CleanClashHistory) to schema", 0), 0u) << boxes_[0].prompt;
  EXPECT_EQ(boxes_[0].prompt.find("backup database"), std::string::npos);

  // A load that passes its checks leaves the journal "verified".
  LoadUnderJournal(j_, "", [] {});
  EXPECT_EQ(FindJournals(j_.schema)[0].phase, WriteBackPhase::Verified);
}

}  // namespace
}  // namespace qm
