/*
 * Checks a keyset Recordset against a 250-row table whose columns follow from the row number, so
 * expected counts and positions can be worked out by hand. The fixture gives each test a new
 * database and an open set; the tests then walk, sort, filter and edit it, or change the table
 * beside it. Bookmarks tie these steps together: they name a row, not a place, and so outlast a
 * new sort order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/runtime/Error.h"
#include "tests/ado/AdoTestSupport.h"

namespace qm::ado::test {
namespace {

class KeysetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    c = OpenDatabase(NewDatabase());
    Exec(c,
         "CREATE TABLE clashes (clash_id LONG, status TEXT(255), discipline_a TEXT(255), "
         "recent_review_date DATETIME, easting DOUBLE)");
    c->BeginTrans();
    // Status, discipline and easting repeat every 5, 2 and 7 rows, giving 50 approved and 200
    // unapproved clashes; clash 35 is Approved, Piping, easting 0. The numbers expected in the
    // tests depend on these cycles.
    for (int i = 1; i <= 250; ++i)
      Exec(c, "INSERT INTO clashes VALUES (" + std::to_string(i) + ", '" + (i % 5 == 0 ? "Approved" : "Unapproved") +
                  "', '" + (i % 2 ? "Piping" : "Equipment") + "', NULL, " + std::to_string(i % 7) + ")");
    c->CommitTrans();
    rs = Open("SELECT * FROM [clashes];");
  }
  // The keyset is a request: for a source without row identity the set still opens, but IsKeyset()
  // is false. The cursor location comes first because ADO takes it only while the recordset is
  // closed.
  RecordsetPtr Open(const std::string& sql) {
    auto r = std::make_shared<Recordset>();
    r->SetCursorLocation(adUseServer);
    r->Open(sql, c, adOpenKeyset, adLockOptimistic);
    return r;
  }
  ConnectionPtr c;
  RecordsetPtr rs;
};

TEST_F(KeysetTest, ReadsBlocksAsTheyAreReachedAndHoldsOnlyAFew) {
  ASSERT_TRUE(rs->IsKeyset());
  EXPECT_EQ(rs->CachedRows(), 0u);
  rs->SetCacheSize(10);
  EXPECT_EQ(rs->RecordCount(), 250);
  EXPECT_EQ(rs->CachedRows(), 0u);
  EXPECT_EQ(rs->FieldCount(), 5u);
  EXPECT_EQ(rs->Fields("clash_id").Type(), adInteger);
  EXPECT_EQ(rs->Fields(1).Type(), adVarWChar);
  EXPECT_EQ(rs->Fields("recent_review_date").Type(), adDate);
  EXPECT_EQ(rs->Fields(4).Type(), adDouble);

  int64_t n = 0, sum = 0;
  for (rs->MoveFirst(); !rs->Eof(); rs->MoveNext()) {
    ++n;
    sum += rs->Fields(0).Value().ToLong();
    // With a cache size of 10, the limit of 40 equals four blocks, so a walk over 250 rows must
    // let earlier ones go.
    EXPECT_LE(rs->CachedRows(), 40u);
  }
  EXPECT_EQ(n, 250);
  // The sum, 31375, catches a skipped row that a repeated one would hide from the count.
  EXPECT_EQ(sum, 250 * 251 / 2);
  EXPECT_EQ(rs->AbsolutePosition(), -2);
  rs->MoveLast();
  EXPECT_EQ(rs->Value("clash_id").ToLong(), 250);
  EXPECT_EQ(rs->AbsolutePosition(), 250);
  rs->MovePrevious();
  EXPECT_EQ(rs->Value("clash_id").ToLong(), 249);
  rs->MoveFirst();
  rs->MovePrevious();
  EXPECT_TRUE(rs->Bof());
  EXPECT_THROW(rs->Value("clash_id"), Error);
  rs->SetAbsolutePosition(120);
  EXPECT_EQ(rs->Value("clash_id").ToLong(), 120);
  EXPECT_EQ(rs->ValueAt(3, 0).ToLong(), 3);  // reading elsewhere does not move
  EXPECT_EQ(rs->AbsolutePosition(), 120);
  EXPECT_LE(rs->CachedRows(), 40u);
}

TEST_F(KeysetTest, BookmarksAreRowIdentitiesThroughSortsAndFilters) {
  rs->SetAbsolutePosition(7);
  auto mark = rs->GetBookmark();
  // Clash 6 comes first as the lowest id with easting 6. Clash 7 has easting 0 and moves from
  // position 7 to 216, behind 215 rows with higher eastings.
  rs->SetSort("easting DESC, clash_id");
  EXPECT_EQ(rs->Value("clash_id").ToLong(), 7);  // the current row stays current
  EXPECT_EQ(rs->ValueAt(1, 0).ToLong(), 6);
  rs->MoveFirst();
  rs->SetBookmark(mark);
  EXPECT_EQ(rs->Value("clash_id").ToLong(), 7);
  // Clash 7 is Unapproved and drops out, so its bookmark has position 0 and SetBookmark throws
  // instead of landing on another row.
  rs->SetFilter("status = 'Approved'");
  EXPECT_EQ(rs->RecordCount(), 50);
  EXPECT_EQ(rs->PositionOf(mark), 0);
  EXPECT_THROW(rs->SetBookmark(mark), Error);
  rs->Find("clash_id = 35");
  EXPECT_EQ(rs->Value("clash_id").ToLong(), 35);
  EXPECT_EQ(rs->Value("easting").ToLong(), 0);
  rs->Find("clash_id > 1000");
  EXPECT_TRUE(rs->Eof());
  rs->MoveLast();
  // The approved rows with easting 6 are 20, 55, 90 and on to 230, in steps of 35; going backward,
  // 230 is met first.
  rs->Find("easting = 6", 0, adSearchBackward);
  EXPECT_EQ(rs->Value("clash_id").ToLong(), 230);  // the last approved row with easting 6 in that order
}

TEST_F(KeysetTest, UpdateWritesTheRowByItsIdentityAndKeepsItUntilRequery) {
  rs->SetFilter("status = 'Unapproved'");
  EXPECT_EQ(rs->RecordCount(), 200);
  rs->Find("clash_id = 12");
  auto mark = rs->GetBookmark();
  rs->Fields("status").SetValue(Variant("Approved"));
  rs->Fields("recent_review_date").SetValue(Variant("3/4/2024 10:30"));
  EXPECT_EQ(rs->Value("status").ToText(), "Approved");  // the pending edit reads back
  rs->Update();
  EXPECT_EQ(Rows(c, "SELECT status, recent_review_date FROM clashes WHERE clash_id = 12"),
            "Approved|3/4/2024 10:30:00 AM");
  EXPECT_EQ(rs->RecordCount(), 200);  // left the filter, still in the set
  EXPECT_EQ(rs->Value("clash_id").ToLong(), 12);
  rs->MoveFirst();
  rs->SetBookmark(mark);
  EXPECT_EQ(rs->Value("status").ToText(), "Approved");
  // The requery applies the filter afresh: clash 12 is now Approved, so the count falls by one and
  // its bookmark no longer resolves.
  rs->Requery();
  EXPECT_EQ(rs->RecordCount(), 199);
  EXPECT_THROW(rs->SetBookmark(mark), Error);

  // A value of the wrong type is refused at once; the table keeps its row.
  rs->MoveFirst();
  EXPECT_THROW(rs->Fields("easting").SetValue(Variant("far")), Error);
  EXPECT_THROW(rs->Fields("recent_review_date").SetValue(Variant("soon")), Error);
  rs->CancelUpdate();
  EXPECT_EQ(Rows(c, "SELECT COUNT(*) FROM clashes WHERE easting IS NULL OR recent_review_date IS NOT NULL"), "1");
  EXPECT_THROW(rs->AddNew(), Error);
  EXPECT_THROW(rs->Delete(), Error);
}

TEST_F(KeysetTest, SourcesWithoutRowIdentityAreReadStatically) {
  EXPECT_FALSE(Open("SELECT DISTINCT status FROM clashes")->IsKeyset());
  EXPECT_FALSE(Open("SELECT status, COUNT(*) AS n FROM clashes GROUP BY status")->IsKeyset());
  auto ordered = Open("SELECT clash_id, easting FROM clashes WHERE easting = 3 ORDER BY clash_id DESC");
  ASSERT_TRUE(ordered->IsKeyset());
  // Easting 3 belongs to clashes 3, 10, 17 and on to 248, which makes 36 rows, read from 248 down.
  EXPECT_EQ(ordered->RecordCount(), 36);
  EXPECT_EQ(ordered->Value("clash_id").ToLong(), 248);
  EXPECT_EQ(ordered->FieldCount(), 2u);
}

TEST_F(KeysetTest, ListenersHearResetsRowsAndMoves) {
  std::string heard;
  int id = rs->AddListener([&](Recordset::Change ch, Recordset::Bookmark b) {
    heard += ch == Recordset::Change::Reset ? "R" : ch == Recordset::Change::Row ? "W" + std::to_string(b) : "P";
    heard += " ";
  });
  rs->MoveNext();
  rs->SetFilter("easting = 1");
  rs->SetSort("clash_id DESC");
  // Setting the field is silent; the W1 comes from Update, with the bookmark of the written row.
  // The filter had made clash 1 current.
  rs->Fields("easting").SetValue(Variant(2));
  rs->Update();
  rs->Requery();
  rs->RemoveListener(id);
  rs->MoveNext();
  EXPECT_EQ(heard, "P R R W1 R ");  // the sort kept row 1 current
}

TEST_F(KeysetTest, ChangesMadeBesideTheCursorNeverLeaveItOnAMissingRow) {
  // left counts the unapproved rows after the update. Approving ids up to 150 leaves 151 to 250,
  // of which 20 were approved already, hence 80.
  struct Case {
    const char* sort;
    const char* update;
    int64_t left;
  } cases[] = {{"", "UPDATE clashes SET status = 'Approved'", 0},
               {"", "UPDATE clashes SET status = 'Approved' WHERE clash_id <= 150", 80},
               {"easting DESC", "UPDATE clashes SET status = 'Approved' WHERE clash_id > 100", 80}};
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.sort) + " / " + k.update);
    // The cases share one table, so each starts by restoring the original status pattern.
    Exec(c, "UPDATE clashes SET status = CASE WHEN clash_id MOD 5 = 0 THEN 'Approved' ELSE 'Unapproved' END");
    rs = Open("SELECT * FROM [clashes];");
    rs->SetFilter("status = 'Unapproved'");
    rs->SetSort(k.sort);
    ASSERT_EQ(rs->RecordCount(), 200);
    rs->MoveLast();  // the last block is not read yet
    Exec(c, k.update);
    // The rows that left are gone at once; the current record is a row or none, never a missing one.
    EXPECT_EQ(rs->RecordCount(), k.left);
    // The cursor stood at position 200, beyond the 80 or 0 rows that remain, so it goes to Eof,
    // where reads throw until a move finds a row.
    EXPECT_TRUE(rs->Eof());
    EXPECT_THROW(rs->GetBookmark(), Error);
    EXPECT_THROW(rs->Value("clash_id"), Error);
    EXPECT_THROW(rs->ValueAt(200, 0), Error);
    rs->MoveFirst();
    EXPECT_EQ(rs->Eof(), k.left == 0);
    int64_t n = 0;
    for (; !rs->Eof(); rs->MoveNext()) n += rs->Value("status").ToText() == "Unapproved";
    EXPECT_EQ(n, k.left);
    rs->Requery();
    EXPECT_EQ(rs->RecordCount(), k.left);
  }
}

TEST_F(KeysetTest, PositionsAndSortedBlocksComeFromOneReadOfTheKeys) {
  rs->SetCacheSize(10);
  std::vector<std::string> sql;
  SetStatementObserver([&](std::string_view s) { sql.emplace_back(s); });
  rs->SetSort("easting DESC, discipline_a");
  std::vector<int64_t> ids;
  std::vector<Recordset::Bookmark> marks;
  for (rs->MoveFirst(); !rs->Eof(); rs->MoveNext()) {
    ids.push_back(rs->Value("clash_id").ToLong());
    marks.push_back(rs->GetBookmark());
  }
  ASSERT_EQ(ids.size(), 250u);
  // Equipment sorts before Piping, so within easting 6 the even ids lead, and 6 is the lowest of
  // them.
  EXPECT_EQ(ids[0], 6);
  int64_t found = 0;
  for (size_t i = 0; i < marks.size(); ++i) found += rs->PositionOf(marks[i]) == static_cast<int64_t>(i) + 1;
  SetStatementObserver({});
  EXPECT_EQ(found, 250);
  // One statement orders the keys; blocks are read by their keys and positions looked up without
  // reading again.
  EXPECT_EQ(std::count_if(sql.begin(), sql.end(), [](const std::string& s) { return s.find("\"easting\"") != s.npos; }),
            1);
  // Reading 250 rows in blocks of 10 takes 25 statements, and 3 more are allowed; one extra
  // statement per bookmark lookup would far exceed 28.
  EXPECT_LE(sql.size(), 3u + 250 / 10);
}

}  // namespace
}  // namespace qm::ado::test
