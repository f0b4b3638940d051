// The write-back of review results into the clash tables of a demo project, with a working
// database built by the test.
#include "clashstore/SaveToPDS.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>

#include "clashstore/ProjectLoad.h"
#include "clashstore/StoreSteps.h"
#include "clashstore/WriteBackFiles.h"
#include "clashstore/WriteBackRecovery.h"
#include "clashstore/OpenProject.h"
#include "core/AppState.h"
#include "core/IdentityModule.h"
#include "core/FileOperations.h"
#include "core/Options.h"
#include "database/DB_BASE.h"
#include "database/GlobalCRIS.h"
#include "pds/ModelSeedUnits.h"
#include "pds/PDSProjectModule.h"
#include "platform/fs/Site.h"
#include "platform/identity/Identity.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Text.h"
#include "tests/clashstore/SeedFileUnits.h"
#include "tests/clashstore/StoreTestSupport.h"
#include "tests/clashstore/WriteBackFixture.h"
#include "tests/support/DemoProject.h"

namespace qm {
namespace {

namespace sfs = std::filesystem;

std::multimap<int64_t, std::string> Rows(const std::string& schema, const std::string& table,
                                         const std::string& idColumn) {
  return test::SchemaRows(schema, table, idColumn);
}

// Sorted rows per id, to compare tables whose row order may change.
std::map<int64_t, std::vector<std::string>> ById(const std::multimap<int64_t, std::string>& rows) {
  std::map<int64_t, std::vector<std::string>> m;
  for (const auto& [id, r] : rows) m[id].push_back(r);
  for (auto& [id, v] : m) std::sort(v.begin(), v.end());
  return m;
}

class SaveToPDS : public test::WriteBackFixture {
 protected:
  void TearDown() override {
    SetDGNSettingsReader({});
    FreeClashes();
    WriteBackFixture::TearDown();
  }

  // A demo project of its own and a working database whose base_clash_table reviews `reviews`.
  void Prepare(const std::string& project, const std::map<int64_t, std::string>& reviews) {
    OpenDemoProject(project);
    // Texts the import into the merge's database does not give back as they stand: trailing blanks, and
    // the empty text beside NULL (the demo has both of those).
    GetCRIS().DBWrite(demo_->schema,
                      "UPDATE pdtable_135 SET review_comment = 'padded   ' WHERE system_unique_no IN "
                      "(SELECT MIN(system_unique_no) FROM pdtable_135);");
    for (const auto& [id, comment] : reviews)
      test::Exec(WorkingMDBConn(), "INSERT INTO base_clash_table VALUES (" + std::to_string(id) +
                                       ", 'Approved', 'Approve Real Clash', " + comment + ", Now(), NULL)");
    before132_ = ById(Rows(demo_->schema, "pdtable_132", "unique_clash_id"));
    before135_ = ById(Rows(demo_->schema, "pdtable_135", "unique_clash_id"));
  }
  WorkingDBSaveSteps Steps() {
    return {[this] { ++saveClashTableCalls_; },
            [this](const std::string& file) { ASSERT_TRUE(CopyFileA(GetWorkingMDBPath(), file)); }};
  }
  std::vector<std::string> BackupFiles() {
    std::vector<std::string> names;
    for (const auto& e : sfs::directory_iterator(root_ / "state" / "quellmark" / "QuellmarkBackup"))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  bool Unchanged() {
    return ById(Rows(demo_->schema, "pdtable_132", "unique_clash_id")) == before132_ &&
           ById(Rows(demo_->schema, "pdtable_135", "unique_clash_id")) == before135_;
  }
  size_t RowsOf135() { return Rows(demo_->schema, "pdtable_135", "unique_clash_id").size(); }
  std::vector<int64_t> FirstClashIds(size_t n) {
    std::vector<int64_t> ids;
    for (const auto& [id, r] : before132_)
      if (ids.size() < n) ids.push_back(id);
    return ids;
  }

  // Approves the first clash with the comment, writes back and tells whether PDS holds the comment
  // as it stands and the locks are free.
  bool WritesComment(const std::string& comment) {
    const int64_t clash = FirstClashIds(1).at(0);
    test::Exec(WorkingMDBConn(), "INSERT INTO base_clash_table VALUES (" + std::to_string(clash) +
                                     ", 'Approved', 'Approve Real Clash', " + SQLString(comment) + ", Now(), NULL)");
    WriteReviews2PDS(Steps());
    bool found = false;
    for (const auto& [id, r] : Rows(demo_->schema, "pdtable_135", "unique_clash_id"))
      found |= id == clash && r.find("|3:" + comment + "|") != std::string::npos;
    return found && LocksFree();
  }

  int saveClashTableCalls_ = 0;
  std::map<int64_t, std::vector<std::string>> before132_, before135_;
};

// Quotes, a comma, a line break, Windows-1252 letters, 100 characters.
const std::string kHostile = [] {
  std::string s = "It's \"odd\", isn't it?\r\nSecond line: caf\xC3\xA9 \xE2\x82\xAC \xC3\x9F";
  while (s.size() < 100 + 4) s += "x";  // 100 letters: the multi-byte ones count once
  return s;
}();

std::string Literal(const std::string& s) { return SQLString(s); }

// A review text whose middle line is the end-of-table marker, as an SQL expression.
constexpr const char* kMarkerLineText =
    "'see below' || char(13) || char(10) || '***RIS*** End of Table ***RIS***' || char(13) || char(10) || 'end'";

TEST_F(SaveToPDS, FullCycleWritesTheReviewsAndLeavesBackupsAndNoLocks) {
  Prepare("WP1", {});
  auto ids = FirstClashIds(4);
  ASSERT_EQ(ids.size(), 4u);
  test::Exec(WorkingMDBConn(), "INSERT INTO base_clash_table VALUES (" + std::to_string(ids[0]) +
                                   ", 'Approved', 'Approve Real Clash', " + Literal(kHostile) + ", Now(), NULL)");
  test::Exec(WorkingMDBConn(), "INSERT INTO base_clash_table VALUES (" + std::to_string(ids[1]) +
                                   ", 'Approved', 'Approve False Clash', '', Now(), NULL)");
  test::Exec(WorkingMDBConn(), "INSERT INTO base_clash_table VALUES (" + std::to_string(ids[2]) +
                                   ", 'Not approved', 'Unapprove', NULL, Now(), NULL)");
  size_t before = LogLines().size();

  WriteReviews2PDS(Steps());

  auto lines = LinesSince(before);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "Changes written successfully");
  EXPECT_EQ(saveClashTableCalls_, 1);
  EXPECT_TRUE(LocksFree());
  auto files = BackupFiles();
  ASSERT_EQ(files.size(), 3u) << ::testing::PrintToString(files);
  EXPECT_NE(files[0].find("_WP1_clashes_backup.dmp"), std::string::npos);
  EXPECT_NE(files[1].find("_WP1_clashes_backup.mdb"), std::string::npos);
  EXPECT_NE(files[2].find("_WP1_clashes_load.dmp"), std::string::npos);
  EXPECT_NE(test::ReadFile(root_ / "run.log").find("row(s) loaded"), std::string::npos);

