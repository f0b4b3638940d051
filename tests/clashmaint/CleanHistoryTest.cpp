// Cleaning the history of all clashes of a demo project with three rows of history per clash.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <set>
#include <sstream>

#include "clashstore/LoadClashes.h"
#include "clashstore/StoreSteps.h"
#include "clashstore/WriteBackRecovery.h"
#include "database/GlobalCRIS.h"
#include "platform/ui/Controls.h"
#include "tests/clashmaint/MaintenanceFixture.h"

namespace qm {
namespace {

namespace sfs = std::filesystem;

class CleanHistory : public test::MaintenanceTest {
 protected:
  // system_unique_no of the row each clash keeps: the greatest `order`, then the greatest
  // system_unique_no. `ties` counts the clashes where the second rule decided.
  std::set<int64_t> Newest(const std::string& table, const std::string& order, int* ties = nullptr) {
    struct Best {
      int64_t order, sys;
      bool tie;
    };
    std::map<int64_t, Best> best;
    for (const auto& r :
         PdsRows("SELECT unique_clash_id || ' ' || " + order + " || ' ' || system_unique_no FROM " + table)) {
      EXPECT_NE(r, "NULL");
      std::istringstream in(r);
      int64_t id = 0, o = 0, sys = 0;
      in >> id >> o >> sys;
      auto it = best.find(id);
      if (it == best.end()) {
        best[id] = {o, sys, false};
      } else if (o > it->second.order) {
        it->second = {o, sys, false};
      } else if (o == it->second.order) {
        it->second = {o, std::max(sys, it->second.sys), true};
      }
    }
    std::set<int64_t> keep;
    if (ties) *ties = 0;
    for (const auto& [id, b] : best) {
      keep.insert(b.sys);
      if (ties && b.tie) ++*ties;
    }
    return keep;
  }
  static std::set<int64_t> Keys(const test::TableRows& rows) {
    std::set<int64_t> k;
    for (const auto& [key, r] : rows) k.insert(key);
    return k;
  }
  size_t TotalDeleted(const test::TableRows& after133, const test::TableRows& after135) {
    return before_["pdtable_133"].size() - after133.size() + before_["pdtable_135"].size() - after135.size();
  }
};

TEST_F(CleanHistory, KeepsTheNewestRowOfEachClashAndLeavesABackup) {
  int ties133 = 0, ties135 = 0;
  const std::set<int64_t> keep133 = Newest("pdtable_133", "unique_sequence_no", &ties133);
  const std::set<int64_t> keep135 = Newest("pdtable_135", "review_date", &ties135);
  ASSERT_GT(ties133, 0);
  ASSERT_GT(ties135, 0);
  ASSERT_GT(before_["pdtable_133"].size(), keep133.size());

  ui::Form window("frmWork");
  window.Show();
  ui::TextBox txtProject{window, "txtProject"};

  std::optional<std::string> projectDuring, areasDuring;
  std::optional<bool> windowEnabledDuring;
  std::set<int64_t> history133, history135;
  std::string dump;
  SetStoreStepObserver([&](std::string_view step) {
    if (step == kCleanStepDeleteHistory) {
      projectDuring = ProjectLock();
      areasDuring = AreaLocks();
      windowEnabledDuring = txtProject.Enabled();
    } else if (step == kCleanStepBackupDump) {
      // The history database after the deletes.
      const std::string mdb = RunTempFile(".mdb").string();
      ASSERT_FALSE(mdb.empty());
      for (auto [table, keys] : {std::pair{"pdtable_133", &history133}, std::pair{"pdtable_135", &history135}}) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(mdb.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt* st = nullptr;
        ASSERT_EQ(
            sqlite3_prepare_v2(db, (std::string("SELECT system_unique_no FROM ") + table).c_str(), -1, &st, nullptr),
            SQLITE_OK);
        while (sqlite3_step(st) == SQLITE_ROW) keys->insert(sqlite3_column_int64(st, 0));
        sqlite3_finalize(st);
        sqlite3_close(db);
      }
    } else if (step == kCleanStepLoad) {
      dump = test::ReadFile(RunTempFile(".tmp"));
    }
  });
  answers_ = {6};
  const size_t before = LogLines().size();

  CleanClashHistory();

  SetStoreStepObserver({});
  const auto after133 = test::ReadTable(demo_->schema, "pdtable_133");
  const auto after135 = test::ReadTable(demo_->schema, "pdtable_135");
  EXPECT_EQ(Keys(after133), keep133);
  EXPECT_EQ(Keys(after135), keep135);
  for (const auto& [key, row] : after133) EXPECT_EQ(row, before_["pdtable_133"][key]) << key;
  // Kept rows reach PDS exactly as they were: the demo has trailing blanks and an empty text beside NULL.
  for (const auto& [key, row] : after135) EXPECT_EQ(row, before_["pdtable_135"][key]) << key;
  for (const char* t : {"pdtable_131", "pdtable_132", "pdtable_134", "pdtable_136"})
    EXPECT_EQ(test::ReadTable(demo_->schema, t), before_[t]) << t;
  EXPECT_EQ(history133, keep133);
  EXPECT_EQ(history135, keep135);

  // The dump of the cleaned tables names the project schema and carries index and grant lines.
  EXPECT_EQ(dump.rfind("default schema " + demo_->schema, 0), 0u) << dump.substr(0, 80);
  for (const char* t : {"pdtable_133", "pdtable_135"}) {
    EXPECT_NE(dump.find(std::string("create unique index u") + t + " on " + t + " (system_unique_no)"),
              std::string::npos);
    EXPECT_NE(dump.find(std::string("grant select, insert, delete, update on ") + t + " to PUBLIC"), std::string::npos);
  }

  // Question, locks, the total, the load and the success line.
  ASSERT_EQ(boxes_.size(), 1u) << boxes_.front().prompt;
  EXPECT_EQ(boxes_[0].prompt, "Do you really want to clean history of all clashes in PDS?");
  EXPECT_EQ(boxes_[0].style & ~0x2000, 292);
  auto lines = LinesSince(before);
  const std::string expected[] = {
      "Cleaning history of all clashes in PDS by user '" + GetCurrentUserName() + "' ...",
      "Checking if project marker file is locked ...",
      "Checking if interference area marker files are locked ...",
      "Importing data ('SELECT * FROM pdtable_133;') from schema '" + demo_->schema + "' ...",
      "Importing data ('SELECT * FROM pdtable_135;') from schema '" + demo_->schema + "' ...",
      std::to_string(TotalDeleted(after133, after135)) + " history records deleted",
      "Creating RIS dump file ...",
      "Running RIS clean ...",
      "History of all clashes cleaned successfully"};
  size_t at = 0;
  for (const std::string& e : expected) {
    auto it = std::find(lines.begin() + static_cast<std::ptrdiff_t>(at), lines.end(), e);
    ASSERT_NE(it, lines.end()) << e;
    at = static_cast<size_t>(it - lines.begin()) + 1;
  }
  EXPECT_EQ(lines.back(), "History of all clashes cleaned successfully");
  bool loading = false;
  for (const auto& l : lines) loading |= l.rfind("Loading data from RIS dump file '", 0) == 0;
  EXPECT_TRUE(loading);

  EXPECT_EQ(projectDuring, Own() + "|1");
  EXPECT_EQ(areasDuring, Own() + "|1");
  EXPECT_TRUE(LocksFree());
  EXPECT_EQ(windowEnabledDuring, false);
  EXPECT_TRUE(txtProject.Enabled());
  EXPECT_EQ(LockCount(), 0u);

  // The backup dump of both tables stays; the journal and the temporary files are gone.
  auto files = BackupFiles();
  ASSERT_EQ(files.size(), 1u) << ::testing::PrintToString(files);
  EXPECT_NE(files[0].find("_" + demo_->projectNo + "_clashes_backup.dmp"), std::string::npos);
  EXPECT_EQ(GetCRIS().RISDumpGetTables(test::Win(BackupFolder() / files[0])),
            (std::vector<std::string>{demo_->schema + "|pdtable_133", demo_->schema + "|pdtable_135"}));
  EXPECT_TRUE(RunTempFiles().empty()) << ::testing::PrintToString(RunTempFiles());
}

// An empty compared column removes no row and keeps its own row from that statement; a clash with
// rows in pdtable_135 only is cleaned all the same.
TEST_F(CleanHistory, EmptyColumnsAndClashesOfOneTable) {
  PdsSql(
      "INSERT INTO pdtable_133 (system_unique_no, unique_clash_id, unique_sequence_no) VALUES (9100, 9002, 1);\r\n"
      "INSERT INTO pdtable_133 (system_unique_no, unique_clash_id, unique_sequence_no) VALUES (9101, 9002, NULL);\r\n"
      "INSERT INTO pdtable_135 (system_unique_no, unique_clash_id, review_date) VALUES (9200, 9001, 100);\r\n"
      "INSERT INTO pdtable_135 (system_unique_no, unique_clash_id, review_date) VALUES (9201, 9001, 200);\r\n"
      "INSERT INTO pdtable_135 (system_unique_no, unique_clash_id, review_date) VALUES (9202, 9003, 50);\r\n"
      "INSERT INTO pdtable_135 (system_unique_no, unique_clash_id, review_date) VALUES (9203, 9003, NULL);");
  answers_ = {6};
  CleanClashHistory();
  ASSERT_TRUE(ErrorBoxes().empty()) << ErrorBoxes().front();
  const auto keys133 = Keys(test::ReadTable(demo_->schema, "pdtable_133"));
  const auto keys135 = Keys(test::ReadTable(demo_->schema, "pdtable_135"));
  // The sequence comparison with NULL removes nothing; the greater system_unique_no decides.
  EXPECT_TRUE(keys133.count(9101));
  EXPECT_FALSE(keys133.count(9100));
  EXPECT_TRUE(keys135.count(9201));
  EXPECT_FALSE(keys135.count(9200));
  EXPECT_TRUE(keys135.count(9203));
  EXPECT_FALSE(keys135.count(9202));
}

TEST_F(CleanHistory, NothingLeftToCleanIsAnErrorAndWritesNothing) {
  answers_ = {6};
  CleanClashHistory();
  ASSERT_TRUE(ErrorBoxes().empty()) << ErrorBoxes().front();
  for (const char* t : kClashTables) before_[t] = test::ReadTable(demo_->schema, t);
  const auto backups = BackupFiles();
  boxes_.clear();
  answers_ = {6};
  const size_t before = LogLines().size();

  CleanClashHistory();

  EXPECT_EQ(ErrorBoxes(), std::vector<std::string>{"No history records found"});
  EXPECT_FALSE(Logged("History of all clashes cleaned successfully", before));
  EXPECT_FALSE(Logged("Creating RIS dump file ...", before));
  EXPECT_TRUE(Unchanged());
  EXPECT_TRUE(LocksFree());
  EXPECT_EQ(BackupFiles(), backups);
  EXPECT_TRUE(RunTempFiles().empty());
}

// A review text with a line that is the end-of-table marker would cut the history database's
// pdtable_135 short: its unload refuses it, and nothing in PDS changes.
TEST_F(CleanHistory, AMarkerLineInAPDSReviewStopsTheCleanUpBeforeAnyWrite) {
  PdsSql(
      "UPDATE pdtable_135 SET review_comment = 'see below' || char(13) || char(10) || '***RIS*** End of Table "
      "***RIS***' || char(13) || char(10) || 'end' WHERE rowid = (SELECT rowid FROM pdtable_135 ORDER BY rowid "
      "LIMIT 1 OFFSET 1);");
  before_["pdtable_135"] = test::ReadTable(demo_->schema, "pdtable_135");
  answers_ = {6};
  const size_t before = LogLines().size();

  CleanClashHistory();

  auto errors = ErrorBoxes();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("Table pdtable_135, column review_comment, row 2 (system_unique_no = "), std::string::npos)
      << errors[0];
  EXPECT_FALSE(Logged("History of all clashes cleaned successfully", before));
  EXPECT_TRUE(Unchanged());
  EXPECT_TRUE(LocksFree());
  EXPECT_TRUE(FindJournals(demo_->schema).empty());
}

// A history database that holds fewer rows than its table in the schema (a reader cut the import
// short) never replaces the table: the clean-up stops before it writes anything.
TEST_F(CleanHistory, AnImportCutShortStopsTheCleanUpBeforeAnyWrite) {
  SetStoreStepObserver([&](std::string_view step) {
    if (step != kCleanStepDeleteHistory) return;
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(RunTempFile(".mdb").c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "DELETE FROM pdtable_135 WHERE rowid > 1", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  });
  answers_ = {6};
  const size_t before = LogLines().size();

  CleanClashHistory();

  SetStoreStepObserver({});
  auto errors = ErrorBoxes();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("Reading pdtable_135 of project schema '" + demo_->schema + "' gave 1 of its " +
                           std::to_string(before_["pdtable_135"].size()) + " records"),
            std::string::npos)
      << errors[0];
  EXPECT_FALSE(Logged("History of all clashes cleaned successfully", before));
  EXPECT_TRUE(Unchanged());
  EXPECT_TRUE(LocksFree());
  EXPECT_TRUE(FindJournals(demo_->schema).empty());
  EXPECT_TRUE(RunTempFiles().empty());
}

// A load that fails (the loader stops halfway through pdtable_135, or cannot read the dump) is
// undone at once from the backup dump.
class FailedHistoryLoad : public CleanHistory, public ::testing::WithParamInterface<const char*> {};

TEST_P(FailedHistoryLoad, IsUndoneAtOnce) {
  const std::string how = GetParam();
  const sfs::path faults = site::Root() / "ris" / "faults";
  SetStoreStepObserver([&](std::string_view step) {
    if (step != kCleanStepLoad) return;
    if (how == "stop") {
      test::WriteFile(
          faults, "rislod stop pdtable_135 " + std::to_string(Newest("pdtable_135", "review_date").size() / 2) + "\n");
    } else {
      const sfs::path dump = RunTempFile(".tmp");
      std::string text = test::ReadFile(dump);
      test::WriteFile(dump, text.substr(0, text.size() / 2));
    }
  });
  answers_ = {6};
  const size_t before = LogLines().size();

  CleanClashHistory();

  sfs::remove(faults);
  auto errors = ErrorBoxes();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("\r\nPDS clash tables restored from backup file '"), std::string::npos) << errors[0];
  EXPECT_TRUE(Unchanged());
  EXPECT_TRUE(LocksFree());
  EXPECT_FALSE(Logged("History of all clashes cleaned successfully", before));
  EXPECT_TRUE(FindJournals(demo_->schema).empty());
  // The backup dump and the loader output stay in the backup folder.
  auto files = BackupFiles();
  ASSERT_EQ(files.size(), 2u) << ::testing::PrintToString(files);
  EXPECT_NE(files[0].find("_clashes_backup.dmp"), std::string::npos);
  EXPECT_NE(files[1].find("_clashes_load.log"), std::string::npos);
  EXPECT_TRUE(RunTempFiles().empty());
}

