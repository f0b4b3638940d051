// A review session on a demo project from the opening of the project to the write-back, and the
// next opening reading the written reviews back.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>

#include "clashstore/ClashQueries.h"
#include "clashstore/ProjectLoad.h"
#include "clashstore/SaveToPDS.h"
#include "clashstore/StatusUpdate.h"
#include "clashstore/WriteBackFiles.h"
#include "clashstore/OpenProject.h"
#include "core/AppState.h"
#include "core/LOGModule.h"
#include "database/GlobalCRIS.h"
#include "pds/PDSProjectModule.h"
#include "platform/fs/Site.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Text.h"
#include "privileges/PrivilegeMgrModule.h"
#include "tests/database/RisFixture.h"
#include "tests/clashstore/SeedFileUnits.h"
#include "tests/clashstore/StoreTestSupport.h"
#include "tests/support/DemoProject.h"

namespace qm {
namespace {

using test::Rows;

// Every row of a PDS table with its types, by the value of `key` (unique in the table).
std::map<int64_t, std::string> PdsRows(const std::string& schema, const std::string& table, const std::string& key) {
  auto rows = test::SchemaRows(schema, table, key);
  return {rows.begin(), rows.end()};
}

std::vector<int64_t> PdsIds(const std::string& schema, const std::string& sql) {
  std::vector<int64_t> ids;
  for (const std::string& id : risfix::Rows(LCase(schema), sql)) ids.push_back(std::stoll(id));
  return ids;
}

class WriteBackCycle : public test::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    setenv("XDG_STATE_HOME", (root_ / "state").c_str(), 1);
    sitetool::DemoOptions o;
    o.project = "WC1";
    o.clashes = 40;
    demo_ = &test::DemoProjectFixture(o);
    SetProgramFolder(demo_->programFolder);
    SetUserIniFile(test::Win(root_ / "jdoe.ini"));
    SetDGNSettingsReader(test::ReadUnitsOfSeedFile);
  }
  void TearDown() override {
    SetDGNSettingsReader({});
    FreeClashes();
    PrivilegeMyPermissionReset();
    ReleaseCRIS();
    StoreTest::TearDown();
  }
  std::string Review(const std::string& ids) {
    return Rows(WorkingMDBConn(),
                "SELECT clash_id, status, action, review_comment FROM base_clash_table WHERE clash_id IN (" + ids +
                    ") ORDER BY clash_id");
  }
  bool LocksFree() {
    std::string owner, date;
    return !IsProjectLocked(demo_->projectNo, owner, date) && !IsIntAreaLocked(demo_->projectNo, owner, date);
  }

  const sitetool::DemoProject* demo_ = nullptr;
};