  // Rows of clashes that were not reviewed come back unchanged; the reviewed ones were written.
  auto after132 = ById(Rows(demo_->schema, "pdtable_132", "unique_clash_id"));
  auto after135 = ById(Rows(demo_->schema, "pdtable_135", "unique_clash_id"));
  ASSERT_EQ(after132.size(), before132_.size());
  std::set<int64_t> reviewed(ids.begin(), ids.begin() + 3);
  for (const auto& [id, rows] : before132_) {
    if (reviewed.count(id)) continue;
    EXPECT_EQ(after132[id], rows) << id;
    EXPECT_EQ(after135[id], before135_[id]) << id;
  }
  // Those rows hold texts the merge's own import does not give back as they stand.
  std::string kept;
  for (const auto& [id, rows] : before135_)
    for (const auto& r : rows) kept += r;
  for (const char* text : {"|3:padded   |", "|3:|", "|5:|", "|3:First line\r\nsecond line|"})
    EXPECT_NE(kept.find(text), std::string::npos) << text;
  bool changed = false;
  for (int64_t id : reviewed) changed |= after135[id] != before135_[id];
  EXPECT_TRUE(changed);
  // The newest review row of each reviewed clash carries its local comment as it stands.
  auto newest = [&](int64_t id) {  // its review_comment, the seventh column
    std::string row;
    int64_t highest = -1;
    for (const auto& r : after135[id])
      if (int64_t no = std::stoll(r.substr(2)); no > highest) highest = no, row = r;
    for (int skip = 0; skip < 6 && !row.empty(); ++skip) row.erase(0, row.find('|') + 1);
    return row.substr(0, row.find('|'));
  };
  EXPECT_EQ(newest(ids[0]), "3:" + kHostile);
  EXPECT_EQ(newest(ids[1]), "3:");
  EXPECT_EQ(newest(ids[2]), "5:");
}

// A local comment with a line break goes to PDS as it stands.
TEST_F(SaveToPDS, CommentWithLineBreakIsWritten) {
  Prepare("WP4", {});
  EXPECT_TRUE(WritesComment("one\r\ntwo"));
}

// A quote in the temporary folder's name (TEMP) reaches no statement unquoted.
TEST_F(SaveToPDS, ATemporaryFolderWithAQuoteInItsName) {
  Prepare("WP5", {});
  gTempDir = test::Win(test::MakeScratchDir("it's")) + "\\";
  EXPECT_TRUE(WritesComment("quoted temp"));
}

TEST_F(SaveToPDS, NoChangesDeletesTheBackupAndLoadsNothing) {
  Prepare("WP2", {});
  try {
    WriteReviews2PDS(Steps());
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.Description(),
              "No changes found between Quellmark database and project schema '" + demo_->schema + "'");
    EXPECT_EQ(e.Source().rfind("SaveClashes2PDS", 0), 0u);
  }
  EXPECT_TRUE(BackupFiles().empty());
  EXPECT_TRUE(Unchanged());
  EXPECT_TRUE(LocksFree());
}

TEST_F(SaveToPDS, RefusalsBeforeAnyLock) {
  Prepare("WP3", {});
  SetProjectSchemaExists(false);
  EXPECT_THROW(WriteReviews2PDS(Steps()), Error);
  SetProjectSchemaExists(true);
  SetReadOnlyMode(true);
  try {
    WriteReviews2PDS(Steps());
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(e.Description(), "Changes cannot be written back to PDS in read only mode");
  }
  SetReadOnlyMode(false);
  EXPECT_EQ(saveClashTableCalls_, 0);
  EXPECT_TRUE(LocksFree());
}

// A review text with a line that is the end-of-table marker (another PDS tool or a hand edit can
// leave one) would cut the import of pdtable_135 short: the backup unload refuses it, names where
// it stands, and nothing in PDS changes.
TEST_F(SaveToPDS, AMarkerLineInAPDSReviewStopsTheWriteBackBeforeAnyWrite) {
  Prepare("WM1", {});
  GetCRIS().DBWrite(demo_->schema,
                    std::string("UPDATE pdtable_135 SET review_comment = ") + kMarkerLineText +
                        " WHERE rowid = (SELECT rowid FROM pdtable_135 ORDER BY rowid LIMIT 1 OFFSET 1);");
  before135_ = ById(Rows(demo_->schema, "pdtable_135", "unique_clash_id"));
  const size_t reviewRows = RowsOf135();
  auto ids = FirstClashIds(1);
  test::Exec(WorkingMDBConn(), "INSERT INTO base_clash_table VALUES (" + std::to_string(ids[0]) +
                                   ", 'Approved', 'Approve Real Clash', 'checked', Now(), NULL)");
  try {
    WriteReviews2PDS(Steps());
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_NE(e.Description().find("Table pdtable_135, column review_comment, row 2 (system_unique_no = "),
              std::string::npos)
        << e.Description();
  }
  EXPECT_EQ(RowsOf135(), reviewRows);
  EXPECT_TRUE(Unchanged());
  EXPECT_TRUE(LocksFree());
  EXPECT_TRUE(FindJournals(demo_->schema).empty());
}

// An import that holds fewer rows than its table in the schema (a reader cut it short) never
// passes for the table: the write-back stops before it writes anything.
TEST_F(SaveToPDS, AnImportCutShortStopsTheWriteBackBeforeAnyWrite) {
  Prepare("WM2", {});
  auto ids = FirstClashIds(1);
  test::Exec(WorkingMDBConn(), "INSERT INTO base_clash_table VALUES (" + std::to_string(ids[0]) +
                                   ", 'Approved', 'Approve Real Clash', 'checked', Now(), NULL)");
  SetStoreStepObserver([&](std::string_view s) {
    if (s != kSaveStepImport) return;
    // The backup dump's pdtable_135 ends before its first row.
    for (const auto& f : BackupFiles())
      if (f.find("_clashes_backup.dmp") != std::string::npos) {
        sfs::path p = root_ / "state" / "quellmark" / "QuellmarkBackup" / f;
        std::string text = test::ReadFile(p);
        size_t at = text.find("create table pdtable_135");
        for (int line = 0; line < 3; ++line) at = text.find("\r\n", at) + 2;  // heading, insert, columns
        text.insert(at, "***RIS*** End of Table ***RIS***\r\n");
        test::WriteFile(p, text);
      }
  });
  try {
    WriteReviews2PDS(Steps());
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.Description(),
              "Reading %0% of project schema '%1%' gave %2% of its %3% records; nothing was written to "
              "PDS|||pdtable_135|||" +
                  demo_->schema + "|||0|||" + std::to_string(RowsOf135()));
  }
  SetStoreStepObserver({});
  EXPECT_TRUE(Unchanged());
  EXPECT_TRUE(LocksFree());
  EXPECT_TRUE(FindJournals(demo_->schema).empty());
}