INSTANTIATE_TEST_SUITE_P(Load, FailedHistoryLoad, ::testing::Values("stop", "truncate"));

// When the backup cannot be put back either, the journal stays and the next command puts nothing
// in PDS before the tables are back.
TEST_F(CleanHistory, FailedRestoreKeepsTheJournalAndBlocksTheNextWrite) {
  const sfs::path faults = site::Root() / "ris" / "faults";
  sfs::path backup;
  SetStoreStepObserver([&](std::string_view step) {
    if (step != kCleanStepLoad) return;
    test::WriteFile(faults, "rislod stop pdtable_135 3\n");
    for (const auto& name : BackupFiles())
      if (name.find("_clashes_backup.dmp") != std::string::npos) backup = BackupFolder() / name;
    sfs::rename(backup, backup.string() + ".away");
  });
  answers_ = {6};
  CleanClashHistory();
  SetStoreStepObserver({});
  sfs::remove(faults);
  auto errors = ErrorBoxes();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("\r\nRestoring PDS clash tables from backup file '"), std::string::npos) << errors[0];
  ASSERT_EQ(FindJournals(demo_->schema).size(), 1u);
  EXPECT_TRUE(LocksFree());

  // DeleteAllClashes refuses while the tables wait for their backup.
  const auto damaged = test::ReadTable(demo_->schema, "pdtable_135");
  boxes_.clear();
  answers_ = {6};
  DeleteAllClashes();
  errors = ErrorBoxes();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("It could not be put right"), std::string::npos) << errors[0];
  EXPECT_EQ(test::ReadTable(demo_->schema, "pdtable_135"), damaged);
  EXPECT_EQ(test::ReadTable(demo_->schema, "pdtable_132"), before_["pdtable_132"]);

  // With the backup back in its place the next run restores the tables first.
  sfs::rename(backup.string() + ".away", backup);
  boxes_.clear();
  std::optional<bool> restoredFirst;
  SetStoreStepObserver([&](std::string_view step) {
    if (step == kDeleteStepCheckLocks) restoredFirst = Unchanged();
  });
  answers_ = {6};
  DeleteAllClashes();
  EXPECT_EQ(restoredFirst, true);
  EXPECT_TRUE(FindJournals(demo_->schema).empty());
  EXPECT_TRUE(test::ReadTable(demo_->schema, "pdtable_135").empty());
}

