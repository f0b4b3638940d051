// Review decisions on the grid table: the matrix of action code, comment mode and prior state,
// the description checks and the statement itself.
#include "clashstore/StatusUpdate.h"

#include <gtest/gtest.h>

#include <string>

#include "clashstore/GridTable.h"
#include "platform/runtime/Date.h"
#include "platform/runtime/Error.h"
#include "tests/clashstore/GridFixture.h"
#include "tests/support/Raised.h"

namespace qm {
namespace {

using test::Exec;
using test::Rows;

// Runs SetClashStatusA on a small clashes table and compares the count it returns, the rows it
// leaves and the lines it logs with expected values. The tests that write call Fresh first, then
// the update, then read back through State or Rows. The update and the tests' own SQL meet in the
// shared working database behind WorkingMDBConn. The last test builds no table: it hands
// ClashStatusStatement a fixed date and compares the whole SQL text.
class StatusUpdate : public test::GridTest {
 protected:
  // Drops the tables before rebuilding them, so that one test can call it repeatedly. The action
  // and mode matrix does so for each case, which then starts from the same six rows and not from
  // the previous case's result.
  void Fresh() {
    for (const char* t : {"clashes", "base_clash_table", "pdtable_134"}) MDBDropTable(t, "", WorkingMDBConn());
    SixClashes();
    // The reset comes before the three centers, as it would wipe them if it came after.
    ClashTableOptions = {};
    ClashTableOptions.EastingCenter = ClashTableOptions.NorthingCenter = ClashTableOptions.ElevationCenter = "0";
    CreateClashTable();
  }
  // id|status|action|comment|dated, one line per clash.
  std::string State() {
    // The review date is the moment of the update and cannot be compared with a fixed text, so the
    // query reduces it to 'dated' or '-'. A NULL comment prints as "NULL" and an empty one as
    // nothing, which keeps clashes 1 and 6 apart.
    return Rows(WorkingMDBConn(),
                "SELECT clash_id, status, action, review_comment, IIF(recent_review_date IS NULL, "
                "'-', 'dated') FROM clashes ORDER BY clash_id");
  }
};

// Prior state: 1, 2 unapproved without comment; 3 unapproved with "seen"; 4 approved real with
// "old"; 5 approved false without comment; 6 unapproved with an empty comment.
TEST_F(StatusUpdate, ActionCodeTimesCommentMode) {
  // Each text is a status and action pair as State prints it. Both approvals share the status
  // "Approved" and differ only in the action.
  const std::string u = "Unapproved|Unapprove Clash", r = "Approved|Approve Real Clash",
                    f = "Approved|Approve False Clash";
  // Actions 1, 2 and 3 approve as real, approve as false and unapprove; 0 leaves the review alone.
  // Mode 0 leaves the comment, 1 overwrites it, 2 fills it only where it is NULL or empty. A clash
  // that already has the requested action is skipped entirely, comment and date included: in {1,
  // 1} clash 4 keeps "old" and the count is 5. Without an action only the comment decides: {0, 2}
  // passes over clashes 3 and 4 and counts 4.
  struct Case {
    int action, mode, count;
    std::string state;
  } cases[] = {
      {1, 0, 5,
       "1|" + r + "|NULL|dated\n2|" + r + "|NULL|dated\n3|" + r + "|seen|dated\n4|" + r + "|old|-\n5|" + r +
           "|NULL|dated\n6|" + r + "||dated"},
      {1, 1, 5,
       "1|" + r + "|ok|dated\n2|" + r + "|ok|dated\n3|" + r + "|ok|dated\n4|" + r + "|old|-\n5|" + r + "|ok|dated\n6|" +
           r + "|ok|dated"},
      // Keep existing comments: the review changes everywhere, the description only where none was.
      {1, 2, 5,
       "1|" + r + "|ok|dated\n2|" + r + "|ok|dated\n3|" + r + "|seen|dated\n4|" + r + "|old|-\n5|" + r +
           "|ok|dated\n6|" + r + "|ok|dated"},
      {2, 1, 5,
       "1|" + f + "|ok|dated\n2|" + f + "|ok|dated\n3|" + f + "|ok|dated\n4|" + f + "|ok|dated\n5|" + f +
           "|NULL|-\n6|" + f + "|ok|dated"},
      {2, 2, 5,
       "1|" + f + "|ok|dated\n2|" + f + "|ok|dated\n3|" + f + "|seen|dated\n4|" + f + "|old|dated\n5|" + f +
           "|NULL|-\n6|" + f + "|ok|dated"},
      {3, 1, 2,
       "1|" + u + "|NULL|-\n2|" + u + "|NULL|-\n3|" + u + "|seen|-\n4|" + u + "|ok|dated\n5|" + u + "|ok|dated\n6|" +
           u + "||-"},
      {3, 0, 2,
       "1|" + u + "|NULL|-\n2|" + u + "|NULL|-\n3|" + u + "|seen|-\n4|" + u + "|old|dated\n5|" + u + "|NULL|dated\n6|" +
           u + "||-"},
      // Description only: every clash, or those without a comment.
      {0, 1, 6,
       "1|" + u + "|ok|dated\n2|" + u + "|ok|dated\n3|" + u + "|ok|dated\n4|" + r + "|ok|dated\n5|" + f +
           "|ok|dated\n6|" + u + "|ok|dated"},
      {0, 2, 4,
       "1|" + u + "|ok|dated\n2|" + u + "|ok|dated\n3|" + u + "|seen|-\n4|" + r + "|old|-\n5|" + f + "|ok|dated\n6|" +
           u + "|ok|dated"},
      {0, 0, 6,
       "1|" + u + "|NULL|dated\n2|" + u + "|NULL|dated\n3|" + u + "|seen|dated\n4|" + r + "|old|dated\n5|" + f +
           "|NULL|dated\n6|" + u + "||dated"},
  };
  for (const auto& c : cases) {
    Fresh();
    // Starts at -1, so a call that never sets the count cannot pass.
    int32_t count = -1;
    // The filter matches all six clashes, so a row left unchanged was excluded by the conditions
    // the call adds itself.
    SetClashStatusA("clash_id > 0", "ok", c.action, c.mode, count);
    EXPECT_EQ(count, c.count) << c.action << "/" << c.mode;
    EXPECT_EQ(State(), c.state) << c.action << "/" << c.mode;
  }
}

// Whether a clash already has the requested action is judged by the action text alone, ignoring
// case. The status plays no part: clash 4 keeps "Approved" beside its unapproving action.
TEST_F(StatusUpdate, SameActionInAnyCaseOrNoActionAtAll) {
  Fresh();
  Exec(WorkingMDBConn(), "UPDATE clashes SET [action] = 'UNAPPROVE clash' WHERE clash_id = 4");
  Exec(WorkingMDBConn(), "UPDATE clashes SET [action] = NULL WHERE clash_id = 5");
  int32_t count = -1;
  SetClashStatusA("clash_id IN (4, 5)", "", 3, 1, count);
  EXPECT_EQ(count, 1);  // 4 is unapproved already; 5 without an action is unapproved now
  EXPECT_EQ(Rows(WorkingMDBConn(),
                 "SELECT clash_id, status, action, review_comment FROM clashes WHERE clash_id IN "
                 "(4, 5) ORDER BY clash_id"),
            "4|Approved|UNAPPROVE clash|old\n5|Unapproved|Unapprove Clash|NULL");
  // Blanks only as the description write NULL; a quote is stored as typed.
  SetClashStatusA("clash_id = 3", "   ", 0, 1, count);
  EXPECT_EQ(Rows(WorkingMDBConn(), "SELECT review_comment FROM clashes WHERE clash_id = 3"), "NULL");
  SetClashStatusA("clash_id = 3", "it's 'fine'", 0, 1, count);
  EXPECT_EQ(Rows(WorkingMDBConn(), "SELECT review_comment FROM clashes WHERE clash_id = 3"), "it's 'fine'");
  // An update logs two lines, the announcement and then the result, so the last two belong to the
  // call just made. The description is logged as typed, without the doubled quotes that the SQL
  // needs.
  auto lines = LogLines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "Updating clashes: description: 'it's 'fine'' (clash_id = 3) ...");
  EXPECT_EQ(lines.back(), "1 clashes updated");
}

TEST_F(StatusUpdate, TheStatusLineNamesAtMostAHundredIdsOfALongList) {
  Fresh();
  // In the expected tails the last two brackets close the IN list and the log's own bracket around
  // the filter. With 101 ids the first 100 are printed and "(1 more)" stands for the last.
  struct Case {
    int ids;
    std::string shown;  // the tail of the logged filter
  } cases[] = {{100, ", 100))"}, {101, ", 100, ... (1 more)))"}, {2500, ", 100, ... (2400 more)))"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ids);
    std::string list;
    for (int i = 1; i <= c.ids; ++i) list += (i > 1 ? ", " : "") + std::to_string(i);
    int32_t count = -1;
    SetClashStatusA("clash_id IN (" + list + ")", "", 1, 0, count);
    // The table is built once, before the loop, so the order of the cases matters. The first list
    // approves every clash but 4, which was approved as real already; the longer lists then find
    // nothing left to change.
    EXPECT_EQ(count, c.ids == 100 ? 5 : 0) << "every clash of the list is still updated";
    auto lines = LogLines();
    ASSERT_GE(lines.size(), 2u);
    const std::string line = lines[lines.size() - 2];
    EXPECT_EQ(line.rfind("Updating clashes: approve real; description: '' (clash_id IN (1, 2, 3, ", 0), 0u) << line;
    EXPECT_NE(line.find(c.shown + " ..."), std::string::npos) << line;
    EXPECT_EQ(line.find(", 101"), std::string::npos) << line;
  }
  // Lists inside a longer condition, and a condition without a list, are shown the same way.
  std::string big;
  // Gives 'c0' to 'c149' without blanks after the commas. The first hundred end at 'c99', which
  // leaves 50 to be counted. The outer IN holds a subquery and must not be taken for a list.
  for (int i = 0; i < 150; ++i) big += (i ? "," : "") + std::string("'c") + std::to_string(i) + "'";
  int32_t count = -1;
  SetClashStatusA("status = 'x' AND clash_id IN (SELECT clash_id FROM clashes WHERE model_a IN(" + big + "))", "", 0, 1,
                  count);
  const std::string line = LogLines()[LogLines().size() - 2];
  EXPECT_NE(line.find("IN('c0','c1',"), std::string::npos) << line;
  EXPECT_NE(line.find("'c99', ... (50 more)))) ..."), std::string::npos) << line;
}

TEST_F(StatusUpdate, DescriptionChecksAndFilterRefusedBeforeAnyWrite) {
  Fresh();
  const std::string before = State();
  int32_t count = 0;
  SetClashStatusA("clash_id = 1", std::string(100, 'x'), 1, 1, count);
  EXPECT_EQ(count, 1);
  // The text takes 50 + 2 * 50 = 150 bytes in UTF-8 but is accepted, so the limit of 100 counts
  // characters and not bytes.
  std::string accented(50, 'x');
  for (int i = 0; i < 50; ++i) accented += "\xC3\xA9";  // 50 letters é: 100 characters
  SetClashStatusA("clash_id = 2", accented, 1, 1, count);
  EXPECT_EQ(count, 1);

  // The messages are raw templates: the arguments for %0%, %1% and so on follow, separated by
  // "|||".
  struct Refused {
    std::string filter, description, message;
  } refused[] = {
      {"clash_id = 3", std::string(101, 'x'),
       "%0%: '%1%' is too long. (Max %2% character)|||review_comment|||" + std::string(101, 'x') + "|||100"},
      {"clash_id = 3", "arrow \xE2\x86\x92",
       "%0%: '%1%' holds characters that cannot be written to PDS|||review_comment|||arrow \xE2\x86\x92"},
      {"  ", "ok", "Filter not defined"},
      {"", "ok", "Filter not defined"},
  };
  const std::string after = State();
  for (const auto& r : refused) {
    // A nonzero start shows that a refused call sets the count to 0 before it raises.
    count = 7;
    Error e = test::Failure([&] { SetClashStatusA(r.filter, r.description, 2, 1, count); });
    EXPECT_EQ(e.Number(), kErrOwn);
    EXPECT_EQ(e.Source(), "SetClashStatusA");
    EXPECT_EQ(e.Description(), r.message);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(State(), after);
  }
  // The two accepted updates did change what State returns, so its staying equal in the loop is
  // real evidence that nothing was written.
  EXPECT_NE(before, after);
  // A filter that is no SQL: the engine's error, nothing changed.
  count = 7;
  Error e = test::Failure([&] { SetClashStatusA("clash_id IN (", "ok", 2, 1, count); });
  EXPECT_NE(e.Number(), kErrOwn);
  EXPECT_EQ(e.Source().rfind("SetClashStatusA", 0), 0u);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(State(), after);
  // A closed working database.
  CloseMDBConnection(WorkingMDBConn(), false);
  // Stands last because State needs the connection that was just closed.
  EXPECT_THROW(SetClashStatusA("clash_id = 1", "ok", 2, 1, count), Error);
}

// A description holding the end-of-table marker could never be written back (the write-back's
// dump refuses it and with it the whole session): it is refused here, where it is typed.
TEST_F(StatusUpdate, ADescriptionNoWriteBackCouldCarryIsRefusedAtEntry) {
  Fresh();
  const std::string before = State();
  // The marker is refused on a line of its own, as the whole text and in the middle of a line.
  for (const std::string description :
       {"see below\r\n***RIS*** End of Table ***RIS***\r\nend", "***RIS*** End of Table ***RIS***",
        "text ***RIS*** End of Table ***RIS*** text"}) {
    int32_t count = 7;
    Error e = test::Failure([&] { SetClashStatusA("clash_id = 3", description, 1, 1, count); });
    EXPECT_EQ(e.Number(), kErrOwn);
    EXPECT_EQ(e.Source(), "SetClashStatusA");
    EXPECT_EQ(e.Description(),
              "%0%: '%1%' holds the end-of-table marker of a RIS dump and cannot be written to "
              "PDS|||review_comment|||" +
                  description);
    EXPECT_EQ(count, 0);
  }
  EXPECT_EQ(State(), before);
  int32_t count = 0;
  // Only the complete end-of-table marker is refused; a similar marker or a part of it passes.
  SetClashStatusA("clash_id = 3", "***RIS*** End of Schema ***RIS*** and ***RIS***", 1, 1, count);
  EXPECT_EQ(count, 1);
}

TEST_F(StatusUpdate, TheStatement) {
  const double at = MakeDate(2004, 3, 3, 14, 5, 9);
  EXPECT_EQ(ClashStatusStatement("clash_id IN (12, 15)", "ok", 1, 1, at),
            "UPDATE [clashes] SET [status] = 'Approved', [action] = 'Approve Real Clash', [review_comment] = 'ok', "
            "[recent_review_date] = #3/3/2004 2:05:09 PM# WHERE(LCASE([action] & '') <> 'approve real clash' AND "
            "(clash_id IN (12, 15)));");
  // Without an action, mode 2 puts its test for a missing comment into the WHERE clause. The
  // filter is trimmed, an empty description becomes NULL and midnight is written out as 12:00:00
  // AM.
  EXPECT_EQ(ClashStatusStatement(" clash_id = 1 ", "", 0, 2, MakeDate(2004, 3, 3)),
            "UPDATE [clashes] SET [review_comment] = NULL, [recent_review_date] = #3/3/2004 12:00:00 AM# "
            "WHERE(([review_comment] IS NULL OR LEN([review_comment]) = 0) AND (clash_id = 1));");
  // With an action, the test for a missing comment moves into an IIF. In the WHERE clause it would
  // also keep the review itself from changing on clashes that have a comment.
  EXPECT_EQ(ClashStatusStatement("clash_id = 1", "a'b", 3, 2, at),
            "UPDATE [clashes] SET [status] = 'Unapproved', [action] = 'Unapprove Clash', [review_comment] = "
            "IIF([review_comment] IS NULL OR LEN([review_comment]) = 0, 'a''b', [review_comment]), "
            "[recent_review_date] = #3/3/2004 2:05:09 PM# WHERE(LCASE([action] & '') <> 'unapprove clash' AND "
            "(clash_id = 1));");
  // Mode 0 leaves review_comment out of the statement even though a description is given; the date
  // is still set.
  EXPECT_EQ(ClashStatusStatement("clash_id = 1", "x", 2, 0, at),
            "UPDATE [clashes] SET [status] = 'Approved', [action] = 'Approve False Clash', [recent_review_date] = "
            "#3/3/2004 2:05:09 PM# WHERE(LCASE([action] & '') <> 'approve false clash' AND (clash_id = 1));");
}

}  // namespace
}  // namespace qm