// A load that ends with fewer rows than merged, and a load dump the loader cannot read: the tables
// are put back at once and the error says so.
class FailedLoad : public SaveToPDS, public ::testing::WithParamInterface<const char*> {};

TEST_P(FailedLoad, IsUndoneAtOnce) {
  Prepare(std::string("WF") + (GetParam() == std::string(kSaveStepValidate) ? "1" : "2"), {});
  auto ids = FirstClashIds(1);
  test::Exec(WorkingMDBConn(), "INSERT INTO base_clash_table VALUES (" + std::to_string(ids[0]) +
                                   ", 'Approved', 'Approve Real Clash', 'checked', Now(), NULL)");
  const std::string schema = demo_->schema;
  const std::string step = GetParam();
  SetStoreStepObserver([&](std::string_view s) {
    if (s != step) return;
    if (step == kSaveStepValidate) {
      GetCRIS().DBWrite(schema, "DELETE FROM pdtable_135 WHERE unique_clash_id = " + std::to_string(ids[0]) + ";");
    } else {
      for (const auto& f : BackupFiles())
        if (f.find("_clashes_load.dmp") != std::string::npos) {
          sfs::path p = root_ / "state" / "quellmark" / "QuellmarkBackup" / f;
          std::string text = test::ReadFile(p);
          test::WriteFile(p, text.substr(0, text.size() / 2));
        }
    }
  });
  try {
    WriteReviews2PDS(Steps());
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_NE(e.Description().find("PDS clash tables restored from backup file '"), std::string::npos)
        << e.Description();
    EXPECT_NE(e.Description().find("_clashes_backup.mdb"), std::string::npos);
    if (step == kSaveStepValidate)
      EXPECT_EQ(
          e.Description().rfind("Critical error! Writing changes back into PDS failed: incorrect records count in "
                                "pdtable_135 (project schema ",
                                0),
          0u);
  }
  SetStoreStepObserver({});
  EXPECT_TRUE(Unchanged());
  EXPECT_TRUE(LocksFree());
  EXPECT_TRUE(FindJournals(schema).empty());
}