// Runs CleanClashHistory in a child process that ends at `step` (with `atStep` run first) and
// waits for it; false when the step was not reached.
bool RunChildUntil(const std::string& step, const std::function<void()>& atStep) {
  std::fflush(nullptr);
  return test::RunInChildren(1, [&](int) {
           // The child works in RIS working files of its own; the parent's stay the parent's.
           (void)gCRIS.release();
           SetStoreStepObserver([&](std::string_view s) {
             if (s != step) return;
             if (atStep) atStep();
             ::_exit(0);
           });
           CleanClashHistory();
           return false;
         }) == 0;
}

// A run killed while its loader had stopped halfway through pdtable_135 is put right by the next
// run of either command or of the project load, before that run looks at the markers.
class KilledDuringLoad : public CleanHistory, public ::testing::WithParamInterface<const char*> {};

TEST_P(KilledDuringLoad, IsRestoredByTheNextRun) {
  const std::string next = GetParam();
  const std::set<int64_t> keep133 = Newest("pdtable_133", "unique_sequence_no");
  const sfs::path faults = site::Root() / "ris" / "faults";
  answers_ = {6};
  ASSERT_TRUE(RunChildUntil(kCleanStepLoad, [&] {
    test::WriteFile(faults, "rislod stop pdtable_135 " + std::to_string(keep133.size() / 2) + "\n");
    try {
      GetCRIS().RISLoad(test::Win(RunTempFile(".tmp")), std::nullopt, 0, "", "", 25);
    } catch (...) {}
  }));
  sfs::remove(faults);
  ASSERT_EQ(Keys(test::ReadTable(demo_->schema, "pdtable_133")), keep133);
  // The loader replaced pdtable_133 and stopped in pdtable_135 before its first commit.
  ASSERT_NE(Keys(test::ReadTable(demo_->schema, "pdtable_135")), Newest("pdtable_135", "review_date"));
  ASSERT_EQ(FindJournals(demo_->schema).size(), 1u);

  std::optional<bool> restoredFirst;
  const std::string checkStep = next == "clean"    ? kCleanStepCheckLocks
                                : next == "delete" ? kDeleteStepCheckLocks
                                                   : kLoadStepCheckLocks;
  SetStoreStepObserver([&](std::string_view step) {
    if (step == checkStep) restoredFirst = Unchanged();
  });
  boxes_.clear();
  answers_ = {6};
  if (next == "clean") CleanClashHistory();
  else if (next == "delete") DeleteAllClashes();
  else LoadClashes();
  SetStoreStepObserver({});

  EXPECT_EQ(restoredFirst, true);
  bool recoveryBox = false;
  for (const auto& b : ErrorBoxes())
    recoveryBox |= b.rfind("Interrupted write-back (CleanClashHistory) to schema '" + demo_->schema + "'", 0) == 0 &&
                   b.find("The clash tables were restored from backup file '") != std::string::npos;
  EXPECT_TRUE(recoveryBox) << ::testing::PrintToString(ErrorBoxes());
  EXPECT_TRUE(FindJournals(demo_->schema).empty());
  EXPECT_TRUE(LocksFree());
  if (next == "clean") EXPECT_EQ(Keys(test::ReadTable(demo_->schema, "pdtable_133")), keep133);
  if (next == "delete") EXPECT_TRUE(test::ReadTable(demo_->schema, "pdtable_135").empty());
  if (next == "load") EXPECT_TRUE(Unchanged());
}