TEST_F(WriteBackCycle, ReviewsWrittenToPDSAreReadBackByTheNextOpening) {
  const std::string schema = demo_->schema;
  // The demo's last interference area has no completed check, but every clash has a checked area;
  // without the checks of the second area, the clashes inside it have none.
  GetCRIS().DBWrite(schema,
                    "DELETE FROM pdtable_131 WHERE area_index_no = (SELECT MIN(area_index_no) + 1 FROM pdtable_131);");
  ReleaseCRIS();
  // Clashes of areas with a completed check, and one whose areas were never checked.
  const std::string checked =
      "SELECT unique_clash_id FROM pdtable_132 WHERE area_index_no IN (SELECT area_index_no FROM pdtable_131)";
  const std::vector<int64_t> ids = PdsIds(schema, checked);
  const std::vector<int64_t> unchecked = PdsIds(
      schema,
      "SELECT unique_clash_id FROM pdtable_132 WHERE area_index_no NOT IN (SELECT area_index_no FROM pdtable_131) "
      "AND area_index_no_b NOT IN (SELECT area_index_no FROM pdtable_131)");
  ASSERT_GE(ids.size(), 4u);
  ASSERT_FALSE(unchecked.empty());
  // One of them was never reviewed either: a review of it has no row to go into.
  GetCRIS().DBWrite(schema, "DELETE FROM pdtable_135 WHERE unique_clash_id = " + std::to_string(unchecked[0]) + ";");
  ReleaseCRIS();
  const auto before132 = PdsRows(schema, "pdtable_132", "unique_clash_id");
  const auto before135 = PdsRows(schema, "pdtable_135", "system_unique_no");

  InitClashes(demo_->controlFile, demo_->projectNo);
  ClashRecordset() = GetClashes();
  const std::string multiLine = "Moved 'north', see \"B-12\"\r\nsecond line, caf\xC3\xA9 \xE2\x82\xAC";
  int32_t n = 0;
  auto id = [](int64_t v) { return "clash_id = " + std::to_string(v); };
  SetClashStatusA(id(ids[0]), multiLine, 1, 1, n);  // approve as real clash, with a comment
  SetClashStatusA(id(ids[1]), "false alarm", 2, 1, n);
  SetClashStatusA(id(ids[2]), "reopened", 3, 1, n);  // unapprove
  SetClashStatusA(id(ids[3]), "described only", 0, 1, n);
  SetClashStatusA(id(unchecked[0]), "cannot go to PDS", 1, 1, n);
  ResetRecordset(ClashRecordset(), false);
  const std::string written = std::to_string(ids[0]) + ", " + std::to_string(ids[1]) + ", " + std::to_string(ids[2]);
  const std::size_t logged = test::RunLogLines(fs::ToHostPath(GetLOGFilePath())).size();

  boxes_.clear();

  const std::vector<int32_t> left = SaveClashes2PDS();

  // The review that cannot go to PDS is no success: the run says so, with its clash, and the
  // caller keeps the project modified.
  EXPECT_EQ(left, std::vector<int32_t>{static_cast<int32_t>(unchecked[0])});
  const auto lines = test::RunLogLines(fs::ToHostPath(GetLOGFilePath()));
  const std::vector<std::string> since(lines.begin() + static_cast<std::ptrdiff_t>(logged), lines.end());
  ASSERT_FALSE(since.empty());
  const std::string notWritten =
      "Changes written, but 1 local review was not written (clash_id " + std::to_string(unchecked[0]) + "): ";
  EXPECT_EQ(since.back().rfind(notWritten, 0), 0u) << since.back();
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].prompt.rfind(notWritten, 0), 0u) << boxes_[0].prompt;
  const auto unwritten = std::find_if(since.begin(), since.end(), [](const std::string& l) {
    return l.rfind("Local reviews that the merge rules leave unwritten: ", 0) == 0;
  });
  ASSERT_NE(unwritten, since.end());
  EXPECT_NE(unwritten->find(std::to_string(unchecked[0])), std::string::npos) << *unwritten;
  EXPECT_NE(test::ReadFile(fs::ToHostPath(GetLOGFilePath())).find("row(s) loaded"), std::string::npos);
  EXPECT_TRUE(LocksFree());
  EXPECT_TRUE(FindJournals(schema).empty());
  size_t backups = 0;
  for (const auto& e : test::sfs::directory_iterator(root_ / "state" / "quellmark" / "QuellmarkBackup"))
    backups += e.path().filename().string().find("_WC1_clashes_") != std::string::npos;
  EXPECT_EQ(backups, 3u);

  // PDS: the reviewed clashes changed, every other row and column as it was.
  const auto after132 = PdsRows(schema, "pdtable_132", "unique_clash_id");
  const auto after135 = PdsRows(schema, "pdtable_135", "system_unique_no");
  ASSERT_EQ(after132.size(), before132.size());
  const std::set<int64_t> reviewed(ids.begin(), ids.begin() + 4);
  for (const auto& [clash, row] : before132)
    if (!reviewed.count(clash)) EXPECT_EQ(after132.at(clash), row) << clash;
  std::set<int64_t> changedReviews;
  for (const auto& [no, row] : before135)
    if (after135.at(no) != row) changedReviews.insert(no);
  EXPECT_GE(after135.size(), before135.size());
  EXPECT_LE(changedReviews.size() + (after135.size() - before135.size()), 4u);

  // The working database holds the session's reviews; the next opening reads them back from PDS.
  const std::string local = Review(written);
  FreeClashes();
  boxes_.clear();
  InitClashes(demo_->controlFile, demo_->projectNo);
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(Review(written), local);
  EXPECT_NE(local.find(multiLine), std::string::npos) << local;
  EXPECT_EQ(Review(std::to_string(unchecked[0])).find("cannot go to PDS"), std::string::npos);
}

// A review text in PDS with a line that is the end-of-table marker: the opening refuses it clearly
// instead of showing the reviews up to it, and PDS keeps every row.
TEST_F(WriteBackCycle, AnOpeningRefusesAPDSReviewTheWriteBackCouldNotCarry) {
  sitetool::DemoOptions o;
  o.project = "WC2";
  o.clashes = 30;
  demo_ = &test::DemoProjectFixture(o);
  SetProgramFolder(demo_->programFolder);
  const std::string schema = demo_->schema;
  GetCRIS().DBWrite(schema,
                    "UPDATE pdtable_135 SET review_comment = 'see below' || char(13) || char(10) || '***RIS*** End of "
                    "Table ***RIS***' || char(13) || char(10) || 'end' WHERE rowid = (SELECT rowid FROM pdtable_135 "
                    "ORDER BY rowid LIMIT 1 OFFSET 1);");
  ReleaseCRIS();
  const auto before135 = PdsRows(schema, "pdtable_135", "system_unique_no");
  ASSERT_GT(before135.size(), 2u);
  try {
    InitClashes(demo_->controlFile, demo_->projectNo);
    ADD_FAILURE() << "opened with " << Rows(WorkingMDBConn(), "SELECT COUNT(*) FROM pdtable_135") << " of "
                  << before135.size() << " review rows";
  } catch (const Error& e) {
    EXPECT_NE(e.Description().find("Table pdtable_135, column review_comment, row 2 (system_unique_no = "),
              std::string::npos)
        << e.Description();
  }
  EXPECT_EQ(PdsRows(schema, "pdtable_135", "system_unique_no"), before135);
  EXPECT_TRUE(LocksFree());
}

}  // namespace
}  // namespace qm