// The loader ends abruptly halfway through pdtable_135 (fault file of the RIS stand-in tools).
TEST_F(SaveToPDS, LoaderEndingHalfwayIsUndone) {
  Prepare("WF3", {});
  auto ids = FirstClashIds(1);
  test::Exec(WorkingMDBConn(), "INSERT INTO base_clash_table VALUES (" + std::to_string(ids[0]) +
                                   ", 'Approved', 'Approve Real Clash', 'checked', Now(), NULL)");
  const sfs::path faults = site::Root() / "ris" / "faults";
  test::WriteFile(faults, "rislod stop pdtable_135 " + std::to_string(before135_.size() / 2) + "\n");
  try {
    WriteReviews2PDS(Steps());
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_NE(e.Description().find("PDS clash tables restored from backup file '"), std::string::npos)
        << e.Description();
  }
  sfs::remove(faults);
  EXPECT_TRUE(Unchanged());
  EXPECT_TRUE(LocksFree());
  EXPECT_TRUE(FindJournals(demo_->schema).empty());
}

// Another user takes a marker while the write-back runs: before the own locks are taken the take
// refuses, once they are held the check just before the load refuses. PDS keeps its rows and the
// other user keeps the lock.
struct Intrusion {
  const char* name;
  const char* step;
  bool project;  // else the area markers
};

void PrintTo(const Intrusion& i, std::ostream* os) { *os << i.name; }

class WriteBackMarkerLockTaken : public SaveToPDS, public ::testing::WithParamInterface<Intrusion> {};

TEST_P(WriteBackMarkerLockTaken, StopsBeforeTheLoad) {
  const Intrusion& in = GetParam();
  Prepare(std::string("WL") + in.name, {});
  auto ids = FirstClashIds(1);
  test::Exec(WorkingMDBConn(), "INSERT INTO base_clash_table VALUES (" + std::to_string(ids[0]) +
                                   ", 'Approved', 'Approve Real Clash', 'first user', Now(), NULL)");
  const std::string project = demo_->projectNo;
  SetStoreStepObserver([&](std::string_view s) {
    if (s != in.step) return;
    if (in.project) ProjectLockA(project, "QM_other");
    else IntAreaLock(project, "QM_other");
  });
  try {
    WriteReviews2PDS(Steps());
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_NE(test::Shown(e).find("locked by 'QM_other' since "), std::string::npos) << test::Shown(e);
  }
  SetStoreStepObserver({});
  EXPECT_TRUE(Unchanged());
  std::string owner, date;
  EXPECT_EQ(IsProjectLocked(project, owner, date) ? owner : "", in.project ? "QM_other" : "");
  EXPECT_EQ(IsIntAreaLocked(project, owner, date) ? owner : "", in.project ? "" : "QM_other");
  EXPECT_TRUE(FindJournals(demo_->schema).empty());
}

INSTANTIATE_TEST_SUITE_P(Users, WriteBackMarkerLockTaken,
                         ::testing::Values(Intrusion{"ProjectBeforeTake", kSaveStepTakeLocks, true},
                                           Intrusion{"AreasBeforeTake", kSaveStepTakeLocks, false},
                                           Intrusion{"ProjectBeforeLoad", kSaveStepLoadDump, true},
                                           Intrusion{"AreasBeforeLoad", kSaveStepLoadDump, false}),
                         [](const ::testing::TestParamInfo<Intrusion>& i) { return std::string(i.param.name); });

// A local review older than the clash's PDS review is left out by the merge: the run says so in its
// last status line and a box, with the clash ids, instead of plain success.
TEST_F(SaveToPDS, WriteBackUnwrittenReviewsAreReported) {
  Prepare("WU1", {});
  auto ids = FirstClashIds(2);
  test::Exec(WorkingMDBConn(), "INSERT INTO base_clash_table VALUES (" + std::to_string(ids[0]) +
                                   ", 'Approved', 'Approve Real Clash', 'fresh review', Now(), NULL)");
  test::Exec(WorkingMDBConn(), "INSERT INTO base_clash_table VALUES (" + std::to_string(ids[1]) +
                                   ", 'Approved', 'Approve False Clash', 'old review', #2001-02-03#, NULL)");
  size_t before = LogLines().size();

  WriteReviews2PDS(Steps());

  const std::string expected =
      "Changes written, but 1 local review was not written (clash_id " + std::to_string(ids[1]) + "): ";
  auto lines = LinesSince(before);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().rfind(expected, 0), 0u) << lines.back();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Changes written successfully"), 0);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].style & 0xff, 48);
  EXPECT_EQ(boxes_[0].prompt.rfind(expected, 0), 0u) << boxes_[0].prompt;
  EXPECT_NE(boxes_[0].prompt.find("newer review"), std::string::npos) << boxes_[0].prompt;
  EXPECT_TRUE(LocksFree());
  EXPECT_EQ(ById(Rows(demo_->schema, "pdtable_135", "unique_clash_id"))[ids[1]], before135_[ids[1]]);
}