INSTANTIATE_TEST_SUITE_P(Next, KilledDuringLoad, ::testing::Values("clean", "delete", "load"));

// A run killed at a step boundary: the next run finds PDS either as before or fully cleaned, and
// no own lock and no journal stays.
class KilledClean : public CleanHistory, public ::testing::WithParamInterface<const char*> {};

TEST_P(KilledClean, IsPutRightByTheNextRun) {
  const std::string step = GetParam();
  const std::set<int64_t> keep133 = Newest("pdtable_133", "unique_sequence_no");
  const std::set<int64_t> keep135 = Newest("pdtable_135", "review_date");
  answers_ = {6};
  ASSERT_TRUE(RunChildUntil(step, {})) << "the step was not reached";

  boxes_.clear();
  const int found = RecoverInterruptedWriteBacks(demo_->projectNo);
  EXPECT_TRUE(LocksFree());
  EXPECT_TRUE(FindJournals(demo_->schema).empty());
  const bool cleaned = Keys(test::ReadTable(demo_->schema, "pdtable_133")) == keep133 &&
                       Keys(test::ReadTable(demo_->schema, "pdtable_135")) == keep135;
  EXPECT_TRUE(Unchanged() || cleaned);
  const bool journalled = step != kCleanStepRecover && step != kCleanStepCheckLocks;
  EXPECT_EQ(found, journalled ? 1 : 0);
  EXPECT_EQ(boxes_.size(), journalled ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Steps, KilledClean,
                         ::testing::Values(kCleanStepRecover, kCleanStepCheckLocks, kCleanStepTakeLocks,
                                           kCleanStepHistoryDatabase, kCleanStepDeleteHistory, kCleanStepBackupDump,
                                           kCleanStepLoadDump, kCleanStepLoad, kCleanStepValidate, kCleanStepClean,
                                           kCleanStepEnd),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                           std::string n = i.param;
                           return n.substr(n.find(':') + 1);
                         });

}  // namespace
}  // namespace qm
