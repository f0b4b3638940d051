/*
 * Tests the project lock and the area locks of a PDS project against a small hand-made schema. A
 * test builds its own LockDb, calls the lock functions with the project number "T1", and compares
 * what they report with the rows stored in pdtable_102 and pdtable_112. The schema is all that the
 * fixture and the lock functions share, so LockDb has to exist before the first lock call. Direct
 * SQL brings the tables into states such as a NULL owner, a foreign status or a missing row.
 */
#include <gtest/gtest.h>

#include <set>

#include "core/IdentityModule.h"
#include "core/TimeModule.h"
#include "database/CRIS.h"
#include "pds/PDSModelModule.h"
#include "pds/PDSProjectModule.h"
#include "platform/runtime/Date.h"
#include "tests/pds/PdsFixture.h"
#include "tests/support/Raised.h"
#include "tests/support/TestEnv.h"

namespace qm {
namespace {

// ProjectSchema drops an existing pd_T1 and creates it again, so a test starts with project row 99
// and areas 1 and 2 unlocked, and with area 3 locked by OTHER.
struct LockDb {
  CRIS admin;
  LockDb() {
    pdsfix::ProjectServer();
    pdsfix::ProjectSchema(admin, "T1");
  }
  void Sql(const std::string& sql) { admin.DBWrite("pd_T1", sql); }
  std::vector<std::string> Rows(const std::string& sql) { return risfix::Rows("pd_t1", sql); }
};

// The general dates of every second between two moments.
std::set<std::string> DatesBetween(double from, double to) {
  std::set<std::string> out;
  // Both end seconds are included because the lock may take its date in any second the call
  // touches. A call that runs from second 10 into second 11 gives two accepted dates; a start
  // after the end gives an empty set.
  for (int32_t s = Date2TimeStamp(from); s <= Date2TimeStamp(to); ++s) out.insert(GeneralDate(TimeStamp2Date(s)));
  return out;
}

TEST(ProjectLock, LockTestUnlockRoundTrip) {
  LockDb db;
  // The "x" values show that the query clears both outputs even when there is no lock.
  std::string owner = "x", date = "x";
  EXPECT_FALSE(IsProjectLocked("T1", owner, date));
  EXPECT_EQ(owner, "");
  EXPECT_EQ(date, "");

  double before = Now();
  ProjectLockA("T1", "QM_jdoe");
  double after = Now();
  EXPECT_TRUE(IsProjectLocked("T1", owner, date));
  EXPECT_EQ(owner, "QM_jdoe");
  EXPECT_EQ(DatesBetween(before, after).count(date), 1u) << date;

  ProjectUnlockA("T1");
  EXPECT_FALSE(IsProjectLocked("T1", owner, date));
  // Unlocking has to clear the owner to NULL, not to an empty text. COALESCE makes that visible,
  // since joining a NULL with || would turn the whole row into NULL.
  EXPECT_EQ(db.Rows("SELECT COALESCE(lock_owner, 'NULL') || '|' || lock_date || '|' || lock_status FROM pdtable_102 "
                    "WHERE type_of_rdb_data = 99"),
            std::vector<std::string>{"NULL|0|0"});
}

TEST(ProjectLock, OwnerRules) {
  LockDb db;
  struct Case {
    std::string given, stored;
  } cases[] = {
      {"QM_abcdefghijklm", "QM_abcdefg"},  // a user name of 13 letters keeps 7
      {"O'Brienxyzw", "O'Brienxyz"},       // the quote is one of the 10 and is stored once
      {" lead", " lead"},                  // not trimmed
      {"   ", GetMyUserName().substr(0, 10)},
      {"", GetMyUserName().substr(0, 10)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    // Nothing is unlocked between the cases, so each lock must also replace the owner left by the
    // case before.
    ProjectLockA("T1", c.given);
    std::string owner, date;
    EXPECT_TRUE(IsProjectLocked("T1", owner, date));
    EXPECT_EQ(owner, c.stored);
    // The brackets make leading blanks and any padding of the char(10) column count in the
    // comparison.
    EXPECT_EQ(db.Rows("SELECT '[' || lock_owner || ']' FROM pdtable_102 WHERE type_of_rdb_data = 99"),
              std::vector<std::string>{"[" + c.stored + "]"});
    IntAreaLock("T1", c.given);
    EXPECT_TRUE(IsIntAreaLocked("T1", owner, date));
    EXPECT_EQ(owner, c.stored);
  }
}

TEST(ProjectLock, OnlyStatusOneCountsAndNullsShowAsUnknown) {
  LockDb db;
  std::string owner, date;
  db.Sql("UPDATE pdtable_102 SET lock_status = 2, lock_owner = 'SOMEONE' WHERE type_of_rdb_data = 99;");
  EXPECT_FALSE(IsProjectLocked("T1", owner, date));
  // For a NULL date the project query gives an empty text, while the area query further down gives
  // "UNKNOWN".
  db.Sql("UPDATE pdtable_102 SET lock_status = 1, lock_owner = NULL, lock_date = NULL WHERE type_of_rdb_data = 99;");
  EXPECT_TRUE(IsProjectLocked("T1", owner, date));
  EXPECT_EQ(owner, "UNKNOWN");
  EXPECT_EQ(date, "");

  // Area 1 stays unlocked, so one locked interference area is enough for a positive answer.
  db.Sql(
      "UPDATE pdtable_112 SET area_lock_status = 1, area_lock_owner = NULL, area_lock_date = NULL "
      "WHERE area_index_no = 2;");
  EXPECT_TRUE(IsIntAreaLocked("T1", owner, date));
  EXPECT_EQ(owner, "UNKNOWN");
  EXPECT_EQ(date, "UNKNOWN");
  db.Sql("UPDATE pdtable_112 SET area_lock_status = 2 WHERE area_index_no = 2;");
  EXPECT_FALSE(IsIntAreaLocked("T1", owner, date));
}

TEST(ProjectLock, WithoutProjectRowNothingIsLockedAndNothingChanges) {
  LockDb db;
  db.Sql("DELETE FROM pdtable_102 WHERE type_of_rdb_data = 99;");
  std::string owner, date;
  ProjectLockA("T1", "QM_a");
  EXPECT_FALSE(IsProjectLocked("T1", owner, date));
  ProjectUnlockA("T1");
  // Rows 451 and 12 are still there, so a lock that hit the wrong row would be counted here.
  EXPECT_EQ(db.Rows("SELECT COUNT(*) FROM pdtable_102 WHERE lock_status <> 0"), std::vector<std::string>{"0"});
}

TEST(AreaLock, InterferenceAreasLockTogetherAndSingleAreasUnlockByIndex) {
  LockDb db;
  std::string owner, date;
  // Area 3 is locked but no interference area.
  EXPECT_FALSE(IsIntAreaLocked("T1", owner, date));
  double before = Now();
  IntAreaLock("T1", "QM_jdoe");
  double after = Now();
  EXPECT_TRUE(IsIntAreaLocked("T1", owner, date));
  EXPECT_EQ(owner, "QM_jdoe");
  EXPECT_EQ(DatesBetween(before, after).count(date), 1u) << date;
  const char* state =
      "SELECT area_index_no || ':' || COALESCE(area_lock_owner, 'NULL') || ':' || area_lock_status "
      "FROM pdtable_112 ORDER BY area_index_no";
  EXPECT_EQ(db.Rows(state), (std::vector<std::string>{"1:QM_jdoe:1", "2:QM_jdoe:1", "3:OTHER:1"}));

  AreaUnlockA("T1", 2);
  EXPECT_TRUE(IsIntAreaLocked("T1", owner, date));  // area 1 still
  IntAreaUnlock("T1");
  EXPECT_FALSE(IsIntAreaLocked("T1", owner, date));
  EXPECT_EQ(db.Rows(state), (std::vector<std::string>{"1:NULL:0", "2:NULL:0", "3:OTHER:1"}));
  AreaUnlockA("T1", 3);   // whatever its mode
  AreaUnlockA("T1", 99);  // no such area: no error
  EXPECT_EQ(db.Rows(state), (std::vector<std::string>{"1:NULL:0", "2:NULL:0", "3:NULL:0"}));
}

TEST(AreaLock, FailuresCarryTheOperationsName) {
  LockDb db;
  std::string owner = "x", date = "x";
  db.Sql("DROP TABLE pdtable_112;");
  Error e = test::Failure([&] { IsIntAreaLocked("T1", owner, date); });
  // rfind with position 0 is a prefix test: the operation's name must stand in front of the source
  // of the database error.
  EXPECT_EQ(e.Source().rfind("IsIntAreaLocked: CRIS::DBRead", 0), 0u) << e.Source();
  EXPECT_EQ(owner, "");
  EXPECT_EQ(date, "");
  EXPECT_EQ(test::Failure([] { IntAreaLock("T1", "a"); }).Source().rfind("IntAreaLock: CRIS::DBWrite", 0), 0u);
}

}  // namespace
}  // namespace qm