// Faults of the RIS tools during a write-back, by the test's fault file.
struct ToolFault {
  const char* name;
  const char* faults;   // the fault file
  const char* message;  // a part of the error's text
  bool written;         // PDS holds the merged tables afterwards
  bool restoreFails;    // the journal stays for the next run
};

void PrintTo(const ToolFault& f, std::ostream* os) { *os << f.name; }

class ToolFaults : public SaveToPDS, public ::testing::WithParamInterface<ToolFault> {};

TEST_P(ToolFaults, LeavePDSBeforeOrWritten) {
  const ToolFault& f = GetParam();
  Prepare(std::string("WT") + f.name, {});
  auto ids = FirstClashIds(2);
  for (int64_t id : ids)
    test::Exec(WorkingMDBConn(), "INSERT INTO base_clash_table VALUES (" + std::to_string(id) +
                                     ", 'Approved', 'Approve Real Clash', 'fault run', Now(), NULL)");
  const sfs::path faults = site::Root() / "ris" / "faults";
  test::WriteFile(faults, f.faults);
  try {
    WriteReviews2PDS(Steps());
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_NE(e.Description().find(f.message), std::string::npos) << e.Description();
    if (!f.written && std::string(f.name) != "Lock")
      EXPECT_NE(e.Description().find(f.restoreFails ? "Restoring PDS clash tables from backup file '"
                                                    : "PDS clash tables restored from backup file '"),
                std::string::npos)
          << e.Description();
  }
  EXPECT_TRUE(LocksFree());
  EXPECT_FALSE(sfs::exists(faults));
  EXPECT_EQ(FindJournals(demo_->schema).size(), f.restoreFails ? 1u : 0u);
  if (f.restoreFails) {
    boxes_.clear();
    EXPECT_EQ(RecoverInterruptedWriteBacks(demo_->projectNo), 1);
    EXPECT_EQ(boxes_.size(), 1u);
    EXPECT_TRUE(FindJournals(demo_->schema).empty());
    EXPECT_TRUE(LocksFree());
  }
  EXPECT_EQ(Unchanged(), !f.written);
}

INSTANTIATE_TEST_SUITE_P(Tools, ToolFaults,
                         ::testing::Values(ToolFault{"Reject", "rislod reject pdtable_135 3\n",
                                                     "incorrect records count in pdtable_135", false, false},
                                           ToolFault{"LoaderFails", "rislod fail\n", "RIS Error", false, false},
                                           ToolFault{"LoaderBox", "rislod box\n", "RIS Error", false, false},
                                           ToolFault{"RestoreFails", "rislod stop pdtable_135 2\nrislod fail\n",
                                                     "Restoring PDS clash tables", false, true},
                                           ToolFault{"Clean", "risclnsr fail\n", "RIS Error", true, false},
                                           ToolFault{"Lock", "risbatch fail-statement 1\n",
                                                     "failed as the test's fault file asks", false, false}),
                         [](const ::testing::TestParamInfo<ToolFault>& i) { return std::string(i.param.name); });

INSTANTIATE_TEST_SUITE_P(Load, FailedLoad, ::testing::Values(kSaveStepValidate, kSaveStepLoad));

// A write-back killed at a step boundary in a child process: the next opening of the project finds
// the journal and leaves PDS either as before or fully written, with no own lock left.
class KilledWriteBack : public SaveToPDS, public ::testing::WithParamInterface<const char*> {};

