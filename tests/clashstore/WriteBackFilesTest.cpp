// The per-user backup folder of the write-back, its retention and the write-back journal.
#include "clashstore/WriteBackFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "core/FileOperations.h"
#include "platform/fs/Path.h"
#include "platform/runtime/Date.h"
#include "platform/runtime/Error.h"
#include "tests/clashstore/StoreTestSupport.h"
#include "tests/support/Raised.h"

namespace qm {
namespace {

namespace sfs = std::filesystem;

class WriteBackFiles : public test::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    state_ = root_ / "state";
    setenv("XDG_STATE_HOME", state_.c_str(), 1);
  }
  void TearDown() override {
    SetBackupClock({});
    StoreTest::TearDown();
  }
  sfs::path Folder() const { return state_ / "quellmark" / "QuellmarkBackup"; }
  // A file in the backup folder, created now by the real clock.
  void Touch(const std::string& name) { test::WriteFile(Folder() / name, "x"); }
  sfs::path state_;
};

TEST_F(WriteBackFiles, FolderIsPrivateToTheUser) {
  std::string folder = GetBackupFolder();
  EXPECT_EQ(folder, test::Win(Folder()) + "\\");
  struct stat st {};
  ASSERT_EQ(::lstat(Folder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::lstat(Folder().parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // An own folder open to others is narrowed; a link in its place is refused.
  sfs::permissions(Folder(), sfs::perms::all);
  GetBackupFolder();
  ASSERT_EQ(::lstat(Folder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  sfs::remove_all(Folder());
  sfs::create_directories(root_ / "elsewhere");
  sfs::create_directory_symlink(root_ / "elsewhere", Folder());
  EXPECT_THROW(GetBackupFolder(), Error);
}

TEST_F(WriteBackFiles, NamesCarryStampAndProject) {
  SetBackupClock([] { return MakeDate(2026, 3, 4, 5, 6, 7); });
  EXPECT_EQ(MakeBackupFileName("P1", kBackupDumpSuffix),
            test::Win(Folder()) + "\\2026-03-04_050607_P1_clashes_backup.dmp");
}

TEST_F(WriteBackFiles, RetentionCountsCalendarDaysAndSparesOtherAndJournalFiles) {
  const std::string folder = GetBackupFolder();
  const char* own[] = {"2026-01-01_000000_P1_clashes_backup.dmp", "2026-01-01_000000_P1_clashes_backup.mdb",
                       "2026-01-01_000000_P2_clashes_load.dmp", "2026-01-01_000000_P2_clashes_load.log"};
  for (const char* n : own) Touch(n);
  Touch("notes.txt");
  Touch("2026-01-01_000000_P3_other.dmp");
  // A journal and what it names are never deleted.
  WriteBackJournal j;
  j.project = "P9";
  j.schema = "pd_p9";
  j.backupDump = folder + "2026-01-01_000000_P9_clashes_backup.dmp";
  Touch("2026-01-01_000000_P9_clashes_backup.dmp");
  WriteJournal(j);

  const double created = GetFileDateCreated(test::Win(Folder() / own[0]));
  ASSERT_GT(created, 0);
  // Seven day boundaries later, at the last second of that day: all stay.
  SetBackupClock([&] { return std::floor(created) + 7 + 86399.0 / 86400; });
  DeleteOldBackups(folder);
  for (const char* n : own) EXPECT_TRUE(sfs::exists(Folder() / n)) << n;
  // Eight boundaries later, just after midnight: the own files go, the others stay.
  SetBackupClock([&] { return std::floor(created) + 8 + 1.0 / 86400; });
  size_t before = LogLines().size();
  DeleteOldBackups(folder);
  for (const char* n : own) EXPECT_FALSE(sfs::exists(Folder() / n)) << n;
  EXPECT_TRUE(sfs::exists(Folder() / "notes.txt"));
  EXPECT_TRUE(sfs::exists(Folder() / "2026-01-01_000000_P3_other.dmp"));
  EXPECT_TRUE(sfs::exists(Folder() / "2026-01-01_000000_P9_clashes_backup.dmp"));
  EXPECT_TRUE(sfs::exists(fs::ToHostPath(j.path)));
  auto lines = LinesSince(before);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "Deleting old backup file '" + folder + own[0] + "' ...");
}

TEST_F(WriteBackFiles, JournalRoundTripAndSchemaFilter) {
  SetBackupClock([] { return MakeDate(2026, 3, 4, 5, 6, 7); });
  WriteBackJournal a;
  a.project = "P1";
  a.schema = "pd_P1";
  a.user = "anna";
  a.owner = "QM_anna";
  a.computer = "WS01";
  a.process = 4711;
  a.started = "2026-03-04 05:06:05";
  a.backupDump = "C:\\b\\x.dmp";
  a.backupDatabase = "C:\\b\\x.mdb";
  a.loadDump = "C:\\b\\y.dmp";
  WriteJournal(a);
  EXPECT_EQ(a.path, test::Win(Folder()) + "\\2026-03-04_050607_P1_clashes_writeback.jnl");
  a.phase = WriteBackPhase::Loading;
  a.Table("pdtable_132") = {"pdtable_132", 12, 12};
  a.Table("PDTABLE_135") = {"pdtable_135", 30, 34};
  WriteJournal(a);  // the same file, replaced
  WriteBackJournal b = a;
  b.path.clear();
  b.project = "P2";
  b.schema = "pd_p2";
  WriteJournal(b);

  auto found = FindJournals("PD_P1");
  ASSERT_EQ(found.size(), 1u);
  const WriteBackJournal& r = found[0];
  EXPECT_EQ(r.path, a.path);
  EXPECT_EQ(r.phase, WriteBackPhase::Loading);
  EXPECT_EQ(r.user + r.owner + r.computer, "annaQM_annaWS01");
  EXPECT_EQ(r.Run().Description(), "user 'anna' on computer 'WS01', process 4711, started 2026-03-04 05:06:05");
  EXPECT_EQ(r.backupDump + r.backupDatabase + r.loadDump, a.backupDump + a.backupDatabase + a.loadDump);
  EXPECT_EQ(r.operation, "SaveClashes2PDS");
  ASSERT_EQ(r.tables.size(), 2u);
  EXPECT_EQ(r.tables[0].name + r.tables[1].name, "pdtable_132pdtable_135");
  EXPECT_EQ(r.tables[0].before + r.tables[1].before + r.tables[0].after + r.tables[1].after, 12 + 30 + 12 + 34);
  EXPECT_TRUE(FindJournals("pd_p3").empty());
  EXPECT_THROW(b.Table("pdtable_133"), Error);

  // Another command's journal names its own tables; a name that is no identifier never reaches the file.
  WriteBackJournal c = b;
  c.path.clear();
  c.operation = "CleanClashHistory";
  c.project = "P4";
  c.schema = "pd_p4";
  c.tables = {{"pdtable_133", 40, 10}, {"pdtable_135", 30, 12}};
  WriteJournal(c);
  auto other = FindJournals("pd_p4");
  ASSERT_EQ(other.size(), 1u);
  EXPECT_EQ(other[0].operation, "CleanClashHistory");
  EXPECT_EQ(other[0].Table("pdtable_133").before, 40);
  EXPECT_EQ(other[0].Table("pdtable_135").after, 12);
  c.tables.push_back({"pdtable_131; DROP"});
  EXPECT_THROW(WriteJournal(c), Error);
  EXPECT_EQ(FindJournals("pd_p4")[0].tables.size(), 2u);

  // A line break cannot reach the file; a damaged journal is an error, not a silent skip.
  WriteBackJournal bad = a;
  bad.user = "x\r\nphase=verified";
  EXPECT_THROW(WriteJournal(bad), Error);
  EXPECT_EQ(FindJournals("pd_p1")[0].phase, WriteBackPhase::Loading);
  test::WriteFile(fs::ToHostPath(a.path), "garbage\r\n");
  EXPECT_THROW(FindJournals("pd_p1"), Error);
  EXPECT_TRUE(DropJournal(found[0]));
  EXPECT_TRUE(FindJournals("pd_p1").empty());
}

// A journal that cannot be read (damaged, or written by a later version) holds up only its own
// project: the project comes from the file name, and the retention goes on for every other one.
TEST_F(WriteBackFiles, UnreadableJournalOfAnotherProjectBlocksNothingElse) {
  const std::string folder = GetBackupFolder();
  WriteBackJournal mine;
  mine.project = "P1";
  mine.schema = "pd_P1";
  WriteJournal(mine);
  Touch("2026-01-01_000000_P1_clashes_backup.dmp");
  Touch("2026-01-01_000000_P2_clashes_backup.dmp");
  Touch("2026-01-01_000000_P2_clashes_load.dmp");
  const std::string damaged = "2026-01-01_000000_P2_clashes_writeback.jnl";
  test::WriteFile(Folder() / damaged, "phase=written by a later version\r\nformat=3\r\n");

  auto found = FindJournals("PD_P1");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].path, mine.path);
  // The damaged project's own commands still stop at it.
  EXPECT_THROW(FindJournals("pd_P2"), Error);

  const double created = GetFileDateCreated(test::Win(Folder() / damaged));
  SetBackupClock([&] { return std::floor(created) + 8 + 1.0 / 86400; });
  size_t before = LogLines().size();
  DeleteOldBackups(folder);
  EXPECT_FALSE(sfs::exists(Folder() / "2026-01-01_000000_P1_clashes_backup.dmp"));
  // It may name any file of its project: they stay, and so does the journal itself.
  EXPECT_TRUE(sfs::exists(Folder() / "2026-01-01_000000_P2_clashes_backup.dmp"));
  EXPECT_TRUE(sfs::exists(Folder() / "2026-01-01_000000_P2_clashes_load.dmp"));
  EXPECT_TRUE(sfs::exists(Folder() / damaged));
  EXPECT_TRUE(sfs::exists(fs::ToHostPath(mine.path)));
  auto lines = LinesSince(before);
  EXPECT_NE(
      std::find(lines.begin(), lines.end(),
                "Write-back journal '" + folder + damaged + "' cannot be read; the files of project 'P2' are kept"),
      lines.end())
      << ::testing::PrintToString(lines);
}

}  // namespace
}  // namespace qm