TEST_P(KilledWriteBack, IsPutRightByTheNextRun) {
  const std::string step = GetParam();
  Prepare("WK" + std::to_string(std::hash<std::string>{}(step) % 100000), {});
  auto ids = FirstClashIds(1);
  test::Exec(WorkingMDBConn(), "INSERT INTO base_clash_table VALUES (" + std::to_string(ids[0]) +
                                   ", 'Approved', 'Approve Real Clash', 'killed run', Now(), NULL)");
  // The loader ends halfway through pdtable_135 and the program dies before it puts the backup back.
  const bool halfway = step == kRestoreStep;
  if (halfway)
    test::WriteFile(site::Root() / "ris" / "faults",
                    "rislod stop pdtable_135 " + std::to_string(before135_.size() / 2) + "\n");
  std::fflush(nullptr);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child works in RIS working files of its own; the parent's stay the parent's.
    (void)gCRIS.release();
    SetStoreStepObserver([&](std::string_view s) {
      if (s == step) ::_exit(0);
    });
    try {
      WriteReviews2PDS(Steps());
    } catch (...) {
      ::_exit(2);
    }
    ::_exit(3);
  }
  int status = 0;
  for (int waited = 0; ::waitpid(child, &status, WNOHANG) == 0; ++waited) {
    if (waited > 1200) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      FAIL() << "the write-back did not end";
    }
    ::usleep(100000);
  }
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0) << "the step was not reached";

  // The next run opens the project.
  CloseMDBConnection(WorkingMDBConn(), false);
  gCRIS.reset();
  SetProgramFolder(demo_->programFolder);
  SetUserIniFile(test::Win(root_ / "user.ini"));
  SetDGNSettingsReader(test::ReadUnitsOfSeedFile);
  boxes_.clear();
  InitClashes(demo_->controlFile, demo_->projectNo);
  const int found = static_cast<int>(boxes_.size());
  EXPECT_TRUE(LocksFree());
  EXPECT_TRUE(FindJournals(demo_->schema).empty());
  auto after135 = ById(Rows(demo_->schema, "pdtable_135", "unique_clash_id"));
  const bool before = Unchanged();
  // Fully written: every other clash as it was (the merge rules decide whether the reviewed clash
  // got its review).
  bool written = true;
  for (const auto& [id, rows] : before135_)
    if (id != ids[0]) written &= after135[id] == rows;
  EXPECT_TRUE(before || written);
  if (step != std::string(kSaveStepRecover) && step != std::string(kSaveStepCheckLocks)) {
    // From the journal on, the next run finds the write-back and says what it did.
    ASSERT_EQ(found, 1);
    EXPECT_EQ(boxes_[0].style & 0xff, 48);
    EXPECT_EQ(boxes_[0].prompt.rfind("Interrupted write-back to schema '" + demo_->schema + "'", 0), 0u);
    const std::string did =
        step == kSaveStepClean || step == kSaveStepCleanUp              ? "The changes had been written completely"
        : step == kSaveStepLoad || step == kSaveStepValidate || halfway ? "The clash tables were restored"
                                                                        : "Nothing had been written";
    EXPECT_NE(boxes_[0].prompt.find(did), std::string::npos) << boxes_[0].prompt;
  }
  if (halfway) EXPECT_TRUE(before);
}

INSTANTIATE_TEST_SUITE_P(Steps, KilledWriteBack,
                         ::testing::Values(kSaveStepRecover, kSaveStepCheckLocks, kSaveStepTakeLocks,
                                           kSaveStepTempDatabase, kSaveStepBackupDump, kSaveStepImport, kSaveStepMerge,
                                           kSaveStepBackupDatabase, kSaveStepLoadDump, kSaveStepLoad, kSaveStepValidate,
                                           kSaveStepClean, kSaveStepCleanUp, kRestoreStep),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                           std::string n = i.param;
                           return n == kRestoreStep ? std::string("LoaderEndingHalfway") : n.substr(n.find(':') + 1);
                         });

// Write-backs at the same time, each in a child process standing for a program window: a run
// pauses at a named step, then the other window or user acts.

// How long a child may take to reach its step or to end.
constexpr int kChildWaitMs = 120000;

// A child process that runs `work` and talks to the test over two pipes: it reports "P" when it
// pauses at one of its steps and waits there for a byte; at its end it reports "S" (no error) or
// "E" and the error's text.
class Window {
 public:
  Window(std::set<std::string> pauseAt, const std::function<void()>& work) {
    int down[2], up[2];
    if (::pipe(down) != 0 || ::pipe(up) != 0) return;
    std::fflush(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(down[1]);
      ::close(up[0]);
      const int in = down[0], out = up[1];
      // The child works in RIS working files of its own; the parent's stay the parent's.
      (void)gCRIS.release();
      SetStoreStepObserver([&](std::string_view step) {
        if (!pauseAt.count(std::string(step))) return;
        char c = 0;
        if (::write(out, "P", 1) != 1 || ::read(in, &c, 1) != 1) ::_exit(4);
      });
      std::string report = "S";
      try {
        work();
      } catch (const Error& e) {
        report = "E" + test::Shown(e);
      }
      const bool sent = ::write(out, report.data(), report.size()) == static_cast<ssize_t>(report.size());
      ::_exit(sent ? 0 : 5);
    }
    ::close(down[0]);
    ::close(up[1]);
    toChild_ = down[1];
    fromChild_ = up[0];
  }
  ~Window() {
    if (pid_ > 0 && !ended_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (toChild_ >= 0) ::close(toChild_);
    if (fromChild_ >= 0) ::close(fromChild_);
  }
  // Waits until the child pauses at its step; what it reported instead is Seen().
  bool Paused() { return (seen_ = Next()) == "P"; }
  const std::string& Seen() const { return seen_; }
  void Resume() { EXPECT_EQ(::write(toChild_, "g", 1), 1); }
  // Waits for the end of the run: "S" for success, else "E" and the error's text.
  std::string Result() {
    std::string all;
    for (std::string part = Next(); !part.empty(); part = Next()) all += part;
    int status = 0;
    ::waitpid(pid_, &status, 0);
    ended_ = true;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << all;
    return all;
  }

 private:
  std::string Next() {
    pollfd p{fromChild_, POLLIN, 0};
    if (::poll(&p, 1, kChildWaitMs) <= 0) return "";
    char buf[4096];
    const ssize_t n = ::read(fromChild_, buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
  }

  pid_t pid_ = -1;
  int toChild_ = -1, fromChild_ = -1;
  std::string seen_;
  bool ended_ = false;
};

// Another user on another computer, with a backup folder of his own.
class OtherUser : public identity::Source {
 public:
  std::optional<identity::Workstation> QueryWorkstation() override {
    return identity::Workstation{u"WORKGROUP", u"WS02", u"bsmith"};
  }
  std::string UserName() override { return "bsmith"; }
  std::string ComputerName() override { return "WS02"; }
};

class WriteBackConcurrency : public SaveToPDS {
 protected:
  // A working database of its own with one review of `clash`.
  std::string WorkingCopy(const std::string& name, int64_t clash, const std::string& comment) {
    const std::string path = test::Win(root_ / name);
    EXPECT_TRUE(CopyFileA(test::Win(root_ / "work.mdb"), path));
    ConnectionPtr c = Connect2MDB(path, "");
    test::Exec(c, "INSERT INTO base_clash_table VALUES (" + std::to_string(clash) +
                      ", 'Approved', 'Approve Real Clash', " + Literal(comment) + ", Now(), NULL)");
    CloseMDBConnection(c, false);
    return path;
  }
  // The write-back of one window on its working database, with a temporary folder of its own.
  std::function<void()> WriteBack(const std::string& working) {
    const sfs::path host = fs::ToHostPath(working);
    const sfs::path temp = host.parent_path() / (host.stem().string() + "_tmp");
    sfs::create_directories(temp);
    return [this, working, temp] {
      gTempDir = test::Win(temp) + "\\";
      SetWorkingMDBPath(working);
      WorkingMDBConn() = Connect2MDB(working, "");
      WriteReviews2PDS(Steps());
    };
  }
  // Before the windows start: the parent keeps no working database open.
  void Detach() { CloseMDBConnection(WorkingMDBConn(), false); }

  // PDS holds exactly what it held before.
  bool Before() { return Unchanged(); }
  // PDS holds exactly the fully written state of one run that reviewed `clash` with `comment`:
  // every other clash as before, the reviewed one with its review and no review row lost.
  bool Written(int64_t clash, const std::string& comment) {
    auto after132 = ById(Rows(demo_->schema, "pdtable_132", "unique_clash_id"));
    auto after135 = ById(Rows(demo_->schema, "pdtable_135", "unique_clash_id"));
    if (after132.size() != before132_.size()) return false;
    for (const auto& [id, rows] : before132_)
      if (id != clash && (after132[id] != rows || after135[id] != before135_[id])) return false;
    const auto& mine = after135[clash];
    const size_t had = before135_[clash].size();
    if (mine.size() != had && mine.size() != had + 1) return false;
    return std::any_of(mine.begin(), mine.end(),
                       [&](const std::string& r) { return r.find("|3:" + comment + "|") != std::string::npos; });
  }
  std::string ProjectOwner() {
    std::string owner, date;
    return IsProjectLocked(demo_->projectNo, owner, date) ? owner : "";
  }
};

// A second window of the same user opens the project (its recovery runs first) while the first
// window's write-back is at a step: from the journal on it is refused and touches nothing; the
// first run ends as it would alone.
struct SecondWindowCase {
  const char* step;
  bool refused;  // the journal exists at that step
  bool written;  // the first run's outcome: written, else PDS as before
};

void PrintTo(const SecondWindowCase& c, std::ostream* os) { *os << c.step; }

class WriteBackSecondWindow : public WriteBackConcurrency, public ::testing::WithParamInterface<SecondWindowCase> {};

TEST_P(WriteBackSecondWindow, RecoveryIsRefusedAndTheFirstRunEndsIntact) {
  const SecondWindowCase& c = GetParam();
  Prepare("W2" + std::to_string(std::hash<std::string>{}(c.step) % 100000), {});
  const int64_t clash = FirstClashIds(1)[0];
  const std::string working = WorkingCopy("first.mdb", clash, "first window");
  // The restore row: the first run's load ends halfway, and it puts the backup back.
  const bool restore = c.step == std::string(kRestoreStep);
  if (restore)
    test::WriteFile(site::Root() / "ris" / "faults",
                    "rislod stop pdtable_135 " + std::to_string(before135_.size() / 2) + "\n");
  Detach();
  Window first({c.step}, WriteBack(working));
  ASSERT_TRUE(first.Paused()) << first.Seen();
  const auto during132 = Rows(demo_->schema, "pdtable_132", "unique_clash_id");
  const auto during135 = Rows(demo_->schema, "pdtable_135", "unique_clash_id");
  const std::string lockDuring = ProjectOwner();
  const std::vector<std::string> filesDuring = BackupFiles();

  const std::string project = demo_->projectNo;
  Window second({}, [&] {
    if (RecoverInterruptedWriteBacks(project) != 0) throw OwnError("", "recovered something");
  });
  const std::string seen = second.Result();
  if (c.refused) {
    EXPECT_EQ(seen.rfind("EA write-back of project '" + project + "' is running in another window (user '", 0), 0u)
        << seen;
    EXPECT_NE(seen.find("process "), std::string::npos) << seen;
  } else {
    EXPECT_EQ(seen, "S");
  }
  // Nothing was touched.
  EXPECT_EQ(Rows(demo_->schema, "pdtable_132", "unique_clash_id"), during132);
  EXPECT_EQ(Rows(demo_->schema, "pdtable_135", "unique_clash_id"), during135);
  EXPECT_EQ(ProjectOwner(), lockDuring);
  EXPECT_EQ(BackupFiles(), filesDuring);

  first.Resume();
  const std::string outcome = first.Result();
  EXPECT_EQ(outcome == "S", c.written) << outcome;
  sfs::remove(site::Root() / "ris" / "faults");
  if (c.written) EXPECT_TRUE(Written(clash, "first window"));
  else EXPECT_TRUE(Before());
  EXPECT_EQ(ProjectOwner(), "");
  EXPECT_TRUE(FindJournals(demo_->schema).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Steps, WriteBackSecondWindow,
    ::testing::Values(SecondWindowCase{kSaveStepCheckLocks, false, true},
                      SecondWindowCase{kSaveStepTakeLocks, true, true},
                      SecondWindowCase{kSaveStepTempDatabase, true, true},
                      SecondWindowCase{kSaveStepBackupDump, true, true}, SecondWindowCase{kSaveStepImport, true, true},
                      SecondWindowCase{kSaveStepMerge, true, true},
                      SecondWindowCase{kSaveStepBackupDatabase, true, true},
                      SecondWindowCase{kSaveStepLoadDump, true, true}, SecondWindowCase{kSaveStepLoad, true, true},
                      SecondWindowCase{kSaveStepValidate, true, true}, SecondWindowCase{kSaveStepClean, true, true},
                      SecondWindowCase{kSaveStepCleanUp, true, true}, SecondWindowCase{kRestoreStep, true, false}),
    [](const ::testing::TestParamInfo<SecondWindowCase>& i) {
      std::string n = i.param.step;
      return n == kRestoreStep ? std::string("Restore") : n.substr(n.find(':') + 1);
    });

// Two users write back at once: exactly one write-back proceeds, the other is refused with the
// owner of the lock named, and PDS holds the one run's result.
class WriteBackTwoUsers : public WriteBackConcurrency {
 protected:
  // The second user's window: another user on another computer, who answers Yes to a lock warning.
  std::function<void()> OtherUsersWriteBack(const std::string& working) {
    return [this, working] {
      setenv("XDG_STATE_HOME", (root_ / "bsmith-state").c_str(), 1);
      identity::SetSource(std::make_unique<OtherUser>());
      ResetIdentityCache();
      ui::SetMessageBoxHandler([](const ui::MessageBoxRequest& r) { return (r.style & 0xff) == 20 ? 6 : 1; });
      WriteBack(working)();
    };
  }
};

// Both found the markers free; the first takes them, and the second's take meets its lock.
TEST_F(WriteBackTwoUsers, BothPastTheCheckOnlyOneTakesTheLocks) {
  Prepare("W2U1", {});
  const auto ids = FirstClashIds(2);
  const std::string mine = WorkingCopy("first.mdb", ids[0], "first user");
  const std::string theirs = WorkingCopy("second.mdb", ids[1], "second user");
  Detach();
  Window first({kSaveStepTakeLocks, kSaveStepTempDatabase}, WriteBack(mine));
  ASSERT_TRUE(first.Paused()) << first.Seen();
  Window second({kSaveStepTakeLocks}, OtherUsersWriteBack(theirs));
  ASSERT_TRUE(second.Paused()) << second.Seen();
  first.Resume();
  ASSERT_TRUE(first.Paused()) << first.Seen();
  const std::string owner = ProjectOwner();
  ASSERT_EQ(owner.rfind("QM_", 0), 0u) << owner;
  second.Resume();
  const std::string refused = second.Result();
  EXPECT_EQ(refused.rfind("EProject marker file is locked by '" + owner + "' since ", 0), 0u) << refused;
  first.Resume();
  EXPECT_EQ(first.Result(), "S");
  EXPECT_TRUE(Written(ids[0], "first user"));
  EXPECT_EQ(ProjectOwner(), "");
  EXPECT_TRUE(FindJournals(demo_->schema).empty());
}

// The second user overwrites the first one's locks with permission 10 and writes; the first run
// finds that out just before its load and loads nothing.
TEST_F(WriteBackTwoUsers, LocksOverwrittenMeanwhileStopTheFirstBeforeItsLoad) {
  Prepare("W2U2", {});
  const auto ids = FirstClashIds(2);
  const std::string mine = WorkingCopy("first.mdb", ids[0], "first user");
  const std::string theirs = WorkingCopy("second.mdb", ids[1], "second user");
  Detach();
  Window first({kSaveStepLoadDump}, WriteBack(mine));
  ASSERT_TRUE(first.Paused()) << first.Seen();
  Window second({kSaveStepClean}, OtherUsersWriteBack(theirs));
  ASSERT_TRUE(second.Paused()) << second.Seen();
  const std::string owner = ProjectOwner();
  ASSERT_EQ(owner.rfind("QM_bsm", 0), 0u) << owner;
  first.Resume();
  const std::string refused = first.Result();
  EXPECT_EQ(refused.rfind("EProject marker file is locked by '" + owner + "' since ", 0), 0u) << refused;
  EXPECT_TRUE(Written(ids[1], "second user"));
  second.Resume();
  EXPECT_EQ(second.Result(), "S");
  EXPECT_TRUE(Written(ids[1], "second user"));
  EXPECT_EQ(ProjectOwner(), "");
  EXPECT_TRUE(FindJournals(demo_->schema).empty());
}

}  // namespace
}  // namespace qm
